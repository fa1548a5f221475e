// The FFmpeg back end of the movie reader on movies made by the ffmpeg program:
// facts in movie time, frames in any order, the pixel order, timecode tracks,
// and sound extracted whole and by jobs served through the request handlers.
#include "movie_reader/media_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include "movie_reader/request_handlers.h"
#include "movie_reader/test_movies.h"

namespace vkr {
namespace {

namespace t = media::test;
namespace movies = testing::movies;
using bytes = std::vector<std::uint8_t>;

// The player's movie time of frame f.
std::int32_t movie_time_of_frame(int f, const movie_facts& m) {
  // Frame f starts at f / rate seconds, and the ceiling picks the first whole tick at or after
  // that start. At 600 ticks and 29.97 frames a second, frame 1 starts at tick 20.02, so tick 20
  // would still show frame 0 and the answer is 21. The small subtraction keeps a rounding error
  // just above a whole number from adding a tick. The product is taken in 64 bits; a rate of 0
  // must not come here.
  return static_cast<std::int32_t>(
      std::ceil(static_cast<double>(std::int64_t{f} * m.time_scale) / m.frame_rate - 0.000001));
}

// The first character lands in the highest byte: "png " gives 0x706e6720. The cast to an unsigned
// byte comes first so that a character above 0x7f does not spread its sign over the other bytes.
// The string needs at least four characters, hence the blank in "png ".
std::int32_t four_cc(const char* s) {
  return static_cast<std::int32_t>(std::uint32_t(std::uint8_t(s[0])) << 24 |
                                   std::uint32_t(std::uint8_t(s[1])) << 16 |
                                   std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]));
}

// These are EXPECTs because a fatal gtest assertion cannot stand in a function that returns a
// value. A movie that does not open therefore comes back empty with the failure already recorded,
// and callers must test the pointer before using it.
movie_ptr open_or_fail(const std::string& path) {
  EXPECT_FALSE(path.empty()) << "the ffmpeg program could not make the movie";
  movie_ptr m = open_media_movie(path);
  EXPECT_TRUE(m) << path;
  return m;
}

// The durations follow from frames, rate and scale: 24 frames at 25 a second last 0.96 s, which is
// 12288 ticks of 1/12800 and 960 of 1/1000. The fine recipe has 32 frames, 1.28 s, which at
// 2000000000 a second is more than a signed 32-bit count holds, so 768 ticks of 1/600 are
// expected.
TEST(media_movie, facts_count_in_32_bit_movie_time) {
  t::movie_recipe mkv;
  mkv.frames = 24;
  mkv.video = t::h264_options();
  t::movie_recipe fine;
  fine.frames = 32;
  fine.video = {"-c:v", "png", "-pix_fmt", "rgb24", "-video_track_timescale", "2000000000"};
  struct {
    std::string path;
    std::int32_t width, height, time_scale, duration;
    double frame_rate;
    std::int32_t codec;
  } cases[] = {
      {movies::mov_png(), 64, 48, 12800, 4096, 25, four_cc("png ")},
      {t::mov_h264(), 64, 48, 12800, 12288, 25, four_cc("avc1")},
      {movies::mov_argb(), 641, 3, 12800, 1024, 25, four_cc("png ")},
      // No tag in the container: codec 0.
      {t::make_movie("h264.mkv", mkv), 64, 48, 1000, 960, 25, 0},
      // AVI counts in frames: a tick is a 25th of a second.
      {t::avi_ffv1(), 64, 48, 25, 8, 25, four_cc("FFV1")},
      // 2.56e9 ticks do not fit 32 bits: 600 a second.
      {t::make_movie("fine_scale.mov", fine), 64, 48, 600, 768, 25, four_cc("png ")},
      // Sound only: the sound's clock, no picture.
      {movies::mov_tone(), 0, 0, 44100, 441000, 0, 0},
  };
  for (const auto& c : cases) {
    const movie_ptr m = open_or_fail(c.path);
    // The failure is already recorded by open_or_fail, so the remaining movies are still checked.
    if (!m) continue;
    const movie_facts f = m->facts();
    EXPECT_EQ(f.width, c.width) << c.path;
    EXPECT_EQ(f.height, c.height) << c.path;
    EXPECT_EQ(f.time_scale, c.time_scale) << c.path;
    EXPECT_EQ(f.duration, c.duration) << c.path;
    EXPECT_NEAR(f.frame_rate, c.frame_rate, 1e-9) << c.path;
    EXPECT_EQ(f.codec, c.codec) << c.path;
  }
}

// A refusal is an empty pointer, not an exception. /dev/zero opens and reads without an end, so
// the call must give up by itself. The cut copy is made from a movie that opens in the other
// tests, so its refusal comes from the cut.
TEST(media_movie, files_that_are_no_movies_do_not_open) {
  testing::fixture_folder folder;
  EXPECT_FALSE(open_media_movie(folder.write("hello.mov", "hello")));
  EXPECT_FALSE(open_media_movie(folder.file("missing.mov")));
  EXPECT_FALSE(open_media_movie(folder.file("")));  // a folder
  EXPECT_FALSE(open_media_movie("/dev/zero"));
  const std::string png = movies::mov_png();
  EXPECT_FALSE(open_media_movie(t::cut_copy(png, 200, "cut.mov")));
}

// A units_per_tick above 0 means that movie time is an exact multiple of stream ticks: 300 ticks
// of 1001/30000 become 300 * 1001 = 300300. A 0 means that times are rescaled: 100 ticks of 1/10
// are 10 s, or 6000 at 600 a second. With 1000 frames a second 600 would be too coarse, so 1200 is
// expected, and 2^40 ticks of 1/90000 then exceed 32 bits and stop at the largest value.
TEST(media_movie, the_clock_keeps_the_stream_base_where_it_fits) {
  struct {
    media::rational base;
    std::int64_t duration;
    double rate;
    std::int32_t time_scale, movie_duration;
    std::int64_t units_per_tick;
  } cases[] = {
      {{1, 12800}, 12288, 25, 12800, 12288, 1},
      {{1001, 30000}, 300, 29.97, 30000, 300300, 1001},    // AVI at 29.97: exact in 1/30000
      {{2, 25000}, 10, 25, 12500, 10, 1},                  // reduced first
      {{1, 2000000000}, 2560000000, 25, 600, 768, 0},      // too long for its base
      {{1, 10}, 100, 25, 600, 6000, 0},                    // a base coarser than the frames
      {{1, 90000}, 1LL << 40, 1000, 1200, 0x7fffffff, 0},  // at least the frame rate; cut
      {{1, 600}, -1, 25, 600, 0, 1},                       // unknown length
  };
  for (const auto& c : cases) {
    const movie_clock k = choose_movie_clock(c.base, c.duration, c.rate);
    EXPECT_EQ(k.time_scale, c.time_scale) << c.base.num << "/" << c.base.den;
    EXPECT_EQ(k.duration, c.movie_duration) << c.base.num << "/" << c.base.den;
    EXPECT_EQ(k.units_per_tick, c.units_per_tick) << c.base.num << "/" << c.base.den;
  }
  // Exact: a time inside a tick belongs to it; rescaled: the nearest tick.
  const movie_clock avi = choose_movie_clock({1001, 30000}, 300, 29.97);
  // One stream tick is 1001 movie units here, so 1001 to 2001 lie inside tick 1.
  EXPECT_EQ(avi.stream_offset(1001), 1);
  EXPECT_EQ(avi.stream_offset(2001), 1);
  // The division rounds down, not towards zero: one unit before the start belongs to tick -1.
  // Truncation would give 0 and mix it with the first tick.
  EXPECT_EQ(avi.stream_offset(-1), -1);
  const movie_clock fine = choose_movie_clock({1, 2000000000}, 2560000000, 25);
  // 24 / 600 s is 0.04 s, one frame at 25 a second, and 0.04 * 2000000000 is 80000000 stream
  // ticks.
  EXPECT_EQ(fine.stream_offset(24), 80000000);
}

// The count is duration * 48000 / time scale, so 1 tick of 1/600 s is 80 frames. A scale of zero
// or below, or a negative duration, gives -1, which a caller can tell from a real count.
TEST(media_movie, the_sound_frame_count_refuses_what_it_cannot_count) {
  EXPECT_EQ(movie_frame_count(6000, 600), 480000);  // 10 s: ten chunks of 192000 bytes
  EXPECT_EQ(movie_frame_count(1, 600), 80);
  EXPECT_EQ(movie_frame_count(0x7fffffff, 1), 0x7fffffffLL * 48000);  // 64-bit product
  EXPECT_EQ(movie_frame_count(600, 0), -1);
  EXPECT_EQ(movie_frame_count(600, -600), -1);
  EXPECT_EQ(movie_frame_count(-1, 600), -1);
}

// Every frame in forward, backward and shuffled order, and times around them.
void check_frames(const std::string& path, int frames, bool exact) {
  const movie_ptr m = open_or_fail(path);
  // A return in this helper leaves the helper alone; the test that called it has nothing more to
  // do.
  if (!m) return;
  const movie_facts f = m->facts();
  std::vector<int> order(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) order[static_cast<std::size_t>(i)] = i;
  // The list is built in three passes over the same frames. For 8 frames it runs 0 to 7, 7 to 0,
  // then 8 shuffled, 24 requests in all; at the turn frame 7 is asked for twice running.
  std::vector<int> all = order;
  all.insert(all.end(), order.rbegin(), order.rend());
  // The fixed seed gives the same order on every run, so a failure can be repeated. The forward
  // and backward passes are already copied, so shuffling the source list does not disturb them.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  all.insert(all.end(), order.begin(), order.end());
  // One image serves the whole run, so anything decode_frame failed to overwrite would show up as
  // the picture before.
  img::image picture;
  for (const int n : all) {
    m->decode_frame(picture, movie_time_of_frame(n, f));
    // A wrong width ends the run before the pattern is looked for in the pixels.
    ASSERT_EQ(picture.width, f.width);
    EXPECT_EQ(t::pattern_index(picture), n) << path << " frame " << n;
    if (exact) EXPECT_TRUE(t::pattern_exact(picture, n)) << path << " frame " << n;
    EXPECT_EQ(picture.frame_number, -1);  // no timecode track
    // The rate is carried as hundredths: 2500 / 100 is 25 frames a second.
    EXPECT_EQ(picture.rate_numerator, 2500);
    EXPECT_EQ(picture.rate_denominator, 100);
  }
  // Just before the next frame, before the start and past the end.
  const std::int32_t frame = f.time_scale / 25;
  // At 12800 ticks a second a frame lasts 512. Frame 3 starts at 1536, so 1536 + 511 = 2047 still
  // shows it. Times before 0 are held at the first frame, and times from the duration on at the
  // last, however far outside they lie. The last entry goes back from the end to frame 1, so that
  // being held there leaves no trace.
  const struct {
    std::int32_t time;
    int index;
  } times[] = {{movie_time_of_frame(3, f) + frame - 1, 3},
               {-5 * frame, 0},
               {f.duration, frames - 1},
               {f.duration + 100 * frame, frames - 1},
               {movie_time_of_frame(1, f), 1}};
  for (const auto& c : times) {
    m->decode_frame(picture, c.time);
    EXPECT_EQ(t::pattern_index(picture), c.index) << path << " time " << c.time;
  }
}

TEST(media_movie, intra_frames_come_in_any_order) { check_frames(movies::mov_png(), 8, true); }

// B-frames are stored in another order than they are shown, so a frame may need later ones decoded
// first. The pixels are not compared exactly, since H.264 need not give back what went in; the
// frame's index must still be readable from the pattern.
TEST(media_movie, frames_with_b_frames_come_in_any_order) {
  check_frames(t::mov_h264(), 24, false);
}

TEST(media_movie, frames_played_forward_come_right_after_a_repeat_a_jump_or_a_step_back) {
  // Played forward, the next frame is made ahead: whatever is asked next must
  // still be the frame asked for.
  const movie_ptr m = open_or_fail(movies::mov_png());
  if (!m) return;
  const movie_facts f = m->facts();
  img::image picture;
  // The order sets a trap for a picture made ahead: after 2, 3 it would be 4, but 3 is asked
  // again; after 4, 5 it would be 6, but 1 is asked; after the second 3 it would be 4, but 5 is
  // asked. At 7 there is no next frame to make, and the list then repeats, steps back and starts
  // over.
  for (const int n : {0, 1, 2, 3, 3, 4, 5, 1, 2, 3, 5, 6, 7, 7, 6, 7, 0, 1}) {
    m->decode_frame(picture, movie_time_of_frame(n, f));
    EXPECT_TRUE(t::pattern_exact(picture, n)) << "frame " << n;
  }
}

// The four expected values differ, so two planes that are swapped cannot pass. The width of 641 is
// odd, which suits no usual row alignment: padding copied along with a row would shift the samples
// after it or change the plane's size of 641 * 3 = 1923. The centre is the halved size rounded
// down, 320 and 1.
TEST(media_movie, pixels_land_in_the_planes_blue_green_red_alpha) {
  const movie_ptr m = open_or_fail(movies::mov_argb());
  if (!m) return;
  img::image picture;
  m->decode_frame(picture, 0);
  EXPECT_EQ(std::string(picture.channels.data(), 4), "BGRA");
  ASSERT_EQ(picture.width, 641);
  ASSERT_EQ(picture.height, 3);
  EXPECT_EQ(picture.center[0], 320);
  EXPECT_EQ(picture.center[1], 1);
  const std::uint8_t expected[4] = {40, 30, 20, 10};
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(picture.bits[p], 8);
    // This pass names the first wrong sample and its value, which the all_of check below cannot
    // do. It runs only when the size is right, so the index stays inside the plane; a wrong size
    // is reported by the ASSERT after it.
    if (picture.planes[p].size() == 641u * 3)
      for (std::size_t i = 0; i < 641u * 3; ++i)
        if (picture.planes[p][i] != expected[p]) {
          // The value goes through int because a std::uint8_t would be printed as a character.
          ADD_FAILURE() << "plane " << p << " at " << i << ": " << int{picture.planes[p][i]};
          break;
        }
    ASSERT_EQ(picture.planes[p].size(), 641u * 3);
    EXPECT_TRUE(std::all_of(picture.planes[p].begin(), picture.planes[p].end(),
                            [&](std::uint8_t v) { return v == expected[p]; }))
        << "plane " << p;
  }
}

// Tick 44100 is one second into the tone, inside the movie, so the empty picture comes from the
// lack of a video stream and not from a time outside it. A denominator of 0 marks that there is no
// frame rate.
TEST(media_movie, a_sound_only_movie_gives_empty_pictures) {
  const movie_ptr m = open_or_fail(movies::mov_tone());
  if (!m) return;
  img::image picture;
  m->decode_frame(picture, 44100);
  EXPECT_EQ(picture.width, 0);
  EXPECT_EQ(picture.height, 0);
  EXPECT_EQ(picture.frame_number, -1);
  EXPECT_EQ(picture.rate_denominator, 0);
}

TEST(media_movie, counters_become_timecodes_by_the_track_rate) {
  using def = media::timecode_definition;
  // The counter is a plain count of frames: 216045 at 60 a second is 3600 s and 45 frames, and 45
  // / 2 is frame 22, sub-frame 1. Drop frame skips two numbers at each minute except every tenth,
  // so count 1800 is 00:01:00;02, ten minutes are 18000 - 18 = 17982 and an hour is six times
  // that, 107892.
  struct {
    std::uint32_t flags;
    std::int32_t time_scale, frame_duration, fps;
    std::int64_t counter;
    bool ok;
    const char* text;
    // The bit depends on the rate: 60 a second sets one and 50 the other, on the second sub-frame
    // only. Four sub-frames are no pair of fields, so neither is set.
    std::uint32_t field_bits;
  } cases[] = {
      {0, 25, 1, 25, ((1 * 60 + 2) * 60 + 3) * 25 + 4, true, "01:02:03:04", 0},
      // 60 fps: the record's frame 45 is frame 22, sub-frame 1 of 2, field flagged.
      {0, 60, 1, 60, 216045, true, "01:00:00:22+1/2", img::timecode::field_bit},
      {0, 60, 1, 60, 216044, true, "01:00:00:22+0/2", 0},
      {0, 50, 1, 50, 180001, true, "01:00:00:00+1/2", img::timecode::field_bit_50},
      {0, 120, 1, 120, 432003, true, "01:00:00:00+3/4", 0},  // divisor 4, no field
      // Drop frame: 29.97 and 59.94.
      {def::drop_frame, 30000, 1001, 30, 107892, true, "01:00:00;00", 0},
      {def::drop_frame, 30000, 1001, 30, 1800, true, "00:01:00;02", 0},
      {def::drop_frame, 30000, 1001, 30, 17982, true, "00:10:00;00", 0},
      {def::drop_frame, 60000, 1001, 60, 3600, true, "00:01:00;02+0/2", 0},
      // 24 hours: wrapped with its flag, otherwise no valid timecode.
      {def::wraps_at_24_hours, 25, 1, 25, 24 * 3600 * 25 + 1, true, "00:00:00:01", 0},
      {0, 25, 1, 25, 24 * 3600 * 25 + 1, true, "", 0},
      // The frames per second byte 0: the rate from time scale and duration.
      {0, 25, 1, 0, 26, true, "00:00:01:01", 0},
      {def::counter, 25, 1, 25, 26, false, "", 0},
      {0, 25, 1, 25, -1, false, "", 0},
  };
  for (const auto& c : cases) {
    media::timecode_definition d;
    d.flags = c.flags;
    d.time_scale = c.time_scale;
    d.frame_duration = c.frame_duration;
    d.frames_per_second = c.fps;
    img::timecode tc;
    // The result and the validity of the timecode are separate answers. A counter track or a
    // negative count gives false. A count past 24 hours without the wrap flag gives true, yet
    // leaves a timecode that is not valid and prints as an empty text.
    EXPECT_EQ(timecode_of_counter(c.counter, d, tc), c.ok) << c.counter;
    EXPECT_EQ(tc.to_string(), c.text) << c.counter;
    // The field bits are compared for valid timecodes only; what they hold in an invalid one is
    // left open.
    if (tc.is_valid())
      EXPECT_EQ(tc.time_and_flags & (img::timecode::field_bit | img::timecode::field_bit_50),
                c.field_bits)
          << c.counter;
  }
}

TEST(media_movie, frames_carry_the_timecodes_of_their_tracks) {
  const std::string df = movies::mov_timecode("df.mov", "30000/1001", 5, "01:00:00;00");
  const std::string sixty = movies::mov_timecode("sixty.mov", "60", 48, "01:00:00:00");
  // This is the drop-frame movie with its track flags changed, so its frame numbers stay
  // comparable: 107892 + 2 is 107894, while the text must vanish.
  const std::string counter =
      movies::with_timecode_flags(df, media::timecode_definition::counter, "counter.mov");
  // With two tracks the frame number follows the first: 01:00:00:00 at 25 a second is 3600 * 25 =
  // 90000, where ten hours would be 900000.
  const std::string two = movies::mov_two_timecodes();
  struct {
    std::string path;
    int frame;
    std::int32_t number;
    const char* first;
    const char* second;
  } cases[] = {
      {df, 0, 107892, "01:00:00;00", ""},
      {df, 3, 107895, "01:00:00;03", ""},
      {sixty, 45, 216045, "01:00:00:22+1/2", ""},
      {sixty, 46, 216046, "01:00:00:23+0/2", ""},
      // A counter track: no timecode, the frame number kept.
      {counter, 2, 107894, "", ""},
      {two, 0, 90000, "01:00:00:00", "10:00:00:00"},
      {two, 3, 90003, "01:00:00:03", "10:00:00:03"},
      {movies::mov_png(), 2, -1, "", ""},
  };
  for (const auto& c : cases) {
    const movie_ptr m = open_or_fail(c.path);
    if (!m) continue;
    img::image picture;
    m->decode_frame(picture, movie_time_of_frame(c.frame, m->facts()));
    EXPECT_EQ(t::pattern_index(picture), c.frame) << c.path;
    EXPECT_EQ(picture.frame_number, c.number) << c.path << " frame " << c.frame;
    EXPECT_EQ(picture.timecode.to_string(), c.first) << c.path << " frame " << c.frame;
    EXPECT_EQ(picture.timecode2.to_string(), c.second) << c.path << " frame " << c.frame;
  }
  const std::string sixty_path = sixty;
  const movie_ptr m = open_or_fail(sixty_path);
  if (!m) return;
  img::image picture;
  m->decode_frame(picture, movie_time_of_frame(45, m->facts()));
  // The text reads +1/2 whichever field bit is set, so the bit and the sub-frame are looked at
  // directly.
  EXPECT_TRUE(picture.timecode.time_and_flags & img::timecode::field_bit);
  EXPECT_EQ(picture.timecode.subframe, 1);
  EXPECT_EQ(picture.timecode.subframe_count, 2);
}

// ---------------------------------------------------------------------------
// Sound, through the request handlers as the loop serves them.

struct job_driver {
  // Movie and job persist between requests, as serve_request takes both by reference and changes
  // the job: a start sets it, a stop empties it. The tests fill the two in this order, movie
  // first. Members are destroyed in reverse, so a job still held at the end goes before its movie.
  movie_ptr movie;
  wave_context_ptr current_job;

  // The payload is empty by default, for requests that carry none; its size is then 0 and its data
  // pointer may be null.
  bytes serve(movie_request code, const bytes& payload = {}) {
    return serve_request(static_cast<std::int32_t>(code), payload.data(),
                         static_cast<std::int32_t>(payload.size()), movie, current_job);
  }
  start_audio_reply start() {
    const bytes b = serve(movie_request::start_audio);
    return read_message(b, read_start_audio_reply);
  }
  // The offset is the number of sound bytes already held, so the reply continues from there.
  poll_audio_reply poll(std::int32_t offset) {
    const bytes b = serve(movie_request::poll_audio, int32_payload(offset));
    return read_message(b, read_poll_audio_reply);
  }
  // Polls until the total has arrived; each offset reached, in order.
  std::vector<std::int32_t> collect(std::int32_t total, bytes& sound) {
    std::vector<std::int32_t> reached;
    // The limit keeps a stuck worker from hanging the test. Running out of time is not reported
    // here: the sound just stays short, so callers compare its size with the total.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (static_cast<std::int32_t>(sound.size()) < total &&
           std::chrono::steady_clock::now() < deadline) {
      const poll_audio_reply r = poll(static_cast<std::int32_t>(sound.size()));
      // An inactive reply means that there is no job to wait for, and more polls would not change
      // that.
      if (!r.active) break;
      // An active job without bytes has nothing new yet. The short sleep leaves the processor to
      // the worker instead of polling in a tight loop.
      if (r.bytes.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      sound.insert(sound.end(), r.bytes.begin(), r.bytes.end());
      reached.push_back(static_cast<std::int32_t>(sound.size()));
    }
    return reached;
  }
};

// A frame is 4 bytes, left then right, each 16 bits with the low byte first: frame 3, channel 1 is
// at 3 * 4 + 2 = 14. The last cast restores the sign, so ff ff is -1. Nothing checks the range, so
// the size must be asserted before.
std::int16_t sample(const bytes& b, std::size_t frame, int channel) {
  const std::size_t at = frame * 4 + static_cast<std::size_t>(channel) * 2;
  return static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
}

// Linux lists one directory per thread of the process here. The number is a snapshot: compare it
// only where the threads in question are known to have been joined.
std::size_t thread_count() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                    std::filesystem::directory_iterator()));
}

TEST(media_sound, a_job_extracts_the_tone_second_by_second_at_its_level_and_pitch) {
  job_driver d{open_or_fail(movies::mov_tone()), nullptr};
  if (!d.movie) return;
  const start_audio_reply s = d.start();
  ASSERT_TRUE(s.started);
  EXPECT_EQ(s.format, extraction_format);
  // 10 s * 48000 frames * 4 bytes is 1920000. The movie's own clock is 44100, so the sound has
  // been resampled on the way.
  ASSERT_EQ(s.total, 1920000);
  bytes sound;
  const std::vector<std::int32_t> reached = d.collect(s.total, sound);
  ASSERT_EQ(static_cast<std::int32_t>(sound.size()), s.total);
  // A second is 48000 * 4 = 192000 bytes, and a poll never hands out part of one here.
  for (const std::int32_t r : reached) EXPECT_EQ(r % 192000, 0) << r;
  // Mono on both sides at its own level: the sine's amplitude is an eighth of
  // full scale, its mean square half of that squared.
  double squares = 0;
  // A sine changes sign twice a period, so the count over 10 s measures the pitch. The tolerance
  // leaves room for the edges.
  int crossings = 0;
  const std::size_t frames = sound.size() / 4;
  for (std::size_t i = 0; i < frames; ++i) {
    ASSERT_EQ(sample(sound, i, 0), sample(sound, i, 1)) << i;
    // The squares are summed in double: 480000 frames of about 8.4 million each come to some 4e12,
    // far past 32 bits.
    squares += double{sample(sound, i, 0)} * sample(sound, i, 0);
    // Zero counts as positive, so a sample of exactly 0 between two signs gives one crossing and
    // not two.
    if (i > 0 && (sample(sound, i - 1, 0) < 0) != (sample(sound, i, 0) < 0)) ++crossings;
  }
  EXPECT_NEAR(std::sqrt(squares / static_cast<double>(frames)), 4096 / std::sqrt(2.0), 40);
  EXPECT_NEAR(crossings, 2 * movies::tone_frequency * 10, 10);
  // The whole sound at once is the same.
  const bytes whole = d.serve(movie_request::read_audio);
  const audio_reply a = read_message(whole, read_audio_reply);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.format, extraction_format);
  EXPECT_EQ(a.bytes, sound);
}

TEST(media_sound, mono_pcm_is_extracted_exactly_on_both_sides_and_cut_to_the_movie) {
  job_driver d{open_or_fail(t::mov_h264()), nullptr};
  if (!d.movie) return;
  const start_audio_reply s = d.start();
  ASSERT_TRUE(s.started);
  // 0.96 * 48000 is 46080 frames, and at 4 bytes each 184320.
  ASSERT_EQ(s.total, 184320);  // 0.96 s
  bytes sound;
  d.collect(s.total, sound);
  // A picture at 25 a second spans 48000 / 25 = 1920 sound frames, so 24 pictures need 46080. The
  // mono pattern has half the bytes of the stereo sound, and each of its samples must appear
  // unchanged, not halved, on both sides.
  const bytes mono = t::pattern_sound(24 * 1920, 1);
  ASSERT_EQ(sound.size(), mono.size() * 2);
  for (std::size_t i = 0; i < mono.size() / 2; ++i)
    for (int c = 0; c < 2; ++c)
      ASSERT_EQ(sample(sound, i, c), static_cast<std::int16_t>(mono[2 * i] | mono[2 * i + 1] << 8))
          << i;
}

// The movie lasts 2 s, 96000 frames. Its sound fills the second from frame 24000 to 72000; without
// the shift it would start at 0, and without the padding the total would fall short.
TEST(media_sound, sound_that_starts_late_is_placed_on_the_movie_time_line) {
  job_driver d{open_or_fail(movies::mov_late_sound()), nullptr};
  if (!d.movie) return;
  const start_audio_reply s = d.start();
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.total, 2 * 192000);
  bytes sound;
  d.collect(s.total, sound);
  ASSERT_EQ(static_cast<std::int32_t>(sound.size()), s.total);
  const auto silent = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (sample(sound, i, 0) != 0 || sample(sound, i, 1) != 0) return false;
    return true;
  };
  EXPECT_TRUE(silent(0, 24000));  // the first half second
  int loud = 0;
  // The comparison adds 1 for a loud sample. A wave passes through zero, so fewer than all 48000
  // can count, and the bound leaves room for that.
  for (std::size_t i = 24000; i < 72000; ++i) loud += std::abs(sample(sound, i, 0)) > 1000;
  EXPECT_GT(loud, 40000);
  EXPECT_TRUE(silent(72000, 96000));  // after the sound's end, up to the movie's
}

TEST(media_sound, jobs_are_replaced_stopped_and_joined) {
  job_driver d{open_or_fail(movies::mov_tone()), nullptr};
  if (!d.movie) return;
  // The count is taken after the movie is open and before a job starts, so threads that the movie
  // itself holds belong to the baseline.
  const std::size_t threads = thread_count();
  // 818, 820, 819: inactive.
  ASSERT_TRUE(d.start().started);
  d.serve(movie_request::stop_audio);
  EXPECT_FALSE(d.current_job);
  EXPECT_FALSE(d.poll(0).active);
  EXPECT_EQ(thread_count(), threads);  // the worker was waited for
  // 818 twice: the first job is gone and its worker ended; the second starts afresh.
  ASSERT_TRUE(d.start().started);
  // A weak pointer watches the first job without keeping it alive. It must be taken before the
  // second start, which replaces current_job; a shared copy here would hold the job and make the
  // next check fail.
  const std::weak_ptr<wave_context> first = d.current_job;
  ASSERT_TRUE(d.start().started);
  EXPECT_TRUE(first.expired());
  // At most the second worker runs (it may already have decoded the short tone and ended).
  EXPECT_LE(thread_count(), threads + 1);
  bytes sound;
  // Collecting begins at offset 0 with an empty buffer, so the full total proves that the second
  // job did not carry on from the first.
  d.collect(1920000, sound);
  EXPECT_EQ(sound.size(), 1920000u);
  d.serve(movie_request::stop_audio);
  EXPECT_EQ(thread_count(), threads);
}

// A missing sound track is an ordinary answer: the reply is complete and readable, with a zero
// format and total, and reading the sound at once reports the failure in its ok flag.
TEST(media_sound, movies_without_sound_start_no_job) {
  job_driver d{open_or_fail(movies::mov_png()), nullptr};
  if (!d.movie) return;
  const start_audio_reply s = d.start();
  EXPECT_FALSE(s.started);
  EXPECT_EQ(s.format, (wave_format{0, 0, 0}));
  EXPECT_EQ(s.total, 0);
  EXPECT_FALSE(read_message(d.serve(movie_request::read_audio), read_audio_reply).ok);
}

// Jobs replaced and dropped while their workers run, polls between, and the
// movie dropped with a job running, as the loop's end does.
TEST(media_sound_jobs, replaced_and_dropped_while_running) {
  const std::string tone = movies::mov_tone();
  ASSERT_FALSE(tone.empty());
  for (int round = 0; round < 4; ++round) {
    job_driver d{open_media_movie(tone), nullptr};
    ASSERT_TRUE(d.movie);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(d.start().started);
      // The wait grows from 0 to 9 ms over the rounds, so that the next start or drop meets the
      // worker at different stages of its work.
      std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
      const poll_audio_reply r = d.poll(0);
      EXPECT_TRUE(r.active);
      // The worker may not have delivered anything yet, so an empty reply is accepted; what does
      // come must be whole 4-byte frames.
      EXPECT_EQ(r.bytes.size() % 4, 0u);
    }
    // Odd rounds end the job by request, even rounds leave it running for the reset below, so both
    // ways out are taken.
    if (round % 2) d.serve(movie_request::stop_audio);
    // The job goes before the movie it was started from. After a stop the pointer is already empty
    // and the reset does nothing.
    d.current_job.reset();
    d.movie.reset();
  }
}

}  // namespace
}  // namespace vkr
