/*
 * Runs the AVI source on small generated movies whose frames carry an index pattern, so a decoded
 * picture tells which frame it really is. The video tests cover the stream's facts, reading out of
 * order, error codes, the size limit and cut files. The sound tests check the buffer's format and
 * size at once, but call loaded before they look at sample values, because a loader fills the
 * buffer after open_avi_audio has returned.
 */
#include "sources/avi_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/image.h"
#include "media/test_movies.h"
#include "sources/movie_test_helpers.h"

namespace {

namespace t = vkr::media::test;
using vkr::sources::test::loaded;
using namespace std::chrono_literals;

// Starting code at -1 makes the check below prove that open wrote it. A failed open is only
// recorded here, so the caller must still assert the pointer before using it.
std::shared_ptr<avi_context> open_ok(const std::string& path) {
  std::int32_t code = -1;
  std::shared_ptr<avi_context> c = avi_context::open(path, code);
  EXPECT_TRUE(c) << path << " code " << code;
  EXPECT_GE(code, 0);
  return c;
}

TEST(avi_context, facts_and_frame_records) {
  std::shared_ptr<avi_context> c = open_ok(t::avi_raw());
  ASSERT_TRUE(c);
  EXPECT_EQ(source_width(c), 64);
  EXPECT_EQ(source_height(c), 48);
  EXPECT_EQ(c->frame_count(), 8);
  EXPECT_DOUBLE_EQ(c->frame_rate(), 25.0);
  char codec[4];
  EXPECT_TRUE(c->codec_type(codec));
  EXPECT_EQ(std::string(codec, 4), std::string(4, '\0'));  // uncompressed frames carry no code

  img::image picture;
  ASSERT_TRUE(c->read_frame(3, picture));
  EXPECT_EQ(picture.channels[0], 'B');
  EXPECT_EQ(picture.channels[2], 'R');
  EXPECT_EQ(picture.channels[3], 0);
  // The centre is half of 64 x 48.
  EXPECT_EQ(picture.center[0], 32);
  EXPECT_EQ(picture.center[1], 24);
  EXPECT_EQ(picture.frame_number, 3);
  // 25 frames per second in hundredths.
  EXPECT_EQ(picture.rate_numerator, 2500);
  EXPECT_EQ(picture.rate_denominator, 100);

  // With eight frames the last valid number is 7, so 8 is the first one past the end.
  for (std::int32_t n : {-1, 8, 1000}) EXPECT_FALSE(c->read_frame(n, picture)) << n;
}

// The frame layouts an AVI stores: every one comes out as the same "BGR" planes.
TEST(avi_context, every_frame_layout_reads_in_any_order) {
  struct layout_case {
    const char* name;
    std::vector<std::string> video;
    bool exact;  // 5-bit fields keep only black and white exactly
  };
  const layout_case cases[] = {
      {"bgr24.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, true},
      {"bgra.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgra"}, true},
      {"rgb555.avi", {"-c:v", "rawvideo", "-pix_fmt", "rgb555le"}, false},
      {"ffv1.avi", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, true},
      {"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "2"}, false},
  };
  for (const layout_case& l : cases) {
    SCOPED_TRACE(l.name);
    t::movie_recipe recipe;
    recipe.video = l.video;
    std::shared_ptr<avi_context> c = open_ok(t::make_movie(l.name, recipe));
    ASSERT_TRUE(c);
    img::image picture;
    // Covers all eight frames with jumps in both directions and ends by reading frame 1 twice, so
    // a result may not depend on what was decoded before.
    for (int n : {7, 0, 4, 3, 2, 6, 5, 1, 1}) {
      ASSERT_TRUE(c->read_frame(n, picture)) << n;
      EXPECT_EQ(t::pattern_index(picture), n);
      if (l.exact) {
        EXPECT_TRUE(t::pattern_exact(picture, n)) << n;
      }
    }
    // White of the index bands stays white, 0x7fff included.
    ASSERT_TRUE(c->read_frame(7, picture));
    // Plane 2 is red. A 5-bit white of 31 has to widen to 255, where a plain shift would give 31 x
    // 8 = 248.
    EXPECT_EQ(picture.planes[2][0], 255);
  }
}

TEST(avi_context, open_failures_give_their_codes) {
  const std::string raw = t::avi_raw();
  t::movie_recipe empty;
  empty.frames = 0;
  empty.video = {"-c:v", "rawvideo", "-pix_fmt", "bgr24"};
  const std::string no_frames = t::make_movie("empty.avi", empty);
  // The movie itself is intact; it must fail because the source forces the "avi" format when
  // opening.
  const std::string mp4 = t::mp4_h264();  // not an AVI at all

  struct open_case {
    std::string path;
    std::int32_t code;  // 0: any negative FFmpeg result
  };
  const open_case cases[] = {
      {(t::fixture_dir() / "missing.avi").string(), 0},
      {t::garbage_header_copy(raw, 64, "garbage.avi"), 0},
      {t::cut_copy(raw, 100, "cut_header.avi"), 0},
      {mp4, 0},
      {no_frames, avi_no_frames},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.path);
    // Neither check below accepts 0, so a failure that left the code alone would show.
    std::int32_t code = 0;
    EXPECT_FALSE(avi_context::open(c.path, code));
    if (c.code)
      EXPECT_EQ(code, c.code);
    else
      EXPECT_LT(code, 0);
    EXPECT_FALSE(open_avi_audio(c.path));
  }
}

TEST(avi_context, files_from_two_gibibytes_are_refused) {
  // Sparse copies: the movie, then zeros up to the size.
  const std::string raw = t::avi_raw();
  // The two sizes sit on either side of the limit: 2147483647 bytes still open, 2147483648 do not.
  for (const auto& [size, opens] :
       {std::pair{(std::int64_t{1} << 31) - 1, true}, std::pair{std::int64_t{1} << 31, false}}) {
    const std::string big = (t::fixture_dir() / "big.avi").string();
    std::filesystem::copy_file(raw, big, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(::truncate(big.c_str(), size), 0);
    std::int32_t code = 0;
    std::shared_ptr<avi_context> c = avi_context::open(big, code);
    EXPECT_EQ(bool(c), opens) << size;
    EXPECT_EQ(code, opens ? 0 : avi_too_large);
    EXPECT_EQ(bool(open_avi_audio(big)), opens);
    std::filesystem::remove(big);
  }
}

TEST(avi_context, a_cut_file_reads_the_frames_it_holds_and_refuses_the_rest) {
  const std::string raw = t::avi_raw();
  const std::size_t size = t::read_file(raw).size();
  // The cuts range from losing half the file to losing just its last ten bytes.
  for (std::size_t n : {size / 2, size * 3 / 4, size - 10}) {
    SCOPED_TRACE(n);
    std::int32_t code = 0;
    std::shared_ptr<avi_context> c = avi_context::open(t::cut_copy(raw, n, "cut.avi"), code);
    // A cut file may fail to open altogether, which is accepted as long as the code is a negative
    // one.
    if (!c) {
      EXPECT_LT(code, 0);
      continue;
    }
    img::image picture;
    for (int f : {7, 0, 6, 1, 5, 2, 4, 3})
      if (c->read_frame(f, picture)) {
        // A refused frame is fine here; a neighbouring frame returned under number f is not.
        EXPECT_EQ(t::pattern_index(picture), f);
      }
    // Opening already needed frame 0, so it must still read, even after other reads have failed.
    EXPECT_TRUE(c->read_frame(0, picture));
  }
}

TEST(avi_audio, uncompressed_sound_is_the_source_byte_for_byte) {
  wave_context_ptr sound = open_avi_audio(t::avi_raw());
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->format(), (wave_format{48000, 16, 2}));
  const std::vector<std::uint8_t> source = t::pattern_sound(t::sound_frames, 2);
  // The buffer has its full size before loading ends; only the contents arrive later.
  EXPECT_EQ(sound->samples().size(), source.size());
  ASSERT_TRUE(loaded(sound));
  EXPECT_EQ(sound->samples(), source);
}

TEST(avi_audio, compressed_sound_becomes_16_bit_pcm_of_its_rate_and_channels) {
  t::movie_recipe recipe;
  recipe.video = {"-c:v", "rawvideo", "-pix_fmt", "bgr24"};
  recipe.sound_frames = 44100;
  recipe.sound_rate = 44100;
  recipe.channels = 1;
  recipe.audio = {"-c:a", "libmp3lame", "-b:a", "64k"};
  wave_context_ptr sound = open_avi_audio(t::make_movie("mp3.avi", recipe));
  ASSERT_TRUE(sound);
  // One second of one channel at 44100 Hz and 2 bytes a sample is 88200 bytes. The size rests on
  // the claimed duration, so a tenth either way is allowed.
  EXPECT_EQ(sound->format(), (wave_format{44100, 16, 1}));
  // The claimed length: about a second.
  EXPECT_NEAR(static_cast<double>(sound->samples().size()), 88200.0, 88200.0 * 0.1);
  ASSERT_TRUE(loaded(sound));
  // MP3 is lossy, so the samples cannot be compared with the source; a clear peak shows that real
  // sound was decoded.
  EXPECT_GT(sound->compute_peak(), 1000);
}

TEST(avi_audio, no_sound_gives_an_empty_buffer) { EXPECT_FALSE(open_avi_audio(t::avi_ffv1())); }

TEST(avi_audio, releasing_the_buffer_while_it_loads_ends_the_loader) {
  // The release races with the loader and may meet it at a different stage each time, hence the
  // repeats. The test passes if nothing hangs or crashes.
  for (int i = 0; i < 5; ++i) {
    wave_context_ptr sound = open_avi_audio(t::avi_raw());
    ASSERT_TRUE(sound);
    sound.reset();
  }
}

}  // namespace
