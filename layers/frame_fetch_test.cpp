// The per-frame fetch: frame names, reuse and reload of stills with a fake clock, the frame
// cache and the direct-load memory, failed frames, colour keys and tiled-movie frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "cache/frame_cache.h"
#include "formats/test_files.h"
#include "layers/layer_clock.h"
#include "layers/layer_state.h"
#include "layers/track_info.h"
#include "sources/zova_context.h"
#include "sources/zova_test_writer.h"

namespace {

using img::testing::temp_dir;

// Drives track_info through real files in a temporary directory, with a clock that moves only when
// a test sets it. The fixture empties the frame cache and installs that clock before each test,
// then undoes both. Its helpers build a layer over numbered stills or over a small tiled movie,
// whose reference planes stay in the fixture for comparison. Several tests run the same steps once
// through the cache and once directly, since both ways must show the same pictures.
std::atomic<std::uint32_t> fake_now{0};
std::uint32_t fake_clock() { return fake_now.load(); }

// Stands in for the display: the metadata calls take their frame, resolution and caching switch
// from here, whereas frame_image is given its own as arguments.
class fake_state : public layer_state {
 public:
  double frame = 0;
  std::int32_t resolution = cache_full;
  bool caching_off = false;
  double display_frame() const override { return frame; }
  std::int32_t cache_resolution() const override { return resolution; }
  bool caching_disabled() const override { return caching_off; }
};

// A 4 x 3 picture of one grey value, written as a PNG.
void write_grey(const std::string& path, std::uint8_t value) {
  // The 12 pixels give planes of 12 bytes, the size the keying tests compare with. There is no
  // alpha plane, so one found later must come from the keys.
  img::image p("BGR", 8, 4, 3);
  p.fill_bgra(value, value, value, 0);
  img::export_image(p, path.c_str());
}

// Moves the file's time on, as a rewrite in a later second would.
void touch_later(const std::string& path, int seconds) {
  namespace fs = std::filesystem;
  // The step counts from the time the latest rewrite gave the file. Successive calls in a test use
  // growing steps, 10 and then 20 seconds, so the times differ even if the rewrites fall in the
  // same second.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

class FrameFetch : public testing::Test {
 protected:
  void SetUp() override {
    // The cache outlives a single test, so frames left by an earlier one have to go first.
    cache_clear();
    fake_now = 100000;
    set_layer_clock(fake_clock);
  }
  void TearDown() override {
    // The clock is global too and must not stay fake for the tests that follow.
    set_layer_clock(nullptr);
    cache_clear();
  }

  track_info sequence(std::int32_t n) {
    track_info l;
    l.kind = track_info::st_sequence;
    // frame_name joins path and file name without adding a separator, so the path has to end in
    // one.
    l.path = dir.file("");
    for (std::int32_t i = 0; i < n; ++i) l.file_names.push_back("f" + std::to_string(i) + ".png");
    l.source_frame_count = n;
    // One state per frame: load_frame drops the failed mark of an index beyond the list.
    l.frame_states.assign(static_cast<std::size_t>(n), track_info::fs_unknown);
    return l;
  }

  // Three frames of 32 x 16, the middle one missing from the index.
  track_info zova_layer() {
    // Frames of 32 x 16 with tiles of 16 x 16 make two tiles side by side, so the reader has to
    // put a picture together.
    zova_testing::movie_spec m;
    m.width = 32;
    m.height = 16;
    m.tile_width = 16;
    m.tile_height = 16;
    m.rate_numerator = 30000;
    m.rate_denominator = 1001;
    m.file_texts = {"project=demo", "camera=A", "bare"};
    for (int i = 0; i < 3; ++i) {
      zova_testing::frame_spec f;
      f.picture = zova_testing::ramp_picture(m.width, m.height, i);
      // The file's texts say camera=A and each frame says camera=B, which sets up the clash that
      // the metadata test settles.
      f.texts = {"camera=B", "take=" + std::to_string(i)};
      // The frame field of the first timecode is 4 + i, so frame 2 carries 6. The second is left
      // empty and the third is given as raw bits.
      f.timecodes = {img::timecode::from_fields(1, 2, 3, 4 + i, 0, 1, false), img::timecode(),
                     img::timecode(0x00112233u, 0, 0, 0)};
      m.frames.push_back(f);
    }
    m.frames[1].present = false;
    // Kept in the fixture because zova_plane reads the reference from it; a test has to call
    // zova_layer first.
    movie = zova_testing::write_movie(m);
    const std::string path = dir.file("clip.zova");
    img::testing::write_bytes(path, movie.bytes);
    track_info l;
    l.kind = track_info::st_zova;
    l.path = path;
    int code = -1;
    l.zova = zova_open_shared(path, code);
    EXPECT_EQ(code, 0);
    l.source_frame_count = 3;
    l.width = 32;
    l.height = 16;
    l.frame_states.assign(3, track_info::fs_unknown);
    return l;
  }

  // The reference of zova frame i as the display picture shows it: blue, green, red.
  img::plane_data zova_plane(std::size_t frame, int c) const {
    // The reference holds red first and the picture blue first, so c = 0 takes plane 2 and c = 2
    // takes plane 0.
    const auto& plane = movie.reference[frame][2 - c];
    return img::plane_data(plane.begin(), plane.end());
  }

  temp_dir dir;
  fake_state state;
  zova_testing::written_movie movie;
};

TEST_F(FrameFetch, KindsAndTimesWithoutAPicture) {
  track_info none;
  // A default layer has no frame states, and asking it for a picture must not add one.
  EXPECT_EQ(none.frame_image(0, 0, false, state), nullptr);
  EXPECT_TRUE(none.frame_states.empty());

  write_grey(dir.file("f0.png"), 10);
  for (const std::int32_t kind : {track_info::st_wave, track_info::st_embedded_audio}) {
    // The path leads to a picture that exists and could be read, so the null can only come from
    // the kind.
    track_info audio = sequence(1);
    audio.kind = kind;
    EXPECT_EQ(audio.frame_image(0, 0, false, state), nullptr);
  }
  track_info l = sequence(1);
  // One frame starting at 5 covers the times from 5 up to but not including 6; 4.9 and 6.0 lie
  // just outside at either end.
  l.start_frame = 5;
  for (const double t : {4.9, 6.0, -1.0}) {
    EXPECT_EQ(l.frame_image(t, 0, false, state), nullptr) << t;
    EXPECT_FALSE(l.current_image);
  }
  // A time outside the layer is not a failed read, so the state stays unknown.
  EXPECT_EQ(l.frame_states, (std::vector<std::uint8_t>{0}));
  EXPECT_NE(l.frame_image(5, 0, false, state), nullptr);
}

TEST_F(FrameFetch, FrameNames) {
  // Kinds read by frame get a letter and a number after the path, kinds with a single picture get
  // the bare path, and the rest get an empty name.
  const struct {
    std::int32_t kind;
    std::int32_t s;
    std::int64_t frame_duration;
    const char* expected;
  } cases[] = {
      {track_info::st_r3d, 7, 0, "D:\\shots\\clip.r3d\\E,7"},
      {track_info::st_directshow, 0, 400000, "D:\\shots\\clip.r3d\\D,0"},
      {track_info::st_directshow, 3, 400000, "D:\\shots\\clip.r3d\\D,1200000"},
      {track_info::st_rtv, 12, 0, "D:\\shots\\clip.r3d\\R,12"},
      {track_info::st_avi, 0, 0, "D:\\shots\\clip.r3d\\A,0"},
      {track_info::st_ph_cine, 99, 0, "D:\\shots\\clip.r3d\\P,99"},
      {track_info::st_zova, 1, 0, "D:\\shots\\clip.r3d\\I,1"},
      {track_info::st_image, 5, 0, "D:\\shots\\clip.r3d"},
      {track_info::st_none, 0, 0, "D:\\shots\\clip.r3d"},
      {track_info::st_shmem, 0, 0, "D:\\shots\\clip.r3d"},
      {track_info::st_text, 0, 0, ""},
      {track_info::st_video, 0, 0, ""},
      {25, 0, 0, ""},
  };
  for (const auto& c : cases) {
    track_info l;
    l.kind = c.kind;
    l.path = "D:\\shots\\clip.r3d";
    l.frame_duration = c.frame_duration;
    EXPECT_EQ(l.frame_name(c.s), c.expected) << c.kind;
  }
  track_info seq = sequence(2);
  seq.path = "/plates/";
  EXPECT_EQ(seq.frame_name(1), "/plates/f1.png");
  // With two names, index 2 is the first one past the end.
  EXPECT_EQ(seq.frame_name(2), "");
  EXPECT_EQ(seq.frame_name(-1), "");
}

TEST_F(FrameFetch, SourceFileAtATime) {
  // st_avi gives the bare path here, though frame_name adds a suffix to it. The shared memory path
  // appears twice to show that files_only alone decides whether it is returned.
  const struct {
    std::int32_t kind;
    bool files_only;
    const char* expected;
  } cases[] = {
      {track_info::st_image, true, "/m/a"},
      {track_info::st_avi, true, "/m/a"},
      {track_info::st_wave, true, "/m/a"},
      {track_info::st_none, true, "/m/a"},
      {track_info::st_shmem, false, "/m/a"},
      {track_info::st_shmem, true, ""},
      {track_info::st_text, false, ""},
      {track_info::st_clipboard_image, false, ""},
      {track_info::st_embedded_audio, false, ""},
      {15, false, ""},
      {20, false, ""},
  };
  for (const auto& c : cases) {
    track_info l;
    l.kind = c.kind;
    l.path = "/m/a";
    l.source_frame_count = 1;
    EXPECT_EQ(l.source_file_at(0, c.files_only), c.expected) << c.kind;
  }
  track_info seq = sequence(3);
  seq.path = "/plates/";
  // Time 2.7 falls within frame 2, the last of the three; time 3 is already past the end.
  EXPECT_EQ(seq.source_file_at(2.7, true), "/plates/f2.png");
  EXPECT_EQ(seq.source_file_at(3, true), "");
}

TEST_F(FrameFetch, StillsAreReusedAndReloadedWhenTheirFileChanges) {
  write_grey(dir.file("f0.png"), 10);
  write_grey(dir.file("f1.png"), 20);
  for (const bool caching_off : {false, true}) {
    SCOPED_TRACE(caching_off ? "direct" : "cached");
    cache_clear();
    // The first pass leaves 40 in this file, so the second has to start again from 10.
    write_grey(dir.file("f0.png"), 10);
    track_info l = sequence(2);
    const img::image* first = l.frame_image(0, 0, caching_off, state);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->planes[0][0], 10);
    EXPECT_EQ(first->path, dir.file("f0.png"));
    EXPECT_EQ(l.last_file_check, fake_now.load());
    // The same address shows that the held picture was returned and not loaded again.
    EXPECT_EQ(l.frame_image(0.5, 0, caching_off, state), first) << "one name comparison";

    // Rewritten: without auto update the old picture stays.
    write_grey(dir.file("f0.png"), 30);
    // The time is moved on so that a file test, if one were made, would notice the change.
    touch_later(dir.file("f0.png"), 10);
    fake_now += 5000;
    EXPECT_EQ(l.frame_image(0, 0, caching_off, state)->planes[0][0], 10);

    // With it, the file is tested 2000 ms after the last test, not before.
    l.auto_update = true;
    l.last_file_check = fake_now;
    // One millisecond short of the interval of 2000, so the file must not be looked at yet.
    fake_now += 1999;
    EXPECT_EQ(l.frame_image(0, 0, caching_off, state)->planes[0][0], 10);
    // Exactly 2000 ms now: the fetch waits only while the elapsed time is less than the interval.
    fake_now += 1;
    EXPECT_EQ(l.frame_image(0, 0, caching_off, state)->planes[0][0], 30);
    EXPECT_EQ(l.last_file_check, fake_now.load());

    // Across a wrap of the 32-bit clock.
    write_grey(dir.file("f0.png"), 40);
    touch_later(dir.file("f0.png"), 20);
    // 256 ms before the clock wraps. At 0x600 the elapsed time is 256 + 1536 = 1792 ms, still too
    // short; at 0x700 it is 256 + 1792 = 2048 ms.
    l.last_file_check = 0xffffff00u;
    fake_now = 0x600;  // 1792 ms later
    EXPECT_EQ(l.frame_image(0, 0, caching_off, state)->planes[0][0], 30);
    fake_now = 0x700;  // 2048 ms later
    EXPECT_EQ(l.frame_image(0, 0, caching_off, state)->planes[0][0], 40);

    // Another frame has another name, so it loads at once without waiting for the interval.
    EXPECT_EQ(l.frame_image(1, 0, caching_off, state)->planes[0][0], 20);
    EXPECT_EQ(l.frame_states, (std::vector<std::uint8_t>{0, 0}));
    fake_now = 100000;
  }
}

TEST_F(FrameFetch, DirectReadsKeepTheLastFrame) {
  write_grey(dir.file("still.png"), 70);
  track_info l;
  l.kind = track_info::st_image;
  l.path = dir.file("still.png");
  l.source_frame_count = 1;
  l.frame_states.assign(1, 0);
  // The layer's own switch is enough: the calls below pass false for caching_off and still read
  // directly.
  l.caching_disabled = true;
  ASSERT_NE(l.frame_image(0, 1, false, state), nullptr);
  EXPECT_EQ(l.direct_key.path, l.path);
  EXPECT_EQ(l.direct_key.resolution, cache_full) << "read at full size whatever is asked";
  // A direct read must leave nothing in the frame cache.
  EXPECT_EQ(cache_find(make_cache_request(l.path, {}, 2, {}, 0, l.transfer)), nullptr);

  // The file is gone, but the direct-load image still holds the frame.
  std::filesystem::remove(l.path);
  // Drops the shown picture but not direct_image. Without this call the name comparison would
  // answer and the direct memory would not be tested.
  l.release_images();
  const img::image* again = l.frame_image(0, 1, false, state);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->planes[0][0], 70);

  // A setting in the key makes it read again, and the read now fails.
  l.release_images();
  // image_layer is part of the direct key, so the held frame no longer matches and the missing
  // file has to be read.
  l.image_layer.name = "other";
  EXPECT_EQ(l.frame_image(0, 0, false, state), nullptr);
  EXPECT_EQ(l.frame_states[0], track_info::fs_failed);
  // The key is reset before the read begins, so after a failure it names no frame.
  EXPECT_EQ(l.direct_key, track_info::default_direct_key());
}

TEST_F(FrameFetch, FailedFramesFailAlone) {
  write_grey(dir.file("f0.png"), 10);
  // Begins like a PNG but holds no picture, so the file exists and its decoding fails; f3.png
  // covers a file that cannot be opened.
  img::testing::write_bytes(dir.file("f1.png"), {0x89, 'P', 'N', 'G', 1, 2, 3});
  write_grey(dir.file("f2.png"), 30);
  for (const bool caching_off : {false, true}) {
    SCOPED_TRACE(caching_off ? "direct" : "cached");
    cache_clear();
    track_info l = sequence(4);  // f3.png does not exist
    EXPECT_NE(l.frame_image(0, 0, caching_off, state), nullptr);
    EXPECT_EQ(l.frame_image(1, 0, caching_off, state), nullptr);
    EXPECT_EQ(l.frame_image(3, 0, caching_off, state), nullptr);
    // A failure also lets the previous picture go, so frame 0 cannot be taken for the failed one.
    EXPECT_FALSE(l.current_image);
    EXPECT_EQ(l.frame_image(2, 0, caching_off, state)->planes[0][0], 30);
    // State 3 is the failed mark, set for the broken and the missing frame only; frame 2 was
    // fetched after both and is unaffected.
    EXPECT_EQ(l.frame_states, (std::vector<std::uint8_t>{0, 3, 0, 3}));

    // The layer keeps trying: a repaired file shows at the next fetch.
    write_grey(dir.file("f1.png"), 20);
    // The earlier failed mark does not block this fetch, and nothing stale was cached under the
    // name.
    EXPECT_EQ(l.frame_image(1, 0, caching_off, state)->planes[0][0], 20);
    // Broken again so that the direct pass meets the same files.
    img::testing::write_bytes(dir.file("f1.png"), {0x89, 'P', 'N', 'G', 1, 2, 3});
  }
}

TEST_F(FrameFetch, MovieFramesThroughTheCacheAndDirectly) {
  for (const bool caching_off : {false, true}) {
    SCOPED_TRACE(caching_off ? "direct" : "cached");
    cache_clear();
    track_info l = zova_layer();
    // Starting at 10 tells times from indices: time 10 is index 0 and time 12 is index 2.
    l.start_frame = 10;
    const img::image* p = l.frame_image(10, 0, caching_off, state);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->path, l.path + "\\I,0");
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p->planes[c], zova_plane(0, c));
    // 10.9 is still index 0, so the name matches and the same picture comes back.
    EXPECT_EQ(l.frame_image(10.9, 0, caching_off, state), p);

    // The gap cannot be decoded: no picture, state 3, the other frames unaffected.
    EXPECT_EQ(l.frame_image(11, 0, caching_off, state), nullptr);
    p = l.frame_image(12, 0, caching_off, state);
    ASSERT_NE(p, nullptr);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p->planes[c], zova_plane(2, c));
    EXPECT_EQ(l.frame_states, (std::vector<std::uint8_t>{0, 3, 0}));
    if (caching_off) {
      // Key and path both name the last complete read, as both are tested before the frame is used
      // again.
      EXPECT_EQ(l.direct_key.path, l.path + "\\I,2");
      EXPECT_EQ(l.direct_image.path, l.path + "\\I,2");
    } else {
      const shared_image cached =
          cache_find(make_cache_request(l.path + "\\I,2", {}, 2, {}, 0, l.transfer));
      ASSERT_TRUE(cached);
      EXPECT_EQ(cached->planes[0], zova_plane(2, 0));
    }
  }
  // Half resolution through the cache: the reduced frame, and the size undone.
  cache_clear();
  track_info l = zova_layer();
  const img::image* half = l.frame_image(0, cache_half, false, state);
  ASSERT_NE(half, nullptr);
  // The picture is reduced from 32 to 16, while display_width still reports the full 32 for a
  // layer shown at half resolution.
  EXPECT_EQ(half->width, 16);
  EXPECT_EQ(l.display_width(cache_half, false), 32);
}

TEST_F(FrameFetch, TiledMovieFramesCarryTheirTextsAndTimecodes) {
  track_info l = zova_layer();
  img::image out;
  // An entry from an earlier frame must not survive, as images are used again between reads.
  out.metadata["stale"] = "x";
  // Called directly, past cache and display conversion, to look at what the decoder itself fills
  // in.
  ASSERT_TRUE(l.read_zova_frame(2, out));
  EXPECT_EQ(std::string(out.channels.data(), 3), "BGR");
  EXPECT_EQ(out.width, 32);
  EXPECT_EQ(out.height, 16);
  EXPECT_EQ(out.center[0], 16);
  EXPECT_EQ(out.center[1], 8);
  EXPECT_EQ(out.frame_number, 2);
  EXPECT_EQ(out.rate_numerator, 30000);
  EXPECT_EQ(out.rate_denominator, 1001);
  EXPECT_EQ(out.timecode, img::timecode::from_fields(1, 2, 3, 6, 0, 1, false));
  EXPECT_TRUE(out.timecode2.is_empty());
  const std::map<std::string, std::string> expected{
      {"bare", ""},
      {"camera", "B"},  // the frame's text wins over the file's
      {"project", "demo"},
      {"take", "2"},
      {"timecode", img::timecode::from_fields(1, 2, 3, 6, 0, 1, false).to_string()},
      // The second timecode is absent; the third, read with 0 of 0 subframes, counts 1.
      {"timecode3", img::timecode(0x00112233u, 0, 0, 1).to_string()},
  };
  EXPECT_EQ(out.metadata, expected);

  img::image kept("L", 8, 1, 1);
  // The three ways to fail: the gap, the first index past the end and a negative index.
  EXPECT_FALSE(l.read_zova_frame(1, kept));
  EXPECT_FALSE(l.read_zova_frame(3, kept));
  EXPECT_FALSE(l.read_zova_frame(-1, kept));
  EXPECT_EQ(kept, img::image("L", 8, 1, 1)) << "a failed read leaves the image";

  // A record whose planes do not fit its size is refused, not moved in.
  zova_frame bad;
  bad.width = 4;
  bad.height = 4;
  bad.planes[0].resize(16);
  bad.planes[1].resize(16);
  // A plane of 4 x 4 needs 16 bytes and this one has 15, so the conversion has to throw.
  bad.planes[2].resize(15);
  EXPECT_THROW(zova_frame_to_image(bad, {}, out), std::length_error);

  std::map<std::string, std::string> m;
  // The text splits at its first equals sign, giving a the value b=c; the later a=d replaces that,
  // and =x is stored under an empty name.
  add_metadata_text(m, "a=b=c");
  add_metadata_text(m, "=x");
  add_metadata_text(m, "a=d");
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"", "x"}, {"a", "d"}}));
}

TEST_F(FrameFetch, MetadataOfTheShownFrame) {
  track_info l = zova_layer();
  // Frame 2.5 shows index 2, whose timecode has 4 + 2 = 6 in its frame field.
  state.frame = 2.5;
  EXPECT_EQ(l.frame_number(state), 2);
  EXPECT_EQ(l.frame_timecode(state), img::timecode::from_fields(1, 2, 3, 6, 0, 1, false));
  EXPECT_TRUE(l.frame_timecode2(state).is_empty());
  EXPECT_EQ(l.frame_keycode(state), img::keycode());
  const auto* metadata = l.frame_metadata(state);
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->at("take"), "2");

  state.frame = 1;  // the gap
  EXPECT_EQ(l.frame_number(state), -1);
  EXPECT_EQ(l.frame_metadata(state), nullptr);
  // The movie has three frames starting at 0, so 7 is past its end.
  state.frame = 7;  // outside the layer
  EXPECT_EQ(l.frame_number(state), -1);
  EXPECT_TRUE(l.frame_timecode(state).is_empty());

  track_info text;
  text.kind = track_info::st_text;
  EXPECT_EQ(text.frame_metadata(state), nullptr);
}

TEST_F(FrameFetch, CachedFramesAreConvertedOnceUntilTheDisplayChanges) {
  write_grey(dir.file("f0.png"), 40);
  write_grey(dir.file("f1.png"), 80);
  track_info l = sequence(2);
  l.set_gain(-1, 200);  // a correction: the frames are shown through converted copies
  ASSERT_NE(l.frame_image(0, 0, false, state), nullptr);
  // Held by shared pointer so that the image stays alive while other frames load. Its address
  // cannot be reused meanwhile, which gives the comparison below its meaning.
  shared_image shown = l.current_image;
  EXPECT_GT(shown->planes[0][0], 40);
  ASSERT_NE(l.frame_image(1, 0, false, state), nullptr);
  ASSERT_NE(l.frame_image(0, 0, false, state), nullptr);
  EXPECT_EQ(l.current_image, shown) << "shown again without converting again";

  // Every change of the display converts anew and lets the copies of the old one go.
  const struct {
    const char* what;
    // A plain function pointer is enough, since none of the lambdas captures anything.
    void (*change)(track_info&);
  } changes[] = {
      {"gain", [](track_info& t) { t.set_gain(-1, 300); }},
      {"channel view", [](track_info& t) { t.set_channel_view(vkr::view_r_color); }},
      {"look-up table", [](track_info& t) { t.clear_lookup_table(); }},
      {"colour space", [](track_info& t) { t.set_color_space(1); }},
  };
  for (const auto& c : changes) {
    // A copy by value, because the old picture itself should be gone by the time its brightness is
    // compared.
    const img::image before = *shown;
    // A weak pointer watches the old picture without keeping it alive.
    const std::weak_ptr<img::image> old = shown;
    c.change(l);
    ASSERT_NE(l.frame_image(0, 0, false, state), nullptr) << c.what;
    EXPECT_NE(l.current_image, shown) << c.what;
    // Gives up the test's own hold on the old picture, so if it has not expired now, something
    // else still keeps it.
    shown = l.current_image;
    EXPECT_TRUE(old.expired()) << c.what << ": the old copy stays in memory";
    if (std::string(c.what) == "gain") EXPECT_GT(shown->planes[0][0], before.planes[0][0]);
  }
}

TEST_F(FrameFetch, KeyingNeverWritesTheCachedFrame) {
  write_grey(dir.file("f0.png"), 0);
  track_info l = sequence(1);
  // Black on the default black key has distance 0, and 6 * (0 - 48) / 2 = -144 clamps to 0, so all
  // 12 alpha bytes become 0.
  l.primary_key.enabled = true;  // black, the defaults
  const img::image* keyed = l.frame_image(0, 0, false, state);
  ASSERT_NE(keyed, nullptr);
  ASSERT_EQ(keyed->channels[3], 'A');
  EXPECT_EQ(keyed->planes[3], img::plane_data(12, 0)) << "black is keyed out";

  // The cache holds a keyed layer's frame under keying_transfer, as it was before the cut.
  const shared_image cached =
      cache_find(make_cache_request(l.frame_name(0), {}, 2, {}, 0, l.keying_transfer));
  ASSERT_TRUE(cached);
  EXPECT_NE(cached.get(), keyed);
  EXPECT_EQ(cached->channels[3], 0) << "the cached frame has no alpha of the key";
  EXPECT_EQ(cached->planes[0], img::plane_data(12, 0));

  // Keyed again from the cache, into a private copy each time.
  l.release_images();
  const img::image* again = l.frame_image(0, 0, false, state);
  ASSERT_NE(again, nullptr);
  // The test still holds the cached image, so an equal address would mean that the layer was
  // showing, and keying, the shared one.
  EXPECT_NE(again, cached.get());
  EXPECT_EQ(cached->channels[3], 0);

  // The correction comes after the keys: a gain makes the keyed picture brighter.
  track_info graded = sequence(1);
  graded.primary_key.enabled = true;
  // Against white, grey 40 has distance 3 * 215 = 645, and 6 * (645 - 48) / 2 = 1791 clamps to
  // 255: the pixel stays opaque.
  graded.primary_key.color = {255, 255, 255, 255};
  graded.set_gain(-1, 400);
  write_grey(dir.file("f0.png"), 40);
  // The name and transfer may match the black frame cached above, and without auto_update its file
  // time is not tested, so the cache is emptied after the rewrite.
  cache_clear();
  const img::image* bright = graded.frame_image(0, 0, false, state);
  ASSERT_NE(bright, nullptr);
  EXPECT_GT(bright->planes[0][0], 40);
  EXPECT_EQ(bright->planes[3][0], 255) << "keyed on the uncorrected colour";
}

}  // namespace
