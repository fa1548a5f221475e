/*
 * Checks the numbers a transfer yields, from single settings up to whole tables. Setters store the
 * settings, correct applies them to one value, map_value turns a value into an sRGB byte, and the
 * table accessors hold ready results indexed by byte, log code, fixed-point value or half bit
 * pattern. Channels are numbered blue 0, green 1, red 2, and each table is three equal blocks in
 * that order. Tables are built on first access and counted by table_builds, so the later tests
 * pair that count with pointer comparisons to tell a rebuild from shared or reused entries.
 */
#include "color/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "color/code_tables.h"
#include "color/color_values.h"
#include "foundation/half_kernels.h"

namespace img {
namespace {

// Builds a 17 x 17 x 17 lattice that maps colours to themselves. Nodes lie 64 log codes apart, so
// node 16 stands at 1024, one past the last 10-bit code. Red varies slowest: node (1, 2, 3) starts
// at (289 + 34 + 3) * 4 = 1304. The fourth value of each node is not written and stays 0.
std::vector<std::uint16_t> identity_lattice() {
  std::vector<std::uint16_t> v(table3d_size);
  for (int r = 0; r < 17; ++r)
    for (int g = 0; g < 17; ++g)
      for (int b = 0; b < 17; ++b) {
        std::uint16_t* e = &v[(r * 289 + g * 17 + b) * 4];
        e[0] = static_cast<std::uint16_t>(float_to_fixed14(log_code_to_linear(64 * r)));
        e[1] = static_cast<std::uint16_t>(float_to_fixed14(log_code_to_linear(64 * g)));
        e[2] = static_cast<std::uint16_t>(float_to_fixed14(log_code_to_linear(64 * b)));
      }
  return v;
}

TEST(Transfer, Defaults) {
  const transfer t;
  EXPECT_EQ(t.color_space_code(), 0);
  for (int c = 0; c < 3; ++c) {
    // The second argument is the space assumed for the input while the transfer's own space is 0.
    // Input in space 2 is already sRGB and passes unchanged; linear input, space 1, still needs
    // encoding, so the channel is no identity.
    EXPECT_TRUE(t.is_identity_channel(c, 2));
    EXPECT_FALSE(t.is_identity_channel(c, 1));
    EXPECT_EQ(t.temperature_gain(c), 1.0);
    EXPECT_EQ(t.exposure_gain(c), 1.0);
  }
  EXPECT_FALSE(t.has_hue_saturation());
  EXPECT_EQ(t.table3d_checksum(), 0u);
  EXPECT_EQ(t.soft_clip_threshold(), 1.0);
  EXPECT_EQ(t.table_builds(), 0u);
}

TEST(Transfer, SetterValidation) {
  transfer t;
  // Each pair is the value set and the value read back: temperatures are clamped to 1000 to 40000,
  // and both ends are accepted.
  for (auto [in, out] : {std::pair{500, 1000}, {50000, 40000}, {1000, 1000}, {40000, 40000}}) {
    t.set_temperature(in);
    EXPECT_EQ(t.temperature(), out);
  }
  // Short codes 1 and 2 are accepted beside 100 and 220, but the getter answers with the long
  // ones. The unknown code 3 does not keep the previous space; it falls back to 0.
  for (auto [code, space, answer] :
       {std::tuple{100, 1, 100}, {220, 2, 220}, {2, 2, 220}, {1, 1, 100}, {3, 0, 0}}) {
    t.set_color_space_code(code);
    EXPECT_EQ(t.color_space(), space) << code;
    EXPECT_EQ(t.color_space_code(), answer) << code;
  }
  t.set_color_space(5);
  EXPECT_EQ(t.color_space_code(), 5);
  EXPECT_FALSE(t.is_identity_channel(0, 2));
  // Space 5 counts as linear: 0.5 is encoded, not decoded first.
  EXPECT_EQ(t.map_value(0.5, 0, 2, 1), 188);
}

TEST(Transfer, DerivedValuesFollowSetters) {
  transfer t;
  t.set_exposure(1, 100);
  t.set_contrast(2, -50);
  t.set_soft_clip(100);
  t.set_temperature(3200);
  // Exposure and contrast are powers of two in hundredths: 2^(100/100) = 2, and 2^(-50/100) is
  // about 0.707.
  EXPECT_EQ(t.exposure_gain(1), 2.0);
  EXPECT_NEAR(t.contrast_factor(2), std::pow(2.0, -0.5), 1e-15);
  EXPECT_NEAR(t.soft_clip_threshold(), 0.820, 1e-3);
  EXPECT_NEAR(t.temperature_gain(1), 0.4771, 5e-4);
  EXPECT_NEAR(t.temperature_gain(0), 0.1985, 5e-4);
  // Channel 0 has neither exposure nor contrast set here; it loses its identity through settings
  // that belong to the whole transfer.
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(t.is_identity_channel(c, 2));
}

TEST(Transfer, IdentityAndHueSaturationTests) {
  transfer t;
  // Disabling correction keeps the settings stored. The first two queries then ignore them, while
  // hue_saturation_neutral still looks at the hue itself.
  t.set_cc_disabled(true);
  t.set_gain(0, 150);
  t.set_hue(0, 30);
  EXPECT_TRUE(t.is_identity_channel(0, 2));
  EXPECT_FALSE(t.has_hue_saturation());
  EXPECT_FALSE(t.hue_saturation_neutral());
  t.set_cc_disabled(false);
  EXPECT_FALSE(t.is_identity_channel(0, 2));
  EXPECT_TRUE(t.is_identity_channel(1, 2));
  EXPECT_TRUE(t.has_hue_saturation());
  transfer u;
  const std::vector<double> one(table1d_size, 0.5);
  u.set_lookup_table("curve", lookup_table::from_table1d(one.data(), false));
  EXPECT_EQ(u.lookup_table_name(), "curve");
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(u.is_identity_channel(c, 2));
  u.clear_lookup_table();
  EXPECT_EQ(u.lookup_table_name(), "");
  EXPECT_TRUE(u.is_identity_channel(0, 2));
}

TEST(Transfer, CorrectAndMapValue) {
  transfer t;
  EXPECT_EQ(t.map_value(1.0, 0, 2, 1), 255);
  // Bytes are scaled by 255.99 and truncated: 0.5 * 255.99 = 127.995 gives 127. Taken as linear,
  // 0.5 is first encoded to about 0.735, which gives 188.
  EXPECT_EQ(t.map_value(0.5, 0, 2, 1), 127);
  EXPECT_EQ(t.map_value(0.5, 0, 1, 1), 188);
  for (int i = 0; i <= 100; ++i)
    EXPECT_EQ(t.map_value(i / 100.0, 1, 2, 1), static_cast<int>(i / 100.0 * 255.99));
  t.set_soft_clip(100);
  const double k = t.soft_clip_factor();
  EXPECT_EQ(k, 2.0);
  // Above the threshold of about 0.82 the curve is logarithmic: ln(1 + 2 * 3.18) / 2 is about 1.0,
  // so 4 comes down to about 1.82. At the threshold the logarithm is 0, so the curve joins the
  // unchanged part without a step.
  EXPECT_NEAR(t.correct(4, 0, k),
              std::log(1 + 2 * (4 - t.soft_clip_threshold())) / 2 + t.soft_clip_threshold(), 1e-12);
  EXPECT_NEAR(t.correct(4, 0, k), 1.82, 0.01);
  EXPECT_EQ(t.correct(0.5, 0, k), 0.5);
  transfer b;
  b.set_brightness(2, 1000);
  EXPECT_NEAR(b.correct(0, 2, 1), 1.0, 1e-15);
  transfer off;
  // Disabled correction drops the gain of 4 but keeps the conversion between spaces, so the
  // results equal those of a default transfer.
  off.set_cc_disabled(true);
  off.set_gain(0, 400);
  EXPECT_EQ(off.map_value(0.5, 0, 2, 1), 127);
  EXPECT_EQ(off.map_value(0.5, 0, 1, 1), 188);
  transfer lg;
  lg.set_lift(0, 100);
  lg.set_gain(0, 50);
  lg.set_gamma(0, 200);
  // Gain halves 0.5 to 0.25, lift brings that to 0.30, and the gamma of 200 then squares it to
  // 0.09.
  EXPECT_NEAR(lg.correct(0.5, 0, 1), std::pow(0.25 + 0.05, 2.0), 1e-15);
}

TEST(Transfer, HueSaturationMatrices) {
  transfer t;
  const auto id = t.hue_saturation_matrix();
  // The integer matrix is fixed point with 256 for 1.0; indices 0, 4 and 8 are the diagonal.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(id[i], i % 4 == 0 ? 256 : 0);
  for (int c = 0; c < 3; ++c) t.set_saturation(c, 0);
  const auto grey = t.hue_saturation_matrix();
  // Without saturation each row holds the luma weights 0.2126, 0.7152 and 0.0722 times 256, so the
  // three outputs are equal. The columns run red, green, blue, the reverse of the channel numbers.
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(grey[row * 3], 54);
    EXPECT_EQ(grey[row * 3 + 1], 183);
    EXPECT_EQ(grey[row * 3 + 2], 18);
  }
  // Each input column comes from its own channel's settings: grey only the blue input.
  transfer u;
  // Channel 0 is blue, whose input is the third column, hence entries 2, 5 and 8.
  u.set_saturation(0, 0);
  const auto m = u.hue_saturation_matrix();
  EXPECT_EQ(m[0], 256);
  EXPECT_EQ(m[4], 256);
  EXPECT_EQ(m[2], 18);
  EXPECT_EQ(m[5], 18);
  EXPECT_EQ(m[8], 18);
  const auto f = u.hue_saturation_matrix_float();
  EXPECT_NEAR(f[8], 0.0722f, 1e-6);
}

// The golden entries of a default transfer's tables.
TEST(TransferTables, DefaultGoldenValues) {
  const transfer t;
  const std::uint8_t* byte = t.byte_table();
  const std::uint8_t* log = t.log_table();
  const std::uint8_t* fixed = t.float_table();
  const std::uint8_t* half = t.half_table();
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(byte[c * 256 + i], i);
    for (int i = 0; i <= 98; ++i) ASSERT_EQ(log[c * 1024 + i], 0) << i;
    // Log code 685 is linear 1.0. Fixed point puts 0 at 512 and 1.0 at 512 + 4096 = 4608. The half
    // patterns 0x3c00 and 0x3800 are 1.0 and 0.5. Infinity (0x7c00) saturates to 255, while minus
    // infinity (0xfc00), NaN (0x7e00) and -1.0 (0xbc00) give 0.
    const struct {
      const std::uint8_t* table;
      int entries, index, value;
    } golden[] = {
        {log, 1024, 685, 255},      {log, 1024, 300, 57},      {log, 1024, 1023, 255},
        {fixed, 16384, 512, 0},     {fixed, 16384, 4608, 255}, {half, 65536, 0x3c00, 255},
        {half, 65536, 0x3800, 188}, {half, 65536, 0x0000, 0},  {half, 65536, 0x7c00, 255},
        {half, 65536, 0xfc00, 0},   {half, 65536, 0x7e00, 0},  {half, 65536, 0xbc00, 0},
    };
    for (const auto& g : golden)
      EXPECT_EQ(g.table[c * g.entries + g.index], g.value) << c << " " << g.index;
  }
  const float* byte_linear = t.byte_table_linear();
  const float* half_linear = t.half_table_linear();
  const float* log_linear = t.log_table_linear();
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(byte_linear[512 + i], static_cast<float>(srgb_to_linear(i / 255.0)));
  EXPECT_EQ(half_linear[0x3800], 0.5f);
  EXPECT_EQ(log_linear[1024 + 685], static_cast<float>(log_code_to_linear(685)));
  EXPECT_EQ(t.float_table_linear()[4608], 1.0f);
}

TEST(TransferTables, CodeTables) {
  // Linear 0 is code 95, which leaves codes for values slightly below black: -0.001 gets 82, while
  // -0.0109 is already held at 0. NaN also lands on 0, so a lookup by its bit pattern still yields
  // a valid code.
  const std::int32_t* from_half = code_from_half();
  EXPECT_EQ(from_half[0x7c00], 1023);
  EXPECT_EQ(from_half[0xfc00], 0);
  EXPECT_EQ(from_half[0x7e00], 0);
  EXPECT_EQ(from_half[float_to_half(-0.0109f)], 0);
  EXPECT_EQ(from_half[float_to_half(-0.001f)], 82);
  EXPECT_EQ(from_half[0x3c00], 685);
  const std::uint16_t* lin10 = linear10_from_code();
  for (int c = 0; c <= 96; ++c) EXPECT_EQ(lin10[c], 0) << c;
  EXPECT_EQ(lin10[300], 43);
  EXPECT_EQ(lin10[684], 1015);
  for (int c = 685; c < 1024; ++c) EXPECT_EQ(lin10[c], 1023);
  for (int c = 1; c < 1024; ++c) EXPECT_LE(lin10[c - 1], lin10[c]);
  EXPECT_EQ(code_from_fixed14()[512], 95);
  EXPECT_EQ(code_from_fixed14()[4608], 685);
  EXPECT_EQ(code_from_srgb_byte()[255], 685);
  EXPECT_EQ(code_from_srgb_byte()[0], 95);
}

// A setter that changes what a table depends on forces exactly one rebuild; hue and
// saturation, which no table reads, force none; copies carry valid tables.
TEST(TransferTables, RebuildOnlyAfterRelevantSetters) {
  transfer t;
  t.half_table();
  t.half_table();
  EXPECT_EQ(t.table_builds(), 1u);
  t.set_hue(0, 45);
  t.set_saturation(2, 50);
  t.half_table();
  EXPECT_EQ(t.table_builds(), 1u);
  const std::uint8_t* before = t.half_table();
  // The value must be read before the gain changes, since the rebuild overwrites the memory that
  // before points to.
  const std::uint8_t old = before[0x3800];
  t.set_gain(0, 200);
  const std::uint8_t* after = t.half_table();
  t.half_table();
  EXPECT_EQ(t.table_builds(), 2u);
  EXPECT_EQ(after, before);  // rebuilt in place
  EXPECT_GT(after[0x3800], old);
  EXPECT_EQ(after[65536 + 0x3800], old);
  // Building one table leaves the others alone.
  t.byte_table();
  EXPECT_EQ(t.table_builds(), 3u);
  t.half_table();
  EXPECT_EQ(t.table_builds(), 3u);

  const transfer copy = t;
  copy.half_table();
  copy.byte_table();
  // The count travels with the copy: these 3 builds were made by t, and the copy adds none while
  // its tables are valid.
  EXPECT_EQ(copy.table_builds(), 3u);
  EXPECT_EQ(copy.half_table()[0x3800], after[0x3800]);
  transfer assigned;
  assigned = t;
  assigned.half_table();
  EXPECT_EQ(assigned.table_builds(), 3u);
  assigned.set_exposure(1, 10);
  assigned.half_table();
  EXPECT_EQ(assigned.table_builds(), 4u);
  // The source of the copy is unaffected.
  t.half_table();
  EXPECT_EQ(t.table_builds(), 3u);
}

// A copy shares the built entries instead of copying them; whichever side rebuilds after a
// setter gets entries of its own and the other keeps its values. A transfer that is no
// longer shared rebuilds in place.
TEST(TransferTables, CopiesShareEntriesUntilOneRebuilds) {
  transfer t;
  const std::uint8_t* shared = t.half_table();
  // A snapshot by value, because comparing pointers alone would miss entries that changed in
  // place.
  const std::vector<std::uint8_t> values(shared, shared + 3 * 65536);
  {
    transfer copy = t;
    EXPECT_EQ(copy.half_table(), shared);
    t.set_gain(1, 150);
    const std::uint8_t* own = t.half_table();
    EXPECT_NE(own, shared);
    EXPECT_GT(own[65536 + 0x3800], values[65536 + 0x3800]);
    EXPECT_EQ(copy.half_table(), shared);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), copy.half_table()));
    EXPECT_EQ(copy.table_builds(), 1u);
    // Rebuilt with the same settings, the copy matches a fresh transfer.
    copy.set_gain(1, 150);
    transfer fresh;
    fresh.set_gain(1, 150);
    EXPECT_TRUE(std::equal(fresh.half_table(), fresh.half_table() + 3 * 65536, copy.half_table()));
  }
  const std::uint8_t* own = t.half_table();
  // Gain 100 is neutral, so this rebuild must bring back the entries of the snapshot.
  t.set_gain(1, 100);
  EXPECT_EQ(t.half_table(), own);
  EXPECT_TRUE(std::equal(values.begin(), values.end(), t.half_table()));
}

// Workers take copies of one transfer and change them on their own threads while the
// owner still reads the shared tables: each gets the tables of its own settings.
TEST(TransferTables, CopiesOnOtherThreadsRebuildApart) {
  transfer base;
  // Built before the copies are made, so that the four start out sharing these entries.
  const std::uint8_t* shared = base.half_table();
  const std::uint8_t grey = shared[65536 + 0x3800];
  std::vector<transfer> copies(4, base);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      transfer& mine = copies[static_cast<std::size_t>(w)];
      for (int round = 0; round < 20; ++round) {
        // Odd rounds use the neutral gain 100 and even rounds 150 + w, so the setting changes each
        // round. At 100 the entry must equal grey, otherwise it must differ; comparing the two
        // conditions catches both a stale table and one taken from another transfer.
        const std::int32_t gain = round % 2 ? 100 : 150 + w;
        mine.set_gain(1, gain);
        const std::uint8_t v = mine.half_table()[65536 + 0x3800];
        if ((gain == 100) != (v == grey)) ++wrong[static_cast<std::size_t>(w)];
        transfer passed_on = mine;  // a copy made and dropped on this thread
        if (passed_on.half_table()[65536 + 0x3800] != v) ++wrong[static_cast<std::size_t>(w)];
      }
    });
  for (int round = 0; round < 200; ++round)
    if (base.half_table()[65536 + 0x3800] != grey) ++wrong[0];
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_EQ(base.half_table(), shared);
}

TEST(TransferTables, Table3dFlagSetsDefaultSpace) {
  // Both transfers get the same lattice, so the differences below come from the flag alone.
  const auto lattice = identity_lattice();
  transfer lin, srgb;
  lin.set_lookup_table("l", lookup_table::from_table3d(lattice.data(), false));
  srgb.set_lookup_table("s", lookup_table::from_table3d(lattice.data(), true));
  // Linear output: 0.5 is encoded (188); sRGB output: it is only quantised (127).
  const int half_index = 0.5 * 4096 + 512;
  EXPECT_EQ(lin.float_table()[half_index], 188);
  EXPECT_EQ(srgb.float_table()[half_index], 127);
  EXPECT_EQ(srgb.half_table()[0x3800], 127);
  // The linear tables convert the other way: marked as sRGB, 0.5 is decoded to about 0.214; marked
  // as linear, it stays 0.5.
  EXPECT_NEAR(srgb.float_table_linear()[half_index], srgb_to_linear(0.5), 1e-7);
  EXPECT_EQ(lin.float_table_linear()[half_index], 0.5f);
  // A table holding both kinds: the 3-D flag sets the space, the 1-D table still applies.
  lookup_table both = lookup_table::from_table3d(lattice.data(), true);
  both.lookup1.assign(table1d_size, 1.0);
  transfer t;
  t.set_lookup_table("both", both);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(t.log_table()[i], 255);
}

TEST(TransferTables, OneDimensionalTable) {
  // A 1-D table that is the identity in log space gives the log table of no table at all.
  std::vector<double> identity(table1d_size);
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < 1024; ++i) identity[b * 1024 + i] = log_code_to_linear(i);
  transfer plain, curved;
  curved.set_lookup_table("id", lookup_table::from_table1d(identity.data(), false));
  for (int i = 0; i < 3 * 1024; ++i) ASSERT_EQ(curved.log_table()[i], plain.log_table()[i]) << i;
  // Blocks are red, green, blue: a red-only lift shows in channel 2 only.
  std::vector<double> ramp(table1d_size);
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < 1024; ++i) ramp[b * 1024 + i] = b == 0 ? 1.0 : 0.0;
  transfer red;
  red.set_lookup_table("red", lookup_table::from_table1d(ramp.data(), true));
  EXPECT_EQ(red.byte_table()[2 * 256 + 10], 255);
  EXPECT_EQ(red.byte_table()[10], 0);
  // +infinity takes the last value of each block; the half table interpolates.
  std::vector<double> slope(table1d_size);
  for (std::size_t i = 0; i < table1d_size; ++i) slope[i] = (i % 1024) / 1023.0;
  transfer s;
  s.set_lookup_table("slope", lookup_table::from_table1d(slope.data(), true));
  EXPECT_EQ(s.half_table()[0x7c00], 255);
  // Linear 1.0 is code 685, so the table gives 685 / 1023, about 0.6696, which becomes byte 171.
  EXPECT_EQ(s.half_table()[0x3c00], static_cast<int>(685 / 1023.0 * 255.99));
  EXPECT_NEAR(s.half_table_linear()[0x3c00], srgb_to_linear(685 / 1023.0), 1e-6);
  // cc_disabled keeps the table: float tables then hold the decoded table output.
  s.set_cc_disabled(true);
  // The gain of 3 has no effect while correction is disabled, so the expected value does not
  // contain it.
  s.set_gain(0, 300);
  EXPECT_NEAR(s.log_table_linear()[685], srgb_to_linear(685 / 1023.0), 1e-6);
}

}  // namespace
}  // namespace img
