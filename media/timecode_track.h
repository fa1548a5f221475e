// A movie's timecode tracks (MOV "tmcd"): each track's definition and the frame
// counters of its samples, the counter of the frame shown at a time, and the
// hours, minutes, seconds and frames that a counter stands for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/movie_file.h"

namespace vkr::media {

// The track's sample description, which FFmpeg hands over as the stream's
// extra data: 4 reserved bytes, then big-endian flags, time scale and frame
// duration, and one byte of frames per second.
struct timecode_definition {
  static constexpr std::uint32_t drop_frame = 1;
  static constexpr std::uint32_t wraps_at_24_hours = 2;
  static constexpr std::uint32_t negative_allowed = 4;
  static constexpr std::uint32_t counter = 8;  // samples count frames, not time

  std::uint32_t flags = 0;
  std::int32_t time_scale = 0;
  std::int32_t frame_duration = 0;
  std::int32_t frames_per_second = 0;  // nominal: 30 for 29.97
};

// What a timecode track shows for one frame.
struct timecode_record {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int frames = 0;
};

// False when the bytes are too short or name no positive time scale and frame
// duration.
bool parse_timecode_definition(const std::vector<std::uint8_t>& extradata,
                               timecode_definition& definition);

// The fields of a frame counter at the definition's frames per second (or, when
// that is 0, its time scale over its frame duration), with drop-frame numbering
// when the flag is set and the rate is a multiple of 30: 2 frame numbers skipped
// a minute at 30, 4 at 60, except every tenth minute. False for a negative
// counter or a rate of 0.
bool timecode_fields(std::int64_t counter, const timecode_definition& definition,
                     timecode_record& record);

struct timecode_track {
  struct sample {
    std::int64_t time = 0;  // from the track's start, in its time base
    std::int64_t counter = 0;
  };
  int stream = -1;
  timecode_definition definition;
  rational time_base{0, 1};
  std::vector<sample> samples;  // in time order, at least one

  // The counter of the frame shown at offset (in units of base) from the
  // track's start: its sample's counter plus the whole frame durations since
  // the sample, allowing for offsets rounded by half a unit. Before the first
  // sample, the first sample's counter.
  std::int64_t counter_at(std::int64_t offset, rational base) const;
};

// The usable timecode tracks of a file in stream order: data streams tagged
// "tmcd" with a valid definition and at least one sample of 4 bytes (a signed
// big-endian counter). Throws error when the file cannot be opened.
std::vector<timecode_track> read_timecode_tracks(const std::string& path,
                                                 const open_options& options = {});

}  // namespace vkr::media
