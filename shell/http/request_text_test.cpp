// The request's text as pure functions: where a head ends as its bytes arrive, the
// request line and headers within their limits, and the route of a path.
#include "shell/http/request_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vkr::http::head_state;
using vkr::http::request_limits;
using vkr::http::route;

// n lines of length bytes each, a line feed after each.
std::string lines(int n, std::size_t length) {
  std::string text;
  for (int i = 0; i < n; ++i) text += std::string(length, 'b') + "\n";
  return text;
}

TEST(request_text, the_end_of_the_head_as_its_bytes_arrive) {
  const request_limits small{16, 64, 100};
  const struct {
    const char* label;
    std::vector<std::string> pieces;  // arriving one after the other
    head_state state;                 // after the last
  } cases[] = {
      {"whole", {"GET / HTTP/1.0\r\n\r\n"}, head_state::complete},
      {"bare line feeds", {"GET /\nX: y\n\n"}, head_state::complete},
      {"an empty request line", {"\r\n"}, head_state::complete},
      {"split in the final line feed", {"GET / HTTP/1.0\r\n\r", "\n"}, head_state::complete},
      {"split everywhere",
       {"G", "ET /", " HTTP/1.0\r", "\nX: 1\r\n", "\r", "\n"},
       head_state::complete},
      {"not yet", {"GET / HTTP/1.0\r\nX: 1\r\n"}, head_state::incomplete},
      {"a line just at the limit", {std::string(16, 'a') + "\r"}, head_state::incomplete},
      {"a line over the limit, unended", {std::string(18, 'a')}, head_state::too_long},
      {"a line over the limit, ended", {std::string(17, 'a') + "\r\n"}, head_state::too_long},
      {"the head at its limit", {lines(4, 12) + std::string(13, 'b')}, head_state::incomplete},
      {"the head over its limit, no line too long", {lines(6, 10)}, head_state::too_long},
  };
  for (const auto& c : cases) {
    std::string head;
    std::size_t scanned = 0;
    head_state state = head_state::incomplete;
    for (const std::string& piece : c.pieces) {
      head += piece;
      state = vkr::http::scan_head(head, scanned, small);
    }
    EXPECT_EQ(state, c.state) << c.label;
  }
}

TEST(request_text, request_lines_headers_and_their_limits) {
  const request_limits limits{64, 200, 4};
  const std::string basic = "Authorization: Basic dXNlcjpwYXNzOndvcmQ=\r\n";  // user:pass:word
  const struct {
    const char* label;
    std::string head;
    bool valid;
    const char* path;
    const char* user;
    const char* password;
  } cases[] = {
      {"plain", "GET /a HTTP/1.0\r\n\r\n", true, "/a", "", ""},
      {"HTTP/1.1 and headers", "GET /b HTTP/1.1\r\nHost: x\r\n\r\n", true, "/b", "", ""},
      {"extra words", "GET /c HTTP/1.0 more\r\n\r\n", true, "/c", "", ""},
      {"tabs between words", "GET\t/d\tHTTP/1.0\r\n\r\n", true, "/d", "", ""},
      {"credentials", "GET / HTTP/1.0\r\n" + basic + "\r\n", true, "/", "user", "pass:word"},
      {"the later credentials", "GET / HTTP/1.0\r\nAuthorization: Basic YTpi\r\n" + basic + "\r\n",
       true, "/", "user", "pass:word"},
      {"another scheme", "GET / HTTP/1.0\r\nAuthorization: Digest YTpi\r\n\r\n", true, "/", "", ""},
      {"the header name in another case", "GET / HTTP/1.0\r\nauthorization: Basic YTpi\r\n\r\n",
       true, "/", "", ""},
      {"four lines in all", "GET / HTTP/1.0\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", true, "/", "", ""},
      {"five lines in all", "GET / HTTP/1.0\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", false, "", "",
       ""},
      {"lower-case method", "get / HTTP/1.0\r\n\r\n", false, "", "", ""},
      {"another method", "POST / HTTP/1.0\r\n\r\n", false, "", "", ""},
      {"two words", "GET /\r\n\r\n", false, "", "", ""},
      {"another version", "GET / FTP/1.0\r\n\r\n", false, "", "", ""},
      {"an empty request line", "\r\n", false, "", "", ""},
      {"ended before the empty line", "GET / HTTP/1.0\r\nHost: x\r\n", false, "", "", ""},
      {"NUL in the path", std::string("GET /a\0b HTTP/1.0\r\n\r\n", 20), false, "", "", ""},
      {"a control byte in a header", "GET / HTTP/1.0\r\nX: \x01\r\n\r\n", false, "", "", ""},
      {"DEL in a header", "GET / HTTP/1.0\r\nX: \x7f\r\n\r\n", false, "", "", ""},
      {"a carriage return inside a line", "GET / HTTP/1.0\rX\r\n\r\n", false, "", "", ""},
      {"a line over its limit", "GET /" + std::string(70, 'p') + " HTTP/1.0\r\n\r\n", false, "", "",
       ""},
      {"the head over its limit, no line too long",
       "GET / HTTP/1.0\r\n" + std::string("XYZ").append(":" + std::string(60, 'v') + "\r\n") +
           "Y:" + std::string(60, 'v') + "\r\nZ:" + std::string(60, 'v') + "\r\n\r\n",
       false, "", "", ""},
  };
  for (const auto& c : cases) {
    const vkr::http::parsed_request r = vkr::http::parse_request(c.head, limits);
    EXPECT_EQ(r.valid, c.valid) << c.label;
    if (!c.valid) continue;
    EXPECT_EQ(r.path, c.path) << c.label;
    EXPECT_EQ(r.user, c.user) << c.label;
    EXPECT_EQ(r.password, c.password) << c.label;
  }
}

TEST(request_text, the_routes_of_paths) {
  using kind = route::kind;
  const struct {
    const char* path;
    kind to;
    int width, height;
    std::int64_t refresh;
    const char* static_path;
  } cases[] = {
      {"/", kind::static_file, 0, 0, 0, ""},
      {"/?refresh=5", kind::static_file, 0, 0, 5, ""},
      {"/index.html?refresh=12&x", kind::static_file, 0, 0, 12, "index.html"},
      {"/?x=1&refresh=5", kind::static_file, 0, 0, 0, ""},
      {"/?refresh=", kind::static_file, 0, 0, 0, ""},
      {"/?refresh=-3", kind::static_file, 0, 0, -3, ""},
      {"/?refresh=99999999999999999999", kind::static_file, 0, 0, INT64_MAX, ""},
      {"/sub/page.htm?a?b", kind::static_file, 0, 0, 0, "sub/page.htm"},
      {"/640", kind::static_file, 0, 0, 0, "640"},
      {"/640,", kind::static_file, 0, 0, 0, "640,"},
      {"/640,480", kind::frame, 640, 480, 0, nullptr},
      {"/640,480?refresh=2", kind::frame, 640, 480, 2, nullptr},
      {"/640,480junk", kind::frame, 640, 480, 0, nullptr},
      {"/ 64, 48", kind::frame, 64, 48, 0, nullptr},
      {"/+64,+48", kind::frame, 64, 48, 0, nullptr},
      {"/1,1", kind::frame, 1, 1, 0, nullptr},
      {"/2048,2048", kind::frame, 2048, 2048, 0, nullptr},
      {"/0,480", kind::bad_size, 0, 0, 0, nullptr},
      {"/2049,10", kind::bad_size, 0, 0, 0, nullptr},
      {"/-5,10", kind::bad_size, 0, 0, 0, nullptr},
      {"/99999999999999999999,1", kind::bad_size, 0, 0, 0, nullptr},
      {"/.htpasswd", kind::not_found, 0, 0, 0, nullptr},
      {"/..", kind::not_found, 0, 0, 0, nullptr},
      {"index.html", kind::bad_path, 0, 0, 0, nullptr},
      {"", kind::bad_path, 0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    const route r = vkr::http::route_path(c.path);
    EXPECT_EQ(r.to, c.to) << c.path;
    EXPECT_EQ(r.refresh, c.refresh) << c.path;
    if (c.to == kind::frame) {
      EXPECT_EQ(r.width, c.width) << c.path;
      EXPECT_EQ(r.height, c.height) << c.path;
    }
    if (c.static_path) {
      EXPECT_EQ(r.static_path, c.static_path) << c.path;
    }
  }
}

TEST(request_text, dot_segments_in_any_folder) {
  const struct {
    const char* path;
    bool dotted;
  } cases[] = {
      {"a/b.txt", false}, {"a.b/c", false},     {".htpasswd", true},  {"sub/.htpasswd", true},
      {"a/../b", true},   {"sub\\..\\b", true}, {"a\\.hidden", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vkr::http::has_dot_segment(c.path), c.dotted) << c.path;
  EXPECT_EQ(vkr::http::last_segment("a/b\\c.png"), "c.png");
  EXPECT_EQ(vkr::http::last_segment("plain"), "plain");
}

}  // namespace
