// The fields' number texts: printf-style formats of one value, the typed number read whole,
// and the saturating conversion to an integer, none of them bound to the process's locale.
#include "shell/ui/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

TEST(format_number, formats_of_the_panels) {
  const struct {
    std::u16string_view format;
    double value;
    std::u16string_view expected;
  } rows[] = {
      {u"%.2f", 1.005, u"1.00"},  // the binary value lies below 1.005
      {u"%.0f", 2.6, u"3"},
      {u"%.0f", 2.5, u"2"},  // halves to even, as printf does
      {u"%+.2f", 0.5, u"+0.50"},
      {u"%+.0f\u00b0", -12, u"-12\u00b0"},
      {u"%.0f%%", 50, u"50%"},
      {u"%.2f fps", 23.976, u"23.98 fps"},
      {u"%f", 1, u"1.000000"},
      {u"%g", 0.0001, u"0.0001"},
      {u"%g", 1e-5, u"1e-05"},
      {u"%G", 1e20, u"1E+20"},
      {u"%.3e", 12345, u"1.234e+04"},
      {u"%8.2f|", 3.14159, u"    3.14|"},
      {u"%-8.2f|", 3.14159, u"3.14    |"},
      {u"%08.2f", -3.14159, u"-0003.14"},
      {u"% .1f", 2, u" 2.0"},
      {u"%#.0f", 2, u"2."},
      {u"%lf", 0.25, u"0.250000"},
      {u"%.2f", -0.0, u"-0.00"},
      {u"%f", std::numeric_limits<double>::infinity(), u"inf"},
      {u"%05F", -std::numeric_limits<double>::infinity(), u" -INF"},
      {u"%a", 1, u"0x1p+0"},
      // Conversions of other kinds are shown as they stand, never read as arguments.
      {u"%d %s %n", 7, u"%d %s %n"},
      {u"100%", 1, u"100%"},
      {u"", 1, u""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ui::format_number(r.format, r.value, 63), r.expected)
        << std::string(r.format.begin(), r.format.end());
}

TEST(format_number, keeps_at_most_the_limit_and_ignores_the_locale) {
  EXPECT_EQ(ui::format_number(u"%.2f", 123456.0, 5), u"12345");
  EXPECT_EQ(ui::format_number(u"%.2f", 1e300, 63).size(), 63u);
  EXPECT_EQ(ui::format_number(u"%.1000f", 1, 383).size(), 383u);
  // A decimal comma locale, where the machine has one, changes nothing.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_EQ(ui::format_number(u"%.2f", 1.5, 63), u"1.50");
    double v = 0;
    EXPECT_TRUE(ui::parse_number(u"1.5", v));
    EXPECT_EQ(v, 1.5);
  }
  std::setlocale(LC_NUMERIC, old.c_str());
}

TEST(parse_number, the_whole_text_or_nothing) {
  const struct {
    std::u16string_view text;
    bool ok;
    double value;
  } rows[] = {
      {u"", true, 0},         {u"-1.5", true, -1.5},
      {u"+2", true, 2},       {u"5.", true, 5},
      {u".25", true, 0.25},   {u"  7", true, 7},
      {u"1e3", true, 1000},   {u"1000000000000000", true, 1e15},
      {u"-", false, 99},      {u"+", false, 99},
      {u".", false, 99},      {u"+-1", false, 99},
      {u"1.5.", false, 99},   {u"12a", false, 99},
      {u"1,5", false, 99},    {u"7 ", false, 99},
      {u"\u0661", false, 99},
  };
  for (const auto& r : rows) {
    double v = 99;
    EXPECT_EQ(ui::parse_number(r.text, v), r.ok) << std::string(r.text.begin(), r.text.end());
    EXPECT_EQ(v, r.value) << std::string(r.text.begin(), r.text.end());
  }
}

}  // namespace
