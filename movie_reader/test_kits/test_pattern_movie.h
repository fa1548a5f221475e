// A synthetic movie described by a small text file, so that the movie reader
// and its client can be exercised on any machine without movie files: the
// pictures and the sound are patterns that tests can predict, and the reader can
// be made to misbehave as a broken decoder does.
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
//   work_frames=1        the work is spread over this many pictures, each reported as
//                        it is finished, as a far seek decodes the pictures before its
//                        target
//   stall_at_frame=-1    the first stall_readers readers stop answering at this frame
//                        decode (0: the first), for good, or until the player has gone
//                        without stopping them: each leaves a marker holding
//                        its process id, DESCRIPTION.stalled for the first and
//                        DESCRIPTION.stalled.N for the N-th; a reader started once
//                        stall_readers markers exist does not stall
//   stall_readers=1
//   stall=sleep          how: sleep (no work at all), stop (the reader stops itself, as
//                        SIGSTOP does), spin (works on the processor without end), read
//                        (reads its description over and over), device (waits in state D
//                        on a vfork child that sleeps and dies with the reader), trickle
//                        (sends the frame's reply a byte every half second)
//   crash_at_time=-1     every reader asked for the frame at this movie time ends there,
//   crash=segv           by a SIGSEGV (segv) or with exit code 3 (exit), and adds a line
//                        with its process id to DESCRIPTION.crashed
//   start_ms=0           the reader sleeps this long at its start, before it can tell the
//                        movie's facts, as a start on a busy machine takes
//   decode_log=0         1: every decode adds a line to DESCRIPTION.decodes, the times of
//                        its beginning and its end on the monotonic clock in milliseconds
//   storage_log=0        1: each decode writes DESCRIPTION.storage, what the reader
//                        chooses for its planes: "settled=S blocks=B", S 1 when it measured
//                        them (plane_storage_settled), B 1 when planes of block size get
//                        blocks of their own (lib::plane_blocks_in_use)
//
// Every picture finished is told to the reader's frame reporter; a stalled decode
// tells none. Pixel (x, y) of frame n is blue x, green y, red n, alpha 255 (each
// modulo 256), n = round(time x frame_rate / time_scale); its timecode counts n
// from 00:00:00:00 at the frame rate. Sound byte i is (31 i + 7) modulo 256.
#pragma once

#include <cstdint>
#include <string>

#include "movie_reader/movie_access.h"

namespace vkr {

inline constexpr const char* test_pattern_signature = "velkaro test pattern 1";

// Opens a description; empty when the file does not start with the signature,
// or when a line is malformed or a value is out of range.
movie_ptr open_test_pattern_movie(const std::string& path, frame_reporter on_frame = {});

// Sound byte i of every test pattern.
inline std::uint8_t test_pattern_sound_byte(std::uint64_t i) {
  return static_cast<std::uint8_t>(i * 31 + 7);
}

}  // namespace vkr
