// The request's text and the answers' text: the head's end, lines within their limits,
// the request line, the route of a path, the MIME table and the header.
#include "shell/http/request_text.h"

#include <climits>
#include <utility>

#include "shell/http/http_auth.h"

namespace vkr::http {

namespace {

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

// "W,H" at the start of the text, as "%d,%d" reads it.
bool scan_frame_size(std::string_view text, std::int64_t& width, std::int64_t& height) {
  const std::size_t first = scan_integer(text, width);
  if (first == 0 || first >= text.size() || text[first] != ',') return false;
  return scan_integer(text.substr(first + 1), height) != 0;
}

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

// The head's lines one after the other within the limits; false once no more can be
// taken (none left, or a limit or a refused byte met).
class line_reader {
 public:
  line_reader(std::string_view head, const request_limits& limits) : head_(head), limits_(limits) {}

  bool next(std::string_view& line) {
    const std::size_t feed = head_.find('\n', at_);
    if (feed == std::string_view::npos) return false;
    std::size_t end = feed;
    if (end > at_ && head_[end - 1] == '\r') --end;
    if (end - at_ > limits_.max_line_bytes) return false;
    line = head_.substr(at_, end - at_);
    at_ = feed + 1;
    if (at_ > limits_.max_header_bytes) return false;
    for (const char c : line)
      if (is_refused_byte(c)) return false;
    return true;
  }

 private:
  const std::string_view head_;
  const request_limits& limits_;
  std::size_t at_ = 0;  // the lines before it are taken
};

}  // namespace

head_state scan_head(std::string_view head, std::size_t& scanned, const request_limits& limits) {
  for (std::size_t feed; (feed = head.find('\n', scanned)) != std::string_view::npos;) {
    const std::size_t line_start = scanned;
    scanned = feed + 1;
    std::size_t end = feed;
    if (end > line_start && head[end - 1] == '\r') --end;
    if (end == line_start) return head_state::complete;
    if (end - line_start > limits.max_line_bytes) return head_state::too_long;
  }
  // One more byte may be the carriage return before the line feed.
  if (head.size() > limits.max_header_bytes + 1 ||
      head.size() - scanned > limits.max_line_bytes + 1)
    return head_state::too_long;
  return head_state::incomplete;
}

parsed_request parse_request(std::string_view head, const request_limits& limits) {
  parsed_request r;
  line_reader reader(head, limits);
  std::string_view line;
  if (!reader.next(line)) return r;
  std::size_t at = 0;
  const std::string_view method = next_word(line, at);
  const std::string_view path = next_word(line, at);
  const std::string_view version = next_word(line, at);
  if (version.empty() || method != "GET" || version.substr(0, 5) != "HTTP/") return r;

  // The request line counts as the first line of the header block.
  for (int lines = 1;;) {
    if (!reader.next(line)) return r;
    if (line.empty()) break;
    if (++lines > limits.max_header_lines) return r;
    parse_authorization(line, r.user, r.password);
  }
  r.path = path;
  r.valid = true;
  return r;
}

route route_path(std::string_view path) {
  route r;
  if (path.empty() || path[0] != '/') return r;
  const std::string_view rest = path.substr(1);
  r.refresh = refresh_value(rest);
  std::int64_t width = 0, height = 0;
  if (scan_frame_size(rest, width, height)) {
    if (width < 1 || width > max_frame_side || height < 1 || height > max_frame_side) {
      r.to = route::kind::bad_size;
      return r;
    }
    r.to = route::kind::frame;
    r.width = static_cast<int>(width);
    r.height = static_cast<int>(height);
    return r;
  }
  if (!rest.empty() && rest[0] == '.') {
    r.to = route::kind::not_found;
    return r;
  }
  r.to = route::kind::static_file;
  r.static_path = rest.substr(0, rest.find('?'));
  return r;
}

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

std::string error_response(int status, const char* reason) {
  const std::string heading = std::to_string(status) + " " + reason;
  const std::string body = "<html><head><title>" + heading + "</title></head><body><h1>" + heading +
                           "</h1></body></html>";
  return response_header(status, reason, std::ssize(body), "text/html", 0) + body;
}

}  // namespace vkr::http
