// Headless playback of real files: a composition of a PNG sequence under a still, played
// forward, backward, looping, ping-pong and once by the clock with synthetic tick times,
// each tick's frames fetched through the frame cache and composited as the viewer does.
#include <gtest/gtest.h>

#include <vector>

#include "cache/frame_cache.h"
#include "color/composite.h"
#include "formats/format.h"
#include "formats/test_files.h"
#include "state/state.h"

namespace {

using vkr::state;

// A 4 x 3 picture of one grey value; the still's left column is transparent.
void write_grey(const std::string& path, std::uint8_t value, bool alpha) {
  img::image p(alpha ? "BGRA" : "BGR", 8, 4, 3);
  p.fill_bgra(value, value, value, 255);
  if (alpha)
    for (int y = 0; y < 3; ++y) p.planes[3][static_cast<std::size_t>(y) * 4] = 0;
  img::export_image(p, path.c_str());
}

class HeadlessPlayback : public testing::Test {
 protected:
  void SetUp() override {
    cache_clear();
    track_info still;
    still.kind = track_info::st_image;
    still.path = dir.file("still.png");
    write_grey(still.path, 200, true);
    still.source_frame_count = 1;
    still.length_scale = 4;
    still.width = 4;
    still.height = 3;
    still.visible = true;
    still.alpha_mode = img::alpha_type::normal;
    still.frame_states.assign(1, track_info::fs_unknown);

    track_info sequence;
    sequence.kind = track_info::st_sequence;
    sequence.path = dir.file("");
    for (int i = 0; i < 4; ++i) {
      sequence.file_names.push_back("f" + std::to_string(i) + ".png");
      write_grey(dir.file(sequence.file_names.back()), static_cast<std::uint8_t>(40 * i), false);
    }
    sequence.source_frame_count = 4;
    sequence.width = 4;
    sequence.height = 3;
    sequence.visible = true;
    sequence.frame_states.assign(4, track_info::fs_unknown);

    s.add_layer(sequence, false);
    s.add_layer(still, false);  // on top
  }
  void TearDown() override { cache_clear(); }

  // The composited picture of the frame shown, bottom layer first, as two samples: the
  // still's transparent column shows the sequence, the rest shows the still.
  std::pair<int, int> shown() {
    img::image canvas("BGR", 8, 4, 3);
    canvas.fill_bgra(7, 7, 7, 0);
    for (std::size_t i = s.layer_count(); i-- > 0;) {
      track_info& l = s.layer_at(i);
      const img::image* p = l.frame_image(s.display_frame(), s.cache_resolution(),
                                          s.caching_disabled(), s.layer_view());
      if (p) img::composite(canvas, *p, {2, 1}, l.alpha_mode, l.blend_mode, l.depth_mode, 100);
    }
    return {canvas.planes[0][0], canvas.planes[0][1]};
  }

  // The sequence's grey values seen over ticks of the given seconds.
  std::vector<int> play(int ticks, double seconds) {
    std::vector<int> seen;
    for (int i = 0; i < ticks; ++i) {
      s.advance(seconds, false);
      const auto [left, right] = shown();
      EXPECT_NEAR(right, 200, 1);  // blending at full alpha may lose one step
      seen.push_back(left);
    }
    return seen;
  }

  img::testing::temp_dir dir;
  state s;
};

TEST_F(HeadlessPlayback, ForwardBackwardAndLooping) {
  ASSERT_EQ(s.length(), 10);  // fitted to the first layer: four frames, at least ten
  ASSERT_EQ(s.work_area_out(), 4);
  EXPECT_EQ(shown().first, 0);

  s.play_forward();
  EXPECT_EQ(play(6, 0.04), (std::vector<int>{40, 80, 120, 0, 40, 80}));
  s.play_backward();
  EXPECT_EQ(play(5, 0.04), (std::vector<int>{40, 0, 120, 80, 40}));

  // Ping-pong at three quarters of a frame a tick: the head turns at the end.
  s.set_loop_mode(1);
  s.set_current_frame(2);
  s.play_forward();
  EXPECT_EQ(play(6, 0.03), (std::vector<int>{80, 120, 120, 120, 80, 40}));
  EXPECT_TRUE(s.is_playing_backward());

  // Play once: stops at the end of the work area.
  s.set_loop_mode(0);
  s.set_current_frame(2);
  s.play_forward();
  EXPECT_EQ(play(1, 0.04), std::vector<int>{120});
  s.advance(0.04, false);
  s.advance(0.04, false);
  EXPECT_FALSE(s.is_playing());
  EXPECT_EQ(s.current_frame(), 4.0);
  EXPECT_EQ(shown(), (std::pair<int, int>{7, 7}));  // both layers end at frame 4

  // Half resolution reads the frames again at their reduced size.
  s.cycle_cache_resolution();
  s.set_current_frame(1);
  const img::image* p = s.layer_at(1).frame_image(s.display_frame(), s.cache_resolution(),
                                                  s.caching_disabled(), s.layer_view());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->width, 2);
  EXPECT_EQ(p->planes[0][0], 40);
}

}  // namespace
