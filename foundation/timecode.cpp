// SMPTE timecode: BCD packing, frame-number conversion at the common rates
// (drop frame at 29.97 and 59.94), and the text form.
#include "foundation/timecode.h"

#include <cstdio>

#include "foundation/number_scan.h"

namespace img {
namespace {

// Each value becomes two decimal digits in neighbouring nibbles, so 23:59:59:29 packs as
// 0x23595929. Nothing is masked here, so callers check ranges first: 40 frames would set bit 6,
// the drop-frame flag.
std::uint32_t bcd_word(unsigned hours, unsigned minutes, unsigned seconds, unsigned frames,
                       bool drop) {
  return (hours / 10) << 28 | (hours % 10) << 24 | (minutes / 10) << 20 | (minutes % 10) << 16 |
         (seconds / 10) << 12 | (seconds % 10) << 8 | (frames / 10) << 4 | (frames % 10) |
         (drop ? timecode::drop_frame_bit : 0u);
}

// The tens mask keeps flags that share the tens nibble out of the number: a frames byte of 0x69
// gives (6 & 3) * 10 + 9 = 29.
unsigned bcd_field(std::uint32_t word, int shift, std::uint32_t tens_mask) {
  return ((word >> (shift + 4)) & tens_mask) * 10 + ((word >> shift) & 0xF);
}

// Sub-frames per timecode frame: timecode frames never exceed 30 per second,
// faster material numbers the extra pictures as sub-frames.
int subframes_for_rate(int rate) {
  int c = 1;
  if (rate > 3000) {
    // Doubles until the integer quotient is at most 3000: 5994 stops at 2, 12000 goes on to 4.
    c = 2;
    while (rate / c > 3000) c *= 2;
  }
  return c;
}

// Exactly 5000 uses bit 31, other rates bit 15; set_rate and set_field_flag both choose here so
// that reading and writing agree.
std::uint32_t field_flag_for_rate(int rate) {
  return rate == 5000 ? timecode::field_bit_50 : timecode::field_bit;
}

struct hmsf {
  int hours, minutes, seconds, frames;
};

// 29.97 drop-frame numbering: frame numbers 0 and 1 are skipped at the start
// of every minute except each tenth.
hmsf drop_frame_fields(std::int32_t frame) {
  // 17982 is 1800 + 9 * 1798: the first minute of a block keeps all its numbers, the other nine
  // lose two each.
  const int blocks = frame / 17982;  // frames per ten minutes
  const int r = frame % 17982;
  // Six blocks make an hour. Hours are not limited here; from_frame rejects 24 and above, at 5994
  // through from_fields.
  hmsf t{blocks / 6, 10 * (blocks % 6), 0, 0};
  if (r < 1800) {
    t.seconds = r / 30;
    t.frames = r % 30;
  } else {
    const int rr = r - 1800;
    t.minutes += rr / 1798 + 1;
    // Adding 2 steps over the skipped numbers: frame 1800 has rr 0 and x 2, giving 00:01:00;02,
    // and frame 3597 has x 1799, giving 00:01:59;29.
    const int x = rr % 1798 + 2;
    t.seconds = x / 30;
    t.frames = x % 30;
  }
  return t;
}

bool is_separator(char c) { return c == '.' || c == ':' || c == ';'; }

}  // namespace

timecode::timecode(std::uint32_t time_and_flags, std::uint32_t user_data)
    : time_and_flags(time_and_flags), user_data(user_data) {}

timecode::timecode(std::uint32_t time_and_flags, std::uint32_t user_data, std::int32_t subframe,
                   std::int32_t subframe_count)
    : time_and_flags(time_and_flags),
      user_data(user_data),
      subframe(subframe),
      subframe_count(subframe == 0 && subframe_count == 0 ? 1 : subframe_count) {}

timecode timecode::from_fields(int hours, int minutes, int seconds, int frames, int subframe,
                               int subframe_count, bool drop_frame) {
  // The unsigned casts turn negatives into huge values, so one comparison checks both ends. A
  // subframe_count of 0 or less fails as well, since no sub-frame is below it.
  if (static_cast<unsigned>(hours) > 23 || static_cast<unsigned>(minutes) > 59 ||
      static_cast<unsigned>(seconds) > 59 || static_cast<unsigned>(frames) > 29 || subframe < 0 ||
      subframe >= subframe_count)
    return timecode();
  return timecode(bcd_word(hours, minutes, seconds, frames, drop_frame), 0, subframe,
                  subframe_count);
}

timecode timecode::from_frame(std::int32_t frame, int rate) {
  if (frame < 0 || rate <= 0) return timecode();
  if (rate == 2398) rate = 2400;  // 23.976 counts 24 timecode frames, non-drop
  if (rate == 2997) {
    const hmsf t = drop_frame_fields(frame);
    // Frame 2589408 is 144 whole blocks, the first number past 23:59:59;29.
    if (t.hours > 23) return timecode();
    return timecode(bcd_word(t.hours, t.minutes, t.seconds, t.frames, true), 0, 0, 1);
  }
  if (rate == 5994) {
    // Two pictures share one 29.97 number: frame 3601 becomes number 1800 and sub-frame 1,
    // 00:01:00;02+1/2.
    const hmsf t = drop_frame_fields(frame / 2);
    timecode tc = from_fields(t.hours, t.minutes, t.seconds, t.frames, frame % 2, 2, true);
    if (tc.is_valid() && tc.subframe == 1) tc.time_and_flags |= field_bit;
    return tc;
  }
  // 64-bit: frame x 100 does not fit 32 bits for long sequences.
  const std::int64_t seconds_total = std::int64_t{frame} * 100 / rate;
  const int c = subframes_for_rate(rate);
  // Subtracts the first frame of the current second, rounded up for fractional rates. At 1250,
  // frame 13 opens second 1: (1250 + 99) / 100 is 13 and rest is 0, where rounding down would
  // leave 1.
  const std::int64_t rest = frame - (std::int64_t{rate} * seconds_total + 99) / 100;
  // Has to precede the narrowing to int, which a long sequence at a very low rate would overflow.
  if (seconds_total >= 24 * 3600) return timecode();
  const int s = static_cast<int>(seconds_total);
  // Frame 101 at 6000 has s 1, rest 41 and c 2, hence frame 20, sub-frame 1.
  timecode tc = from_fields(s / 3600, s % 3600 / 60, s % 60, static_cast<int>(rest / c),
                            static_cast<int>(rest % c), c, false);
  // On the invalid timecode, sub-frame 0 would clear a flag bit and the word would no longer be
  // all ones.
  if (tc.is_valid()) tc.set_field_flag(rate);
  return tc;
}

void timecode::set_field_flag(int rate) {
  if (rate <= 3000 || rate > 6000) return;
  const std::uint32_t bit = field_flag_for_rate(rate);
  if (subframe % 2 == 1)
    time_and_flags |= bit;
  else
    time_and_flags &= ~bit;
}

// Reads the word without changing it. The flag tells two fields apart only, so at 12000, with four
// sub-frames, the result is sub-frame 0.
void timecode::set_rate(int rate) {
  subframe_count = subframes_for_rate(rate);
  subframe = subframe_count == 2 && (time_and_flags & field_flag_for_rate(rate)) ? 1 : 0;
}

// second_field is stored unchecked, and a value outside 0 and 1 makes is_valid fail. The flag in
// the word stays as it was until set_field_flag is called.
void timecode::set_rate(int rate, int second_field) {
  subframe_count = subframes_for_rate(rate);
  subframe = subframe_count == 2 ? second_field : 0;
}

int timecode::hours() const { return bcd_field(time_and_flags, 24, 3); }
int timecode::minutes() const { return bcd_field(time_and_flags, 16, 7); }
int timecode::seconds() const { return bcd_field(time_and_flags, 8, 7); }
int timecode::frames() const { return bcd_field(time_and_flags, 0, 3); }

bool timecode::is_valid() const {
  // Hours are not examined. The unsigned comparison also rejects a negative sub-frame.
  return !is_empty() && minutes() < 60 && seconds() < 60 && frames() < 30 &&
         static_cast<std::uint32_t>(subframe) < static_cast<std::uint32_t>(subframe_count);
}

timecode timecode::parse(std::string_view text) {
  // The fields of "%2d%c%2d%c%2d%c%2d+%d/%d"; k counts the items read.
  detail::number_scan scan(text);
  int n[4] = {0, 0, 0, 0};
  char sep[3] = {0, 0, 0};
  int sub = 0, count = 0;
  // Ends at 7 for four numbers and three separators, 8 with a sub-frame, 9 with its count; the
  // form is chosen from it below.
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    // The width of 2 makes "123:00" read 12 and take '3' as the separator, which is rejected
    // later.
    if (!scan.read_int(n[i], 2)) break;
    ++k;
    if (i < 3) {
      if (!scan.read_char(sep[i])) break;
      ++k;
    }
  }
  if (k == 7 && scan.match('+') && scan.read_int(sub)) {
    ++k;
    if (scan.match('/') && scan.read_int(count)) ++k;
  }

  if (k < 2 || !is_separator(sep[0])) return timecode();
  if (k <= 3) {
    // Two numbers: minutes:seconds, or seconds.frames (';' for drop frame).
    if (sep[0] == ':') {
      // bcd_word checks nothing, so the short forms that bypass from_fields test their ranges
      // here.
      if (n[0] < 0 || n[0] > 59 || n[1] < 0 || n[1] > 59) return timecode();
      return timecode(bcd_word(0, n[0], n[1], 0, false), 0, 0, 1);
    }
    if (n[0] < 0 || n[0] > 59 || n[1] < 0 || n[1] > 29) return timecode();
    return timecode(bcd_word(0, 0, n[0], n[1], sep[0] == ';'), 0, 0, 1);
  }
  if (!is_separator(sep[1])) return timecode();
  if (k <= 5) {
    // The last separator decides: "10:20:30" has hours, "20:30.12" is minutes, seconds and frames
    // with hours 0.
    if (sep[1] == ':') return from_fields(n[0], n[1], n[2], 0, 0, 1, false);
    return from_fields(0, n[0], n[1], n[2], 0, 1, sep[1] == ';');
  }
  if (!is_separator(sep[2])) return timecode();
  const bool drop = sep[2] == ';';
  // A suffix that is incomplete or out of range is dropped, not an error: "+2/2" yields sub-frame
  // 0 of 1.
  if (k == 9 && sub >= 0 && count > 0 && sub < count)
    return from_fields(n[0], n[1], n[2], n[3], sub, count, drop);
  return from_fields(n[0], n[1], n[2], n[3], 0, 1, drop);
}

std::string timecode::to_string() const {
  if (is_empty()) return {};
  const auto count = static_cast<unsigned>(subframe_count);
  // The padding follows the digits of the count, not of the last sub-frame: 9 of 10 prints as
  // "+09/10".
  const int width = count < 10 ? 1 : count < 100 ? 2 : count < 1000 ? 3 : 4;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d+%0*u/%u", hours(), minutes(), seconds(),
                frames(), width, static_cast<unsigned>(subframe), count);
  std::string text = buf;
  // Index 8 is the colon before the frames. It stays there because bcd_field cannot exceed 85, two
  // digits, with these masks.
  if (drop_frame()) text[8] = ';';
  if (subframe_count == 1) text.resize(11);
  return text;
}

}  // namespace img
