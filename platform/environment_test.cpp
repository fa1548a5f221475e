#include "platform/environment.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <deque>

namespace p = vkr::platform;

namespace {

TEST(environment, set_get_and_remove) {
  const std::string name = "VKR_ENVIRONMENT_TEST";
  std::string value;
  ASSERT_TRUE(p::set_environment_variable(name, "a=b \xc3\xa9"));
  ASSERT_TRUE(p::get_environment_variable(name, value));
  EXPECT_EQ(value, "a=b \xc3\xa9");
  auto names = p::environment_variable_names();
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());

  // An empty value removes the variable.
  ASSERT_TRUE(p::set_environment_variable(name, ""));
  EXPECT_FALSE(p::get_environment_variable(name, value));
  names = p::environment_variable_names();
  EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
  EXPECT_TRUE(p::set_environment_variable(name, ""));  // removing an absent one is fine
}

TEST(environment, refused_names) {
  EXPECT_FALSE(p::set_environment_variable("", "x"));
  EXPECT_FALSE(p::set_environment_variable("A=B", "x"));
  EXPECT_FALSE(p::set_environment_variable(std::string("VKR_A\0B", 7), "x"));
  std::string value;
  EXPECT_FALSE(p::get_environment_variable("VKR_A", value));
}

TEST(environment, entry_name) {
  EXPECT_EQ(p::environment_entry_name("PATH=/bin:/usr/bin"), "PATH");
  EXPECT_EQ(p::environment_entry_name("A==b"), "A");
  EXPECT_EQ(p::environment_entry_name("NOVALUE"), "NOVALUE");
  EXPECT_EQ(p::environment_entry_name("=x"), "");
}

TEST(environment, local_address_is_not_loopback) {
  const std::string address = p::local_ipv4_address();
  if (address == "localhost") return;  // a machine without a network interface
  in_addr parsed{};
  ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  EXPECT_NE(ntohl(parsed.s_addr) >> 24, 127u) << address;
  EXPECT_NE(parsed.s_addr, 0u);
}

// An interface list as getifaddrs links it, built from (address, flags) rows; an empty
// address text stands for an interface without an address, a text with ":" for IPv6.
struct fake_interfaces {
  std::deque<sockaddr_in> v4;
  std::deque<sockaddr_in6> v6;
  std::deque<ifaddrs> nodes;

  void add(const char* address, unsigned flags) {
    ifaddrs node{};
    node.ifa_flags = flags;
    if (std::string(address).find(':') != std::string::npos) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      inet_pton(AF_INET6, address, &a.sin6_addr);
      node.ifa_addr = reinterpret_cast<sockaddr*>(&v6.emplace_back(a));
    } else if (*address) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      inet_pton(AF_INET, address, &a.sin_addr);
      node.ifa_addr = reinterpret_cast<sockaddr*>(&v4.emplace_back(a));
    }
    nodes.push_back(node);
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].ifa_next = &nodes[i + 1];
  }
  const ifaddrs* list() const { return nodes.empty() ? nullptr : &nodes.front(); }
};

TEST(environment, address_choice_over_an_interface_list) {
  const unsigned up = IFF_UP, loop = IFF_UP | IFF_LOOPBACK;
  struct row {
    std::vector<std::pair<const char*, unsigned>> interfaces;
    const char* expected;
  } rows[] = {
      {{}, "localhost"},
      {{{"127.0.0.1", loop}}, "localhost"},
      {{{"127.0.0.1", loop}, {"::1", loop}, {"fe80::1", up}}, "localhost"},
      // The loopback and IPv6 are passed over for the first usable IPv4 address.
      {{{"127.0.0.1", loop}, {"fe80::1", up}, {"192.168.1.20", up}, {"10.0.0.5", up}},
       "192.168.1.20"},
      // A loopback range address on an ordinary interface, one that is down, one
      // without an address and 0.0.0.0 count for nothing.
      {{{"127.0.1.1", up}, {"10.1.2.3", 0}, {"", up}, {"0.0.0.0", up}, {"172.16.0.9", up}},
       "172.16.0.9"},
  };
  for (const row& r : rows) {
    fake_interfaces f;
    for (const auto& [address, flags] : r.interfaces) f.add(address, flags);
    EXPECT_EQ(p::first_ipv4_address(f.list()), r.expected) << r.interfaces.size();
  }
}

}  // namespace
