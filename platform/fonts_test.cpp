// The system font engine on the installed DejaVu faces: matching with fallback, bold and
// italic, metrics by character and cell height, advances, antialiased and bilevel coverage,
// clipping, and sizes far beyond a line box.
#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace vkr::platform {
namespace {

font_request request(std::string face, std::int32_t height, bool bold = false, bool italic = false,
                     bool antialiased = true) {
  return {std::move(face), height, bold, italic, antialiased};
}

struct coverage {
  int width, height;
  std::vector<std::uint8_t> bytes;
  coverage(int w, int h) : width(w), height(h), bytes(std::size_t(w) * h) {}
  std::uint8_t at(int x, int y) const { return bytes[std::size_t(y) * width + x]; }
};

coverage drawn(font_face& f, std::u16string_view text, int w, int h) {
  coverage c(w, h);
  f.draw(text, c.bytes.data(), w, h, w);
  return c;
}

// Mean column of the ink in row y, or -1.
double ink_centre(const coverage& c, int y) {
  double sum = 0, weight = 0;
  for (int x = 0; x < c.width; ++x) sum += x * c.at(x, y), weight += c.at(x, y);
  return weight ? sum / weight : -1;
}

TEST(fonts, a_face_that_is_not_installed_falls_back_to_the_default_face) {
  const auto missing = open_font(request("No Such Face Anywhere", -12));
  const auto fallback = open_font(request("", -12));
  EXPECT_FALSE(fallback->family().empty());
  EXPECT_EQ(missing->family(), fallback->family());
  EXPECT_GT(missing->text_width(u"abc"), 0);
  // The default face of text layers may not be installed; whatever stands in for it draws.
  EXPECT_GT(open_font(request("Arial", -12))->text_width(u"abc"), 0);
  // An installed face is matched by its own name.
  EXPECT_EQ(open_font(request("DejaVu Sans Mono", -12))->family(), "DejaVu Sans Mono");
  EXPECT_EQ(open_font(request("dejavu serif", -12))->family(), "DejaVu Serif");
}

TEST(fonts, metrics_by_character_and_cell_height) {
  // DejaVu Sans: ascender 0.928 em, descender 0.236 em.
  const font_metrics em = open_font(request("DejaVu Sans", -20))->metrics();
  EXPECT_EQ(em.height, em.ascent + em.descent);
  EXPECT_NEAR(em.ascent, 19, 1);
  EXPECT_NEAR(em.descent, 5, 1);
  const font_metrics cell = open_font(request("DejaVu Sans", 24))->metrics();
  EXPECT_NEAR(cell.height, 24, 1);
  const font_metrics standard = open_font(request("DejaVu Sans", 0))->metrics();
  EXPECT_EQ(standard.height, open_font(request("DejaVu Sans", -12))->metrics().height);
}

TEST(fonts, advances_add_up_and_control_characters_are_blank_spaces) {
  const auto f = open_font(request("DejaVu Sans", -14));
  EXPECT_EQ(f->text_width(u"AVAV"), 2 * f->text_width(u"A") + 2 * f->text_width(u"V"));
  EXPECT_EQ(f->text_width(u"\t"), f->text_width(u" "));
  EXPECT_EQ(f->text_width(u"\xD800"), f->text_width(u"\xFFFD"));  // a lone surrogate
  EXPECT_EQ(f->text_width(u"\xD83D\xDE00"), f->text_width(u"\U0001F600"));
  EXPECT_EQ(f->text_width(u""), 0);
  const coverage blank = drawn(*f, u"\t\r \x01", 40, 20);
  EXPECT_EQ(std::count(blank.bytes.begin(), blank.bytes.end(), 0), 40 * 20);
  const auto mono = open_font(request("DejaVu Sans Mono", -14));
  EXPECT_EQ(mono->text_width(u"i"), mono->text_width(u"m"));
}

TEST(fonts, bold_is_wider_and_italic_leans) {
  const auto regular = open_font(request("DejaVu Sans", -20));
  const auto bold = open_font(request("DejaVu Sans", -20, true));
  EXPECT_GT(bold->text_width(u"mmmm"), regular->text_width(u"mmmm"));
  const auto italic = open_font(request("DejaVu Sans", -40, false, true));
  const coverage upright = drawn(*regular, u"l", 40, 30);
  const coverage leaning = drawn(*italic, u"l", 60, 50);
  // The stem of an upright "l" is straight; an italic one is further right at the top.
  const int top = 12, bottom = 36;  // rows of the 40-pixel "l" between its ends
  EXPECT_NEAR(ink_centre(upright, 4), ink_centre(upright, 16), 0.5);
  EXPECT_GT(ink_centre(leaning, top), ink_centre(leaning, bottom) + 3);
}

TEST(fonts, a_face_without_bold_or_italic_has_them_made) {
  // This face comes in one style only.
  const char* face = "DejaVu Math TeX Gyre";
  const auto regular = open_font(request(face, -40));
  if (regular->family() != face) GTEST_SKIP() << face << " is not installed";
  const auto bold = open_font(request(face, -40, true));
  const auto italic = open_font(request(face, -40, false, true));
  EXPECT_EQ(bold->family(), face);
  EXPECT_EQ(italic->family(), face);
  EXPECT_GT(bold->text_width(u"mmmm"), regular->text_width(u"mmmm"));
  EXPECT_EQ(italic->text_width(u"mmmm"), regular->text_width(u"mmmm"));
  const coverage upright = drawn(*regular, u"I", 60, 50), leaning = drawn(*italic, u"I", 60, 50);
  EXPECT_NEAR(ink_centre(upright, 12), ink_centre(upright, 30), 0.5);
  EXPECT_GT(ink_centre(leaning, 12), ink_centre(leaning, 30) + 2);
}

TEST(fonts, antialiased_and_bilevel_coverage) {
  const coverage smooth = drawn(*open_font(request("DejaVu Sans", -14)), u"Oo", 40, 20);
  const coverage sharp =
      drawn(*open_font(request("DejaVu Sans", -14, false, false, false)), u"Oo", 40, 20);
  const std::set<std::uint8_t> smooth_values(smooth.bytes.begin(), smooth.bytes.end());
  const std::set<std::uint8_t> sharp_values(sharp.bytes.begin(), sharp.bytes.end());
  EXPECT_GT(smooth_values.size(), 4u);
  EXPECT_EQ(sharp_values, (std::set<std::uint8_t>{0, 255}));
}

TEST(fonts, drawing_stays_inside_the_target) {
  const auto f = open_font(request("DejaVu Sans", -30, true, true));
  // A 20 x 10 target in a 30 x 20 buffer: the rest must stay 0x11.
  std::vector<std::uint8_t> buffer(30 * 20, 0x11);
  const int stride = 30;
  for (int y = 0; y < 10; ++y) std::fill_n(buffer.begin() + y * stride, 20, 0);
  f->draw(u"WWWWWWgjpq", buffer.data(), 20, 10, stride);
  int ink = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const std::uint8_t v = buffer[y * stride + x];
      if (x < 20 && y < 10)
        ink += v != 0;
      else
        EXPECT_EQ(v, 0x11) << x << "," << y;
    }
  EXPECT_GT(ink, 20);
}

TEST(fonts, huge_sizes_are_capped_and_drawn_only_where_they_show) {
  const auto f = open_font(request("DejaVu Sans", -1000000));
  EXPECT_NEAR(f->metrics().height, max_font_height * 1.164, max_font_height * 0.02);
  // The top-left of a glyph some 6000 pixels high: rendered without its whole picture.
  const coverage corner = drawn(*f, u"\x2588", 64, 64);  // full block, from the top of its cell
  EXPECT_GT(std::count(corner.bytes.begin(), corner.bytes.end(), 255), 0);
  EXPECT_GT(f->text_width(u"W"), 4000);
}

class counting_engine final : public font_engine {
 public:
  int opened = 0;
  std::shared_ptr<font_face> open(const font_request&) override {
    ++opened;
    return nullptr;
  }
};

TEST(fonts, an_installed_engine_serves_until_it_is_removed) {
  auto engine = std::make_shared<counting_engine>();
  install_font_engine(engine);
  EXPECT_EQ(open_font(request("x", -12)), nullptr);
  install_font_engine(nullptr);
  EXPECT_NE(open_font(request("x", -12)), nullptr);
  EXPECT_EQ(engine->opened, 1);
}

TEST(fonts, installed_family_names_the_face_that_stands_in) {
  EXPECT_EQ(installed_family("dejavu serif"), "DejaVu Serif");
  const std::string fallback = open_font(request("", -12))->family();
  EXPECT_EQ(installed_family("No Such Face Anywhere"), fallback);
  EXPECT_EQ(installed_family(""), fallback);
  // An engine that opens nothing leaves the name as it is.
  install_font_engine(std::make_shared<counting_engine>());
  EXPECT_EQ(installed_family("Arial"), "Arial");
  install_font_engine(nullptr);
}

}  // namespace
}  // namespace vkr::platform
