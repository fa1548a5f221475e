// The server under abuse: idle sockets, slow-dripping headers, more
// connections than it serves at once, its time limits, and a short load of
// 64 connections from wrk against a static file and against frames.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "shell/http/http_server.h"
#include "shell/http/http_test_kit.h"

namespace {

using namespace vkr::http::testing;

struct abuse_fixture {
  scratch_folder docs{"abuse"};
  served server;
  explicit abuse_fixture(vkr::http::server_config config = {}) : server(config) {
    docs.write("index.html", "<p>index</p>");
    docs.write("data.bin", std::string(16384, 'd'));
    server.server().set_folders(docs.str(), "");
    server.server().set_renderer(known_renderer{});
  }
};

// Threads of a test, stopped and joined however the test ends.
struct joined_threads : std::vector<std::thread> {
  std::atomic<bool>& stop;
  explicit joined_threads(std::atomic<bool>& s) : stop(s) {}
  ~joined_threads() { join(); }
  void join() {
    stop = true;
    for (auto& t : *this)
      if (t.joinable()) t.join();
  }
};

// Sends the text one byte at a time with a pause between them.
void drip(client& c, const std::string& text, int pause_ms, const std::atomic<bool>& stop) {
  for (const char ch : text) {
    if (stop.load()) return;
    if (!c.socket().send_all(&ch, 1)) return;
    vkr::platform::sleep_ms(static_cast<std::uint32_t>(pause_ms));
  }
}

TEST(http_abuse, idle_sockets_and_slow_drips_while_another_client_is_served) {
  // The idle ones must outlive their accepting, which a loaded machine (or a
  // sanitizer) can stretch past the usual receive time-out.
  vkr::http::server_config config;
  config.receive_timeout_ms = 60000;
  config.header_deadline_ms = 60000;
  abuse_fixture f(config);
  ASSERT_EQ(f.server.start(), 0);
  const long threads_before = process_status("Threads");
  const long memory_before = process_status("VmRSS");

  std::vector<std::unique_ptr<client>> idle;
  // A burst of connections, which the listening queue must hold until the
  // ticks accept them.
  const std::uint64_t burst = vkr::platform::milliseconds();
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<client>());
    ASSERT_TRUE(idle.back()->connect(f.server.port())) << i;
  }
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<client>> drippers;
  joined_threads dripping(stop);
  for (int i = 0; i < 4; ++i) {
    drippers.push_back(std::make_unique<client>());
    ASSERT_TRUE(drippers.back()->connect(f.server.port()));
    client* c = drippers.back().get();
    dripping.emplace_back(
        [&, c] { drip(*c, "GET /index.html HTTP/1.0\r\nHost: a.b\r\n", 40, stop); });
  }
  EXPECT_LT(vkr::platform::milliseconds() - burst, 900u) << "a connection waited for a retry";
  const bool all_accepted =
      eventually([&] { return f.server.server().active_connections() >= 204; }, 30000);
  EXPECT_TRUE(all_accepted) << f.server.server().active_connections() << " active, "
                            << f.server.server().displaced_connections() << " displaced";

  // Another client is served at once.
  const std::uint64_t before = vkr::platform::milliseconds();
  const response r = get(f.server.port(), "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<p>index</p>");
  EXPECT_EQ(get(f.server.port(), "/32,32").status, 200);
  EXPECT_LT(vkr::platform::milliseconds() - before, 4000u);

  // A thread a connection, no more, and a few pages of memory each (some 20 KiB
  // here; ThreadSanitizer adds its own megabyte a thread).
#ifdef __SANITIZE_THREAD__
  constexpr long memory_bound_kib = 1024 * 1024;
#else
  constexpr long memory_bound_kib = 32 * 1024;
#endif
  EXPECT_LE(f.server.server().peak_connections(), 256u);
  EXPECT_LE(process_status("Threads") - threads_before, 256 + 4 + 2);
  EXPECT_LT(process_status("VmRSS") - memory_before, memory_bound_kib);

  dripping.join();
  idle.clear();
  drippers.clear();
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 0; }, 30000));
}

TEST(http_abuse, past_the_limit_a_newcomer_of_the_largest_holder_is_refused_another_displaces) {
  vkr::http::server_config config;
  config.max_connections = 8;
  abuse_fixture f(config);
  ASSERT_EQ(f.server.start(), 0);
  std::vector<std::unique_ptr<client>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<client>());
    ASSERT_TRUE(idle.back()->connect(f.server.port()));
  }
  // Their address holds the most: each newcomer of it past the limit is closed at once.
  ASSERT_TRUE(eventually([&] { return f.server.server().refused_connections() == 12; }));
  EXPECT_EQ(f.server.server().displaced_connections(), 0u);
  EXPECT_EQ(f.server.server().active_connections(), 8u);
  EXPECT_EQ(f.server.server().peak_connections(), 8u);
  const auto closed = [](client& c) {
    if (c.socket().wait_readable(0) != 1) return false;
    char byte;
    return c.socket().receive(&byte, 1) <= 0;
  };
  ASSERT_TRUE(eventually([&] { return closed(*idle[19]); }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(closed(*idle[i]), i >= 8) << i;

  // A client of another address takes the place of the one idle longest.
  client other;
  ASSERT_TRUE(other.connect(f.server.port(), 0x7f000003));
  const response r = other.exchange({get_request("/")});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(f.server.server().displaced_connections(), 1u);
  ASSERT_TRUE(eventually([&] { return closed(*idle[0]); }));
  for (int i = 1; i < 8; ++i) EXPECT_FALSE(closed(*idle[i])) << i;
  idle.clear();
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 0; }));
  EXPECT_EQ(get(f.server.port(), "/").status, 200);
}

TEST(http_abuse, receive_time_out_and_header_deadline) {
  vkr::http::server_config config;
  config.receive_timeout_ms = 300;
  config.header_deadline_ms = 800;
  abuse_fixture f(config);
  ASSERT_EQ(f.server.start(), 0);

  // Silent after the request line: cut after the receive time-out.
  std::uint64_t before = vkr::platform::milliseconds();
  response r = raw_request(f.server.port(), {"GET / HTTP/1.0\r\n"});
  std::uint64_t took = vkr::platform::milliseconds() - before;
  EXPECT_EQ(r.status_line, "HTTP/1.0 400 Bad request");
  EXPECT_GE(took, 250u);
  EXPECT_LT(took, 1500u);

  // Never silent for long, but too slow in all: cut at the deadline.
  client c;
  ASSERT_TRUE(c.connect(f.server.port()));
  std::atomic<bool> stop{false};
  before = vkr::platform::milliseconds();
  joined_threads dripping(stop);
  dripping.emplace_back(
      [&] { drip(c, "GET / HTTP/1.0\r\nX-Padding: " + std::string(100, 'p'), 100, stop); });
  c.socket().set_receive_timeout(5000);
  std::string raw;
  char chunk[4096];
  for (std::int64_t n; (n = c.socket().receive(chunk, sizeof chunk)) > 0;) raw.append(chunk, n);
  took = vkr::platform::milliseconds() - before;
  dripping.join();
  EXPECT_EQ(parse_response(raw).status_line, "HTTP/1.0 400 Bad request");
  EXPECT_GE(took, 700u);
  EXPECT_LT(took, 2500u);
}

TEST(http_abuse, wrk_with_64_connections) {
  if (!fs::exists(wrk_program())) GTEST_SKIP() << "wrk is not installed";
  abuse_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(f.server.port());
  for (const char* path : {"/data.bin", "/640,360"}) {
    const wrk_result r = run_wrk(base + path, 64, 2);
    ASSERT_TRUE(r.ran) << r.output;
    // A loaded machine serves few; what counts is that every answer is right.
    EXPECT_GT(r.requests, 10) << r.output;
    EXPECT_EQ(r.non_2xx, 0) << r.output;
    EXPECT_LT(r.socket_errors, r.requests / 100 + 1) << r.output;
    std::printf("%s: %.0f requests/s, 99%% within %.2f ms\n", path, r.per_second, r.p99_ms);
  }
  // Every connection thread is gone afterwards.
  EXPECT_LE(f.server.server().peak_connections(), 256u);
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 0; }, 20000));
}

}  // namespace
