// SMPTE timecode as carried by every frame: the packed time-and-flags word of
// DPX and EXR headers, the user bits, and the sub-frame (field) of the frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace img {

// Rates are integers in hundredths of a frame per second: 2400, 2997, 5994.
struct timecode {
  // BCD fields in time_and_flags: frames 0-5, drop frame 6, seconds 8-14,
  // field flag 15 (31 at 50 fps), minutes 16-22, hours 24-29. Other bits are
  // carried unchanged. All ones marks an absent timecode.
  std::uint32_t time_and_flags = 0xFFFFFFFFu;
  std::uint32_t user_data = 0xFFFFFFFFu;
  std::int32_t subframe = 0;
  std::int32_t subframe_count = 1;

  static constexpr std::uint32_t drop_frame_bit = 1u << 6;
  static constexpr std::uint32_t field_bit = 1u << 15;
  static constexpr std::uint32_t field_bit_50 = 1u << 31;

  // The invalid timecode.
  timecode() = default;
  // Header words; sub-frame 0 of 1 until set_rate is called.
  timecode(std::uint32_t time_and_flags, std::uint32_t user_data);
  // The values as given, except that 0 of 0 becomes 0 of 1.
  timecode(std::uint32_t time_and_flags, std::uint32_t user_data, std::int32_t subframe,
           std::int32_t subframe_count);

  // Invalid when a field is out of range or subframe is not in [0, subframe_count).
  static timecode from_fields(int hours, int minutes, int seconds, int frames, int subframe,
                              int subframe_count, bool drop_frame);
  // The timecode of a frame counted from 00:00:00:00 at the rate; 2997 and
  // 5994 count drop frame. Invalid for a negative frame, a rate <= 0, or 24 hours.
  static timecode from_frame(std::int32_t frame, int rate);

  // Derives subframe_count from the rate and subframe from the field flag.
  void set_rate(int rate);
  // The same with the field given (0 or 1).
  void set_rate(int rate, int second_field);
  // For rates above 30 and up to 60 frames per second, sets the field flag of
  // an odd sub-frame and clears it for an even one; other rates keep the word.
  void set_field_flag(int rate);

  bool is_valid() const;
  bool is_empty() const { return time_and_flags == 0xFFFFFFFFu; }

  int hours() const;
  int minutes() const;
  int seconds() const;
  int frames() const;
  bool drop_frame() const { return (time_and_flags & drop_frame_bit) != 0; }

  // Reads "hh:mm:ss:ff", "hh:mm:ss", "mm:ss.ff", "mm:ss", "ss.ff" and
  // "hh:mm:ss:ff+s/n"; ';' as the last separator means drop frame.
  static timecode parse(std::string_view text);
  // "hh:mm:ss:ff", ';' before the frames for drop frame, "+s/n" when there
  // are sub-frames; the empty text for the absent timecode.
  std::string to_string() const;

  bool operator==(const timecode&) const = default;
};

}  // namespace img
