/*
 * Checks the table record by itself and as a transfer takes it over. The cases cover which sizes
 * count as a table, how the setters replace one kind by the other, the conversion of old log
 * codes, the limit of 16383 and the hash. A ramp of valid values serves as the 3-D table, and
 * single values are altered where a limit or the hash is tested.
 */
#include "color/lookup_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "color/transfer.h"

namespace img {
namespace {

// The remainder keeps every value at or below 16383, so the limit leaves the ramp unchanged and
// tests can compare against it directly.
std::vector<std::uint16_t> ramp3d() {
  std::vector<std::uint16_t> v(table3d_size);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>((i * 37) % 16384);
  return v;
}

TEST(LookupTable, AccessorsAnswerOnlyExactSizes) {
  lookup_table t;
  EXPECT_EQ(t.table1d(), nullptr);
  EXPECT_EQ(t.table3d(), nullptr);
  // One value too few or too many makes the table absent, for the transfer as well, whose checksum
  // is then 0.
  for (std::size_t n : {table3d_size - 1, table3d_size + 1}) {
    t.lookup3.assign(n, 1);
    EXPECT_EQ(t.table3d(), nullptr) << n;
    transfer tr;
    tr.set_lookup_table("x", t);
    EXPECT_FALSE(tr.has_table3d());
    EXPECT_EQ(tr.table3d_checksum(), 0u);
  }
  t.lookup1.assign(table1d_size + 1, 0.5);
  EXPECT_EQ(t.table1d(), nullptr);
}

TEST(LookupTable, SettersKeepOneTable) {
  const std::vector<double> one(table1d_size, 0.25);
  const auto three = ramp3d();
  lookup_table t = lookup_table::from_table1d(one.data(), true);
  t.set_table3d(three.data(), false);
  EXPECT_EQ(t.table1d(), nullptr);
  EXPECT_FALSE(t.srgb_output1());
  ASSERT_NE(t.table3d(), nullptr);
  t.set_table1d(one.data(), false);
  EXPECT_EQ(t.table3d(), nullptr);
  EXPECT_FALSE(t.srgb_output3());
  const lookup_table s = lookup_table::from_table3d(three.data(), true);
  EXPECT_TRUE(s.srgb_output3());
  EXPECT_FALSE(s.srgb_output1());
  t.clear();
  EXPECT_EQ(t, lookup_table());
}

TEST(LookupTable, ConvertTable3dFromLogCodes) {
  lookup_table t;
  t.lookup3 = {95, 685, 1023, 0};
  t.convert_table3d();
  // In the fixed form 512 is black and 4096 steps make 1.0, so code 685 gives 512 + 4096 = 4608.
  // Code 0 lies slightly below black at 489, and 1023 stops at the upper limit.
  EXPECT_EQ(t.lookup3, (std::vector<std::uint16_t>{512, 4608, 16383, 489}));
  lookup_table empty;
  empty.convert_table3d();
  EXPECT_TRUE(empty.lookup3.empty());
}

TEST(LookupTable, ValuesFromStoredFilesAreLimited) {
  std::vector<std::uint16_t> v = ramp3d();
  v[7] = 65535;
  // 16384 is the smallest value that needs limiting, 65535 the largest that can be stored.
  v[100] = 16384;
  const lookup_table t = lookup_table::from_table3d(v.data(), false);
  EXPECT_EQ(t.table3d()[7], 16383);
  EXPECT_EQ(t.table3d()[100], 16383);
  // A table filled member by member (as the archive readers do) is limited by the transfer.
  lookup_table raw;
  raw.lookup3 = v;
  transfer tr;
  tr.set_lookup_table("raw", raw);
  EXPECT_EQ(tr.lookup_table().table3d()[7], 16383);
  EXPECT_EQ(tr.lookup_table().table3d()[8], v[8]);
}

TEST(LookupTable, HashCoversEveryValueInOrder) {
  auto v = ramp3d();
  const std::uint64_t h = table3d_hash(v.data(), v.data() + v.size());
  EXPECT_EQ(h, table3d_hash(v.data(), v.data() + v.size()));
  // These are the fourth value of the first entry, a value in the second row of plane 9 (70 = 68 +
  // 2), and the very last value.
  for (std::size_t i : {std::size_t(3), std::size_t(1156 * 9 + 70), v.size() - 1}) {
    auto w = v;
    w[i] ^= 1;  // the fourth value of an entry counts too
    EXPECT_NE(table3d_hash(w.data(), w.data() + w.size()), h) << i;
  }
  // One entry by hand: combine(h, v) = h ^ (v + golden + (h << 6) + (h >> 2)).
  auto combine = [](std::uint64_t h, std::uint64_t x) {
    return h ^ (x + 2654435769u + (h << 6) + (h >> 2));
  };
  const std::uint16_t e[4] = {1, 2, 3, 4};
  std::uint64_t eh = 0;
  for (auto x : e) eh = combine(eh, x);
  // The three outer calls fold the entry into its row, the row into its plane and the plane into
  // the result, each starting from 0.
  EXPECT_EQ(table3d_hash(e, e + 4), combine(0, combine(0, combine(0, eh))));
  transfer tr;
  tr.set_lookup_table("v", lookup_table::from_table3d(v.data(), false));
  EXPECT_EQ(tr.table3d_checksum(), h);
}

}  // namespace
}  // namespace img
