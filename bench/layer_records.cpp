// Saving and loading the layer records of a 100-layer composition in each encoding (the
// packed one through zlib, as files are written), beside a memcpy of the packed bytes and
// the construction of the layers that a load fills.
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sample_layers.h"
#include "foundation/archive.h"
#include "foundation/compressed_stream.h"
#include "foundation/memory_stream.h"
#include "foundation/xml_archive.h"
#include "persistence/track_info_archive.h"

namespace {

constexpr int layer_count = 100;

// Sources that stay as stored: the benchmark measures the records, not the loaders.
struct no_sources : layer_sources {
  void reopen(track_info&) const override {}
  void restore_shared_memory(track_info&, const std::vector<std::uint8_t>&) const override {}
};

// Every benchmark that needs these layers builds them before its timed loop, so the cost of making
// the samples stays out of the figures.
std::vector<track_info> composition() {
  std::vector<track_info> layers;
  for (int i = 0; i < layer_count; ++i) layers.push_back(sample_sequence_layer(i));
  return layers;
}

// The count written is layer_count, not layers.size(), so the vector must hold exactly 100 layers:
// with any other number the stored count would disagree with the records after it.
std::vector<std::uint8_t> packed(const std::vector<track_info>& layers) {
  io::memory_writer sink;
  io::packer pack(sink);
  io::archive_writer out(pack);
  out.write_header();
  out.write_sequence_size(layer_count);
  for (const track_info& l : layers) write_track_info(out, l);
  // zlib holds back compressed output until it is flushed, so this has to come after the last
  // record and before the bytes are taken from the sink.
  pack.flush();
  return sink.bytes();
}

std::string text(const std::vector<track_info>& layers) {
  std::ostringstream stream;
  io::xml_archive_writer out(stream);
  out.write_header();
  out.begin_sequence(layer_count, io::xml_name("layers"));
  // The loop indexes up to layer_count, so a shorter vector would be read past its end. The
  // records are named by position, "[0]" to "[99]".
  for (int i = 0; i < layer_count; ++i)
    write_track_info_xml(out, layers[i], "[" + std::to_string(i) + "]");
  out.end_sequence();
  out.write_footer();
  return stream.str();
}

// A plain counter is reported as it stands, not divided by time or iterations. One iteration
// handles all 100 layers, so a time of 5 ms means 0.05 ms a layer.
void set_ms(benchmark::State& state) { state.counters["layers"] = layer_count; }

void memcpy_of_packed_bytes(benchmark::State& state) {
  io::memory_writer raw;
  // The writer goes straight to the memory sink with no packer between, so the size copied is that
  // of the records before compression, without header or count.
  io::archive_writer out(raw);
  for (const track_info& l : composition()) write_track_info(out, l);
  const std::vector<std::uint8_t>& a = raw.bytes();
  std::vector<std::uint8_t> b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    // Makes the compiler treat the copied bytes as observed; otherwise it could drop a memcpy
    // whose result is never read.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.size()));
}
BENCHMARK(memcpy_of_packed_bytes)->Unit(benchmark::kMillisecond);

// The floor of every load: the new layers that the records are read into.
void construct_layers(benchmark::State& state) {
  for (auto _ : state) {
    // The vector also dies inside the loop, so destroying the layers is timed along with
    // constructing them.
    std::vector<track_info> layers(layer_count);
    benchmark::DoNotOptimize(layers.data());
  }
  set_ms(state);
}
BENCHMARK(construct_layers)->Unit(benchmark::kMillisecond);

void save_packed(benchmark::State& state) {
  const auto layers = composition();
  for (auto _ : state) benchmark::DoNotOptimize(packed(layers).size());
  set_ms(state);
}
BENCHMARK(save_packed)->Unit(benchmark::kMillisecond);

void load_packed(benchmark::State& state) {
  const auto data = packed(composition());
  const no_sources sources;
  for (auto _ : state) {
    // Reading uses up the source, so each iteration builds the whole chain again over the same
    // bytes. The calls below must keep the order of packed(): header, count, then records.
    io::memory_reader source(data.data(), data.data() + data.size());
    io::unpacker unpack(source);
    io::archive_reader in(unpack);
    in.read_header();
    std::vector<track_info> layers(static_cast<std::size_t>(in.read_sequence_size()));
    for (track_info& l : layers) read_track_info(in, l, sources);
    benchmark::DoNotOptimize(layers.data());
  }
  set_ms(state);
}
BENCHMARK(load_packed)->Unit(benchmark::kMillisecond);

void save_xml(benchmark::State& state) {
  const auto layers = composition();
  for (auto _ : state) benchmark::DoNotOptimize(text(layers).size());
  set_ms(state);
}
BENCHMARK(save_xml)->Unit(benchmark::kMillisecond);

void load_xml(benchmark::State& state) {
  const std::string data = text(composition());
  const no_sources sources;
  for (auto _ : state) {
    // The stream takes its own copy of the text, and that copy is part of the time measured.
    std::istringstream stream(data);
    io::xml_archive_reader in(stream, "bench");
    in.read_header();
    std::vector<track_info> layers(static_cast<std::size_t>(in.read_sequence_size()));
    for (track_info& l : layers) read_track_info_xml(in, l, sources);
    in.end_sequence();
    in.read_footer();
    benchmark::DoNotOptimize(layers.data());
  }
  set_ms(state);
}
BENCHMARK(load_xml)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
