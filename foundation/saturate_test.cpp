// Saturating narrowing to int32: integers of every width and sign, and doubles.
#include "foundation/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace {

constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t least = std::numeric_limits<std::int32_t>::min();

TEST(saturate_int32, integers_hold_the_range) {
  const struct {
    std::int64_t value;
    std::int32_t expected;
  } rows[] = {
      {0, 0},
      {-7, -7},
      {most, most},
      {std::int64_t{most} + 1, most},
      {least, least},
      {std::int64_t{least} - 1, least},
      {std::numeric_limits<std::int64_t>::max(), most},
      {std::numeric_limits<std::int64_t>::min(), least},
  };
  // Printing the input lets a failing row name itself.
  for (const auto& r : rows) EXPECT_EQ(lib::saturate_int32(r.value), r.expected) << r.value;
  // Unsigned values above the range do not wrap to negatives.
  EXPECT_EQ(lib::saturate_int32(std::size_t{1} << 40), most);
  // 0x80000000 is 2147483648, one above the int32 maximum; a plain cast would turn it into
  // -2147483648.
  EXPECT_EQ(lib::saturate_int32(std::uint32_t{0x80000000u}), most);
  EXPECT_EQ(lib::saturate_int32(std::uint8_t{200}), 200);
  // As a constant expression this also proves that the conversion can run at compile time; 2^33
  // would become 0 if only its low 32 bits were kept.
  static_assert(lib::saturate_int32(std::int64_t{1} << 33) == most);
}

TEST(saturate_int32, doubles_truncate_and_hold_the_range) {
  const struct {
    double value;
    std::int32_t expected;
  } rows[] = {
      {2.9, 2},
      {-2.9, -2},
      {1e15, 2147483647},
      {-1e15, -2147483647 - 1},
      {2147483647.5, 2147483647},
      {std::numeric_limits<double>::infinity(), 2147483647},
      {-std::numeric_limits<double>::infinity(), -2147483647 - 1},
      {std::nan(""), 0},
  };
  // The not-a-number row depends on the v != v test in saturate_int32, as both range comparisons
  // are false for it.
  for (const auto& r : rows) EXPECT_EQ(lib::saturate_int32(r.value), r.expected) << r.value;
}

TEST(round_int32, halves_away_from_zero_and_holds_the_range) {
  const struct {
    double value;
    std::int32_t expected;
  } rows[] = {
      {0.5, 1},      {-0.5, -1},      {2.4999, 2},          {-2.5, -3},
      {1e300, most}, {-1e300, least}, {2147483646.6, most}, {std::nan(""), 0},
  };
  for (const auto& r : rows) EXPECT_EQ(lib::round_int32(r.value), r.expected) << r.value;
}

}  // namespace
