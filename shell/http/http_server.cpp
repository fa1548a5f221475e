// The HTTP server: the listening socket polled by the idle tick, the
// connection handler with its limits, the router, static files and frames.
#include "shell/http/http_server.h"

#include <algorithm>
#include <cerrno>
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
#include "platform/temporary_file.h"

namespace vkr::http {

struct http_server::connection {
  platform::tcp_socket socket;
  platform::thread thread;
  std::atomic<bool> done{false};
};

namespace {

// One receive takes at most this much.
constexpr std::int64_t receive_chunk = 8192;
// sendfile moves a file in pieces of this size, so that the deadline is seen between them.
constexpr std::int64_t send_chunk = std::int64_t{4} << 20;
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

// The request's lines, read with the limits of the configuration: a line at
// most max_line_bytes, the header block at most max_header_bytes, every byte
// before the request deadline and none later than the receive time-out after
// the one before.
class line_reader {
 public:
  line_reader(platform::tcp_socket& socket, const server_config& config, std::uint64_t deadline)
      : socket_(socket), config_(config), deadline_(deadline) {}

  read_status next(std::string& line) {
    for (;;) {
      const std::size_t feed = buffer_.find('\n', scanned_);
      if (feed != std::string::npos) {
        std::size_t end = feed;
        if (end > 0 && buffer_[end - 1] == '\r') --end;
        if (end > config_.max_line_bytes) return read_status::refused;
        line.assign(buffer_, 0, end);
        buffer_.erase(0, feed + 1);
        scanned_ = 0;
        taken_ += feed + 1;
        if (taken_ > config_.max_header_bytes) return read_status::refused;
        for (const char c : line)
          if (is_refused_byte(c)) return read_status::refused;
        return read_status::line;
      }
      scanned_ = buffer_.size();
      // One more byte may be the carriage return before the line feed.
      if (buffer_.size() > config_.max_line_bytes + 1 ||
          taken_ + buffer_.size() > config_.max_header_bytes)
        return read_status::refused;
      const std::uint64_t now = platform::milliseconds();
      if (now >= deadline_) return read_status::closed;
      const std::uint64_t left = deadline_ - now;
      const int wait = static_cast<int>(std::min<std::uint64_t>(
          left, static_cast<std::uint64_t>(std::max(config_.receive_timeout_ms, 0))));
      if (socket_.wait_readable(wait) != 1) return read_status::closed;
      char chunk[receive_chunk];
      const std::int64_t got = socket_.receive(chunk, receive_chunk);
      if (got < 1) return read_status::closed;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  platform::tcp_socket& socket_;
  const server_config& config_;
  const std::uint64_t deadline_;
  std::string buffer_;       // received and not yet taken as lines
  std::size_t scanned_ = 0;  // buffer_ holds no line feed before this
  std::size_t taken_ = 0;    // bytes of the lines taken so far
};

// One connection's answers.
class responder {
 public:
  responder(platform::tcp_socket& socket, std::uint64_t deadline)
      : socket_(socket), deadline_(deadline) {}

  void send_text(const std::string& text) { socket_.send_all(text.data(), std::ssize(text)); }

  void error(int status, const char* reason) {
    const std::string heading = std::to_string(status) + " " + reason;
    const std::string body = "<html><head><title>" + heading + "</title></head><body><h1>" +
                             heading + "</h1></body></html>";
    send_text(response_header(status, reason, std::ssize(body), "text/html", 0) + body);
  }

  // Header and the whole file, unless the peer stalls past the deadline.
  void file(const platform::outgoing_file& f, const char* content_type, std::int64_t refresh) {
    socket_.set_cork(true);
    send_text(response_header(200, "OK", f.size(), content_type, refresh));
    std::int64_t offset = 0;
    while (offset < f.size() && platform::milliseconds() < deadline_) {
      const std::int64_t sent =
          socket_.send_file(f, offset, std::min(send_chunk, f.size() - offset));
      if (sent <= 0) break;  // an error, or the file got shorter: the connection ends either way
      offset += sent;
    }
    socket_.set_cork(false);
  }

 private:
  platform::tcp_socket& socket_;
  const std::uint64_t deadline_;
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
  platform::outgoing_file f;
  if (f.open(resolved) != 0) {
    out.error(404, "Not found");
    return;
  }
  if (f.size() < 0) {
    out.error(500, "Invalid file size");
    return;
  }
  out.file(f, mime_type(last_segment(name)), refresh);
}

void serve_frame(responder& out, const server_config& config, frame_request_queue& frames,
                 int width, int height, std::int64_t refresh) {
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
  std::shared_ptr<const img::image> picture;
  const bool answered =
      future->wait_for(static_cast<std::uint32_t>(std::max(config.frame_wait_ms, 0)), picture);
  future.reset();  // a request nobody waits for any more is dropped unrendered
  if (!answered || !picture) {
    out.error(500, "Image not available");
    return;
  }

  platform::temporary_file temporary;
  std::string folder = config.temporary_folder;
  if (folder.empty() && !platform::standard_folder(platform::folder_temporary, false, folder))
    folder.clear();
  if (folder.empty() || temporary.create(folder, "vkr") != 0) {
    out.error(500, "No temporary storage");
    return;
  }
  platform::outgoing_file f;
  try {
    // The file's extension names no format, so the format is named.
    img::export_image(*picture, temporary.path().c_str(), "jpeg");
  } catch (const std::exception&) {
    out.error(500, "Image not available");
    return;  // the temporary file goes with its destructor
  }
  picture.reset();
  if (f.open(temporary.path()) != 0) {
    out.error(500, "Image not available");
    return;
  }
  // Removed while still open, so nothing is left behind however the sending ends.
  temporary.remove();
  if (f.size() < 0) {
    out.error(500, "Invalid file size");
    return;
  }
  out.file(f, "image/jpeg", refresh);
}

// Ends the sending side, then reads what the client still sends for a moment
// before closing: a socket closed with unread bytes is reset, and the reset
// can destroy the answer before the client has read it.
void linger(platform::tcp_socket& socket) {
  constexpr int linger_ms = 250;
  constexpr std::int64_t linger_bytes = 1 << 20;
  socket.shutdown(1);
  const std::uint64_t end = platform::milliseconds() + linger_ms;
  std::int64_t drained = 0;
  char chunk[8192];
  while (drained < linger_bytes) {
    const std::uint64_t now = platform::milliseconds();
    if (now >= end || socket.wait_readable(static_cast<int>(end - now)) != 1) break;
    const std::int64_t n = socket.receive(chunk, sizeof chunk);
    if (n <= 0) break;
    drained += n;
  }
  socket.shutdown(2);
}

void route(responder& out, const server_config& config, frame_request_queue& frames,
           std::string_view path) {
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
    serve_frame(out, config, frames, static_cast<int>(width), static_cast<int>(height), refresh);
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
  listener_.close();
  int rc = listener_.open();
  if (rc == 0) rc = listener_.set_non_blocking(true);
  if (rc == 0) {
    listener_.set_reuse_address(true);
    rc = config_.loopback_only ? listener_.bind_loopback(config_.port)
                               : listener_.bind_any(config_.port);
  }
  if (rc == 0) rc = listener_.listen(config_.backlog);
  if (rc != 0) listener_.close();
  return rc;
}

void http_server::stop() { listener_.close(); }

void http_server::toggle() {
  if (is_running())
    stop();
  else
    start();
}

int http_server::poll() {
  reap(false);
  frames_.serve(render_);
  if (!listener_.is_valid()) return 1;
  platform::tcp_socket accepted = listener_.accept();
  if (!accepted.is_valid()) return 1;
  if (active_.load() >= static_cast<std::size_t>(std::max(config_.max_connections, 0))) {
    ++refused_;
    return 0;  // the connection is closed as it goes out of scope
  }

  auto owned = std::make_unique<connection>();
  owned->socket = std::move(accepted);
  connection& c = *owned;
  {
    platform::lock_guard hold(connections_lock_);
    connections_.push_back(std::move(owned));
  }
  const std::size_t now_active = ++active_;
  std::size_t peak = peak_.load();
  while (now_active > peak && !peak_.compare_exchange_weak(peak, now_active)) {
  }
  try {
    c.thread = platform::thread([this, &c, config = config_] { run_connection(c, config); });
  } catch (const std::exception&) {
    // No thread for it: the connection is closed at the next reap.
    --active_;
    c.done = true;
  }
  return 0;
}

void http_server::run_connection(connection& c, const server_config& config) {
  // Whatever happens below, the connection counts as finished when the thread ends.
  struct finish {
    http_server& server;
    connection& c;
    ~finish() {
      linger(c.socket);
      --server.active_;
      c.done = true;
    }
  } finish_guard{*this, c};

  const std::uint64_t start = platform::milliseconds();
  platform::tcp_socket& socket = c.socket;
  socket.set_non_blocking(false);
  socket.set_send_timeout(config.receive_timeout_ms);
  responder out(socket,
                start + static_cast<std::uint64_t>(std::max(config.connection_deadline_ms, 0)));
  line_reader reader(socket, config,
                     start + static_cast<std::uint64_t>(std::max(config.request_deadline_ms, 0)));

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
  route(out, config, frames_, path);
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
  for (auto& c : finished) c->thread.join();
}

void http_server::shutdown() {
  listener_.close();
  frames_.close();
  {
    platform::lock_guard hold(connections_lock_);
    for (auto& c : connections_) c->socket.shutdown(2);
  }
  reap(true);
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
