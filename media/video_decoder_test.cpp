/*
 * Asks movies for pictures at known times and checks that the right frame comes back with the
 * right pixels. A frame number goes through index_time to a presentation time, through frame_at to
 * a decoded frame and through a frame_converter to an image, from which pattern_index reads the
 * number back. A returned frame belongs to the decoder and lasts only until the next frame_at, so
 * it is converted before another is asked for. Other tests check how a request was served, which
 * files and images are refused, and how colours convert.
 */
#include "media/video_decoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <stdexcept>

#include "foundation/image.h"
#include "media/test_movies.h"

namespace {

using namespace vkr::media;
namespace t = vkr::media::test;

// A movie to run a test over: make gives the path of the file, and lossless tells whether decoded
// pixels may be compared exactly or only the frame number read from them.
struct fixture_case {
  const char* name;
  std::string (*make)();
  bool lossless;
};

// The H.264 movies hold B-frames, whose decoding order differs from their showing order. There a
// seek can land on a picture later than the one asked for, which frame_at must notice and retry
// from further back.
const fixture_case fixtures[] = {
    {"avi_rawvideo", t::avi_raw, true},
    {"avi_ffv1", t::avi_ffv1, true},
    {"mp4_h264_bframes", t::mp4_h264, false},
    {"mov_h264_bframes", t::mov_h264, false},
};

// Sizes the image from the frame, since the converter throws on any other size. The converter
// comes from the caller so that its scaler is kept from one picture to the next.
img::image convert(frame_converter& converter, const decoded_frame& f) {
  img::image picture("BGR", 8, f.width(), f.height());
  converter.convert(f, picture);
  return picture;
}

TEST(video_decoder, random_and_backward_access_gives_the_exact_frame) {
  for (const fixture_case& c : fixtures) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    ASSERT_FALSE(path.empty());
    video_decoder decoder(path);
    const int count = static_cast<int>(decoder.stream().frame_count);
    // The fixed entries of the order below reach frame 5, so a shorter movie would ask for frames
    // that do not exist.
    ASSERT_GE(count, 8);
    frame_converter converter;
    // With 8 frames this is 7, 0, 5, 2, 4, 1, 1, 3, 4, 6, 0: long jumps both ways, a repeat and
    // single steps. The loop after it adds a full backward run, where each new frame lies before
    // the last one.
    std::vector<int> order = {count - 1, 0, 5, 2, count / 2, 1, 1, 3, 4, count - 2, 0};
    for (int n = count - 1; n >= 0; --n) order.push_back(n);
    for (int n : order) {
      SCOPED_TRACE(n);
      // index_time aims at the middle of the frame's interval: at 25 frames a second, frame 5 is
      // asked for at 0.22 s, between its start at 0.20 and the next frame at 0.24.
      const decoded_frame* f = decoder.frame_at(decoder.index_time(n));
      ASSERT_NE(f, nullptr);
      const img::image picture = convert(converter, *f);
      EXPECT_EQ(t::pattern_index(picture), n);
      if (c.lossless) {
        EXPECT_TRUE(t::pattern_exact(picture, n));
      }
    }
  }
}

TEST(frame_converter, widths_off_the_vector_groups_convert_exactly_every_time) {
  // The scaler writes whole vector groups: rows of these widths used to spill
  // into the next row, racing the slice thread that writes it.
  for (const int width : {641, 130}) {
    SCOPED_TRACE(width);
    t::movie_recipe r;
    r.frames = 2;
    r.width = width;
    r.height = 5;
    r.video = {"-c:v", "png", "-pix_fmt", "rgb24"};
    const std::string path = t::make_movie("odd_" + std::to_string(width) + ".mov", r);
    ASSERT_FALSE(path.empty());
    video_decoder decoder(path);
    frame_converter converter;
    // Alternating two frames through one converter reuses its scaler and padded frame, so rows
    // left over from the previous picture would show as a mismatch.
    for (int round = 0; round < 20; ++round) {
      const decoded_frame* f = decoder.frame_at(decoder.index_time(round % 2));
      ASSERT_NE(f, nullptr);
      img::image picture("BGRA", 8, width, 5);
      converter.convert(*f, picture);
      ASSERT_TRUE(t::pattern_exact(picture, round % 2)) << round;
      // The source is rgb24, without alpha, so the converter must fill plane 3 itself.
      ASSERT_TRUE(std::all_of(picture.planes[3].begin(), picture.planes[3].end(),
                              [](std::uint8_t a) { return a == 255; }));
    }
  }
}

TEST(video_decoder, reuses_steps_within_a_group_and_seeks_across_key_frames) {
  // One decoder thread: with more, the decoder reads further ahead and may pass
  // the next key frame before it is asked for it.
  decoder_options options;
  options.threads = 1;
  video_decoder decoder(t::mp4_h264(), options);
  struct step {
    int frame;
    forward_policy policy;
    decode_path path;
  };
  // The rows share one decoder, so each expected path depends on the rows before it and their
  // order matters. Frame 20 is reused the second time even under the never policy, because
  // frame_at checks the frame it holds before it looks at the policy.
  const step steps[] = {
      {0, forward_policy::within_gop, decode_path::stepped},  // a fresh decoder starts there
      {0, forward_policy::within_gop, decode_path::reused},
      {1, forward_policy::within_gop, decode_path::stepped},
      {5, forward_policy::within_gop, decode_path::stepped},  // same group of pictures
      {17, forward_policy::within_gop, decode_path::sought},  // past the key frame at 16
      {18, forward_policy::within_gop, decode_path::stepped},
      {20, forward_policy::never, decode_path::sought},
      {20, forward_policy::never, decode_path::reused},
      {3, forward_policy::within_gop, decode_path::sought},  // backward
      {23, forward_policy::within_gop, decode_path::sought},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.frame);
    const std::int64_t seeks = decoder.seeks();
    const decoded_frame* f = decoder.frame_at(decoder.index_time(s.frame), s.policy);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(decoder.last_path(), s.path);
    // Compares with greater-than, not plus one, because a single request may seek several times
    // before it lands early enough.
    EXPECT_EQ(decoder.seeks() > seeks, s.path == decode_path::sought);
    frame_converter converter;
    EXPECT_EQ(t::pattern_index(convert(converter, *f)), s.frame);
  }
}

TEST(video_decoder, times_before_the_start_and_past_the_end_give_the_first_and_last_frame) {
  for (const fixture_case& c : fixtures) {
    SCOPED_TRACE(c.name);
    video_decoder decoder(c.make());
    frame_converter converter;
    const int last = static_cast<int>(decoder.stream().frame_count) - 1;
    const std::int64_t end = decoder.index_time(last + 50);
    const std::int64_t before = decoder.stream().start_time - 1000;
    // The first request runs the decoder to its end, so the second works only if seeking clears
    // that state. It also needs the first frame to be accepted although it starts after the time
    // asked for. The third goes from the start to the end again.
    for (const auto& [time, frame] : {std::pair{end, last}, {before, 0}, {end, last}}) {
      const decoded_frame* f = decoder.frame_at(time);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(t::pattern_index(convert(converter, *f)), frame);
    }
  }
}

TEST(video_decoder, facts_of_the_video_stream) {
  video_decoder avi(t::avi_raw());
  EXPECT_EQ(avi.facts().format_name, "avi");
  EXPECT_EQ(avi.stream().codec_name, "rawvideo");
  EXPECT_EQ(avi.stream().width, 64);
  EXPECT_EQ(avi.stream().height, 48);
  EXPECT_EQ(avi.stream().frame_count, 8);
  EXPECT_EQ(avi.stream().frame_rate, (rational{25, 1}));
  EXPECT_EQ(avi.facts().first(stream_kind::audio), 1);

  video_decoder mp4(t::mp4_h264());
  EXPECT_EQ(mp4.stream().codec_name, "h264");
  EXPECT_EQ(mp4.stream().codec_tag, 0x31637661u);  // "avc1", first character lowest
  EXPECT_EQ(mp4.stream().frame_count, 24);
  EXPECT_EQ(mp4.facts().first(stream_kind::audio), -1);
}

TEST(video_decoder, unusable_files_throw_with_a_negative_code) {
  const std::string audio_only = t::fixture_dir() / "sound.wav";
  t::write_file(audio_only, {});
  // The -y option lets ffmpeg replace the empty file just written, and -nostdin keeps it from
  // waiting for an answer.
  ASSERT_EQ(t::run_program({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "sine=duration=0.1", audio_only}),
            0);
  const std::string cases[] = {
      (t::fixture_dir() / "missing.avi").string(),
      t::garbage_header_copy(t::avi_raw(), 64, "garbage.avi"),
      t::cut_copy(t::mp4_h264(), 200, "cut.mp4"),
      audio_only,
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    try {
      video_decoder decoder(path);
      ADD_FAILURE() << "opened";
    } catch (const error& e) {
      EXPECT_LT(e.code(), 0);
    }
  }
  // The loop checks only the sign of the code; this pins the exact one for a file that opens but
  // has no video. An open that succeeds has already failed the test above.
  try {
    video_decoder decoder(audio_only);
  } catch (const error& e) {
    EXPECT_EQ(e.code(), no_stream_code);
  }
}

TEST(video_decoder, a_picture_above_the_budget_is_refused_as_image_too_large) {
  const std::string claim = t::mov_claiming(16000, 16000);
  ASSERT_FALSE(claim.empty()) << "the ffmpeg program could not make the movie";
  {
    // Within the default budget the claim stands; its data cannot fill it.
    video_decoder decoder(claim);
    EXPECT_EQ(decoder.stream().width, 16000);
  }
  // The limit is set after a decoder has already opened the claim, so it must be looked up at each
  // opening. The claim is 256,000,000 pixels, far above it; the 64 by 48 movie below has 3,072.
  ASSERT_EQ(::setenv("VKR_MAX_PIXELS", "1000000", 1), 0);
  try {
    video_decoder decoder(claim);
    ADD_FAILURE() << "opened";
  } catch (const error& e) {
    // The constructor catches the image library's exception and rethrows it as the module's error,
    // keeping the message as the reason.
    EXPECT_EQ(e.code(), invalid_data_code);
    EXPECT_EQ(e.reason(), "Image too large");
    EXPECT_EQ(std::string(e.what()), claim + ": Image too large");
  }
  // The small movie it claims to be still opens and decodes under that budget.
  const std::string small = t::avi_raw();
  video_decoder decoder(small);
  EXPECT_TRUE(decoder.frame_at(decoder.index_time(0)));
  ::unsetenv("VKR_MAX_PIXELS");
}

TEST(video_decoder, a_file_cut_in_its_frames_decodes_what_it_holds) {
  const std::string whole = t::avi_raw();
  const std::string cut = t::cut_copy(whole, t::read_file(whole).size() / 2, "half.avi");
  video_decoder decoder(cut);
  frame_converter converter;
  for (int n : {0, 7, 2, 6, 1}) {
    const decoded_frame* f = decoder.frame_at(decoder.index_time(n));
    if (!f) continue;  // nothing at all is also an answer; a crash is not
    const img::image picture = convert(converter, *f);
    // A request past the surviving frames gives the last one that decodes: if frames 0 to 3 were
    // left, asking for 7 would give 3. A later frame than asked for would be wrong.
    EXPECT_LE(t::pattern_index(picture), n);
  }
}

TEST(frame_converter, refuses_images_that_do_not_fit_the_frame) {
  video_decoder decoder(t::avi_ffv1());
  const decoded_frame* f = decoder.frame_at(decoder.index_time(0));
  ASSERT_NE(f, nullptr);
  frame_converter converter;
  // In turn: a column short, a row short, 16-bit planes, wrong channel order, a single channel and
  // an empty image.
  const img::image cases[] = {
      img::image("BGR", 8, 63, 48), img::image("BGR", 8, 64, 47), img::image("BGR", 16, 64, 48),
      img::image("RGB", 8, 64, 48), img::image("L", 8, 64, 48),   img::image(),
  };
  for (img::image picture : cases)
    EXPECT_THROW(converter.convert(*f, picture), std::invalid_argument);

  // At a width of 64 the scaler writes straight into the image's planes, without the padded rows.
  img::image bgra("BGRA", 8, 64, 48);
  converter.convert(*f, bgra);
  EXPECT_EQ(t::pattern_index(bgra), 0);
  for (std::uint8_t a : bgra.planes[3]) ASSERT_EQ(a, 255);
}

// Colour matrix and range come from the frame: pure red, coded losslessly as
// Y'CbCr with each matrix, comes back red.
TEST(frame_converter, takes_the_colour_matrix_and_range_from_the_frame) {
  struct matrix_case {
    const char* name;
    const char* matrix;
    const char* range;
  };
  const matrix_case cases[] = {
      {"bt709_tv.mkv", "bt709", "tv"},
      {"bt601_pc.mkv", "smpte170m", "pc"},
      {"bt2020_tv.mkv", "bt2020nc", "tv"},
  };
  for (const matrix_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (t::fixture_dir() / c.name).string();
    // The filter converts the pixels, while -colorspace and -color_range below label the stream,
    // so both must name the same matrix and range. The filter calls smpte170m bt601.
    const std::string filter = std::string("scale=out_color_matrix=") +
                               (std::string(c.matrix) == "smpte170m" ? "bt601" : c.matrix) +
                               ":out_range=" + (std::string(c.range) == "tv" ? "tv" : "pc");
    ASSERT_EQ(t::run_program({"ffmpeg",      "-v",       "error",
                              "-nostdin",    "-y",       "-f",
                              "lavfi",       "-i",       "color=c=0xff0000:size=32x32",
                              "-frames:v",   "1",        "-vf",
                              filter,        "-pix_fmt", "yuv444p",
                              "-colorspace", c.matrix,   "-color_range",
                              c.range,       "-c:v",     "ffv1",
                              path}),
              0);
    video_decoder decoder(path);
    const decoded_frame* f = decoder.frame_at(0);
    ASSERT_NE(f, nullptr);
    frame_converter converter;
    const img::image picture = convert(converter, *f);
    // Row 16, column 16 of the 32-pixel-wide picture, index 528.
    const std::size_t mid = 16 * 32 + 16;
    // The tolerance of 3 covers 8-bit rounding but not a wrong matrix: full-range BT.601 red read
    // with the BT.709 matrix would give a green of about 25.
    EXPECT_NEAR(picture.planes[2][mid], 255, 3);
    EXPECT_NEAR(picture.planes[1][mid], 0, 3);
    EXPECT_NEAR(picture.planes[0][mid], 0, 3);
  }
}

}  // namespace
