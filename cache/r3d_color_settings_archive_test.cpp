// The R3D decode look in both archives: the documented bytes, its older class
// versions and the range rules.
#include "cache/r3d_color_settings_archive.h"

#include <gtest/gtest.h>

#include "foundation/io_exception.h"
#include "foundation/packed_bytes.h"
#include "foundation/record_fixture.h"

namespace {

using io::testing::record_fixture;

// Assigns the fields directly, not through the setters, so that an expected value is exactly what
// the case states and a wrong clamp cannot hide in both sides of a comparison.
r3d_color_settings look(std::int32_t preset, std::int32_t kelvin, std::int32_t tint,
                        std::int32_t iso, std::int32_t exposure, std::int32_t space,
                        std::int32_t curve, std::int32_t track) {
  r3d_color_settings s;
  s.preset = preset;
  s.kelvin = kelvin;
  s.tint = tint;
  s.iso = iso;
  s.exposure = exposure;
  s.color_space = space;
  s.gamma_curve = curve;
  s.video_track = track;
  return s;
}

TEST(r3d_color_settings_archive, version_2_in_both_encodings) {
  // Every value differs from its default, so a field that is skipped or swapped shows up. All are
  // in range and 800 is a rating, so reading changes none of them.
  const r3d_color_settings s = look(1, 5600, -20, 800, 150, 2, 11, 1);
  io::testing::packed_bytes expected;
  // The class version comes first, then the eight fields in their stored order, with no names
  // between them.
  expected.i32(2).i32(1).i32(5600).i32(-20).i32(800).i32(150).i32(2).i32(11).i32(1);
  EXPECT_EQ(io::testing::packed_of(s), expected.bytes);
  EXPECT_EQ(io::testing::from_packed<r3d_color_settings>(expected.bytes), s);
  // The text form does carry the names, and the record's own name as well.
  const std::string text = io::testing::text_of(s, "r3d_look");
  EXPECT_EQ(text,
            "<r v=\"2\" name=\"r3d_look\">\n"
            "  <f name=\"preset\">1</f>\n"
            "  <f name=\"kelvin\">5600</f>\n"
            "  <f name=\"tint\">-20</f>\n"
            "  <f name=\"iso\">800</f>\n"
            "  <f name=\"exposure\">150</f>\n"
            "  <f name=\"color_space\">2</f>\n"
            "  <f name=\"gamma_curve\">11</f>\n"
            "  <f name=\"video_track\">1</f>\n"
            "</r>\n");
  EXPECT_EQ(io::testing::from_text<r3d_color_settings>(text), s);
}

// Version 0 stores six values, so the expected curve 9 and track 0 are the defaults of a fresh
// struct. In the preset 7 case kelvin 500 rises to 1700, tint 20000 falls to 10000 and exposure
// -5000 rises to -800. ISO 700 lies below 720, the midpoint of 640 and 800, and so snaps to 640.
TEST(r3d_color_settings_archive, older_versions_and_range_rules) {
  struct {
    const char* what;
    record_fixture f;
    r3d_color_settings expected;
  } cases[] = {
      {"version 0 keeps gamma curve and video track",
       record_fixture().begin(0).i32(0).i32(3200).i32(5).i32(400).i32(-100).i32(1).end(),
       look(0, 3200, 5, 400, -100, 1, 9, 0)},
      {"version 1 has the gamma curve",
       record_fixture().begin(1).i32(2).i32(4200).i32(0).i32(320).i32(0).i32(0).i32(14).end(),
       look(2, 4200, 0, 320, 0, 0, 14, 0)},
      {"a preset of 7 reads as 3, values through the setters",
       record_fixture()
           .begin(2)
           .i32(7)
           .i32(500)
           .i32(20000)
           .i32(700)
           .i32(-5000)
           .i32(0)
           .i32(9)
           .i32(1)
           .end(),
       look(3, 1700, 10000, 640, -800, 0, 9, 1)},
      {"a negative preset",
       record_fixture()
           .begin(2)
           .i32(-1)
           .i32(4200)
           .i32(0)
           .i32(320)
           .i32(0)
           .i32(0)
           .i32(9)
           .i32(0)
           .end(),
       look(3, 4200, 0, 320, 0, 0, 9, 0)},
  };
  // One fixture feeds both readers, so the version and range rules are held to the same result in
  // either encoding.
  for (const auto& c : cases) {
    EXPECT_EQ(io::testing::from_packed<r3d_color_settings>(c.f), c.expected) << c.what;
    EXPECT_EQ(io::testing::from_text<r3d_color_settings>(c.f), c.expected) << c.what;
  }
  // Version 3 is one above the current class version: a record from a newer format is refused, not
  // read in part.
  EXPECT_THROW(io::testing::from_packed<r3d_color_settings>(record_fixture().begin(3).i32(0)),
               io::invalid_version);
}

}  // namespace
