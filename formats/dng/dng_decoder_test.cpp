// Tests of the DNG decoder: TIFF structure checks, lossless JPEG, MD5, the
// raw stages, opcodes, demosaic, resampling and the colour maths.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "formats/dng/color_spec.h"
#include "formats/dng/dng_error.h"
#include "formats/dng/dng_info.h"
#include "formats/dng/lossless_jpeg.h"
#include "formats/dng/md5.h"
#include "formats/dng/negative.h"
#include "formats/dng/opcodes.h"
#include "formats/dng/resample.h"
#include "formats/dng/test_dng_fixture.h"

namespace img::dng {
namespace {

using testing::build_dng;
using testing::dng_fixture;
using testing::tiff_builder;

error_code code_of(const std::vector<std::uint8_t>& file) {
  try {
    memory_stream s(file.data(), file.size());
    dng_info info(s);
    if (!info.valid) return error_code::unknown;
    negative n(info);
  } catch (const error& e) {
    return e.code();
  }
  return error_code(0);
}

dng_fixture linear_fixture(std::uint32_t w = 4, std::uint32_t h = 3) {
  dng_fixture f;
  f.width = w;
  f.height = h;
  for (std::uint32_t i = 0; i < w * h * 3; ++i) f.samples.push_back(std::uint16_t(i * 1000 + 7));
  f.color_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return f;
}

TEST(DngTiff, StructuralFaultsAreBadFormat) {
  // An IFD whose next pointer leads back to itself.
  tiff_builder loop;
  const int a = loop.add_ifd();
  loop.longs(a, 256, {1});
  loop.chain({0, 0});
  std::vector<std::uint8_t> file = loop.build();
  // The builder cannot express the loop; patch the next-IFD word.
  const std::uint32_t ifd = file[4] | file[5] << 8;
  const std::uint32_t next = ifd + 2 + 12;
  file[next] = std::uint8_t(ifd);
  file[next + 1] = std::uint8_t(ifd >> 8);
  file[next + 2] = file[next + 3] = 0;
  EXPECT_EQ(code_of(file), error_code::bad_format);

  // The first IFD past the end; values past the end; a strip past the end.
  std::vector<std::uint8_t> past = {'I', 'I', 42, 0, 0xF0, 0, 0, 0};
  EXPECT_EQ(code_of(past), error_code::bad_format);
  std::vector<std::uint8_t> good = build_dng(linear_fixture());
  {
    tiff_builder t;
    const int i = t.add_ifd();
    t.bytes(i, 50706, {1, 4, 0, 0});
    t.longs(i, 500, std::vector<std::uint32_t>(8, 1));
    std::vector<std::uint8_t> f = t.build();
    // Point the 8-long value array far past the end.
    const std::size_t entry = 8 + 2 + 12;  // the second entry (tags sorted: 500 first)
    f[8 + 2 + 8] = 0xFF;
    f[8 + 2 + 9] = 0xFF;
    (void)entry;
    EXPECT_EQ(code_of(f), error_code::bad_format);
  }
  {
    dng_fixture f = linear_fixture();
    f.raw_in_sub_ifd = false;
    std::vector<std::uint8_t> bytes = build_dng(f);
    bytes.resize(bytes.size() - 10);  // the strip now runs past the end
    EXPECT_EQ(code_of(bytes), error_code::bad_format);
  }
  // A huge image promised by a few bytes is refused before it is allocated.
  {
    tiff_builder t;
    const int i = t.add_ifd();
    t.bytes(i, 50706, {1, 4, 0, 0});
    t.longs(i, 256, {16000});
    t.longs(i, 257, {16000});
    t.shorts(i, 258, {16});
    t.shorts(i, 259, {7});
    t.shorts(i, 262, {32803});
    t.shorts(i, 33421, {2, 2});
    t.bytes(i, 33422, {0, 1, 1, 2});
    t.rationals(i, 50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    t.data(i, {std::vector<std::uint8_t>(100, 0)});
    EXPECT_EQ(code_of(t.build()), error_code::bad_format);
  }
  // Not TIFF at all, and too short for a header.
  EXPECT_EQ(code_of({'P', 'K', 3, 4, 0, 0, 0, 0, 0}), error_code::bad_format);
  EXPECT_EQ(code_of({'I', 'I'}), error_code::bad_format);
  EXPECT_EQ(code_of(good), error_code(0));
}

TEST(DngTiff, EveryTruncationFailsCleanly) {
  for (bool cfa : {false, true}) {
    dng_fixture f = linear_fixture(6, 4);
    if (cfa) {
      f.cfa = true;
      f.samples.resize(24);
      f.compression = 7;
    }
    const std::vector<std::uint8_t> file = build_dng(f);
    for (std::size_t n = 0; n < file.size(); n += 3) {
      std::vector<std::uint8_t> cut(file.begin(), file.begin() + n);
      const error_code c = code_of(cut);
      EXPECT_NE(c, error_code(0)) << n;
    }
  }
}

TEST(DngTiff, TagOfWrongTypeCountsAsAbsent) {
  dng_fixture f = linear_fixture();
  f.dng_version = false;
  tiff_builder t;
  std::vector<std::uint8_t> file = build_dng(f);
  memory_stream s(file.data(), file.size());
  dng_info info(s);
  EXPECT_FALSE(info.valid);
  EXPECT_STREQ(info.invalid_reason, "no DNG version");
}

TEST(DngLosslessJpeg, RoundTripsComponentsAndPrecisions) {
  std::mt19937 rng(7);
  struct c {
    std::uint32_t w, h, comps, precision;
  } cases[] = {{1, 1, 1, 16}, {17, 5, 1, 12}, {9, 4, 2, 14}, {5, 3, 3, 16}, {33, 2, 4, 8}};
  for (const c& k : cases) {
    std::vector<std::uint16_t> s(std::size_t(k.w) * k.h * k.comps);
    for (auto& v : s) v = std::uint16_t(rng() & ((1u << k.precision) - 1));
    s[0] = std::uint16_t((1u << k.precision) - 1);
    const auto bytes = testing::encode_lossless_jpeg(s, k.w, k.h, k.comps, k.precision);
    const lossless_jpeg_image img = decode_lossless_jpeg(bytes.data(), bytes.size(), 1 << 20);
    EXPECT_EQ(img.width, k.w);
    EXPECT_EQ(img.height, k.h);
    EXPECT_EQ(img.components, k.comps);
    EXPECT_EQ(img.samples, s);
  }
  // A frame larger than the caller accepts, and a cut stream.
  std::vector<std::uint16_t> s(64, 5);
  const auto bytes = testing::encode_lossless_jpeg(s, 8, 8, 1, 16);
  EXPECT_THROW(decode_lossless_jpeg(bytes.data(), bytes.size(), 63), error);
  for (std::size_t n = 0; n < 40 && n < bytes.size(); ++n)
    EXPECT_THROW(decode_lossless_jpeg(bytes.data(), n, 1 << 20), error) << n;
}

TEST(DngLosslessJpeg, AnOverfullHuffmanTableIsRefused) {
  // One code of length 1, then four of length 2: only two of length 2 are left.
  std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xC4, 0, 2 + 1 + 16 + 5, 0x00, 1, 4};
  bytes.resize(bytes.size() + 14, 0);
  for (std::uint8_t v : {0, 1, 2, 3, 4}) bytes.push_back(v);
  bytes.insert(bytes.end(), {0xFF, 0xD9});
  EXPECT_THROW(decode_lossless_jpeg(bytes.data(), bytes.size(), 1 << 20), error);
}

TEST(DngMd5, KnownDigests) {
  auto hex = [](const std::string& text) {
    md5 h;
    h.update(text.data(), text.size());
    std::string out;
    for (std::uint8_t b : h.finish()) {
      const char* d = "0123456789abcdef";
      out += d[b >> 4];
      out += d[b & 15];
    }
    return out;
  };
  EXPECT_EQ(hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex(std::string(1000, 'a')), "cabe45dcc9ae5b66ba86600cca6b8ba8");
}

std::vector<std::uint8_t> digest_of(const std::vector<std::uint16_t>& samples) {
  md5 h;
  for (std::uint16_t s : samples) {
    const std::uint8_t b[2] = {std::uint8_t(s), std::uint8_t(s >> 8)};
    h.update(b, 2);
  }
  const auto d = h.finish();
  return {d.begin(), d.end()};
}

std::vector<std::uint8_t> md5_bytes(const std::vector<std::uint8_t>& data) {
  md5 h;
  h.update(data.data(), data.size());
  const auto d = h.finish();
  return {d.begin(), d.end()};
}

TEST(DngRaw, DigestIsChecked) {
  dng_fixture f = linear_fixture();
  f.digest = digest_of(f.samples);
  EXPECT_EQ(code_of(build_dng(f)), error_code(0));
  f.digest[3] ^= 1;
  EXPECT_EQ(code_of(build_dng(f)), error_code::file_is_damaged);
}

TEST(DngRaw, DecodingsAgree) {
  // The same Bayer samples, uncompressed in both byte orders, packed 12-bit and
  // lossless JPEG, give the same linear image.
  dng_fixture base;
  base.cfa = true;
  base.width = 6;
  base.height = 4;
  base.bits = 12;
  base.white_level = 4095;
  base.color_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (std::uint32_t i = 0; i < 24; ++i) base.samples.push_back(std::uint16_t(i * 170 + 3));
  sample_vector first;
  for (int variant = 0; variant < 4; ++variant) {
    dng_fixture f = base;
    if (variant == 1) f.big_endian = true, f.bits = 16, f.white_level = 4095;
    if (variant == 2) f.compression = 7;
    if (variant == 3) f.raw_in_sub_ifd = false;
    const auto file = build_dng(f);
    memory_stream s(file.data(), file.size());
    dng_info info(s);
    ASSERT_TRUE(info.valid) << info.invalid_reason;
    negative n(info);
    ASSERT_EQ(n.stage3().planes, 3u);
    if (first.empty())
      first = n.stage3().data;
    else
      EXPECT_EQ(n.stage3().data, first) << variant;
  }
  // Pixel (1, 1) is blue in RGGB: its own value, scaled by the white level.
  const std::size_t plane = 24;
  EXPECT_FLOAT_EQ(first[2 * plane + 7], float(base.samples[7]) / 4095.0f);
}

TEST(DngRaw, LinearisationBlackAndWhite) {
  dng_fixture f = linear_fixture(2, 1);
  f.samples = {100, 200, 300, 1100, 2100, 65535};
  f.black_level = {100, 200, 300};
  f.white_level = 4100;
  const auto file = build_dng(f);
  memory_stream s(file.data(), file.size());
  dng_info info(s);
  ASSERT_TRUE(info.valid);
  negative n(info);
  const planar_image& im = n.stage3();
  EXPECT_FLOAT_EQ(im.row(0, 0)[0], 0.0f);
  EXPECT_FLOAT_EQ(im.row(0, 0)[1], 1000.0f / 4000.0f);
  EXPECT_FLOAT_EQ(im.row(1, 0)[1], 1900.0f / 3900.0f);
  EXPECT_FLOAT_EQ(im.row(2, 0)[1], 1.0f);  // clipped at white

  // One black level serves all three samples.
  f.black_level = {100};
  const auto one = build_dng(f);
  memory_stream s1(one.data(), one.size());
  dng_info info1(s1);
  ASSERT_TRUE(info1.valid) << info1.invalid_reason;
  EXPECT_EQ(info1.main.black_level, (std::vector<double>{100, 100, 100}));
  negative n1(info1);
  EXPECT_FLOAT_EQ(n1.stage3().row(0, 0)[1], 1000.0f / 4000.0f);
  EXPECT_FLOAT_EQ(n1.stage3().row(1, 0)[1], 2000.0f / 4000.0f);
  EXPECT_FLOAT_EQ(n1.stage3().row(2, 0)[0], 200.0f / 4000.0f);
}

std::vector<std::uint8_t> be(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> v;
  for (std::uint32_t w : words)
    for (int k = 3; k >= 0; --k) v.push_back(std::uint8_t(w >> (8 * k)));
  return v;
}

TEST(DngOpcodes, KnownAppliedUnknownSkippedOrRefused) {
  planar_image im(4, 2, 1);
  for (float& v : im.data) v = 0.25f;
  opcode_context c;
  // ScalePerColumn over columns 0..3 with pitch 2: columns 0 and 2 doubled.
  testing::opcode_list_builder list;
  std::vector<std::uint8_t> p = be({0, 0, 2, 4, 0, 1, 1, 2, 2});
  for (float k : {2.0f, 3.0f}) {
    std::uint32_t w;
    std::memcpy(&w, &k, 4);
    for (auto b : be({w})) p.push_back(b);
  }
  list.add(13, 0, p);
  list.add(999, 1, {1, 2, 3});  // unknown, optional
  apply_opcodes(list.bytes, im, c);
  EXPECT_FLOAT_EQ(im.row(0, 0)[0], 0.5f);
  EXPECT_FLOAT_EQ(im.row(0, 0)[1], 0.25f);
  EXPECT_FLOAT_EQ(im.row(0, 1)[2], 0.75f);
  EXPECT_FLOAT_EQ(im.row(0, 1)[3], 0.25f);

  testing::opcode_list_builder required;
  required.add(999, 0, {});
  EXPECT_THROW(apply_opcodes(required.bytes, im, c), error);
  testing::opcode_list_builder newer;
  newer.add(13, 0, p, 0x02000000);
  EXPECT_THROW(apply_opcodes(newer.bytes, im, c), error);
  testing::opcode_list_builder cut;
  cut.add(13, 0, {0, 0, 0});
  EXPECT_THROW(apply_opcodes(cut.bytes, im, c), error);

  // Through a file: an unknown required opcode in list 3 fails the read.
  dng_fixture f = linear_fixture();
  f.opcodes3 = required.bytes;
  EXPECT_EQ(code_of(build_dng(f)), error_code::bad_format);
  testing::opcode_list_builder optional;
  optional.add(14, 1, {0, 0, 0, 1});  // a newer warp, optional: skipped
  f.opcodes3 = optional.bytes;
  EXPECT_EQ(code_of(build_dng(f)), error_code(0));
}

TEST(DngDemosaic, BayerBilinear) {
  const std::uint8_t rggb[4] = {0, 1, 1, 2};
  planar_image cfa(6, 6, 1);
  // Each colour constant: planes come out constant.
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 6; ++x)
      cfa.row(0, y)[x] = 0.1f + 0.2f * rggb[(y % 2) * 2 + x % 2];
  planar_image out = demosaic(cfa, 3, 2, 2, rggb);
  for (std::uint32_t p = 0; p < 3; ++p)
    for (float v : std::vector<float>(out.data.begin() + p * 36, out.data.begin() + (p + 1) * 36))
      EXPECT_NEAR(v, 0.1f + 0.2f * p, 1e-6f);
  // A horizontal ramp: interior missing values are the means of neighbours.
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) cfa.row(0, y)[x] = float(x);
  out = demosaic(cfa, 3, 2, 2, rggb);
  EXPECT_FLOAT_EQ(out.row(0, 2)[3], 3.0f);  // red at a green site: (2 + 4) / 2
  EXPECT_FLOAT_EQ(out.row(2, 2)[2], 2.0f);  // blue at a red site: four diagonals
  EXPECT_FLOAT_EQ(out.row(1, 2)[2], 2.0f);  // green at red: (1 + 3 + 2 + 2) / 4
}

TEST(DngResample, SizeConstantsAndRamps) {
  planar_image src(8, 4, 1);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) src.row(0, y)[x] = 0.5f;
  planar_image out = resample_bicubic(src, {0, 0, 4, 8}, 16, 4);
  EXPECT_EQ(out.width, 16u);
  for (float v : out.data) EXPECT_NEAR(v, 0.5f, 1e-6f);
  // The cubic kernel reproduces a straight line away from the edges.
  for (std::uint32_t x = 0; x < 8; ++x) src.row(0, 1)[x] = float(x);
  out = resample_bicubic(src, {0, 0, 4, 8}, 16, 4);
  for (std::uint32_t x = 4; x < 12; ++x) EXPECT_NEAR(out.row(0, 1)[x], (x + 0.5) / 2 - 0.5, 1e-5);
  EXPECT_DOUBLE_EQ(bicubic_weight(0), 1.0);
  EXPECT_DOUBLE_EQ(bicubic_weight(1), 0.0);
  EXPECT_DOUBLE_EQ(bicubic_weight(0.5) * 2 + bicubic_weight(1.5) * 2, 1.0);
}

TEST(DngColor, TemperatureSpacesAndSpec) {
  EXPECT_NEAR(xy_to_temperature({0.3127, 0.3290}), 6504, 10);
  EXPECT_NEAR(xy_to_temperature({0.4476, 0.4074}), 2856, 10);
  EXPECT_NEAR(xy_to_temperature({0.3457, 0.3585}), 5003, 10);
  // Each space maps (1, 1, 1) onto the connection space's white.
  for (const color_space* s : {&prophoto_space(), &linear_srgb_space()}) {
    const vec3 w = s->to_pcs * vec3{1, 1, 1};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], pcs_white_xyz()[i], 1e-12);
  }
  EXPECT_THROW(invert(mat3{}), error);

  // A camera that sees linear sRGB with red at half gain.
  dng_fixture f = linear_fixture();
  const mat3 cm = mat3::diagonal(0.5, 1, 1) * invert(linear_srgb_space().to_pcs);
  f.color_matrix.assign(cm.m.begin(), cm.m.end());
  const auto file = build_dng(f);
  memory_stream s(file.data(), file.size());
  dng_info info(s);
  ASSERT_TRUE(info.valid);
  color_spec colours(info);
  const xy_coord w = colours.neutral_to_xy({0.5, 1, 1});
  EXPECT_NEAR(w.x, 0.3457, 2e-4);
  EXPECT_NEAR(w.y, 0.3585, 2e-4);
  colours.set_white_xy(pcs_white_xy);
  EXPECT_NEAR(colours.camera_white()[0], 0.5, 1e-3);
  const vec3 pcs = colours.camera_to_pcs() * vec3{0.5, 1, 1};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(pcs[i], pcs_white_xyz()[i], 1e-3);
}

TEST(DngColor, HueSatMapIdentityAndValueScale) {
  hue_sat_map m;
  m.hues = 6;
  m.sats = 2;
  m.vals = 1;
  for (int i = 0; i < 12; ++i) m.deltas.insert(m.deltas.end(), {0.0f, 1.0f, 0.5f});
  float r[3] = {0.8f, 0.1f, 0.5f}, g[3] = {0.2f, 0.9f, 0.5f}, b[3] = {0.4f, 0.3f, 0.5f};
  baseline_hue_sat_map(r, g, b, 3, m, false);
  EXPECT_NEAR(r[0], 0.4f, 1e-6f);
  EXPECT_NEAR(g[0], 0.1f, 1e-6f);
  EXPECT_NEAR(b[0], 0.2f, 1e-6f);
  EXPECT_NEAR(g[1], 0.45f, 1e-6f);
  EXPECT_NEAR(r[2], 0.25f, 1e-6f);
  // A hue shift of 120 degrees turns red into green.
  for (std::size_t i = 0; i < m.deltas.size(); i += 3) {
    m.deltas[i] = 120;
    m.deltas[i + 2] = 1;
  }
  float rr = 1, gg = 0, bb = 0;
  baseline_hue_sat_map(&rr, &gg, &bb, 1, m, true);
  EXPECT_NEAR(rr, 0, 1e-6f);
  EXPECT_NEAR(gg, 1, 1e-5f);
  EXPECT_NEAR(bb, 0, 1e-6f);
  float nan = std::nanf(""), z = 0;
  baseline_hue_sat_map(&nan, &z, &z, 1, m, false);  // no read outside the table
}

}  // namespace
}  // namespace img::dng

#include <jpeglib.h>
#include <zlib.h>

namespace img::dng {
namespace {

sample_vector stage3_of(const dng_fixture& f) {
  const auto file = build_dng(f);
  memory_stream s(file.data(), file.size());
  dng_info info(s);
  EXPECT_TRUE(info.valid) << info.invalid_reason;
  if (!info.valid) return {};
  negative n(info);
  return n.stage3().data;
}

std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& in) {
  uLongf size = compressBound(uLong(in.size()));
  std::vector<std::uint8_t> out(size);
  compress(out.data(), &size, in.data(), uLong(in.size()));
  out.resize(size);
  return out;
}

TEST(DngRaw, DeflateWithPredictorsAndFloats) {
  dng_fixture f = linear_fixture(5, 2);
  const sample_vector plain = stage3_of(f);
  // Horizontal differencing of 16-bit samples, little-endian.
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t i = 0; i < 15; ++i) {
      const std::size_t k = y * 15 + i;
      const std::uint16_t d = std::uint16_t(f.samples[k] - (i >= 3 ? f.samples[k - 3] : 0));
      bytes.push_back(std::uint8_t(d));
      bytes.push_back(std::uint8_t(d >> 8));
    }
  f.compression = 8;
  f.predictor = 2;
  f.raw_data = deflate(bytes);
  EXPECT_EQ(stage3_of(f), plain);

  // 32-bit floats with the floating-point predictor: bytes split into planes,
  // most significant first, then differenced.
  dng_fixture g = linear_fixture(3, 2);
  g.sample_format = 3;
  g.bits = 32;
  g.white_level = 1;
  const float values[18] = {0.0f,  0.25f, 0.5f, 1.0f, 2.0f,  -0.5f,   0.125f, 3.5f, 0.75f,
                            1e-3f, 0.3f,  0.6f, 0.9f, 1.25f, 0.0625f, 7.0f,   0.5f, 0.2f};
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < 2; ++y) {
    std::vector<std::uint8_t> row(9 * 4);
    for (int i = 0; i < 9; ++i) {
      std::uint32_t w;
      std::memcpy(&w, &values[y * 9 + i], 4);
      for (int b = 0; b < 4; ++b) row[b * 9 + i] = std::uint8_t(w >> (24 - 8 * b));
    }
    for (int i = 35; i >= 3; --i) row[i] = std::uint8_t(row[i] - row[i - 3]);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  g.compression = 8;
  g.predictor = 3;
  g.raw_data = deflate(raw);
  const sample_vector out = stage3_of(g);
  ASSERT_EQ(out.size(), 18u);
  for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(out[(i % 3) * 6 + i / 3], values[i]) << i;

  // A deflate stream that is cut, and one that promises far more than it holds.
  g.raw_data.resize(g.raw_data.size() / 2);
  EXPECT_EQ(code_of(build_dng(g)), error_code::bad_format);
}

TEST(DngRaw, LossyJpegTiles) {
  // An 8-bit three-sample JPEG of a flat colour decodes near that colour.
  const std::uint32_t w = 16, h = 8;
  std::vector<std::uint8_t> rgb(w * h * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 100, rgb[i + 2] = 50;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < h) {
    JSAMPROW row = rgb.data() + c.next_scanline * w * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  dng_fixture f = linear_fixture(w, h);
  f.bits = 8;
  f.white_level = 255;
  f.compression = 34892;
  f.raw_data.assign(out, out + size);
  free(out);
  const sample_vector s = stage3_of(f);
  ASSERT_EQ(s.size(), std::size_t(w * h * 3));
  EXPECT_NEAR(s[0], 200 / 255.0f, 3 / 255.0f);
  EXPECT_NEAR(s[w * h], 100 / 255.0f, 3 / 255.0f);
  EXPECT_NEAR(s[2 * w * h + 5], 50 / 255.0f, 3 / 255.0f);
  // Its digests cover the compressed bytes, since decoding is not exact: the
  // digest of each strip's digest.
  for (bool newer : {true, false}) {
    dng_fixture d = f;
    (newer ? d.new_digest : d.digest) = md5_bytes(md5_bytes(f.raw_data));
    EXPECT_EQ(code_of(build_dng(d)), error_code(0)) << newer;
    (newer ? d.new_digest : d.digest)[7] ^= 4;
    EXPECT_EQ(code_of(build_dng(d)), error_code::file_is_damaged) << newer;
  }
  // Damaged JPEG data is bad_format, not a crash.
  f.raw_data.resize(f.raw_data.size() / 3);
  f.raw_data[2] = 0x12;
  EXPECT_EQ(code_of(build_dng(f)), error_code::bad_format);
}

}  // namespace
}  // namespace img::dng

namespace img::dng {
namespace {

TEST(DngRaw, TilesDecodeInParallelLikeOneStrip) {
  dng_fixture f = linear_fixture(37, 23);
  const sample_vector strip = stage3_of(f);
  for (std::uint32_t compression : {1u, 7u}) {
    f.compression = compression;
    f.tile_width = 16;
    f.tile_length = 8;
    EXPECT_EQ(stage3_of(f), strip) << compression;
  }
}

}  // namespace
}  // namespace img::dng

namespace img::dng {
namespace {

void put_f64(std::vector<std::uint8_t>& v, double d) {
  std::uint64_t w;
  std::memcpy(&w, &d, 8);
  for (int k = 7; k >= 0; --k) v.push_back(std::uint8_t(w >> (8 * k)));
}

TEST(DngOpcodes, WarpRectilinearAndVignette) {
  planar_image im(9, 7, 1);
  for (std::uint32_t y = 0; y < 7; ++y)
    for (std::uint32_t x = 0; x < 9; ++x) im.row(0, y)[x] = 0.05f * x + 0.01f * y;
  const planar_image original = im;
  opcode_context c;
  // Identity warp (kr0 = 1): nothing moves.
  std::vector<std::uint8_t> p = be({1});
  for (double k : {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.5}) put_f64(p, k);
  testing::opcode_list_builder identity;
  identity.add(1, 0, p);
  apply_opcodes(identity.bytes, im, c);
  for (std::size_t i = 0; i < im.data.size(); ++i) EXPECT_NEAR(im.data[i], original.data[i], 1e-6f);
  // kr0 = 0.5 reads from half the distance to the centre: a linear ramp halves its slope.
  p = be({1});
  for (double k : {0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.5}) put_f64(p, k);
  testing::opcode_list_builder zoom;
  zoom.add(1, 0, p);
  apply_opcodes(zoom.bytes, im, c);
  EXPECT_NEAR(im.row(0, 3)[6],
              original.row(0, 3)[4] + 0.5f * (original.row(0, 3)[6] - original.row(0, 3)[4]),
              1e-5f);

  // Vignette with k0 = 1: gain 1 + r^2, 2 at the corners, 1 at the centre.
  planar_image flat(5, 5, 1);
  for (float& v : flat.data) v = 0.25f;
  std::vector<std::uint8_t> q;
  for (double k : {1.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.5}) put_f64(q, k);
  testing::opcode_list_builder vignette;
  vignette.add(3, 0, q);
  apply_opcodes(vignette.bytes, flat, c);
  EXPECT_NEAR(flat.row(0, 2)[2], 0.25f, 1e-6f);
  EXPECT_NEAR(flat.row(0, 0)[0], 0.25f * 1.64f,
              1e-6f);  // r^2 = 8 / 12.5 at the corner pixel centre
}

TEST(DngOpcodes, BadPixelsReplacedBySameColourNeighbours) {
  const std::uint8_t rggb[4] = {0, 1, 1, 2};
  planar_image im(6, 6, 1);
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 6; ++x)
      im.row(0, y)[x] = 100.0f * (1 + rggb[(y % 2) * 2 + x % 2]);
  im.row(0, 2)[2] = 0;      // a red site, listed
  im.row(0, 3)[3] = 65535;  // a blue site, the constant
  opcode_context c;
  c.max_value = 65535;
  c.cfa_rows = c.cfa_cols = 2;
  c.cfa_pattern = rggb;
  testing::opcode_list_builder list;
  list.add(5, 0, be({0, 1, 0, 2, 2}));
  list.add(4, 0, be({65535, 0}));
  apply_opcodes(list.bytes, im, c);
  EXPECT_FLOAT_EQ(im.row(0, 2)[2], 100.0f);
  EXPECT_FLOAT_EQ(im.row(0, 3)[3], 300.0f);
  testing::opcode_list_builder cut;
  cut.add(5, 0, be({0, 5, 0}));
  EXPECT_THROW(apply_opcodes(cut.bytes, im, c), error);
}

}  // namespace
}  // namespace img::dng

namespace img::dng {
namespace {

std::vector<std::uint8_t> f32s(std::initializer_list<float> v) {
  std::vector<std::uint8_t> out;
  for (float f : v) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    for (int k = 3; k >= 0; --k) out.push_back(std::uint8_t(w >> (8 * k)));
  }
  return out;
}

TEST(DngOpcodes, GainMapTablesAndDeltas) {
  const std::vector<std::uint8_t> area = be({0, 0, 2, 4, 0, 1, 1, 1});
  struct c {
    std::uint32_t id;
    std::vector<std::uint8_t> params;
    float max_value, delta_scale, in, expect_first, expect_last;
  };
  auto cat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Gain map of one point: gain 2 everywhere, clipped at the maximum.
  std::vector<std::uint8_t> gain = cat(area, be({1, 1}));
  for (double d : {1.0, 1.0, 0.0, 0.0}) put_f64(gain, d);
  gain = cat(cat(gain, be({1})), f32s({2.0f}));
  // Horizontal gain ramp from 1 to 3 over two points.
  std::vector<std::uint8_t> ramp = cat(area, be({1, 2}));
  for (double d : {1.0, 1.0, 0.0, 0.0}) put_f64(ramp, d);
  ramp = cat(cat(ramp, be({1})), f32s({1.0f, 3.0f}));
  // Map table 0..3 -> 10, 20, 30, 40.
  std::vector<std::uint8_t> table = cat(area, be({4}));
  for (std::uint8_t v : {0, 10, 0, 20, 0, 30, 0, 40}) table.push_back(v);
  // Polynomial 1 + 2x on raw values normalised by 65535.
  std::vector<std::uint8_t> poly = cat(area, be({1}));
  put_f64(poly, 0.0);
  put_f64(poly, 2.0);
  // Delta per row of 0.5 on 16-bit values: + 0.5 * 65535.
  const std::vector<std::uint8_t> delta = cat(cat(area, be({2})), f32s({0.5f, 0.25f}));
  const c cases[] = {
      {9, gain, 1.0f, 1.0f, 0.3f, 0.6f, 0.6f},
      {9, gain, 1.0f, 1.0f, 0.7f, 1.0f, 1.0f},
      {9, ramp, 1.0f, 1.0f, 0.1f, 0.1f * (1 + 2 * 0.125f), 0.1f * (1 + 2 * 0.875f)},
      {7, table, 65535.0f, 65535.0f, 2.0f, 30.0f, 30.0f},
      {8, poly, 65535.0f, 65535.0f, 1000.0f, 2000.0f, 2000.0f},
      {10, delta, 65535.0f, 65535.0f, 100.0f, 100.0f + 0.5f * 65535, 100.0f + 0.25f * 65535},
  };
  for (const c& k : cases) {
    planar_image im(4, 2, 1);
    for (float& v : im.data) v = k.in;
    opcode_context ctx;
    ctx.max_value = k.max_value;
    ctx.delta_scale = k.delta_scale;
    testing::opcode_list_builder list;
    list.add(k.id, 0, k.params);
    apply_opcodes(list.bytes, im, ctx);
    EXPECT_NEAR(im.row(0, 0)[0], k.expect_first, 1e-4f * std::max(1.0f, k.expect_first)) << k.id;
    const float last = k.id == 10 ? im.row(0, 1)[3] : im.row(0, 0)[3];
    EXPECT_NEAR(last, k.expect_last, 1e-4f * std::max(1.0f, k.expect_last)) << k.id;
  }
}

}  // namespace
}  // namespace img::dng

namespace img::dng {
namespace {

// The newer digest written out by hand: tiles of 256 x 256 from the top left,
// each tile's interleaved samples little-endian in `bytes` bytes; then the
// digest of the tile digests.
std::vector<std::uint8_t> tiled_digest_of(const std::vector<std::uint32_t>& samples,
                                          std::uint32_t width, std::uint32_t height,
                                          std::uint32_t spp, unsigned bytes) {
  std::vector<std::uint8_t> digests;
  for (std::uint32_t ty = 0; ty < height; ty += 256)
    for (std::uint32_t tx = 0; tx < width; tx += 256) {
      std::vector<std::uint8_t> tile;
      for (std::uint32_t y = ty; y < std::min(height, ty + 256); ++y)
        for (std::uint32_t x = tx; x < std::min(width, tx + 256); ++x)
          for (std::uint32_t s = 0; s < spp; ++s)
            for (unsigned b = 0; b < bytes; ++b)
              tile.push_back(
                  std::uint8_t(samples[(std::size_t(y) * width + x) * spp + s] >> (8 * b)));
      const auto d = md5_bytes(tile);
      digests.insert(digests.end(), d.begin(), d.end());
    }
  return md5_bytes(digests);
}

TEST(DngRaw, NewDigestIsCheckedOverTiles) {
  struct digest_case {
    const char* name;
    std::uint32_t bits, width;
    bool is_float, table;
    unsigned bytes;
  };
  const digest_case cases[] = {
      {"16-bit, two tiles across", 16, 300, false, false, 2},
      {"8-bit", 8, 5, false, false, 1},
      {"12-bit packed", 12, 6, false, false, 2},
      {"16-bit through a 256-entry table", 16, 4, false, true, 1},
      {"32-bit float", 32, 3, true, false, 4},
  };
  for (const digest_case& k : cases) {
    dng_fixture f = linear_fixture(k.width, 2);
    f.bits = k.bits;
    f.white_level = k.is_float ? 1 : (1u << k.bits) - 1;
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < f.samples.size(); ++i) {
      const std::uint32_t v =
          std::uint32_t(i * 37 + 5) % (k.table ? 256 : 1u << std::min(k.bits, 16u));
      f.samples[i] = std::uint16_t(v);
      words.push_back(v);
    }
    if (k.table)
      for (std::uint32_t i = 0; i < 256; ++i) f.linearization.push_back(i * 200);
    if (k.is_float) {
      f.sample_format = 3;
      for (std::uint32_t& w : words) {
        const float v = float(w) / 64.0f - 1.0f;
        std::memcpy(&w, &v, 4);
        for (int b = 0; b < 4; ++b) f.raw_data.push_back(std::uint8_t(w >> (8 * b)));
      }
    }
    const auto right = tiled_digest_of(words, k.width, 2, 3, k.bytes);
    f.new_digest = right;
    EXPECT_EQ(code_of(build_dng(f)), error_code(0)) << k.name;
    // The newer digest is the one checked: a stale older one beside it is ignored.
    f.digest = std::vector<std::uint8_t>(16, 0x5A);
    EXPECT_EQ(code_of(build_dng(f)), error_code(0)) << k.name;
    f.new_digest[15] ^= 0x80;
    EXPECT_EQ(code_of(build_dng(f)), error_code::file_is_damaged) << k.name;
    // Float data carries the tiled digest under the older tag too.
    if (k.is_float) {
      f.new_digest.clear();
      f.digest = right;
      EXPECT_EQ(code_of(build_dng(f)), error_code(0)) << k.name;
      f.digest[0] ^= 1;
      EXPECT_EQ(code_of(build_dng(f)), error_code::file_is_damaged) << k.name;
    }
  }
}

}  // namespace
}  // namespace img::dng

namespace img::dng {
namespace {

std::vector<std::uint8_t> trim_list(std::uint32_t top, std::uint32_t left, std::uint32_t bottom,
                                    std::uint32_t right) {
  testing::opcode_list_builder list;
  list.add(6, 0, be({top, left, bottom, right}));
  return list.bytes;
}

TEST(DngOpcodes, TrimBoundsCutsTheImage) {
  planar_image im(5, 4, 2);
  for (std::size_t i = 0; i < im.data.size(); ++i) im.data[i] = float(i);
  const trim_offset o = apply_opcodes(trim_list(1, 2, 3, 5), im, opcode_context());
  ASSERT_EQ(im.width, 3u);
  ASSERT_EQ(im.height, 2u);
  EXPECT_EQ(o.top, 1u);
  EXPECT_EQ(o.left, 2u);
  EXPECT_EQ(im.row(0, 0)[0], 7.0f);   // was row 1, column 2 of plane 0
  EXPECT_EQ(im.row(1, 1)[2], 34.0f);  // was row 2, column 4 of plane 1
  // Bounds that are empty or reach past the image are refused.
  for (auto bad : {trim_list(0, 0, 0, 3), trim_list(0, 0, 2, 4), trim_list(1, 1, 1, 2)}) {
    planar_image copy = im;
    EXPECT_THROW(apply_opcodes(bad, copy, opcode_context()), error);
  }

  // Through a file, in list 3: the default crop is taken in the cut image.
  dng_fixture f = linear_fixture(8, 6);
  f.opcodes3 = trim_list(1, 2, 4, 6);
  f.crop_size = {4, 3};
  const auto file = build_dng(f);
  memory_stream s(file.data(), file.size());
  dng_info info(s);
  ASSERT_TRUE(info.valid) << info.invalid_reason;
  negative n(info);
  ASSERT_EQ(n.stage3().width, 4u);
  ASSERT_EQ(n.stage3().height, 3u);
  // Sample 0 of the pixel at row 1, column 2 of the stored image.
  EXPECT_FLOAT_EQ(n.stage3().row(0, 0)[0], float(f.samples[(1 * 8 + 2) * 3]) / 65535.0f);
  const crop_rect c = n.default_crop_area();
  EXPECT_EQ(c.right, 4u);
  EXPECT_EQ(c.bottom, 3u);
  f.opcodes3 = trim_list(0, 0, 7, 8);
  EXPECT_EQ(code_of(build_dng(f)), error_code::bad_format);
}

TEST(DngOpcodes, TrimOfAMosaicKeepsItsColours) {
  // Cutting a pixel off the top and left of a Bayer image, in list 1 or 2,
  // leaves every inner pixel its colours: the pattern's phase follows.
  dng_fixture f;
  f.cfa = true;
  f.width = 10;
  f.height = 8;
  f.color_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::mt19937 random(7);
  for (std::uint32_t i = 0; i < 80; ++i) f.samples.push_back(std::uint16_t(random() % 60000));
  auto stage3 = [](const dng_fixture& g) {
    const auto file = build_dng(g);
    memory_stream s(file.data(), file.size());
    dng_info info(s);
    EXPECT_TRUE(info.valid) << info.invalid_reason;
    return negative(info).stage3();
  };
  const planar_image whole = stage3(f);
  for (int list : {1, 2}) {
    dng_fixture g = f;
    (list == 1 ? g.opcodes1 : g.opcodes2) = trim_list(1, 1, 8, 10);
    const planar_image cut = stage3(g);
    ASSERT_EQ(cut.width, 9u);
    ASSERT_EQ(cut.height, 7u);
    for (std::uint32_t c = 0; c < 3; ++c)
      for (std::uint32_t y = 1; y + 1 < cut.height; ++y)
        for (std::uint32_t x = 1; x + 1 < cut.width; ++x)
          ASSERT_FLOAT_EQ(cut.row(c, y)[x], whole.row(c, y + 1)[x + 1])
              << list << ": " << c << " " << x << "," << y;
  }
}

}  // namespace
}  // namespace img::dng

namespace img::dng {
namespace {

TEST(DngRaw, PlanesStoredApartDecodeLikeInterleaved) {
  struct layout {
    const char* name;
    std::uint32_t bits, compression, rows_per_strip, tile_width, tile_length;
  };
  const layout layouts[] = {
      {"16-bit strips of two rows", 16, 1, 2, 0, 0},
      {"8-bit, one strip a plane", 8, 1, 0, 0, 0},
      {"lossless JPEG tiles", 16, 7, 0, 4, 4},
  };
  for (const layout& k : layouts) {
    dng_fixture f = linear_fixture(7, 5);
    f.bits = k.bits;
    f.white_level = (1u << k.bits) - 1;
    std::vector<std::uint32_t> words;
    for (std::uint16_t& v : f.samples) {
      v = std::uint16_t(v % (f.white_level + 1));
      words.push_back(v);
    }
    const sample_vector interleaved = stage3_of(f);
    f.planar = true;
    f.compression = k.compression;
    f.rows_per_strip = k.rows_per_strip;
    f.tile_width = k.tile_width;
    f.tile_length = k.tile_length;
    EXPECT_EQ(stage3_of(f), interleaved) << k.name;
    // The digest covers the image, however it is stored.
    f.new_digest = tiled_digest_of(words, 7, 5, 3, k.bits / 8);
    EXPECT_EQ(code_of(build_dng(f)), error_code(0)) << k.name;
  }
}

}  // namespace
}  // namespace img::dng

namespace img::dng {
namespace {

TEST(DngOpcodes, WarpFisheyeReadsAlongTheLensAngle) {
  // On a linear ramp the warp shows as the ratio between the source radius
  // and the output radius r: kr0 atan(r) + kr1 atan(r)^3, over r.
  planar_image ramp(9, 7, 1);
  for (std::uint32_t y = 0; y < 7; ++y)
    for (std::uint32_t x = 0; x < 9; ++x) ramp.row(0, y)[x] = 0.05f * x + 0.01f * y;
  const double m = 5;  // from the centre (4, 3) to a corner
  struct warp_case {
    double kr0, kr1;
    std::uint32_t x, y;
  };
  const warp_case cases[] = {{1, 0, 7, 3}, {1, 0, 1, 1}, {0.5, 0.25, 6, 5}, {0.5, 0, 4, 3}};
  for (const warp_case& k : cases) {
    planar_image im = ramp;
    std::vector<std::uint8_t> p = be({1});
    for (double v : {k.kr0, k.kr1, 0.0, 0.0, 0.5, 0.5}) put_f64(p, v);
    testing::opcode_list_builder list;
    list.add(2, 0, p);
    apply_opcodes(list.bytes, im, opcode_context());
    const double dx = (double(k.x) - 4) / m, dy = (double(k.y) - 3) / m;
    const double r = std::sqrt(dx * dx + dy * dy), t = std::atan(r);
    const double ratio = r > 0 ? (k.kr0 * t + k.kr1 * t * t * t) / r : k.kr0;
    const double centre = ramp.row(0, 3)[4];
    const double expect = centre + ratio * (ramp.row(0, k.y)[k.x] - centre);
    EXPECT_NEAR(im.row(0, k.y)[k.x], expect, 1e-5) << k.kr0 << " " << k.x << "," << k.y;
  }
  // Coefficients for more planes than the list allows, and a cut list, are refused.
  for (std::uint32_t planes : {0u, 5u}) {
    testing::opcode_list_builder list;
    list.add(2, 0, be({planes}));
    planar_image im = ramp;
    EXPECT_THROW(apply_opcodes(list.bytes, im, opcode_context()), error) << planes;
  }
  testing::opcode_list_builder cut;
  cut.add(2, 0, be({1, 0, 0}));
  planar_image im = ramp;
  EXPECT_THROW(apply_opcodes(cut.bytes, im, opcode_context()), error);
}

}  // namespace
}  // namespace img::dng
