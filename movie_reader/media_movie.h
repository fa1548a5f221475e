// The movie reader's back end over the media layer: a movie file opened through
// FFmpeg, its facts in 32-bit movie time, the picture and the timecodes shown at
// a movie time, and its sound extracted whole or by jobs that each decode it on
// a thread of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/timecode.h"
#include "media/movie_file.h"
#include "media/timecode_track.h"
#include "movie_reader/movie_access.h"

namespace vkr {

// How a movie's times are counted for the player: time_scale units a second,
// and the movie's length in them, both 32-bit, so that the player's 32-bit
// arithmetic spans the whole movie. Movie time 0 is the stream's first frame.
struct movie_clock {
  std::int32_t time_scale = 0;
  std::int32_t duration = 0;
  media::rational stream_base{0, 1};
  // Movie time units in one stream tick when the stream's own base is used
  // (times convert exactly); 0 when movie times are rescaled.
  std::int64_t units_per_tick = 0;

  // The stream ticks from the stream's start of a movie time: exact, or rounded
  // to the nearest tick.
  std::int64_t stream_offset(std::int64_t time) const;
};

// The stream's time base where its units per second and the duration in them
// fit 32 bits and count at least one unit a frame; otherwise 600 units a second
// (raised to a multiple of 600 at or above the frame rate) with the duration
// rescaled, and cut at the 32-bit limit. duration is in stream ticks, negative
// when unknown (then 0).
movie_clock choose_movie_clock(media::rational stream_base, std::int64_t duration,
                               double frame_rate);

// Frames of extracted sound in a movie: duration x 48000 / time_scale in 64
// bits, truncated; -1 for a time scale of 0 or less or a negative duration.
std::int64_t movie_frame_count(std::int32_t duration, std::int32_t time_scale);

// The timecode of a frame counter: invalid (false) for a counter track or a
// counter that gives no fields; otherwise the fields with the frames divided by
// the smallest power of two that brings the rate to 30 or below, the remainder
// as the sub-frame of that many, the drop-frame flag, and for rates above 30
// up to 60 the field flag of an odd sub-frame. True then, even when the fields
// make no valid timecode.
bool timecode_of_counter(std::int64_t counter, const media::timecode_definition& definition,
                         img::timecode& timecode);

// The n-th timecode track (from 1) at the frame shown offset (in units of base)
// after the movie's start: frame_number is the track's counter and timecode as
// timecode_of_counter gives it; false with -1 and the invalid timecode when
// there is no such track, false with the counter kept for a counter track.
bool read_timecode_track(const std::vector<media::timecode_track>& tracks, int n,
                         std::int64_t offset, media::rational base, std::int32_t& frame_number,
                         img::timecode& timecode);

// Opens a movie file (a regular file only); empty when FFmpeg cannot open it or
// it has neither a picture nor sound. on_frame hears of every picture decoded.
movie_ptr open_media_movie(const std::string& path, frame_reporter on_frame = {});

}  // namespace vkr
