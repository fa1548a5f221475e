// The server at the program's own idle tick under clients that send slowly,
// read slowly, come many at once or ask for large frames: nobody is locked
// out, waiting connections are taken in one pass in the order they came, past
// the cap only the largest holder loses its place, a slow header is cut at its deadline,
// a burst of one frame size is encoded once, answering threads end after the
// load, and a run of large frames gives its memory back.
#include <gtest/gtest.h>

#include <algorithm>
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
  // One tick takes all of them in the order they came; beyond the limit each
  // newcomer of their address, which holds the most, is closed, so the first ten are held.
  EXPECT_EQ(f.server.server().poll(), 0);
  EXPECT_EQ(f.server.server().peak_connections(), 10u);
  EXPECT_EQ(f.server.server().displaced_connections(), 0u);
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

// 600 clients of one kind, held while a normal client comes.
enum class crowd { idle, slow_senders, slow_readers };

TEST(http_slow_clients, six_hundred_idle_slow_sending_or_slow_reading_lock_out_nobody) {
  for (const crowd kind : {crowd::idle, crowd::slow_senders, crowd::slow_readers}) {
    SCOPED_TRACE(static_cast<int>(kind));
    paced_fixture f;
    // Larger than what the sockets' buffers take at once.
    f.docs.write("big.bin", std::string(std::size_t{3} << 20, 'b'));
    ASSERT_EQ(f.server.start(), 0);
    const long threads_before = process_status("Threads");
    std::vector<std::unique_ptr<client>> idle;
    std::unique_ptr<slow_senders> senders;
    std::unique_ptr<slow_readers> readers;
    if (kind == crowd::idle) {
      for (int i = 0; i < 600; ++i) {
        idle.push_back(std::make_unique<client>());
        ASSERT_TRUE(idle.back()->connect(f.server.port())) << i;
      }
    } else if (kind == crowd::slow_senders) {
      senders = std::make_unique<slow_senders>(f.server.port(), 600);
      ASSERT_EQ(senders->connected(), 600u);
    } else {
      readers = std::make_unique<slow_readers>(f.server.port(), 600, "/big.bin");
      ASSERT_EQ(readers->connected(), 600u);
    }
    // All in (or turned away), and the normal client right after them.
    eventually(
        [&] {
          return f.server.server().active_connections() + f.server.server().refused_connections() >=
                 600;
        },
        3000);
    for (const char* path : {"/index.html", "/64,48"}) {
      const std::uint64_t before = vkr::platform::milliseconds();
      const response r = raw_request(f.server.port(), {get_request(path)}, 0, 20000);
      const std::uint64_t took = vkr::platform::milliseconds() - before;
      EXPECT_EQ(r.status, 200) << path;
      EXPECT_LT(took, 6000u) << path;
    }
    // Each of them holds a socket, not a thread: answering threads started by
    // their burst of requests end.
    EXPECT_TRUE(eventually([&] { return process_status("Threads") - threads_before < 40; }, 5000))
        << process_status("Threads") - threads_before;
    EXPECT_EQ(f.server.server().refused_connections(), 0u);
  }
}

TEST(http_slow_clients, slow_readers_are_cut_when_stalled_and_an_honest_download_is_not) {
  vkr::http::server_config config;
  config.receive_timeout_ms = 1500;
  paced_fixture f(config);
  const std::string big(std::size_t{3} << 20, 'b');
  f.docs.write("big.bin", big);
  ASSERT_EQ(f.server.start(), 0);
  const long threads_before = process_status("Threads");
  {
    slow_readers slow(f.server.port(), 100, "/big.bin");
    ASSERT_EQ(slow.connected(), 100u);
    EXPECT_TRUE(eventually([&] { return f.server.server().peak_connections() >= 100; }, 10000));
    // No progress for the time-out: each is cut while its client still reads.
    EXPECT_TRUE(eventually([&] { return f.server.server().active_connections() == 0; }, 15000))
        << f.server.server().active_connections();
    // A burst of requests may start answering threads for a moment, but no
    // slow reader keeps one.
    EXPECT_TRUE(eventually([&] { return process_status("Threads") - threads_before < 30; }, 5000))
        << process_status("Threads") - threads_before;
  }
  // Slower in all than the time-out, but never stalled for it: 3 MiB in some 5 s.
  client c;
  ASSERT_TRUE(c.connect(f.server.port()));
  const std::string request = get_request("/big.bin");
  ASSERT_TRUE(c.socket().send_all(request.data(), std::ssize(request)));
  c.socket().set_receive_timeout(10000);
  std::string raw;
  std::vector<char> chunk(64 * 1024);
  const std::uint64_t before = vkr::platform::milliseconds();
  for (std::int64_t n; (n = c.socket().receive(chunk.data(), std::ssize(chunk))) > 0;) {
    raw.append(chunk.data(), static_cast<std::size_t>(n));
    vkr::platform::sleep_ms(100);
  }
  EXPECT_GT(vkr::platform::milliseconds() - before, 1500u);
  const response r = parse_response(raw);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), big.size());
}

TEST(http_slow_clients, more_connections_than_the_cap_from_one_address_lock_out_only_it) {
  vkr::http::server_config config;
  config.max_connections = 100;
  config.header_deadline_ms = 30000;  // the idle ones stay until they are displaced
  config.receive_timeout_ms = 30000;
  paced_fixture f(config);
  ASSERT_EQ(f.server.start(), 0);
  std::vector<std::unique_ptr<client>> idle;
  for (int i = 0; i < 300; ++i) {
    idle.push_back(std::make_unique<client>());
    ASSERT_TRUE(idle.back()->connect(f.server.port(), 0x7f000002)) << i;
  }
  ASSERT_TRUE(eventually([&] { return f.server.server().refused_connections() >= 200; }, 10000));
  // A client of another address is answered at once; the flood's connection idle
  // longest makes room for it.
  const std::uint64_t before = vkr::platform::milliseconds();
  client normal;
  ASSERT_TRUE(normal.connect(f.server.port(), 0x7f000003));
  const response r = normal.exchange({get_request("/index.html")});
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(vkr::platform::milliseconds() - before, 6000u);
  EXPECT_EQ(f.server.server().displaced_connections(), 1u);
  EXPECT_LE(f.server.server().peak_connections(), 100u);
  const auto closed = [](client& c) {
    if (c.socket().wait_readable(0) != 1) return false;
    char byte;
    return c.socket().receive(&byte, 1) <= 0;
  };
  ASSERT_TRUE(eventually([&] { return closed(*idle[0]) && closed(*idle[299]); }, 5000));
  for (int i = 1; i < 100; ++i) EXPECT_FALSE(closed(*idle[i])) << i;
  for (int i = 100; i < 300; ++i) EXPECT_TRUE(closed(*idle[i])) << i;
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
  const std::uint64_t releases = f.server.server().frame_memory_releases();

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
  // The pictures went back to the system with the heap they grew: some
  // megabytes stay (thread stacks kept for reuse, the encoder's tables). On a
  // loaded machine a release may come while the last answers are still read,
  // so the state after the run is waited for, not the next release.
  const auto given_back = [&] {
    return f.server.server().frame_memory_releases() > releases && image_pool_bytes() == 0 &&
           process_status("VmRSS") - memory_before < 48 * 1024;
  };
  EXPECT_TRUE(eventually(given_back, 10000))
      << "answered " << answered.load() << ", releases "
      << f.server.server().frame_memory_releases() - releases << ", pool " << image_pool_bytes()
      << ", grown " << (process_status("VmRSS") - memory_before) / 1024 << " MiB";
}

TEST(http_slow_clients, a_burst_of_one_frame_size_is_encoded_once_a_batch) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's own memory hides the server's";
#endif
  vkr::http::server_config config;
  config.frame_wait_ms = 60000;  // a loaded machine renders slowly
  paced_fixture f(config);
  ASSERT_EQ(f.server.start(), 0);
  // One frame first, so that the encoder, the threads and the pool are set up.
  ASSERT_EQ(get(f.server.port(), "/2048,2048").status, 200);
  ASSERT_TRUE(eventually([&] { return f.server.server().frame_memory_releases() >= 1; }, 10000));
  const long idle_kib = process_status("VmRSS");
  std::vector<response> answers;
  long peak_kib = 0;
  {
    peak_memory peak;
    answers = burst(f.server.port(), "/2048,2048", 500, 120000);
    peak_kib = peak.kib();
  }
  ASSERT_EQ(answers.size(), 500u);
  int identical = 0;
  for (const response& r : answers)
    if (r.status == 200 && r.header("Content-Type") == "image/jpeg" && r.body == answers[0].body)
      ++identical;
  EXPECT_EQ(identical, 500);
  // A picture and an encoder a batch, not one a connection.
  std::printf("idle %ld MiB, peak %ld MiB above it\n", idle_kib / 1024,
              (peak_kib - idle_kib) / 1024);
  EXPECT_LT(peak_kib - idle_kib, 300 * 1024);
  const std::uint64_t end = vkr::platform::milliseconds();
  EXPECT_TRUE(eventually([&] { return process_status("VmRSS") - idle_kib < 50 * 1024; }, 10000))
      << (process_status("VmRSS") - idle_kib) / 1024 << " MiB above idle";
  EXPECT_LT(vkr::platform::milliseconds() - end, 10000u);
}

TEST(http_slow_clients, a_plain_request_is_answered_within_a_second_during_a_burst_of_frames) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer slows the encoding far past the bound";
#endif
  vkr::http::server_config config;
  config.frame_wait_ms = 60000;  // a loaded machine renders slowly
  paced_fixture f(config);
  // A composition of many layers: each rendering holds the tick a quarter of a second.
  f.server.server().set_renderer([](img::image& picture) {
    known_renderer{}(picture);
    vkr::platform::sleep_ms(250);
  });
  ASSERT_EQ(f.server.start(), 0);
  std::atomic<bool> done{false};
  std::vector<response> frames;
  std::thread asking([&] {
    frames = burst(f.server.port(), "/2048,2048", 500, 120000);
    done = true;
  });
  // The index page every quarter second once the frames wait for their ticks (before,
  // the tick may be in its idle sleep).
  eventually([&] { return done.load() || f.server.server().pending_frames() > 0; }, 20000);
  std::vector<std::uint64_t> waits;
  do {
    const std::uint64_t before = vkr::platform::milliseconds();
    EXPECT_EQ(raw_request(f.server.port(), {get_request("/index.html")}, 0, 20000).body,
              "<p>index</p>");
    waits.push_back(vkr::platform::milliseconds() - before);
    vkr::platform::sleep_ms(250);
  } while (!done.load());
  asking.join();
  int answered = 0;
  for (const response& r : frames) answered += r.status == 200;
  EXPECT_EQ(answered, 500);
  ASSERT_FALSE(waits.empty());
  std::sort(waits.begin(), waits.end());
  std::printf("%zu plain requests during the burst: median %llu ms, worst %llu ms\n", waits.size(),
              static_cast<unsigned long long>(waits[waits.size() / 2]),
              static_cast<unsigned long long>(waits.back()));
  // A second, with the usual margin.
  EXPECT_LT(waits.back(), 1500u);
}

TEST(http_slow_clients, answering_threads_end_after_the_load_and_at_stop) {
  vkr::http::server_config config;
  config.frame_wait_ms = 60000;
  config.idle_answering_threads = 2;
  paced_fixture f(config);
  f.docs.write("big.bin", std::string(std::size_t{3} << 20, 'b'));
  const long threads_idle = process_status("Threads");
  ASSERT_EQ(f.server.start(), 0);
  // The reader and the tick's thread stay; the answering threads only up to the idle count.
  const long allowed = threads_idle + 2 + config.idle_answering_threads;
  {
    // Frames of a few sizes, static files and slow readers at once.
    std::vector<std::thread> load;
    for (int i = 0; i < 4; ++i)
      load.emplace_back(
          [&, i] { burst(f.server.port(), "/" + std::to_string(256 + 64 * i) + ",256", 100); });
    load.emplace_back([&] { burst(f.server.port(), "/index.html", 300); });
    slow_readers slow(f.server.port(), 200, "/big.bin");
    for (auto& t : load) t.join();
  }
  const std::uint64_t end = vkr::platform::milliseconds();
  EXPECT_TRUE(eventually([&] { return process_status("Threads") <= allowed; }, 10000))
      << process_status("Threads") - threads_idle << " threads above idle";
  EXPECT_LT(vkr::platform::milliseconds() - end, 10000u);

  // Stopped, no answering thread stays; a request on its way is still answered.
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 0; }, 20000));
  client c;
  ASSERT_TRUE(c.connect(f.server.port()));
  const std::string head = "GET /index.html HTTP/1.0\r\n";
  ASSERT_TRUE(c.socket().send_all(head.data(), std::ssize(head)));
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 1; }));
  f.server.halt();
  f.server.server().stop();
  f.server.resume();
  EXPECT_TRUE(eventually([&] { return process_status("Threads") <= threads_idle + 2; }, 10000))
      << process_status("Threads") - threads_idle << " threads above idle";
  const response r = c.exchange({"\r\n"});
  EXPECT_EQ(r.body, "<p>index</p>");
  EXPECT_TRUE(eventually([&] { return process_status("Threads") <= threads_idle + 2; }, 10000));
}

}  // namespace
