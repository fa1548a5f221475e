// The style registry: the sixteen styles, the first registration winning, the shared default
// font, and small styles drawn without antialiasing.
#include "color/text_style.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "color/text_render.h"

namespace {

// Checks the style registry through its public functions, and the effect of a style's quality by
// drawing with it. The registry lives as long as the process and is never reset, so the tests
// share it. Those that need the built-in styles register them first, which is harmless to repeat,
// and the tests therefore run in any order or alone.
TEST(text_styles, the_sixteen_styles) {
  text::register_text_styles();
  struct row {
    const char* name;
    const char* face;
    int size;
    bool bold;
  };
  const row rows[] = {
      {"default", "Arial", 12, false},
      {"small", "Arial", 11, false},
      {"timeline.digits", "Verdana", 9, false},
      {"track.opacity", "Tahoma", 11, false},
      {"track.transfer", "Tahoma", 9, false},
      {"track.effect", "Arial", 12, false},
      {"track.name", "Arial", 12, false},
      {"tooltip", "Tahoma", 11, false},
      {"pan_position", "Tahoma", 11, false},
      {"layer_selection", "Arial", 11, false},
      {"about", "Arial", 14, false},
      {"about.bold", "Arial", 14, true},
      {"panel.default", "Arial", 12, false},
      {"panel.text", "Arial", 12, false},
      {"panel.value", "Arial", 11, false},
      {"panel.label", "Arial", 12, false},
  };
  for (const auto& r : rows) {
    const text::font_ptr f = text::find_text_style(r.name);
    ASSERT_TRUE(f) << r.name;
    EXPECT_EQ(f->face, r.face) << r.name;
    // Heights are stored negated: size 12 is expected as -12.
    EXPECT_EQ(f->height, -r.size) << r.name;
    EXPECT_EQ(f->weight, r.bold ? text::weight_bold : text::weight_normal) << r.name;
    EXPECT_EQ(f->italic, 0) << r.name;
    EXPECT_EQ(f->quality, r.size < 13 ? text::quality_non_antialiased : text::quality_antialiased)
        << r.name;
  }
}

TEST(text_styles, the_first_registration_stays) {
  text::register_text_styles();
  const text::font_ptr before = text::find_text_style("panel.value");
  // Both ways of registering are tried, with a face and size that would show if either replaced
  // the font.
  text::register_font("panel.value", text::create_font("Other", 40, true, true, false));
  text::register_text_style("panel.value", "Other", 40, true);
  // Compares pointers, so even an equal copy put in its place would fail.
  EXPECT_EQ(text::find_text_style("panel.value"), before);
  EXPECT_EQ(before->face, "Arial");
}

TEST(text_styles, unregistered_names_share_one_default_font) {
  const text::font_ptr a = text::find_text_style("no.such.style");
  EXPECT_EQ(text::find_text_style("another.missing.style"), a);
  // Compares every field with a default-constructed font; the checks below pin the defaults
  // themselves.
  EXPECT_EQ(*a, text::font{});
  EXPECT_TRUE(a->face.empty());
  EXPECT_EQ(a->height, 0);
  EXPECT_EQ(a->weight, text::weight_normal);
  EXPECT_EQ(a->quality, text::quality_antialiased);
}

TEST(text_styles, create_font_takes_every_size) {
  EXPECT_EQ(text::create_font("A", 18, false, true, false)->height, -18);
  EXPECT_EQ(text::create_font("A", 18, false, true, false)->italic, 1);
  // A negative size turns into a positive height, which means cell height instead of character
  // height.
  EXPECT_EQ(text::create_font("A", -18, false, false, false)->height, 18);
  // INT_MIN is first raised to -INT_MAX, whose negation still fits.
  EXPECT_EQ(text::create_font("A", INT_MIN, false, false, false)->height, INT_MAX);
}

// The distinct values in plane 0 after drawing white text, which show how many coverage levels the
// font produced.
std::set<std::uint8_t> values_drawn(const char* style) {
  img::image im("BGRA", 8, 80, 30);
  text::draw_styled_text(u"Oa8", 0, style, im, {2, 2}, {255, 255, 255, 255}, 0, 0, {}, {});
  return {im.planes[0].begin(), im.planes[0].end()};
}

TEST(text_styles, small_styles_are_drawn_without_antialiasing) {
  text::register_text_styles();
  // At 11 pixels the style falls below the limit of 13, so a pixel is either untouched or fully
  // white.
  EXPECT_EQ(values_drawn("panel.value"), (std::set<std::uint8_t>{0, 255}));
  // At 14 pixels glyph edges are blended, which gives values between 0 and 255.
  EXPECT_GT(values_drawn("about").size(), 4u);
}

}  // namespace
