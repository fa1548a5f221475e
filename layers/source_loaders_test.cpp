// The loaders by kind on small files made here: the frame-count and rate arithmetic, every
// kind whose source exists opened through its loader (vendor kits through their fakes),
// failed opens, reopening, embedding and the RTV frame read.
#include "layers/source_loaders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "audio/wave_context.h"
#include "formats/format.h"
#include "formats/read_kit.h"
#include "formats/test_files.h"
#include "foundation/diagnostics.h"
#include "foundation/packed_bytes.h"
#include "foundation/path.h"
#include "layers/track_info.h"
#include "layers/wave_test_file.h"
#include "media/test_movies.h"
#include "platform/library.h"
#include "platform/shared_memory.h"
#include "sources/movie_test_helpers.h"
#include "sources/qt_context.h"
#include "sources/r3d_context.h"
#include "sources/rtv_context.h"
#include "sources/shm_frame_block.h"
#include "sources/video_input_context.h"
#include "sources/zova_context.h"
#include "sources/zova_test_writer.h"

namespace {

using img::testing::temp_dir;
using vkr::platform::library;

// The process-wide vendor libraries are bound on first use: point them at the fakes first.
const bool fakes_named = [] {
  // The initialiser of a namespace-scope constant runs before main starts the tests, and the bool
  // only gives it something to hold. The last argument of 1 replaces a value already set in the
  // environment, so a real kit named there is not used.
  setenv(library::environment_variable("R3DKit.dll").c_str(), VKR_FAKE_R3D_KIT, 1);
  setenv(library::environment_variable("PhFile.dll").c_str(), VKR_FAKE_CINE, 1);
  setenv(library::environment_variable("RTVLib2.dll").c_str(), VKR_FAKE_RTV, 1);
  return true;
}();

using vkr::sources::test::loaded;

// What the loader reported, with reports switched on.
template <class F>
std::string reported(F&& f) {
  // Stays alive until the function returns, so reports are on for the whole of f.
  verbosity_scope loud;
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// A layer that has been placed and edited, to see what a loader resets and what a failure
// leaves alone.
track_info edited_layer() {
  // The values differ from those reset_to_source writes, so a test can tell a reset field from one
  // left alone. visible is not set and stays false, which makes a loader that turns it on stand
  // out.
  track_info l;
  l.start_frame = 12;
  l.length_scale = 2.0;
  l.in_fraction = 0.25;
  l.out_fraction = 0.5;
  l.name = "edited";
  l.alpha_mode = img::alpha_type::normal;
  l.blend_mode = img::blend_type::add;
  l.kind = track_info::st_image;
  l.path = "/shots/edited.png";
  return l;
}

// Covers what reset_to_source writes, save the alpha mode, which open_rtv may change afterwards.
// Sound and shared memory layers are checked by hand, as they keep their visibility or take
// another name and length.
void expect_reset(const track_info& l, std::int32_t kind, std::int32_t n, const std::string& path) {
  EXPECT_EQ(l.kind, kind);
  EXPECT_EQ(l.source_frame_count, n);
  // Comparing whole vectors checks both the length and that each state is fs_unknown, which is 0.
  EXPECT_EQ(l.frame_states, std::vector<std::uint8_t>(static_cast<std::size_t>(n), 0));
  EXPECT_EQ(l.path, path);
  EXPECT_EQ(l.start_frame, 0);
  EXPECT_EQ(l.length_scale, 1.0);
  EXPECT_EQ(l.in_fraction, 0.0);
  EXPECT_EQ(l.out_fraction, 1.0);
  EXPECT_EQ(l.name, path_filename(path));
  EXPECT_EQ(l.blend_mode, img::blend_type::normal);
  EXPECT_TRUE(l.visible);
}

// Compares with a newly built edited layer, so the expected values stay in one place.
void expect_untouched(const track_info& l) {
  const track_info e = edited_layer();
  EXPECT_EQ(l.kind, e.kind);
  EXPECT_EQ(l.path, e.path);
  EXPECT_EQ(l.name, e.name);
  EXPECT_EQ(l.start_frame, e.start_frame);
  EXPECT_EQ(l.length_scale, e.length_scale);
  EXPECT_EQ(l.alpha_mode, e.alpha_mode);
  // reset_to_source sets visible, so a loader that called it before failing would be caught here.
  EXPECT_FALSE(l.visible);
}

using layer_testing::write_wave;

// A movie of 10 s at 25 fps: 250 lossless frames of 16 x 16 and 8 kHz mono sound.
std::string ten_second_movie() {
  vkr::media::test::movie_recipe r;
  r.frames = 250;
  r.width = 16;
  r.height = 16;
  // A lossless codec, so the index drawn into each frame can be read back from the decoded
  // picture.
  r.video = {"-c:v", "ffv1", "-pix_fmt", "bgr0"};
  // 10 s at 8000 Hz; with 16-bit mono samples that makes the 160000 bytes the AVI test expects.
  r.sound_frames = 80000;
  r.sound_rate = 8000;
  r.channels = 1;
  r.audio = {"-c:a", "pcm_s16le"};
  return vkr::media::test::make_movie("ten_seconds.avi", r);
}

// A tiled movie of 16 x 16 frames, each with its share of 16-bit sound.
zova_testing::movie_spec tiled_movie(std::uint32_t frames, std::uint32_t sample_rate,
                                     std::uint32_t channels, std::uint32_t bytes_per_frame) {
  zova_testing::movie_spec m;
  // Tile and picture have the same size, so each frame is a single tile.
  m.width = m.height = m.tile_width = m.tile_height = 16;
  m.audio = true;
  m.sample_rate = sample_rate;
  m.bits = 16;
  m.channels = channels;
  for (std::uint32_t i = 0; i < frames; ++i) {
    zova_testing::frame_spec f;
    f.picture = zova_testing::ramp_picture(16, 16, static_cast<int>(i));
    f.sound_block = true;
    // Each sound byte carries its frame's index, so a sample shows which frame it came from. The
    // index is cut to a byte and would repeat after 256 frames.
    f.sound.assign(bytes_per_frame, static_cast<std::uint8_t>(i));
    m.frames.push_back(f);
  }
  return m;
}

// ---- arithmetic

TEST(loader_arith, frame_counts_and_rates_from_what_sources_report) {
  using namespace loader_arith;
  // DirectShow: 10 s (10^8 units) without a frame duration at 25 fps; with one of 29.97 fps.
  EXPECT_EQ(directshow_frame_time(0, 2500), 400000);
  // 100000000 / 400000 is exactly 250, with nothing to cut.
  EXPECT_EQ(directshow_frame_count(100000000, directshow_frame_time(0, 2500)), 250);
  EXPECT_EQ(directshow_native_rate(0), 0);
  EXPECT_EQ(directshow_frame_time(333667, 2500), 333667);
  // 299.7 frame times fit into the duration, and the partial one is dropped.
  EXPECT_EQ(directshow_frame_count(100000000, 333667), 299);
  EXPECT_EQ(directshow_native_rate(333667), 2997);
  EXPECT_EQ(directshow_frame_count(100, 400000), 1) << "at least one frame";
  EXPECT_EQ(directshow_frame_time(0, 0), 400000) << "no rate at all counts 25 fps";
  // Movie reader: time scale 600, duration 6000 (10 s).
  EXPECT_EQ(movie_frame_count(6000, 600, 2400, 2500), 240);
  // With no native rate, 10 s are counted at the composition's 25 fps.
  EXPECT_EQ(movie_frame_count(6000, 600, 0, 2500), 250);
  EXPECT_EQ(movie_frame_count(6000, 0, 2400, 2500), 1) << "no time scale";
  // (-5 * 2400 + 30000) / 60000 is 0 in whole numbers, which is then raised to 1.
  EXPECT_EQ(movie_frame_count(-5, 600, 2400, 2500), 1);
  // Wave: 2.5 s at 25 fps is 62.5 frames, truncated.
  EXPECT_EQ(wave_frame_count(2500, 2.5), 62);
  // 2500 * 0.001 / 100 is 0.025, cut to 0 and raised to 1.
  EXPECT_EQ(wave_frame_count(2500, 0.001), 1);
  // RTV: 59.94 fields a second are 29.97 frames.
  EXPECT_EQ(rtv_native_rate(59.94, true), 2997);
  EXPECT_EQ(rtv_native_rate(59.94, false), 5994);
  // Rates round half away from zero.
  EXPECT_EQ(rate_x100(23.976), 2398);
  // -0.125 is exact in binary, so -12.5 is a true tie; cutting or rounding half to even would give
  // -12.
  EXPECT_EQ(rate_x100(-0.125), -13);
  EXPECT_EQ(ratio_rate_x100(30000, 1001), 2997);
  EXPECT_EQ(ratio_rate_x100(25, 1), 2500);
  // The zero denominator is answered before the division.
  EXPECT_EQ(ratio_rate_x100(25, 0), 0);
}

// ---- movies

TEST(source_loaders, a_ten_second_movie_opens_as_avi_and_as_directshow) {
  const std::string movie = ten_second_movie();
  ASSERT_FALSE(movie.empty()) << "ffmpeg could not make the movie";

  track_info avi = edited_layer();
  // Starts at a value other than 0, so the check below shows that the open wrote it.
  std::int32_t code = -1;
  // The composition runs at 30 fps and the movie at 25, so rate and native_rate cannot be
  // confused, and the 250 frames must come from the file, not from the composition's 300.
  ASSERT_TRUE(avi.open_avi(movie, 3000, code));
  EXPECT_EQ(code, 0);
  expect_reset(avi, track_info::st_avi, 250, movie);
  EXPECT_EQ(avi.alpha_mode, img::alpha_type::ignore);
  EXPECT_EQ(avi.rate, 3000);
  EXPECT_EQ(avi.native_rate, 2500);
  EXPECT_EQ(avi.width, 16);
  EXPECT_EQ(avi.height, 16);
  ASSERT_TRUE(avi.audio);
  EXPECT_TRUE(avi.audible);
  ASSERT_TRUE(loaded(avi.audio));
  // 80000 mono sample frames of two bytes each.
  EXPECT_EQ(avi.audio->samples().size(), 160000u);

  track_info shown;
  ASSERT_TRUE(shown.open_directshow(movie, 2500, code));
  EXPECT_EQ(code, 0);
  expect_reset(shown, track_info::st_directshow, 250, movie);
  EXPECT_EQ(shown.frame_duration, 400000);
  // This is what shows that the movie gave a frame duration of its own: at a composition rate of
  // 2500 the fallback would give 400000 too, but native_rate would then be 0.
  EXPECT_EQ(shown.native_rate, 2500);
  EXPECT_EQ(shown.rate, 2500);
  EXPECT_TRUE(shown.audible);
  // The frames are there: frame 100 shows its index.
  img::image frame;
  ASSERT_TRUE(shown.read_source_frame(100, frame));
  EXPECT_EQ(vkr::media::test::pattern_index(frame), 100);
}

TEST(source_loaders, failed_movie_opens_leave_the_layer_and_the_code_for_the_caller) {
  temp_dir dir;
  // One repeated byte gives the file no RIFF header, so it cannot pass as an AVI.
  img::testing::write_bytes(dir.file("junk.avi"), std::vector<std::uint8_t>(600, 0x5a));
  track_info l;
  l = edited_layer();
  std::int32_t code = 0;
  std::string err = reported([&] { EXPECT_FALSE(l.open_avi(dir.file("junk.avi"), 2500, code)); });
  EXPECT_NE(code, 0);
  EXPECT_EQ(err, "") << "the caller reports the codes of its attempts together";
  // Cleared before each attempt, so a code other than 0 must come from that attempt.
  code = 0;
  EXPECT_FALSE(l.open_directshow(dir.file("missing.mov"), 2500, code));
  EXPECT_NE(code, 0);
  // No movie reader beside this program.
  code = 0;
  EXPECT_FALSE(l.open_movie(dir.file("missing.mov"), 2500, code));
  EXPECT_NE(code, 0);
  // The same layer went through all three failing loaders, so one check covers them.
  expect_untouched(l);
  EXPECT_FALSE(l.avi);
  EXPECT_FALSE(l.directshow);
  EXPECT_FALSE(l.movie);
  // attach_movie has its own null check, apart from the one in open_movie.
  EXPECT_FALSE(l.attach_movie(nullptr, "x.mov", 2500));
}

// A movie reader that answers the information request and then closes its output.
std::shared_ptr<qt_context> scripted_movie(const temp_dir& dir, std::int32_t duration,
                                           std::int32_t time_scale, double rate) {
  // After the first byte come width, height, duration, time scale and rate; the test reads 320 and
  // 240 back as the layer's size.
  const std::vector<std::uint8_t> body = io::testing::packed_bytes()
                                             .u8(1)
                                             .i32(320)
                                             .i32(240)
                                             .i32(duration)
                                             .i32(time_scale)
                                             .f64(rate)
                                             .i32(0x61766331)
                                             .bytes;
  // The reply starts with the length of its body.
  std::vector<std::uint8_t> reply =
      io::testing::packed_bytes().i32(static_cast<std::int64_t>(body.size())).raw(body).bytes;
  const std::string script = dir.file("child.sh");
  // Written before the program starts, since the script sends it at once without waiting for the
  // request.
  img::testing::write_bytes(script + ".replies", reply);
  // The shell runs the script by its path, so $0 finds the replies beside it. The second cat
  // swallows further requests, and since exec sends its output elsewhere, the reader sees the end
  // of the answers rather than waiting for one.
  const std::string text = "cat \"$0.replies\"\nexec cat > /dev/null\n";
  img::testing::write_bytes(script, std::vector<std::uint8_t>(text.begin(), text.end()));
  // Starts at -1 so that the 0 expected below must have been written by the start of the program.
  std::int32_t error = -1;
  auto m = qt_context::open_program("/bin/sh", script, error);
  EXPECT_EQ(error, 0);
  return m;
}

TEST(source_loaders, movie_reader_movies_count_frames_at_their_rate_or_the_composition_s) {
  temp_dir dir;
  // The movie lasts 6000 / 600 = 10 s. At 24 fps that is 240 frames, without a rate 250 at the
  // composition's, and at 29.97 it is 299.7, rounded to 300.
  const struct {
    double rate;
    std::int32_t native, n;
  } cases[] = {{24, 2400, 240}, {0, 0, 250}, {29.97, 2997, 300}};
  for (const auto& c : cases) {
    track_info l = edited_layer();
    ASSERT_TRUE(l.attach_movie(scripted_movie(dir, 6000, 600, c.rate), "/m/take.mov", 2500));
    expect_reset(l, track_info::st_quicktime, c.n, "/m/take.mov");
    EXPECT_EQ(l.native_rate, c.native);
    EXPECT_EQ(l.rate, 2500);
    EXPECT_EQ(l.width, 320);
    EXPECT_EQ(l.height, 240);
    EXPECT_FALSE(l.audio) << "this reader has no sound to give";
    // The loader only switches audible on when it finds sound, so the layer keeps its initial
    // false.
    EXPECT_FALSE(l.audible);
  }
}

// ---- sound

TEST(source_loaders, a_wave_of_two_and_a_half_seconds_is_62_frames) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  // 20000 sample frames at 8000 Hz last 2.5 s, which is 62.5 composition frames.
  write_wave(path, 8000, 1, 20000);
  track_info l = edited_layer();
  ASSERT_TRUE(l.open_wave(path, 2500));
  // Checked field by field, because expect_reset wants a visible layer and open_wave keeps this
  // one hidden.
  EXPECT_EQ(l.kind, track_info::st_wave);
  EXPECT_EQ(l.source_frame_count, 62);
  EXPECT_EQ(l.frame_states.size(), 62u);
  EXPECT_EQ(l.native_rate, 0);
  EXPECT_EQ(l.rate, 2500);
  EXPECT_EQ(l.name, "tone.wav");
  EXPECT_EQ(l.start_frame, 0);
  EXPECT_EQ(l.alpha_mode, img::alpha_type::ignore);
  EXPECT_TRUE(l.audible);
  EXPECT_FALSE(l.visible) << "a sound layer keeps its visibility";
  ASSERT_TRUE(l.audio);
  EXPECT_DOUBLE_EQ(l.audio->duration(), 2.5);

  // Unreadable files are reported and change nothing.
  img::testing::write_bytes(dir.file("bad.wav"), {'R', 'I', 'F', 'F', 1, 0, 0, 0});
  // One file does not exist, and the other ends right after an eight-byte RIFF header, so the
  // failures come at different stages of the open.
  for (const std::string& bad : {dir.file("missing.wav"), dir.file("bad.wav")}) {
    track_info e = edited_layer();
    const std::string err = reported([&] { EXPECT_FALSE(e.open_wave(bad, 2500)); });
    EXPECT_NE(err.find(bad), std::string::npos) << err;
    expect_untouched(e);
    EXPECT_FALSE(e.audio);
  }
}

// ---- the own tiled movie format

TEST(source_loaders, a_tiled_movie_with_sound_loads_its_sound_in_the_background) {
  temp_dir dir;
  const std::string path = dir.file("take.zova");
  // 100 frames at 25 fps with 48 kHz 16-bit stereo: 1920 sample frames a frame.
  img::testing::write_bytes(path,
                            zova_testing::write_movie(tiled_movie(100, 48000, 2, 7680)).bytes);
  track_info l = edited_layer();
  // The composition rate differs from the file's 25 fps; the frame count is the header's and is
  // not converted between the two.
  ASSERT_TRUE(l.open_zova(path, 3000));
  expect_reset(l, track_info::st_zova, 100, path);
  EXPECT_EQ(l.rate, 3000);
  EXPECT_EQ(l.native_rate, 2500);
  EXPECT_EQ(l.width, 16);
  EXPECT_EQ(l.height, 16);
  ASSERT_TRUE(l.audio);
  EXPECT_TRUE(l.audible);
  EXPECT_EQ(l.audio->format(), (wave_format{48000, 16, 2}));
  // 100 frames of 7680 bytes, which is 1920 sample frames of 4 bytes each. The size is there from
  // the start; the content is checked only after loading.
  EXPECT_EQ(l.audio->samples().size(), 768000u);
  ASSERT_TRUE(loaded(l.audio));
  EXPECT_EQ(l.audio->loaded_bytes(), 768000u);
  // The first byte of the last frame's block, filled with that frame's index; sound written to the
  // wrong place would show another number.
  EXPECT_EQ(l.audio->samples()[7680 * 99], 99);
  img::image frame;
  EXPECT_TRUE(l.read_source_frame(99, frame));
}

TEST(source_loaders, a_tiled_movie_s_sound_is_never_larger_than_its_file) {
  temp_dir dir;
  const std::string path = dir.file("slow.zova");
  // One frame in 100000 seconds: the header asks for 57.6 GB of sound for 3 frames.
  zova_testing::movie_spec m = tiled_movie(3, 48000, 2, 64);
  // At this rate a frame lasts 100000 s, while its sound block holds only 64 bytes.
  m.rate_numerator = 1;
  m.rate_denominator = 100000;
  const std::vector<std::uint8_t> bytes = zova_testing::write_movie(m).bytes;
  img::testing::write_bytes(path, bytes);
  track_info l;
  ASSERT_TRUE(l.open_zova(path, 2500));
  ASSERT_TRUE(l.audio);
  // The file's size is the limit, whatever length the header's rate and frame count imply.
  EXPECT_LE(l.audio->samples().size(), bytes.size());
  ASSERT_TRUE(loaded(l.audio));
  // What the frames hold is read; the rest stays silent.
  const std::vector<std::uint8_t>& samples = l.audio->samples();
  ASSERT_GE(samples.size(), 3u * 64u);
  // The three blocks of 64 bytes follow each other: bytes 0 to 63 hold 0, 64 to 127 hold 1 and 128
  // to 191 hold 2. From 192 on the zeros the buffer started with must remain.
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], i < 192 ? i / 64 : 0) << i;
}

TEST(source_loaders, tiled_movies_that_do_not_open_are_reported) {
  temp_dir dir;
  // 300 equal bytes, which make no valid header.
  img::testing::write_bytes(dir.file("bad.zova"), std::vector<std::uint8_t>(300, 7));
  track_info l = edited_layer();
  const std::string err = reported([&] { EXPECT_FALSE(l.open_zova(dir.file("bad.zova"), 2500)); });
  EXPECT_NE(err.find("Open error"), std::string::npos) << err;
  expect_untouched(l);
  EXPECT_FALSE(l.zova);

  // A file without frames opens, but makes no layer.
  img::testing::write_bytes(dir.file("empty.zova"),
                            zova_testing::write_movie(tiled_movie(0, 48000, 2, 0)).bytes);
  const std::string none =
      reported([&] { EXPECT_FALSE(l.open_zova(dir.file("empty.zova"), 2500)); });
  // This text is open_zova's own, given after the open has succeeded, unlike the coded error
  // above.
  EXPECT_NE(none.find("Open error: file has zero frames"), std::string::npos) << none;
  expect_untouched(l);
  // The context was held only in a local, so the refused file is not kept by the layer.
  EXPECT_FALSE(l.zova);
}

// ---- vendor kits

TEST(source_loaders, r3d_clips_open_at_half_size_with_the_sidecar_look) {
  track_info l = edited_layer();
  // The fake kit takes the clip's properties from the options in the path, so no file is needed.
  const std::string clip = "/c/A001.r3d,w=4096,h=2160,frames=7,rate=23.976";
  // Set to something other than 2, so the value checked below must come from the loader.
  l.r3d_resolution = 0;
  ASSERT_TRUE(l.open_r3d(clip));
  expect_reset(l, track_info::st_r3d, 7, clip);
  EXPECT_EQ(l.width, 2048);
  EXPECT_EQ(l.height, 1080);
  EXPECT_EQ(l.r3d_resolution, 2);
  // 23.976 * 100 is 2397.6, rounded up.
  EXPECT_EQ(l.native_rate, 2398);
  // The loader sets the preset itself, while the two values below come from the kit.
  EXPECT_EQ(l.r3d_settings.preset, 3);
  EXPECT_EQ(l.r3d_settings.kelvin, 5600) << "the fake's sidecar look";
  EXPECT_EQ(l.r3d_settings.iso, 400);
  EXPECT_TRUE(l.r3d_source);

  track_info bad = edited_layer();
  // The status option makes the fake refuse the clip; the report then carries the negated number.
  const std::string err = reported([&] { EXPECT_FALSE(bad.open_r3d("/c/x.r3d,status=5")); });
  EXPECT_NE(err.find("Open error -5"), std::string::npos) << err;
  expect_untouched(bad);
}

TEST(source_loaders, cine_files_open_through_the_camera_library) {
  track_info l = edited_layer();
  // An odd size, so a width or height that was rounded on the way would show.
  const std::string take = "/c/take.cine,w=7,h=5,count=9,rate=2400";
  ASSERT_TRUE(l.open_cine(take));
  expect_reset(l, track_info::st_ph_cine, 9, take);
  // 2400 whole frames per second, times 100.
  EXPECT_EQ(l.native_rate, 240000);
  EXPECT_EQ(l.width, 7);
  EXPECT_EQ(l.height, 5);
  img::image frame;
  EXPECT_TRUE(l.read_source_frame(3, frame));
  EXPECT_EQ(frame.width, 7);
}

TEST(source_loaders, rtv_files_by_their_properties) {
  // The first two rows differ only in fields, which doubles 243 lines to 486 and halves 59.94 to
  // 29.97. The third leaves fields out, keeps its height and rate, and turns the alpha mode to pm.
  const struct {
    const char* options;
    std::int32_t width, height, native;
    img::alpha_type alpha;
  } cases[] = {
      {",fields=1,w=720,h=243,rate=59.94", 720, 486, 2997, img::alpha_type::ignore},
      {",fields=0,w=720,h=243,rate=59.94", 720, 243, 5994, img::alpha_type::ignore},
      {",alpha=1,w=64,h=32,rate=25", 64, 32, 2500, img::alpha_type::pm},
  };
  for (const auto& c : cases) {
    track_info l = edited_layer();
    const std::string file = std::string("/r/clip.rtv,frames=4") + c.options;
    ASSERT_TRUE(l.open_rtv(file)) << c.options;
    expect_reset(l, track_info::st_rtv, 4, file);
    EXPECT_EQ(l.width, c.width) << c.options;
    EXPECT_EQ(l.height, c.height) << c.options;
    EXPECT_EQ(l.native_rate, c.native) << c.options;
    EXPECT_EQ(l.alpha_mode, c.alpha) << c.options;
  }
  // The first file stops at the frame count and the second gets past it but fails on its
  // properties. The code -1 cannot come up here, as the fake library is present.
  for (const auto& [file, code] :
       {std::pair{"/r/none.rtv,frames=0", "-2"}, std::pair{"/r/noprops.rtv,frames=3", "-3"}}) {
    track_info l = edited_layer();
    const std::string err = reported([&] { EXPECT_FALSE(l.open_rtv(file)); });
    EXPECT_NE(err.find(std::string("Open error ") + code), std::string::npos) << err;
    expect_untouched(l);
  }
}

TEST(source_loaders, rtv_frames_interleave_their_fields) {
  // The fake writes the frame number into the first byte of every buffer it is given.
  track_info l;
  // h is the height of one field, so the picture has 4 rows.
  ASSERT_TRUE(l.open_rtv("/r/clip.rtv,frames=9,fields=1,alpha=1,w=4,h=2"));
  img::image out;
  ASSERT_TRUE(l.read_rtv_frame(6, out));
  ASSERT_EQ(std::string(out.channels.data(), 4), "BGRA");
  ASSERT_EQ(out.width, 4);
  ASSERT_EQ(out.height, 4);
  EXPECT_EQ(out.center[0], 2);
  EXPECT_EQ(out.center[1], 2);
  // Alpha: rows 0 and 1 start with the frame number (one from each field), the rest is 0.
  EXPECT_EQ(out.planes[3][0], 6);
  // With rows of 4 pixels, index 4 is the start of row 1 and comes from the second field's buffer.
  EXPECT_EQ(out.planes[3][4], 6);
  // Row 2 is the second row of the first field, so the marked first byte must not appear there.
  EXPECT_EQ(out.planes[3][8], 0);
  EXPECT_EQ(out.planes[3][1], 0);
  // Colour: the first pair of rows 0 and 1 has the frame number for U, so its green differs
  // from the next pair's; rows 2 and 3 are the same all along.
  for (int y : {0, 1}) EXPECT_NE(out.planes[1][y * 4], out.planes[1][y * 4 + 2]) << y;
  // Both pairs lie in row 2, which starts at index 8.
  EXPECT_EQ(out.planes[1][8], out.planes[1][10]);
  // Through the layer's source read, as the fetch does it.
  img::image again;
  EXPECT_TRUE(l.read_source_frame(6, again));
  EXPECT_EQ(again.planes, out.planes);
  // Nine frames are numbered 0 to 8, so 9 is the first index out of range.
  EXPECT_FALSE(l.read_source_frame(9, again)) << "past the last frame";
}

// ---- live sources

struct test_block {
  // A named block with a header for the given size and colour space, standing in for a program
  // that renders into it. The process id in the name keeps test runs at the same time apart.
  vkr::platform::shared_memory memory;
  std::string name = "vkr_layer_test_" + std::to_string(::getpid());
  test_block(std::uint32_t w, std::uint32_t h, std::uint32_t space) {
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_EQ(memory.create(name, img::shm_block_bytes(w, h)), 0);
    img::write_shm_header(memory.data(), img::make_shm_header(w, h, space));
  }
  // Takes the name away again, as a shared memory name can outlive the process that made it.
  ~test_block() { vkr::platform::shared_memory::remove_name(name); }
};

TEST(source_loaders, shared_memory_blocks_open_by_name_and_reopen_as_one_frame) {
  test_block block(8, 6, img::shm_color_srgb);
  track_info l = edited_layer();
  ASSERT_TRUE(l.open_shared_memory("shm:/" + block.name, 25, img::alpha_type::pm));
  EXPECT_EQ(l.kind, track_info::st_shmem);
  EXPECT_EQ(l.name, block.name);
  EXPECT_EQ(l.path, "shm:/" + block.name);
  EXPECT_EQ(l.source_frame_count, 1);
  EXPECT_EQ(l.frame_states.size(), 1u);
  // The block is one frame, and the still length stretches it.
  EXPECT_EQ(l.length_scale, 25.0);
  EXPECT_EQ(l.alpha_mode, img::alpha_type::pm);
  EXPECT_EQ(l.width, 8);
  EXPECT_EQ(l.height, 6);
  EXPECT_EQ(l.transfer.color_space(), 2) << "the block's sRGB";
  EXPECT_TRUE(l.visible);

  // The loader does not set audible, so this shows that reopen carries the flag over.
  l.audible = true;
  l.reopen();
  EXPECT_EQ(l.kind, track_info::st_shmem);
  // reopen passes a length of 1.0 and an ignored alpha, so the 25 and pm given at first are gone.
  EXPECT_EQ(l.length_scale, 1.0);
  EXPECT_EQ(l.alpha_mode, img::alpha_type::ignore);
  EXPECT_TRUE(l.audible);

  // The first is an existing block named without its prefix, the second names no block, and the
  // third holds path characters.
  for (const std::string& bad :
       {block.name, std::string("shm:/nosuch_block_here"), std::string("shm:/../etc")}) {
    track_info e = edited_layer();
    EXPECT_FALSE(e.open_shared_memory(bad, 25, img::alpha_type::ignore)) << bad;
    expect_untouched(e);
  }
}

TEST(source_loaders, a_shared_memory_block_above_the_picture_budget_is_an_open_error) {
  // The limit holds for this scope only; 11 x 10 is 110 pixels, just above it.
  img::testing::scoped_environment budget(img::read_kit::max_pixels_variable, "100");
  test_block block(11, 10, img::shm_color_srgb);
  track_info l = edited_layer();
  // Starts true, so the false checked below must come from the call.
  bool opened = true;
  const std::string said = reported(
      [&] { opened = l.open_shared_memory("shm:/" + block.name, 25, img::alpha_type::pm); });
  EXPECT_FALSE(opened);
  // The whole line is compared: it names the path with its prefix and is printed once.
  EXPECT_EQ(said, "\"shm:/" + block.name + "\": io::invalid_format: Image too large\n");
  expect_untouched(l);
  // A restored block of that size is no block either.
  std::vector<std::uint8_t> stored(img::shm_block_bytes(11, 10));
  // The same header as in the live block, written into plain bytes as a saved project would hand
  // them over.
  img::write_shm_header(stored.data(), img::make_shm_header(11, 10, img::shm_color_srgb));
  track_info restored;
  restored.kind = track_info::st_shmem;
  restored.path = "shm:/vkr_layer_restore_" + std::to_string(::getpid());
  const std::string restore_said = reported([&] { restored.restore_shared_memory(stored); });
  // A failed restore must also take the kind away, or the layer would claim a source it does not
  // have.
  EXPECT_EQ(restored.kind, track_info::st_none);
  EXPECT_FALSE(restored.shared_memory);
  EXPECT_NE(restore_said.find("Image too large"), std::string::npos) << restore_said;
}

TEST(source_loaders, capture_devices_attach_as_video_layers) {
  // A generated test picture takes the place of a camera, so the test needs no device.
  auto device = std::make_shared<video_input_device>(
      video_input_device{{"lavfi", "testsrc=size=32x24:rate=25", "Test camera"}});
  track_info l = edited_layer();
  ASSERT_TRUE(l.attach_video_input(device, "Camera 1", 250));
  EXPECT_EQ(l.kind, track_info::st_video);
  // The device's own label and the layer's name are kept apart; the label goes to device_name.
  EXPECT_EQ(l.device_name, "Test camera");
  EXPECT_EQ(l.name, "Camera 1");
  EXPECT_EQ(l.length_scale, 250.0);
  EXPECT_EQ(l.source_frame_count, 1);
  EXPECT_EQ(l.width, 32);
  EXPECT_EQ(l.height, 24);
  EXPECT_EQ(l.alpha_mode, img::alpha_type::ignore);

  // A device that cannot be started leaves the layer alone.
  track_info e = edited_layer();
  EXPECT_FALSE(e.attach_video_input(
      std::make_shared<video_input_device>(video_input_device{{"lavfi", "nosuchfilter", "X"}}), "X",
      250));
  expect_untouched(e);
  // The label is read before the device is started but stored only afterwards.
  EXPECT_EQ(e.device_name, "");

  // Reopening looks the device up among the machine's cameras, where it is not.
  l.reopen();
  EXPECT_EQ(l.kind, track_info::st_none);
  EXPECT_EQ(l.previous_kind, track_info::st_video);
}

// ---- reopen and embed

TEST(source_loaders, reopen_resets_the_source_and_keeps_visibility_and_sound) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  // 4000 sample frames at 8000 Hz last half a second, or 12.5 frames at 25 fps, cut to 12.
  write_wave(path, 8000, 2, 4000);
  track_info l;
  ASSERT_TRUE(l.open_wave(path, 2500));
  l.start_frame = 40;
  l.visible = true;
  // open_wave turns audible on, so the false checked below shows that reopen put the old value
  // back.
  l.audible = false;
  l.reopen();
  EXPECT_EQ(l.kind, track_info::st_wave);
  EXPECT_EQ(l.start_frame, 0);
  EXPECT_EQ(l.source_frame_count, 12);
  EXPECT_TRUE(l.visible);
  EXPECT_FALSE(l.audible);

  // With the file gone the loader fails, and the same layer goes through the other branch of
  // reopen.
  std::filesystem::remove(path);
  l.reopen();
  EXPECT_EQ(l.kind, track_info::st_none);
  EXPECT_EQ(l.previous_kind, track_info::st_wave);
  // Visibility is put back after a failed open as well.
  EXPECT_TRUE(l.visible);

  // Kinds without a loader stay as they are: images, sequences, generated pictures.
  for (std::int32_t kind : {track_info::st_image, track_info::st_sequence, track_info::st_text}) {
    track_info other = edited_layer();
    other.kind = kind;
    other.reopen();
    EXPECT_EQ(other.kind, kind);
    // The start is still that of edited_layer, so no reset ran for these kinds.
    EXPECT_EQ(other.start_frame, 12);
  }
}

TEST(source_loaders, embedding_keeps_the_picture_or_the_sound_in_the_layer) {
  temp_dir dir;
  const std::string still = dir.file("plate.png");
  img::image picture("BGR", 8, 4, 2);
  // The values are in the order blue, green, red, alpha, so plane 2 of the embedded picture must
  // hold 30.
  picture.fill_bgra(10, 20, 30, 0);
  img::export_image(picture, still.c_str());

  track_info image = edited_layer();
  image.path = still;
  image.name = "plate.png";
  image.version = "v002";
  image.versions = {"v001", "v002"};
  ASSERT_TRUE(image.embed());
  EXPECT_EQ(image.kind, track_info::st_clipboard_image);
  EXPECT_EQ(image.name, "[plate.png]");
  ASSERT_TRUE(image.picture);
  EXPECT_EQ(image.picture->width, 4);
  EXPECT_EQ(image.picture->planes[2][0], 30);
  EXPECT_EQ(image.image_layer, img::layer{});
  EXPECT_TRUE(image.version.empty());
  EXPECT_TRUE(image.versions.empty());

  // A file that is gone embeds nothing, and the name does not claim it did.
  track_info gone = edited_layer();
  gone.path = dir.file("gone.png");
  // The import throws on the missing file, before kind, name or picture are changed.
  EXPECT_FALSE(gone.embed());
  EXPECT_EQ(gone.kind, track_info::st_image);
  EXPECT_EQ(gone.name, "edited");
  EXPECT_FALSE(gone.picture);

  const std::string path = dir.file("tone.wav");
  write_wave(path, 8000, 1, 800);
  track_info sound;
  ASSERT_TRUE(sound.open_wave(path, 2500));
  // No wait is needed: the track open_wave returns is already whole, which embed insists on.
  ASSERT_TRUE(sound.embed());
  EXPECT_EQ(sound.kind, track_info::st_embedded_audio);
  EXPECT_EQ(sound.name, "[tone.wav]");

  // A wave layer without its sound, or with a track still loading, is not embedded.
  track_info silent = edited_layer();
  silent.kind = track_info::st_wave;
  // The layer has no track at all here, so embed stops at its null check.
  EXPECT_FALSE(silent.embed());
  silent.audio = make_zeroed_wave_context({8000, 16, 1}, 1600);
  ASSERT_TRUE(silent.audio);
  // The loader runs for as long as someone holds the track, so it is still loading when embed is
  // called, and it ends by itself once the layer releases it.
  wave_context::start_loader(silent.audio, [](std::weak_ptr<wave_context> weak) {
    while (!weak.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(silent.embed());
  EXPECT_EQ(silent.kind, track_info::st_wave);
  EXPECT_EQ(silent.name, "edited");

  // Other kinds: nothing.
  track_info sequence = edited_layer();
  sequence.kind = track_info::st_sequence;
  EXPECT_FALSE(sequence.embed());
  EXPECT_EQ(sequence.name, "edited");
}

TEST(source_loaders, display_names_carry_the_image_layer) {
  track_info l = edited_layer();
  EXPECT_EQ(l.display_name(), "edited");
  // A kind other than 0 marks a chosen image layer, whose name is then added.
  l.image_layer = {2, 0, "diffuse"};
  EXPECT_EQ(l.display_name(), "edited [diffuse]");
  // The image layer is still set, but a movie's name does not take it up.
  l.kind = track_info::st_avi;
  EXPECT_EQ(l.display_name(), "edited");
}

}  // namespace
