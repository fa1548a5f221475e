// The news feed: the Atom parse table, the HTTP client against a loopback
// feed server (success, 404, oversize, slow, redirects), and the feed's one
// fetch a run on a thread that stops with it.
#include "shell/http/news_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

#include "shell/http/http_test_kit.h"

namespace {

using vkr::http::testing::eventually;

// The text lives in one static string that each call overwrites, so the pointer holds only until
// the next call. A caller that needs two documents at once must copy the first.
const char* atom(const char* entries) {
  static std::string text;
  text = std::string(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- news -->\n"
             "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Feed</title>") +
         entries + "</feed>";
  return text.c_str();
}

// LC_ALL outranks the other locale variables, and the parser looks the locale up anew for each
// dated entry, so setting it here is early enough to get 03/05/24 on any machine.
TEST(news_feed, parse_table) {
  // The short date of the C locale, month/day/year.
  ::setenv("LC_ALL", "C", 1);
  const struct {
    const char* label;
    // A std::string, not a pointer: each row copies what atom returned before the next row's call
    // overwrites it. With a pointer, the atom rows would all show the last document built.
    std::string document;
    bool parsed;
    const char* text;
    const char* link;
  } cases[] = {
      {"dated with link",
       atom("<entry><title>Release</title><updated>2024-03-05T10:00:00Z</updated>"
            "<link href=\"https://example.com/news/1\"/></entry>"),
       true, "03/05/24: Release", "https://example.com/news/1"},
      {"no link",
       atom("<entry><title>Release</title><updated>2024-03-05T10:00:00Z</updated></entry>"), true,
       "03/05/24: Release", ""},
      {"not a date", atom("<entry><title>T</title><updated>yesterday!</updated></entry>"), true,
       "T", ""},
      {"too short", atom("<entry><title>T</title><updated>2024-3-5</updated></entry>"), true, "T",
       ""},
      {"year 1899", atom("<entry><title>T</title><updated>1899-12-31</updated></entry>"), true, "T",
       ""},
      {"month 13", atom("<entry><title>T</title><updated>2024-13-01</updated></entry>"), true, "T",
       ""},
      {"day 32", atom("<entry><title>T</title><updated>2024-01-32</updated></entry>"), true, "T",
       ""},
      {"first entry only",
       atom("<entry><title>First</title></entry><entry><title>Second</title></entry>"), true,
       "First", ""},
      {"first entry without title",
       atom("<entry><summary>s</summary></entry><entry><title>Later</title></entry>"), false, "",
       ""},
      {"empty title", atom("<entry><title/></entry>"), false, "", ""},
      {"title not text first", atom("<entry><title><b>x</b>y</title></entry>"), false, "", ""},
      {"entities", atom("<entry><title>A &amp; B &#x263A;</title></entry>"), true,
       "A & B \xe2\x98\xba", ""},
      {"script link", atom("<entry><title>T</title><link href=\"javascript:alert(1)\"/></entry>"),
       true, "T", ""},
      {"file link", atom("<entry><title>T</title><link href=\"file:///etc/passwd\"/></entry>"),
       true, "T", ""},
      {"upper-case scheme",
       atom("<entry><title>T</title><link href=\"HTTP://a.example/\"/></entry>"), true, "T",
       "HTTP://a.example/"},
      {"link without href", atom("<entry><title>T</title><link rel=\"self\"/></entry>"), true, "T",
       ""},
      {"no entry", atom(""), false, "", ""},
      {"entry not under the root", atom("<x><entry><title>T</title></entry></x>"), false, "", ""},
      {"broken document", "<feed><entry><title>T</title></entry>", false, "", ""},
      {"not XML", "hello", false, "", ""},
      {"empty", "", false, "", ""},
  };
  for (const auto& c : cases) {
    // The filler proves two things: a failed parse touches neither output, and a successful one
    // without a usable link sets link to empty instead of leaving the old value.
    std::string text = "unchanged", link = "unchanged";
    EXPECT_EQ(vkr::http::parse_news_feed(c.document, text, link), c.parsed) << c.label;
    EXPECT_EQ(text, c.parsed ? c.text : "unchanged") << c.label;
    EXPECT_EQ(link, c.parsed ? c.link : "unchanged") << c.label;
  }
}

TEST(news_feed, entity_expansion_and_deep_nesting_are_harmless) {
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  // Nine entities, each ten references to the one before: lol1 stands for 10 copies of "lol" and
  // lol9 for 10^9, about 3 GB if expanded.
  for (int i = 1; i < 10; ++i)
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"" + [&] {
      std::string ten;
      for (int k = 0; k < 10; ++k) ten += "&lol" + (i > 1 ? std::to_string(i - 1) : "") + ";";
      return ten;
    }() + "\">";
  laughs += "]><feed><entry><title>&lol9;</title></entry></feed>";
  std::string text, link;
  // The result is ignored on purpose. Refusing the document leaves text empty and keeping the
  // reference unexpanded gives a short title; both meet the bound below.
  vkr::http::parse_news_feed(laughs, text, link);
  EXPECT_LT(text.size(), 1000u);

  // The tags are never closed, so false is due in any case. What is really tested is that 100000
  // levels do not exhaust the stack of a parser that recurses for each nested element.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_FALSE(vkr::http::parse_news_feed(deep, text, link));
}

TEST(news_feed, web_addresses) {
  EXPECT_TRUE(vkr::http::is_web_address("http://a"));
  EXPECT_TRUE(vkr::http::is_web_address("HTTPS://a"));
  EXPECT_FALSE(vkr::http::is_web_address("https:/a"));
  EXPECT_FALSE(vkr::http::is_web_address("ftp://a"));
  EXPECT_FALSE(vkr::http::is_web_address(" http://a"));
  EXPECT_FALSE(vkr::http::is_web_address(""));
}

// A feed server on a loopback port; each path behaves as its name says.
class feed_server {
 public:
  feed_server() {
    // A proxy from the environment must not stand between the test and its server.
    ::setenv("no_proxy", "127.0.0.1", 1);
    listener_.open();
    listener_.set_reuse_address(true);
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the number is
    // known only after binding and is read back below.
    listener_.bind_loopback(0);
    listener_.listen(16);
    // Must come before the thread starts: a blocking accept would never look at stop_, and the
    // destructor's join would hang.
    listener_.set_non_blocking(true);
    port_ = listener_.local_port();
    accepting_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. stop_ ends the accept loop and release_ wakes handlers held in "/slow";
  // only after the accepting thread is joined can no handler be added, so the list can be walked.
  ~feed_server() {
    stop_ = true;
    release_.set();
    accepting_.join();
    for (auto& t : handlers_) t.join();
  }
  std::string address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Counts accepted connections, before anything is read from them. A handler answers one request
  // per connection, so a followed redirect adds one more.
  int requests() const { return requests_.load(); }
  std::string last_agent() const {
    std::lock_guard<std::mutex> hold(lock_);
    return last_agent_;
  }

  static constexpr const char* feed =
      "<feed><entry><title>News</title><updated>2024-03-05</updated>"
      "<link href=\"http://example.com/n\"/></entry></feed>";

 private:
  void accept_loop() {
    while (!stop_.load()) {
      vkr::platform::tcp_socket s = listener_.accept();
      if (!s.is_valid()) {
        // The wait is bounded so that stop_ is checked again even when no client connects.
        listener_.wait_readable(20);
        continue;
      }
      ++requests_;
      // The lambda is not mutable, so a socket captured directly would be const; the pointer gives
      // serve a modifiable one and keeps it alive while the handler runs.
      handlers_.emplace_back(
          [this, c = std::make_shared<vkr::platform::tcp_socket>(std::move(s))] { serve(*c); });
    }
  }

  void send(vkr::platform::tcp_socket& s, const std::string& text) {
    s.send_all(text.data(), static_cast<std::int64_t>(text.size()));
  }

  void serve(vkr::platform::tcp_socket& s) {
    // Bounds each receive, so a client that connects and stays silent cannot hold up the join in
    // the destructor.
    s.set_receive_timeout(2000);
    std::string request;
    char chunk[4096];
    // The whole text is searched after each receive, since the blank line may arrive split,
    // "\r\n\r" in one chunk and "\n" in the next.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const std::int64_t n = s.receive(chunk, sizeof chunk);
      if (n <= 0) return;
      request.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t space = request.find(' ');
    // The path lies between the first two spaces: in "GET /feed.xml HTTP/1.1" they are at 3 and
    // 13, giving 13 - 3 - 1 = 9 characters.
    const std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    const std::size_t agent = request.find("User-Agent: ");
    if (agent != std::string::npos) {
      std::lock_guard<std::mutex> hold(lock_);
      // 12 is the length of "User-Agent: ". A request without that header leaves the previous
      // value in place.
      last_agent_ = request.substr(agent + 12, request.find("\r\n", agent) - agent - 12);
    }
    // Without the length, only the closing of the connection marks the body's end, so the client
    // can notice an oversize body only by counting what arrives.
    const auto ok = [&](const std::string& body, bool length = true) {
      send(s, "HTTP/1.1 200 OK\r\n" +
                  (length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "") +
                  "Connection: close\r\n\r\n" + body);
    };
    const auto redirect = [&](const std::string& to) {
      send(s, "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n");
    };
    if (path == "/feed.xml") {
      ok(feed);
    } else if (path == "/missing") {
      send(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    } else if (path == "/big") {
      ok(std::string(2 << 20, 'x'));
    } else if (path == "/big-unannounced") {
      ok(std::string(2 << 20, 'x'), false);
    } else if (path == "/slow") {
      // Promises 100 bytes and sends 3, so the client keeps waiting until its own timeout or a
      // cancel.
      send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
      release_.wait_for(5000);
    } else if (path == "/redirect-file") {
      redirect("file:///etc/hostname");
    } else if (path == "/redirect-ok") {
      redirect("/feed.xml");
    } else if (path == "/redirect-loop") {
      redirect("/redirect-loop");
    } else {
      ok("hello");
    }
  }

  vkr::platform::tcp_socket listener_;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  // Manual reset, so one set releases all the waiting handlers and also one that starts waiting
  // later.
  vkr::platform::event release_{vkr::platform::event::reset_mode::manual};
  std::thread accepting_;
  std::list<std::thread> handlers_;  // the accepting thread's alone until it is joined
  mutable std::mutex lock_;          // guards last_agent_
  std::string last_agent_;
};

// The 1500 ms total is below both the 4000 ms the fetch test allows and the 5000 ms "/slow" holds
// on, so there the client's limit ends the fetch, not the server.
vkr::platform::fetch_options quick() {
  vkr::platform::fetch_options o;
  o.user_agent = "Velkaro/1.2.3.4";
  o.connect_timeout_ms = 2000;
  o.total_timeout_ms = 1500;
  return o;
}

TEST(fetch_url, loopback_cases) {
  feed_server server;
  const struct {
    const char* path;
    bool ok;
    const char* body;  // nullptr: not checked
  } cases[] = {
      {"/feed.xml", true, feed_server::feed},
      {"/missing", false, ""},
      {"/big", false, ""},
      {"/big-unannounced", false, ""},
      {"/slow", false, ""},
      {"/redirect-ok", true, feed_server::feed},
      {"/redirect-file", false, ""},
      {"/redirect-loop", false, ""},
      {"/other", true, "hello"},
  };
  for (const auto& c : cases) {
    // The old content must go even on failure: the failing rows expect an empty body, also for the
    // 404 whose answer carries "not found".
    std::string body = "stale", error;
    const std::uint64_t before = vkr::platform::milliseconds();
    EXPECT_EQ(vkr::platform::fetch_url(server.address(c.path), quick(), body, &error), c.ok)
        << c.path << ": " << error;
    EXPECT_LT(vkr::platform::milliseconds() - before, 4000u) << c.path;
    if (c.body) {
      EXPECT_EQ(body, c.body) << c.path;
    }
  }
  EXPECT_EQ(server.last_agent(), "Velkaro/1.2.3.4");

  // Only http and https addresses are fetched at all.
  std::string body;
  for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/x", "127.0.0.1/x", ""})
    EXPECT_FALSE(vkr::platform::fetch_url(address, quick(), body)) << address;
}

TEST(news_feed, one_fetch_a_run_on_its_own_thread) {
  ::setenv("LC_ALL", "C", 1);
  feed_server server;
  // Declared after the server, so it is destroyed first and its thread has ended before the server
  // goes away.
  vkr::http::news_feed feed(server.address("/feed.xml"), quick());
  std::string text = "x", link = "x";
  feed.get(text, link);  // starts the fetch; nothing yet, or already the news
  // The finished flag is set as run returns, after the news is stored, so the next get is sure to
  // see it.
  ASSERT_TRUE(eventually([&] { return feed.finished(); }));
  feed.get(text, link);
  EXPECT_EQ(text, "03/05/24: News");
  EXPECT_EQ(link, "http://example.com/n");
  feed.get(text, link);
  EXPECT_EQ(server.requests(), 1);
}

TEST(news_feed, failures_leave_no_news_and_no_retry) {
  feed_server server;
  // "/other" is fetched successfully but "hello" does not parse; the other two fail in the fetch
  // itself. Two calls of get for each path still make only 3 requests.
  for (const char* path : {"/missing", "/other", "/big"}) {
    vkr::http::news_feed feed(server.address(path), quick());
    std::string text, link;
    feed.get(text, link);
    ASSERT_TRUE(eventually([&] { return feed.finished(); })) << path;
    feed.get(text, link);
    EXPECT_EQ(text, "") << path;
    EXPECT_EQ(link, "") << path;
  }
  EXPECT_EQ(server.requests(), 3);
}

TEST(news_feed, no_address_fetches_nothing) {
  int fetches = 0;
  vkr::http::news_feed feed(
      "", quick(), [&](const std::string&, const vkr::platform::fetch_options&, std::string&) {
        ++fetches;
        return true;
      });
  std::string text = "x", link = "x";
  feed.get(text, link);
  feed.get(text, link);
  // No waiting is needed: with an empty address the first get sets the flag itself and starts no
  // thread.
  EXPECT_TRUE(feed.finished());
  EXPECT_EQ(fetches, 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(link, "");
}

TEST(news_feed, stopping_ends_a_slow_fetch) {
  feed_server server;
  vkr::platform::fetch_options patient = quick();
  // With a minute allowed, the client's timeout cannot be what ends the fetch, and the server
  // holds on for 5 seconds, so stopping within 3 seconds proves the cancel works.
  patient.total_timeout_ms = 60000;
  vkr::http::news_feed feed(server.address("/slow"), patient);
  std::string text, link;
  feed.get(text, link);
  // Waits until the server has the connection, so that stop meets a fetch in progress and not one
  // yet to begin.
  ASSERT_TRUE(eventually([&] { return server.requests() == 1; }));
  const std::uint64_t before = vkr::platform::milliseconds();
  feed.stop();
  EXPECT_LT(vkr::platform::milliseconds() - before, 3000u);
  // stop joins the thread, so the flag is already set when it returns.
  EXPECT_TRUE(feed.finished());
  feed.get(text, link);
  EXPECT_EQ(text, "");
}

}  // namespace
