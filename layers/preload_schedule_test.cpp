// Preload scheduling and the layer's sound: composition ranges into preload tasks, frames
// preloaded through the process-wide cache, touching, the per-frame cache states, the
// reduced R3D decode modes, and the sound of a composition frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "audio/wave_context.h"
#include "cache/frame_cache.h"
#include "formats/test_files.h"
#include "layers/layer_test_support.h"
#include "layers/track_info.h"
#include "sources/r3d_context.h"

namespace {

using img::testing::temp_dir;
using layer_testing::cache_spy;

// The states start as unknown, so the first frame_cached_at call really performs a lookup. The
// files need not exist unless a test writes them.
track_info layer_of(std::int32_t kind, std::int32_t n) {
  track_info l;
  l.kind = kind;
  l.path = "/shots/sq/";
  for (std::int32_t i = 0; i < n; ++i) l.file_names.push_back("f." + std::to_string(i) + ".png");
  l.source_frame_count = n;
  l.frame_states.assign(static_cast<std::size_t>(n), track_info::fs_unknown);
  return l;
}

TEST(PreloadRanges, CompositionRangesBecomeTasks) {
  using T = track_info;
  using lines = std::vector<std::string>;
  // Each row sets up one layer, asks for one composition range and lists the tasks that must be
  // started. An empty list means that preload returned without starting a task.
  const struct {
    const char* what;
    std::int32_t kind, n;
    std::function<void(T&)> setup;
    // The end is excluded: 4 to 6 covers composition frames 4 and 5.
    std::int32_t first, last;
    bool parallel, caching_off;
    // A line gives the first source frame, the excluded end and the step. For the scale 2 row, 5 /
    // 2 = 2.5 and 9 / 2 = 4.5 round away from zero to 3 and 5, hence preload 3 5 1.
    lines want;
  } cases[] = {
      {"whole sequence", T::st_sequence, 10, nullptr, 0, 10, false, false, {"preload 0 10 1"}},
      // Length 3 at scale 0.25: R(3 / 0.25) = 12 is cut to the 10 source frames.
      {"scale 0.25",
       T::st_sequence,
       10,
       [](T& l) { l.set_length_scale(0.25); },
       0,
       100,
       false,
       false,
       {"preload 0 10 1"}},
      {"scale 2, part",
       T::st_avi,
       10,
       [](T& l) { l.set_length_scale(2); },
       5,
       9,
       false,
       false,
       {"preload 3 5 1"}},
      {"looping three times",
       T::st_sequence,
       10,
       [](T& l) { l.out_fraction = 3; },
       0,
       1000,
       false,
       false,
       {"preload 0 10 1"}},
      {"looping from the in point",
       T::st_quicktime,
       10,
       [](T& l) {
         // The in point is 0.2 * 10 = 2 and raises the start of the range. The out fraction asks
         // for three passes, but the end is cut to the layer's length of 10, so frames 2 to 9 are
         // preloaded once.
         l.in_fraction = 0.2;
         l.out_fraction = 3;
       },
       0,
       1000,
       false,
       false,
       {"preload 2 10 1"}},
      {"started later",
       T::st_zova,
       10,
       [](T& l) { l.start_frame = 100; },
       103,
       106,
       false,
       false,
       {"preload 3 6 1"}},
      {"before the layer",
       T::st_sequence,
       10,
       [](T& l) { l.start_frame = 100; },
       0,
       50,
       false,
       false,
       {}},
      {"after the layer", T::st_sequence, 10, nullptr, 10, 20, false, false, {}},
      {"parallel, ten frames",
       T::st_sequence,
       10,
       nullptr,
       0,
       10,
       true,
       false,
       {"preload 0 10 4", "preload 1 10 4", "preload 2 10 4", "preload 3 10 4"}},
      {"parallel, two frames",
       T::st_sequence,
       10,
       nullptr,
       4,
       6,
       true,
       false,
       {"preload 4 6 4", "preload 5 6 4"}},
      {"parallel movie: one task", T::st_avi, 10, nullptr, 0, 10, true, false, {"preload 0 10 1"}},
      {"still image", T::st_image, 1, nullptr, 0, 10, false, false, {}},
      {"text", T::st_text, 1, nullptr, 0, 10, false, false, {}},
      {"brush sequence", T::st_brush_sequence, 10, nullptr, 0, 10, false, false, {}},
      {"caching off", T::st_sequence, 10, nullptr, 0, 10, false, true, {}},
      {"layer caching off",
       T::st_r3d,
       10,
       [](T& l) { l.caching_disabled = true; },
       0,
       10,
       false,
       false,
       {}},
      {"every frame kind", T::st_rtv, 4, nullptr, 0, 4, false, false, {"preload 0 4 1"}},
      {"directshow", T::st_directshow, 4, nullptr, 1, 4, false, false, {"preload 1 4 1"}},
      {"cine", T::st_ph_cine, 4, nullptr, 0, 2, false, false, {"preload 0 2 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new spy for each row, made before the preload, so that the recorded calls belong to this
    // row alone.
    cache_spy spy;
    track_info l = layer_of(c.kind, c.n);
    // Rows with nullptr hold an empty function, and calling that would throw.
    if (c.setup) c.setup(l);
    l.preload(c.caching_off, c.first, c.last, c.parallel);
    EXPECT_EQ(spy.calls, c.want);
  }
}

// Waits until the process-wide cache has no task left.
bool preloads_done() {
  frame_cache& cache = the_frame_cache();
  // Gives up after 2000 waits of 5 ms, about ten seconds, so that a stuck worker fails the test
  // rather than hanging it.
  for (int i = 0; i < 2000; ++i) {
    // Both counts matter: a task that a worker has taken is no longer queued but may still be
    // about to store its frame.
    if (cache.queued_tasks() == 0 && cache.running_tasks() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// These tests share the process-wide cache, so it is emptied before and after each of them. Frames
// are written as real files into a folder that lives as long as the fixture.
class LayerCache : public testing::Test {
 protected:
  void SetUp() override { cache_clear(); }
  // The order matters. Emptying the queue keeps waiting tasks from starting, the wait lets the
  // running ones finish, and only then is the cache cleared; otherwise a late worker could put a
  // frame back. The folder is removed after this, when nothing should be reading from it.
  void TearDown() override {
    preload_clear_queue();
    preloads_done();
    cache_clear();
  }

  // n grey 4 x 3 PNG frames.
  track_info written_sequence(std::int32_t n) {
    track_info l = layer_of(track_info::st_sequence, n);
    l.path = dir.file("");
    for (std::int32_t i = 0; i < n; ++i) {
      img::image p("BGR", 8, 4, 3);
      // The value differs from frame to frame and fits a byte up to frame 25.
      p.fill_bgra(static_cast<std::uint8_t>(10 * i), 0, 0, 0);
      img::export_image(p, (l.path + l.file_names[static_cast<std::size_t>(i)]).c_str());
    }
    return l;
  }

  temp_dir dir;
};

TEST_F(LayerCache, PreloadedFramesLandInTheCacheByOneWorkerOrFour) {
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "four interleaved tasks" : "one task");
    // Without this the second round would find the first round's frames and pass even if nothing
    // were preloaded.
    cache_clear();
    track_info l = written_sequence(9);
    // Frames 2 to 7 are wanted. In parallel, tasks start at 2, 3, 4 and 5 with step 4, so the
    // first takes 2 and 6, the second 3 and 7, and the others one frame each.
    l.preload(false, 2, 8, parallel);
    ASSERT_TRUE(preloads_done());
    std::vector<std::int32_t> states;
    for (std::int32_t s = 0; s < 9; ++s) states.push_back(l.frame_cached_at(s, cache_full));
    EXPECT_EQ(states, (std::vector<std::int32_t>{1, 1, 2, 2, 2, 2, 2, 2, 1}));
    // Another cache resolution is another key.
    l.reset_frame_states();
    // The reset before this is needed because stored states do not record their resolution: the
    // full-size answer for frame 3 would be returned for half as well.
    EXPECT_EQ(l.frame_cached_at(3, cache_half), track_info::fs_missing);
  }
}

TEST_F(LayerCache, PreloadFrameSkipsWhatItMustNot) {
  track_info l = written_sequence(2);
  // A negative index is refused before a file name is looked up for it.
  l.preload_frame(-1, cache_full);
  l.caching_disabled = true;
  l.preload_frame(0, cache_full);
  l.caching_disabled = false;
  // One check covers the call with caching disabled. It also stores the missing state for frame 0.
  EXPECT_EQ(l.frame_cached_at(0, cache_full), track_info::fs_missing);
  // A frame that cannot be read is ignored.
  l.file_names[1] = "gone.png";
  l.preload_frame(1, cache_full);
  EXPECT_EQ(l.frame_cached_at(1, cache_full), track_info::fs_missing);
  // Frame 0 was stored as missing above, and that answer would hide the frame preloaded next.
  l.reset_frame_states();
  l.preload_frame(0, cache_quarter);
  EXPECT_EQ(l.frame_cached_at(0, cache_quarter), track_info::fs_available);
}

// A stored state is answered without asking the cache: an evicted frame reads as held
// until the layer's states are reset (the paint pass does that for dropped paths).
TEST_F(LayerCache, StoredStatesStandUntilReset) {
  track_info l = written_sequence(3);
  l.preload_frame(1, cache_full);
  EXPECT_EQ(l.frame_cached_at(1, cache_full), track_info::fs_available);
  // The cache drops the file without telling the layer, so the stored state is now out of date
  // until the reset.
  cache_drop_file(l.frame_name(1));
  EXPECT_EQ(l.frame_cached_at(1, cache_full), track_info::fs_available);
  l.reset_frame_states();
  EXPECT_EQ(l.frame_cached_at(1, cache_full), track_info::fs_missing);
  // The lookup wrote its answer back into the layer.
  EXPECT_EQ(l.frame_states[1], track_info::fs_missing);
  // Index 3 is one past the last state. Out of range reads as unknown, with no lookup and nothing
  // stored.
  EXPECT_EQ(l.frame_cached_at(3, cache_full), track_info::fs_unknown);
  EXPECT_EQ(l.frame_cached_at(-1, cache_full), track_info::fs_unknown);
}

TEST_F(LayerCache, TouchMovesTheShownFrameToTheFront) {
  track_info l = written_sequence(3);
  // Composition frame 10 shows source frame 0, so frame 13 is the first one past the end.
  l.start_frame = 10;
  // Loaded in ascending order, which leaves frame 2 as the most recently used.
  for (std::int32_t s = 0; s < 3; ++s) l.preload_frame(s, cache_full);
  const auto front_path = [] {
    const std::vector<shared_image> lru = the_frame_cache().lru_snapshot();
    return lru.empty() ? std::string() : lru.front()->path;
  };
  ASSERT_EQ(front_path(), l.frame_name(2));
  l.touch_frame(10, cache_full);
  EXPECT_EQ(front_path(), l.frame_name(0));
  // Outside the layer, or with the layer's caching off: nothing moves.
  l.touch_frame(13, cache_full);
  l.caching_disabled = true;
  // Frame 11 lies inside the layer, so the disabled caching is the only thing that stops this
  // touch.
  l.touch_frame(11, cache_full);
  EXPECT_EQ(front_path(), l.frame_name(0));
}

// A clip's frames come through the layer's own decode; a reduced one straight from the
// clip's reduced decode.
TEST_F(LayerCache, ClipFramesPreloadThroughTheLayersDecode) {
  auto kit = std::make_shared<layer_testing::memory_r3d_kit>(256, 128);
  std::int32_t code = -1;
  track_info l = layer_of(track_info::st_r3d, 4);
  l.path = dir.file("A001.r3d");
  l.r3d_source = r3d_context::create(kit, l.path, code);
  ASSERT_TRUE(l.r3d_source);
  l.r3d_resolution = 3;
  // Parallel is asked for, but only sequences are split into interleaved tasks; a clip gets a
  // single task, here for frames 0 and 1.
  l.preload(false, 0, 2, true);
  ASSERT_TRUE(preloads_done());
  // A full-size request hands the layer's decode resolution 3 through unchanged, once for each of
  // the two frames.
  EXPECT_EQ(kit->record->decode_modes,
            std::vector<std::uint32_t>(2, r3d_decode_modes[3].kit_mode));
  EXPECT_EQ(l.frame_cached_at(0, cache_full), track_info::fs_available);
  EXPECT_EQ(l.frame_cached_at(1, cache_full), track_info::fs_available);
  EXPECT_EQ(l.frame_cached_at(2, cache_full), track_info::fs_missing);
  l.preload_frame(3, cache_quarter);
  // At quarter size, decode resolution 3 maps to mode 5 in the reduction table.
  EXPECT_EQ(kit->record->decode_modes.back(), r3d_decode_modes[5].kit_mode);
  EXPECT_EQ(l.frame_cached_at(3, cache_quarter), track_info::fs_available);
}

TEST(FrameCachedStates, ByKind) {
  using T = track_info;
  const struct {
    std::int32_t kind;
    bool held;               // a current image
    bool canvas;             // a canvas at frame 0
    // The numbers are the stored state values: 0 unknown, 1 missing, 2 available, 3 failed. A
    // whole-layer 0 means that the frames have to be asked one by one.
    std::int32_t at, whole;  // frame 0, the whole layer
    // Kinds that answer from their current image, and kinds without a known state, are not stored,
    // so a later change shows without a reset.
    bool stored;             // the state of frame 0 is kept
  } cases[] = {
      {T::st_image, false, false, 1, 1, true},
      {T::st_sequence, false, false, 1, 0, true},
      {T::st_zova, false, false, 1, 0, true},
      {T::st_wave, true, false, 1, 1, false},
      {T::st_adjustment, false, false, 1, 1, false},
      {T::st_embedded_audio, false, false, 1, 1, false},
      {T::st_text, true, false, 2, 2, false},
      {T::st_text, false, false, 1, 1, false},
      {T::st_shmem, true, false, 2, 2, false},
      {T::st_video, false, false, 1, 1, false},
      {T::st_clipboard_image, true, false, 2, 2, false},
      {T::st_brush, true, false, 2, 2, false},
      {T::st_brush_sequence, false, true, 2, 0, true},
      {T::st_brush_sequence, false, false, 1, 0, true},
      {T::st_none, false, false, 3, 3, false},
      {15, false, false, 3, 3, false},
      {20, false, false, 3, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << c.kind << (c.held ? " held" : "") << (c.canvas ? " canvas" : ""));
    // An empty cache makes the cacheable kinds answer missing, whatever ran before.
    cache_clear();
    track_info l = layer_of(c.kind, 2);
    if (c.held) l.current_image = std::make_shared<img::image>("BGR", 8, 1, 1);
    if (c.canvas) l.canvases[0] = img::image("BGRA", 8, 1, 1);
    EXPECT_EQ(l.frame_cached(cache_full), c.whole);
    EXPECT_EQ(l.frame_cached_at(0, cache_full), c.at);
    // A state that is not kept must still be the initial 0 after both lookups.
    EXPECT_EQ(l.frame_states[0], c.stored ? c.at : 0);
  }
}

TEST(R3dReducedDecode, ModeTable) {
  // Rows: cache resolution full, half, quarter; columns: decode resolution 0..4, then 7.
  const std::int32_t modes[3][6] = {{0, 1, 2, 3, 4, 7}, {2, 3, 3, 4, 5, 2}, {3, 4, 4, 5, 5, 3}};
  // 7 stands for a value outside the table: full passes it on as it is, while half and quarter
  // fall back to modes 2 and 3.
  const std::int32_t decode[6] = {0, 1, 2, 3, 4, 7};
  for (std::int32_t res = 0; res < 3; ++res)
    for (int d = 0; d < 6; ++d) {
      SCOPED_TRACE(testing::Message() << "res " << res << " decode " << decode[d]);
      // Both outputs start with values that most rows do not expect, so a function that left them
      // unwritten would fail.
      std::int32_t mode = -1;
      bool halve = true;
      ASSERT_TRUE(r3d_reduced_decode_mode(res, decode[d], mode, halve));
      EXPECT_EQ(mode, modes[res][d]);
      EXPECT_EQ(halve, res == cache_quarter && decode[d] == 4);
    }
  std::int32_t mode = 0;
  bool halve = false;
  // A resolution other than full, half or quarter is refused.
  EXPECT_FALSE(r3d_reduced_decode_mode(3, 2, mode, halve));
}

TEST(R3dReducedDecode, ThroughTheClip) {
  auto kit = std::make_shared<layer_testing::memory_r3d_kit>(4096, 2160);
  std::int32_t code = -1;
  track_info l = layer_of(track_info::st_r3d, 4);
  l.r3d_source = r3d_context::create(kit, "A001.r3d", code);
  ASSERT_TRUE(l.r3d_source);
  l.r3d_resolution = 4;
  l.r3d_settings.video_track = 1;
  img::image out;
  // Quarter from eighth: a sixteenth, halved once more.
  ASSERT_TRUE(l.decode_r3d_reduced(2, cache_quarter, out));
  EXPECT_EQ(kit->record->decode_modes.back(), r3d_decode_modes[5].kit_mode);
  EXPECT_EQ(kit->record->decode_tracks.back(), 1);
  // 4096 x 2160 at a sixteenth is 256 x 135; the extra halving gives 128 x 67, with the odd row
  // rounded away.
  EXPECT_EQ(out.width, 128);
  EXPECT_EQ(out.height, 67);
  l.r3d_resolution = 0;
  ASSERT_TRUE(l.decode_r3d_reduced(2, cache_half, out));
  // Decode resolution 0 at half size selects mode 2, which halves the width of 4096 to 2048.
  EXPECT_EQ(kit->record->decode_modes.back(), r3d_decode_modes[2].kit_mode);
  EXPECT_EQ(out.width, 2048);
  EXPECT_FALSE(l.decode_r3d_reduced(9, cache_full, out));  // past the clip
  const std::size_t decodes = kit->record->decode_modes.size();
  // The clip is still attached, so the refusal comes from the kind alone, and the unchanged count
  // proves that no decode was started.
  l.kind = track_info::st_zova;
  EXPECT_FALSE(l.decode_r3d_reduced(2, cache_full, out));
  EXPECT_EQ(kit->record->decode_modes.size(), decodes);
}

// One second of 48 kHz 16-bit stereo: left sample i is i / 2, right is -(i / 2).
std::vector<std::uint8_t> stereo_ramp() {
  // 48000 sample frames of two 16-bit channels take 4 bytes each, 192000 in all.
  std::vector<std::uint8_t> bytes(192000);
  for (std::size_t i = 0; i < 48000; ++i) {
    // Halving keeps the ramp within 16 bits: the last value is 23999, where 47999 would not fit.
    const auto left = static_cast<std::int16_t>(i / 2);
    const auto right = static_cast<std::int16_t>(-static_cast<std::int32_t>(i / 2));
    std::memcpy(&bytes[4 * i], &left, 2);
    std::memcpy(&bytes[4 * i + 2], &right, 2);
  }
  return bytes;
}

std::int16_t sample_at(const std::vector<std::uint8_t>& buffer, std::size_t frame, int channel) {
  std::int16_t v;
  // Copied rather than cast, since a byte buffer does not hold 16-bit objects. A frame is 4 bytes,
  // with the right channel 2 bytes in.
  std::memcpy(&v, &buffer[4 * frame + 2 * static_cast<std::size_t>(channel)], 2);
  return v;
}

TEST(LayerAudio, FillsTheMixBufferAtTheLayersTime) {
  track_info l = layer_of(track_info::st_wave, 25);  // one second at 25 frames per second
  l.rate = 2500;
  l.start_frame = 10;
  // 1000 bytes hold 250 stereo frames. The filler 0xee tells bytes left alone from bytes set to
  // zero.
  std::vector<std::uint8_t> buffer(1000, 0xee);
  // Without sound nothing is touched.
  EXPECT_FALSE(l.fill_audio(15, 2500, 1.0, buffer.data(), buffer.size(), false));
  EXPECT_EQ(buffer[0], 0xee);
  // A layer without sound has nothing left to load and reports itself complete.
  EXPECT_EQ(l.audio_load_progress(), 1.0);

  l.audio = make_wave_context({48000, 16, 2}, stereo_ramp());
  // The first row is 5 frames into a 25 fps layer, 0.2 s or sample frame 9600, whose left value is
  // 9600 / 2 = 4800. The step is the composition rate over the layer's rate, times the speed: 5000
  // / 2500 * 0.5 = 1 in the third row.
  const struct {
    double t;
    std::int32_t comp_rate;
    double speed;
    std::int32_t first_left;  // -1: silence
    std::int32_t step;        // source frames per output frame
  } cases[] = {
      {15, 2500, 1.0, 4800, 1},  // 0.2 s in
      {15, 5000, 1.0, 4800, 2},  // a 50 fps composition plays the 25 fps sound twice as fast
      {15, 5000, 0.5, 4800, 1},  // the state falls behind the clock
      {10, 2500, 1.0, 0, 1},     // the layer's first frame
      {9, 2500, 1.0, -1, 0},     // before the layer: silence
      {35.5, 2500, 1.0, -1, 0},  // after its end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "t " << c.t << " rate " << c.comp_rate << " speed " << c.speed);
    // Refilled so that silence left by one row cannot pass for silence written by the next.
    std::fill(buffer.begin(), buffer.end(), 0xee);
    EXPECT_TRUE(l.fill_audio(c.t, c.comp_rate, c.speed, buffer.data(), buffer.size(), false));
    if (c.first_left < 0) {
      EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
      continue;
    }
    // The first two frames and the last of the 250 show the start, the step and that the buffer is
    // filled to its end.
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{249}}) {
      // Doubling the first left value recovers the source frame number, since the ramp holds half
      // of it. With step 2, frame 249 reads 9600 + 498 = 10098 and expects 5049.
      const std::int32_t source = 2 * c.first_left + c.step * static_cast<std::int32_t>(i);
      EXPECT_EQ(sample_at(buffer, i, 0), source / 2) << i;
      EXPECT_EQ(sample_at(buffer, i, 1), -(source / 2)) << i;
    }
  }
  // A size that is no whole sample frame: the tail is zeroed, not written past.
  std::fill(buffer.begin(), buffer.end(), 0xee);
  EXPECT_TRUE(l.fill_audio(15, 2500, 1.0, buffer.data(), 999, false));
  // 999 bytes hold 249 whole frames, 996 bytes; the three bytes left over are zeroed and byte 999
  // lies outside the given size.
  EXPECT_EQ(buffer[996], 0);
  EXPECT_EQ(buffer[998], 0);
  EXPECT_EQ(buffer[999], 0xee);
  // Without a rate the frames cannot be timed: silence.
  l.rate = 0;
  std::fill(buffer.begin(), buffer.end(), 0xee);
  // Still true: the result says that the layer has sound, even when what it writes is silence.
  EXPECT_TRUE(l.fill_audio(15, 2500, 1.0, buffer.data(), buffer.size(), false));
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(LayerAudio, SoundStillLoadingIsSilenceAndShowsItsProgress) {
  track_info l = layer_of(track_info::st_wave, 25);
  l.rate = 2500;
  l.audio = make_zeroed_wave_context({48000, 16, 2}, 192000);
  ASSERT_TRUE(l.audio);
  std::vector<std::uint8_t> buffer(400, 0xee);
  // Frame 3 lies inside the layer, so this silence comes from the zeroed sound and not from the
  // time being out of range.
  EXPECT_TRUE(l.fill_audio(3, 2500, 1.0, buffer.data(), buffer.size(), false));
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
  // Nothing decoded yet, although the silent bytes count as ready for playback.
  EXPECT_EQ(l.audio_load_progress(), 0.0);
  // 48000 of the 192000 bytes make up the quarter that the progress reports.
  const std::vector<std::uint8_t> quarter(48000, 1);
  l.audio->append(0, quarter.data(), quarter.size());
  EXPECT_DOUBLE_EQ(l.audio_load_progress(), 0.25);
}

}  // namespace
