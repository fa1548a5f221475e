// Timecode: frame-number conversion at the common rates, parse and print.
#include "foundation/timecode.h"

#include <gtest/gtest.h>

namespace img {
namespace {

// An empty text means that the frame must give the invalid timecode; flags is not looked at then.
struct frame_case {
  std::int32_t frame;
  int rate;
  const char* text;
  std::uint32_t flags;  // field flags expected set
};

TEST(Timecode, FromFrameTable) {
  // The cases sit on both sides of each boundary: 1799 and 1800 around the first skipped numbers,
  // 17981 and 17982 around a tenth minute that skips none, 2589407 and 2589408 around the end of
  // the day.
  const frame_case cases[] = {
      // 29.97 drop frame: two numbers skipped each minute but every tenth.
      {0, 2997, "00:00:00;00", 0},
      {1799, 2997, "00:00:59;29", 0},
      {1800, 2997, "00:01:00;02", 0},
      {3597, 2997, "00:01:59;29", 0},
      {3598, 2997, "00:02:00;02", 0},
      {17981, 2997, "00:09:59;29", 0},
      {17982, 2997, "00:10:00;00", 0},
      {107892, 2997, "01:00:00;00", 0},
      {2589407, 2997, "23:59:59;29", 0},
      {2589408, 2997, "", 0},
      // 24 and 23.976 count 24 non-drop frames.
      {23, 2400, "00:00:00:23", 0},
      {24, 2400, "00:00:01:00", 0},
      {23, 2398, "00:00:00:23", 0},
      {24, 2398, "00:00:01:00", 0},
      {86399 * 24 + 23, 2400, "23:59:59:23", 0},
      {2073600, 2400, "", 0},
      {26, 2500, "00:00:01:01", 0},
      {90000 * 30 - 1, 3000, "", 0},
      // Above 30 fps: sub-frames, field flag at rates up to 60.
      {3, 5000, "00:00:00:01+1/2", timecode::field_bit_50},
      {2, 5000, "00:00:00:01+0/2", 0},
      {4320000, 5000, "", 0},
      {101, 6000, "00:00:01:20+1/2", timecode::field_bit},
      {5184000, 6000, "", 0},
      {7, 12000, "00:00:00:01+3/4", 0},
      // 59.94: drop-frame numbering of frame / 2, the odd field flagged.
      {1, 5994, "00:00:00;00+1/2", timecode::field_bit},
      {3600, 5994, "00:01:00;02+0/2", 0},
      {3601, 5994, "00:01:00;02+1/2", timecode::field_bit},
      // Out of range.
      {-1, 2400, "", 0},
      {-1, 2997, "", 0},
      {10, 0, "", 0},
      {10, -2400, "", 0},
      {0x7FFFFFFF, 2400, "", 0},
  };
  for (const auto& c : cases) {
    // Names the frame and rate in a failure message, since the assertions below are shared by all
    // rows.
    SCOPED_TRACE(testing::Message() << c.frame << " at " << c.rate);
    const timecode tc = timecode::from_frame(c.frame, c.rate);
    EXPECT_EQ(tc.to_string(), c.text);
    if (*c.text) {
      EXPECT_TRUE(tc.is_valid());
      // A built timecode has user bits of 0, while the default one has all ones.
      EXPECT_EQ(tc.user_data, 0u);
      // Both field bits are masked in, so a flag set at the wrong position for the rate fails too,
      // not just a missing one.
      EXPECT_EQ(tc.time_and_flags & (timecode::field_bit | timecode::field_bit_50), c.flags);
    } else {
      // Compares every member, so a result that merely prints as empty but keeps a sub-frame or
      // other user bits would fail.
      EXPECT_EQ(tc, timecode());
    }
  }
}

TEST(Timecode, FromFrameWords) {
  // 107892 is six blocks of 17982, exactly one hour: the hour digit is at bit 24 and 0x40 is the
  // drop-frame flag.
  EXPECT_EQ(timecode::from_frame(107892, 2997).time_and_flags, 0x01000000u | 0x40u);
  // The odd picture of number 0: all digits are zero, leaving just the two flags in the word.
  const timecode f = timecode::from_frame(1, 5994);
  EXPECT_EQ(f.time_and_flags, timecode::field_bit | timecode::drop_frame_bit);
  EXPECT_EQ(f.subframe, 1);
  EXPECT_EQ(f.subframe_count, 2);
}

TEST(Timecode, FromFields) {
  // In BCD the hexadecimal word reads like the timecode itself. With drop frame, 4 frames become
  // 0x44.
  EXPECT_EQ(timecode::from_fields(23, 59, 59, 29, 0, 1, false).time_and_flags, 0x23595929u);
  EXPECT_EQ(timecode::from_fields(1, 2, 3, 4, 0, 1, true).time_and_flags, 0x01020344u);
  // Each entry has one value just outside its range; the last has a sub-frame equal to its count,
  // where the highest allowed is 1.
  const timecode bad[] = {
      timecode::from_fields(24, 0, 0, 0, 0, 1, false),
      timecode::from_fields(0, 60, 0, 0, 0, 1, false),
      timecode::from_fields(0, 0, 60, 0, 0, 1, false),
      timecode::from_fields(0, 0, 0, 30, 0, 1, false),
      timecode::from_fields(-1, 0, 0, 0, 0, 1, false),
      timecode::from_fields(0, 0, 0, 0, -1, 1, false),
      timecode::from_fields(0, 0, 0, 0, 2, 2, false),
  };
  for (const auto& tc : bad) EXPECT_EQ(tc, timecode());
}

// The rows for sub-frame 0 at 6000 and 5000 start with the flag set, to show that it is cleared.
// The 2500 row also starts with it set and must keep it, because that rate is outside the range.
TEST(Timecode, SetFieldFlagFollowsTheSubframeBetween30And60) {
  struct {
    int rate, subframe, subframe_count;
    std::uint32_t before, after;
  } cases[] = {
      {6000, 1, 2, 0x01000022u, 0x01000022u | timecode::field_bit},
      {6000, 0, 2, 0x01000022u | timecode::field_bit, 0x01000022u},
      {5000, 1, 2, 0x01000012u, 0x01000012u | timecode::field_bit_50},
      {5000, 0, 2, 0x01000012u | timecode::field_bit_50, 0x01000012u},
      {12000, 1, 4, 0x01000012u, 0x01000012u},  // beyond 60: no field
      {2500, 0, 1, 0x01000012u | timecode::field_bit, 0x01000012u | timecode::field_bit},
  };
  for (const auto& c : cases) {
    // Built with the constructor, not from_fields, so that the word can start out disagreeing with
    // its sub-frame.
    timecode tc(c.before, 0, c.subframe, c.subframe_count);
    tc.set_field_flag(c.rate);
    EXPECT_EQ(tc.time_and_flags, c.after) << c.rate << " " << c.subframe;
  }
}

TEST(Timecode, Constructors) {
  const timecode invalid;
  EXPECT_EQ(invalid.time_and_flags, 0xFFFFFFFFu);
  EXPECT_EQ(invalid.user_data, 0xFFFFFFFFu);
  EXPECT_EQ(invalid.subframe, 0);
  EXPECT_EQ(invalid.subframe_count, 1);
  EXPECT_TRUE(invalid.is_empty());
  EXPECT_FALSE(invalid.is_valid());
  EXPECT_EQ(invalid.to_string(), "");

  // Only 0 of 0 is adjusted. 1 of 0 keeps its count of 0, which is_valid would reject.
  EXPECT_EQ(timecode(0x10203012, 7, 0, 0).subframe_count, 1);
  EXPECT_EQ(timecode(0x10203012, 7, 1, 0).subframe_count, 0);
  const timecode words(0x10203012, 0xABCD);
  EXPECT_EQ(words.user_data, 0xABCDu);
  EXPECT_EQ(words.subframe_count, 1);
  // With a count of 1 the text has no "+s/n" part.
  EXPECT_EQ(words.to_string(), "10:20:30:12");
}

TEST(Timecode, Validity) {
  EXPECT_TRUE(timecode(0x39000000, 0).is_valid());  // hours are not examined
  // 60 minutes: a tens digit of 6 fits the three-bit mask, so the range check has to catch it. The
  // next two lines do the same for 60 seconds and 30 frames.
  EXPECT_FALSE(timecode(0x00600000, 0).is_valid());
  EXPECT_FALSE(timecode(0x00006000, 0).is_valid());
  EXPECT_FALSE(timecode(0x00000030, 0).is_valid());
  // A negative sub-frame turns into a large unsigned value and fails the same comparison as 2 of
  // 2.
  EXPECT_FALSE(timecode(0, 0, -1, 2).is_valid());
  EXPECT_FALSE(timecode(0, 0, 2, 2).is_valid());
  // Flags outside the BCD fields do not matter.
  EXPECT_TRUE(timecode(0xC0808080u, 0).is_valid());
}

// One object goes through all the steps, so each expectation depends on the word left by those
// before it; set_rate itself must leave that word alone.
TEST(Timecode, SetRate) {
  // Bit 31 is the field flag at 50 frames per second, so the next call finds sub-frame 1.
  timecode tc(0x80000000u | 0x01020304u, 5);
  tc.set_rate(5000);
  EXPECT_EQ(tc.subframe, 1);
  EXPECT_EQ(tc.subframe_count, 2);
  // At 25 frames per second there is a single sub-frame, and the flag still in the word is
  // ignored.
  tc.set_rate(2500);
  EXPECT_EQ(tc.subframe, 0);
  EXPECT_EQ(tc.subframe_count, 1);
  tc.set_rate(5994);  // field flag is bit 15 here, not 31
  EXPECT_EQ(tc.subframe, 0);
  tc.time_and_flags |= timecode::field_bit;
  tc.set_rate(6000);
  EXPECT_EQ(tc.subframe, 1);
  // Both field bits are set by now, yet with four sub-frames they do not select one.
  tc.set_rate(12000);
  EXPECT_EQ(tc.subframe, 0);
  EXPECT_EQ(tc.subframe_count, 4);
  // 0x01020304 with bit 31 from the start and bit 15 added above: no rate change altered the word.
  EXPECT_EQ(tc.time_and_flags, 0x81028304u);
  EXPECT_EQ(tc.user_data, 5u);
  tc.set_rate(5000, 1);
  EXPECT_EQ(tc.subframe, 1);
  // The given field is ignored when the rate has one sub-frame.
  tc.set_rate(2400, 1);
  EXPECT_EQ(tc.subframe, 0);
  EXPECT_EQ(tc.subframe_count, 1);
}

struct parse_case {
  const char* text;
  std::uint32_t word;  // 0xFFFFFFFF: invalid
  int subframe, count;
};

// Rows with a bad suffix still expect the main timecode, with sub-frame 0 of 1. In "59;29" the
// last byte is 0x29 with the flag 0x40 added, 0x69.
TEST(Timecode, ParseTable) {
  const std::uint32_t invalid = 0xFFFFFFFFu;
  const parse_case cases[] = {
      {"10:20:30:12", 0x10203012, 0, 1},
      {"10:20:30;12", 0x10203052, 0, 1},
      {"10.20.30.12", 0x10203012, 0, 1},
      {"10;20;30:12", 0x10203012, 0, 1},  // only the last separator decides
      {"12:34", 0x00123400, 0, 1},
      {"59;29", 0x00005969, 0, 1},
      {"59.29", 0x00005929, 0, 1},
      {"10:20:30", 0x10203000, 0, 1},
      {"20:30.12", 0x00203012, 0, 1},
      {"20:30;12", 0x00203052, 0, 1},
      {"10:20:30:12+1/2", 0x10203012, 1, 2},
      {"10:20:30:12+2/2", 0x10203012, 0, 1},
      {"10:20:30:12+3/4", 0x10203012, 3, 4},
      {"10:20:30:12+1", 0x10203012, 0, 1},
      {"10:20:30:12+-1/2", 0x10203012, 0, 1},
      {" 1:02:03:04", 0x01020304, 0, 1},
      {"24:00:00:00", invalid, 0, 1},
      {"10-20-30-12", invalid, 0, 1},
      {"10:20-30:12", invalid, 0, 1},
      {"10:20:30-12", invalid, 0, 1},
      {"60:00", invalid, 0, 1},
      {"00.30", invalid, 0, 1},
      {"-1:00", invalid, 0, 1},
      {"123:00:00:00", invalid, 0, 1},
      {"12", invalid, 0, 1},
      {"", invalid, 0, 1},
      {"ab:cd", invalid, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const timecode tc = timecode::parse(c.text);
    EXPECT_EQ(tc.time_and_flags, c.word);
    EXPECT_EQ(tc.subframe, c.subframe);
    EXPECT_EQ(tc.subframe_count, c.count);
    // Zero user bits show a parsed timecode, all ones the invalid one.
    EXPECT_EQ(tc.user_data, c.word == invalid ? invalid : 0u);
  }
}

TEST(Timecode, PrintTable) {
  // The sub-frame counts 2, 10, 100 and 1000 cover the four padding widths. The last row prints
  // nothing although it has two sub-frames, because only the word decides whether a timecode is
  // absent.
  const std::pair<timecode, const char*> cases[] = {
      {timecode(0x01000040, 0), "01:00:00;00"},
      {timecode(0x00000001, 0, 1, 2), "00:00:00:01+1/2"},
      {timecode(0x23595929, 0, 9, 10), "23:59:59:29+09/10"},
      {timecode(0x23595969, 0, 5, 100), "23:59:59;29+005/100"},
      {timecode(0x00000000, 0, 7, 1000), "00:00:00:00+0007/1000"},
      {timecode(0xFFFFFFFFu, 0, 0, 2), ""},
  };
  for (const auto& [tc, text] : cases) EXPECT_EQ(tc.to_string(), text);
  // Printing and parsing agree.
  for (std::int32_t f : {0, 1799, 1800, 50000, 2589407}) {
    // At 2997 the text holds everything. An odd sub-frame at 5994 would not compare equal, as
    // parse does not set the field flag.
    const timecode tc = timecode::from_frame(f, 2997);
    EXPECT_EQ(timecode::parse(tc.to_string()), tc);
  }
}

}  // namespace
}  // namespace img
