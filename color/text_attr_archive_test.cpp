// Text attributes in both archives: the documented bytes, version 0 and the range rules.
#include "color/text_attr_archive.h"

#include <gtest/gtest.h>

#include "foundation/io_exception.h"
#include "foundation/record_fixture.h"

namespace {

using io::testing::record_fixture;

// Every field but italic differs from its default, so a skipped field shows up in the comparison.
// The font has spaces and an ampersand to force escaping in the text form, and the shadow has
// alpha 0 with its colour parts set, which must survive although the shadow is off.
text_attr sample() {
  text_attr a;
  a.align_x = 0;
  a.align_y = 2;
  a.font = "Sans & Co";
  a.size = 32;
  a.bold = true;
  a.italic = false;
  a.color = {255, 10, 20, 30};
  a.outline_color = {128, 1, 2, 3};
  a.shadow_color = {0, 4, 5, 6};
  a.back_enabled = true;
  a.back_color = {64, 7, 8, 9};
  a.back_cover_layer = true;
  return a;
}

// The fields of sample() after the class version; colours as version-0 records whose
// version stands before the first of them only.
record_fixture& sample_fields(record_fixture& f, std::int32_t align_x, std::int32_t size) {
  f.i32(align_x).i32(2).str("Sans & Co").i32(size).boolean(true).boolean(false);
  f.begin(0).u8(255).u8(10).u8(20).u8(30).end();
  f.begin(0, false).u8(128).u8(1).u8(2).u8(3).end();
  f.begin(0, false).u8(0).u8(4).u8(5).u8(6).end();
  f.boolean(true);
  // Stops before back_cover_layer and leaves the record open, so the caller can add the flag or,
  // for version 0, close without it.
  return f.begin(0, false).u8(64).u8(7).u8(8).u8(9).end();
}

TEST(text_attr_archive, version_1_in_both_encodings) {
  record_fixture f;
  sample_fields(f.begin(1), 0, 32).boolean(true).end();
  // Each direction is held against bytes built by the fixture, so a matching mistake in writer and
  // reader cannot cancel out.
  EXPECT_EQ(io::testing::packed_of(sample()), f.packed.bytes);
  EXPECT_EQ(io::testing::from_packed<text_attr>(f), sample());
  const std::string text = io::testing::text_of(sample(), "text_attr");
  const std::string head =
      "<r v=\"1\" name=\"text_attr\">\n"
      "  <f name=\"align_x\">0</f>\n"
      "  <f name=\"align_y\">2</f>\n"
      "  <f name=\"font\">Sans&#32;&amp;&#32;Co</f>\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The text form gives the second colour its version as well, though the packed bytes above leave
  // it out.
  EXPECT_NE(text.find("  <r v=\"0\" name=\"outline_color\">\n    <f name=\"a\">128</f>\n"),
            std::string::npos);
  EXPECT_EQ(io::testing::from_text<text_attr>(text), sample());
}

TEST(text_attr_archive, version_0_and_range_rules) {
  struct {
    const char* what;
    std::int32_t version;
    std::int32_t align_x;
    std::int32_t size;
    std::int32_t expected_align_x;
    std::int32_t expected_size;
  } cases[] = {
      {"version 0 has no cover flag", 0, 0, 32, 0, 32},
      {"align 5 is centred", 1, 5, 32, 1, 32},
      {"align -1 is centred", 1, -1, 32, 1, 32},
      {"size 3 is 6", 1, 2, 3, 2, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record_fixture f;
    sample_fields(f.begin(c.version), c.align_x, c.size);
    if (c.version >= 1) f.boolean(true);
    f.end();
    text_attr expected = sample();
    expected.align_x = c.expected_align_x;
    expected.size = c.expected_size;
    // The stored flag is true wherever it exists, so the version alone decides the expected value:
    // false for 0, true for 1.
    expected.back_cover_layer = c.version >= 1;
    text_attr start;
    start.back_cover_layer = true;  // version 0 sets it, never keeps it
    EXPECT_EQ(io::testing::from_packed(f, start), expected);
    EXPECT_EQ(io::testing::from_text(f, start), expected);
  }
}

TEST(text_attr_archive, newer_version_is_refused) {
  record_fixture f;
  // The body is a complete version 1 record, so the number 2 is the only cause for the throw.
  sample_fields(f.begin(2), 0, 32).boolean(true).end();
  EXPECT_THROW(io::testing::from_packed<text_attr>(f), io::invalid_version);
  EXPECT_THROW(io::testing::from_text<text_attr>(f), io::invalid_version);
}

}  // namespace
