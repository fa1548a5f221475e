// Small-item reads and writes through the buffered adapters and the packed
// archive, beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_main.h"
#include "foundation/archive.h"
#include "foundation/buffered_stream.h"
#include "foundation/memory_stream.h"

namespace {

// 4,194,304 bytes, a multiple of 4, so the item loops below make 1,048,576 calls and cover exactly
// the bytes they report.
constexpr std::size_t total = 4u << 20;

void memcpy_reference(benchmark::State& state) {
  std::vector<std::uint8_t> a(total, 1), b(total);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), total);
    // Nothing reads b, so without this barrier the compiler could drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(memcpy_reference);

void buffered_reader_4_byte_items(benchmark::State& state) {
  std::vector<std::uint8_t> data(total, 1);
  for (auto _ : state) {
    // Reading uses up the source, so each iteration builds a new one; a reused one would be at its
    // end after the first pass.
    io::memory_reader source(data.data(), data.data() + data.size());
    io::buffered_reader in(source, 32768);
    std::uint32_t v, sum = 0;
    while (in.read(&v, 4) == 4) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(buffered_reader_4_byte_items);

void archive_read_int32(benchmark::State& state) {
  std::vector<std::uint8_t> data(total, 1);
  for (auto _ : state) {
    io::memory_reader source(data.data(), data.data() + data.size());
    io::buffered_reader in(source, 32768);
    io::archive_reader r(in);
    std::uint32_t sum = 0;
    // read_int32 returns the value, not a byte count, so the loop is bounded by the item count.
    // The sum is unsigned because it passes 32 bits: 1,048,576 times 0x01010101 wraps to
    // 0x10100000, where signed overflow would be undefined.
    for (std::size_t i = 0; i < total / 4; ++i) sum += static_cast<std::uint32_t>(r.read_int32());
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(archive_read_int32);

void buffered_writer_4_byte_items(benchmark::State& state) {
  for (auto _ : state) {
    io::memory_writer sink;
    sink.bytes().reserve(total);
    io::buffered_writer out(sink, 32768);
    for (std::uint32_t i = 0; i < total / 4; ++i) out.write(&i, 4);
    // Moves what is still buffered into the sink, so that the timing covers all the bytes.
    out.flush();
    benchmark::DoNotOptimize(sink.bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(buffered_writer_4_byte_items);

}  // namespace

VKR_BENCHMARK_MAIN()
