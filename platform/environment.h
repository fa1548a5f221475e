// The process environment and the machine's own network address. The environment is
// the C library's, which is not safe against threads: only the interface thread uses it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace vkr::platform {

// False when the variable is not set.
bool get_environment_variable(const std::string& name, std::string& value);

// Sets the variable, or removes it when the value is empty. False when the system
// refuses the name (empty, or holding "=").
bool set_environment_variable(const std::string& name, const std::string& value);

// The names of all variables, in the environment's own order.
std::vector<std::string> environment_variable_names();

// The name part of one "name=value" entry; the whole entry when it holds no "=".
std::string_view environment_entry_name(std::string_view entry);

// The first IPv4 address of a network interface that is up and is not the loopback, as
// dotted text; "localhost" when there is none. The host name is not resolved, because
// it names a loopback address on many Linux systems.
std::string local_ipv4_address();
// The same choice over an interface list as getifaddrs gives it (null: none).
std::string first_ipv4_address(const ifaddrs* list);

}  // namespace vkr::platform
