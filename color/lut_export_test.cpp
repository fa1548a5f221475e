/*
 * Checks that a colour correction keeps its values when it is turned into a look-up table and
 * written to disk. Seeded random tables are saved, loaded again and compared whole, which holds
 * the writer and the reader to the same grammar and output flag. The export tests set up a
 * transfer and compare table entries with values computed from its own correction or from the
 * curve functions. In the correction test the steps build on one another: the transfer exported
 * first as a 1-D table later gains a table and a hue.
 */
#include "color/lut_export.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "color/color_values.h"
#include "color/lut_import.h"
#include "color/transfer.h"
#include "formats/test_files.h"
#include "foundation/curves.h"
#include "foundation/io_exception.h"

namespace img {
namespace {

// Every fourth value is 0 because the file has no place for it and the reader fills in 0; anything
// else would not survive the round trip.
std::vector<std::uint16_t> random3d(unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint16_t> v(table3d_size);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 4 == 3 ? 0 : gen() % 16384;
  v[0] = 0, v[1] = 16383;  // both ends of the range
  return v;
}

// The range goes below 0 and above 1 on purpose, and the values are full doubles, so they compare
// equal after a reload only if the text keeps every bit.
std::vector<double> random1d(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-0.5, 20);
  std::vector<double> v(table1d_size);
  for (double& x : v) x = d(gen);
  return v;
}

TEST(LutExport, SavedTablesReadBackUnchanged) {
  img::testing::temp_dir dir;
  const auto v3 = random3d(1);
  const auto v1 = random1d(2);
  const lookup_table tables[] = {
      lookup_table::from_table3d(v3.data(), true), lookup_table::from_table3d(v3.data(), false),
      lookup_table::from_table1d(v1.data(), true), lookup_table::from_table1d(v1.data(), false)};
  for (const lookup_table& t : tables) {
    const bool srgb = t.table3d() ? t.srgb_output3() : t.srgb_output1();
    const std::string path = dir.file(srgb ? "table.cube" : "table.cms");
    save_lookup_table(path, t);
    lookup_table back;
    load_lookup_table(path, back);
    EXPECT_EQ(back, t);
    // The other extension would lose the flag, so it is refused.
    EXPECT_THROW(save_lookup_table(dir.file(srgb ? "x.cms" : "x.cube"), t), io::invalid_format);
  }
  EXPECT_THROW(save_lookup_table(dir.file("empty.cms"), lookup_table{}), io::invalid_format);
  std::ostringstream out;
  EXPECT_THROW(write_lookup_table(out, lookup_table{}), std::invalid_argument);
}

TEST(LutExport, TableStageAlone) {
  const auto v3 = random3d(3);
  const auto v1 = random1d(4);
  lookup_table both = lookup_table::from_table3d(v3.data(), false);
  both.lookup1 = v1;  // as an archive may hold
  transfer t;
  t.set_lookup_table("x", both);
  // A transfer that holds a table returns it whole, whichever default is passed.
  for (bool srgb : {false, true}) EXPECT_EQ(export_lookup_table(t, srgb), t.lookup_table());

  t.set_color_space(2);
  const lookup_table s = export_lookup_table(t, false);
  EXPECT_EQ(s, lookup_table::from_table3d(v3.data(), true));  // 1-D dropped, flagged sRGB

  transfer plain;
  for (bool srgb : {false, true}) {
    const lookup_table g = export_lookup_table(plain, srgb);
    ASSERT_NE(g.table1d(), nullptr);
    EXPECT_FALSE(g.srgb_output1());
    // The default only decides whether the generated values pass through srgb_to_linear; the
    // output flag stays false both times.
    auto want = [&](double x) { return srgb ? srgb_to_linear(x) : x; };
    for (int block = 0; block < 3; ++block) {
      const double* v = g.table1d() + 1024 * block;
      EXPECT_EQ(v[95], want(0.0));
      EXPECT_NEAR(v[685], want(1.0), 1e-9);
      EXPECT_NEAR(v[1023], want(log_code_to_linear(1023)), 1e-12);
    }
    if (!srgb) {
      EXPECT_NEAR(g.table1d()[1023], 13.52, 0.01);
    }
  }
}

TEST(LutExport, WithCorrection) {
  transfer t;
  t.set_gain(2, 150);  // red only
  t.set_exposure(0, 1);
  // No 3-D table, hue/saturation neutral: a 1-D result, channels corrected one by one.
  lookup_table r = export_lookup_table_with_cc(t, false, true);
  ASSERT_NE(r.table1d(), nullptr);
  EXPECT_EQ(r.table3d(), nullptr);
  const double k = t.soft_clip_factor();
  for (int i : {0, 95, 500, 685, 1023}) {
    const double u = log_code_to_linear(i);
    // The table's blocks run red, green, blue, while the transfer counts the other way: red is
    // channel 2 and blue is 0.
    EXPECT_DOUBLE_EQ(r.table1d()[i], t.correct(u, 2, k));
    EXPECT_DOUBLE_EQ(r.table1d()[1024 + i], t.correct(u, 1, k));
    EXPECT_DOUBLE_EQ(r.table1d()[2048 + i], t.correct(u, 0, k));
  }

  // Correction disabled: the table stage alone.
  transfer off = t;
  off.set_cc_disabled(true);
  EXPECT_EQ(export_lookup_table_with_cc(off, true, true), export_lookup_table(off, true));

  // A hue on one channel needs a 3-D result; with a 1-D table its lattice inputs are the
  // 1-D values at codes 0, 64, ..., 960 and 1023 (not 1024).
  const auto v1 = random1d(5);
  t.set_lookup_table("one", lookup_table::from_table1d(v1.data(), false));
  t.set_hue(1, 10);
  for (bool encode : {false, true}) {
    const lookup_table h = export_lookup_table_with_cc(t, false, encode);
    ASSERT_NE(h.table3d(), nullptr);
    EXPECT_EQ(h.srgb_output3(), encode);
    const matrix3 mg = hue_saturation_matrix(10, 100), id = hue_saturation_matrix(0, 100);
    for (int p : {0, 7, 16}) {
      const int code = std::min(64 * p, 1023);
      double in[3] = {t.correct(v1[code], 2, k), t.correct(v1[1024 + code], 1, k),
                      t.correct(v1[2048 + code], 0, k)};
      if (encode) {
        for (double& x : in) x = linear_to_srgb(x);
      }
      // Equal steps on all axes walk the lattice diagonal: p = 7 is entry 7 * 307 = 2149, which
      // starts at value 8596.
      const std::uint16_t* e = h.table3d() + 4 * (p * 289 + p * 17 + p);
      for (int row = 0; row < 3; ++row) {
        // Each input goes through the matrix column of its own channel, so only green uses the
        // rotated matrix. Encoding comes before this mix; the other order would give different
        // values.
        const double want = id[row][0] * in[0] + mg[row][1] * in[1] + id[row][2] * in[2];
        EXPECT_EQ(e[row], float_to_fixed14(want)) << p << " " << row;
      }
      EXPECT_EQ(e[3], 0);
    }
  }
}

}  // namespace
}  // namespace img
