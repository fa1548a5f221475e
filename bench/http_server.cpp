// The HTTP server under wrk on loopback, 64 connections for 10 s each (or the
// seconds given as the first argument): the shipped index page, 640 x 480
// frames, and as the reference the same JPEG bytes served as a static file,
// which is the frame's cost without rendering and encoding, and one frame's
// render and encode timed alone. The idle tick
// runs in a tight loop here; the program's tick runs once a frame.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/format.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "shell/http/frame_requests.h"
#include "shell/http/http_test_kit.h"

using namespace vkr::http::testing;

namespace {

void report(const char* label, std::size_t bytes, const wrk_result& r) {
  if (!r.ran) {
    std::printf("%-34s wrk did not run\n", label);
    return;
  }
  std::printf("%-34s %8zu bytes %10.0f requests/s   99%% within %8.2f ms   %lld errors\n", label,
              bytes, r.per_second, r.p99_ms, static_cast<long long>(r.socket_errors + r.non_2xx));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (!fs::exists(wrk_program())) {
    std::printf("wrk is not installed (scripts/setup installs it)\n");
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

  served s;
  s.server().set_folders(docs.str(), "");
  s.server().set_renderer(known_renderer{});
  if (s.start() != 0) {
    std::printf("the server did not start\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(s.port());
  const response frame = get(s.port(), "/640,480");
  docs.write("frame.jpg", frame.body);

  // What a frame costs by itself: one render and one JPEG file, on one thread.
  {
    const vkr::http::frame_renderer render = known_renderer{};
    const std::string path = (docs.path() / "encoded.jpg").string();
    constexpr int rounds = 50;
    const std::uint64_t start = vkr::platform::milliseconds();
    for (int i = 0; i < rounds; ++i) {
      const auto picture = vkr::http::render_snapshot(640, 480, render);
      img::export_image(*picture, path.c_str(), "jpeg");
    }
    const double ms = static_cast<double>(vkr::platform::milliseconds() - start) / rounds;
    std::printf(
        "one 640 x 480 frame rendered and encoded: %.2f ms on one thread "
        "(%u processors: at most %.0f frames/s)\n",
        ms, vkr::platform::processor_count(),
        ms > 0 ? 1000.0 * vkr::platform::processor_count() / ms : 0.0);
  }
  std::printf("wrk, 64 connections, %d s each, loopback\n", seconds);
  report("static /index.html", page.size(), run_wrk(base + "/index.html", 64, seconds));
  report("static /frame.jpg (reference)", frame.body.size(),
         run_wrk(base + "/frame.jpg", 64, seconds));
  report("frames /640,480", frame.body.size(), run_wrk(base + "/640,480", 64, seconds));
  return 0;
}
