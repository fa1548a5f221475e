#include "platform/environment.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
