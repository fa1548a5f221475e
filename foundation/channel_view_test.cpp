// The thirteen channel views on planar (8- and 16-bit) and packed (big-endian and native)
// pictures; the packed luminance view through a small fake display conversion.
#include "foundation/channel_view.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>

#include "foundation/curves.h"
#include "foundation/display_conversion.h"
#include "foundation/half_kernels.h"

namespace {

using img::image;

// Fills the planes from a seeded generator, so equal arguments give equal pictures and a test can
// rebuild its input. Path, frame number and metadata are set to make lost attributes show up.
image planar(const char* letters, int bits, int w, int h, unsigned seed) {
  image p(letters, bits, w, h);
  std::mt19937 rng(seed);
  for (int i = 0; i < 8; ++i)
    for (auto& b : p.planes[i]) b = static_cast<std::uint8_t>(rng());
  p.path = "/frames/a.0001.exr";
  p.frame_number = 1;
  p.metadata["k"] = "v";
  return p;
}

// Which plane each of blue, green and red shows after a planar mode: a plane index, or -1 for
// black.
struct planar_case {
  int mode;
  int b, g, r;
};
// Read {5, 0, -1, 2} as mode 5 leaving blue and red in place and green black. Modes 9 and 11 have
// tests of their own: one changes nothing, the other mixes planes.
const planar_case planar_cases[] = {
    {0, 0, 0, 0}, {1, 0, -1, -1}, {2, -1, 1, 2}, {3, 1, 1, 1},  {4, -1, 1, -1}, {5, 0, -1, 2},
    {6, 2, 2, 2}, {7, -1, -1, 2}, {8, 0, 1, -1}, {10, 3, 3, 3}, {12, 4, 4, 4},
};

TEST(ChannelView, PlanarModesAtBothDepths) {
  for (int bits : {8, 16})
    for (const auto& c : planar_cases) {
      const image before = planar("BGRAZ", bits, 5, 3, 1);
      image p = before;
      img::apply_channel_view(p, c.mode);
      const int shows[3] = {c.b, c.g, c.r};
      // Sized from plane 0, so it has 15 bytes at 8 bits and 30 at 16.
      const img::plane_data black(before.planes[0].size(), 0);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.planes[i], shows[i] < 0 ? black : before.planes[shows[i]])
            << "mode " << c.mode << " plane " << i << " bits " << bits;
      // Alpha and depth serve as sources only and must survive the modes in the table.
      EXPECT_EQ(p.planes[3], before.planes[3]);
      EXPECT_EQ(p.planes[4], before.planes[4]);
      EXPECT_EQ(p.channels, before.channels);
      EXPECT_EQ(p.bits, before.bits);
      EXPECT_EQ(p.metadata, before.metadata);
    }
}

TEST(ChannelView, ModesThatChangeNothing) {
  for (int bits : {8, 16, 32})
    for (int mode : {9, -1, 13, 100}) {
      // At 32 bits the letter U must stay too, because the mode is turned away before any word is
      // rewritten as native.
      const image before = planar(bits == 32 ? "UA" : "BGRA", bits, 4, 2, 2);
      image p = before;
      img::apply_channel_view(p, mode);
      EXPECT_EQ(p, before) << mode;
    }
  const image grey = planar("L", 8, 4, 2, 3);
  // Each of these writes only planes that a one-plane picture lacks, or needs a source it has not
  // got; 2, 4 and 7 would clear plane 0, and 10 and 12 would blacken it.
  for (int mode : {0, 1, 3, 5, 6, 8, 11}) {
    image p = grey;
    img::apply_channel_view(p, mode);
    EXPECT_EQ(p, grey) << mode;
  }
  image p = grey;
  img::apply_channel_view(p, 2);  // plane 0 counts as blue
  EXPECT_EQ(p.planes[0], img::plane_data(8, 0));
  // Luminance needs all three colour planes, so a missing red leaves blue and green untouched.
  const image no_red = planar("BG", 8, 4, 2, 4);
  p = no_red;
  img::apply_channel_view(p, 11);
  EXPECT_EQ(p, no_red);
}

// An absent alpha or depth plane gives black colour planes instead of an unchanged picture: 4 x 2
// pixels, 8 zero bytes.
TEST(ChannelView, AlphaAndDepthOfPlanarPictures) {
  image p = planar("BGR", 8, 4, 2, 5);
  img::apply_channel_view(p, 10);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.planes[i], img::plane_data(8, 0));
  p = planar("BGR", 8, 4, 2, 5);
  img::apply_channel_view(p, 12);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.planes[i], img::plane_data(8, 0));
}

TEST(ChannelView, PlanarLuminance) {
  const image before8 = planar("BGRA", 8, 9, 3, 6);
  image p = before8;
  img::apply_channel_view(p, 11);
  for (std::size_t i = 0; i < p.planes[0].size(); ++i) {
    // The weights add up to 256, so the shift by 8 keeps equal channels unchanged: 255 in all
    // three gives 255, blue 255 alone gives 18.
    const int y =
        (19 * before8.planes[0][i] + 183 * before8.planes[1][i] + 54 * before8.planes[2][i]) >> 8;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(p.planes[c][i], y);
  }
  EXPECT_EQ(p.planes[3], before8.planes[3]);

  const image before16 = planar("BGR", 16, 9, 3, 7);
  p = before16;
  img::apply_channel_view(p, 11);
  auto half = [](const img::plane_data& plane, std::size_t i) {
    std::uint16_t h;
    std::memcpy(&h, plane.data() + 2 * i, 2);
    return h;
  };
  for (std::size_t i = 0; i < 27; ++i) {
    std::uint16_t b = half(before16.planes[0], i), g = half(before16.planes[1], i),
                  r = half(before16.planes[2], i);
    // The expected value comes from the same kernel run on one pixel, so this loop checks row
    // offsets, plane order and the spread to all three planes, not the formula. The kernel leaves
    // its result in b.
    img::row_luma_half(&b, &g, &r, 1);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(half(p.planes[c], i), b);
  }
}

// Packed pictures: words with a code in each field and bits 0-1 set, stored big-endian for "U".
image packed(char letter, int w, int h, unsigned seed, std::vector<std::uint32_t>& words) {
  // Starts as three 8-bit planes, then plane 0 is turned into words; depth and size must change
  // together, as the packed operations check both.
  image p(std::string(1, letter) + "AZ", 8, w, h);
  p.bits[0] = 32;
  p.planes[0].assign(static_cast<std::size_t>(w) * h * 4, 0);
  std::mt19937 rng(seed);
  words.resize(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::uint32_t>(rng());
    const std::uint32_t w32 = words[i];
    std::uint8_t* at = p.planes[0].data() + 4 * i;
    // words keeps the value whichever way the bytes are stored, so one expectation serves both
    // orders.
    if (letter == 'U') {
      at[0] = w32 >> 24, at[1] = w32 >> 16, at[2] = w32 >> 8, at[3] = w32;
    } else {
      std::memcpy(at, &w32, 4);
    }
  }
  for (int i = 1; i < 3; ++i)
    for (auto& b : p.planes[i]) b = static_cast<std::uint8_t>(rng());
  p.frame_number = 42;
  p.path = "/scans/a.dpx";
  return p;
}

// Reads in native order without looking at the letter, so it fits a picture whose words a view has
// already rewritten.
std::uint32_t native_word(const image& p, std::size_t i) {
  std::uint32_t w;
  std::memcpy(&w, p.planes[0].data() + 4 * i, 4);
  return w;
}

TEST(ChannelView, PackedColourModes) {
  struct {
    int mode;
    std::uint32_t mask;  // words & mask, or a grey of the field when field >= 0
    int field;
  } cases[] = {{0, 0, 0}, {1, 0x00000FFC, -1}, {2, 0xFFFFF003, -1},
               {3, 0, 1}, {4, 0x003FF000, -1}, {5, 0xFFC00FFF, -1},
               {6, 0, 2}, {7, 0xFFC00000, -1}, {8, 0x003FFFFF, -1}};
  // Only U is read as big-endian; u, V and W are native and keep their letters.
  for (char letter : {'U', 'u', 'V', 'W'})
    for (const auto& c : cases) {
      std::vector<std::uint32_t> words;
      const image before = packed(letter, 5, 3, 8, words);
      image p = before;
      img::apply_channel_view(p, c.mode);
      for (std::size_t i = 0; i < words.size(); ++i) {
        // Taken from the generated values rather than from the picture, so a byte-order mistake
        // cannot hide in both sides.
        const std::uint32_t expect = c.field < 0
                                         ? words[i] & c.mask
                                         : ((words[i] >> (2 + 10 * c.field)) & 0x3FF) * 0x401004u;
        ASSERT_EQ(native_word(p, i), expect) << letter << " mode " << c.mode << " at " << i;
      }
      EXPECT_EQ(p.channels[0], letter == 'U' ? 'u' : letter);
      EXPECT_EQ(p.planes[1], before.planes[1]);
      EXPECT_EQ(p.planes[2], before.planes[2]);
      EXPECT_EQ(p.frame_number, 42);
    }
  std::vector<std::uint32_t> words;
  image p = packed('u', 1, 1, 9, words);
  // Full red fills all three fields, and bits 0-1 end up clear: 1023 times 0x401004 is 0xFFFFFFFC.
  const std::uint32_t red_full = 1023u << 22;
  std::memcpy(p.planes[0].data(), &red_full, 4);
  img::apply_channel_view(p, 6);
  EXPECT_EQ(native_word(p, 0), 0xFFFFFFFCu);
}

TEST(ChannelView, PackedAlphaAndDepthBecomeGreyPictures) {
  for (int mode : {10, 12}) {
    const int plane = mode == 10 ? 1 : 2;
    std::vector<std::uint32_t> words;
    const image before = packed('U', 6, 2, 10, words);
    image p = before;
    img::apply_channel_view(p, mode);
    EXPECT_EQ(std::string(p.channels.data(), 3), "BGR");
    EXPECT_EQ(p.channels[3], 0);
    EXPECT_EQ(p.bits[0], 8);
    EXPECT_EQ(p.width, 6);
    EXPECT_EQ(p.height, 2);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p.planes[c], before.planes[plane]);
    EXPECT_EQ(p.path, before.path);
    EXPECT_EQ(p.frame_number, 42);

    image lone = packed('U', 6, 2, 10, words);
    // Letter, bytes and depth go together, leaving only the packed plane; the view must then be
    // black, 6 x 2 zero bytes in each colour plane.
    lone.channels[2] = 0, lone.planes[2].clear(), lone.bits[2] = 0;
    lone.channels[1] = 0, lone.planes[1].clear(), lone.bits[1] = 0;
    img::apply_channel_view(lone, mode);
    EXPECT_EQ(std::string(lone.channels.data(), 3), "BGR");
    for (int c = 0; c < 3; ++c) EXPECT_EQ(lone.planes[c], img::plane_data(12, 0));
    EXPECT_EQ(lone.frame_number, 42);
  }
}

// With no rows the empty plane still counts as packed, so the letter changes although no word is
// rewritten, and the alpha view still gives an 8-bit BGR picture.
TEST(ChannelView, PackedPictureOfHeightZero) {
  std::vector<std::uint32_t> words;
  image p = packed('U', 4, 0, 11, words);
  img::apply_channel_view(p, 1);
  EXPECT_EQ(p.channels[0], 'u');
  p = packed('U', 4, 0, 11, words);
  img::apply_channel_view(p, 10);
  EXPECT_EQ(std::string(p.channels.data(), 3), "BGR");
  EXPECT_EQ(p.bits[0], 8);
  EXPECT_EQ(p.width, 4);
}

// A stand-in for the colour library: each 10-bit code's top eight bits become the byte.
void fake_convert(image& dst, const image& src, const img::transfer&) {
  dst.create("BGR", 8, src.width, src.height);
  dst.copy_attributes(src);
  // The conversion sees the source before its letter changes, so it must handle both byte orders.
  const bool big = src.channels[0] == 'U';
  for (std::size_t i = 0; i < static_cast<std::size_t>(src.width) * src.height; ++i) {
    const std::uint8_t* at = src.planes[0].data() + 4 * i;
    std::uint32_t w;
    if (big)
      w = std::uint32_t{at[0]} << 24 | at[1] << 16 | at[2] << 8 | at[3];
    else
      std::memcpy(&w, at, 4);
    // Fields start at bit 2 + 10c, and two more places drop a code's low two bits: 1023 becomes
    // 255 and 512 becomes 128.
    for (int c = 0; c < 3; ++c)
      dst.planes[c][i] = static_cast<std::uint8_t>((w >> (4 + 10 * c)) & 0xFF);
  }
}

TEST(ChannelView, PackedLuminanceThroughTheDisplayConversion) {
  img::display_conversion conversion;
  conversion.apply_transfer = [](image&, const img::transfer&) {};
  conversion.convert_with_transfer = fake_convert;
  conversion.convert_to_float_with_transfer = [](img::float_image&, const image&,
                                                 const img::transfer&, bool) {};
  img::install_display_conversion(conversion);
  // Static storage lets the lambda use it without a capture, and the empty deleter keeps
  // shared_ptr from freeing it.
  static const int token = 0;  // the fake conversion never looks at the transfer
  img::install_default_transfer([] {
    return std::shared_ptr<const img::transfer>(reinterpret_cast<const img::transfer*>(&token),
                                                [](const img::transfer*) {});
  });

  for (char letter : {'U', 'u'}) {
    std::vector<std::uint32_t> words;
    const image before = packed(letter, 9, 5, 12, words);
    image p = before;
    img::apply_channel_view(p, 11);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const int b = (words[i] >> 4) & 0xFF, g = (words[i] >> 14) & 0xFF,
                r = (words[i] >> 24) & 0xFF;
      const int y = (19 * b + 183 * g + 54 * r) >> 8;
      const auto code =
          static_cast<std::uint32_t>(img::linear_to_log_code(img::srgb_to_linear(y / 255.0)));
      ASSERT_EQ(native_word(p, i), code * 0x401004u) << letter << " at " << i;
    }
    EXPECT_EQ(p.channels[0], 'u');
    EXPECT_EQ(p.bits[0], 32);
    EXPECT_EQ(p.planes[1], before.planes[1]);
    EXPECT_EQ(p.planes[2], before.planes[2]);

    // The same words with one thread as with many.
    image one = before, many = before;
    // Remembered and put back so later tests keep the thread count they started with.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    img::apply_channel_view(one, 11);
    omp_set_num_threads(8);
    img::apply_channel_view(many, 11);
    omp_set_num_threads(threads);
    EXPECT_EQ(one, many);
  }
  // Black and white sRGB bytes give the log codes of linear 0 and 1.
  std::vector<std::uint32_t> words;
  image p = packed('u', 2, 1, 13, words);
  const std::uint32_t black = 0, white = 0xFFFFFFFF;
  std::memcpy(p.planes[0].data(), &black, 4);
  std::memcpy(p.planes[0].data() + 4, &white, 4);
  img::apply_channel_view(p, 11);
  EXPECT_EQ(native_word(p, 0), 95u * 0x401004u);
  EXPECT_EQ(native_word(p, 1), 685u * 0x401004u);

  // Clears both global hooks for the tests that follow. The missing maker is found first, so the
  // logic_error comes before the empty conversion could be called.
  img::install_default_transfer(nullptr);
  img::install_display_conversion({});
  p = packed('u', 2, 1, 13, words);
  EXPECT_THROW(img::apply_channel_view(p, 11), std::logic_error);
}

}  // namespace
