// Reads frame sequences from files on disk, as the frame cache does, and prints
// frames per second and MB per second beside memcpy of the same bytes.
// The fixtures are written by the benchmark with the system's own writers.
// The comparison cases read the same files with OpenImageIO (when the build found it) in the
// same run, on one thread and on all, both into storage reused from frame to frame; TIFF files
// also in their own sample type ("native"), without OpenImageIO's conversion to bytes.
// The block-read cases compare the two modes of the DPX and YUV fast path:
// unbuffered (O_DIRECT) and one large ordinary read with a sequential hint,
// each from the page cache ("warm") and from the device ("cold").
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfThreading.h>
#include <omp.h>
#include <tiffio.h>
#ifdef VKR_HAVE_OIIO
#include <OpenImageIO/imageio.h>
#endif
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/bench_main.h"
#include "bench/fixture_folder.h"
#include "formats/exr_fmt.h"
#include "formats/format.h"
#include "foundation/image.h"
#include "platform/direct_read.h"

namespace {

namespace fs = std::filesystem;
using vkr::platform::block_read_mode;

constexpr int dpx_frames = 8;
constexpr int dpx_width = 2048, dpx_height = 1556;
constexpr std::int64_t dpx_plane_bytes = std::int64_t{dpx_width} * dpx_height * 4;

const bench::fixture_folder fixtures("vkr_bench_frames");
const fs::path& fixture_dir() { return fixtures.path(); }

// A 10-bit DPX sequence written by our writer from an 8-bit gradient.
const std::vector<std::string>& dpx_sequence() {
  static const std::vector<std::string> paths = [] {
    img::image picture("BGR", 8, dpx_width, dpx_height);
    for (int p = 0; p < 3; ++p)
      for (std::size_t i = 0; i < picture.planes[p].size(); ++i)
        picture.planes[p][i] = static_cast<std::uint8_t>((i % dpx_width) * (p + 1) / 9 + i / 97);
    std::vector<std::string> list;
    for (int f = 0; f < dpx_frames; ++f) {
      picture.frame_number = 1000 + f;
      list.push_back((fixture_dir() / ("seq." + std::to_string(1000 + f) + ".dpx")).string());
      img::export_image(picture, list.back().c_str());
    }
    return list;
  }();
  return paths;
}

void report(benchmark::State& state, std::int64_t bytes_per_frame) {
  state.SetItemsProcessed(state.iterations());  // items/s = frames/s
  state.SetBytesProcessed(state.iterations() * bytes_per_frame);
}

void dpx_read(benchmark::State& state) {
  const auto& paths = dpx_sequence();
  img::image frame;
  std::size_t n = 0;
  for (auto _ : state) {
    img::import_image(frame, paths[n++ % paths.size()].c_str());
    benchmark::DoNotOptimize(frame.planes[0].data());
  }
  report(state, dpx_plane_bytes);
}

// The fast path alone: the pixel block of each frame read into an image plane.
void dpx_block(benchmark::State& state, block_read_mode mode, bool cold) {
  const auto& paths = dpx_sequence();
  img::image frame("U", 32, dpx_width, dpx_height);
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string& path = paths[n++ % paths.size()];
    if (cold) {
      state.PauseTiming();
      vkr::platform::drop_cached_pages(path);
      state.ResumeTiming();
    }
    if (!vkr::platform::read_block(path, 2048, frame.planes[0].data(), dpx_plane_bytes, mode)) {
      state.SkipWithError("the file system refuses this read mode");
      break;
    }
    benchmark::DoNotOptimize(frame.planes[0].data());
  }
  report(state, dpx_plane_bytes);
}

// The reference: memcpy of one frame's bytes.
void memcpy_frame(benchmark::State& state) {
  std::vector<std::uint8_t> from(dpx_plane_bytes, 1), to(dpx_plane_bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  report(state, dpx_plane_bytes);
}

BENCHMARK(memcpy_frame)->Name("memcpy/2048x1556x4")->UseRealTime();
BENCHMARK(dpx_read)->Name("dpx/read/2048x1556/default")->UseRealTime();
BENCHMARK_CAPTURE(dpx_block, direct_warm, block_read_mode::direct, false)
    ->Name("dpx/block/direct/warm")
    ->UseRealTime();
BENCHMARK_CAPTURE(dpx_block, sequential_warm, block_read_mode::sequential, false)
    ->Name("dpx/block/sequential/warm")
    ->UseRealTime();
BENCHMARK_CAPTURE(dpx_block, direct_cold, block_read_mode::direct, true)
    ->Name("dpx/block/direct/cold")
    ->UseRealTime();
BENCHMARK_CAPTURE(dpx_block, sequential_cold, block_read_mode::sequential, true)
    ->Name("dpx/block/sequential/cold")
    ->UseRealTime();

// ---- EXR: half RGBA sequences at HD and UHD in four compressions ----------

constexpr int exr_frames = 4;
constexpr int exr_piz = -100;  // not a writer option; see exr_sequence

// The decoder pool sized as the shell sizes it at start-up.
const bool exr_threads_set =
    (img::set_exr_thread_count(static_cast<int>(std::thread::hardware_concurrency())), true);

// Writes one frame of PIZ: the writer offers no PIZ, so the library re-encodes
// the pixels and header of a file that our writer made.
void reencode_as_piz(const std::string& from, const std::string& to) {
  Imf::RgbaInputFile in(from.c_str());
  const Imath::Box2i w = in.dataWindow();
  const int width = w.max.x + 1, height = w.max.y + 1;
  std::vector<Imf::Rgba> pixels(std::size_t(width) * height);
  in.setFrameBuffer(pixels.data(), 1, width);
  in.readPixels(0, w.max.y);
  Imf::Header header = in.header();
  header.compression() = Imf::PIZ_COMPRESSION;
  Imf::RgbaOutputFile out(to.c_str(), header, in.channels());
  out.setFrameBuffer(pixels.data(), 1, width);
  out.writePixels(height);
}

// A sequence written by our writer from an 8-bit picture with gradients and
// fine noise, so that the codecs have real work (a flat picture compresses to
// nothing); compression is the writer's option (1 none, 0 ZIP, 5 DWAA) or exr_piz.
const std::vector<std::string>& exr_sequence(int width, int height, int compression) {
  static std::map<std::tuple<int, int, int>, std::vector<std::string>> made;
  auto& list = made[{width, height, compression}];
  if (!list.empty()) return list;
  img::image picture("BGRA", 8, width, height);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const std::size_t i = std::size_t(y) * width + x;
      picture.planes[0][i] = static_cast<std::uint8_t>(x * 255 / width + (noise >> 29));
      picture.planes[1][i] = static_cast<std::uint8_t>(y * 255 / height + (noise >> 30));
      picture.planes[2][i] =
          static_cast<std::uint8_t>((x + y) * 127 / (width + height) + (noise >> 28));
      picture.planes[3][i] = static_cast<std::uint8_t>(x < width / 2 ? 255 : 128 + (noise >> 31));
    }
  img::export_options options;
  options.compression = compression == exr_piz ? 0 : compression;
  const std::string stem = "exr_" + std::to_string(width) + "_" + std::to_string(compression) + ".";
  for (int f = 0; f < exr_frames; ++f) {
    picture.planes[0][f] ^= 1;  // frames differ
    list.push_back((fixture_dir() / (stem + std::to_string(1000 + f) + ".exr")).string());
    img::export_image(picture, list.back().c_str(), nullptr, options);
    if (compression == exr_piz) {
      const std::string zip = list.back() + ".zip.exr";
      fs::rename(list.back(), zip);
      reencode_as_piz(zip, list.back());
      fs::remove(zip);
    }
  }
  return list;
}

void exr_read(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const auto& paths = exr_sequence(width, height, static_cast<int>(state.range(2)));
  img::image frame;
  std::size_t n = 0;
  for (auto _ : state) {
    img::import_image(frame, paths[n++ % paths.size()].c_str());
    benchmark::DoNotOptimize(frame.planes[0].data());
  }
  report(state, std::int64_t{width} * height * 8);  // four half planes
}

// The reference: memcpy of one decoded frame's bytes.
void memcpy_exr_frame(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 8;
  std::vector<std::uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  report(state, static_cast<std::int64_t>(bytes));
}

void exr_cases() {
  const std::pair<const char*, int> compressions[] = {
      {"none", 1}, {"zip", 0}, {"piz", exr_piz}, {"dwaa", 5}};
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("memcpy/" + size + "x8").c_str(), memcpy_exr_frame)
        ->Args({w, h})
        ->UseRealTime();
    for (const auto& [name, option] : compressions)
      benchmark::RegisterBenchmark(("exr/read/" + size + "/" + name).c_str(), exr_read)
          ->Args({w, h, option})
          ->UseRealTime();
  }
}
const bool exr_cases_registered = (exr_cases(), true);

// ---- the same files read by OpenImageIO --------------------------------------

constexpr int compare_frames = 4;

// An 8-bit picture with gradients and fine noise, so that codecs have real work.
img::image noisy_picture(const char* letters, int width, int height) {
  img::image picture(letters, 8, width, height);
  std::uint32_t noise = 777;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const std::size_t i = std::size_t(y) * width + x;
      for (int p = 0; p < 4 && picture.channels[p]; ++p)
        picture.planes[p][i] = static_cast<std::uint8_t>(
            (x * (p + 1) * 255 / width + y * 255 / height) / 2 + (noise >> (28 + p % 3)));
    }
  return picture;
}

std::vector<std::string> frame_names(const std::string& stem, const char* extension) {
  std::vector<std::string> list;
  for (int f = 0; f < compare_frames; ++f)
    list.push_back((fixture_dir() / (stem + "." + std::to_string(1000 + f) + extension)).string());
  return list;
}

// Through our writers: JPEG and PNG of an 8-bit BGR(A) picture.
std::vector<std::string> written_sequence(const char* letters, int width, int height,
                                          const char* extension) {
  const auto list = frame_names(std::string("cmp_") + letters + std::to_string(width), extension);
  img::image picture = noisy_picture(letters, width, height);
  for (const auto& path : list) {
    picture.planes[0][0] ^= 1;
    img::export_image(picture, path.c_str());
  }
  return list;
}

// A TIFF through libtiff, 64 rows a strip: 16-bit RGB (samples of the noisy picture spread
// over the range) or, at 8 bits, its bytes; contiguous or in separate planes.
std::vector<std::string> tiff_sequence(int width, int height, int bits, int compression,
                                       bool separate) {
  const auto list =
      frame_names("cmp_tiff" + std::to_string(bits) + "_" + std::to_string(compression) +
                      (separate ? "s_" : "_") + std::to_string(width),
                  ".tif");
  const img::image picture = noisy_picture("BGR", width, height);
  const std::size_t bytes = bits / 8;
  std::vector<std::uint8_t> row(std::size_t(width) * 3 * bytes);
  // Sample c of pixel x of row y; a separate plane holds one sample a pixel.
  const auto sample = [&](int y, int x, int c) {
    const std::uint8_t v = picture.planes[2 - c][std::size_t(y) * width + x];
    return bits == 8 ? std::uint16_t{v} : static_cast<std::uint16_t>(v * 257 + (x & 255));
  };
  const auto put = [&](std::size_t at, std::uint16_t v) {
    if (bytes == 1)
      row[at] = static_cast<std::uint8_t>(v);
    else
      std::memcpy(row.data() + 2 * at, &v, 2);
  };
  for (const auto& path : list) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    for (int c = 0; c < (separate ? 3 : 1); ++c)
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
          if (separate)
            put(std::size_t(x), sample(y, x, c));
          else
            for (int k = 0; k < 3; ++k) put(std::size_t(x) * 3 + k, sample(y, x, k));
        TIFFWriteScanline(t, row.data(), y, static_cast<std::uint16_t>(c));
      }
    TIFFClose(t);
  }
  return list;
}

// EXR through the library: half RGBA (compression as given) or float RGB.
std::vector<std::string> exr_library_sequence(int width, int height, Imf::PixelType type,
                                              Imf::Compression compression) {
  const auto list = frame_names("cmp_exr_" + std::to_string(int(type)) + "_" +
                                    std::to_string(int(compression)) + "_" + std::to_string(width),
                                ".exr");
  const img::image picture = noisy_picture("BGRA", width, height);
  const int channels = type == Imf::HALF ? 4 : 3;
  const std::size_t sample = type == Imf::HALF ? 2 : 4;
  std::vector<char> pixels(std::size_t(width) * height * channels * sample);
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
    for (int c = 0; c < channels; ++c) {
      const float v = picture.planes[c == 3 ? 3 : 2 - c][i] / 200.0f;
      char* at = pixels.data() + (i * channels + c) * sample;
      if (type == Imf::HALF) {
        const half h(v);
        std::memcpy(at, &h, 2);
      } else {
        std::memcpy(at, &v, 4);
      }
    }
  static const char* const names[] = {"R", "G", "B", "A"};
  for (const auto& path : list) {
    Imf::Header header(width, height);
    header.compression() = compression;
    Imf::FrameBuffer fb;
    for (int c = 0; c < channels; ++c) {
      header.channels().insert(names[c], Imf::Channel(type));
      fb.insert(names[c], Imf::Slice(type, pixels.data() + c * sample, channels * sample,
                                     channels * sample * width));
    }
    Imf::OutputFile out(path.c_str(), header);
    out.setFrameBuffer(fb);
    out.writePixels(height);
  }
  return list;
}

// One thread (the decoder pool off, one parallel-loop worker) or all of them.
struct thread_setting {
  explicit thread_setting(bool one) : saved(omp_get_max_threads()) {
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    omp_set_num_threads(one ? 1 : all);
    img::set_exr_thread_count(one ? 0 : all);
#ifdef VKR_HAVE_OIIO
    // OpenImageIO sets the same pool of the same library when it opens a file: -1 is none.
    OIIO::attribute("threads", one ? 1 : all);
    OIIO::attribute("exr_threads", one ? -1 : all);
#endif
  }
  ~thread_setting() { omp_set_num_threads(saved); }
  int saved;
};

using sequence_maker = std::vector<std::string> (*)();

// Each sequence is written once, by the first benchmark that reads it.
const std::vector<std::string>& sequence(sequence_maker make) {
  static std::map<sequence_maker, std::vector<std::string>> made;
  auto& list = made[make];
  if (list.empty()) list = make();
  return list;
}

// Page faults of the process so far: each costs about 12 us in a virtual machine.
double page_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// The page faults a frame, as the counter "faults".
void count_faults(benchmark::State& state, double before) {
  state.counters["faults"] =
      benchmark::Counter(page_faults() - before, benchmark::Counter::kAvgIterations);
}

void ours(benchmark::State& state, sequence_maker make) {
  const auto& paths = sequence(make);
  thread_setting threads(state.range(0) == 1);
  img::image frame;
  img::import_image(frame, paths.back().c_str());  // storage mapped before the timing
  std::size_t n = 0;
  const double faults = page_faults();
  for (auto _ : state) {
    img::import_image(frame, paths[n++ % paths.size()].c_str());
    benchmark::DoNotOptimize(frame.planes[0].data());
  }
  count_faults(state, faults);
  state.SetItemsProcessed(state.iterations());
}

#ifdef VKR_HAVE_OIIO
// OpenImageIO's read of the whole image in the sample type given (its conversion included), or
// in the file's own type for TypeDesc::UNKNOWN, into the buffer, resized to fit; false when it
// fails.
bool read_with_oiio(const std::string& path, OIIO::TypeDesc type, std::vector<char>& pixels) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return false;
  // The dimensions and sample types alone: the metadata is not needed here.
  const OIIO::ImageSpec shape = in->spec_dimensions(0);
  pixels.resize(type == OIIO::TypeDesc::UNKNOWN
                    ? std::size_t(shape.image_bytes(true))
                    : std::size_t(shape.width) * shape.height * shape.nchannels * type.size());
  const bool read = in->read_image(0, 0, 0, shape.nchannels, type, pixels.data());
  in->close();
  return read;
}

void theirs(benchmark::State& state, sequence_maker make, OIIO::TypeDesc type) {
  const auto& paths = sequence(make);
  thread_setting threads(state.range(0) == 1);
  std::vector<char> pixels;
  // The first read maps the storage before the timing.
  if (!read_with_oiio(paths.back(), type, pixels)) {
    state.SkipWithError("OpenImageIO cannot read the file");
    return;
  }
  std::size_t n = 0;
  const double faults = page_faults();
  for (auto _ : state) {
    if (!read_with_oiio(paths[n++ % paths.size()], type, pixels)) {
      state.SkipWithError("OpenImageIO cannot read the file");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  count_faults(state, faults);
  state.SetItemsProcessed(state.iterations());
}
#endif

template <int width, int height>
std::vector<std::string> exr_half_none() {
  return exr_library_sequence(width, height, Imf::HALF, Imf::NO_COMPRESSION);
}
template <int width, int height>
std::vector<std::string> exr_float_zip() {
  return exr_library_sequence(width, height, Imf::FLOAT, Imf::ZIP_COMPRESSION);
}
template <int width, int height>
std::vector<std::string> exr_half_zip() {
  return exr_library_sequence(width, height, Imf::HALF, Imf::ZIP_COMPRESSION);
}
template <int width, int height>
std::vector<std::string> exr_half_piz() {
  return exr_library_sequence(width, height, Imf::HALF, Imf::PIZ_COMPRESSION);
}
template <int width, int height>
std::vector<std::string> jpeg_rgb() {
  return written_sequence("BGR", width, height, ".jpg");
}
template <int width, int height>
std::vector<std::string> png_rgba() {
  return written_sequence("BGRA", width, height, ".png");
}
template <int width, int height, int bits, int compression, bool separate = false>
std::vector<std::string> tiff() {
  return tiff_sequence(width, height, bits, compression, separate);
}

void comparison_cases() {
  struct case_ {
    const char* name;
    sequence_maker make;
    bool half;            // OpenImageIO reads half samples, else bytes
    bool native = false;  // and also the file's own samples, without a conversion
  };
  const case_ cases[] = {
      {"exr_half_none_1920x1080", exr_half_none<1920, 1080>, true},
      {"exr_half_none_3840x2160", exr_half_none<3840, 2160>, true},
      {"exr_half_zip_3840x2160", exr_half_zip<3840, 2160>, true},
      {"exr_half_piz_3840x2160", exr_half_piz<3840, 2160>, true},
      {"exr_float_zip_to_half_3840x2160", exr_float_zip<3840, 2160>, true},
      {"jpeg_3840x2160", jpeg_rgb<3840, 2160>, false},
      {"png_rgba_1920x1080", png_rgba<1920, 1080>, false},
      {"tiff_8-bit_none_1920x1080", tiff<1920, 1080, 8, COMPRESSION_NONE>, false, true},
      {"tiff_8-bit_lzw_1920x1080", tiff<1920, 1080, 8, COMPRESSION_LZW>, false, true},
      {"tiff_16-bit_none_1920x1080", tiff<1920, 1080, 16, COMPRESSION_NONE>, false, true},
      {"tiff_16-bit_none_separate_1920x1080", tiff<1920, 1080, 16, COMPRESSION_NONE, true>, false,
       true},
      {"tiff_16-bit_lzw_1920x1080", tiff<1920, 1080, 16, COMPRESSION_LZW>, false, true},
      {"tiff_16-bit_deflate_1920x1080", tiff<1920, 1080, 16, COMPRESSION_ADOBE_DEFLATE>, false,
       true},
      {"tiff_16-bit_lzw_3840x2160", tiff<3840, 2160, 16, COMPRESSION_LZW>, false, true},
      {"tiff_16-bit_none_3840x2160", tiff<3840, 2160, 16, COMPRESSION_NONE>, false, true},
  };
  for (const auto& k : cases) {
    benchmark::RegisterBenchmark((std::string("compare/") + k.name + "/ours").c_str(), ours, k.make)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(0)
        ->UseRealTime();
#ifdef VKR_HAVE_OIIO
    benchmark::RegisterBenchmark((std::string("compare/") + k.name + "/openimageio").c_str(),
                                 theirs, k.make,
                                 k.half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT8)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(0)
        ->UseRealTime();
    if (k.native)
      benchmark::RegisterBenchmark(
          (std::string("compare/") + k.name + "/openimageio_native").c_str(), theirs, k.make,
          OIIO::TypeDesc::UNKNOWN)
          ->ArgName("threads")
          ->Arg(1)
          ->Arg(0)
          ->UseRealTime();
#endif
  }
}
const bool comparison_cases_registered = (comparison_cases(), true);

}  // namespace

VKR_BENCHMARK_MAIN()
