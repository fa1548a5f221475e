/*
 * Reads generated movie clips through dshow_context and open_dshow_audio and compares the results
 * with the known content of the clips. Picture tests open a context, ask for frames by media time
 * as index × frame duration, and identify the frame from its pixels rather than from the record
 * alone. A context remembers the last time read, so the order of reads within a test decides
 * whether a frame is stepped to or sought. Sound tests wait for the background loader before they
 * look at samples, because the buffer is handed out zeroed and filled afterwards.
 */
#include "sources/dshow_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/image.h"
#include "media/test_movies.h"
#include "media/video_decoder.h"
#include "sources/movie_test_helpers.h"

namespace {

namespace t = vkr::media::test;
using vkr::media::decode_path;
using vkr::sources::test::loaded;
using namespace std::chrono_literals;

// The code starts at 1, so the check for 0 shows that a successful open wrote it. A failed open is
// only recorded here and comes back empty, which is why callers assert the pointer before using
// it.
std::shared_ptr<dshow_context> open_ok(const std::string& path) {
  std::uint32_t code = 1;
  std::shared_ptr<dshow_context> c = dshow_context::open(path, code);
  EXPECT_TRUE(c) << path << " code " << std::hex << code;
  EXPECT_EQ(code, 0u);
  return c;
}

TEST(dshow_context, facts_and_frame_records) {
  std::shared_ptr<dshow_context> c = open_ok(t::mp4_h264());
  ASSERT_TRUE(c);
  EXPECT_EQ(source_width(c), 64);
  EXPECT_EQ(source_height(c), 48);
  // 25 frames per second: 10000000 / 25 = 400000 units a frame.
  EXPECT_EQ(c->frame_duration(), 400000);
  EXPECT_EQ(c->duration(), 24 * 400000);
  img::image picture;
  ASSERT_TRUE(c->read_frame(5 * 400000, picture));
  EXPECT_EQ(picture.frame_number, 5);
  // The rate is derived from the frame duration in hundredths: 1000000000 / 400000 = 2500, over
  // 100, is 25 frames per second.
  EXPECT_EQ(picture.rate_numerator, 2500);
  EXPECT_EQ(picture.rate_denominator, 100);
  EXPECT_EQ(picture.center[0], 32);
  EXPECT_EQ(picture.center[1], 24);
  // Three letters fill "BGR", so the fourth entry has to be the terminator.
  EXPECT_EQ(picture.channels[3], 0);
}

TEST(dshow_context, the_next_frame_is_a_step_and_any_other_a_seek) {
  std::shared_ptr<dshow_context> c = open_ok(t::mp4_h264());
  ASSERT_TRUE(c);
  struct read_case {
    int frame;
    decode_path path;
  };
  // The rows share one context and depend on the row before. Only last time + one frame duration
  // counts as a step, so going from 2 to 4 seeks although it moves forward, and 5 then steps again
  // from 4.
  const read_case reads[] = {
      {0, decode_path::sought},  // a fresh context has no last position
      {1, decode_path::stepped}, {2, decode_path::stepped}, {4, decode_path::sought},
      {5, decode_path::stepped}, {7, decode_path::sought},  {8, decode_path::stepped},
      {8, decode_path::reused},  // the same time again: the frame in hand
      {3, decode_path::sought},  {23, decode_path::sought},
  };
  img::image picture;
  for (const read_case& r : reads) {
    SCOPED_TRACE(r.frame);
    ASSERT_TRUE(c->read_frame(std::int64_t{r.frame} * c->frame_duration(), picture));
    EXPECT_EQ(c->last_path(), r.path);
    EXPECT_EQ(t::pattern_index(picture), r.frame);
  }
}

// Rates whose frame length is not a whole number of 100 ns units still find
// every frame at index × frame duration.
TEST(dshow_context, fractional_rates_find_every_frame) {
  struct rate_case {
    const char* name;
    const char* rate;
    std::int64_t frame_duration;
  };
  // The durations are rounded to the nearest unit: 10000000 × 1001 / 30000 = 333666.67 becomes
  // 333667, and 10000000 × 1001 / 24000 = 417083.33 becomes 417083.
  const rate_case cases[] = {
      {"ntsc.mov", "30000/1001", 333667},
      {"film.mov", "24000/1001", 417083},
      {"film.mkv", "24000/1001", 417083},  // times in whole milliseconds
      {"ntsc.avi", "30000/1001", 333667},
  };
  for (const rate_case& r : cases) {
    SCOPED_TRACE(r.name);
    const std::string path = (t::fixture_dir() / r.name).string();
    ASSERT_EQ(t::run_program({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                              std::string("testsrc=size=64x48:rate=") + r.rate, "-frames:v", "40",
                              "-c:v", "ffv1", path}),
              0);
    std::shared_ptr<dshow_context> c = open_ok(path);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->frame_duration(), r.frame_duration);
    // Holds because open rounds the length to whole frame durations. Forty frames at 30000/1001
    // last about 13346667 units, and dividing that by 333667 directly would truncate to 39.
    EXPECT_EQ(c->duration() / c->frame_duration(), 40);
    // testsrc draws a counter that differs each frame: every frame read by a
    // seek equals the one read by stepping there.
    std::vector<img::image> stepped(40);
    for (int n = 0; n < 40; ++n) ASSERT_TRUE(c->read_frame(n * c->frame_duration(), stepped[n]));
    // Neighbours must differ, or a read that is off by one frame would pass the comparison below.
    for (int n = 1; n < 40; ++n) EXPECT_NE(stepped[n].planes[1], stepped[n - 1].planes[1]) << n;
    img::image picture;
    // Jumps to both ends and back; 21 directly after 20 is the one step among the seeks.
    for (int n : {39, 0, 20, 21, 38, 1, 30}) {
      ASSERT_TRUE(c->read_frame(n * c->frame_duration(), picture));
      EXPECT_EQ(picture.planes[1], stepped[n].planes[1]) << n;
      EXPECT_EQ(picture.frame_number, n);
    }
  }
}

TEST(dshow_context, random_and_backward_reads_in_every_container) {
  for (const std::string& path : {t::mp4_h264(), t::mov_h264(), t::avi_raw(), t::avi_ffv1()}) {
    SCOPED_TRACE(path);
    std::shared_ptr<dshow_context> c = open_ok(path);
    ASSERT_TRUE(c);
    const int count = static_cast<int>(c->duration() / c->frame_duration());
    img::image picture;
    std::vector<int> order = {count - 1, 2, 0, count / 2};
    // Every third frame backwards from the last, so each of these reads lies before the one
    // preceding it and cannot be a step.
    for (int n = count - 1; n >= 0; n -= 3) order.push_back(n);
    for (int n : order) {
      ASSERT_TRUE(c->read_frame(n * c->frame_duration(), picture)) << n;
      EXPECT_EQ(t::pattern_index(picture), n);
    }
    // Past the end: the last frame.
    ASSERT_TRUE(c->read_frame((count + 10) * c->frame_duration(), picture));
    EXPECT_EQ(t::pattern_index(picture), count - 1);
  }
}

TEST(dshow_context, open_failures_give_their_codes) {
  const std::string sound_only = (t::fixture_dir() / "tone.wav").string();
  ASSERT_EQ(t::run_program({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "sine=duration=0.2", sound_only}),
            0);
  struct open_case {
    std::string path;
    std::uint32_t code;  // 0: any negative FFmpeg result
  };
  const open_case cases[] = {
      {(t::fixture_dir() / "missing.mp4").string(), 0},
      {t::garbage_header_copy(t::mp4_h264(), 4096, "garbage.mp4"), 0},
      {t::cut_copy(t::mp4_h264(), 300, "cut.mp4"), 0},
      {sound_only, dshow_cannot_connect},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.path);
    std::uint32_t code = 0;
    EXPECT_FALSE(dshow_context::open(c.path, code));
    if (c.code) {
      EXPECT_EQ(code, c.code);
    } else {
      // The code is carried unsigned, so a negative result shows only after the cast back.
      EXPECT_LT(static_cast<std::int32_t>(code), 0);
    }
  }
}

TEST(dshow_audio, sound_becomes_48_khz_stereo_with_mono_at_its_level) {
  wave_context_ptr sound = open_dshow_audio(t::mov_h264());
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->format(), (wave_format{48000, 16, 2}));
  // 24 pictures of 1920 samples each, which is 48000 / 25, at two bytes a sample.
  const std::vector<std::uint8_t> source = t::pattern_sound(24 * 1920, 1);
  ASSERT_EQ(sound->samples().size(), source.size() * 2);
  // The size is fixed when the buffer is made, but the samples arrive on the loader's thread;
  // comparing before it has finished could meet zeros.
  ASSERT_TRUE(loaded(sound));
  const std::vector<std::uint8_t>& out = sound->samples();
  // i is a byte offset into the mono source. The sample at i goes to both channels of a four-byte
  // stereo block at 2i: for i = 2, bytes 4 and 5 on one side, 6 and 7 on the other.
  for (std::size_t i = 0; i + 1 < source.size(); i += 2) {
    ASSERT_EQ(std::memcmp(&out[2 * i], &source[i], 2), 0) << i;
    ASSERT_EQ(std::memcmp(&out[2 * i + 2], &source[i], 2), 0) << i;
  }
}

// A crafted claim of a billion seconds: the buffer is sized by what the file's
// bytes can hold, not by the claim.
TEST(dshow_audio, a_claimed_duration_beyond_the_files_bytes_is_bounded) {
  const std::string path = (t::fixture_dir() / "claim.mkv").string();
  ASSERT_EQ(t::run_program({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "sine=sample_rate=48000:duration=0.5", "-c:a", "pcm_s16le", path}),
            0);
  std::vector<std::uint8_t> bytes = t::read_file(path);
  // The segment's duration element: id 0x4489, an 8-byte big-endian double.
  const std::uint8_t id[] = {0x44, 0x89, 0x88};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(id), std::end(id));
  ASSERT_NE(at, bytes.end());
  const double claim_ms = 1e12;
  std::uint64_t bits;
  std::memcpy(&bits, &claim_ms, 8);
  // Skips the three matched bytes and overwrites the value in place, highest byte first, so the
  // file keeps its size and only the claim changes.
  for (int i = 0; i < 8; ++i) at[3 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  t::write_file(path, bytes);

  wave_context_ptr sound = open_dshow_audio(path);
  ASSERT_TRUE(sound);
  // Mono 16-bit at 48 kHz becomes stereo: at most twice the file's bytes.
  EXPECT_LE(sound->samples().size(), 2 * bytes.size());
  // The bound must still leave room for the real sound: half a second is 24000 samples, times two
  // channels and two bytes, 96000 bytes.
  EXPECT_GE(sound->samples().size(), 2 * 24000 * 2u);
  ASSERT_TRUE(loaded(sound));
}

// A movie without a sound track and a path that does not exist look the same to the caller: an
// empty pointer, no exception.
TEST(dshow_audio, a_file_without_sound_gives_an_empty_buffer) {
  EXPECT_FALSE(open_dshow_audio(t::mp4_h264()));
  EXPECT_FALSE(open_dshow_audio(t::avi_ffv1()));
  EXPECT_FALSE(open_dshow_audio((t::fixture_dir() / "missing.mov").string()));
}

}  // namespace
