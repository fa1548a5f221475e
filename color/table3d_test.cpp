/*
 * Checks the 3-D table interpolation against a scalar reference, first the bare kernel on single
 * codes, then whole images in several source forms, both in place and into a second image. The
 * fixture hands one random lattice to a transfer, so the reference and the code under test work
 * from the same values. The reference gives 14-bit results, which are looked up in a code table
 * for packed words or in the transfer's float table for display bytes. The last tests run row
 * functions on lengths that are not a multiple of eight.
 */
#include "color/table3d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "color/code_tables.h"
#include "color/display_transfer.h"
#include "color/table3d_test_support.h"
#include "color/transfer.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"

namespace img {
namespace {

using test::get32;
using test::random_lattice;
using test::reference;
using test::source;

std::uint32_t get32_bytes(const std::uint8_t* p, int i) {
  std::uint32_t w;
  std::memcpy(&w, p + 4 * i, 4);
  return w;
}
using test::sources;

class Table3d : public ::testing::Test {
 protected:
  void SetUp() override {
    lattice = random_lattice(11);
    t.set_lookup_table("cube", lookup_table::from_table3d(lattice.data(), false));
    t.set_gain(1, 130);
  }
  std::vector<std::uint16_t> lattice;
  transfer t;
};

TEST_F(Table3d, KernelMatchesReferenceEverywhere) {
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    // The first round pins blue to 1023, in cell 1023 >> 6 = 15, whose far corner is point 16, the
    // last on the axis.
    const int cr = rng() % 1024, cg = rng() % 1024, cb = i == 0 ? 1023 : rng() % 1024;
    int want[3];
    reference(lattice.data(), cr, cg, cb, want);
    std::uint16_t got[3];
    interpolate_table3d(lattice.data(), cr, cg, cb, got);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(got[k], want[k]) << cr << " " << cg << " " << cb;
  }
  // At a lattice point each stage takes floor(x * 32736 / 32768) of the stored value.
  std::vector<std::uint16_t> flat(table3d_size, 16383);
  std::uint16_t got[3];
  // All three weights are 0 here, so the value drops once per axis: 16383, 16367, 16351, 16335.
  interpolate_table3d(flat.data(), 64, 128, 0, got);
  EXPECT_EQ(got[0], 16335);
  std::fill(flat.begin(), flat.end(), 4608);
  // With weight 63 * 512 = 32256 both products are floored separately: 4608 gives 67 + 4536 =
  // 4603, then 4598, then 4593.
  interpolate_table3d(flat.data(), 1023, 1023, 1023, got);
  EXPECT_EQ(got[2], 4593);
}

TEST_F(Table3d, WordsMatchReferenceInEveryForm) {
  const std::uint16_t* fixed_code = code_from_fixed14();
  for (const source& s : sources(1)) {
    image dst;
    t.apply_table3d(s.img, dst);
    ASSERT_EQ(dst.channels[0], 'W') << s.form;
    EXPECT_EQ(dst.bits[0], 32);
    EXPECT_EQ(dst.path, "p");
    for (std::size_t i = 0; i < s.codes.size(); ++i) {
      int want[3];
      reference(lattice.data(), s.codes[i][0], s.codes[i][1], s.codes[i][2], want);
      // Red needs the cast: a 10-bit code shifted by 22 can pass the range of int.
      const std::uint32_t expected = std::uint32_t(fixed_code[want[0]]) << 22 |
                                     fixed_code[want[1]] << 12 | fixed_code[want[2]] << 2;
      ASSERT_EQ(get32(dst, 0, i), expected) << s.form << " " << i;
    }
    // Alpha arrives in plane 1: copied, or converted from half floats.
    if (s.form == "half") {
      EXPECT_EQ(dst.bits[1], 8);
      EXPECT_EQ(dst.planes[1][8], 127);  // 0.5
      EXPECT_EQ(dst.planes[1][0], 0);
      // Pixel 20 holds 20 / 16 = 1.25, which must clamp.
      EXPECT_EQ(dst.planes[1][20], 255);
    } else if (s.form != "L") {
      // The "bytes" source has its alpha in plane 3, the word forms in plane 1, and "L" has none
      // to compare.
      EXPECT_EQ(dst.planes[1], s.img.planes[s.form == "bytes" ? 3 : 1]) << s.form;
    }
    // In place, packed words become "W" with the same words.
    if (s.img.bits[0] == 32) {
      image w = s.img;
      t.apply_table3d_in_place(w);
      EXPECT_EQ(w.channels[0], 'W');
      EXPECT_EQ(w.planes[0], dst.planes[0]);
    }
  }
}

TEST_F(Table3d, DisplayBytesMatchReferenceInEveryForm) {
  const std::uint8_t* table = t.float_table();
  for (const source& s : sources(2)) {
    image dst;
    convert_with_transfer(dst, s.img, t);
    ASSERT_EQ(dst.bits[0], 8) << s.form;
    const bool words_done = s.form == "W";  // already through the table: packed path
    for (std::size_t i = 0; i < s.codes.size(); ++i) {
      int want[3];
      reference(lattice.data(), s.codes[i][0], s.codes[i][1], s.codes[i][2], want);
      if (words_done) {
        // These codes go straight to the log table without the lattice: red code 1023 reads entry
        // 3071.
        EXPECT_EQ(dst.planes[2][i], t.log_table()[2048 + s.codes[i][0]]);
        continue;
      }
      // The table holds runs of 16384 entries for blue, green and red, so a 14-bit result stays in
      // its own run.
      ASSERT_EQ(dst.planes[2][i], table[32768 + want[0]]) << s.form << " " << i;
      ASSERT_EQ(dst.planes[1][i], table[16384 + want[1]]) << s.form << " " << i;
      ASSERT_EQ(dst.planes[0][i], table[want[2]]) << s.form << " " << i;
    }
    image in_place = s.img;
    apply_transfer(in_place, t);
    EXPECT_EQ(in_place.planes[0], dst.planes[0]) << s.form;
    EXPECT_EQ(std::string(in_place.channels.data(), 3), "BGR") << s.form;
  }
}

TEST_F(Table3d, InPlaceShapes) {
  image lum("L", 8, 3, 2);
  t.apply_table3d_in_place(lum);
  EXPECT_EQ(std::string(lum.channels.data(), 3), "BGR");
  EXPECT_EQ(lum.channels[3], 0);
  // With no lookup table set, the in-place pass must leave the image as it was.
  transfer none;
  image bytes("BGR", 8, 3, 2);
  bytes.planes[0][2] = 9;
  const image before = bytes;
  none.apply_table3d_in_place(bytes);
  EXPECT_EQ(bytes, before);
  // 8-bit "BGRA" keeps alpha in plane 3 through the in-place pass.
  image bgra("BGRA", 8, 3, 2);
  bgra.planes[3][1] = 77;
  t.apply_table3d_in_place(bgra);
  EXPECT_EQ(bgra.planes[3][1], 77);
}

TEST_F(Table3d, SharedMemoryRowInterpolatesLinearCodes) {
  const std::uint8_t* table = t.float_table();
  const std::uint16_t* lin = linear10_from_code();
  std::mt19937 rng(6);
  std::vector<std::uint8_t> words(4 * 21), b(21), g(21), r(21);
  for (auto& v : words) v = static_cast<std::uint8_t>(rng());
  interpolate_linear10_row(lattice.data(), words.data(), b.data(), g.data(), r.data(), 21, table);
  for (int i = 0; i < 21; ++i) {
    const std::uint32_t w = get32_bytes(words.data(), i);
    int want[3];
    // Each field is mapped through lin before the lattice sees it; bits 0 and 1 are random too and
    // must not matter.
    reference(lattice.data(), lin[w >> 22], lin[(w >> 12) & 1023], lin[(w >> 2) & 1023], want);
    EXPECT_EQ(r[i], table[32768 + want[0]]) << i;
    EXPECT_EQ(g[i], table[16384 + want[1]]) << i;
    EXPECT_EQ(b[i], table[want[2]]) << i;
  }
}

TEST(Table3dRows, PlanesToBgra) {
  std::uint8_t p0[13], p1[13], p2[13], out[53];
  for (int i = 0; i < 13; ++i) p0[i] = i, p1[i] = 100 + i, p2[i] = 200 + i;
  // Guard byte just past the 13 * 4 = 52 output bytes: a write beyond the row would change it.
  out[52] = 0xee;
  row_planes_to_bgra(p0, p1, p2, out, 13);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(out[4 * i], i);
    EXPECT_EQ(out[4 * i + 1], 100 + i);
    EXPECT_EQ(out[4 * i + 2], 200 + i);
    EXPECT_EQ(out[4 * i + 3], 255);
  }
  EXPECT_EQ(out[52], 0xee);
}

}  // namespace
}  // namespace img
