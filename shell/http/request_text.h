// The HTTP server's text, as pure functions: where a request's head ends, the request
// line and headers within their limits, the route a path names, and the answers'
// header and error page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vkr::http {

// What a request's head may take: a line, the whole head, and its lines.
struct request_limits {
  std::size_t max_line_bytes = 16384;
  std::size_t max_header_bytes = 65536;
  int max_header_lines = 100;
};

// How far a request's bytes have come: the end of the header block (an empty line, or
// an empty request line), past a limit, or neither yet. scanned carries what was looked
// at from one call to the next as bytes arrive; it starts at 0.
enum class head_state { incomplete, complete, too_long };
head_state scan_head(std::string_view head, std::size_t& scanned, const request_limits& limits);

// A GET request's path and its Basic credentials (empty without an Authorization
// header; a later one overrides an earlier one). valid is false for what is answered
// 400 "Bad request": no request line, another method, a version that does not begin
// with "HTTP/", a line or a head over its limit, a byte below 32 other than the tab
// (or DEL) in a line, or a head that ends before its empty line.
struct parsed_request {
  bool valid = false;
  std::string path;
  std::string user;
  std::string password;
};
parsed_request parse_request(std::string_view head, const request_limits& limits);

// The largest frame side a request may ask for.
constexpr int max_frame_side = 2048;

// Where a path leads. A frame ("/W,H", as "%d,%d" reads it, text after the second number
// ignored) with both sides in 1..2048; a static file (the text after '/' up to the first
// '?'; empty for the index page); or a refusal. refresh is the number after "refresh="
// when the query (after the first '?') begins with it, else 0.
struct route {
  enum class kind { bad_path, bad_size, not_found, frame, static_file };
  kind to = kind::bad_path;
  int width = 0;
  int height = 0;
  std::int64_t refresh = 0;
  std::string_view static_path;  // a view into the path given
};
route route_path(std::string_view path);

// Whether some segment of the path, split at '/' and '\', begins with '.': ".." and dot
// files, ".htpasswd" among them, in any folder.
bool has_dot_segment(std::string_view path);
// The text after the last '/' or '\'.
std::string_view last_segment(std::string_view path);

// The MIME type of a file name by its extension, compared without regard to case.
const char* mime_type(std::string_view file_name);
// The response header; the Refresh line when refresh is above 0, the challenge for 401.
std::string response_header(int status, const char* reason, std::int64_t length,
                            const char* content_type, std::int64_t refresh);
// A whole error answer: its header and the HTML page that names the status.
std::string error_response(int status, const char* reason);

}  // namespace vkr::http
