// The HTTP server under wrk on loopback, 64 connections for 5 s each (or the
// seconds given as the first argument), its idle tick paced as the program's
// loop paces it: the shipped index page and a frame's JPEG bytes as static
// files, with and without 300 clients that send a header byte every 3 s,
// beside the same figures of a packaged static server (lighttpd) on the same
// folder, and ours again with its tick run at once; the index page beside 600
// clients that read a 3 MiB file one byte every 2 s, ours and lighttpd's; then 640 x 480 frames,
// and one frame's render and encode timed alone; then one client's requests beside 10 and
// 4,000 connections held open, each sending a byte a second and opened again as the header
// deadline closes it, with the request reader's CPU time a request ("held" as the second
// argument runs only that part). Every request asks for its connection to be closed, as our
// server closes it anyway.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/busy_load.h"
#include "formats/format.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "shell/http/frame_requests.h"
#include "shell/http/http_test_kit.h"
#include "shell/http/routes.h"

using namespace vkr::http::testing;

namespace {

constexpr const char* lighttpd_program = "/usr/sbin/lighttpd";
constexpr const char* close_header = "Connection: close";

struct figures {
  wrk_result plain, slowed;
};

constexpr int slow_reader_count = 600;

void report(const char* label, const wrk_result& r) {
  if (!r.ran) {
    std::printf("  %-40s wrk did not run\n", label);
    return;
  }
  std::printf("  %-40s %9.0f requests/s   median %8.2f ms   %lld errors\n", label, r.per_second,
              r.p50_ms, static_cast<long long>(r.socket_errors + r.non_2xx));
}

void ratio(const char* label, const wrk_result& ours, const wrk_result& theirs) {
  if (!ours.ran || !theirs.ran || theirs.per_second <= 0 || ours.p50_ms <= 0) return;
  std::printf("  %-40s requests/s %.3f of the reference, median latency %.1f times\n", label,
              ours.per_second / theirs.per_second, ours.p50_ms / std::max(theirs.p50_ms, 0.001));
}

void report_static(const char* path, std::size_t bytes, const figures& ours, const figures& fast,
                   bool reference, const figures& theirs) {
  std::printf("static %s (%zu bytes)\n", path, bytes);
  report("ours", ours.plain);
  report("ours, 300 slow senders", ours.slowed);
  report("ours, tick at once", fast.plain);
  report("ours, tick at once, 300 slow senders", fast.slowed);
  if (!reference) return;
  report("lighttpd (reference)", theirs.plain);
  report("lighttpd, 300 slow senders (reference)", theirs.slowed);
  ratio("ours / lighttpd", ours.plain, theirs.plain);
  ratio("ours / lighttpd, 300 slow senders", ours.slowed, theirs.slowed);
  ratio("ours, tick at once / lighttpd", fast.plain, theirs.plain);
  ratio("ours, tick at once / lighttpd, 300 slow", fast.slowed, theirs.slowed);
}

// wrk against the address, alone and beside 300 slow senders.
figures measure(int port, const std::string& path, int seconds) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  figures f;
  f.plain = run_wrk(url, 64, seconds, 2, close_header);
  {
    slow_senders slow(port, 300);
    vkr::platform::sleep_ms(1000);  // in, and past their first bytes
    f.slowed = run_wrk(url, 64, seconds, 2, close_header);
  }
  return f;
}

// wrk against the address beside clients that read a large file slowly.
wrk_result measure_beside_slow_readers(int port, const std::string& path, int seconds) {
  slow_readers slow(port, slow_reader_count, "/big.bin");
  vkr::platform::sleep_ms(1000);  // in, and their answers under way
  return run_wrk("http://127.0.0.1:" + std::to_string(port) + path, 64, seconds, 2, close_header);
}

// A free loopback port, as the system gives one to a bind on port 0.
int free_port() {
  vkr::platform::tcp_socket s;
  if (s.open() != 0 || s.bind_loopback(0) != 0) return -1;
  return s.local_port();
}

bool answers(int port, int ms) {
  const std::uint64_t end = vkr::platform::milliseconds() + static_cast<std::uint64_t>(ms);
  while (vkr::platform::milliseconds() < end) {
    if (get(port, "/index.html").status == 200) return true;
    vkr::platform::sleep_ms(50);
  }
  return false;
}

// lighttpd on the folder, bound to 127.0.0.1, from a configuration written into
// a folder of its own; stopped with the object.
class reference_server {
 public:
  explicit reference_server(const scratch_folder& docs) : config_("lighttpd") {
    port_ = free_port();
    config_.write("lighttpd.conf", "server.document-root = \"" + docs.str() + "\"\n" +
                                       "server.bind = \"127.0.0.1\"\n" +
                                       "server.port = " + std::to_string(port_) + "\n" +
                                       "server.errorlog = \"" + config_.str() + "/error.log\"\n" +
                                       "index-file.names = ( \"index.html\" )\n" +
                                       "mimetype.assign = ( \".html\" => \"text/html\", "
                                       "\".jpg\" => \"image/jpeg\" )\n");
    if (port_ > 0 &&
        child_.start(lighttpd_program, {"-D", "-f", config_.str() + "/lighttpd.conf"}) == 0)
      child_.input().close();
    ready_ = child_.started() && answers(port_, 5000);
  }
  ~reference_server() {
    if (child_.started()) child_.kill();
  }
  bool ready() const { return ready_; }
  int port() const { return port_; }

 private:
  scratch_folder config_;
  vkr::platform::child_process child_;
  int port_ = -1;
  bool ready_ = false;
};

// Connections held open from one thread: each sends a byte of a request that never ends
// once a second, and is opened again as soon as the server has closed it (its header
// deadline answers it after 3 s).
class held_connections {
 public:
  held_connections(int port, int count) : port_(port), held_(static_cast<std::size_t>(count)) {
    for (held& h : held_) open(h);
    thread_ = std::thread([this] { run(); });
  }
  ~held_connections() {
    stop_ = true;
    thread_.join();
  }
  std::uint64_t reopened() const { return reopened_.load(); }

 private:
  struct held {
    vkr::platform::tcp_socket s;
    std::size_t sent = 0;
  };
  void open(held& h) {
    h.s = vkr::platform::tcp_socket();
    h.sent = 0;
    if (h.s.open() == 0 && h.s.connect_loopback(port_) == 0) h.s.set_non_blocking(true);
    send_byte(h);
  }
  static void send_byte(held& h) {
    static const std::string request =
        "GET /index.html HTTP/1.0\r\nX-Held: " + std::string(4000, 'h');
    const char byte = request[std::min(h.sent++, request.size() - 1)];
    h.s.send(&byte, 1);
  }
  void run() {
    // The connections in twenty slices, one slice every 50 ms: each once a second.
    constexpr int slices = 20;
    char byte;
    for (int slice = 0; !stop_.load(); slice = (slice + 1) % slices) {
      for (std::size_t i = static_cast<std::size_t>(slice); i < held_.size(); i += slices) {
        held& h = held_[i];
        const std::int64_t got = h.s.receive(&byte, 1);
        if (got == -EAGAIN || got == -EWOULDBLOCK) {
          send_byte(h);
        } else {
          // Answered or closed by the server: opened again.
          open(h);
          ++reopened_;
        }
      }
      vkr::platform::sleep_ms(1000 / slices);
    }
  }

  const int port_;
  std::vector<held> held_;
  std::atomic<std::uint64_t> reopened_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The CPU time of one of this process's threads, in nanoseconds, from the scheduler's
// figures; -1 when they cannot be read.
double thread_cpu_ns(long thread) {
  if (thread <= 0) return -1;
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/schedstat");
  double ns = -1;
  in >> ns;
  return ns;
}

struct client_figures {
  std::size_t open = 0;  // connections the server held when the client began
  double reopened_a_second = 0;
  int requests = 0;
  double per_second = 0;
  double median_ms = 0;
  double p99_ms = 0;
  double reader_us_a_request = -1;
  std::string load;
};

// One client's requests one after the other for the seconds given, each timed.
client_figures measure_one_client(vkr::http::http_server& server, int port, int seconds) {
  client_figures f;
  std::vector<double> latencies;
  const long reader = server.reader_thread();
  const double cpu_before = thread_cpu_ns(reader);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const auto before = std::chrono::steady_clock::now();
    const response r =
        raw_request(port, {get_request("/index.html", std::string(close_header) + "\r\n")});
    if (r.status != 200) continue;
    latencies.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
            .count());
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_after = thread_cpu_ns(reader);
  f.requests = static_cast<int>(latencies.size());
  f.per_second = f.requests / elapsed;
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    f.median_ms = latencies[latencies.size() / 2];
    f.p99_ms = latencies[latencies.size() * 99 / 100];
  }
  if (cpu_before >= 0 && cpu_after >= 0 && f.requests > 0)
    f.reader_us_a_request = (cpu_after - cpu_before) / 1000.0 / f.requests;
  f.load = bench::load_average();
  return f;
}

void report_client(const char* label, const client_figures& f) {
  std::printf(
      "  %-30s %6.0f requests/s   median %6.2f ms   99%% %6.2f ms   reader %7.1f us CPU a "
      "request   (%zu open, %.0f reopened/s)   load %s\n",
      label, f.per_second, f.median_ms, f.p99_ms, f.reader_us_a_request, f.open,
      f.reopened_a_second, f.load.c_str());
}

// One client beside 10 and beside 4,000 held connections, with the tick paced as the
// program paces it and run at once.
void measure_beside_held(const scratch_folder& docs, int seconds) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t soft_before = limit.rlim_cur;
  const long descriptors = vkr::platform::raise_descriptor_limit();
  int most = 4000;
  // Each held connection costs two descriptors here, the server's and the client's.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 8200) {
    most = std::max(10, static_cast<int>((limit.rlim_max - 200) / 2));
    std::printf("the hard descriptor limit is %llu, below 8200: %d connections held at most\n",
                static_cast<unsigned long long>(limit.rlim_max), most);
  }
  if (static_cast<long>(soft_before) < descriptors)
    std::printf("soft descriptor limit raised from %llu to %ld for the held connections\n",
                static_cast<unsigned long long>(soft_before), descriptors);
  std::printf(
      "one client's requests one after the other, %d s each, beside connections held "
      "open (a byte a second each, opened again as the 3 s header deadline closes "
      "them); paced, a request waits for the tick that accepts it\n",
      seconds);
  for (const auto& [label, pace] :
       {std::pair<const char*, tick_pace>{"paced", program_ticks},
        std::pair<const char*, tick_pace>{"tick at once", fast_ticks}}) {
    client_figures few, many;
    for (const int held : {10, most}) {
      served s({}, pace);
      s.server().set_folders(docs.str(), "");
      if (s.start() != 0) {
        std::printf("the server did not start\n");
        return;
      }
      get(s.port(), "/index.html");  // the reader runs
      held_connections h(s.port(), held);
      vkr::platform::sleep_ms(4000);  // all in, and the first closed by the deadline
      const std::size_t open = s.server().active_connections();
      const std::uint64_t reopened = h.reopened();
      client_figures& f = held == 10 ? few : many;
      f = measure_one_client(s.server(), s.port(), seconds);
      f.open = open;
      f.reopened_a_second = static_cast<double>(h.reopened() - reopened) / seconds;
      const std::string row = std::string("ours, ") + label + ", " + std::to_string(held) + " held";
      report_client(row.c_str(), f);
    }
    if (few.per_second > 0 && many.per_second > 0 && few.median_ms > 0)
      std::printf("  %-30s requests/s %.2f of the 10 held, median latency %.2f times\n",
                  (std::string(label) + ", held / 10 held").c_str(),
                  many.per_second / few.per_second, many.median_ms / few.median_ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (argc > 2 && std::strcmp(argv[2], "held") == 0) {
    scratch_folder docs("bench_held");
    docs.write("index.html", "<p>index</p>");
    measure_beside_held(docs, seconds);
    return 0;
  }
  if (!fs::exists(wrk_program())) {
    std::printf("wrk is not installed (scripts/setup --bench installs it)\n");
    return 0;
  }
  scratch_folder docs("bench");
  std::string page = "<p>index</p>";
  if (const char* source = std::getenv("VKR_SOURCE_DIR")) {
    std::ifstream in(fs::path(source) / "resources/httpdocs/index.html", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!text.str().empty()) page = text.str();
  }
  docs.write("index.html", page);
  docs.write("big.bin", std::string(std::size_t{3} << 20, 'b'));

  served s({}, program_ticks);
  s.server().set_folders(docs.str(), "");
  s.server().set_renderer(known_renderer{});
  if (s.start() != 0) {
    std::printf("the server did not start\n");
    return 1;
  }
  const response frame = get(s.port(), "/640,480");
  docs.write("frame.jpg", frame.body);

  std::printf("wrk, 64 connections, %d s each, loopback; the idle tick as the program paces it\n",
              seconds);
  const figures ours_page = measure(s.port(), "/index.html", seconds);
  const figures ours_jpeg = measure(s.port(), "/frame.jpg", seconds);
  const wrk_result ours_read_slowly = measure_beside_slow_readers(s.port(), "/index.html", seconds);
  figures theirs_page, theirs_jpeg;
  wrk_result theirs_read_slowly;
  bool reference = false;
  {
    reference_server lighttpd(docs);
    reference = lighttpd.ready();
    if (reference) {
      theirs_page = measure(lighttpd.port(), "/index.html", seconds);
      theirs_jpeg = measure(lighttpd.port(), "/frame.jpg", seconds);
      theirs_read_slowly = measure_beside_slow_readers(lighttpd.port(), "/index.html", seconds);
    }
  }
  // The same server with its tick run again at once: what the server costs
  // apart from the program's pace.
  figures fast_page, fast_jpeg;
  wrk_result fast_read_slowly;
  {
    served quick({}, fast_ticks);
    quick.server().set_folders(docs.str(), "");
    if (quick.start() == 0) {
      fast_page = measure(quick.port(), "/index.html", seconds);
      fast_jpeg = measure(quick.port(), "/frame.jpg", seconds);
      fast_read_slowly = measure_beside_slow_readers(quick.port(), "/index.html", seconds);
    }
  }
  report_static("/index.html", page.size(), ours_page, fast_page, reference, theirs_page);
  report_static("/frame.jpg", frame.body.size(), ours_jpeg, fast_jpeg, reference, theirs_jpeg);
  std::printf("static /index.html beside %d clients reading /big.bin (3 MiB) a byte every 2 s\n",
              slow_reader_count);
  report("ours, slow readers", ours_read_slowly);
  report("ours, tick at once, slow readers", fast_read_slowly);
  if (reference) {
    report("lighttpd, slow readers (reference)", theirs_read_slowly);
    ratio("ours / lighttpd, slow readers", ours_read_slowly, theirs_read_slowly);
    ratio("ours, tick at once / lighttpd, slow", fast_read_slowly, theirs_read_slowly);
  }
  if (!reference) std::printf("lighttpd (%s) did not start: no reference\n", lighttpd_program);

  // Frames: each size is rendered on the tick and encoded once on an answering thread.
  std::printf("frames /640,480 (the static /frame.jpg above is the reference)\n");
  const figures ours_frames = measure(s.port(), "/640,480", seconds);
  report("ours", ours_frames.plain);
  report("ours, 300 slow senders", ours_frames.slowed);
  {
    const vkr::http::frame_renderer render = known_renderer{};
    constexpr int rounds = 50;
    const std::uint64_t start = vkr::platform::milliseconds();
    for (int i = 0; i < rounds; ++i) {
      const auto picture = vkr::http::render_snapshot(640, 480, render);
      vkr::http::encode_frame(*picture, docs.str());
    }
    const double ms = static_cast<double>(vkr::platform::milliseconds() - start) / rounds;
    std::printf(
        "one 640 x 480 frame rendered and encoded into its temporary file: %.2f ms on one thread "
        "(%u processors: at most %.0f frames/s)\n",
        ms, vkr::platform::processor_count(),
        ms > 0 ? 1000.0 * vkr::platform::processor_count() / ms : 0.0);
  }
  measure_beside_held(docs, seconds);
  return 0;
}
