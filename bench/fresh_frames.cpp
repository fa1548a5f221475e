// What new memory costs the frame cache while it fills. UHD frames are made ready as the movie
// client makes each reply's planes (four planes of 3840 x 2160 bytes, their pages entered side by
// side on four threads) and kept, as the cache keeps them: first in memory new to the process,
// then, once they are freed, again at once in the memory just given back. A movie's first pass
// through the cache takes only new memory, so the first figure bounds the frames a second that
// the cache can take, whatever the decode; on a virtual machine whose host takes freed memory
// back, it is far below the second. The plane storage is settled first, as the player settles
// it. Arguments: [frames a round (default 120, about 4 GB; at least 10)] [rounds (default 1):
// a later round's new memory is new to the process, not to the system].
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/allocation.h"
#include "foundation/image.h"
#include "platform/memory.h"
#include "platform/parallel.h"

namespace {

constexpr std::size_t plane_bytes = std::size_t(3840) * 2160;
constexpr int planes = 4;

using clock_type = std::chrono::steady_clock;

// The milliseconds a frame for count frames made ready and kept in frames, in all and in
// each tenth of them (the later the frame, the longer since the system last used its memory).
double make_frames(std::vector<img::image>& frames, int count, std::vector<double>& tenths) {
  const auto start = clock_type::now();
  auto tenth_start = start;
  tenths.clear();
  for (int f = 0; f < count; ++f) {
    img::image& frame = frames.emplace_back();
    for (int p = 0; p < planes; ++p) frame.planes[p].resize(plane_bytes);
#pragma omp parallel for schedule(static) num_threads(planes)
    for (int p = 0; p < planes; ++p)
      vkr::platform::populate_pages(frame.planes[p].data(), plane_bytes);
    if ((f + 1) * 10 / count != f * 10 / count) {
      const auto now = clock_type::now();
      const int done = (f + 1) - int(tenths.size()) * count / 10;
      tenths.push_back(std::chrono::duration<double, std::milli>(now - tenth_start).count() /
                       std::max(done, 1));
      tenth_start = now;
    }
  }
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / count;
}

void print_tenths(const char* what, const std::vector<double>& tenths) {
  std::printf("  %s, ms a frame by tenths:", what);
  for (const double t : tenths) std::printf(" %.1f", t);
  std::printf("\n");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  vkr::platform::set_parallel_wait_policy();
  const int count = argc > 1 ? std::clamp(std::atoi(argv[1]), 10, 2000) : 120;
  const int rounds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 20) : 1;
  lib::settle_plane_storage();
  std::printf("UHD frames of %d planes, %d a round, planes on %s\n", planes, count,
              lib::plane_blocks_in_use() ? "blocks with huge pages" : "the heap");
  std::vector<double> fresh, again;
  for (int r = 0; r < rounds; ++r) {
    std::vector<img::image> frames;
    frames.reserve(std::size_t(count));
    std::vector<double> tenths;
    const double a = make_frames(frames, count, tenths);
    print_tenths("new memory", tenths);
    frames.clear();
    vkr::platform::release_free_memory();
    const double b = make_frames(frames, count, tenths);
    print_tenths("memory just freed", tenths);
    std::printf(
        "round %d: new memory %.2f ms a frame (%.0f frames/s), memory just freed %.2f ms "
        "(%.0f frames/s)\n",
        r + 1, a, 1000 / a, b, 1000 / b);
    std::fflush(stdout);
    fresh.push_back(a);
    again.push_back(b);
  }
  std::printf(
      "median: new memory %.2f ms a frame (%.0f frames/s), memory just freed %.2f ms (%.0f "
      "frames/s)\n",
      median(fresh), 1000 / median(fresh), median(again), 1000 / median(again));
  return 0;
}
