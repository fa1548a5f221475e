// The HTTP server: the listening socket polled by the idle tick, the request
// reader with its limits, the connection handler, the router, static files and
// frames.
#include "shell/http/http_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/format.h"
#include "foundation/scratch_pool.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/memory.h"
#include "platform/temporary_file.h"

namespace vkr::http {

struct http_server::connection {
  // Who may touch it besides its owner of the moment: held (reading, sending
  // or lingering on the reader), answering (queued for or on an answering
  // thread, never displaced), or displaced (shut down to make room; its owner
  // drops it when it next looks).
  enum : int { held, answering, displaced };
  enum class phase { reading, sending, lingering };

  platform::tcp_socket socket;
  std::atomic<bool> done{false};
  std::atomic<bool> counted{true};    // in active_ until it ends or is displaced
  std::atomic<bool> replying{false};  // in replying_ from its answer until it ends
  std::atomic<int> state{held};
  // The configuration at the accept, so that no later change reaches it.
  server_config config;
  // Set by its owner; read by the UI thread when it chooses what to displace.
  std::atomic<phase> at{phase::reading};
  std::string head;              // the bytes received so far
  std::size_t head_scanned = 0;  // no end of the header block before this
  std::uint64_t accepted_ms = 0;
  std::uint64_t last_bytes_ms = 0;
  // The answer: text (header, or a whole error answer), then the file's bytes.
  std::string text;
  std::size_t text_sent = 0;
  std::shared_ptr<const platform::outgoing_file> file;
  std::int64_t file_sent = 0;
  std::uint64_t last_progress_ms = 0;
  std::uint64_t linger_until_ms = 0;
  std::int64_t drained = 0;
};

struct http_server::answer_worker {
  platform::thread thread;
  bool ended = false;  // guarded by answer_lock_
};

namespace {

// One receive takes at most this much.
constexpr std::int64_t receive_chunk = 8192;
// One send moves at most this much of a file, and one visit of the reader a
// few sends, so that a fast reader of a large file does not hold up the others.
constexpr std::int64_t send_chunk = std::int64_t{1} << 20;
constexpr int sends_a_visit = 4;
// After its answer, a connection's client may still send for a moment: a
// socket closed with unread bytes is reset, and the reset can destroy the
// answer before the client has read it.
constexpr std::uint64_t linger_ms = 250;
constexpr std::int64_t linger_bytes = 1 << 20;
// What waits unsent in a connection's socket at the most: a client that does
// not read holds this much of the system's memory, not its whole answer.
constexpr int unsent_bytes = 128 * 1024;
// Descriptors kept for the rest of the program when the connections are counted.
constexpr long reserved_descriptors = 256;
constexpr int max_frame_side = 2048;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes below 32 other than the tab, and DEL, end a request: none belongs in a
// request line or header, and a path must never carry them to the file system.
bool is_refused_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 32 && c != '\t') || u == 127;
}

std::string_view next_word(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_space(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !is_space(text[at])) ++at;
  return text.substr(start, at - start);
}

// A decimal number as the C library's strtol reads it from the text's start
// (white space, a sign, digits), saturated instead of overflowing. Returns
// the characters used, 0 when no digit was found.
std::size_t scan_integer(std::string_view text, std::int64_t& value) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t digits = at;
  std::int64_t v = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int d = text[at] - '0';
    v = v > (INT64_MAX - d) / 10 ? INT64_MAX : v * 10 + d;
  }
  if (at == digits) {
    value = 0;
    return 0;
  }
  value = negative ? -v : v;
  return at;
}

// "W,H" at the start of the text, as "%d,%d" reads it; text after the second
// number is ignored.
bool scan_frame_size(std::string_view text, std::int64_t& width, std::int64_t& height) {
  const std::size_t first = scan_integer(text, width);
  if (first == 0 || first >= text.size() || text[first] != ',') return false;
  return scan_integer(text.substr(first + 1), height) != 0;
}

// The refresh value: the number after "refresh=" when the query (the text
// after the first '?') begins with it, else 0.
std::int64_t refresh_value(std::string_view rest) {
  const std::size_t q = rest.find('?');
  if (q == std::string_view::npos) return 0;
  const std::string_view query = rest.substr(q + 1);
  constexpr std::string_view key = "refresh=";
  if (query.substr(0, key.size()) != key) return 0;
  std::int64_t value = 0;
  scan_integer(query.substr(key.size()), value);
  return value;
}

// Whether some segment of the path, split at '/' and '\', begins with '.':
// ".." and dot files, ".htpasswd" among them, in any folder.
bool has_dot_segment(std::string_view path) {
  bool segment_start = true;
  for (const char c : path) {
    if (c == '/' || c == '\\') {
      segment_start = true;
      continue;
    }
    if (segment_start && c == '.') return true;
    segment_start = false;
  }
  return false;
}

std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

enum class read_status { line, closed, refused };

// The request's lines out of the bytes the reader gathered, with the limits of
// the configuration: a line at most max_line_bytes, the header block at most
// max_header_bytes. The end of the bytes ends the request.
class line_reader {
 public:
  line_reader(std::string buffer, const server_config& config)
      : buffer_(std::move(buffer)), config_(config) {}

  read_status next(std::string& line) {
    const std::size_t feed = buffer_.find('\n', at_);
    if (feed == std::string::npos) {
      // One more byte may be the carriage return before the line feed.
      return buffer_.size() - at_ > config_.max_line_bytes + 1 ||
                     buffer_.size() > config_.max_header_bytes
                 ? read_status::refused
                 : read_status::closed;
    }
    std::size_t end = feed;
    if (end > at_ && buffer_[end - 1] == '\r') --end;
    if (end - at_ > config_.max_line_bytes) return read_status::refused;
    line.assign(buffer_, at_, end - at_);
    at_ = feed + 1;
    if (at_ > config_.max_header_bytes) return read_status::refused;
    for (const char c : line)
      if (is_refused_byte(c)) return read_status::refused;
    return read_status::line;
  }

 private:
  const std::string buffer_;
  const server_config& config_;
  std::size_t at_ = 0;  // the lines before it are taken
};

// How far the request's bytes have come: the end of the header block (an
// empty line, or an empty request line), past a limit, or neither yet.
enum class head_state { incomplete, complete, too_long };

head_state scan_head(const std::string& head, std::size_t& scanned, const server_config& config) {
  for (std::size_t feed; (feed = head.find('\n', scanned)) != std::string::npos;) {
    const std::size_t line_start = scanned;
    scanned = feed + 1;
    std::size_t end = feed;
    if (end > line_start && head[end - 1] == '\r') --end;
    if (end == line_start) return head_state::complete;
    if (end - line_start > config.max_line_bytes) return head_state::too_long;
  }
  if (head.size() > config.max_header_bytes + 1 ||
      head.size() - scanned > config.max_line_bytes + 1)
    return head_state::too_long;
  return head_state::incomplete;
}

std::string error_response(int status, const char* reason) {
  const std::string heading = std::to_string(status) + " " + reason;
  const std::string body = "<html><head><title>" + heading + "</title></head><body><h1>" + heading +
                           "</h1></body></html>";
  return response_header(status, reason, std::ssize(body), "text/html", 0) + body;
}

// One connection's answer, made on its answering thread and sent by the reader.
class responder {
 public:
  responder(platform::tcp_socket& socket, std::string& text,
            std::shared_ptr<const platform::outgoing_file>& file)
      : socket_(socket), text_(text), file_(file) {}

  void error(int status, const char* reason) {
    text_ = error_response(status, reason);
    file_.reset();
  }

  // The header and the whole file.
  void file(std::shared_ptr<const platform::outgoing_file> f, const char* content_type,
            std::int64_t refresh) {
    text_ = response_header(200, "OK", f->size(), content_type, refresh);
    file_ = std::move(f);
    // Header and file leave together instead of the file waiting for the peer's delayed ACK.
    socket_.set_cork(true);
  }

 private:
  platform::tcp_socket& socket_;
  std::string& text_;
  std::shared_ptr<const platform::outgoing_file>& file_;
};

void serve_static(responder& out, const server_config& config, std::string_view static_path,
                  std::int64_t refresh) {
  std::string root;
  if (config.httpdocs.empty() || platform::real_path(config.httpdocs, root) != 0) {
    out.error(500, "Root folder not found");
    return;
  }
  if (has_dot_segment(static_path)) {
    out.error(404, "Not found");
    return;
  }
  const std::string_view name = static_path.empty() ? "index.html" : static_path;
  std::string native;
  if (!platform::native_path(name, native)) {
    out.error(404, "Not found");
    return;
  }
  // The file must resolve inside the folder, so that no link leads out, and
  // must not turn out to be a dot file through a link either.
  const std::string prefix = root.back() == '/' ? root : root + "/";
  std::string resolved;
  if (platform::real_path(prefix + native, resolved) != 0 ||
      resolved.compare(0, prefix.size(), prefix) != 0 || resolved.size() == prefix.size() ||
      has_dot_segment(std::string_view(resolved).substr(prefix.size()))) {
    out.error(404, "Not found");
    return;
  }
  auto f = std::make_shared<platform::outgoing_file>();
  if (f->open(resolved) != 0) {
    out.error(404, "Not found");
    return;
  }
  if (f->size() < 0) {
    out.error(500, "Invalid file size");
    return;
  }
  out.file(std::move(f), mime_type(last_segment(name)), refresh);
}

// Counts a connection from its frame request until it has let go of the picture.
class frame_wait {
 public:
  explicit frame_wait(std::atomic<int>& c) : count_(&c) { ++*count_; }
  ~frame_wait() { end(); }
  frame_wait(const frame_wait&) = delete;
  frame_wait& operator=(const frame_wait&) = delete;
  void end() {
    if (count_) --*count_;
    count_ = nullptr;
  }

 private:
  std::atomic<int>* count_;
};

// The picture as a JPEG file, open and already without a name, so that
// nothing is left behind however the sending ends.
frame_encoding encode_frame(const img::image& picture, const std::string& temporary_folder) {
  platform::temporary_file temporary;
  std::string folder = temporary_folder;
  if (folder.empty() && !platform::standard_folder(platform::folder_temporary, false, folder))
    folder.clear();
  if (folder.empty() || temporary.create(folder, "vkr") != 0)
    return {nullptr, 500, "No temporary storage"};
  // The file's extension names no format, so the format is named.
  img::export_image(picture, temporary.path().c_str(), "jpeg");
  // The encoder's buffers of a large picture stay in this thread's heap, and
  // each batch may be encoded on another thread: given back at once, a burst
  // holds one encoder's memory instead of one a thread.
  constexpr std::int64_t large_pixels = 1 << 20;
  if (std::int64_t{picture.width} * picture.height >= large_pixels) platform::release_free_memory();
  auto f = std::make_shared<platform::outgoing_file>();
  if (f->open(temporary.path()) != 0) return {};
  temporary.remove();
  if (f->size() < 0) return {nullptr, 500, "Invalid file size"};
  return {std::move(f), 200, "OK"};
}

void serve_frame(responder& out, const server_config& config, frame_request_queue& frames,
                 std::atomic<int>& waits, int width, int height, std::int64_t refresh) {
  frame_wait waiting(waits);
  std::shared_ptr<future_image> future;
  switch (frames.submit(width, height, future)) {
    case frame_request_queue::submit_result::queued:
      break;
    case frame_request_queue::submit_result::full:
      out.error(503, "Service unavailable");
      return;
    case frame_request_queue::submit_result::closed:
      out.error(500, "Image not available");
      return;
  }
  std::shared_ptr<shared_frame> frame;
  const bool answered =
      future->wait_for(static_cast<std::uint32_t>(std::max(config.frame_wait_ms, 0)), frame);
  future.reset();  // a request nobody waits for any more is dropped unrendered
  if (!answered || !frame) {
    out.error(500, "Image not available");
    return;
  }
  // The first of the batch encodes; the others wait for its bytes.
  const frame_encoding encoding = frame->encoded(
      [&](const img::image& picture) { return encode_frame(picture, config.temporary_folder); });
  frame.reset();
  waiting.end();
  if (!encoding.file) {
    out.error(encoding.status, encoding.reason);
    return;
  }
  out.file(encoding.file, "image/jpeg", refresh);
}

void route(responder& out, const server_config& config, frame_request_queue& frames,
           std::atomic<int>& frame_waits, std::string_view path) {
  if (path.empty() || path[0] != '/') {
    out.error(400, "Bad request path");
    return;
  }
  const std::string_view rest = path.substr(1);
  const std::int64_t refresh = refresh_value(rest);
  std::int64_t width = 0, height = 0;
  if (scan_frame_size(rest, width, height)) {
    if (width < 1 || width > max_frame_side || height < 1 || height > max_frame_side) {
      out.error(400, "Bad image size");
      return;
    }
    serve_frame(out, config, frames, frame_waits, static_cast<int>(width), static_cast<int>(height),
                refresh);
    return;
  }
  if (!rest.empty() && rest[0] == '.') {
    out.error(404, "Not found");
    return;
  }
  serve_static(out, config, rest.substr(0, rest.find('?')), refresh);
}

}  // namespace

const char* mime_type(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(file_name.substr(dot));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::pair<std::string_view, const char*> table[] = {
      {".html", "text/html"}, {".htm", "text/html"},   {".txt", "text/plain"},
      {".css", "text/css"},   {".xml", "text/xml"},    {".js", "text/javascript"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},
      {".gif", "image/gif"}};
  for (const auto& [ext, type] : table)
    if (extension == ext) return type;
  return "application/octet-stream";
}

std::string response_header(int status, const char* reason, std::int64_t length,
                            const char* content_type, std::int64_t refresh) {
  std::string h = "HTTP/1.0 " + std::to_string(status) + " " + reason +
                  "\r\nContent-Length: " + std::to_string(length) +
                  "\r\nContent-Type: " + content_type + "\r\nConnection: close\r\n";
  if (refresh > 0) h += "Refresh: " + std::to_string(refresh) + "\r\n";
  if (status == 401) h += "WWW-Authenticate: Basic realm=\"Velkaro\"\r\n";
  h += "\r\n";
  return h;
}

http_server::http_server(server_config config)
    : config_(std::move(config)),
      frames_(config_.max_pending_frames, config_.max_frame_sizes_per_tick),
      users_(std::make_shared<user_table>()) {}

http_server::~http_server() { shutdown(); }

int http_server::bound_port() const { return is_running() ? listener_.local_port() : -1; }

void http_server::set_folders(std::string httpdocs, std::string temporary_folder) {
  config_.httpdocs = std::move(httpdocs);
  config_.temporary_folder = std::move(temporary_folder);
}

void http_server::set_renderer(frame_renderer render) { render_ = std::move(render); }

int http_server::start() {
  std::shared_ptr<const user_table> users = load_htpasswd(config_.httpdocs);
  {
    platform::lock_guard hold(users_lock_);
    users_ = std::move(users);
  }
  // Connections cost a descriptor each; the rest of the program keeps some.
  const long descriptors = platform::raise_descriptor_limit();
  long limit = std::max(config_.max_connections, 1);
  if (descriptors > 0) limit = std::min(limit, std::max(descriptors - reserved_descriptors, 16L));
  connection_limit_ = static_cast<std::size_t>(limit);
  {
    std::lock_guard<std::mutex> hold(answer_lock_);
    answer_stopping_ = false;
    answer_keep_ = static_cast<std::size_t>(std::max(config_.idle_answering_threads, 0));
    answer_idle_ms_ = std::max(config_.idle_thread_ms, 1);
  }
  listener_.close();
  int rc = listener_.open();
  if (rc == 0) rc = listener_.set_non_blocking(true);
  if (rc == 0) {
    listener_.set_reuse_address(true);
    rc = config_.loopback_only ? listener_.bind_loopback(config_.port)
                               : listener_.bind_any(config_.port);
  }
  if (rc == 0) rc = listener_.listen(config_.backlog);
  if (rc != 0) stop();
  return rc;
}

void http_server::stop() {
  listener_.close();
  {
    std::lock_guard<std::mutex> hold(answer_lock_);
    answer_stopping_ = true;
  }
  answer_ready_.notify_all();
}

void http_server::toggle() {
  if (is_running())
    stop();
  else
    start();
}

int http_server::poll() {
  reap(false);
  join_ended_answerers();
  if (frames_.serve(render_) > 0) {
    last_render_ms_ = platform::milliseconds();
    release_due_ = true;
  }
  release_frame_memory_when_idle();
  // A frame request needs the next tick, and a connection being answered or
  // sent its answer is likely followed by the next of its client.
  const bool under_way = frame_waits_.load() > 0 || answering_.load() > 0 || replying_.load() > 0;
  if (!listener_.is_valid()) return 1;

  // Every waiting connection in one pass, in the order they came; the count
  // is bounded so that a flood cannot keep the UI thread here.
  const std::size_t limit = std::max<std::size_t>(connection_limit_, 1);
  const std::size_t most = limit + static_cast<std::size_t>(std::max(config_.backlog, 1));
  std::size_t accepted = 0;
  std::vector<connection*> taken;
  for (; accepted < most; ++accepted) {
    platform::tcp_socket s = listener_.accept();
    if (!s.is_valid()) break;
    // Room for the newcomer: the oldest goes, whatever it is doing, unless a
    // thread answers it.
    if (active_.load() >= limit && !displace_oldest()) {
      ++refused_;
      continue;  // the connection is closed as it goes out of scope
    }
    // The reader receives and sends without waiting.
    if (s.set_non_blocking(true) != 0) continue;
    s.set_unsent_limit(unsent_bytes);
    auto owned = std::make_unique<connection>();
    owned->socket = std::move(s);
    owned->config = config_;
    owned->accepted_ms = owned->last_bytes_ms = platform::milliseconds();
    taken.push_back(owned.get());
    {
      platform::lock_guard hold(connections_lock_);
      connections_.push_back(std::move(owned));
    }
    const std::size_t now_active = ++active_;
    std::size_t peak = peak_.load();
    while (now_active > peak && !peak_.compare_exchange_weak(peak, now_active)) {
    }
  }
  if (!taken.empty()) {
    {
      platform::lock_guard hold(connections_lock_);
      incoming_.insert(incoming_.end(), taken.begin(), taken.end());
    }
    if (!reader_.joinable()) {
      try {
        reader_ = platform::thread([this] { serve_sockets(); });
      } catch (const std::exception&) {
        // No reader: these connections end unanswered at the next reap.
        platform::lock_guard hold(connections_lock_);
        for (connection* c : incoming_) finish(*c);
        incoming_.clear();
      }
    }
    reader_wake_.wake();
  }
  return accepted > 0 || under_way ? 0 : 1;
}

bool http_server::displace_oldest() {
  platform::lock_guard hold(connections_lock_);
  // A connection whose answer is all with the system has ended but for its
  // linger: it goes only when nothing else can.
  for (const bool lingering : {false, true})
    for (const auto& owned : connections_) {
      connection& c = *owned;
      if (c.done.load() || !c.counted.load() ||
          (c.at.load() == connection::phase::lingering) != lingering)
        continue;
      int expected = connection::held;
      if (!c.state.compare_exchange_strong(expected, connection::displaced)) continue;
      // Shutting down is safe from any thread; its owner closes it.
      c.socket.shutdown(2);
      uncount(c);
      ++displaced_;
      reader_wake_.wake();
      return true;
    }
  return false;
}

void http_server::uncount(connection& c) {
  if (c.counted.exchange(false)) --active_;
}

void http_server::finish(connection& c) {
  if (c.replying.exchange(false)) --replying_;
  c.socket.shutdown(2);
  c.file.reset();
  uncount(c);
  c.done = true;
}

void http_server::release_frame_memory_when_idle() {
  // Long enough for the next request of a steady stream to arrive first.
  constexpr std::uint64_t quiet_ms = 1000;
  if (!release_due_ || frame_waits_.load() > 0 || frames_.pending() > 0) return;
  if (platform::milliseconds() - last_render_ms_ < quiet_ms) return;
  release_due_ = false;
  // The rendered pictures went back to the scratch pool, and encoding them
  // grew the heap of the answering threads: both go back to the system.
  image_pool_trim(0);
  platform::release_free_memory();
  ++releases_;
}

namespace {

std::uint64_t after(std::uint64_t from, int ms) {
  return from + static_cast<std::uint64_t>(std::max(ms, 0));
}

}  // namespace

void http_server::serve_sockets() {
  std::vector<connection*> live;
  std::vector<platform::readiness_wait::watch> watched;
  std::vector<char> ready;
  std::vector<char> chunk(receive_chunk);
  const auto deadline_of = [](const connection& c) {
    const server_config& k = c.config;
    switch (c.at) {
      case connection::phase::reading:
        return std::min(after(c.accepted_ms, k.header_deadline_ms),
                        after(c.last_bytes_ms, k.receive_timeout_ms));
      case connection::phase::sending:
        return after(c.last_progress_ms, k.receive_timeout_ms);
      case connection::phase::lingering:
        break;
    }
    return c.linger_until_ms;
  };
  for (;;) {
    {
      platform::lock_guard hold(connections_lock_);
      if (reader_stopping_) break;
      live.insert(live.end(), incoming_.begin(), incoming_.end());
      incoming_.clear();
      live.insert(live.end(), answered_.begin(), answered_.end());
      answered_.clear();
    }
    // The nearest deadline bounds the wait.
    std::uint64_t now = platform::milliseconds();
    int wait_ms = 1000;
    watched.clear();
    for (const connection* c : live) {
      const std::uint64_t d = deadline_of(*c);
      wait_ms = std::min<int>(
          wait_ms, d > now ? static_cast<int>(std::min<std::uint64_t>(d - now, 1000)) : 0);
      if (c->state.load() == connection::displaced) wait_ms = 0;
      watched.push_back({&c->socket, c->at == connection::phase::sending});
    }
    if (reader_wake_.wait(watched, wait_ms, ready) < 0) platform::sleep_ms(1);
    if (ready.size() != live.size()) ready.assign(live.size(), 0);

    now = platform::milliseconds();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < live.size(); ++i) {
      connection& c = *live[i];
      bool keep = false;
      if (c.state.load() == connection::displaced) {
        // An answer cut short is dropped, not sent on to a client that made room for another.
        if (c.at == connection::phase::sending) c.socket.set_reset_on_close();
        finish(c);
      } else if (c.at == connection::phase::reading)
        keep = read_some(c, ready[i] != 0, now, chunk.data());
      else if (c.at == connection::phase::sending)
        keep = send_some(c, ready[i] != 0, now);
      else
        keep = drain_some(c, ready[i] != 0, now, chunk.data());
      if (keep) live[kept++] = &c;
    }
    live.resize(kept);
  }
  // Stopping: what is still under way is cut short; the sockets close at the reap.
  for (connection* c : live) finish(*c);
}

bool http_server::read_some(connection& c, bool ready, std::uint64_t now, char* chunk) {
  head_state state = head_state::incomplete;
  bool ended = false;  // the peer closed, or the socket failed
  if (ready) {
    // What has arrived, with no wait; a few receives at most, so that one
    // fast sender does not hold up the others.
    for (int round = 0; round < 8 && state == head_state::incomplete; ++round) {
      const std::int64_t got = c.socket.receive(chunk, receive_chunk);
      if (got == -EAGAIN || got == -EWOULDBLOCK) break;
      if (got <= 0) {
        ended = true;
        break;
      }
      c.head.append(chunk, static_cast<std::size_t>(got));
      c.last_bytes_ms = now;
      state = scan_head(c.head, c.head_scanned, c.config);
    }
  }
  if (state != head_state::incomplete) {
    int expected = connection::held;
    if (!c.state.compare_exchange_strong(expected, connection::answering)) {
      finish(c);  // displaced meanwhile
      return false;
    }
    answer(c);
    return false;
  }
  if (ended || now >= std::min(after(c.accepted_ms, c.config.header_deadline_ms),
                               after(c.last_bytes_ms, c.config.receive_timeout_ms))) {
    // Too slow, silent, or gone before the end of the header block.
    c.text = error_response(400, "Bad request");
    if (!c.replying.exchange(true)) ++replying_;
    c.at = connection::phase::sending;
    c.last_progress_ms = now;
    return send_some(c, true, now);
  }
  return true;
}

bool http_server::send_some(connection& c, bool ready, std::uint64_t now) {
  if (ready) {
    bool blocked = false;
    for (int round = 0; round < sends_a_visit && !blocked; ++round) {
      std::int64_t sent;
      if (c.text_sent < c.text.size()) {
        sent = c.socket.send(c.text.data() + c.text_sent,
                             static_cast<std::int64_t>(c.text.size() - c.text_sent));
        if (sent > 0) c.text_sent += static_cast<std::size_t>(sent);
      } else if (c.file && c.file_sent < c.file->size()) {
        sent = c.socket.send_file(*c.file, c.file_sent,
                                  std::min(send_chunk, c.file->size() - c.file_sent));
        if (sent > 0) c.file_sent += sent;
      } else {
        break;
      }
      if (sent > 0) {
        c.last_progress_ms = now;
      } else if (sent == -EAGAIN || sent == -EWOULDBLOCK) {
        blocked = true;
      } else {
        // An error, or the file got shorter: the connection ends either way.
        finish(c);
        return false;
      }
    }
    const bool all_sent =
        c.text_sent >= c.text.size() && (!c.file || c.file_sent >= c.file->size());
    if (all_sent) {
      // All with the system, which sends the rest; the client may still send a while.
      if (c.file) c.socket.set_cork(false);
      c.file.reset();
      c.text = std::string();
      c.socket.shutdown(1);
      c.at = connection::phase::lingering;
      c.linger_until_ms = now + linger_ms;
      return true;
    }
  }
  // No progress for too long: the client is not reading, and what it did not
  // read is dropped.
  if (now >= after(c.last_progress_ms, c.config.receive_timeout_ms)) {
    c.socket.set_reset_on_close();
    finish(c);
    return false;
  }
  return true;
}

bool http_server::drain_some(connection& c, bool ready, std::uint64_t now, char* chunk) {
  if (ready) {
    for (int round = 0; round < 8; ++round) {
      const std::int64_t got = c.socket.receive(chunk, receive_chunk);
      if (got == -EAGAIN || got == -EWOULDBLOCK) break;
      c.drained += got;
      if (got <= 0 || c.drained >= linger_bytes) {
        finish(c);
        return false;
      }
    }
  }
  if (now >= c.linger_until_ms) {
    finish(c);
    return false;
  }
  return true;
}

void http_server::answer(connection& c) {
  ++answering_;
  std::unique_lock<std::mutex> hold(answer_lock_);
  answer_queue_.push_back(&c);
  // A new thread only when every one is busy: starting and ending a thread a
  // request would cost more than answering a small file.
  if (answer_idle_ < answer_queue_.size() &&
      answer_live_ < static_cast<std::size_t>(std::max(c.config.max_answering_threads, 1))) {
    answer_workers_.emplace_back();
    answer_worker* worker = &answer_workers_.back();
    try {
      worker->thread = platform::thread([this, worker] { answer_requests(worker); });
      ++answer_live_;
    } catch (const std::exception&) {
      answer_workers_.pop_back();
      // The threads there are answer it in their turn; with none it ends unanswered.
      if (answer_live_ == 0) {
        answer_queue_.pop_back();
        --answering_;
        finish(c);
        return;
      }
    }
  }
  hold.unlock();
  answer_ready_.notify_one();
}

void http_server::answer_requests(answer_worker* self) {
  std::unique_lock<std::mutex> hold(answer_lock_);
  for (;;) {
    if (answer_queue_.empty()) {
      // Stopped: every idle thread ends.
      if (answer_stopping_ || answer_shutdown_) break;
      ++answer_idle_;
      const bool work = answer_ready_.wait_for(
          hold, std::chrono::milliseconds(answer_idle_ms_),
          [this] { return !answer_queue_.empty() || answer_stopping_ || answer_shutdown_; });
      --answer_idle_;
      // Idle for a while, and more of them than are kept.
      if (!work && answer_live_ > answer_keep_) break;
      continue;
    }
    connection* c = answer_queue_.front();
    answer_queue_.pop_front();
    hold.unlock();
    run_connection(*c);
    hold.lock();
  }
  --answer_live_;
  self->ended = true;
}

void http_server::join_ended_answerers() {
  std::list<answer_worker> ended;
  {
    std::lock_guard<std::mutex> hold(answer_lock_);
    for (auto it = answer_workers_.begin(); it != answer_workers_.end();) {
      const auto next = std::next(it);
      if (it->ended) ended.splice(ended.end(), answer_workers_, it);
      it = next;
    }
  }
  // They have left their loop; joining waits only for them to return.
  for (answer_worker& w : ended) w.thread.join();
}

void http_server::stop_answering() {
  {
    std::lock_guard<std::mutex> hold(answer_lock_);
    answer_shutdown_ = true;
  }
  answer_ready_.notify_all();
  // Only this thread adds threads now that the reader is gone.
  for (answer_worker& w : answer_workers_) w.thread.join();
  std::lock_guard<std::mutex> hold(answer_lock_);
  answer_workers_.clear();
  answer_shutdown_ = false;
}

void http_server::send_answer(connection& c) {
  if (!c.replying.exchange(true)) ++replying_;
  const std::uint64_t now = platform::milliseconds();
  c.at = connection::phase::sending;
  c.last_progress_ms = now;
  c.head = std::string();
  // From here it may be displaced again.
  int expected = connection::answering;
  c.state.compare_exchange_strong(expected, connection::held);
  --answering_;
  // Most answers fit in the socket at once and go out here; the reader sends
  // the rest as the socket takes it, and waits out the linger.
  if (!send_some(c, true, now)) return;  // ended, and no longer ours
  platform::lock_guard hold(connections_lock_);
  if (closing_) {
    finish(c);
    return;
  }
  answered_.push_back(&c);
  reader_wake_.wake();
}

void http_server::run_connection(connection& c) {
  // Whatever happens below, the answer goes to the reader to be sent.
  struct hand_back {
    http_server& server;
    connection& c;
    ~hand_back() { server.send_answer(c); }
  } hand_back_guard{*this, c};

  const server_config& config = c.config;
  responder out(c.socket, c.text, c.file);
  line_reader reader(std::move(c.head), config);

  std::string line;
  if (reader.next(line) != read_status::line) {
    out.error(400, "Bad request");
    return;
  }
  std::size_t at = 0;
  const std::string_view request = line;
  const std::string_view method = next_word(request, at);
  const std::string path(next_word(request, at));
  const std::string_view version = next_word(request, at);
  if (version.empty() || method != "GET" || version.substr(0, 5) != "HTTP/") {
    out.error(400, "Bad request");
    return;
  }

  std::string user, password;
  // The request line counts as the first line of the header block.
  for (int lines = 1;;) {
    if (reader.next(line) != read_status::line) {
      out.error(400, "Bad request");
      return;
    }
    if (line.empty()) break;
    if (++lines > config.max_header_lines) {
      out.error(400, "Bad request");
      return;
    }
    parse_authorization(line, user, password);
  }
  std::shared_ptr<const user_table> users;
  {
    platform::lock_guard hold(users_lock_);
    users = users_;
  }
  if (!check_credentials(*users, user, password)) {
    out.error(401, "Authorization failed");
    return;
  }
  try {
    route(out, config, frames_, frame_waits_, path);
  } catch (const std::exception&) {
    // Out of memory on the way: the connection ends without an answer.
    out.error(500, "Image not available");
  }
}

void http_server::reap(bool all) {
  std::list<std::unique_ptr<connection>> finished;
  {
    platform::lock_guard hold(connections_lock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      const auto next = std::next(it);
      if (all || (*it)->done.load()) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
}

void http_server::stop_reader() {
  {
    platform::lock_guard hold(connections_lock_);
    reader_stopping_ = true;
    closing_ = true;
  }
  reader_wake_.wake();
  reader_.join();
  platform::lock_guard hold(connections_lock_);
  reader_stopping_ = false;
  // Accepted, or answered, and never taken by the reader.
  for (connection* c : incoming_) finish(*c);
  incoming_.clear();
  for (connection* c : answered_) finish(*c);
  answered_.clear();
}

void http_server::shutdown() {
  stop();
  frames_.close();
  // Nothing is handed to the answering threads once the reader is gone, and
  // their answers end their connections unsent.
  stop_reader();
  {
    platform::lock_guard hold(connections_lock_);
    for (auto& c : connections_) c->socket.shutdown(2);
  }
  // Cut short, they end quickly.
  stop_answering();
  join_ended_answerers();
  reap(true);
  {
    platform::lock_guard hold(connections_lock_);
    closing_ = false;
  }
  frames_.reopen();
}

namespace {

// The statics that connection threads use are made first, so that they are
// destroyed after the server, whose destructor stops those threads.
struct program_server {
  bool dependencies = [] {
    image_pool_count();
    img::find_format(nullptr, "jpeg");
    return true;
  }();
  http_server server;
};

http_server& the_server() {
  static program_server p;
  return p.server;
}

}  // namespace

void http_set_folders(std::string httpdocs, std::string temporary_folder) {
  the_server().set_folders(std::move(httpdocs), std::move(temporary_folder));
}

void http_set_renderer(frame_renderer render) { the_server().set_renderer(std::move(render)); }

int http_start() { return the_server().start(); }

void http_stop() { the_server().stop(); }

void http_toggle() { the_server().toggle(); }

bool http_is_running() { return the_server().is_running(); }

int http_port() { return program_port; }

int http_poll() { return the_server().poll(); }

void http_shutdown() { the_server().shutdown(); }

}  // namespace vkr::http
