// The server over loopback: raw requests, routing, static files and their
// refusals, MIME types, the answers' exact form, authentication on the wire,
// starting and stopping.
#include "shell/http/http_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "shell/http/http_test_kit.h"
#include "shell/http/md5.h"
#include "shell/http/request_text.h"

namespace {

using namespace vkr::http::testing;
using vkr::http::server_config;

// An httpdocs folder with a file of each kind the router must tell apart.
struct docs_fixture {
  // Declared ahead of the server, so that on destruction the server goes first and both folder
  // objects outlive it.
  scratch_folder docs{"docs"};
  scratch_folder outside{"outside"};
  served server;

  // Folders and renderer are set here because they belong before a start; the constructor leaves
  // the server stopped, and each test calls start() itself once it has changed what it needs.
  explicit docs_fixture(server_config config = {}) : server(std::move(config)) {
    docs.write("index.html", "<p>index</p>");
    // A name of digits only: "/640" must reach this file, while "/64,48", two numbers with a
    // comma, must be taken for a frame.
    docs.write("640", "a file named 640");
    // The extension is in capitals to show that the type is found whatever its case.
    docs.write("Logo.PNG", "png bytes");
    docs.write("app.js", "js");
    docs.write("data.bin", "binary");
    docs.write("style.css", "css");
    docs.write("noext", "none");
    // What "/a/../b" and "/sub\..\b" would arrive at if parent segments were folded away. Because
    // this file exists, their 404 shows that the path was refused, not that nothing was there.
    docs.write("b", "b at the top");
    docs.write("sub/page.HTM", "<p>page</p>");
    docs.write("sub/.htpasswd", "sub:secret\n");
    docs.write(".hidden/file.txt", "hidden");
    outside.write("secret.txt", "outside the folder");
    // The two links lead out of the folder in different ways: this one is itself the requested
    // file, the next is a folder passed on the way to one. Both targets exist, so a 404 can't come
    // from a dangling link.
    fs::create_symlink(outside.path() / "secret.txt", docs.path() / "out.txt");
    fs::create_symlink(outside.path(), docs.path() / "outdir");
    // A relative target is resolved from the link's own folder, so this one stays inside and is
    // served. Its type comes from the requested name: "inlink.txt" gives text/plain although
    // "data.bin" holds the bytes.
    fs::create_symlink("data.bin", docs.path() / "inlink.txt");
    // The link's own name has no leading dot, so a check of the requested path alone would let it
    // pass; the name it resolves to has to be checked too.
    fs::create_symlink("sub/.htpasswd", docs.path() / "peek.txt");
    // Reading this device never reaches an end, so a server that didn't look at the file's kind
    // before reading would never finish the answer.
    fs::create_symlink("/dev/zero", docs.path() / "zero");
    // Neither the directory nor the FIFO made next is a regular file. Opening a FIFO for reading
    // normally blocks until a writer opens it, and none does here, so the server has to turn it
    // away without waiting on it.
    fs::create_directories(docs.path() / "dir");
    ::mkfifo((docs.path() / "pipe").c_str(), 0600);
    // The empty second argument selects the standard temporary folder for encoding frames.
    server.server().set_folders(docs.str(), "");
    server.server().set_renderer(known_renderer{});
  }
  int port() const { return server.port(); }
};

// Sends each row's request over a real socket and compares the parsed answer. The refusals fall
// into groups: 400 for a malformed head or a bad frame size, 404 for whatever the folder must not
// give out, with the same words as for a file that is missing.
TEST(http_server, raw_request_table) {
  docs_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  // Makes a request line of 9023 bytes, under the 16384 of max_line_bytes, so it has to be
  // accepted; the later row with 20000 bytes of query goes over that limit and gets 400.
  const std::string long_query(9000, 'x');
  const struct {
    const char* label;
    // Joined in order, the pieces are the whole request. A row with several cuts it inside the
    // method, the path, the version and a line ending, since the server may not count on a line
    // arriving in one read.
    std::vector<std::string> pieces;
    int status;
    const char* reason;
    const char* body;  // nullptr: not checked
    const char* content_type;
  } cases[] = {
      {"index", {"GET / HTTP/1.0\r\n\r\n"}, 200, "OK", "<p>index</p>", "text/html"},
      {"index with headers",
       {"GET / HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\n\r\n"},
       200,
       "OK",
       "<p>index</p>",
       "text/html"},
      {"bare line feeds", {"GET / HTTP/1.0\nHost: x\n\n"}, 200, "OK", "<p>index</p>", "text/html"},
      {"extra words",
       {"GET /app.js HTTP/1.0 more words\r\n\r\n"},
       200,
       "OK",
       "js",
       "text/javascript"},
      {"split over packets",
       {"GE", "T /64", "0 HTT", "P/1.0\r", "\nHost: x\r\n", "\r\n"},
       200,
       "OK",
       "a file named 640",
       "application/octet-stream"},
      {"long line assembled",
       {"GET /data.bin?" + long_query + " HTTP/1.0\r\n\r\n"},
       200,
       "OK",
       "binary",
       "application/octet-stream"},
      {"method in lower case", {"get / HTTP/1.0\r\n\r\n"}, 400, "Bad request", nullptr, nullptr},
      {"another method", {"POST / HTTP/1.0\r\n\r\n"}, 400, "Bad request", nullptr, nullptr},
      {"two words", {"GET /\r\n\r\n"}, 400, "Bad request", nullptr, nullptr},
      {"version", {"GET / FTP/1.0\r\n\r\n"}, 400, "Bad request", nullptr, nullptr},
      {"no slash", {"GET index.html HTTP/1.0\r\n\r\n"}, 400, "Bad request path", nullptr, nullptr},
      {"NUL in the path",
       {std::string("GET /a\0b HTTP/1.0\r\n\r\n", 20)},
       400,
       "Bad request",
       nullptr,
       nullptr},
      {"control byte in a header",
       {"GET / HTTP/1.0\r\nX: \x01\r\n\r\n"},
       400,
       "Bad request",
       nullptr,
       nullptr},
      {"carriage return inside a line",
       {"GET / HTTP/1.0\rX\r\n\r\n"},
       400,
       "Bad request",
       nullptr,
       nullptr},
      {"line over the limit",
       {"GET /?" + std::string(20000, 'y') + " HTTP/1.0\r\n\r\n"},
       400,
       "Bad request",
       nullptr,
       nullptr},
      {"dot file", {"GET /.htpasswd HTTP/1.0\r\n\r\n"}, 404, "Not found", nullptr, nullptr},
      {"dot file in a folder",
       {"GET /sub/.htpasswd HTTP/1.0\r\n\r\n"},
       404,
       "Not found",
       nullptr,
       nullptr},
      {"dot folder",
       {"GET /.hidden/file.txt HTTP/1.0\r\n\r\n"},
       404,
       "Not found",
       nullptr,
       nullptr},
      {"parent segment", {"GET /a/../b HTTP/1.0\r\n\r\n"}, 404, "Not found", nullptr, nullptr},
      {"parent segment with backslashes",
       {"GET /sub\\..\\b HTTP/1.0\r\n\r\n"},
       404,
       "Not found",
       nullptr,
       nullptr},
      {"link leading out", {"GET /out.txt HTTP/1.0\r\n\r\n"}, 404, "Not found", nullptr, nullptr},
      {"through a linked folder",
       {"GET /outdir/secret.txt HTTP/1.0\r\n\r\n"},
       404,
       "Not found",
       nullptr,
       nullptr},
      {"link to a dot file",
       {"GET /peek.txt HTTP/1.0\r\n\r\n"},
       404,
       "Not found",
       nullptr,
       nullptr},
      {"link to a device", {"GET /zero HTTP/1.0\r\n\r\n"}, 404, "Not found", nullptr, nullptr},
      {"link inside", {"GET /inlink.txt HTTP/1.0\r\n\r\n"}, 200, "OK", "binary", "text/plain"},
      {"directory", {"GET /dir HTTP/1.0\r\n\r\n"}, 404, "Not found", nullptr, nullptr},
      {"directory with slash", {"GET /sub/ HTTP/1.0\r\n\r\n"}, 404, "Not found", nullptr, nullptr},
      {"fifo", {"GET /pipe HTTP/1.0\r\n\r\n"}, 404, "Not found", nullptr, nullptr},
      {"missing file", {"GET /nothing.html HTTP/1.0\r\n\r\n"}, 404, "Not found", nullptr, nullptr},
      {"percent signs stay",
       {"GET /data%2ebin HTTP/1.0\r\n\r\n"},
       404,
       "Not found",
       nullptr,
       nullptr},
      {"frame width 0", {"GET /0,480 HTTP/1.0\r\n\r\n"}, 400, "Bad image size", nullptr, nullptr},
      {"frame too wide",
       {"GET /2049,10 HTTP/1.0\r\n\r\n"},
       400,
       "Bad image size",
       nullptr,
       nullptr},
      {"frame negative", {"GET /640,-1 HTTP/1.0\r\n\r\n"}, 400, "Bad image size", nullptr, nullptr},
      {"frame overflowing",
       {"GET /99999999999999999999,1 HTTP/1.0\r\n\r\n"},
       400,
       "Bad image size",
       nullptr,
       nullptr},
      {"one number is a file",
       {"GET /640 HTTP/1.0\r\n\r\n"},
       200,
       "OK",
       "a file named 640",
       "application/octet-stream"},
      {"frame", {"GET /64,48 HTTP/1.0\r\n\r\n"}, 200, "OK", nullptr, "image/jpeg"},
      {"frame with text after it",
       {"GET /64,48abc?refresh=1 HTTP/1.0\r\n\r\n"},
       200,
       "OK",
       nullptr,
       "image/jpeg"},
  };
  // The label goes into every message, because a failing row would otherwise show only this loop's
  // line.
  for (const auto& c : cases) {
    const response r = raw_request(f.port(), c.pieces, 10);
    EXPECT_EQ(r.status, c.status) << c.label << ": " << r.status_line;
    EXPECT_EQ(r.status_line, "HTTP/1.0 " + std::to_string(c.status) + " " + c.reason) << c.label;
    // Rows without a body are the refusals, whose page has its own test, and the frames, whose
    // JPEG bytes are not compared here.
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.label;
    }
    if (c.content_type) {
      EXPECT_EQ(r.header("Content-Type"), c.content_type) << c.label;
    }
    // Compared with the bytes that really arrived and checked for every row, so refusals and
    // frames have to announce their length correctly as well.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size())) << c.label;
    EXPECT_EQ(r.header("Connection"), "close") << c.label;
  }
}

// Compares whole answers byte for byte, so the order of the header lines, their line endings and
// the empty line before the body are fixed too. The last check passes 5 << 31, which is
// 10737418240; cut to 32 bits it would lose its upper part.
TEST(http_server, answers_have_their_exact_form) {
  docs_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  EXPECT_EQ(get(f.port(), "/style.css").raw,
            "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Type: text/css\r\n"
            "Connection: close\r\n\r\ncss");
  const std::string body =
      "<html><head><title>404 Not found</title></head><body><h1>404 Not found</h1></body></html>";
  // The query asks for a refresh, yet the expected text has no Refresh line: a 404 page does not
  // reload itself.
  EXPECT_EQ(get(f.port(), "/.htpasswd?refresh=3").raw,
            "HTTP/1.0 404 Not found\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + body);
  // Built without a server, so the length 5 is only a number with no body behind it. The 401
  // status is what adds the WWW-Authenticate line, and the refresh of 2 adds the line before it; a
  // refresh of 0 stands for none.
  EXPECT_EQ(vkr::http::response_header(401, "Authorization failed", 5, "text/html", 2),
            "HTTP/1.0 401 Authorization failed\r\nContent-Length: 5\r\nContent-Type: text/html\r\n"
            "Connection: close\r\nRefresh: 2\r\nWWW-Authenticate: Basic realm=\"Velkaro\"\r\n\r\n");
  // Sizes are written in 64 bits.
  EXPECT_NE(vkr::http::response_header(200, "OK", std::int64_t{5} << 31, "x", 0)
                .find("Content-Length: 10737418240\r\n"),
            std::string::npos);
}

// The value counts only when "refresh=" opens the query and a positive number follows. Digits end
// at the first other character, so "refresh=7&x=1" gives 7, and a number too large for 64 bits is
// held at 9223372036854775807, the largest signed one.
TEST(http_server, refresh_line) {
  docs_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  const struct {
    const char* path;
    const char* refresh;  // nullptr: no Refresh line
  } cases[] = {
      {"/?refresh=5", "5"},
      {"/index.html?refresh=12", "12"},
      {"/?refresh=7&x=1", "7"},
      {"/?x=1&refresh=5", nullptr},
      {"/?refresh=", nullptr},
      {"/?refresh=abc", nullptr},
      {"/?refresh=0", nullptr},
      {"/?refresh=-3", nullptr},
      {"/", nullptr},
      {"/64,48?refresh=2", "2"},
      {"/?refresh=99999999999999999999", "9223372036854775807"},
  };
  for (const auto& c : cases) {
    // Status 200 is expected in every row: an unusable refresh value is ignored and does not spoil
    // the request.
    response r = get(f.port(), c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    if (c.refresh)
      EXPECT_EQ(r.header("Refresh"), c.refresh) << c.path;
    else
      EXPECT_EQ(r.headers.count("Refresh"), 0u) << c.path;
  }
}

// Only the text after the last dot decides, in either case: "a.html.bak" is not HTML. A name with
// no extension, an empty one or an unknown one falls back to application/octet-stream.
TEST(http_server, mime_types_by_extension) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"a.html", "text/html"},
      {"a.HTM", "text/html"},
      {"a.txt", "text/plain"},
      {"a.css", "text/css"},
      {"a.xml", "text/xml"},
      {"app.js", "text/javascript"},
      {"a.jpg", "image/jpeg"},
      {"a.JPEG", "image/jpeg"},
      {"Logo.PNG", "image/png"},
      {"a.gif", "image/gif"},
      {"data.bin", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {"a.html.bak", "application/octet-stream"},
      {"a.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_STREQ(vkr::http::mime_type(c.name), c.type) << c.name;

  // The table above calls the function directly; these requests show that the answer really
  // carries its result, for a file in a subfolder as well.
  docs_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  EXPECT_EQ(get(f.port(), "/Logo.PNG").header("Content-Type"), "image/png");
  EXPECT_EQ(get(f.port(), "/sub/page.HTM").header("Content-Type"), "text/html");
  EXPECT_EQ(get(f.port(), "/noext").header("Content-Type"), "application/octet-stream");
}

TEST(http_server, the_shipped_index_page_is_served_at_the_root) {
  // The test needs this variable to find the source tree, and fails rather than skips when it is
  // unset.
  const char* source = std::getenv("VKR_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // Opened as binary so that the later comparison with the served body is byte for byte.
  std::ifstream in(fs::path(source) / "resources/httpdocs/index.html", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream page;
  page << in.rdbuf();
  // The page is copied into a folder of its own, so the server under test sees nothing else from
  // the source tree.
  scratch_folder docs("shipped");
  docs.write("index.html", page.str());
  served s;
  s.server().set_folders(docs.str(), "");
  ASSERT_EQ(s.start(), 0);
  const response r = get(s.port(), "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html");
  EXPECT_EQ(r.body, page.str());
  // The page asks for frames as /WIDTH,HEIGHT.
  EXPECT_NE(r.body.find("\"/\" + width + \",\" + height"), std::string::npos);
}

TEST(http_server, missing_folder_and_incomplete_requests) {
  served s;
  s.server().set_folders("", "");
  ASSERT_EQ(s.start(), 0);
  EXPECT_EQ(get(s.port(), "/").status_line, "HTTP/1.0 500 Root folder not found");
  // Frames need no folder.
  EXPECT_EQ(get(s.port(), "/16,16").status, 200);
  s.halt();
  // A path that does not exist is answered like an empty one: 500 for the missing root, not 404
  // for the file.
  s.server().set_folders("/nonexistent/vkr/httpdocs", "");
  s.resume();
  EXPECT_EQ(get(s.port(), "/").status_line, "HTTP/1.0 500 Root folder not found");
  // The client ends before the empty line.
  EXPECT_EQ(raw_request(s.port(), {"GET / HTTP/1.0\r\nHost: x\r\n"}, 0, 5000, true).status_line,
            "HTTP/1.0 400 Bad request");
  // A client that ends without sending a single byte still gets an answer instead of a silent
  // close.
  EXPECT_EQ(raw_request(s.port(), {""}, 0, 5000, true).status_line, "HTTP/1.0 400 Bad request");
}

TEST(http_server, header_limits) {
  docs_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  // Builds a request with n header lines, so n + 1 lines with the request line; the closing empty
  // line is not counted against the limit.
  const auto with_lines = [](int n, std::size_t length) {
    std::string r = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < n; ++i)
      r += "X-" + std::to_string(i) + ": " + std::string(length, 'v') + "\r\n";
    return r + "\r\n";
  };
  // 100 lines in all, the request line among them.
  EXPECT_EQ(raw_request(f.port(), {with_lines(99, 10)}).status, 200);
  // 101 lines, but less than 2 KiB in all, so only the count of lines can be what refuses it.
  EXPECT_EQ(raw_request(f.port(), {with_lines(100, 10)}).status, 400);
  // 64 KiB in all, though no line is too long.
  EXPECT_EQ(raw_request(f.port(), {with_lines(9, 7000)}).status, 200);
  // Each header line is 7007 bytes with its name and line ending. Nine of them and the request
  // line make 63081 bytes, under 65536; ten make 70088 and go over, though each line is well below
  // 16384.
  EXPECT_EQ(raw_request(f.port(), {with_lines(10, 7000)}).status, 400);
}

TEST(http_server, authentication_on_the_wire) {
  docs_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  const std::string good = "Authorization: Basic " + base64("alice:secret") + "\r\n";
  // The client sends bob's plain password; the file holds "bob::" and the MD5 of "bob::pw" instead
  // of the password itself, so both kinds of entry are tried.
  const std::string hashed = "Authorization: Basic " + base64("bob:pw") + "\r\n";
  const std::string bad = "Authorization: Basic " + base64("alice:wrong") + "\r\n";
  // No file: open to everybody.
  EXPECT_EQ(get(f.port(), "/").status, 200);

  // A file of comments only leaves it open, after the restart that reads it.
  f.docs.write(".htpasswd", "# nobody\n;\n\n");
  // The user table is read by start(), so each change of the file needs a restart before it shows.
  ASSERT_EQ(f.server.restart(), 0);
  EXPECT_EQ(get(f.port(), "/").status, 200);

  // Editing the file changes nothing until the next start.
  f.docs.write(".htpasswd", "alice:secret\nbob::" + vkr::http::md5_hex("bob::pw") + "\n");
  EXPECT_EQ(get(f.port(), "/").status, 200);
  ASSERT_EQ(f.server.restart(), 0);

  // The index, a static file and a frame: all three have to be behind the same check, whichever
  // way the request is routed.
  for (const char* path : {"/", "/app.js", "/32,32"}) {
    const response refused = get(f.port(), path);
    EXPECT_EQ(refused.status_line, "HTTP/1.0 401 Authorization failed") << path;
    EXPECT_EQ(refused.header("WWW-Authenticate"), "Basic realm=\"Velkaro\"") << path;
    EXPECT_EQ(get(f.port(), path, bad).status, 401) << path;
    EXPECT_EQ(get(f.port(), path, good).status, 200) << path;
    EXPECT_EQ(get(f.port(), path, hashed).status, 200) << path;
  }
  // A later Authorization line replaces an earlier one; other spellings are ignored.
  EXPECT_EQ(get(f.port(), "/", bad + good).status, 200);
  // The same two lines the other way round: the last one decides, so a wrong one after a right one
  // refuses the request.
  EXPECT_EQ(get(f.port(), "/", good + bad).status, 401);
  EXPECT_EQ(get(f.port(), "/", "authorization: Basic " + base64("alice:secret") + "\r\n").status,
            401);
}

TEST(http_server, start_twice_keeps_one_listener_and_reloads_the_users) {
  // A free port, found by binding port 0 once.
  int port = -1;
  {
    // The block ends the probe's life before the server starts, as the port must be free again for
    // the server to bind it.
    vkr::platform::tcp_socket probe;
    ASSERT_EQ(probe.open(), 0);
    ASSERT_EQ(probe.bind_loopback(0), 0);
    port = probe.local_port();
  }
  scratch_folder docs("restart");
  docs.write("index.html", "i");
  server_config config;
  // A fixed number, because with port 0 a second start could be given another port and
  // bound_port() would have nothing to be compared with.
  config.port = port;
  served s(config);
  s.server().set_folders(docs.str(), "");
  ASSERT_EQ(s.start(false), 0);
  docs.write(".htpasswd", "u:p\n");
  // The first start found no user file. This one, on a server already running, has to put a new
  // listener on the same port and also read the file just written; the 401 below shows that it
  // did.
  ASSERT_EQ(s.server().start(), 0);
  EXPECT_EQ(s.server().bound_port(), port);
  EXPECT_TRUE(s.server().is_running());
  s.resume();
  EXPECT_EQ(get(port, "/").status, 401);
  EXPECT_EQ(get(port, "/", "Authorization: Basic " + base64("u:p") + "\r\n").status, 200);

  // Toggle and stop close the listener; a toggle starts it again.
  s.halt();
  s.server().toggle();
  EXPECT_FALSE(s.server().is_running());
  EXPECT_EQ(s.server().bound_port(), -1);
  vkr::platform::tcp_socket client;
  ASSERT_EQ(client.open(), 0);
  // A refused connection shows that the port is really closed, which the flag and the -1 alone
  // would not.
  EXPECT_NE(client.connect_loopback(port), 0);
  EXPECT_EQ(s.server().poll(), 1);
  s.server().toggle();
  EXPECT_TRUE(s.server().is_running());
  s.server().stop();
  EXPECT_FALSE(s.server().is_running());
}

// A request that is half sent when the listener closes must still be answered in full.
TEST(http_server, stopping_lets_connections_in_progress_finish) {
  docs_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  vkr::platform::tcp_socket client;
  ASSERT_EQ(client.open(), 0);
  ASSERT_EQ(client.connect_loopback(f.port()), 0);
  // The empty line is held back, so the server cannot answer yet and the connection is certain to
  // be in progress at the stop.
  const std::string head = "GET /app.js HTTP/1.0\r\n";
  client.send_all(head.data(), std::ssize(head));
  // Waits until a tick has accepted the connection. One still queued in the system would go down
  // with the listener, and the test would fail for the wrong reason.
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 1; }));
  // stop() belongs to the UI thread, so the ticks are halted around it and run again afterwards.
  f.server.halt();
  f.server.server().stop();
  f.server.resume();
  // These two bytes are the empty line that completes the head.
  client.send_all("\r\n", 2);
  client.set_receive_timeout(5000);
  std::string raw;
  char chunk[4096];
  // The answer ends with the server's close, which receive reports as 0; an error or the timeout
  // ends the loop as well, so a lost answer fails the comparison instead of hanging the test.
  for (std::int64_t n; (n = client.receive(chunk, sizeof chunk)) > 0;) raw.append(chunk, n);
  EXPECT_EQ(parse_response(raw).body, "js");
}

// The holder keeps a port that the system chose, and the server is then told to use that same one.
TEST(http_server, a_start_that_fails_leaves_it_stopped) {
  vkr::platform::tcp_socket holder;
  ASSERT_EQ(holder.open(), 0);
  ASSERT_EQ(holder.bind_loopback(0), 0);
  ASSERT_EQ(holder.listen(1), 0);
  server_config config;
  config.port = holder.local_port();
  // The server binds the same loopback address as the holder, so that the two collide.
  config.loopback_only = true;
  vkr::http::http_server server(config);
  EXPECT_EQ(server.start(), EADDRINUSE);
  EXPECT_FALSE(server.is_running());
  // On a stopped server toggle() tries to start it; the port is still held, so this fails again
  // and must not leave it half started.
  server.toggle();
  EXPECT_FALSE(server.is_running());
  EXPECT_EQ(server.poll(), 1);
}

TEST(http_server, program_server_functions) {
  EXPECT_EQ(vkr::http::http_port(), 8001);
  EXPECT_FALSE(vkr::http::http_is_running());
  // Polling is allowed before the first start and reports that there is nothing to do.
  EXPECT_EQ(vkr::http::http_poll(), 1);
  const int rc = vkr::http::http_start();
  // The port is fixed, so another program may hold it; that says nothing about this code, and the
  // test is skipped.
  if (rc == EADDRINUSE) GTEST_SKIP() << "port 8001 is taken on this machine";
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(vkr::http::http_is_running());
  vkr::http::http_toggle();
  EXPECT_FALSE(vkr::http::http_is_running());
  vkr::http::http_toggle();
  EXPECT_TRUE(vkr::http::http_is_running());
  vkr::http::http_stop();
  EXPECT_FALSE(vkr::http::http_is_running());
  // The program's server is not a local of this test and does not end with it, so it is shut down
  // here by hand, before the statics are destroyed.
  vkr::http::http_shutdown();
}

}  // namespace
