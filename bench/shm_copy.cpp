// Copies a 1920x1080 shared-memory frame block into a display picture through the
// layer's transfer, as every fetch of a live render does, beside a memcpy of the block.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "color/transfer.h"
#include "foundation/image.h"
#include "platform/shared_memory.h"
#include "sources/shm_context.h"

namespace {

// Times the conversion of a shared-memory block into a picture against a plain copy of the same
// bytes. Both benchmarks draw on one fixture, built at first use, which writes a header, a
// gradient and an alpha ramp into a block and then opens a context on it by name. Both count the
// whole block as the bytes processed, so their rates compare directly.
constexpr std::uint32_t width = 1920, height = 1080;

struct fixture {
  vkr::platform::shared_memory block;
  shmem_context_ptr context;
  fixture() {
    const std::string name = "vkr_bench_shm_" + std::to_string(::getpid());
    // A failed create leaves context null, which the copy benchmark tests before its loop to skip
    // the run.
    if (block.create(name, img::shm_block_bytes(width, height)) != 0) return;
    const img::shm_frame_header h = img::make_shm_header(width, height, img::shm_color_linear);
    img::write_shm_header(block.data(), h);
    for (std::uint32_t i = 0; i < width * height; ++i) {
      // The first value follows the column and the second the row: i = 1921 gives 1/1920 and
      // 1/1080.
      const std::uint32_t word =
          img::shm_pack_pixel((i % width) / 1920.0, (i / width) / 1080.0, 0.18);
      std::memcpy(block.data() + h.pixel_offset + 4 * std::size_t{i}, &word, 4);
      // The cast keeps the low eight bits, so the ramp restarts at 0 every 256 pixels.
      block.data()[h.alpha_offset + i] = static_cast<std::uint8_t>(i);
    }
    // The open looks the block up by name, so it has to come before remove_name.
    context = shmem_context::open(name);
    block.remove_name();
  }
};

fixture& live() {
  static fixture f;
  return f;
}

void shm_copy_frame_1920x1080(benchmark::State& state) {
  if (!live().context) {
    state.SkipWithError("no block");
    return;
  }
  img::transfer t;
  img::image picture;
  for (auto _ : state) {
    live().context->copy_frame(picture, t);
    benchmark::DoNotOptimize(picture.planes[0].data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * live().block.size()));
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The reference: the block's bytes copied as they are.
void memcpy_block_1920x1080(benchmark::State& state) {
  const std::size_t bytes = live().block.size();
  std::vector<std::uint8_t> out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), live().block.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(shm_copy_frame_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memcpy_block_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

VKR_BENCHMARK_MAIN()
