#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

void text(bytes& b, std::size_t at, const char* s) {
  std::memcpy(b.data() + at, s, std::strlen(s));
}

// Channel data blocks: a literal run-length block of bytes, or big-endian floats.
bytes literal(const bytes& v) {
  bytes d;
  for (std::size_t i = 0; i < v.size(); i += 128) {
    const std::size_t n = std::min<std::size_t>(128, v.size() - i);
    d.push_back(static_cast<std::uint8_t>(-static_cast<int>(n)));
    d.insert(d.end(), v.begin() + i, v.begin() + i + n);
  }
  return d;
}
bytes floats(const std::vector<float>& v, bool little_endian = false) {
  bytes d(4 * v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(v[i]);
    if (little_endian)
      put_le32(d, 4 * i, bits);
    else
      put_be32(d, 4 * i, bits);
  }
  return d;
}
// Two-byte samples: the row's high bytes, then its low bytes, run-length coded.
bytes wide(const std::vector<unsigned>& v) {
  bytes planes(2 * v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    planes[i] = static_cast<std::uint8_t>(v[i] >> 8);
    planes[v.size() + i] = static_cast<std::uint8_t>(v[i]);
  }
  return literal(planes);
}

struct rla_file {
  int width = 2, height = 1, left = 0;
  bool bottom_up = false;
  unsigned colours = 3, mattes = 0, auxes = 0, revision = 0xFFFE;
  unsigned colour_type = 0, matte_type = 0, aux_type = 0;
  unsigned colour_bits = 8, matte_bits = 8, aux_bits = 8;
  const char* program = "renderer";
  const char* space = "rgb";
  bool camera = false;
  float camera_value = 0;
  // Per scan line in file order (row 0 first), the channel blocks in order.
  std::vector<std::vector<bytes>> lines;
  bool reversed = false;  // scan lines stored last row first

  bytes build() const {
    bytes b(740, 0);
    put_be16(b, 0, 0);
    put_be16(b, 2, static_cast<unsigned>(width + 3));  // window right: centre moves
    put_be16(b, 4, 0);
    put_be16(b, 6, static_cast<unsigned>(height - 1));
    put_be16(b, 8, static_cast<unsigned>(left));
    put_be16(b, 10, static_cast<unsigned>(left + width - 1));
    put_be16(b, 12, bottom_up ? 0 : static_cast<unsigned>(height - 1));
    put_be16(b, 14, bottom_up ? static_cast<unsigned>(height - 1) : 0);
    put_be16(b, 16, 42);
    put_be16(b, 18, colour_type);
    put_be16(b, 20, colours);
    put_be16(b, 22, mattes);
    put_be16(b, 24, auxes);
    put_be16(b, 26, revision);
    text(b, 400, program);
    text(b, 580, space);
    put_be16(b, 658, colour_bits);
    put_be16(b, 660, matte_type);
    put_be16(b, 662, matte_bits);
    put_be16(b, 664, aux_type);
    put_be16(b, 666, aux_bits);
    b.resize(740 + 4 * lines.size(), 0);
    if (camera) {
      bytes c(86, 0);
      c[0] = 1000 & 0xFF;
      c[1] = 1000 >> 8;
      const auto v = std::bit_cast<std::uint32_t>(camera_value);
      for (int i = 0; i < 4; ++i) c[82 + i] = static_cast<std::uint8_t>(v >> (8 * i));
      b.insert(b.end(), c.begin(), c.end());
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::size_t i = reversed ? lines.size() - 1 - k : k;
      put_be32(b, 740 + 4 * i, static_cast<std::uint32_t>(b.size()));
      for (const bytes& block : lines[i]) {
        bytes count(2);
        put_be16(count, 0, static_cast<unsigned>(block.size()));
        b.insert(b.end(), count.begin(), count.end());
        b.insert(b.end(), block.begin(), block.end());
      }
    }
    return b;
  }
};

// Channel types of the header.
constexpr unsigned word_type = 1, float_type = 4;

// Every channel group of the file with the given type and bits field, in revision 0xFFFE
// (the type and the bits filled, as renderers and image libraries write them) or in
// revision 0xFFFD (the bits field alone).
void set_samples(rla_file& f, unsigned revision, unsigned type, unsigned bits) {
  f.revision = revision;
  f.colour_type = f.matte_type = f.aux_type = revision == 0xFFFE ? type : 0;
  f.colour_bits = f.matte_bits = f.aux_bits = bits;
}

std::string letters(const img::image& i) {
  std::string s;
  for (char c : i.channels) s += c ? c : '_';
  return s;
}

TEST(rla_read, eight_bit_colour_matte_and_depth) {
  temp_dir dir;
  rla_file f;
  f.width = 3;
  f.height = 2;
  f.mattes = 2;
  f.auxes = 1;
  // Row 0: runs and literals; a second matte channel is skipped.
  f.lines = {{{0x02, 10},
              {0xFF, 20, 0x01, 21},
              literal({30, 31, 32}),
              {0x02, 200},
              {0x02, 99},
              literal({0, 255, 5})},
             {literal({1, 2, 3}),
              literal({4, 5, 6}),
              literal({7, 8, 9}),
              literal({11, 12, 13}),
              {0x02, 99},
              {0x02, 100}}};
  for (bool reversed : {false, true}) {
    f.reversed = reversed;
    img::testing::keep_seed("rla", reversed ? "bgraz_rev.rla" : "bgraz.rla", f.build());
    const img::image i = read_file(dir, "rpf", f.build());
    EXPECT_EQ("BGRAZ___", letters(i));
    EXPECT_EQ((bytes{10, 10, 10, 1, 2, 3}), i.planes[2]) << reversed;
    EXPECT_EQ((bytes{20, 21, 21, 4, 5, 6}), i.planes[1]);
    EXPECT_EQ((bytes{30, 31, 32, 7, 8, 9}), i.planes[0]);
    EXPECT_EQ((bytes{200, 200, 200, 11, 12, 13}), i.planes[3]);
    EXPECT_EQ((bytes{255, 0, 250, 155, 155, 155}), i.planes[4]);
    EXPECT_EQ(42, i.frame_number);
    EXPECT_EQ((3 + 3) / 2, i.center[0]);
  }
  // Bottom up: the first table entry is the bottom row.
  f.bottom_up = true;
  f.reversed = false;
  const img::image b = read_file(dir, "rla", f.build());
  EXPECT_EQ((bytes{1, 2, 3, 10, 10, 10}), b.planes[2]);
}

TEST(rla_read, float_channels_and_tagged_depth) {
  temp_dir dir;
  // 32-bit colour and matte: one "V" plane and "A", whether the type says float
  // (revision 0xFFFE) or the bits field alone (0xFFFD).
  for (unsigned revision : {0xFFFEu, 0xFFFDu}) {
    rla_file f;
    f.width = 3;
    set_samples(f, revision, float_type, 32);
    f.mattes = 1;
    f.lines = {{floats({1.0f, 0.0f, 1.0f}), floats({1.0f, 0.0f, 0.0f}), floats({1.0f, 0.0f, 0.0f}),
                floats({0.5f, 1.0f, -0.1f})}};
    img::testing::keep_seed("rla", revision == 0xFFFE ? "float.rla" : "float_fffd.rla", f.build());
    const img::image a = read_file(dir, "rla", f.build());
    EXPECT_EQ("VA______", letters(a)) << revision;
    EXPECT_EQ(32, a.bits[0]);
    std::uint32_t w[3];
    std::memcpy(w, a.planes[0].data(), sizeof w);
    EXPECT_EQ(685u << 22 | 685u << 12 | 685u << 2, w[0]) << revision;
    EXPECT_EQ(95u << 22 | 95u << 12 | 95u << 2, w[1]);
    EXPECT_EQ(685u << 22 | 95u << 12 | 95u << 2, w[2]);
    EXPECT_EQ((bytes{128, 255, 0}), a.planes[1]) << revision;
  }

  // A "Z" program tag without mattes: "BGR", a gap, then "Z" from four byte planes.
  auto depth_line = [](const std::vector<float>& z) {
    const bytes d = floats(z);
    std::vector<bytes> planes(4);
    for (std::size_t i = 0; i < z.size(); ++i)
      for (int k = 0; k < 4; ++k) planes[k].push_back(d[4 * i + k]);
    std::vector<bytes> line = {{0x02, 1}, {0x02, 2}, {0x02, 3}};
    for (const bytes& p : planes) line.push_back(literal(p));
    return line;
  };
  rla_file t;
  t.width = 3;
  t.program = "renderer (ZP)";
  t.lines = {depth_line({-1.0f, -2.0f, 0.0f})};
  const img::image b = read_file(dir, "rla", t.build());
  EXPECT_EQ("BGR_Z___", letters(b));
  EXPECT_EQ((bytes{255, 128, 0}), b.planes[4]);
  // The camera block sets a depth range of 2 f.
  t.camera = true;
  t.camera_value = -50.0f;
  t.lines = {depth_line({0.0f, -50.0f, -100.0f})};
  img::testing::keep_seed("rla", "camera.rla", t.build());
  EXPECT_EQ((bytes{255, 128, 0}), read_file(dir, "rla", t.build()).planes[4]);
}

TEST(rla_read, wide_samples_scale_by_their_bits_field) {
  temp_dir dir;
  struct c {
    unsigned bits;
    std::vector<unsigned> values;
    bytes expected;
  };
  const c cases[] = {
      {10, {0, 512, 1023, 2000}, {0, 128, 255, 255}},  // beyond the range: 255
      {12, {0, 2048, 4095, 16}, {0, 128, 255, 1}},
      {16, {0, 32768, 65535, 257}, {0, 128, 255, 1}},
      {9, {0, 256, 511, 1}, {0, 128, 255, 0}},
  };
  // 16-bit samples with the bits filled, as written in revision 0xFFFE, and the bits
  // field alone in revision 0xFFFD.
  for (unsigned revision : {0xFFFEu, 0xFFFDu})
    for (const c& k : cases) {
      rla_file f;
      f.width = 4;
      set_samples(f, revision, word_type, k.bits);
      f.mattes = f.auxes = 1;
      std::vector<unsigned> half(4);
      for (int i = 0; i < 4; ++i) half[i] = k.values[3 - i];
      f.lines = {{wide(k.values), wide(half), wide(k.values), wide(k.values), wide(k.values)}};
      const std::string seed =
          "wide" + std::to_string(k.bits) + (revision == 0xFFFE ? "" : "_fffd") + ".rla";
      const img::image i = read_file(dir, "rla", f.build(), seed.c_str());
      const std::string what =
          std::to_string(k.bits) + " bits, revision " + std::to_string(revision);
      EXPECT_EQ("BGRAZ___", letters(i)) << what;
      EXPECT_EQ(k.expected, i.planes[2]) << what;
      EXPECT_EQ(k.expected, i.planes[0]) << what;
      EXPECT_EQ((bytes{k.expected[3], k.expected[2], k.expected[1], k.expected[0]}), i.planes[1])
          << what;
      EXPECT_EQ(k.expected, i.planes[3]) << what;
      for (int p = 0; p < 4; ++p) EXPECT_EQ(255 - k.expected[p], i.planes[4][p]) << what;
    }
  // A run may cross from the high bytes into the low bytes: 10-bit 768 768 0 0
  // is high bytes 3 3 0 0 and low bytes 0 0 0 0.
  rla_file f;
  f.width = 4;
  set_samples(f, 0xFFFE, word_type, 10);
  const bytes runs = {0x01, 3, 0x05, 0};
  f.lines = {{runs, runs, runs}};
  EXPECT_EQ((bytes{191, 191, 0, 0}), read_file(dir, "rla", f.build()).planes[2]);
  // Data of one byte a sample read as such; too little data for either is corrupt.
  f.lines = {{runs, runs, literal({1, 2, 3, 4})}};
  EXPECT_EQ((bytes{1, 2, 3, 4}), read_file(dir, "rla", f.build()).planes[0]);
  f.lines = {{runs, runs, literal({1, 2, 3})}};
  write_bytes(dir.file("short.rla"), f.build());
  EXPECT_EQ("Corrupt run-length data", format_error(dir.file("short.rla")));
}

// Run-length coding as writers do it: runs of two and more equal bytes, literals between.
bytes encode(const bytes& v) {
  bytes d;
  std::size_t i = 0;
  while (i < v.size()) {
    std::size_t run = 1;
    while (i + run < v.size() && run < 128 && v[i + run] == v[i]) ++run;
    if (run >= 2) {
      d.push_back(static_cast<std::uint8_t>(run - 1));
      d.push_back(v[i]);
      i += run;
      continue;
    }
    std::size_t n = 1;
    while (i + n < v.size() && n < 128 && !(i + n + 1 < v.size() && v[i + n] == v[i + n + 1])) ++n;
    d.push_back(static_cast<std::uint8_t>(-static_cast<int>(n)));
    d.insert(d.end(), v.begin() + static_cast<std::ptrdiff_t>(i),
             v.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  return d;
}

TEST(rla_read, two_byte_data_of_any_integer_type_read_by_their_bits) {
  // Files as renderers write them: a bits field of 10, 12 or 16 beside channel type 0
  // (or 1), and run-length data of two bytes a sample, the row's high bytes then its low
  // bytes. Colour and matte over rows that cross packets of 128 bytes; the samples scale
  // by the bits (a 10-bit 1023 is 1.0).
  temp_dir dir;
  constexpr int width = 300, height = 3;
  struct c {
    unsigned type, bits, mattes;
  };
  std::vector<c> cases;
  for (unsigned type : {0u, 1u})
    for (unsigned bits : {10u, 12u, 16u})
      for (unsigned mattes : {0u, 1u}) cases.push_back({type, bits, mattes});
  for (const c& k : cases) {
    const unsigned top = (1u << k.bits) - 1;
    // Channel ch of row r at column x: flat stretches, ramps and the extremes.
    const auto sample = [top](int ch, int r, int x) -> unsigned {
      if (x < 40) return r == 1 ? top : 0;
      if (x < 100) return (top / 3) * (ch + 1) / 4;
      return static_cast<unsigned>((std::uint64_t{top} * ((x * 7 + ch * 31 + r * 13) % 997)) / 996);
    };
    const auto two_byte_block = [&](int ch, int r) {
      bytes planes(2 * width);
      for (int x = 0; x < width; ++x) {
        planes[x] = static_cast<std::uint8_t>(sample(ch, r, x) >> 8);
        planes[width + x] = static_cast<std::uint8_t>(sample(ch, r, x));
      }
      return encode(planes);
    };
    rla_file f;
    f.width = width;
    f.height = height;
    f.bottom_up = true;
    f.colour_type = f.matte_type = k.type;
    f.colour_bits = f.matte_bits = k.bits;
    f.mattes = k.mattes;
    for (int r = 0; r < height; ++r) {
      std::vector<bytes> line;
      for (int ch = 0; ch < 3 + static_cast<int>(k.mattes); ++ch)
        line.push_back(two_byte_block(ch, r));
      f.lines.push_back(line);
    }
    const std::string what = "type " + std::to_string(k.type) + ", " + std::to_string(k.bits) +
                             " bits, " + (k.mattes ? "RGBA" : "RGB");
    const std::string seed = "two_byte_t" + std::to_string(k.type) + "_" + std::to_string(k.bits) +
                             (k.mattes ? "a" : "") + ".rla";
    const img::image i = read_file(dir, "rla", f.build(), seed.c_str());
    ASSERT_EQ(k.mattes ? "BGRA____" : "BGR_____", letters(i)) << what;
    // Planes: red 2, green 1, blue 0, matte 3; file row r is record row height - 1 - r.
    const int plane_of[4] = {2, 1, 0, 3};
    int wrong = 0;
    for (int ch = 0; ch < 3 + static_cast<int>(k.mattes); ++ch)
      for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
          const unsigned v = sample(ch, r, x);
          const auto expected = static_cast<std::uint8_t>((v * 255 + top / 2) / top);
          const std::uint8_t got =
              i.planes[plane_of[ch]][static_cast<std::size_t>((height - 1 - r) * width + x)];
          if (got != expected && wrong++ < 5)
            ADD_FAILURE() << what << ": channel " << ch << " row " << r << " x " << x << ": "
                          << int(got) << " != " << int(expected);
        }
    EXPECT_EQ(0, wrong) << what;
  }
}

TEST(rla_read, one_byte_data_under_a_wide_bits_field_need_only_their_own_length) {
  // 256 samples a channel in two runs each: whole for one byte a sample, though far too
  // short for two.
  temp_dir dir;
  for (unsigned type : {0u, 1u}) {
    rla_file f;
    f.width = 256;
    set_samples(f, 0xFFFE, type, 16);
    f.lines = {{{127, 9, 127, 9}, {127, 8, 127, 8}, {127, 7, 127, 7}}};
    const img::image i = read_file(dir, "rla", f.build());
    EXPECT_EQ(bytes(256, 9), i.planes[2]) << type;
    EXPECT_EQ(bytes(256, 7), i.planes[0]) << type;
  }
}

TEST(rla_read, revision_fffe_bits_that_do_not_fit_their_type_read_by_the_type) {
  temp_dir dir;
  // One row of 8-bit samples 10 20 30 40 (a run-length block that cannot hold two bytes a
  // sample), or of floats 0.25 0.5 1.0 0.0 for the float type.
  struct c {
    const char* what;
    unsigned type, bits;
  };
  const c cases[] = {
      {"8-bit type, 16 bits", 0, 16},          {"8-bit type, 10 bits", 0, 10},
      {"16-bit type, 8 bits", word_type, 8},   {"16-bit type, 0 bits", word_type, 0},
      {"16-bit type, 20 bits", word_type, 20}, {"16-bit type, 32 bits", word_type, 32},
      {"float type, 16 bits", float_type, 16}, {"float type, 0 bits", float_type, 0},
  };
  for (const c& k : cases) {
    rla_file f;
    f.width = 4;
    set_samples(f, 0xFFFE, k.type, k.bits);
    f.mattes = 1;
    const bytes block =
        k.type == float_type ? floats({0.25f, 0.5f, 1.0f, 0.0f}) : literal({10, 20, 30, 40});
    f.lines = {{block, block, block, block}};
    const img::image i = read_file(dir, "rla", f.build());
    if (k.type == float_type) {
      EXPECT_EQ("VA______", letters(i)) << k.what;
      EXPECT_EQ((bytes{64, 128, 255, 0}), i.planes[1]) << k.what;
    } else {
      EXPECT_EQ("BGRA____", letters(i)) << k.what;
      for (int p = 0; p < 4; ++p) EXPECT_EQ((bytes{10, 20, 30, 40}), i.planes[p]) << k.what;
    }
  }
}

TEST(rla_read, float_samples_of_either_byte_order) {
  temp_dir dir;
  // Float colour and matte over three rows; the first row is black, which
  // reads alike in both orders, so the second row tells them apart.
  auto file = [](bool little, std::vector<float> colour, std::vector<float> matte) {
    rla_file f;
    f.width = 3;
    f.height = 3;
    set_samples(f, 0xFFFE, float_type, 32);
    f.mattes = 1;
    const std::vector<float> zero(3, 0.0f);
    f.lines.push_back(
        {floats(zero, little), floats(zero, little), floats(zero, little), floats(zero, little)});
    for (int row = 1; row < 3; ++row) {
      std::vector<bytes> line;
      for (int c = 0; c < 3; ++c) {
        std::vector<float> v(colour);
        for (float& x : v) x *= static_cast<float>(c + row) / 3;
        line.push_back(floats(v, little));
      }
      line.push_back(floats(matte, little));
      f.lines.push_back(line);
    }
    return f.build();
  };
  struct c {
    const char* what;
    std::vector<float> colour, matte;
  };
  const c cases[] = {
      {"render values", {0.7498f, 0.1832f, 0.0213f}, {0.25f, 0.8f, 0.1f}},
      {"round values", {0.75f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.5f}},
      {"negative and large", {-0.02f, 13.5f, 1e5f}, {0.5f, 1.0f, -0.1f}},
  };
  for (const c& k : cases) {
    const img::image big = read_file(dir, "rla", file(false, k.colour, k.matte));
    const img::image little = read_file(dir, "rla", file(true, k.colour, k.matte), "float_le.rla");
    EXPECT_EQ(big.planes[0], little.planes[0]) << k.what;
    EXPECT_EQ(big.planes[1], little.planes[1]) << k.what;
    EXPECT_NE(big.planes[0], bytes(big.planes[0].size(), big.planes[0][0])) << k.what;
  }
  // Big-endian values that are not plausible stay big-endian when the
  // little-endian reading is no better (a NaN either way).
  rla_file f;
  f.width = 1;
  f.matte_type = float_type;
  f.matte_bits = 32;
  f.mattes = 1;
  f.lines = {{{0x00, 1}, {0x00, 2}, {0x00, 3}, {0x7F, 0xFF, 0xFF, 0xFF}}};
  EXPECT_EQ(255, read_file(dir, "rla", f.build()).planes[3][0]);
}

TEST(rla_read, bad_and_crafted_files_raise_io_errors) {
  temp_dir dir;
  struct c {
    const char* what;
    rla_file file;
    std::string message;
  };
  auto with = [](auto change) {
    rla_file f;
    f.lines = {{{0x01, 1}, {0x01, 2}, {0x01, 3}}};
    change(f);
    return f;
  };
  const c cases[] = {
      {"four colours", with([](rla_file& f) { f.colours = 4; }), "Unsupported variant"},
      {"revision 0", with([](rla_file& f) { f.revision = 0; }), "Invalid RLA/RPF file"},
      {"rgba", with([](rla_file& f) { f.space = "rgba"; }), "Unsupported color space"},
      {"width", with([](rla_file& f) { f.left = 5, f.width = 0; }), "Invalid image width"},
      {"run past its row", with([](rla_file& f) {
         f.lines[0][1] = {0x05, 1};
       }),
       "Corrupt run-length data"},
      {"literal past its row", with([](rla_file& f) {
         f.lines[0][0] = {0xFD, 1, 2, 3};
       }),
       "Corrupt run-length data"},
      {"literal past its block", with([](rla_file& f) {
         f.lines[0][2] = {0xFE, 1};
       }),
       "Corrupt run-length data"},
      {"block ends before the row", with([](rla_file& f) {
         f.lines[0][2] = {0x00, 1};
       }),
       "Corrupt run-length data"},
      {"float matte block too short", with([](rla_file& f) {
         f.mattes = 1;
         f.matte_type = float_type;
         f.matte_bits = 32;
         f.lines[0].push_back(floats({0.5f}));
         f.lines[0].push_back(bytes(8, 0));
       }),
       "Corrupt run-length data"},
  };
  for (const auto& k : cases) {
    const std::string path = dir.file("bad.rla");
    write_bytes(path, k.file.build());
    EXPECT_EQ(k.message, format_error(path)) << k.what;
  }
  // Cut files, offsets past the end and a small file that claims 65535 rows
  // of 30000 pixels: end-of-file errors before the planes exist.
  img::image out;
  rla_file big = with([](rla_file&) {});
  big.width = 20;
  big.height = 20;
  big.lines.assign(20, {literal(bytes(20, 1)), literal(bytes(20, 2)), literal(bytes(20, 3))});
  bytes cut = big.build();
  cut.resize(cut.size() / 2);
  bytes far = big.build();
  put_be32(far, 740 + 8, 1u << 30);
  bytes huge = big.build();
  put_be16(huge, 10, 15999);
  put_be16(huge, 12, 15999);
  bytes head = big.build();
  head.resize(300);
  for (const bytes& b : {cut, far, huge, head}) {
    write_bytes(dir.file("short.rla"), b);
    EXPECT_THROW(img::import_image(out, dir.file("short.rla").c_str()), io::eof_error);
  }
  EXPECT_THROW(img::export_image(img::image("BGR", 8, 1, 1), dir.file("w.rla").c_str()),
               io::logic_error);
}

}  // namespace
