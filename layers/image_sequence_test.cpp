// Sequence recognition: patterns, frame numbers and names, the natural order and its sort,
// frame ranges, and scans of temporary folders of small PNG files.
#include "layers/image_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "cache/frame_cache.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/path.h"
#include "layers/layer_state.h"
#include "layers/track_info.h"

namespace {

using img::testing::temp_dir;

// Writes a 4 by 3 picture, the size the scans later expect back as width and height. The default
// has three channels, so a layer opened from it ends with its alpha mode set to ignore; pass true
// where a test expects the requested alpha mode to survive.
void write_png(const std::string& path, bool alpha = false) {
  img::image p(alpha ? "BGRA" : "BGR", 8, 4, 3);
  p.fill_bgra(10, 20, 30, 40);
  img::export_image(p, path.c_str());
}

// Each '?' stands for one character of the number, sign included: "-001" fills four marks and
// gives -1, while "012" is one short and does not fit. Letters compare without regard to case. A
// sign after digits negates the whole number, so "12-3" reads as -123, but a second sign is
// refused. The smallest 32-bit number equals no_frame_number itself, so a file carrying it cannot
// be told from a mismatch.
TEST(ImageSequence, MatchFramePattern) {
  struct row {
    const char* name;
    const char* pattern;
    std::int32_t frame;
  } rows[] = {
      {"f0012.exr", "f????.exr", 12},
      {"F0012.EXR", "f????.exr", 12},
      {"f-001.exr", "f????.exr", -1},
      {"f+001.exr", "f????.exr", 1},
      {"f12-3.exr", "f????.exr", -123},  // the sign may follow digits
      {"f0012.exr", "f*.exr", 12},
      {"f7.exr", "f*.exr", 7},
      {"f123456.exr", "f??????.exr", 123456},
      {"f012.exr", "f????.exr", no_frame_number},
      {"f00a2.exr", "f????.exr", no_frame_number},
      {"f--01.exr", "f????.exr", no_frame_number},
      {"g0012.exr", "f????.exr", no_frame_number},
      {"f2147483647.exr", "f*.exr", 2147483647},
      {"f-2147483647.exr", "f*.exr", -2147483647},
      // Past 32 bits, and the smallest number that stands for no match, are refused.
      {"f2147483648.exr", "f*.exr", no_frame_number},
      {"f-2147483648.exr", "f*.exr", no_frame_number},
      {"f99999999999999999999999.exr", "f*.exr", no_frame_number},
  };
  for (const auto& r : rows)
    EXPECT_EQ(match_frame_pattern(r.name, r.pattern), r.frame) << r.name << " " << r.pattern;
}

// The sign takes one of the wildcards: -5 in four marks becomes "-005". When the number needs more
// room than the marks give, as -1234 does with its five characters, the name grows instead of
// losing digits. A pattern without wildcards comes back unchanged for any frame.
TEST(ImageSequence, FrameFileNameAndDisplayName) {
  struct row {
    const char* pattern;
    std::int32_t frame;
    const char* name;
  } rows[] = {
      {"f????.exr", 12, "f0012.exr"},
      {"f????.exr", 123456, "f123456.exr"},
      {"f????.exr", -5, "f-005.exr"},
      {"f????.exr", -1234, "f-1234.exr"},
      {"f????.exr", 0, "f0000.exr"},
      {"f*.exr", 7, "f7.exr"},
      {"f*.exr", 123, "f123.exr"},
      {"f*.exr", -2147483647 - 1, "f-2147483648.exr"},
      {"f??????.exr", 2147483647, "f2147483647.exr"},
      {"title.exr", 5, "title.exr"},
  };
  for (const auto& r : rows) EXPECT_EQ(frame_file_name(r.pattern, r.frame), r.name) << r.pattern;
  // Names and numbers go round: each name numbers back to its frame.
  for (std::int32_t k : {-999, -1, 0, 1, 99, 9999})
    EXPECT_EQ(match_frame_pattern(frame_file_name("a_????.png", k), "a_????.png"), k);

  EXPECT_EQ(pattern_display_name("shot_????.exr"), "shot_####.exr");
  EXPECT_EQ(pattern_display_name("shot_*.exr"), "shot_*.exr");
  // A '#' already in the name keeps the marks as '?', since "a#_##.exr" would no longer show which
  // characters are wildcards.
  EXPECT_EQ(pattern_display_name("a#_??.exr"), "a#_??.exr");
}

// The width must be written out and lie within 1 to 32, and 'd' must close it: "%d" has no width,
// "%0d" has width zero, "%33d" is too wide, "%4x" has another letter and "a%4" ends too early. The
// same output string serves both good calls, so a result replaces what it held.
TEST(ImageSequence, PrintfMarksAndNameToPattern) {
  std::string out;
  EXPECT_TRUE(printf_pattern_to_marks("render.%04d", out));
  EXPECT_EQ(out, "render.????");
  EXPECT_TRUE(printf_pattern_to_marks("r%4d_x", out));
  EXPECT_EQ(out, "r????_x");
  for (const char* bad : {"render.%d", "render.%0d", "render.%33d", "render.%4x", "render", "a%4"})
    EXPECT_FALSE(printf_pattern_to_marks(bad, out)) << bad;

  temp_dir dir;
  for (const char* n : {"shot_0100.png", "shot_100.png", "pad_100.png", "pad_099.png"})
    write_png(dir.file(n));
  const std::string d = dir.file("");
  struct row {
    std::string in;
    bool ok;
    std::string out;
  } rows[] = {
      {d + "shot_0100.png", true, d + "shot_????.png"},
      {d + "shot_100.png", true, d + "shot_*.png"},  // no shot_0??.png beside it
      {d + "pad_100.png", true, d + "pad_???.png"},
      {d + "shot_7.png", true, d + "shot_*.png"},
      {d + "render.%04d.png", true, d + "render.????.png"},
      {d + "render.####.png", true, d + "render.????.png"},
      {d + "done_??.png", true, d + "done_??.png"},
      {d + "title.png", false, d + "title.png"},
      {d + ".png", false, d + ".png"},
  };
  for (const auto& r : rows) {
    // The pattern is made in place, so each row works on a copy. Comparing the path afterwards
    // also covers the refused names, which must come back untouched.
    std::string p = r.in;
    EXPECT_EQ(name_to_pattern(p), r.ok) << r.in;
    EXPECT_EQ(p, r.out) << r.in;
  }
}

// False in both directions means the two names count as equivalent. The last rows pin down why
// this comparison cannot drive a sort: f20 is equivalent to both f020 and f021, yet f020 comes
// before f021.
TEST(ImageSequence, NaturalLess) {
  struct row {
    const char* a;
    const char* b;
    bool less;
  } rows[] = {
      {"f9", "f10", true},           {"f10", "f9", false},           {"f010", "f9", false},
      {"f9", "f010", true},          {"f09", "f9", false},           {"f9", "f09", false},
      {"a_2.png", "a_12.png", true}, {"a_12.png", "a_2.png", false}, {"a", "b", true},
      {"abc", "abd", true},          {"f1", "f1.exr", true},         {"f20", "f020", false},
      {"f020", "f20", false},        {"f020", "f021", true},         {"f20", "f021", false},
      {"f021", "f20", false},
  };
  for (const auto& r : rows) EXPECT_EQ(natural_less(r.a, r.b), r.less) << r.a << " " << r.b;
}

// Names where natural_less is not a strict weak order (f20 equivalent to f020 and to f021,
// which it orders), case variants, and the everyday frame names.
const std::vector<std::string> awkward = {
    "f20",
    "f020",
    "f021",
    "f21",
    "f2",
    "f02",
    "f9",
    "f09",
    "f10",
    "F10",
    "f1",
    "f1.exr",
    "f",
    "xa",
    "x0b",
    "xa0",
    "xB",
    "xb",
    "a_1.png",
    "a_12.png",
    "a_2.png",
    "a_0001.png",
    "a_001.png",
    "a_10.png",
    "0",
    "00",
    "",
    "a-1",
    "a+1",
    "a1b",
    "a01c",
    "\xc3\xa9"
    "1",
};

// The last entry of the awkward list is one name written as two adjacent literals: joined up, the
// digit 1 would be read as part of the hex escape before it.
TEST(ImageSequence, NaturalOrderIsATotalOrder) {
  // Strict weak order (here total): irreflexive, asymmetric, transitive, and every pair of
  // distinct names ordered.
  for (const auto& a : awkward) {
    EXPECT_FALSE(natural_order(a, a)) << a;
    for (const auto& b : awkward) {
      if (a != b) {
        // Exactly one of the two directions must be true. Both true would break asymmetry, and
        // both false would leave two different names tied, with their place in the sort depending
        // on the listing order.
        EXPECT_NE(natural_order(a, b), natural_order(b, a)) << a << " " << b;
      }
      for (const auto& c : awkward) {
        if (natural_order(a, b) && natural_order(b, c)) {
          EXPECT_TRUE(natural_order(a, c)) << a << " " << b << " " << c;
        }
      }
    }
  }
  // The sort gives one result whatever the listing order.
  std::vector<std::string> first = awkward;
  sort_natural(first);
  std::vector<std::string> other = awkward;
  std::reverse(other.begin(), other.end());
  for (int round = 0; round < 20; ++round) {
    // Seven shares no factor with the 32 names, so the twenty rounds start from twenty different
    // orders. The list must keep at least seven entries, or the middle iterator would lie past the
    // end.
    std::rotate(other.begin(), other.begin() + 7, other.end());
    std::vector<std::string> sorted = other;
    sort_natural(sorted);
    EXPECT_EQ(sorted, first);
  }
}

TEST(ImageSequence, NaturalOrderAgreesWithNaturalLess) {
  // Frame names as renders write them: natural_less is consistent on them, and the sort
  // honours every pair it orders.
  std::vector<std::string> names;
  // The values sit around the points where the digit count changes. Unpadded names go into one
  // group and four-digit padded ones into two, the last of which has a second number after the
  // frame.
  for (int k : {0, 1, 2, 9, 10, 11, 99, 100, 101, 1000}) {
    names.push_back("a_" + std::to_string(k) + ".png");
    names.push_back("b_" + frame_file_name("????", k) + ".exr");
    names.push_back("c_" + frame_file_name("????", k) + "_v2.exr");
  }
  for (const auto& a : names) {
    for (const auto& b : names) {
      // The check runs one way. Pairs that natural_less leaves equivalent are skipped, although
      // natural_order still puts them in some order.
      if (natural_less(a, b)) {
        EXPECT_TRUE(natural_order(a, b)) << a << " " << b;
      }
    }
  }
  // On the awkward names too, every pair that natural_less orders and that does not rest on
  // padding or case alone keeps its order.
  for (const auto& a : awkward)
    for (const auto& b : awkward) {
      // A zero anywhere rules a name out, not just a leading one. That also drops names such as
      // "f20" whose zero is not padding, but it needs no parsing of digit runs.
      const bool plain = a.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0") == std::string::npos &&
                         b.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0") == std::string::npos;
      if (plain && natural_less(a, b)) {
        EXPECT_TRUE(natural_order(a, b)) << a << " " << b;
      }
    }
  std::vector<std::string> unpadded;
  // Filled from 12 down to 1, so the list starts reversed. A plain byte comparison would put
  // "a_10.png" before "a_2.png".
  for (int k = 12; k >= 1; --k) unpadded.push_back("a_" + std::to_string(k) + ".png");
  sort_natural(unpadded);
  EXPECT_EQ(unpadded.front(), "a_1.png");
  EXPECT_EQ(unpadded[1], "a_2.png");
  EXPECT_EQ(unpadded.back(), "a_12.png");
}

std::vector<std::int32_t> frames_of(const std::string& ranges) {
  std::vector<std::int32_t> out;
  parse_frame_ranges(ranges, [&](std::int32_t k) { out.push_back(k); });
  return out;
}

// In "-3--1" the first and last minus are signs and the middle one separates the ends. A step of
// zero or less counts as 1. A backward range names nothing, whereas an empty text names frame 0.
// In "2147483646-2147483647/5" the next value would be 2147483651, outside 32 bits, so the walk
// has to stop without computing it in that type.
TEST(ImageSequence, FrameRanges) {
  using v = std::vector<std::int32_t>;
  struct row {
    const char* ranges;
    v frames;
  } rows[] = {
      {"1-5,8,10-20/5", {1, 2, 3, 4, 5, 8, 10, 15, 20}},
      {"", {0}},
      {"10-1", {}},
      {"1-5/0", {1, 2, 3, 4, 5}},
      {"1-5/-2", {1, 2, 3, 4, 5}},
      {"-3--1", {-3, -2, -1}},
      {"+2,3,2", {2, 3, 2}},
      {"4x,9", {4}},  // any other character ends the text
      {"-", {0}},
      {"2147483646-2147483647/5", {2147483646}},  // an end within one step of the top
      {"2147483645-2147483647", {2147483645, 2147483646, 2147483647}},
      {"-2147483648", {-2147483647 - 1}},
  };
  for (const auto& r : rows) EXPECT_EQ(frames_of(r.ranges), r.frames) << r.ranges;

  // The counter must stay at zero: the whole text is checked before the first frame is handed out,
  // so a caller never holds half a list. In "1-600000,1-600000" each part is within the limit, but
  // the sum of 1200000 is not. The last text spans 4294967296 frames, a count that itself does not
  // fit in 32 bits.
  int calls = 0;
  for (const char* bad : {"2147483648", "1-99999999999", "0-2000000000", "1-600000,1-600000",
                          "-2147483648-2147483647"}) {
    EXPECT_THROW(parse_frame_ranges(bad, [&](std::int32_t) { ++calls; }), std::invalid_argument)
        << bad;
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(frames_of("1-" + std::to_string(max_range_frames)).size(),
            static_cast<std::size_t>(max_range_frames));
}

// The frame cache is shared by the whole process, so it is emptied on both sides of each test;
// otherwise a picture probed by one test could be found by another.
class SequenceScan : public testing::Test {
 protected:
  void SetUp() override { cache_clear(); }
  void TearDown() override { cache_clear(); }
  temp_dir dir;
  // Must stay below the temporary folder's member, since members are initialised in order of
  // declaration and this one calls it. The path ends in a separator, so tests append bare file
  // names.
  std::string d = dir.file("");
};

// Both rows span frames 1 to 10. With three missing, 7 files out of 10 are dense enough for the
// gaps to be filled, giving 10 names. With four missing, 6 out of 10 are not, and just the 6
// existing files are listed. The rule applies because keep_list is false.
TEST_F(SequenceScan, DensityRuleFillsOrKeepsTheExistingFiles) {
  struct row {
    std::vector<int> missing;
    std::size_t frames;
  } rows[] = {{{3, 5, 8}, 10}, {{2, 3, 5, 8}, 6}};
  for (const auto& r : rows) {
    // A folder of its own for each row, or files from the first row would fill the second row's
    // gaps.
    temp_dir here;
    for (int k = 1; k <= 10; ++k)
      if (std::find(r.missing.begin(), r.missing.end(), k) == r.missing.end())
        write_png(here.file(frame_file_name("a_????.png", k)), true);
    std::string p = here.file("a_0004.png");
    ASSERT_TRUE(name_to_pattern(p));
    track_info l;
    ASSERT_TRUE(scan_sequence(p, l, 25, img::alpha_type::normal, false, ""));
    EXPECT_EQ(l.kind, track_info::st_sequence);
    EXPECT_EQ(l.pattern, "a_????.png");
    EXPECT_EQ(l.name, "a_####.png");
    EXPECT_EQ(l.path, here.file(""));
    EXPECT_EQ(l.file_names.size(), r.frames);
    EXPECT_EQ(l.source_frame_count, static_cast<std::int32_t>(r.frames));
    EXPECT_EQ(l.frame_states, std::vector<std::uint8_t>(r.frames, 0));
    EXPECT_EQ(l.file_names.front(), "a_0001.png");
    EXPECT_EQ(l.file_names.back(), "a_0010.png");
    EXPECT_EQ(l.width, 4);
    EXPECT_EQ(l.height, 3);
    EXPECT_EQ(l.alpha_mode, img::alpha_type::normal);
    // The still length of 25 passed in is not used for a sequence; it becomes the length scale
    // when a single image is opened.
    EXPECT_EQ(l.length_scale, 1.0);
    EXPECT_TRUE(l.visible);
  }
}

TEST_F(SequenceScan, UnpaddedNamesSortByValue) {
  for (int k = 1; k <= 12; ++k) write_png(dir.file("a_" + std::to_string(k) + ".png"));
  write_png(dir.file("a_x.png"));  // matches the listing's wildcard but carries no number
  std::string p = dir.file("a_12.png");
  ASSERT_TRUE(name_to_pattern(p));
  EXPECT_EQ(path_filename(p), "a_*.png");
  track_info l;
  ASSERT_TRUE(scan_sequence(p, l, 25, img::alpha_type::normal, true, ""));
  ASSERT_EQ(l.file_names.size(), 12u);
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(l.file_names[k - 1], "a_" + std::to_string(k) + ".png");
  EXPECT_EQ(l.alpha_mode, img::alpha_type::ignore);  // no fourth channel
}

TEST_F(SequenceScan, FarApartNumbersDoNotOverflowTheSpan) {
  // The span from the smallest to the largest number exceeds 32 bits; the files are kept.
  write_png(dir.file("n_-2147483647.png"));
  write_png(dir.file("n_2147483647.png"));
  write_png(dir.file("n_0.png"));
  track_info l;
  // The distance between the ends is 4294967294, about twice what a signed 32-bit value holds.
  // Three files in such a span are far too sparse to fill, so the list keeps them as found, in
  // order of their signed values.
  ASSERT_TRUE(scan_sequence(d + "n_*.png", l, 25, img::alpha_type::normal, false, ""));
  EXPECT_EQ(l.file_names,
            (std::vector<std::string>{"n_-2147483647.png", "n_0.png", "n_2147483647.png"}));
}

TEST_F(SequenceScan, SingleFilesFoldersAndNothing) {
  write_png(dir.file("one_0001.png"), true);
  track_info l;
  // One matching file turns the pattern into a still: the path then holds the full file name
  // instead of the folder, and the still length becomes the length scale.
  ASSERT_TRUE(scan_sequence(d + "one_????.png", l, 24, img::alpha_type::pm, false, ""));
  EXPECT_EQ(l.kind, track_info::st_image);
  EXPECT_EQ(l.path, d + "one_0001.png");
  EXPECT_EQ(l.name, "one_0001.png");
  EXPECT_EQ(l.length_scale, 24.0);
  EXPECT_EQ(l.source_frame_count, 1);
  EXPECT_EQ(l.alpha_mode, img::alpha_type::pm);

  track_info none;
  EXPECT_FALSE(scan_sequence(d + "none_????.png", none, 25, img::alpha_type::normal, false, ""));

  // Forced: a pattern with no file yet keeps one entry.
  track_info forced;
  ASSERT_TRUE(scan_sequence(d + "render.????.png", forced, 25, img::alpha_type::normal, true,
                            "render.0001.png"));
  EXPECT_EQ(forced.file_names, std::vector<std::string>{"render.0001.png"});
  EXPECT_EQ(forced.source_frame_count, 1);

  // A folder: every supported image, named after the folder; unsupported files left out.
  // The shorter run of letters and digits comes first: "b" before "a9".
  temp_dir shot;
  for (const char* n : {"b.png", "a10.png", "a9.png"}) write_png(shot.file(n));
  img::testing::write_bytes(shot.file("notes.txt"), {'x'});
  track_info f;
  // The folder goes in without its trailing separator, and the layer's path is expected to have it
  // again, so that file names can be appended directly.
  ASSERT_TRUE(open_directory_as_sequence(path_strip_separator(shot.file("")), f, 25,
                                         img::alpha_type::normal));
  EXPECT_EQ(f.kind, track_info::st_sequence);
  EXPECT_EQ(f.pattern, "*");
  EXPECT_EQ(f.name, path_filename(path_strip_separator(shot.file(""))));
  EXPECT_EQ(f.file_names, (std::vector<std::string>{"b.png", "a9.png", "a10.png"}));
  // The folder joins its files with "/", never a backslash.
  EXPECT_EQ(f.path, shot.file(""));
  EXPECT_EQ(f.path.find('\\'), std::string::npos) << f.path;

  temp_dir empty;
  track_info e;
  EXPECT_FALSE(open_directory_as_sequence(empty.file(""), e, 25, img::alpha_type::normal));
}

TEST_F(SequenceScan, RescanOfAGrowingSequence) {
  for (int k = 1; k <= 3; ++k) write_png(dir.file(frame_file_name("g_????.png", k)));
  track_info l;
  ASSERT_TRUE(scan_sequence(d + "g_????.png", l, 25, img::alpha_type::normal, true, ""));
  EXPECT_EQ(l.source_frame_count, 3);
  for (int k = 4; k <= 5; ++k) write_png(dir.file(frame_file_name("g_????.png", k)));
  l.range_spec = "1-3";
  // The same layer is scanned again, so the new list must replace the old one: 5 frames, not 3
  // plus 5. The range text is cleared as well, because the list now comes from the folder and no
  // longer from a range.
  ASSERT_TRUE(scan_sequence(d + "g_????.png", l, 25, img::alpha_type::normal, true, ""));
  EXPECT_EQ(l.source_frame_count, 5);
  EXPECT_EQ(l.file_names.back(), "g_0005.png");
  EXPECT_TRUE(l.range_spec.empty());
}

TEST_F(SequenceScan, RangeSequences) {
  write_png(dir.file("r_0001.png"), true);
  track_info l;
  // Just the first file exists; the other names are built from the numbers, and size and alpha
  // come from probing the first one. The repeated frame 1 keeps its own entry and its own state,
  // which makes four.
  ASSERT_TRUE(scan_range_sequence(d + "r_????.png", l, "1-3,1", img::alpha_type::normal));
  EXPECT_EQ(l.file_names,
            (std::vector<std::string>{"r_0001.png", "r_0002.png", "r_0003.png", "r_0001.png"}));
  EXPECT_EQ(l.range_spec, "1-3,1");
  EXPECT_EQ(l.name, "r_####.png");
  EXPECT_EQ(l.width, 4);
  EXPECT_EQ(l.alpha_mode, img::alpha_type::normal);
  EXPECT_EQ(l.frame_states.size(), 4u);

  track_info empty;
  EXPECT_FALSE(scan_range_sequence(d + "r_????.png", empty, "10-1", img::alpha_type::normal));
  track_info huge;
  EXPECT_FALSE(
      scan_range_sequence(d + "r_????.png", huge, "1-2000000000", img::alpha_type::normal));
  EXPECT_TRUE(huge.file_names.empty());

  // A first frame that cannot be read still makes the layer, of no size.
  track_info missing;
  ASSERT_TRUE(scan_range_sequence(d + "r_????.png", missing, "7", img::alpha_type::normal));
  EXPECT_EQ(missing.width, 0);
  EXPECT_EQ(missing.alpha_mode, img::alpha_type::ignore);
}

// PNG files under an extension of their own, whose reads are counted: each is one decode.
std::atomic<int> counted_reads{0};

class counted_png final : public img::format {
 public:
  void read(img::image& out, const char* path, const img::layer& selection) const override {
    // Counts before handing the work to the PNG reader, so a read that fails is counted too. The
    // counter is atomic, which keeps it exact if reads come from more than one thread.
    ++counted_reads;
    img::find_format(nullptr, "png")->read(out, path, selection);
  }
  const char* name() const override { return "counted"; }
  void write(const img::image& picture, const char* path,
             const img::export_options& options) const override {
    img::find_format(nullptr, "png")->write(picture, path, options);
  }
};

// Registered by address, so it lives at namespace scope, where it outlasts the test that registers
// it.
const counted_png counted_format;

// The least a layer needs to fetch a picture: a fixed frame, full resolution, and caching left on,
// as the single-read check relies on the cache.
class still_state final : public layer_state {
 public:
  double display_frame() const override { return 0; }
  std::int32_t cache_resolution() const override { return cache_full; }
  bool caching_disabled() const override { return false; }
};

// Opening a layer probes its first image and leaves the picture in the frame cache; the first
// fetch must then find it under the same key. If the two keys drift apart, the picture is decoded
// twice and the count becomes 2. The half-resolution row requires that the probe's read serves a
// smaller fetch too, and the range "3,1" makes frame 3 the first one.
TEST_F(SequenceScan, TheFirstFrameIsDecodedOnceOnItsWayToTheScreen) {
  img::register_format("counted", &counted_format);
  for (int k = 1; k <= 3; ++k) write_png(dir.file(frame_file_name("c_????.counted", k)), true);
  const struct {
    const char* what;
    std::function<bool(track_info&)> open;
    std::int32_t resolution;
  } rows[] = {
      {"single image",
       [&](track_info& l) {
         return open_single_image(d + "c_0002.counted", l, 25, img::alpha_type::normal);
       },
       cache_full},
      {"sequence",
       [&](track_info& l) {
         return scan_sequence(d + "c_????.counted", l, 25, img::alpha_type::normal, false, "");
       },
       cache_full},
      {"sequence at half resolution",
       [&](track_info& l) {
         return scan_sequence(d + "c_????.counted", l, 25, img::alpha_type::normal, false, "");
       },
       cache_half},
      {"frame range",
       [&](track_info& l) {
         return scan_range_sequence(d + "c_????.counted", l, "3,1", img::alpha_type::normal);
       },
       cache_full},
  };
  const still_state state;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The rows open the same files, so without this a later row could find an earlier row's
    // picture and count no read at all.
    cache_clear();
    counted_reads = 0;
    track_info l;
    ASSERT_TRUE(r.open(l));
    EXPECT_EQ(l.width, 4);
    EXPECT_EQ(l.alpha_mode, img::alpha_type::normal);
    const img::image* shown = l.frame_image(0, r.resolution, false, state);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->bits[0], 8);
    EXPECT_EQ(counted_reads, 1) << "the probe's read was not the one the first fetch found";
  }
}

}  // namespace
