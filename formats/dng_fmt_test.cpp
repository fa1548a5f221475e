// Tests of the DNG reader and renderer on fixture files made by the test: the
// developed values follow the colour formulas within half-float precision.
#include "formats/dng_fmt.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "formats/dng/color_spec.h"
#include "formats/dng/negative.h"
#include "formats/dng/test_dng_fixture.h"
#include "formats/dng_render.h"
#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace img {
namespace {

using dng::testing::build_dng;
using dng::testing::dng_fixture;

// Half floats truncate (10 mantissa bits) and the matrices are single
// precision: results are within this relative step of the formula.
constexpr float tolerance = 2.5e-3f;

image develop(const dng_fixture& f) {
  const std::vector<std::uint8_t> file = build_dng(f);
  // Small fixtures seed the fuzzer.
  static int seeds = 0;
  if (file.size() < 4096)
    testing::keep_seed("dng", "fixture" + std::to_string(seeds++) + ".dng", file);
  dng::memory_stream s(file.data(), file.size());
  image im;
  read_dng(im, s, "fixture.dng");
  return im;
}

// Sample of a plane (0 blue, 1 green, 2 red) as a float.
float at(const image& im, int plane, int x, int y) {
  std::uint16_t h;
  std::memcpy(&h, im.planes[plane].data() + (std::size_t(y) * im.width + x) * 2, 2);
  return half_to_float(h);
}

void expect_rgb(const image& im, int x, int y, double r, double g, double b) {
  EXPECT_NEAR(at(im, 2, x, y), r, tolerance * std::max(1.0, std::fabs(r))) << x << "," << y;
  EXPECT_NEAR(at(im, 1, x, y), g, tolerance * std::max(1.0, std::fabs(g))) << x << "," << y;
  EXPECT_NEAR(at(im, 0, x, y), b, tolerance * std::max(1.0, std::fabs(b))) << x << "," << y;
}

// A camera whose colours are linear sRGB: the colour matrix is the inverse of
// sRGB's matrix to D50 XYZ, and with a D50 white the whole transform is S.
std::vector<double> srgb_camera(double r_gain = 1, double g_gain = 1, double b_gain = 1) {
  const dng::mat3 m =
      dng::mat3::diagonal(r_gain, g_gain, b_gain) * dng::invert(dng::linear_srgb_space().to_pcs);
  return {m.m.begin(), m.m.end()};
}

dng_fixture linear(std::uint32_t w, std::uint32_t h) {
  dng_fixture f;
  f.width = w;
  f.height = h;
  for (std::uint32_t i = 0; i < w * h * 3; ++i)
    f.samples.push_back(std::uint16_t((i * 2521 + 999) % 60000));
  f.color_matrix = srgb_camera();
  f.as_shot_white_xy = {0.3457, 0.3585};
  return f;
}

double sample(const dng_fixture& f, std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  return f.samples[(std::size_t(y) * f.width + x) * 3 + c] / 65535.0;
}

TEST(DngRead, LinearRawDevelopsToItsValuesTimesExposure) {
  for (double exposure : {0.0, 0.5, -1.0}) {
    dng_fixture f = linear(5, 3);
    f.baseline_exposure = exposure;
    const image im = develop(f);
    ASSERT_EQ(im.channels[0], 'B');
    ASSERT_EQ(im.channels[2], 'R');
    ASSERT_EQ(im.bits[0], 16);
    ASSERT_EQ(im.width, 5);
    ASSERT_EQ(im.height, 3);
    EXPECT_EQ(im.center[0], 2);
    EXPECT_EQ(im.center[1], 1);
    EXPECT_EQ(im.rate_denominator, 0);
    const double s = std::pow(2.0, exposure);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 5; ++x)
        expect_rgb(im, int(x), int(y), s * sample(f, x, y, 0), s * sample(f, x, y, 1),
                   s * sample(f, x, y, 2));
  }
}

TEST(DngRead, AsShotNeutralBalancesTheCamera) {
  // Red at half and blue at 0.8 gain: the neutral (0.5, 1, 0.8) is white and
  // each channel, clipped to its camera white, is divided by its gain.
  dng_fixture f = linear(4, 2);
  f.color_matrix = srgb_camera(0.5, 1, 0.8);
  f.as_shot_white_xy.clear();
  f.as_shot_neutral = {0.5, 1, 0.8};
  const image im = develop(f);
  for (std::uint32_t x = 0; x < 4; ++x)
    expect_rgb(im, int(x), 1, std::min(sample(f, x, 1, 0), 0.5) / 0.5, sample(f, x, 1, 1),
               std::min(sample(f, x, 1, 2), 0.8) / 0.8);
}

TEST(DngRead, WithoutWhiteTheWhiteIsD55) {
  dng_fixture f = linear(3, 2);
  f.as_shot_white_xy.clear();
  const image d55 = develop(f);
  f.as_shot_white_xy = {0.3324, 0.3474};
  const image given = develop(f);
  EXPECT_EQ(d55.planes, given.planes);
  f.as_shot_white_xy = {0.3457, 0.3585};
  EXPECT_NE(develop(f).planes, given.planes);
}

TEST(DngRead, BayerUncompressedAndLosslessJpeg) {
  // Each colour constant over the mosaic: the demosaiced planes are constant.
  const double rgb[3] = {0.2, 0.5, 0.7};
  for (std::uint32_t compression : {1u, 7u}) {
    dng_fixture f;
    f.cfa = true;
    f.width = 6;
    f.height = 4;
    f.compression = compression;
    f.color_matrix = srgb_camera();
    f.as_shot_white_xy = {0.3457, 0.3585};
    f.black_level = {64};
    f.white_level = 16383;
    f.bits = 16;
    const std::uint8_t pattern[4] = {0, 1, 1, 2};
    for (std::uint32_t y = 0; y < f.height; ++y)
      for (std::uint32_t x = 0; x < f.width; ++x)
        f.samples.push_back(
            std::uint16_t(std::lround(64 + rgb[pattern[(y % 2) * 2 + x % 2]] * (16383 - 64))));
    const image im = develop(f);
    ASSERT_EQ(im.width, 6);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) expect_rgb(im, x, y, rgb[0], rgb[1], rgb[2]);
  }
}

TEST(DngRead, MonochromeGivesThreeEqualPlanes) {
  dng_fixture f;
  f.width = 3;
  f.height = 2;
  f.linear_samples = 1;
  f.samples = {0, 1000, 20000, 30000, 50000, 65535};
  f.baseline_exposure = 1;
  const image im = develop(f);
  for (int i = 0; i < 6; ++i) {
    const double v = 2 * f.samples[i] / 65535.0;
    expect_rgb(im, i % 3, i / 3, v, v, v);
  }
}

// A table of dims whose every entry is (hue shift, saturation scale, value scale).
std::vector<float> uniform_table(std::array<std::uint32_t, 3> dims, float hue, float sat,
                                 float val) {
  std::vector<float> t;
  for (std::uint32_t i = 0; i < dims[0] * dims[1] * dims[2]; ++i)
    t.insert(t.end(), {hue, sat, val});
  return t;
}

TEST(DngRead, HueSatMapAndLookTableApplyInOrder) {
  // Greys: ProPhoto and sRGB agree on them, so the maps act on the grey value.
  dng_fixture f = linear(4, 1);
  f.samples.clear();
  for (double v : {0.1, 0.3, 0.45, 0.8})
    for (int c = 0; c < 3; ++c) f.samples.push_back(std::uint16_t(std::lround(v * 65535)));
  f.baseline_exposure = 1;  // S = 2
  const double grey[4] = {0.1, 0.3, 0.45, 0.8};

  // No maps: the fast path scales without clipping.
  image im = develop(f);
  for (int x = 0; x < 4; ++x) expect_rgb(im, x, 0, 2 * grey[x], 2 * grey[x], 2 * grey[x]);

  // Hue/saturation map halving the value, applied before S.
  f.hue_sat_dims = {6, 2, 1};
  f.hue_sat_data = uniform_table(f.hue_sat_dims, 0, 1, 0.5f);
  im = develop(f);
  for (int x = 0; x < 4; ++x) expect_rgb(im, x, 0, grey[x], grey[x], grey[x]);

  // Look table halving the value after S, on values clamped to 1.
  f.hue_sat_data.clear();
  f.look_dims = {6, 2, 2};
  f.look_data = uniform_table(f.look_dims, 0, 1, 0.5f);
  im = develop(f);
  for (int x = 0; x < 4; ++x) {
    const double v = std::min(1.0, 2 * grey[x]) * 0.5;
    expect_rgb(im, x, 0, v, v, v);
  }
  // An sRGB-encoded look table scales the encoded value.
  f.look_encoding = 1;
  im = develop(f);
  auto enc = [](double x) {
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  };
  auto dec = [](double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
  for (int x = 0; x < 4; ++x) {
    const double v = dec(enc(std::min(1.0, 2 * grey[x])) * 0.5);
    expect_rgb(im, x, 0, v, v, v);
  }
}

TEST(DngRead, OrientationSixTurnsClockwise) {
  dng_fixture f = linear(4, 3);
  f.orientation = 6;
  const image im = develop(f);
  ASSERT_EQ(im.width, 3);
  ASSERT_EQ(im.height, 4);
  // Output row Y is source column Y read from bottom to top.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) {
      const std::uint32_t sy = 2 - std::uint32_t(x), sx = std::uint32_t(y);
      expect_rgb(im, x, y, sample(f, sx, sy, 0), sample(f, sx, sy, 1), sample(f, sx, sy, 2));
    }
  // Every orientation keeps the pixel set; 3 is a half turn.
  f.orientation = 3;
  const image half = develop(f);
  expect_rgb(half, 0, 0, sample(f, 3, 2, 0), sample(f, 3, 2, 1), sample(f, 3, 2, 2));
  f.orientation = 8;
  const image ccw = develop(f);
  expect_rgb(ccw, 0, 0, sample(f, 3, 0, 0), sample(f, 3, 0, 1), sample(f, 3, 0, 2));
}

TEST(DngRead, DefaultScaleTwoToOneDoublesTheWidth) {
  dng_fixture f = linear(4, 3);
  for (std::size_t i = 0; i < f.samples.size(); ++i)
    f.samples[i] = std::uint16_t(10000 * (1 + i % 3));
  f.default_scale = {2, 1};
  const image im = develop(f);
  ASSERT_EQ(im.width, 8);
  ASSERT_EQ(im.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x)
      expect_rgb(im, x, y, 10000 / 65535.0, 20000 / 65535.0, 30000 / 65535.0);
}

TEST(DngRead, FrameRateAndTimeCodes) {
  dng_fixture f = linear(2, 2);
  // 01:02:03:04 as BCD with the user bits 0x11223344; a second code.
  f.time_codes = {0x04, 0x03, 0x02, 0x01, 0x44, 0x33, 0x22, 0x11,
                  0x05, 0x03, 0x02, 0x01, 0,    0,    0,    0};
  struct c {
    std::int32_t n, d, hundredths;
  } rates[] = {{30000, 1001, 2997}, {24, 1, 2400}, {0, 0, 0}};
  for (const c& r : rates) {
    f.frame_rate = {r.n, r.d};
    const image im = develop(f);
    EXPECT_EQ(im.rate_numerator, r.n);
    EXPECT_EQ(im.rate_denominator, r.d);
    EXPECT_EQ(im.timecode.time_and_flags, 0x01020304u);
    EXPECT_EQ(im.timecode.user_data, 0x11223344u);
    EXPECT_EQ(im.timecode2.time_and_flags, 0x01020305u);
    timecode expected(0x01020304u, 0x11223344u);
    if (r.hundredths) expected.set_rate(r.hundredths);
    EXPECT_EQ(im.timecode.subframe_count, expected.subframe_count);
  }
  // One code sets only the first timecode.
  f.time_codes.resize(8);
  const image one = develop(f);
  EXPECT_TRUE(one.timecode2.is_empty());
}

template <class E>
void expect_error(const std::vector<std::uint8_t>& file, const char* message) {
  dng::memory_stream s(file.data(), file.size());
  image im;
  try {
    read_dng(im, s, "x.dng");
    ADD_FAILURE() << "no error for " << message;
  } catch (const E& e) {
    EXPECT_STREQ(e.message(), message);
    EXPECT_STREQ(e.name(), "x.dng");
  }
}

TEST(DngRead, RefusalsGiveTheTableMessageAndTheReason) {
  struct c {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* message;
  };
  auto with = [](auto change) {
    dng_fixture f = linear(2, 2);
    change(f);
    return build_dng(f);
  };
  const c cases[] = {
      {"plain TIFF", with([](dng_fixture& f) { f.dng_version = false; }),
       "Invalid DNG file (no DNG version)"},
      {"no colour matrix", with([](dng_fixture& f) { f.color_matrix.clear(); }),
       "Invalid DNG file (no colour matrix)"},
      {"two black levels for three samples", with([](dng_fixture& f) {
         f.black_level = {10, 20};
       }),
       "Invalid DNG file (black level of the wrong count)"},
      {"one strip for two rows of one row each", with([](dng_fixture& f) { f.rows_per_strip = 1; }),
       "Invalid DNG file (too few tiles)"},
      {"not TIFF",
       {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
       "Bad file format (no TIFF byte order mark)"},
      {"digest", with([](dng_fixture& f) { f.digest.assign(16, 0); }),
       "File is damaged (raw image digest does not match)"},
      // A two-pixel picture that claims a large scale would be resampled for minutes into
      // the reader's largest picture.
      {"default scale of 100", with([](dng_fixture& f) { f.default_scale = {100, 100}; }),
       "Bad file format (default scale too large)"},
      {"singular colour matrix",
       with([](dng_fixture& f) { f.color_matrix = {1, 1, 1, 1, 1, 1, 0, 0, 1}; }),
       "Invalid matrix (singular matrix)"},
  };
  for (const c& k : cases) expect_error<io::invalid_format>(k.file, k.message);
  dng_fixture two = linear(2, 2);
  two.linear_samples = 2;
  two.samples.resize(8);
  two.color_matrix.resize(6);
  expect_error<io::logic_error>(build_dng(two),
                                "Unsupported functionality (only one or three colour channels)");

  // Cut short anywhere: end of file or a damaged structure, never a crash.
  const std::vector<std::uint8_t> whole = build_dng(linear(3, 2));
  for (std::size_t n = 0; n < whole.size(); n += 7) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + n);
    dng::memory_stream s(cut.data(), cut.size());
    image im;
    try {
      read_dng(im, s, "x.dng");
      ADD_FAILURE() << n;
    } catch (const io::eof_error& e) {
      EXPECT_STREQ(e.message(), "Unexpected end of file");
    } catch (const io::invalid_format& e) {
      EXPECT_EQ(std::string(e.message()).rfind("Bad file format (", 0), 0u) << e.message();
    }
  }

  struct m {
    int code;
    const char* reason;
    const char* message;
  } table[] = {{100001, nullptr, "Unsupported functionality"},
               {100004, "", "Unimplemented host functionality"},
               {100000, nullptr, "Unknown DNG SDK error"},
               {100013, "why", "Unknown DNG SDK error (why)"}};
  for (const m& k : table) {
    try {
      throw_dng_error("p", k.code, k.reason);
    } catch (const io::logic_error& e) {
      EXPECT_STREQ(e.message(), k.message);
    }
  }
  try {
    throw_dng_error("p", 100006);
  } catch (const io::invalid_format& e) {
    EXPECT_STREQ(e.message(), "Bad file format");
  }
  EXPECT_THROW(throw_dng_error("p", 100005, "out of memory"), std::bad_alloc);
  EXPECT_THROW(throw_dng_error("p", 100008), io::open_error);
  EXPECT_THROW(throw_dng_error("p", 100009), io::read_error);
  EXPECT_THROW(throw_dng_error("p", 100010), io::write_error);
  try {
    throw_dng_error("p", 100011, "read past end");
  } catch (const io::eof_error& e) {
    EXPECT_STREQ(e.message(), "Unexpected end of file");
  }
}

std::atomic<std::int64_t> live_bytes{0}, peak_bytes{0};

void count_working_memory(std::ptrdiff_t bytes) {
  const std::int64_t now = live_bytes += bytes;
  std::int64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

TEST(DngRender, WorkingMemoryStaysWithinAFewBands) {
  // Bands and tiles in both directions; upright, turned, and on the path with maps. At most
  // four threads, whose tiles together stay below a whole-frame plane of this small picture
  // on a machine of any size.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(std::min(threads, 4));
  struct restore {
    int threads;
    ~restore() { omp_set_num_threads(threads); }
  } restore_threads{threads};
  dng_fixture f = linear(700, 300);
  for (int variant = 0; variant < 3; ++variant) {
    f.orientation = variant == 1 ? 6 : 0;
    if (variant == 2) {
      f.hue_sat_dims = {6, 2, 1};
      f.hue_sat_data = uniform_table(f.hue_sat_dims, 0, 1, 1);
    }
    const std::vector<std::uint8_t> file = build_dng(f);
    dng::memory_stream s(file.data(), file.size());
    const dng::dng_info info(s);
    const dng::negative negative(info);
    live_bytes = peak_bytes = 0;
    dng::working_memory_observer = count_working_memory;
    image im;
    render_dng(negative, im, 0, 0, 0, dng::linear_srgb_space());
    dng::working_memory_observer = nullptr;
    // One tile of 32 rows a thread; a whole-frame float plane would be 840 kB.
    const std::int64_t tile = 3 * 32 * 256 * sizeof(float);
    EXPECT_LE(peak_bytes.load(), omp_get_max_threads() * tile) << variant;
    EXPECT_LT(peak_bytes.load(), std::int64_t(im.width) * im.height * 4) << variant;
    EXPECT_EQ(live_bytes.load(), 0) << variant;
    EXPECT_EQ(im.planes, develop(f).planes) << variant;
  }
}

TEST(DngRead, ClippedHighlightsDevelopToWhite) {
  // A camera with unequal channel gains and a white balance far from its
  // native white, as in-camera files have. Saturated sites are at the white
  // level in every channel.
  dng_fixture f = linear(6, 2);
  f.color_matrix = {0.9, -0.3, -0.05, -0.4, 1.2, 0.2, -0.1, 0.2, 0.6};
  f.as_shot_white_xy.clear();
  f.as_shot_neutral = {0.5, 1, 0.7};
  for (std::size_t i = 0; i < f.samples.size(); ++i)
    if (i % 18 >= 9) f.samples[i] = 65535;  // pixels 3, 4, 5 of each row
  const image plain = develop(f);
  // An identity hue/saturation map sends the same file down the path with
  // maps, which gives the same white (up to the rounding of two matrices).
  f.hue_sat_dims = {6, 2, 1};
  f.hue_sat_data = uniform_table(f.hue_sat_dims, 0, 1, 1);
  const image mapped = develop(f);
  for (int y = 0; y < 2; ++y)
    for (int x = 3; x < 6; ++x) {
      expect_rgb(plain, x, y, 1, 1, 1);
      expect_rgb(mapped, x, y, 1, 1, 1);
    }
}

}  // namespace
}  // namespace img

#include <filesystem>
#include <fstream>
#include <random>

namespace img {
namespace {

class DngFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vkr_dng_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path p =
        dir_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
  }
  std::filesystem::path dir_;
};

TEST_F(DngFile, ReadsThroughTheFileLikeFromMemory) {
  // Larger than the stream's buffer, named with non-ASCII characters.
  dng_fixture f = linear(300, 160);
  f.raw_in_sub_ifd = true;
  const std::vector<std::uint8_t> bytes = build_dng(f);
  ASSERT_GT(bytes.size(), 0x20000u * 2);
  const std::string path = write("Ära_ß.dng", bytes);
  image from_file;
  read_dng_file(from_file, path.c_str());
  EXPECT_EQ(from_file.planes, develop(f).planes);
  EXPECT_EQ(from_file.path, path);
  EXPECT_NE(from_file.modified_time, 0);
}

TEST_F(DngFile, RegisteredReadOnlyFormat) {
  const format* f = find_format("photo.DNG");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->name(), "dng");
  EXPECT_FALSE(f->prefers_float());
  const std::string path = write("a.dng", build_dng(linear(4, 2)));
  image im;
  import_image(im, path.c_str());
  EXPECT_EQ(im.width, 4);
  EXPECT_EQ(im.path, path);
  std::vector<layer> layers(2);
  f->list_layers(path.c_str(), layers);
  EXPECT_TRUE(layers.empty());
  const std::string out = (dir_ / "out.dng").string();
  try {
    export_image(im, out.c_str());
    ADD_FAILURE();
  } catch (const io::logic_error& e) {
    EXPECT_STREQ(e.message(), "Unsupported functionality");
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(DngFile, OpenAndFormatErrorsNameThePath) {
  const std::string missing = (dir_ / "missing.dng").string();
  image im;
  try {
    read_dng_file(im, missing.c_str());
    ADD_FAILURE();
  } catch (const io::open_error& e) {
    EXPECT_STREQ(e.message(), "CreateFile");
    EXPECT_EQ(std::string(e.name()), missing);
  }
  dng_fixture f = linear(2, 2);
  f.dng_version = false;
  const std::string tiff = write("plain.dng", build_dng(f));
  try {
    read_dng_file(im, tiff.c_str());
    ADD_FAILURE();
  } catch (const io::invalid_format& e) {
    EXPECT_STREQ(e.message(), "Invalid DNG file (no DNG version)");
    EXPECT_EQ(std::string(e.name()), tiff);
  }
  std::vector<std::uint8_t> cut = build_dng(linear(2, 2));
  cut.resize(cut.size() - 5);
  const std::string short_file = write("short.dng", cut);
  EXPECT_THROW(read_dng_file(im, short_file.c_str()), io::exception);
}

}  // namespace
}  // namespace img

namespace img {
namespace {

TEST(DngRead, ActiveAreaAndDefaultCrop) {
  dng_fixture f = linear(6, 5);
  f.active_area = {1, 2, 5, 6};  // 4 x 4 from row 1, column 2
  f.crop_origin = {1, 2};        // relative to the active area
  f.crop_size = {2, 1};
  const image im = develop(f);
  ASSERT_EQ(im.width, 2);
  ASSERT_EQ(im.height, 1);
  for (std::uint32_t x = 0; x < 2; ++x)
    expect_rgb(im, int(x), 0, sample(f, 3 + x, 3, 0), sample(f, 3 + x, 3, 1),
               sample(f, 3 + x, 3, 2));
}

TEST(DngRead, ForwardMatrixDecidesTheColours) {
  // The colour matrix gets the neutral right but the colours wrong (ProPhoto
  // primaries); the forward matrix (sRGB) gives the colours: camera / neutral.
  const std::vector<double> n = {0.5, 1, 0.8};
  const dng::mat3 wrong =
      dng::mat3::diagonal(n[0], n[1], n[2]) * dng::invert(dng::prophoto_space().to_pcs);
  dng_fixture f = linear(4, 2);
  f.color_matrix.assign(wrong.m.begin(), wrong.m.end());
  f.as_shot_white_xy.clear();
  f.as_shot_neutral = n;
  const image without = develop(f);
  const dng::mat3 fm = dng::linear_srgb_space().to_pcs;
  f.forward_matrix.assign(fm.m.begin(), fm.m.end());
  const image with = develop(f);
  for (std::uint32_t x = 0; x < 4; ++x)
    expect_rgb(with, int(x), 0, sample(f, x, 0, 0) / n[0], sample(f, x, 0, 1) / n[1],
               sample(f, x, 0, 2) / n[2]);
  EXPECT_GT(std::fabs(at(without, 2, 1, 0) - at(with, 2, 1, 0)), 0.01f);
}

TEST(DngRead, TwoIlluminantsInterpolateByTemperature) {
  // Matrix 1 for D65, matrix 2 for standard light A. Whites beyond either
  // temperature use that matrix alone.
  const dng::mat3 other =
      dng::mat3::diagonal(0.9, 1, 0.7) * dng::invert(dng::linear_srgb_space().to_pcs);
  dng_fixture two = linear(3, 2);
  two.color_matrix2.assign(other.m.begin(), other.m.end());
  dng_fixture only1 = linear(3, 2);
  dng_fixture only2 = linear(3, 2);
  only2.color_matrix = two.color_matrix2;
  for (auto* f : {&two, &only1, &only2}) f->as_shot_white_xy = {0.28, 0.29};  // about 10000 K
  EXPECT_EQ(develop(two).planes, develop(only1).planes);
  for (auto* f : {&two, &only1, &only2}) f->as_shot_white_xy = {0.5, 0.41};  // about 2200 K
  EXPECT_EQ(develop(two).planes, develop(only2).planes);
  for (auto* f : {&two, &only1, &only2}) f->as_shot_white_xy = {0.3457, 0.3585};  // between
  const image mid = develop(two);
  EXPECT_NE(mid.planes, develop(only1).planes);
  EXPECT_NE(mid.planes, develop(only2).planes);
}

}  // namespace
}  // namespace img
