// The server at the program's own idle tick under clients that send slowly,
// many at once or large frames: nobody is locked out, waiting connections are
// taken in one pass in the order they came, a slow header is cut at its
// deadline, and a run of large frames gives its memory back.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include "foundation/scratch_pool.h"
#include "shell/http/http_server.h"
#include "shell/http/http_test_kit.h"

namespace {

using namespace vkr::http::testing;

struct paced_fixture {
  scratch_folder docs{"slow"};
  served server;
  explicit paced_fixture(vkr::http::server_config config = {}) : server(config, program_ticks) {
    docs.write("index.html", "<p>index</p>");
    server.server().set_folders(docs.str(), "");
    server.server().set_renderer(known_renderer{});
  }
};

TEST(http_slow_clients, three_hundred_slow_senders_do_not_lock_out_a_normal_client) {
  paced_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  const long threads_before = process_status("Threads");
  slow_senders slow(f.server.port(), 300);
  ASSERT_EQ(slow.connected(), 300u);
  // Every slow one is in, or at least waiting in the listening queue ahead of
  // the normal client, before it comes.
  eventually([&] { return f.server.server().active_connections() >= 300; }, 2000);

  for (const char* path : {"/", "/index.html", "/64,48"}) {
    const std::uint64_t before = vkr::platform::milliseconds();
    const response r = raw_request(f.server.port(), {get_request(path)}, 0, 20000);
    const std::uint64_t took = vkr::platform::milliseconds() - before;
    EXPECT_EQ(r.status, 200) << path;
    // A tick's idle sleep and a frame's wait, with room for a loaded machine.
    EXPECT_LT(took, 6000u) << path;
  }
  // The slow ones hold sockets, not threads.
  EXPECT_LT(process_status("Threads") - threads_before, 40);
}

TEST(http_slow_clients, waiting_connections_are_accepted_in_one_pass_in_order) {
  vkr::http::server_config config;
  config.max_connections = 10;
  paced_fixture f(config);
  ASSERT_EQ(f.server.start(false), 0);
  std::vector<std::unique_ptr<client>> clients;
  for (int i = 0; i < 25; ++i) {
    clients.push_back(std::make_unique<client>());
    ASSERT_TRUE(clients.back()->connect(f.server.port())) << i;
    const std::string request = get_request("/index.html");
    ASSERT_TRUE(clients.back()->socket().send_all(request.data(), std::ssize(request)));
  }
  // One tick takes all of them: the first ten, in the order they came, up to
  // the limit; the rest are closed.
  EXPECT_EQ(f.server.server().poll(), 0);
  EXPECT_EQ(f.server.server().peak_connections(), 10u);
  EXPECT_EQ(f.server.server().refused_connections(), 15u);
  f.server.resume();
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const response r = clients[i]->exchange({}, 0, 10000);
    if (i < 10) {
      EXPECT_EQ(r.status, 200) << i;
      EXPECT_EQ(r.body, "<p>index</p>") << i;
    } else {
      EXPECT_FALSE(r.received) << i;
    }
  }
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 0; }, 10000));
}

TEST(http_slow_clients, the_header_deadline_cuts_a_slow_sender) {
  paced_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  const int deadline_ms = f.server.server().config().header_deadline_ms;
  ASSERT_LE(deadline_ms, 5000) << "a few seconds";
  // Never silent for long, so only the deadline of the header block ends it.
  client c;
  ASSERT_TRUE(c.connect(f.server.port()));
  const std::uint64_t before = vkr::platform::milliseconds();
  std::atomic<bool> stop{false};
  std::thread dripping([&] {
    const std::string text = "GET / HTTP/1.0\r\nX-Padding: " + std::string(200, 'p');
    for (std::size_t i = 0; i < text.size() && !stop.load(); ++i) {
      if (!c.socket().send_all(&text[i], 1)) return;
      vkr::platform::sleep_ms(200);
    }
  });
  c.socket().set_receive_timeout(20000);
  std::string raw;
  char chunk[4096];
  for (std::int64_t n; (n = c.socket().receive(chunk, sizeof chunk)) > 0;) raw.append(chunk, n);
  const std::uint64_t took = vkr::platform::milliseconds() - before;
  stop = true;
  dripping.join();
  EXPECT_EQ(parse_response(raw).status_line, "HTTP/1.0 400 Bad request");
  EXPECT_GE(took, static_cast<std::uint64_t>(deadline_ms) - 100);
  // The deadline, a tick's idle sleep before the accept and a loaded machine.
  EXPECT_LT(took, static_cast<std::uint64_t>(deadline_ms) + 4000);
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 0; }, 10000));
}

TEST(http_slow_clients, a_run_of_large_frames_gives_its_memory_back) {
  vkr::http::server_config config;
  config.frame_wait_ms = 60000;  // a loaded machine renders slowly
  paced_fixture f(config);
  ASSERT_EQ(f.server.start(), 0);
  // One small frame first, so that the encoder and the threads are set up.
  ASSERT_EQ(get(f.server.port(), "/16,16").status, 200);
  ASSERT_TRUE(eventually([&] { return f.server.server().frame_memory_releases() >= 1; }, 10000));
  const long memory_before = process_status("VmRSS");

  // 64 connections at once asking for sides of 1800 to 2048 pixels at random
  // (some 200 MB more while they are answered).
  std::atomic<int> answered{0};
  {
    std::vector<std::thread> load;
    for (int t = 0; t < 64; ++t)
      load.emplace_back([&, t] {
        std::mt19937 random(static_cast<std::uint32_t>(t) + 1);
        std::uniform_int_distribution<int> side(1800, 2048);
        const std::string path =
            "/" + std::to_string(side(random)) + "," + std::to_string(side(random));
        if (raw_request(f.server.port(), {get_request(path)}, 0, 90000).status == 200) ++answered;
      });
    for (auto& t : load) t.join();
  }
  EXPECT_GT(answered.load(), 0);
  const std::uint64_t releases = f.server.server().frame_memory_releases();
  ASSERT_TRUE(
      eventually([&] { return f.server.server().frame_memory_releases() > releases; }, 10000));
  // The pictures went back to the system with the heap they grew: some
  // megabytes stay (thread stacks kept for reuse, the encoder's tables).
  EXPECT_EQ(image_pool_bytes(), 0u);
  const long grown_kib = process_status("VmRSS") - memory_before;
  EXPECT_LT(grown_kib, 48 * 1024) << "answered " << answered.load();
}

}  // namespace
