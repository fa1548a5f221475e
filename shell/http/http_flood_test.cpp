// One host floods the server past its connection cap, reopening each connection the
// server closes, while another host downloads slowly, sends its requests slowly and asks
// for the index page every half second: the flood displaces only its own connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "shell/http/http_server.h"
#include "shell/http/http_test_kit.h"

namespace {

using namespace vkr::http::testing;

// All of 127/8 is this machine, so no namespace or privilege is needed for two hosts.
constexpr std::uint32_t flood_host = 0x7f000002;
constexpr std::uint32_t honest_host = 0x7f000003;

// Idle connections from the flood's host that are opened again as soon as the server
// closes them, from one thread, until stopped.
class flood {
 public:
  flood(int port, std::size_t count) : port_(port) {
    for (std::size_t i = 0; i < count; ++i) sockets_.push_back(open(i));
    thread_ = std::thread([this] { run(); });
  }
  ~flood() {
    stop_ = true;
    thread_.join();
  }
  std::uint64_t reopened() const { return reopened_.load(); }

 private:
  using set = vkr::platform::readiness_set;
  std::unique_ptr<client> open(std::size_t i) {
    auto c = std::make_unique<client>();
    if (c->connect(port_, flood_host)) set_.add(c->socket(), i, set::readable);
    return c;
  }
  void run() {
    std::vector<set::event> closed;
    while (!stop_.load()) {
      // A connection the server closed reads as readable: it is opened again.
      set_.wait(50, closed);
      for (const set::event& e : closed) {
        if (stop_.load()) break;
        set_.remove(sockets_[e.token]->socket());
        sockets_[e.token] = open(e.token);
        ++reopened_;
      }
    }
  }

  const int port_;
  set set_;
  std::vector<std::unique_ptr<client>> sockets_;
  std::atomic<std::uint64_t> reopened_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(http_flood, a_flood_past_the_cap_from_one_host_cuts_nothing_of_another) {
  // The cap as the descriptors give it, and room in this process for the flood's side
  // of its connections as well as the server's.
  const long descriptors = vkr::platform::raise_descriptor_limit();
  ASSERT_GT(descriptors, 1200) << "too few descriptors for a flood";
  vkr::http::server_config config;
  // A queue that holds the flood between two ticks, so that it passes the cap.
  config.backlog = 4096;
#ifdef __SANITIZE_THREAD__
  config.max_connections = 300;
#else
  config.max_connections = static_cast<int>(std::min<long>(4096, (descriptors - 1000) / 2));
#endif
  scratch_folder docs("flood");
  const std::string big(std::size_t{6} << 20, 'd');
  docs.write("index.html", "<p>index</p>");
  docs.write("big.bin", big);
  served server(config, program_ticks);
  server.server().set_folders(docs.str(), "");
  ASSERT_EQ(server.start(), 0);
  const int port = server.port();
  const std::size_t cap = server.server().connection_limit();
  ASSERT_GE(cap, 100u);

  std::atomic<bool> done{false};
  // The download, some 1 MiB/s through a small window.
  std::string downloaded;
  std::thread download([&] {
    client c;
    if (c.socket().open() != 0) return;
    c.socket().set_receive_buffer(64 * 1024);
    if (c.socket().bind_source(honest_host) != 0 || c.socket().connect_loopback(port) != 0) return;
    const std::string request = get_request("/big.bin");
    c.socket().send_all(request.data(), std::ssize(request));
    c.socket().set_receive_timeout(20000);
    std::vector<char> chunk(64 * 1024);
    for (std::int64_t n; (n = c.socket().receive(chunk.data(), std::ssize(chunk))) > 0;) {
      downloaded.append(chunk.data(), static_cast<std::size_t>(n));
      vkr::platform::sleep_ms(60);
    }
  });
  // Requests sent a byte at a time, one after the other, each within the header deadline.
  std::atomic<int> slow_sent{0}, slow_answered{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 4; ++i)
    slow.emplace_back([&] {
      while (!done.load()) {
        client c;
        if (!c.connect(port, honest_host)) continue;
        ++slow_sent;
        const std::string request = get_request("/index.html");
        std::vector<std::string> bytes;
        for (const char ch : request) bytes.emplace_back(1, ch);
        if (c.exchange(bytes, 40, 20000).body == "<p>index</p>") ++slow_answered;
      }
    });
  // The index page every half second, each answer timed.
  std::vector<std::uint64_t> waits;
  int pages_answered = 0;
  std::thread pages([&] {
    while (!done.load()) {
      const std::uint64_t before = vkr::platform::milliseconds();
      client c;
      const bool answered =
          c.connect(port, honest_host) && c.exchange({get_request("/")}, 0, 20000).status == 200;
      waits.push_back(vkr::platform::milliseconds() - before);
      pages_answered += answered;
      vkr::platform::sleep_ms(500);
    }
  });

  vkr::platform::sleep_ms(1000);
  {
    // Past the cap, while the download and the requests go on.
    flood f(port, cap + 400);
    download.join();
    done = true;
    for (auto& t : slow) t.join();
    pages.join();
    EXPECT_GT(f.reopened(), 0u);
  }
  const response r = parse_response(downloaded);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body == big) << r.body.size() << " of " << big.size() << " bytes";
  EXPECT_GT(slow_sent.load(), 4);
  EXPECT_EQ(slow_answered.load(), slow_sent.load());
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(pages_answered, static_cast<int>(waits.size()));
  const std::uint64_t worst = *std::max_element(waits.begin(), waits.end());
  EXPECT_LT(worst, 6000u);
  std::printf(
      "cap %zu: %llu newcomers of the flood closed, %llu of its connections displaced; "
      "%d slow requests, %zu pages, the slowest in %llu ms\n",
      cap, static_cast<unsigned long long>(server.server().refused_connections()),
      static_cast<unsigned long long>(server.server().displaced_connections()), slow_sent.load(),
      waits.size(), static_cast<unsigned long long>(worst));
  // The flood met the cap, and only its own connections made room.
  EXPECT_GT(server.server().refused_connections(), 0u);
  EXPECT_LE(server.server().peak_connections(), cap);
}

}  // namespace
