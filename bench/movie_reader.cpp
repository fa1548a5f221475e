// Frames per second of MOVs read through the whole movie-reader path (the
// player's client, the pipes, the movhost process and its FFmpeg back end)
// beside the same back end called in the benchmark's own process on the same
// file, in the same run: sequential reading of HD and UHD, H.264 and ProRes 422
// HQ, and random access in the HD H.264 movie. The ratio is the cost of the
// process boundary. The movies are made by the benchmark.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/diagnostics.h"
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

struct movie_case {
  const char* name;
  int width, height, seconds;
  std::vector<std::string> codec;  // ffmpeg's output options
};

// The movie, made by the ffmpeg program; empty when it could not be made.
std::string make_movie(const movie_case& c, const std::string& file) {
  const std::string movie = (t::fixture_dir() / file).string();
  std::vector<std::string> args = {
      "ffmpeg",
      "-v",
      "error",
      "-nostdin",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=25",
      "-t",
      std::to_string(c.seconds)};
  args.insert(args.end(), c.codec.begin(), c.codec.end());
  args.push_back(movie);
  return t::run_program(args) == 0 ? movie : std::string();
}

}  // namespace

// An argument keeps only the movies whose names contain it ("UHD" is "3840x2160").
int main(int argc, char** argv) {
  vkr::platform::set_parallel_wait_policy();
  const verbosity_scope reports;  // why a frame failed
  const std::vector<std::string> h264 = {"-c:v",    "libx264", "-preset", "veryfast", "-pix_fmt",
                                         "yuv420p", "-bf",     "2",       "-g",       "25"};
  const std::vector<std::string> prores = {"-c:v", "prores_ks", "-profile:v",
                                           "3",    "-pix_fmt",  "yuv422p10le"};
  const movie_case cases[] = {
      {"1920x1080 H.264", 1920, 1080, 8, h264},
      {"1920x1080 ProRes 422 HQ", 1920, 1080, 8, prores},
      {"3840x2160 H.264", 3840, 2160, 4, h264},
      {"3840x2160 ProRes 422 HQ", 3840, 2160, 4, prores},
  };
  constexpr int runs = 3;
  std::printf("MOV read to BGRA planes, sequential, frames/s (best of %d runs)\n", runs);
  std::printf("  %-26s %9s %9s %7s\n", "movie", "movhost", "in-proc", "ratio");
  int index = 0;
  for (const movie_case& c : cases) {
    if (argc > 1 && std::string(c.name).find(argv[1]) == std::string::npos) continue;
    const std::string movie = make_movie(c, "bench_movie_" + std::to_string(index++) + ".mov");
    if (movie.empty()) {
      std::fprintf(stderr, "movie_reader: the ffmpeg program could not make the %s movie\n",
                   c.name);
      return 1;
    }
    const vkr::movie_ptr probe = vkr::open_media_movie(movie);
    if (!probe) {
      std::fprintf(stderr, "movie_reader: the %s movie does not open\n", c.name);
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
      return [m, width = c.width](std::int32_t time, img::image& picture) {
        m->decode_frame(picture, time);
        return picture.width == width;
      };
    };
    const opener through_process = [&]() -> reader {
      std::int32_t error = 0;
      std::shared_ptr<qt_context> client = qt_context::open_program(VKR_MOVHOST, movie, error);
      if (!client) {
        std::fprintf(stderr, "movie_reader: the client does not open the movie (%d)\n", error);
        return {};
      }
      return [client, width = c.width](std::int32_t time, img::image& picture) {
        return qt_context::read_frame_at(client, time, picture) && picture.width == width;
      };
    };

    const double ours = rate_of(in_process, sequential, runs);
    const double client = rate_of(through_process, sequential, runs);
    if (ours == 0 || client == 0) {
      std::fprintf(stderr, "movie_reader: a frame of the %s movie failed\n", c.name);
      return 1;
    }
    std::printf("  %-26s %9.1f %9.1f %7.2f\n", c.name, client, ours, client / ours);
    if (&c == &cases[0]) {
      const double ours_random = rate_of(in_process, random, runs);
      const double client_random = rate_of(through_process, random, runs);
      if (ours_random == 0 || client_random == 0) {
        std::fprintf(stderr, "movie_reader: a frame failed\n");
        return 1;
      }
      std::printf("  %-26s %9.1f %9.1f %7.2f\n", "  random access, 40 frames", client_random,
                  ours_random, client_random / ours_random);
    }
  }
  return 0;
}
