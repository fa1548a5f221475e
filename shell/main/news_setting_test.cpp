/*
 * Checks the news server setting first as text rules alone, then from the field through to a
 * fetched headline. The table feeds accepted and refused texts to news_feed_address. The other
 * test installs the setting in a fresh registry, serves a small feed from a scratch folder on this
 * machine and names that server through the field. The naming must come before the first
 * start_news_feed, because the feed is read once a run.
 */
#include "shell/main/news_setting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "shell/http/http_test_kit.h"
#include "shell/http/news_feed.h"

namespace {

TEST(news_setting, server_texts_and_their_addresses) {
  const struct {
    const char* server;
    bool accepted;
    const char* address;
  } cases[] = {
      {"", true, ""},
      {"news.example.org", true, "http://news.example.org/news.xml"},
      {"127.0.0.1:8080", true, "http://127.0.0.1:8080/news.xml"},
      {"[::1]:80", true, "http://[::1]:80/news.xml"},
      {"[fe80::1]", true, "http://[fe80::1]/news.xml"},
      // Anything that would change where the request goes or what it asks for.
      {"example.org/other", false, nullptr},
      {"user@example.org", false, nullptr},
      {"http://example.org", false, nullptr},
      {"example.org:0", false, nullptr},
      {"example.org:65536", false, nullptr},
      {"example.org:", false, nullptr},
      {"exa mple.org", false, nullptr},
      {"example.org?x=1", false, nullptr},
      {"-example.org", false, nullptr},
      {"[::1", false, nullptr},
      {"[]", false, nullptr},
      {"[::1]x", false, nullptr},
  };
  for (const auto& c : cases) {
    // The starting text shows whether a refusal left the output alone; an empty string could not
    // tell that from a cleared one.
    std::string address = "before";
    EXPECT_EQ(vkr::app::news_feed_address(c.server, address), c.accepted) << c.server;
    EXPECT_EQ(address, c.accepted ? c.address : "before") << c.server;
  }
}

TEST(news_setting, the_named_server_gives_the_news_line) {
  vkr::field_registry fields;
  vkr::app::install_news_setting(fields);
  // Starts non-empty so that the empty result must come from the getter.
  std::string value = "x";
  ASSERT_TRUE(fields.read_global_field("news_server", value));
  EXPECT_EQ(value, "");  // no server: no feed

  namespace t = vkr::http::testing;
  ::setenv("no_proxy", "127.0.0.1", 1);  // a proxy of the machine must not take it
  t::scratch_folder docs("news");
  docs.write("news.xml",
             "<feed><entry><title>Release</title><link href=\"https://example.org/r\"/>"
             "</entry></feed>");
  vkr::http::server_config config;
  // Port 0 lets the system pick a free one, which server.port() reports for the address below.
  config.port = 0;
  config.httpdocs = docs.str() + "/";
  t::served server(config);
  ASSERT_EQ(server.start(), 0);

  EXPECT_FALSE(fields.write_global_field("news_server", "127.0.0.1/evil"));
  const std::string named = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_TRUE(fields.write_global_field("news_server", named));
  ASSERT_TRUE(fields.read_global_field("news_server", value));
  EXPECT_EQ(value, named);

  std::string text, link;
  // The feed arrives some time after it is asked for, so the call is repeated until a title comes.
  // The steady clock bounds the wait at ten seconds even if the system time is changed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.empty() && std::chrono::steady_clock::now() < end) {
    vkr::http::start_news_feed(text, link);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(text, "Release");
  EXPECT_EQ(link, "https://example.org/r");
  // Stops the feed while the server and its folder still exist; both go at the end of the scope.
  vkr::http::stop_news_feed();
}

}  // namespace
