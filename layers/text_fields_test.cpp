/*
 * Checks the parsing and formatting of text fields, mostly through tables whose rows pair an input
 * with the expected verdict and values. Parsed values are compared only for accepted fields, so
 * what a refused parse leaves in its outputs is not pinned. The later tests compare number, clock
 * and field-name results directly.
 */
#include "layers/text_fields.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// A signed offset and a comma-led width may follow the name, in that order. A bare sign or comma
// counts as zero, but any other trailing character refuses the field.
TEST(text_field_suffix, offsets_widths_and_refusals) {
  struct row {
    std::u16string field;
    bool ok;
    std::int32_t offset, width;
  };
  const row rows[] = {
      {u"frame", true, 0, 0},
      {u"frame+5", true, 5, 0},
      {u"frame-10,4", true, -10, 4},
      {u"frame,40", true, 0, 40},
      {u"frame+", true, 0, 0},
      {u"frame,", true, 0, 0},
      {u"frames", false, 0, 0},
      {u"frame,4x", false, 0, 0},
      {u"frame+2147483647", true, 2147483647, 0},
      // Past 32 bits: refused rather than wrapped.
      {u"frame+2147483648", false, 0, 0},
      {u"frame+4294967301", false, 0, 0},
      {u"frame,99999999999", false, 0, 0},
      {u"fram", false, 0, 0},
  };
  for (const row& r : rows) {
    // The -99 start values prove that an accepted field writes both outputs: plain "frame" must
    // turn them into 0 and 0.
    std::int32_t offset = -99, width = -99;
    const bool ok = vkr::parse_field_suffix(r.field, u"frame", offset, width);
    EXPECT_EQ(ok, r.ok) << std::string(r.field.begin(), r.field.end());
    if (ok && r.ok) {
      EXPECT_EQ(offset, r.offset);
      EXPECT_EQ(width, r.width);
    }
  }
}

// Rates come back times 100, rounded to nearest: 23.976 gives 2398 and 0.005 gives 1. A missing
// rate yields 0, while a written rate of zero is refused.
TEST(text_field_suffix, timecode_rates_keep_hundredths) {
  struct row {
    std::u16string field;
    bool ok;
    std::int32_t offset, rate;
  };
  const row rows[] = {
      {u"timecode", true, 0, 0},          {u"timecode/25", true, 0, 2500},
      {u"timecode/29.97", true, 0, 2997}, {u"timecode/23.976", true, 0, 2398},
      {u"timecode/12.5", true, 0, 1250},  {u"timecode/0.005", true, 0, 1},
      {u"timecode+3/30", true, 3, 3000},  {u"timecode-1", true, -1, 0},
      {u"timecode/", false, 0, 0},        {u"timecode/0.00", false, 0, 0},
      {u"timecode/.", false, 0, 0},       {u"timecode2", false, 0, 0},
      {u"timecode/25x", false, 0, 0},     {u"timecode/99999999", false, 0, 0},
  };
  for (const row& r : rows) {
    std::int32_t offset = -99, rate = -99;
    const bool ok = vkr::parse_timecode_suffix(r.field, offset, rate);
    EXPECT_EQ(ok, r.ok) << std::string(r.field.begin(), r.field.end());
    if (ok && r.ok) {
      EXPECT_EQ(offset, r.offset);
      EXPECT_EQ(rate, r.rate);
    }
  }
}

TEST(text_field_path, components_and_ranges) {
  const std::string path = "/jobs/shot\\v2/plate.0101.exr";
  // Both slash kinds split, and each component keeps its separator, so joining them all gives the
  // path back.
  EXPECT_EQ(vkr::split_path_components(path),
            (std::vector<std::string>{"/", "jobs/", "shot\\", "v2/", "plate.0101.exr"}));
  // A trailing separator leaves an empty last component.
  EXPECT_EQ(vkr::split_path_components("dir/"), (std::vector<std::string>{"dir/", ""}));
  EXPECT_EQ(vkr::split_path_components(""), (std::vector<std::string>{""}));
  struct row {
    std::u16string field;
    bool ok;
    std::string value;
  };
  // Indices count from 1, or from -1 at the end. With five components, -2 is the fourth, so
  // [1..-2] joins the first four. A single index beyond the ends gives empty text, while index 0
  // is refused.
  const row rows[] = {
      {u"path", true, path},
      {u"path[-1]", true, "plate.0101.exr"},
      {u"path[1..-2]", true, "/jobs/shot\\v2/"},
      {u"path[-2]", true, "v2/"},
      {u"path[1..-1]", true, path},
      {u"path[2]", true, "jobs/"},
      {u"path[6]", true, ""},
      {u"path[-6]", true, ""},
      {u"path[-9..9]", true, path},  // a range is clamped
      {u"path[3..2]", true, ""},
      {u"path[0]", false, ""},
      {u"path[]", false, ""},
      {u"path[1..]", false, ""},
      {u"path[1]x", false, ""},
      {u"path[1", false, ""},
      {u"paths", false, ""},
      {u"path[2147483648]", false, ""},
  };
  for (const row& r : rows) {
    vkr::path_range range;
    const bool ok = vkr::parse_path_range(r.field, range);
    EXPECT_EQ(ok, r.ok) << std::string(r.field.begin(), r.field.end());
    if (ok) {
      EXPECT_EQ(vkr::path_components(path, range), r.value);
    }
  }
}

TEST(text_field_numbers, padding_and_file_numbers) {
  EXPECT_EQ(vkr::format_field_number(8, 4), u"0008");
  EXPECT_EQ(vkr::format_field_number(-2, 4), u"-2");
  EXPECT_EQ(vkr::format_field_number(12345, 1), u"12345");
  // Zero padding stops at 16 digits, whatever width is asked for.
  EXPECT_EQ(vkr::format_field_number(7, 40), u"0000000000000007");
  EXPECT_EQ(vkr::format_field_number(2147483647, 0), u"2147483647");
  // One past either end of the 32-bit range gives no text.
  EXPECT_EQ(vkr::format_field_number(2147483648LL, 0), std::nullopt);
  EXPECT_EQ(vkr::format_field_number(-2147483649LL, 0), std::nullopt);
  // Only the digits ending the stem count, so the 2 of "v2" is passed over. No digits give 0, and
  // a number too large gives -1.
  EXPECT_EQ(vkr::file_name_number("shot_v2.0107.exr"), 107);
  EXPECT_EQ(vkr::file_name_number("plate1001"), 1001);
  EXPECT_EQ(vkr::file_name_number("plate.exr"), 0);
  EXPECT_EQ(vkr::file_name_number(""), 0);
  EXPECT_EQ(vkr::file_name_number("a.99999999999.exr"), -1);
}

TEST(text_field_clock, patterns_and_the_flag) {
  for (const char16_t* ok : {u"%H:%M", u"%#d", u"hello", u"", u"%%", u"%#x", u"%Y-%m-%d"})
    EXPECT_TRUE(vkr::is_clock_pattern(ok));
  // A percent sign needs a known conversion after it, with or without the # flag.
  for (const char16_t* bad : {u"%Q", u"%", u"%#", u"50%", u"%#Q", u"%e"})
    EXPECT_FALSE(vkr::is_clock_pattern(bad));

  // Nothing derives the weekday or day of the year here, so they must be kept in step with the
  // date. Years count from 1900 and months from 0, making this 5 March 2026; the zero-based day 63
  // prints as 64.
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_wday = 4;
  t.tm_yday = 63;
  t.tm_hour = 7;
  t.tm_min = 4;
  t.tm_sec = 9;
  EXPECT_EQ(vkr::format_time(u"%H:%M:%S", t), u"07:04:09");
  // The # flag drops leading zeros from numbers.
  EXPECT_EQ(vkr::format_time(u"%#H:%#M %#d/%#m %#j", t), u"7:4 5/3 64");
  EXPECT_EQ(vkr::format_time(u"%#x", t), u"Thursday, March 5, 2026");
  EXPECT_EQ(vkr::format_time(u"%x", t), u"03/05/26");
  EXPECT_EQ(vkr::format_time(u"%#A %#%", t), u"Thursday %");
  EXPECT_EQ(vkr::format_time(u"caf\u00e9 %d", t), u"caf\u00e9 05");
  // Longer than the buffer: nothing rather than a cut text.
  EXPECT_EQ(vkr::format_time(std::u16string(700, u'x') +
                                 u"%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A"
                                 u"%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A",
                             t),
            u"");
}

TEST(text_field_layer, field_names) {
  for (const char16_t* ok : {u"name", u"path[-1]", u"frame+1,4", u"fnframe", u"emframe-2",
                             u"timecode", u"timecode2", u"keycode", u"edgecode", u"version"})
    EXPECT_TRUE(vkr::is_layer_text_field(ok));
  // A timecode with a rate is no layer field, although parse_timecode_suffix accepts it. Names are
  // case-sensitive.
  for (const char16_t* bad : {u"frames", u"timecode/25", u"path[0]", u"Name", u"", u"size"})
    EXPECT_FALSE(vkr::is_layer_text_field(bad));
}

}  // namespace
