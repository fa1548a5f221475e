// Copying a layer and its colour correction: a preload task, an undo step and a duplicated
// layer each copy a track_info with its three transfers. Beside them, memcpy of the bytes
// that a transfer's eight tables hold.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "color/transfer.h"
#include "layers/track_info.h"

namespace {

// Three channels of 1024, 256, 16384 and 65536 entries, as bytes and as floats.
constexpr std::size_t table_bytes = 3 * (1024 + 256 + 16384 + 65536) * (1 + sizeof(float));

// A transfer whose every table has been built, as the fetch leaves it.
img::transfer built_transfer() {
  img::transfer t;
  t.set_exposure(-1, 0);
  t.set_gamma(0, 120);
  t.log_table();
  t.byte_table();
  t.float_table();
  t.half_table();
  t.log_table_linear();
  t.byte_table_linear();
  t.float_table_linear();
  t.half_table_linear();
  return t;
}

void construct_transfer(benchmark::State& state) {
  for (auto _ : state) {
    img::transfer t;
    benchmark::DoNotOptimize(&t);
  }
}

void copy_transfer(benchmark::State& state) {
  const img::transfer source = built_transfer();
  for (auto _ : state) {
    img::transfer t(source);
    benchmark::DoNotOptimize(&t);
  }
}

// A copy that then reads one table, as a worker's conversion does.
void copy_transfer_and_read(benchmark::State& state) {
  const img::transfer source = built_transfer();
  for (auto _ : state) {
    img::transfer t(source);
    benchmark::DoNotOptimize(t.half_table());
  }
}

void copy_layer(benchmark::State& state) {
  track_info layer;
  layer.transfer = built_transfer();
  for (auto _ : state) {
    track_info copy(layer);
    benchmark::DoNotOptimize(&copy);
  }
}

void memcpy_tables(benchmark::State& state) {
  std::vector<unsigned char> from(table_bytes, 1), to(table_bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), table_bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(table_bytes));
}

BENCHMARK(construct_transfer)->Unit(benchmark::kMicrosecond);
BENCHMARK(copy_transfer)->Unit(benchmark::kMicrosecond);
BENCHMARK(copy_transfer_and_read)->Unit(benchmark::kMicrosecond);
BENCHMARK(copy_layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(memcpy_tables)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
