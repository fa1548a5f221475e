/*
 * Checks the decode look without any archive: its defaults, its equality, the limits of the
 * clamping setters and the ISO snap. Each case sets one value on a fresh struct, so no case
 * depends on another.
 */
#include "cache/r3d_color_settings.h"

#include <gtest/gtest.h>

TEST(R3dColorSettings, DefaultsAndEquality) {
  r3d_color_settings s;
  EXPECT_EQ(s.preset, 2);
  EXPECT_EQ(s.kelvin, 4200);
  EXPECT_EQ(s.iso, 320);
  EXPECT_EQ(s.gamma_curve, 9);
  r3d_color_settings t;
  EXPECT_EQ(s, t);
  // The last field alone makes the two differ, so equality has to reach the end of the struct.
  t.video_track = 1;
  EXPECT_FALSE(s == t);
}

TEST(R3dColorSettings, Clamps) {
  struct {
    // Pairs a setter with the field it writes, so that one loop serves all three setters.
    void (r3d_color_settings::*set)(std::int32_t);
    std::int32_t r3d_color_settings::*member;
    std::int32_t in, out;
  } cases[] = {
      {&r3d_color_settings::set_kelvin, &r3d_color_settings::kelvin, 1699, 1700},
      {&r3d_color_settings::set_kelvin, &r3d_color_settings::kelvin, 100001, 100000},
      {&r3d_color_settings::set_kelvin, &r3d_color_settings::kelvin, 5600, 5600},
      {&r3d_color_settings::set_tint, &r3d_color_settings::tint, -10001, -10000},
      {&r3d_color_settings::set_tint, &r3d_color_settings::tint, 10001, 10000},
      {&r3d_color_settings::set_exposure, &r3d_color_settings::exposure, 801, 800},
      {&r3d_color_settings::set_exposure, &r3d_color_settings::exposure, -801, -800},
  };
  for (const auto& c : cases) {
    r3d_color_settings s;
    (s.*c.set)(c.in);
    EXPECT_EQ(s.*c.member, c.out) << c.in;
  }
}

TEST(R3dColorSettings, IsoSnap) {
  // The widest gap, 6400 to 12800, has its midpoint at 9600: that value still goes down and 9601
  // goes up. Values outside the list end at 50 or 12800.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {64, 50}, {65, 50},   {66, 80},     {12801, 12800}, {0, 50},       {-5, 50},
      {50, 50}, {320, 320}, {7000, 6400}, {9600, 6400},   {9601, 12800}, {12800, 12800}};
  EXPECT_EQ(r3d_iso_ratings().size(), 22u);
  for (auto [in, out] : cases) {
    r3d_color_settings s;
    s.set_iso(in);
    EXPECT_EQ(s.iso, out) << in;
  }
}
