// Decodes every frame of a 1920x1080 H.264 movie of 10 s into the movie source's
// "BGR" planes and prints frames per second beside the ffmpeg program decoding the
// same file to the same planar 8-bit BGR format into a null output, in the same
// run; then random access to 100 frames. The movie is made by the benchmark.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "foundation/image.h"
#include "media/test_movies.h"
#include "platform/parallel.h"
#include "sources/dshow_context.h"

namespace {

namespace t = vkr::media::test;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

}  // namespace

int main() {
  vkr::platform::set_parallel_wait_policy();
  const std::string movie = (t::fixture_dir() / "bench_1080p.mp4").string();
  if (t::run_program({"ffmpeg",   "-v",      "error",
                      "-nostdin", "-y",      "-f",
                      "lavfi",    "-i",      "testsrc2=size=1920x1080:rate=25",
                      "-t",       "10",      "-c:v",
                      "libx264",  "-preset", "veryfast",
                      "-pix_fmt", "yuv420p", "-bf",
                      "2",        "-g",      "50",
                      movie}) != 0) {
    std::fprintf(stderr, "movie_decode: the ffmpeg program could not make the movie\n");
    return 1;
  }
  std::uint32_t code = 0;
  std::shared_ptr<dshow_context> source = dshow_context::open(movie, code);
  if (!source) {
    std::fprintf(stderr, "movie_decode: open error 0x%08X\n", code);
    return 1;
  }
  const int frames = static_cast<int>(source->duration() / source->frame_duration());

  constexpr int runs = 3;  // the best of each
  double ours = 0, theirs = 0, random = 0;
  img::image picture;
  for (int run = 0; run < runs; ++run) {
    // A fresh source each run, so that every frame is decoded, none reused;
    // its opening counts, as the program's does.
    auto start = clock_type::now();
    std::shared_ptr<dshow_context> s = dshow_context::open(movie, code);
    for (int n = 0; n < frames; ++n)
      if (!s->read_frame(n * s->frame_duration(), picture)) {
        std::fprintf(stderr, "movie_decode: frame %d failed\n", n);
        return 1;
      }
    ours = std::max(ours, frames / seconds_since(start));

    start = clock_type::now();
    if (t::run_program({"ffmpeg", "-v", "error", "-nostdin", "-i", movie, "-pix_fmt", "gbrp", "-f",
                        "null", "-"}) != 0) {
      std::fprintf(stderr, "movie_decode: the ffmpeg program failed\n");
      return 1;
    }
    theirs = std::max(theirs, frames / seconds_since(start));

    std::mt19937 pick(run);
    std::uniform_int_distribution<int> any(0, frames - 1);
    start = clock_type::now();
    constexpr int random_frames = 100;
    for (int i = 0; i < random_frames; ++i)
      if (!s->read_frame(any(pick) * s->frame_duration(), picture)) return 1;
    random = std::max(random, random_frames / seconds_since(start));
  }
  std::printf("sequential decode, 1920x1080 H.264, %d frames to BGR planes\n", frames);
  std::printf("  movie source:    %7.1f frames/s\n", ours);
  std::printf("  ffmpeg program:  %7.1f frames/s (gbrp, null output)\n", theirs);
  std::printf("  ratio:           %7.2f\n", ours / theirs);
  std::printf("random access, 100 frames\n");
  std::printf("  movie source:    %7.1f frames/s (%.1f ms a frame)\n", random, 1000 / random);
  return 0;
}
