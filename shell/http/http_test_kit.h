// What the HTTP tests share: a scratch folder, raw requests over loopback, a
// parsed response, a server on a free loopback port with an idle-tick loop,
// and a renderer that paints a known picture.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/image.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/net.h"
#include "platform/process.h"
#include "shell/http/http_server.h"

namespace vkr::http::testing {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed at the end.
class scratch_folder {
 public:
  explicit scratch_folder(const std::string& tag) {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / ("vkr_http_" + tag + "_" + std::to_string(::getpid()) +
                                         "_" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~scratch_folder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  void write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::size_t file_count() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  fs::path path_;
};

struct response {
  bool received = false;  // the peer sent anything before closing
  int status = 0;
  std::string status_line;
  std::map<std::string, std::string> headers;  // as sent, names in their own case
  std::string body;
  std::string raw;

  // The header's value, empty when it was not sent.
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline response parse_response(const std::string& raw) {
  response r;
  r.raw = raw;
  r.received = !raw.empty();
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::size_t at = 0;
  bool first = true;
  while (at < end) {
    std::size_t eol = raw.find("\r\n", at);
    const std::string line = raw.substr(at, eol - at);
    at = eol + 2;
    if (first) {
      r.status_line = line;
      if (line.size() >= 12) r.status = std::atoi(line.c_str() + 9);
      first = false;
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) r.headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  r.body = raw.substr(end + 4);
  return r;
}

// A connection made first and used later, so that a test decides when the
// server sees its request.
class client {
 public:
  // From 127.0.0.1 or another address of 127/8, all of which is this machine.
  bool connect(int port, std::uint32_t from = platform::loopback_address) {
    return s_.open() == 0 && (from == platform::loopback_address || s_.bind_source(from) == 0) &&
           s_.connect_loopback(port) == 0;
  }
  // Sends the pieces with a pause between them, then reads until the server closes.
  // With close_write the client ends its side after the last piece.
  response exchange(const std::vector<std::string>& pieces, int pause_ms = 0,
                    int timeout_ms = 10000, bool close_write = false) {
    s_.set_receive_timeout(timeout_ms);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0 && pause_ms > 0) platform::sleep_ms(static_cast<std::uint32_t>(pause_ms));
      if (!s_.send_all(pieces[i].data(), static_cast<std::int64_t>(pieces[i].size()))) break;
    }
    if (close_write) s_.shutdown(1);
    std::string raw;
    char chunk[65536];
    for (;;) {
      const std::int64_t n = s_.receive(chunk, sizeof chunk);
      if (n <= 0) break;
      raw.append(chunk, static_cast<std::size_t>(n));
    }
    return parse_response(raw);
  }
  platform::tcp_socket& socket() { return s_; }

 private:
  platform::tcp_socket s_;
};

inline response raw_request(int port, const std::vector<std::string>& pieces, int pause_ms = 0,
                            int timeout_ms = 10000, bool close_write = false) {
  client c;
  if (!c.connect(port)) return {};
  return c.exchange(pieces, pause_ms, timeout_ms, close_write);
}

inline std::string get_request(const std::string& path, const std::string& extra_headers = "") {
  return "GET " + path + " HTTP/1.0\r\n" + extra_headers + "\r\n";
}

inline response get(int port, const std::string& path, const std::string& extra_headers = "") {
  return raw_request(port, {get_request(path, extra_headers)});
}

// How often a test's idle tick runs. fast: again at once, 200 us after a tick
// that had nothing to do. program: as the player's loop runs it in a window in
// the background with nothing playing: a frame's wait after a tick that
// accepted a connection or serves frames (40 ms, at the default 25 frames a
// second), else the loop's idle sleep.
struct tick_pace {
  std::chrono::microseconds busy{0};
  std::chrono::microseconds idle{200};
};
inline constexpr tick_pace fast_ticks{};
inline constexpr tick_pace program_ticks{
    std::chrono::milliseconds(40),
    std::chrono::milliseconds(platform::message_loop::idle_sleep_ms)};

// A server on a free loopback port whose idle tick runs on a thread of the
// test, as the program's UI thread runs it. start() and stop() of the server
// belong to that thread, so the test calls them only while the tick is halted.
class served {
 public:
  explicit served(server_config config = {}, tick_pace pace = fast_ticks)
      : server_(with_loopback(std::move(config))), pace_(pace) {}
  ~served() {
    halt();
    server_.shutdown();
  }

  http_server& server() { return server_; }
  int port() const { return port_; }

  // Starts the server and, unless told otherwise, its tick.
  int start(bool tick = true) {
    const int rc = server_.start();
    if (rc == 0) port_ = server_.bound_port();
    if (tick) resume();
    return rc;
  }
  // Starts the server again; with port 0 it gets a new one.
  int restart() {
    halt();
    return start();
  }
  void resume() {
    if (ticking_.joinable()) return;
    running_ = true;
    ticking_ = std::thread([this] {
      while (running_.load()) {
        const std::chrono::microseconds pause = server_.poll() != 0 ? pace_.idle : pace_.busy;
        // In slices, so that halting does not wait out a whole idle sleep.
        const auto end = std::chrono::steady_clock::now() + pause;
        while (running_.load() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
              end - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
      }
    });
  }
  void halt() {
    running_ = false;
    if (ticking_.joinable()) ticking_.join();
  }

 private:
  static server_config with_loopback(server_config c) {
    c.loopback_only = true;
    if (c.port == program_port) c.port = 0;
    return c;
  }

  http_server server_;
  const tick_pace pace_;
  int port_ = -1;
  std::atomic<bool> running_{false};
  std::thread ticking_;
};

// Clients that send one byte of a request every three seconds and connect again
// when the server closes them, from one thread, for at most a minute.
class slow_senders {
 public:
  slow_senders(int port, int count) : port_(port) {
    for (int i = 0; i < count; ++i) clients_.push_back(connect());
    thread_ = std::thread([this] { run(); });
  }
  ~slow_senders() {
    stop_ = true;
    thread_.join();
  }
  std::size_t connected() const { return connected_.load(); }

 private:
  struct sender {
    std::unique_ptr<client> c;
    std::size_t sent = 0;
    std::uint64_t last_ms = 0;
  };

  sender connect() {
    sender s;
    s.c = std::make_unique<client>();
    if (s.c->connect(port_)) ++connected_;
    s.last_ms = platform::milliseconds();
    send_byte(s);
    return s;
  }

  static void send_byte(sender& s) {
    static const std::string request =
        "GET /index.html HTTP/1.0\r\nX-Slow: " + std::string(200, 's') + "\r\n\r\n";
    const char byte = request[std::min(s.sent++, request.size() - 3)];
    s.c->socket().send(&byte, 1);
  }

  void run() {
    const std::uint64_t end = platform::milliseconds() + 60000;
    while (!stop_.load() && platform::milliseconds() < end) {
      const std::uint64_t now = platform::milliseconds();
      for (sender& s : clients_) {
        // An answer or a close from the server: this one was cut, so it comes again.
        if (s.c->socket().wait_readable(0) == 1) {
          s = connect();
          continue;
        }
        if (now - s.last_ms >= 3000) {
          s.last_ms = now;
          send_byte(s);
        }
      }
      platform::sleep_ms(50);
    }
  }

  const int port_;
  std::vector<sender> clients_;
  std::atomic<std::size_t> connected_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Clients that ask for the path and then read their answer one byte every two
// seconds through a small window, and connect again when the server ends
// them, from one thread, for at most a minute.
class slow_readers {
 public:
  slow_readers(int port, int count, std::string path) : port_(port), path_(std::move(path)) {
    for (int i = 0; i < count; ++i) clients_.push_back(connect());
    thread_ = std::thread([this] { run(); });
  }
  ~slow_readers() {
    stop_ = true;
    thread_.join();
  }
  std::size_t connected() const { return connected_.load(); }
  // Connections that the server ended before their answer was read.
  std::size_t cut() const { return cut_.load(); }

 private:
  struct reader {
    std::unique_ptr<client> c;
    std::uint64_t last_ms = 0;
  };

  reader connect() {
    reader r;
    r.c = std::make_unique<client>();
    if (r.c->socket().open() == 0) {
      r.c->socket().set_receive_buffer(4096);
      if (r.c->socket().connect_loopback(port_) == 0) {
        ++connected_;
        const std::string request = get_request(path_);
        r.c->socket().send_all(request.data(), std::ssize(request));
        r.c->socket().set_non_blocking(true);
      }
    }
    r.last_ms = platform::milliseconds();
    return r;
  }

  void run() {
    const std::uint64_t end = platform::milliseconds() + 60000;
    while (!stop_.load() && platform::milliseconds() < end) {
      const std::uint64_t now = platform::milliseconds();
      for (reader& r : clients_) {
        if (now - r.last_ms < 2000) continue;
        r.last_ms = now;
        char byte;
        const std::int64_t n = r.c->socket().receive(&byte, 1);
        if (n == -EAGAIN || n == -EWOULDBLOCK) continue;
        if (n <= 0) {
          ++cut_;
          r = connect();
        }
      }
      platform::sleep_ms(50);
    }
  }

  const int port_;
  const std::string path_;
  std::vector<reader> clients_;
  std::atomic<std::size_t> connected_{0};
  std::atomic<std::size_t> cut_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Connections that send their request at once and are read one after the
// other: a burst of count requests from one thread. Each answer is read
// through one buffer and its body kept as its size and a digest only, so that
// the answers cost the test no memory of its own.
inline std::vector<response> burst(int port, const std::string& path, int count,
                                   int timeout_ms = 60000) {
  std::vector<std::unique_ptr<client>> clients;
  const std::string request = get_request(path);
  for (int i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<client>());
    if (clients.back()->connect(port))
      clients.back()->socket().send_all(request.data(), std::ssize(request));
  }
  std::vector<response> answers(clients.size());
  std::vector<char> buffer(65536);
  char* const chunk = buffer.data();
  for (std::size_t i = 0; i < clients.size(); ++i) {
    platform::tcp_socket& s = clients[i]->socket();
    s.set_receive_timeout(timeout_ms);
    std::string head;
    std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
    std::size_t body = 0;
    bool in_body = false;
    for (std::int64_t n; (n = s.receive(chunk, std::ssize(buffer))) > 0;) {
      std::size_t at = 0;
      if (!in_body) {
        head.append(chunk, static_cast<std::size_t>(n));
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        at = static_cast<std::size_t>(n) - (head.size() - end - 4);
        head.resize(end + 4);
        in_body = true;
      }
      for (; at < static_cast<std::size_t>(n); ++at, ++body)
        digest = (digest ^ static_cast<unsigned char>(chunk[at])) * 1099511628211ull;
    }
    answers[i] = parse_response(head);
    answers[i].body = std::to_string(body) + ":" + std::to_string(digest);
    clients[i].reset();
  }
  return answers;
}

// The largest resident size of the process while it lives, sampled every few
// milliseconds, in KiB.
class peak_memory {
 public:
  peak_memory() : thread_([this] { run(); }) {}
  ~peak_memory() {
    stop_ = true;
    thread_.join();
  }
  long kib() const { return peak_.load(); }

 private:
  void run();
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// Paints a picture that depends only on its size: blue rises to the right,
// green downwards, red is 200. Counts its calls.
struct known_renderer {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  void operator()(img::image& picture) const {
    ++*calls;
    const int w = picture.width, h = picture.height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        picture.planes[0][i] = static_cast<std::uint8_t>(w > 1 ? 255 * x / (w - 1) : 0);
        picture.planes[1][i] = static_cast<std::uint8_t>(h > 1 ? 255 * y / (h - 1) : 0);
        picture.planes[2][i] = 200;
        picture.planes[3][i] = 255;
      }
  }
};

// One run of the wrk load generator and what it reports.
struct wrk_result {
  bool ran = false;
  std::int64_t requests = 0;
  double per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  std::int64_t non_2xx = 0;
  std::int64_t socket_errors = 0;
  std::string output;
};

inline const char* wrk_program() { return "/usr/bin/wrk"; }

inline double wrk_milliseconds(const std::string& figure) {
  const double v = std::atof(figure.c_str());
  if (figure.find("us") != std::string::npos) return v / 1000;
  if (figure.find("ms") != std::string::npos) return v;
  if (figure.find('s') != std::string::npos) return v * 1000;
  return v;
}

// wrk counts an answer slower than its 2 s default as a socket error; a loaded
// machine (a sanitizer, a build beside it) is slow, not wrong, so it waits longer.
// A header line ("Connection: close") is sent with every request when given.
inline wrk_result run_wrk(const std::string& url, int connections, int seconds, int threads = 2,
                          const std::string& header = "") {
  wrk_result r;
  platform::child_process wrk;
  std::vector<std::string> arguments = {"-t" + std::to_string(threads),
                                        "-c" + std::to_string(connections),
                                        "-d" + std::to_string(seconds) + "s",
                                        "--timeout",
                                        "15s",
                                        "--latency"};
  if (!header.empty()) arguments.insert(arguments.end(), {"-H", header});
  arguments.push_back(url);
  if (wrk.start(wrk_program(), arguments) != 0) return r;
  wrk.input().close();
  char chunk[4096];
  for (std::int64_t n; (n = wrk.output().read_some(chunk, sizeof chunk)) > 0;)
    r.output.append(chunk, static_cast<std::size_t>(n));
  wrk.wait_for(static_cast<std::uint32_t>(seconds * 1000 + 30000));
  r.ran = wrk.status() == 0;
  // The percentiles are read from their own table: a figure such as "87.50%"
  // in the thread statistics above it would match as well.
  const auto after = [&](const std::string& key, std::size_t from = 0) -> std::string {
    const std::size_t at = r.output.find(key, from);
    if (at == std::string::npos) return {};
    const std::size_t end = r.output.find('\n', at);
    return r.output.substr(at + key.size(), end - at - key.size());
  };
  {
    const std::size_t at = r.output.find(" requests in ");
    if (at != std::string::npos) {
      std::size_t start = r.output.rfind('\n', at);
      r.requests = std::atoll(r.output.c_str() + (start == std::string::npos ? 0 : start + 1));
    }
  }
  r.per_second = std::atof(after("Requests/sec:").c_str());
  const std::size_t table = std::min(r.output.find("Latency Distribution"), r.output.size());
  r.p50_ms = wrk_milliseconds(after("50%", table));
  r.p99_ms = wrk_milliseconds(after("99%", table));
  r.non_2xx = std::atoll(after("Non-2xx or 3xx responses:").c_str());
  const std::string errors = after("Socket errors:");
  for (const char* kind : {"connect ", "read ", "write ", "timeout "}) {
    const std::size_t at = errors.find(kind);
    if (at != std::string::npos)
      r.socket_errors += std::atoll(errors.c_str() + at + std::strlen(kind));
  }
  return r;
}

// Standard Base64 with padding, for Authorization headers.
inline std::string base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? alphabet[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

// A figure of /proc/self/status ("VmRSS" in KiB, "Threads").
inline long process_status(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0)
      return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

inline void peak_memory::run() {
  while (!stop_.load()) {
    const long now = process_status("VmRSS");
    if (now > peak_.load()) peak_ = now;
    platform::sleep_ms(5);
  }
}

// Waits until the condition holds, at most ms milliseconds.
template <class F>
bool eventually(F condition, int ms = 5000) {
  const std::uint64_t end = platform::milliseconds() + static_cast<std::uint64_t>(ms);
  while (!condition()) {
    if (platform::milliseconds() > end) return false;
    platform::sleep_ms(2);
  }
  return true;
}

}  // namespace vkr::http::testing
