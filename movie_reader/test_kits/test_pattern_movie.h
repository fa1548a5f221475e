// A synthetic movie described by a small text file, so that the movie reader
// and its client can be exercised on any machine without movie files: the
// pictures and the sound are patterns that tests can predict.
//
//   velkaro test pattern 1
//   width=200            (0..16384; width x height at most 2^26)
//   height=100
//   duration=6000        movie time units
//   time_scale=600       units per second
//   frame_rate=25        frames per second
//   codec=avc1           four characters
//   audio_bytes=320      bytes of sound in the extraction format; 0: no sound
//   audio_chunk=192000   bytes a job's worker appends at a time
//   audio_chunk_ms=0     pause before each chunk
//   decode_ms=0          pause in every frame decode, counted while the reader runs
//   decode_work_ms=0     work in every frame decode from slow_from_frame on (0: the
//                        first): slowly, 5 ms on the processor in every 50
//   slow_from_frame=0
//   stall_at_frame=-1    the first reader stops answering at this frame decode (0: the
//                        first), for good: it leaves DESCRIPTION.stalled holding its
//                        process id, and a reader started while that file exists does not
//   stall=sleep          how: sleep (no work at all) or stop (the reader stops itself, as
//                        SIGSTOP does)
//
// Pixel (x, y) of frame n is blue x, green y, red n, alpha 255 (each modulo
// 256), n = round(time x frame_rate / time_scale); its timecode counts n from
// 00:00:00:00 at the frame rate. Sound byte i is (31 i + 7) modulo 256.
#pragma once

#include <cstdint>
#include <string>

#include "movie_reader/movie_access.h"

namespace vkr {

inline constexpr const char* test_pattern_signature = "velkaro test pattern 1";

// Opens a description; empty when the file does not start with the signature,
// or when a line is malformed or a value is out of range.
movie_ptr open_test_pattern_movie(const std::string& path);

// Sound byte i of every test pattern.
inline std::uint8_t test_pattern_sound_byte(std::uint64_t i) {
  return static_cast<std::uint8_t>(i * 31 + 7);
}

}  // namespace vkr
