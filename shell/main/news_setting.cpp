// The news server setting.
#include "shell/main/news_setting.h"

#include <utility>

#include "shell/http/news_feed.h"
#include "shell/main/version.h"

namespace vkr::app {
namespace {

// Spelled out as ASCII ranges, so the locale has no say; '/', '@', '?' and spaces fall outside and
// are refused.
bool host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

bool valid_port(std::string_view text) {
  // Five digits keep the value at 99999 or less, so the sum cannot overflow before the range is
  // checked.
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool valid_server(std::string_view server) {
  std::string_view host = server, port;
  // The bracketed form goes first because its address contains colons, which the split at the
  // first colon below would cut apart.
  if (!server.empty() && server.front() == '[') {
    const std::size_t close = server.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (const char c : server.substr(1, close - 1))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
            c == ':' || c == '.'))
        return false;
    const std::string_view rest = server.substr(close + 1);
    if (rest.empty()) return true;
    // After the bracket only a colon and a port may follow, so "[::1]x" is refused.
    return rest.front() == ':' && valid_port(rest.substr(1));
  }
  // A second colon lands in the port text and fails as a non-digit, as in "a:1:2".
  if (const std::size_t colon = server.find(':'); colon != std::string_view::npos) {
    host = server.substr(0, colon);
    port = server.substr(colon + 1);
    if (!valid_port(port)) return false;
  }
  if (host.empty() || host.front() == '.' || host.front() == '-') return false;
  for (const char c : host)
    if (!host_character(c)) return false;
  return true;
}

std::string& news_server() {
  static std::string server;  // the UI thread's alone
  return server;
}

}  // namespace

bool news_feed_address(std::string_view server, std::string& address) {
  if (server.empty()) {
    address.clear();
    return true;
  }
  // A refused text leaves the caller's address as it was.
  if (!valid_server(server)) return false;
  address = "http://" + std::string(server) + "/news.xml";
  return true;
}

void install_news_setting(field_registry& fields) {
  http::set_news_feed({}, version_string());
  fields.add_global_getter("news_server", [] { return news_server(); });
  fields.add_global_setter("news_server", [](const std::string& value) {
    std::string address;
    // Checked before anything is stored, so a refused value changes neither the setting nor the
    // feed. An empty value passes and clears the feed's address.
    if (!news_feed_address(value, address)) return false;
    news_server() = value;
    http::set_news_feed(std::move(address), version_string());
    return true;
  });
}

}  // namespace vkr::app
