// The 1920x1080 sequences of the preload benchmarks (half RGBA EXR PIZ and 10-bit DPX,
// written at start) and the plain one-thread loop that reads them as their reference.
// VKR_BENCH_FRAMES sets the sequence length (default 200).
#pragma once

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fixture_folder.h"
#include "cache/frame_cache.h"
#include "formats/exr_fmt.h"
#include "formats/format.h"
#include "foundation/allocation.h"
#include "foundation/image.h"
#include "layers/track_info.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace bench {

inline constexpr int sequence_width = 1920, sequence_height = 1080;

inline int sequence_length() {
  const char* v = std::getenv("VKR_BENCH_FRAMES");
  const int n = v ? std::atoi(v) : 200;
  return n > 0 ? n : 200;
}

inline const fixture_folder& sequence_folder() {
  static const fixture_folder folder("vkr_bench_sequence");
  return folder;
}

namespace detail {

// Gradients with fine noise, so that the codecs have real work.
inline std::uint8_t sample(int x, int y, int c, int width, int height, std::uint32_t& noise) {
  noise = noise * 1664525u + 1013904223u;
  return static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c)) * 255 / (width + height) +
                                   (noise >> 29));
}

}  // namespace detail

// Eight distinct frames, copied to make a sequence of count frames whose names start with
// stem: the decode work is the same.
inline std::vector<std::string> write_sequence(const std::string& extension,
                                               const std::string& stem = "",
                                               int count = sequence_length(),
                                               int width = sequence_width,
                                               int height = sequence_height) {
  namespace fs = std::filesystem;
  using detail::sample;
  const fs::path& dir = sequence_folder().path();
  std::vector<std::string> distinct;
  std::uint32_t noise = 12345;
  for (int f = 0; f < 8; ++f) {
    const std::string path = (dir / (stem + "d" + std::to_string(f) + "." + extension)).string();
    if (extension == "exr") {
      std::vector<Imf::Rgba> pixels(std::size_t(width) * height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          Imf::Rgba& p = pixels[std::size_t(y) * width + x];
          p.r = sample(x, y, 2, width, height, noise) / 255.f;
          p.g = sample(x, y, 1, width, height, noise) / 255.f;
          p.b = sample(x, y, 0, width, height, noise) / 255.f;
          p.a = x < width / 2 ? 1.f : 0.5f;
        }
      Imf::Header header(width, height);
      header.compression() = Imf::PIZ_COMPRESSION;
      Imf::RgbaOutputFile out(path.c_str(), header, Imf::WRITE_RGBA);
      out.setFrameBuffer(pixels.data(), 1, width);
      out.writePixels(height);
    } else {
      img::image picture("BGR", 8, width, height);
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x)
            picture.planes[c][std::size_t(y) * width + x] = sample(x, y, c, width, height, noise);
      img::export_image(picture, path.c_str());  // 10-bit codes
    }
    distinct.push_back(path);
  }
  std::vector<std::string> frames;
  for (int f = 0; f < count; ++f) {
    frames.push_back((dir / (stem + "seq." + std::to_string(1000 + f) + "." + extension)).string());
    fs::copy_file(distinct[f % 8], frames.back(), fs::copy_options::overwrite_existing);
  }
  return frames;
}

// The frames' paths, "exr" or "dpx", written on first use.
inline const std::vector<std::string>& sequence_frames(const std::string& extension) {
  static const std::vector<std::string> exr = write_sequence("exr");
  static const std::vector<std::string> dpx = write_sequence("dpx");
  return extension == "exr" ? exr : dpx;
}

// The sequence as a loader leaves the layer: every frame a file of the folder.
inline track_info sequence_layer(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  track_info l;
  l.kind = track_info::st_sequence;
  l.path = fs::path(paths.front()).parent_path().string() + "/";
  for (const std::string& p : paths) l.file_names.push_back(fs::path(p).filename().string());
  l.source_frame_count = static_cast<std::int32_t>(paths.size());
  l.frame_states.assign(paths.size(), track_info::fs_unknown);
  l.visible = true;
  return l;
}

// Page faults of the whole process so far: fresh memory is paid for on first touch.
inline double minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// Plane storage for one run: 1, blocks of their own with huge pages asked for; 0, the heap
// for every plane (the reference). Back to the program's own choice at the end.
class plane_storage_for_run {
 public:
  explicit plane_storage_for_run(std::int64_t blocks) {
    lib::set_plane_storage(blocks != 0 ? lib::plane_storage::blocks : lib::plane_storage::heap);
  }
  ~plane_storage_for_run() { lib::set_plane_storage(lib::plane_storage::automatic); }
  plane_storage_for_run(const plane_storage_for_run&) = delete;
  plane_storage_for_run& operator=(const plane_storage_for_run&) = delete;
};

// Resident bytes of the whole process: what the kernel holds in memory for it.
inline double resident_bytes() {
  long size = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Bytes of pixels of the frames that the cache's list holds.
inline double cached_pixel_bytes(frame_cache& cache) {
  double bytes = 0;
  for (const shared_image& frame : cache.lru_snapshot())
    for (const img::plane_data& plane : frame->planes) bytes += static_cast<double>(plane.size());
  return bytes;
}

// What the cached frames added to the resident memory since `empty` was measured, against
// their pixels: 1.0 when a frame costs nothing beyond its pixels.
inline double resident_per_pixel_byte(frame_cache& cache, double empty) {
  const double pixels = cached_pixel_bytes(cache);
  return pixels > 0 ? (resident_bytes() - empty) / pixels : 0;
}

// The resident memory of one fill of the cache against the pixels of its frames: `whole`
// counts from the empty cache; `per_frame` from the middle of the fill on, which is what one
// more cached frame costs, without the memory that the decoders' threads keep for any
// number of frames.
class resident_meter {
 public:
  explicit resident_meter(frame_cache& cache) : cache_(cache), empty_(resident_bytes()) {}
  // Called while the fill runs; notes the middle once.
  void poll(std::size_t done, std::size_t frames) {
    if (middle_taken_ || 2 * done < frames) return;
    middle_ = resident_bytes();
    middle_pixels_ = cached_pixel_bytes(cache_);
    middle_taken_ = true;
  }
  // After the fill.
  void finish() {
    const double end = resident_bytes(), pixels = cached_pixel_bytes(cache_);
    whole = pixels > 0 ? (end - empty_) / pixels : 0;
    per_frame = pixels > middle_pixels_ ? (end - middle_) / (pixels - middle_pixels_) : 0;
  }
  double whole = 0, per_frame = 0;

 private:
  frame_cache& cache_;
  double empty_;
  double middle_ = 0, middle_pixels_ = 0;
  bool middle_taken_ = false;
};

// The reference: the same frames read on one thread into new images, with a worker's
// OpenMP threads. Arguments: the EXR library's decoder threads, and keep: 0 lets each
// frame go before the next, so the allocator hands the same memory out again; 1 holds
// every frame, as the cache does, so every frame gets fresh memory and pays for its
// first touch.
inline void plain_loop(benchmark::State& state, const char* extension) {
  const auto& paths = sequence_frames(extension);
  img::set_exr_thread_count(static_cast<int>(state.range(0)));
  const bool keep = state.range(1) != 0;
  omp_set_num_threads(frame_cache::worker_openmp_threads());
  std::vector<img::image> kept;
  double faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kept.clear();
    kept.shrink_to_fit();
    kept.reserve(paths.size());
    vkr::platform::release_free_memory();  // as the cache's clear does
    const double before = minor_faults();
    state.ResumeTiming();
    for (const std::string& path : paths) {
      img::image frame;
      img::import_image(frame, path.c_str());
      benchmark::DoNotOptimize(frame.planes[0].data());
      if (keep) kept.push_back(std::move(frame));
    }
    faults += minor_faults() - before;
  }
  kept.clear();
  omp_set_num_threads(static_cast<int>(vkr::platform::processor_count()));
  state.counters["frames/s"] =
      benchmark::Counter(double(paths.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["faults/frame"] = faults / (double(paths.size()) * state.iterations());
}

}  // namespace bench
