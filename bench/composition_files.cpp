// Saving and loading a composition file of 100 layers in each encoding, through the
// atomic save (temporary file, fsync, rename) and the file read, beside the floor of each:
// the same packed bytes saved atomically with no record to write, and the construction of
// the state and layers that a load fills.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/sample_layers.h"
#include "foundation/atomic_file.h"
#include "foundation/file_stream.h"
#include "persistence/composition_file.h"

namespace {

constexpr int layer_count = 100;

// Sources that stay as stored: the benchmark measures the file, not the loaders.
struct no_sources : layer_sources {
  void reopen(track_info&) const override {}
  void restore_shared_memory(track_info&, const std::vector<std::uint8_t>&) const override {}
};

void fill(vkr::state& s) {
  for (int i = 0; i < layer_count; ++i) s.add_layer(sample_sequence_layer(i), false);
}

std::string file(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("vkr_bench_" + std::to_string(::getpid()) + name))
      .string();
}

void set_counters(benchmark::State& state, const std::string& path) {
  state.counters["layers"] = layer_count;
  state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
}

void save(benchmark::State& state, const char* name) {
  vkr::state s;
  fill(s);
  const std::string path = file(name);
  for (auto _ : state) save_composition_file(path, s);
  set_counters(state, path);
  std::filesystem::remove(path);
}

void load(benchmark::State& state, const char* name) {
  const std::string path = file(name);
  {
    vkr::state s;
    fill(s);
    save_composition_file(path, s);
  }
  const no_sources sources;
  for (auto _ : state) {
    vkr::state s;
    load_composition_file(path, s, sources);
    if (s.layer_count() != layer_count) state.SkipWithError("layers missing");
  }
  set_counters(state, path);
  std::filesystem::remove(path);
}

void save_packed(benchmark::State& state) { save(state, ".vkrcomp"); }
BENCHMARK(save_packed)->Unit(benchmark::kMillisecond);

void load_packed(benchmark::State& state) { load(state, ".vkrcomp"); }
BENCHMARK(load_packed)->Unit(benchmark::kMillisecond);

void save_xml(benchmark::State& state) { save(state, ".vkrcomp.xml"); }
BENCHMARK(save_xml)->Unit(benchmark::kMillisecond);

void load_xml(benchmark::State& state) { load(state, ".vkrcomp.xml"); }
BENCHMARK(load_xml)->Unit(benchmark::kMillisecond);

// The floor of a save: the packed file's bytes, already made, saved the same atomic way.
void atomic_save_of_the_packed_bytes(benchmark::State& state) {
  const std::string path = file(".floor");
  {
    vkr::state s;
    fill(s);
    save_composition_file(path + ".vkrcomp", s);
  }
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(path + ".vkrcomp"));
  {
    io::file in(path + ".vkrcomp", "rb");
    in.read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  for (auto _ : state)
    io::save_file_atomically(path, [&](io::binary_writer& out) {
      out.write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    });
  set_counters(state, path);
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".vkrcomp");
}
BENCHMARK(atomic_save_of_the_packed_bytes)->Unit(benchmark::kMillisecond);

// The floor of a load: the state and the 100 new layers that the file is read into.
void construct_state_and_layers(benchmark::State& state) {
  for (auto _ : state) {
    vkr::state s;
    std::vector<track_info> layers(layer_count);
    benchmark::DoNotOptimize(layers.data());
    benchmark::DoNotOptimize(&s);
  }
  state.counters["layers"] = layer_count;
}
BENCHMARK(construct_state_and_layers)->Unit(benchmark::kMillisecond);

}  // namespace

VKR_BENCHMARK_MAIN()
