/*
 * Checks the conversion of byte, packed and half images into 8-bit display images, in place and
 * into a second object. Most expected values are read from the transfer's own tables at the source
 * sample, so they test indexing, plane order and carried attributes; fixed golden numbers pin what
 * the default tables hold. Test pictures come from seeded generators or index formulas, which
 * makes a failure repeatable. The hue/saturation row is compared with a scalar model that copies
 * its two kinds of rounding. The last test installs the process-wide display hook and leaves it
 * installed.
 */
#include "color/display_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "color/transfer.h"
#include "foundation/channel_view.h"
#include "foundation/curves.h"
#include "foundation/display_conversion.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"

namespace img {
namespace {

// Codes must lie in 0-1023, since nothing is masked: a green of 1024 would carry into red's lowest
// bit. pack_codes(1, 1, 1) is 0x401004, and bits 0-1 stay zero.
std::uint32_t pack_codes(int r, int g, int b) {
  return std::uint32_t(r) << 22 | std::uint32_t(g) << 12 | std::uint32_t(b) << 2;
}

// i counts pixels, not bytes. The swap yields big-endian storage on a little-endian host, and
// memcpy avoids alignment and aliasing trouble in a byte plane.
void put32(image& img, int p, std::int64_t i, std::uint32_t w, bool big_endian) {
  if (big_endian) w = __builtin_bswap32(w);
  std::memcpy(img.planes[p].data() + 4 * i, &w, 4);
}

void put16(image& img, int p, std::int64_t i, std::uint16_t h) {
  std::memcpy(img.planes[p].data() + 2 * i, &h, 2);
}

image random_bytes(const char* letters, int w, int h, unsigned seed) {
  image img(letters, 8, w, h);
  std::mt19937 rng(seed);
  for (auto& p : img.planes)
    for (auto& v : p) v = static_cast<std::uint8_t>(rng());
  // Non-default attributes let a test notice when a conversion fails to carry them over.
  img.path = "frame.0001.png";
  img.frame_number = 1;
  img.center[0] = 3;
  img.metadata["k"] = "v";
  return img;
}

TEST(DisplayTransfer, DefaultTransferLeavesBytesAlone) {
  const transfer t;
  image src = random_bytes("BGRA", 13, 3, 1);
  EXPECT_TRUE(is_display_ready(src, t));
  image dst;
  convert_with_transfer(dst, src, t);
  EXPECT_EQ(dst, src);
  image in_place = src;
  apply_transfer(in_place, t);
  EXPECT_EQ(in_place, src);
  transfer sat;
  sat.set_saturation(1, 90);
  EXPECT_FALSE(is_display_ready(src, sat));
  sat.set_cc_disabled(true);  // readiness looks at hue and saturation all the same
  EXPECT_FALSE(is_display_ready(src, sat));
  EXPECT_FALSE(is_display_ready(image("U", 32, 2, 2), t));
}

TEST(DisplayTransfer, SaturationZeroGreysInGroupsAndTail) {
  transfer t;
  for (int c = 0; c < 3; ++c) t.set_saturation(c, 0);
  // 13 pixels: a group of eight, a group of four, one tail pixel.
  image img("BGR", 8, 13, 2);
  std::fill(img.planes[2].begin(), img.planes[2].end(), 255);
  EXPECT_FALSE(is_display_ready(img, t));
  apply_transfer(img, t);
  // Only red is lit, with a grey weight of 54 in 256: 54 * 255 = 13770. The groups truncate, 13770
  // >> 8 = 53, while the tail pixel at x = 12 rounds, (13770 + 128) >> 8 = 54.
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 13; ++x)
        EXPECT_EQ(img.planes[p][y * 13 + x], x < 12 ? 53 : 54) << p << " " << x;
}

// Scalar model of the hue/saturation row: groups of four, then the rounded tail.
void hue_saturation_model(std::uint8_t* b, std::uint8_t* g, std::uint8_t* r, int n,
                          const std::int32_t* m) {
  for (int i = 0; i < n; ++i) {
    // Sources are copied in matrix column order, red first, although the planes are passed blue
    // first.
    const int s[3] = {r[i], g[i], b[i]};
    int out[3];
    for (int row = 0; row < 3; ++row) {
      // n / 4 * 4 is the number of pixels in whole groups: for n = 13, pixels 0-11 take this
      // branch and pixel 12 the other.
      if (i < n / 4 * 4) {
        int sum = 0;
        for (int k = 0; k < 3; ++k) {
          // Each product loses its fraction before the sum, and the sum saturates at 16 bits after
          // each term. Weights 85, 85, 86 on white give 84 + 84 + 85 = 253, where the tail would
          // give 255.
          const int term = std::clamp((std::int16_t(m[row * 3 + k]) * s[k]) >> 8, -32768, 32767);
          sum = std::clamp(sum + term, -32768, 32767);
        }
        out[row] = std::clamp(sum, 0, 255);
      } else {
        const int sum = m[row * 3] * s[0] + m[row * 3 + 1] * s[1] + m[row * 3 + 2] * s[2];
        // The full-precision sum is limited to 65280 = 255 * 256 before rounding, so the result
        // cannot exceed (65280 + 128) >> 8 = 255.
        out[row] = (std::min(std::max(sum, 0), 65280) + 128) >> 8;
      }
    }
    r[i] = out[0], g[i] = out[1], b[i] = out[2];
  }
}

TEST(DisplayTransfer, HueSaturationRowMatchesModel) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    // Lengths run through 0-20, covering the empty row, rows shorter than a group, and groups
    // followed by tails of one to three pixels.
    const int n = trial % 21;
    transfer t;
    for (int c = 0; c < 3; ++c) {
      t.set_hue(c, static_cast<int>(rng() % 361) - 180);
      t.set_saturation(c, static_cast<int>(rng() % 300));
    }
    const auto m = t.hue_saturation_matrix();
    // Set 0 goes through the kernel and set 1 through the model; both start with the same bytes,
    // in blue, green, red order.
    std::vector<std::uint8_t> planes[2][3];
    for (auto& p : planes[0]) {
      p.resize(n);
      for (auto& v : p) v = static_cast<std::uint8_t>(rng());
    }
    for (int c = 0; c < 3; ++c) planes[1][c] = planes[0][c];
    hue_saturation_row(planes[0][0].data(), planes[0][1].data(), planes[0][2].data(), n, m.data());
    hue_saturation_model(planes[1][0].data(), planes[1][1].data(), planes[1][2].data(), n,
                         m.data());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(planes[0][c], planes[1][c]) << trial;
  }
}

TEST(DisplayTransfer, ChannelTablesMapOnlyChangedChannels) {
  transfer t;
  t.set_gain(2, 200);
  // 7 x 3 samples: words of four and a tail of one.
  const image src = random_bytes("BGRA", 7, 3, 2);
  image dst;
  convert_with_transfer(dst, src, t);
  const std::uint8_t* table = t.byte_table();
  // Gain was changed on channel 2 alone, so blue, green and alpha must come through byte for byte.
  // Red's section of the table starts at 2 * 256 = 512.
  EXPECT_EQ(dst.planes[0], src.planes[0]);
  EXPECT_EQ(dst.planes[1], src.planes[1]);
  EXPECT_EQ(dst.planes[3], src.planes[3]);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(dst.planes[2][i], table[512 + src.planes[2][i]]) << i;
  EXPECT_EQ(dst.path, src.path);
  EXPECT_EQ(dst.metadata, src.metadata);
  image in_place = src;
  apply_transfer(in_place, t);
  EXPECT_EQ(in_place.planes, dst.planes);
}

TEST(DisplayTransfer, LuminanceUsesChannelZeroAndNoHuePass) {
  transfer t;
  t.set_gain(0, 50);
  // Zero saturation would alter a colour image; here it must have no effect, because the single
  // plane goes only through channel 0's table.
  t.set_saturation(0, 0);
  const image src = random_bytes("L", 5, 5, 3);
  image dst;
  convert_with_transfer(dst, src, t);
  ASSERT_EQ(dst.channels[0], 'L');
  EXPECT_EQ(dst.channels[1], 0);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(dst.planes[0][i], t.byte_table()[src.planes[0][i]]);
}

TEST(DisplayTransfer, PackedBigAndLittleEndianGiveTheSameBgra) {
  transfer t;
  t.set_exposure(1, 50);
  const int w = 9, h = 2;
  image be("UA", 32, w, h), le("uA", 32, w, h);
  for (image* img : {&be, &le}) {
    // The constructor takes one depth for both channels, so alpha is brought down to one byte per
    // pixel by hand.
    img->planes[1].resize(w * h);
    img->bits[1] = 8;
  }
  std::mt19937 rng(4);
  for (int i = 0; i < w * h; ++i) {
    const int r = rng() % 1024, g = rng() % 1024, b = rng() % 1024;
    const std::uint32_t word = pack_codes(r, g, b) | (rng() & 3);  // bits 0-1 ignored
    put32(be, 0, i, word, true);
    put32(le, 0, i, word, false);
    be.planes[1][i] = le.planes[1][i] = static_cast<std::uint8_t>(i * 11);
  }
  image a, b;
  convert_with_transfer(a, be, t);
  convert_with_transfer(b, le, t);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::string(a.channels.data(), 4), "BGRA");
  EXPECT_EQ(a.bits[3], 8);
  EXPECT_EQ(a.planes[3], be.planes[1]);
  const std::uint8_t* table = t.log_table();
  for (int i = 0; i < w * h; ++i) {
    std::uint32_t word;
    // The little-endian image can be read back without a swap on a little-endian host, so it
    // supplies the codes for the expected values.
    std::memcpy(&word, le.planes[0].data() + 4 * i, 4);
    EXPECT_EQ(a.planes[0][i], table[(word >> 2) & 1023]);
    EXPECT_EQ(a.planes[1][i], table[1024 + ((word >> 12) & 1023)]);
    EXPECT_EQ(a.planes[2][i], table[2048 + (word >> 22)]);
  }
  // The in-place form must also turn two channels into four, ending equal to the separate result.
  apply_transfer(le, t);
  EXPECT_EQ(le, b);
}

TEST(DisplayTransfer, HalfPlanesThroughHalfTableAlphaAsBytes) {
  transfer t;
  t.set_gamma(1, 120);
  const int w = 6, h = 3;
  image src("BGRA", 16, w, h);
  std::mt19937 rng(5);
  // Random bit patterns include infinities and NaNs; each is a valid index, as a channel's table
  // section has 65536 entries.
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < w * h; ++i) put16(src, p, i, static_cast<std::uint16_t>(rng()));
  put16(src, 3, 0, float_to_half(-0.5f));
  put16(src, 3, 1, float_to_half(0.5f));
  put16(src, 3, 2, float_to_half(2.0f));
  image dst;
  convert_with_transfer(dst, src, t);
  ASSERT_EQ(std::string(dst.channels.data(), 4), "BGRA");
  for (int p = 0; p < 4; ++p) EXPECT_EQ(dst.bits[p], 8);
  const std::uint8_t* table = t.half_table();
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < w * h; ++i) {
      std::uint16_t s;
      std::memcpy(&s, src.planes[p].data() + 2 * i, 2);
      EXPECT_EQ(dst.planes[p][i], table[p * 65536 + s]);
    }
  // Alpha skips the table: it is clamped to 0-1 and truncated, so 0.5 * 255 = 127.5 becomes 127.
  EXPECT_EQ(dst.planes[3][0], 0);
  EXPECT_EQ(dst.planes[3][1], 127);
  EXPECT_EQ(dst.planes[3][2], 255);
}

// Golden values: a default transfer maps each input form as its table says.
TEST(DisplayTransfer, DefaultTransferGoldenValuesPerForm) {
  // Half 0x3800 is 0.5, whose sRGB encoding 0.735 * 255 rounds to 188. 0xbc00 is -1 and clamps to
  // 0; 0x7c00 is infinity and clamps to 255.
  const transfer t;
  const struct {
    const char* form;
    std::uint32_t sample;
    int expected;
  } cases[] = {
      {"byte", 0, 0},        {"byte", 77, 77},    {"byte", 255, 255},    {"packed", 685, 255},
      {"packed", 95, 0},     {"packed", 300, 57}, {"packed", 1023, 255}, {"half", 0x3800, 188},
      {"half", 0x3c00, 255}, {"half", 0x0000, 0}, {"half", 0xbc00, 0},   {"half", 0x7c00, 255},
  };
  for (const auto& c : cases) {
    image src;
    const std::string form = c.form;
    if (form == "byte") {
      src.create("BGR", 8, 1, 1);
      for (int p = 0; p < 3; ++p) src.planes[p][0] = static_cast<std::uint8_t>(c.sample);
    } else if (form == "packed") {
      src.create("U", 32, 1, 1);
      put32(src, 0, 0, pack_codes(c.sample, c.sample, c.sample), true);
    } else {
      src.create("BGR", 16, 1, 1);
      for (int p = 0; p < 3; ++p) put16(src, p, 0, static_cast<std::uint16_t>(c.sample));
    }
    image dst;
    convert_with_transfer(dst, src, t);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(dst.planes[p][0], c.expected) << form << c.sample;
  }
}

TEST(DisplayTransfer, EmptyImageAndDisabledHue) {
  transfer t;
  t.set_gain(0, 120);
  image src;
  src.path = "a.dpx";
  src.frame_number = 4;
  // The destination starts with pixels, so the test also shows that an empty source clears it
  // while path and frame number still arrive.
  image dst("BGR", 8, 4, 4);
  convert_with_transfer(dst, src, t);
  EXPECT_EQ(dst.channels[0], 0);
  EXPECT_EQ(dst.path, "a.dpx");
  EXPECT_EQ(dst.frame_number, 4);
  transfer off;
  off.set_hue(0, 90);
  off.set_cc_disabled(true);
  const image pic = random_bytes("BGR", 5, 2, 8);
  image out = pic;
  apply_transfer(out, off);
  EXPECT_EQ(out, pic);
}

// Preload workers convert on their own threads, each with its own copy of the layer's transfer
// (copied while its tables are stale): every copy gives the single-thread result.
TEST(DisplayTransfer, CopiesConvertIndependentlyOnThreads) {
  transfer t;
  t.set_gain(2, 140);
  t.set_saturation(1, 60);
  const image src = random_bytes("BGRA", 33, 17, 12);
  image half;
  half.create("BGR", 16, 33, 17);
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 33 * 17; ++i) put16(half, p, i, static_cast<std::uint16_t>(i * 97 + p));
  image want_bytes, want_half;
  {
    // The reference results use a copy too; converting with t itself would build its tables before
    // the workers copy it.
    const transfer copy = t;
    convert_with_transfer(want_bytes, src, copy);
    convert_with_transfer(want_half, half, copy);
  }
  // Sized before the threads start: each worker writes only elements 2k and 2k + 1, so no lock is
  // needed.
  std::vector<image> got(8);
  std::vector<std::thread> workers;
  for (int k = 0; k < 4; ++k)
    workers.emplace_back([&, k] {
      const transfer mine = t;
      // Later rounds reuse the worker's transfer and overwrite images that already hold a result.
      for (int round = 0; round < 3; ++round) {
        convert_with_transfer(got[2 * k], src, mine);
        convert_with_transfer(got[2 * k + 1], half, mine);
      }
    });
  for (auto& w : workers) w.join();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(got[2 * k], want_bytes) << k;
    EXPECT_EQ(got[2 * k + 1], want_half) << k;
  }
  EXPECT_EQ(t.table_builds(), 0u);  // the original was never touched
}

TEST(DisplayTransfer, InstallsTheHookAndTheLuminanceViewTransfer) {
  install_color_display_conversion();
  const auto& hook = installed_display_conversion();
  transfer t;
  t.set_gain(1, 150);
  const image src = random_bytes("BGR", 4, 4, 9);
  image a, b;
  hook.convert_with_transfer(a, src, t);
  convert_with_transfer(b, src, t);
  EXPECT_EQ(a, b);
  // The packed luminance view shows the luma of the default display bytes as log codes.
  image packed("U", 32, 5, 3);
  std::mt19937 rng(10);
  for (int i = 0; i < 15; ++i)
    put32(packed, 0, i, pack_codes(rng() % 1024, rng() % 1024, i * 60), true);
  image display;
  // Must come before the view is applied, since that replaces the packed words in place.
  convert_with_transfer(display, packed, transfer());
  apply_channel_view(packed, 11);
  ASSERT_EQ(packed.channels[0], 'u');
  for (int i = 0; i < 15; ++i) {
    // The weights add up to 256, so white keeps 255. The luma is still sRGB-encoded and has to be
    // made linear before it becomes a log code.
    const int y =
        (19 * display.planes[0][i] + 183 * display.planes[1][i] + 54 * display.planes[2][i]) >> 8;
    const std::uint32_t code = linear_to_log_code(srgb_to_linear(y / 255.0));
    std::uint32_t word;
    std::memcpy(&word, packed.planes[0].data() + 4 * i, 4);
    // Multiplying by 0x401004 repeats the code in all three ten-bit fields. The letter 'u' marks
    // little-endian words, hence no swap on reading.
    EXPECT_EQ(word, code * 0x401004u) << i;
  }
}

}  // namespace
}  // namespace img
