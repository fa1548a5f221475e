// Key code: range checks, text form and parse.
#include "foundation/keycode.h"

#include <gtest/gtest.h>

namespace img {
namespace {

TEST(Keycode, TextRoundTrip) {
  const keycode k(1, 2, 345678, 9012, 3, 4, 64);
  EXPECT_EQ(k.to_string(), "01 02 345678 9012 03");
  EXPECT_EQ(keycode::parse(k.to_string()), k);
  EXPECT_EQ(keycode().to_string(), "");
  EXPECT_EQ(keycode(-1, 5, 5, 5, 5, 5, 50).to_string(), "");
  // An out-of-range key code other than manufacturer -1 still prints.
  EXPECT_EQ(keycode(0, 0, 0, 0, 0, 0, 0).to_string(), "00 00 000000 0000 00");
}

TEST(Keycode, Parse) {
  EXPECT_EQ(keycode::parse("1 2 3"), keycode());
  EXPECT_EQ(keycode::parse(""), keycode());
  EXPECT_EQ(keycode::parse("01 02 345678 9012 x3"), keycode());
  // Each number takes at most its field width.
  EXPECT_EQ(keycode::parse("0102345678901203"), keycode(1, 2, 345678, 9012, 3, 4, 64));
  // No range check on what is read.
  EXPECT_EQ(keycode::parse("-1 99 999999 9999 99"), keycode(-1, 99, 999999, 9999, 99, 4, 64));
}

TEST(Keycode, Validity) {
  EXPECT_FALSE(keycode().is_valid());
  EXPECT_TRUE(keycode(0, 0, 0, 0, 0, 1, 20).is_valid());
  EXPECT_TRUE(keycode(99, 99, 999999, 9999, 119, 15, 120).is_valid());
  const keycode bad[] = {
      keycode(100, 0, 0, 0, 0, 4, 64),     keycode(0, 100, 0, 0, 0, 4, 64),
      keycode(0, 0, 1000000, 0, 0, 4, 64), keycode(0, 0, 0, 10000, 0, 4, 64),
      keycode(0, 0, 0, 0, 120, 4, 64),     keycode(0, 0, 0, 0, 0, 0, 64),
      keycode(0, 0, 0, 0, 0, 16, 64),      keycode(0, 0, 0, 0, 0, 4, 19),
      keycode(0, 0, 0, 0, 0, 4, 121),      keycode(0, 0, -1, 0, 0, 4, 64),
  };
  for (const auto& k : bad) EXPECT_FALSE(k.is_valid()) << k.to_string();
  const keycode k(1, 2, 3, 4, 5, 6, 70);
  EXPECT_EQ(k.film_mfc_code(), 1);
  EXPECT_EQ(k.perfs_per_count(), 70);
}

}  // namespace
}  // namespace img
