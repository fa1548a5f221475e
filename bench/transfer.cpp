// Display conversion of whole frames through a transfer (8-bit, packed 10-bit and half-float
// input; default, graded and 3-D-table transfers) on one thread and on all, beside memcpy of
// the same source bytes; and the rebuild of the half-float tables after a setter.
#include "color/transfer.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "color/color_values.h"
#include "color/display_transfer.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"

namespace {

// Measures whole-frame conversion for each pairing of a pixel form with a grade, and a memcpy of
// as many bytes for each form. A static initialiser registers the runs before main; each run
// builds its own frame and transfer from the enum values bound to it, outside the timed loop. The
// sizes helper supplies the arguments, and their number must fit what the benchmark reads through
// state.range. The OpenMP thread count is process-wide, so the benchmarks with a thread argument
// set it before they start work.
enum form { bytes8, packed_be, packed_le, half16 };
enum grade { plain, graded, cube };
// Indexed by the values of form, as grade_names is by grade, so the order must match the enum:
// half16 is 3 and picks "half BGR".
const char* form_names[] = {"8-bit BGR", "packed U", "packed u", "half BGR"};
const char* grade_names[] = {"default", "graded", "3-D table"};

img::image make_frame(form f, int w, int h) {
  // The fixed seed gives the same pixels in every run, so timings of one form and size stay
  // comparable.
  std::mt19937 rng(1);
  img::image img;
  const std::size_t n = std::size_t(w) * h;
  switch (f) {
    case bytes8:
      img.create("BGR", 8, w, h);
      for (auto& p : img.planes)
        for (auto& v : p) v = static_cast<std::uint8_t>(rng());
      break;
    case packed_be:
    case packed_le: {
      img.create(f == packed_be ? "U" : "u", 32, w, h);
      for (std::size_t i = 0; i < n; ++i) {
        // Clears the two lowest bits, leaving random data in the 30 bits that three 10-bit values
        // fill.
        const std::uint32_t word = rng() & 0xfffffffc;
        std::memcpy(img.planes[0].data() + 4 * i, &word, 4);
      }
      break;
    }
    case half16:
      img.create("BGR", 16, w, h);
      for (int p = 0; p < 3; ++p)
        for (std::size_t i = 0; i < n; ++i) {
          // Values run from 0 to 4999/4000, about 1.25, so part of the input lies above 1.
          const std::uint16_t v = img::float_to_half(static_cast<float>(rng() % 5000) / 4000);
          std::memcpy(img.planes[p].data() + 2 * i, &v, 2);
        }
      break;
  }
  return img;
}

std::size_t frame_bytes(const img::image& img) {
  std::size_t n = 0;
  for (const auto& p : img.planes) n += p.size();
  return n;
}

img::transfer make_transfer(grade g) {
  img::transfer t;
  if (g == graded) {
    for (int c = 0; c < 3; ++c) {
      t.set_lift(c, 20);
      // Gives 90, 95 and 100 for the three channels, so their curves differ.
      t.set_gamma(c, 90 + 5 * c);
      t.set_gain(c, 110);
      t.set_saturation(c, 120);
    }
  } else if (g == cube) {
    std::vector<std::uint16_t> lattice(img::table3d_size);
    for (int r = 0; r < 17; ++r)
      for (int gr = 0; gr < 17; ++gr)
        for (int b = 0; b < 17; ++b) {
          // Four values per lattice point, with b running fastest: r = 1, gr = 2, b = 3 starts at
          // (289 + 34 + 3) * 4 = 1304. The fourth value keeps the vector's initial zero.
          std::uint16_t* e = &lattice[(r * 289 + gr * 17 + b) * 4];
          // A gentle cross-talk grade of the log cube.
          e[0] = img::float_to_fixed14(img::log_code_to_linear(64 * (0.9 * r + 0.1 * gr)));
          e[1] = img::float_to_fixed14(img::log_code_to_linear(64 * gr));
          e[2] = img::float_to_fixed14(img::log_code_to_linear(64 * (0.8 * b + 0.2 * r)));
        }
    t.set_lookup_table("cube", img::lookup_table::from_table3d(lattice.data(), false));
  }
  return t;
}

void set_threads(int threads) { omp_set_num_threads(threads ? threads : omp_get_num_procs()); }

void convert(benchmark::State& state, form f, grade g) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  set_threads(static_cast<int>(state.range(2)));
  const img::image src = make_frame(f, w, h);
  const img::transfer t = make_transfer(g);
  img::image dst;
  // Untimed, so the first measured pass does not carry this one-time work; it runs after
  // set_threads and so uses the same thread count as the loop.
  img::convert_with_transfer(dst, src, t);  // builds the tables and sizes dst
  for (auto _ : state) {
    img::convert_with_transfer(dst, src, t);
    benchmark::DoNotOptimize(dst.planes[0].data());
  }
  // The library multiplies this per-pass figure by the iterations and divides by the time: an HD
  // frame counts 2.0736, so 2 ms a pass reads as about 1037.
  state.counters["Mpix/s"] =
      benchmark::Counter(double(w) * h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes(src)));
}

// memcpy of the source frame's bytes, in one piece (the reference of each line).
void memcpy_frame(benchmark::State& state, form f) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const img::image src = make_frame(f, w, h);
  // Only the size comes from the frame. Filling both vectors here touches their memory before the
  // timing starts.
  std::vector<std::uint8_t> a(frame_bytes(src), 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(double(w) * h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
}

// A setter, then both half-float tables (display and linear) rebuilt.
void rebuild_half_tables(benchmark::State& state) {
  set_threads(static_cast<int>(state.range(0)));
  img::transfer t = make_transfer(graded);
  int i = 0;
  for (auto _ : state) {
    // Alternates 111 and 110, starting from the 110 that make_transfer set, so each pass really
    // changes the gain before asking for the tables.
    t.set_gain(1, 110 + (++i & 1));
    benchmark::DoNotOptimize(t.half_table());
    benchmark::DoNotOptimize(t.half_table_linear());
  }
}

void sizes(benchmark::internal::Benchmark* b, bool threads) {
  for (auto [w, h] : {std::pair{1920, 1080}, {3840, 2160}}) {
    if (!threads) {
      b->Args({w, h});
      continue;
    }
    // One run per size and thread count; convert reads this third argument as range(2), so it must
    // be registered with threads true.
    for (int n : {1, 0}) b->Args({w, h, n});  // 0: all processors
  }
  b->ArgNames(threads ? std::vector<std::string>{"w", "h", "threads"}
                      : std::vector<std::string>{"w", "h"});
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

// The initialiser runs for its side effect, the registration; the value itself carries nothing. It
// yields names such as "convert_with_transfer/half BGR/3-D table", to which the library adds the
// arguments.
const bool registered = [] {
  for (form f : {bytes8, packed_be, packed_le, half16}) {
    benchmark::RegisterBenchmark((std::string("memcpy/") + form_names[f]).c_str(), memcpy_frame, f)
        ->Apply([](auto* b) { sizes(b, false); });
    for (grade g : {plain, graded, cube})
      benchmark::RegisterBenchmark(
          (std::string("convert_with_transfer/") + form_names[f] + "/" + grade_names[g]).c_str(),
          convert, f, g)
          ->Apply([](auto* b) { sizes(b, true); });
  }
  benchmark::RegisterBenchmark("rebuild_half_tables", rebuild_half_tables)
      ->Arg(1)
      ->Arg(0)
      ->ArgName("threads")
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

VKR_BENCHMARK_MAIN()
