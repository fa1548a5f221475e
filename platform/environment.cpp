// Environment variables over getenv/setenv/unsetenv, the local address over getifaddrs.
#include "platform/environment.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>

// POSIX leaves this declaration to the program; it must stand outside the namespace to name the C
// library's variable.
extern char** environ;

namespace vkr::platform {

// When the variable is not set, value keeps what it held; a variable set to empty text answers
// true.
bool get_environment_variable(const std::string& name, std::string& value) {
  const char* v = std::getenv(name.c_str());
  if (!v) return false;
  value = v;
  return true;
}

bool set_environment_variable(const std::string& name, const std::string& value) {
  // A name with a zero byte would name another variable than the one asked for.
  if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) return false;
  // Removing a variable that is not set also succeeds.
  if (value.empty()) return ::unsetenv(name.c_str()) == 0;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string_view environment_entry_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

std::vector<std::string> environment_variable_names() {
  std::vector<std::string> names;
  // environ itself may be null, as after clearenv. Each name is copied into a string, so the list
  // outlives later changes to the environment.
  for (char** e = environ; e && *e; ++e) names.emplace_back(environment_entry_name(*e));
  return names;
}

std::string first_ipv4_address(const ifaddrs* list) {
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may have no address at all, and the family must be known before the cast to
    // sockaddr_in.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    const std::uint32_t host_order = ntohl(address.s_addr);
    if (host_order == 0 || host_order >> 24 == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text)) return text;
  }
  return "localhost";
}

std::string local_ipv4_address() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "localhost";
  // The text is copied out before the list is freed.
  std::string result = first_ipv4_address(list);
  ::freeifaddrs(list);
  return result;
}

}  // namespace vkr::platform
