// Frames per second of a 1920x1080 H.264 MOV read through the whole movie-reader
// path (the player's client, the pipes, the movhost process and its FFmpeg back
// end) beside the same back end called in the benchmark's own process on the
// same file, in the same run: sequential and random access. The ratio is the cost
// of the process boundary. The movie is made by the benchmark.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/image.h"
#include "media/test_movies.h"
#include "movie_reader/media_movie.h"
#include "platform/parallel.h"
#include "sources/qt_context.h"

namespace {

namespace t = vkr::media::test;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The player's movie time of frame f.
std::int32_t time_of(int f, std::int32_t time_scale, double rate) {
  return static_cast<std::int32_t>(
      std::ceil(static_cast<double>(std::int64_t{f} * time_scale) / rate - 0.000001));
}

// Frames per second of reading the frames in order, the best of runs, each run
// on a fresh reader so that nothing is reused.
using reader = std::function<bool(std::int32_t time, img::image& picture)>;
using opener = std::function<reader()>;

double rate_of(const opener& open, const std::vector<std::int32_t>& times, int runs) {
  double best = 0;
  img::image picture;
  for (int run = 0; run < runs; ++run) {
    const reader read = open();
    if (!read) return 0;
    const auto start = clock_type::now();
    for (const std::int32_t time : times)
      if (!read(time, picture)) return 0;
    best = std::max(best, static_cast<double>(times.size()) / seconds_since(start));
  }
  return best;
}

}  // namespace

int main() {
  vkr::platform::set_parallel_wait_policy();
  const std::string movie = (t::fixture_dir() / "bench_1080p.mov").string();
  if (t::run_program({"ffmpeg",   "-v",      "error",
                      "-nostdin", "-y",      "-f",
                      "lavfi",    "-i",      "testsrc2=size=1920x1080:rate=25",
                      "-t",       "8",       "-c:v",
                      "libx264",  "-preset", "veryfast",
                      "-pix_fmt", "yuv420p", "-bf",
                      "2",        "-g",      "25",
                      movie}) != 0) {
    std::fprintf(stderr, "movie_reader: the ffmpeg program could not make the movie\n");
    return 1;
  }
  const vkr::movie_ptr probe = vkr::open_media_movie(movie);
  if (!probe) {
    std::fprintf(stderr, "movie_reader: the movie does not open\n");
    return 1;
  }
  const vkr::movie_facts f = probe->facts();
  const int frames = static_cast<int>(std::int64_t{f.duration} * f.frame_rate / f.time_scale);
  std::vector<std::int32_t> sequential, random;
  for (int n = 0; n < frames; ++n) sequential.push_back(time_of(n, f.time_scale, f.frame_rate));
  std::mt19937 pick(1);
  std::uniform_int_distribution<int> any(0, frames - 1);
  for (int i = 0; i < 40; ++i) random.push_back(time_of(any(pick), f.time_scale, f.frame_rate));

  const opener in_process = [&]() -> reader {
    vkr::movie_ptr m = vkr::open_media_movie(movie);
    if (!m) return {};
    return [m](std::int32_t time, img::image& picture) {
      m->decode_frame(picture, time);
      return picture.width == 1920;
    };
  };
  const opener through_process = [&]() -> reader {
    std::int32_t error = 0;
    std::shared_ptr<qt_context> c = qt_context::open_program(VKR_MOVHOST, movie, error);
    if (!c) {
      std::fprintf(stderr, "movie_reader: the client does not open the movie (%d)\n", error);
      return {};
    }
    return [c](std::int32_t time, img::image& picture) {
      return qt_context::read_frame_at(c, time, picture) && picture.width == 1920;
    };
  };

  constexpr int runs = 3;
  const double ours_sequential = rate_of(in_process, sequential, runs);
  const double client_sequential = rate_of(through_process, sequential, runs);
  const double ours_random = rate_of(in_process, random, runs);
  const double client_random = rate_of(through_process, random, runs);
  if (ours_sequential == 0 || client_sequential == 0 || ours_random == 0 || client_random == 0) {
    std::fprintf(stderr, "movie_reader: a frame failed\n");
    return 1;
  }
  std::printf("1920x1080 H.264 MOV, %d frames, to BGRA planes\n", frames);
  std::printf("sequential\n");
  std::printf("  client, pipes, movhost:  %7.1f frames/s\n", client_sequential);
  std::printf("  media layer in-process:  %7.1f frames/s\n", ours_sequential);
  std::printf("  ratio:                   %7.2f\n", client_sequential / ours_sequential);
  std::printf("random access, %zu frames\n", random.size());
  std::printf("  client, pipes, movhost:  %7.1f frames/s\n", client_random);
  std::printf("  media layer in-process:  %7.1f frames/s\n", ours_random);
  std::printf("  ratio:                   %7.2f\n", client_random / ours_random);
  return 0;
}
