// The playback clock: loop modes at the work-area ends, the one-frame limit, the sound
// ring as the clock, the mix with its gain and saturation, the transport operations and
// the preload requests.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/wave_context.h"
#include "state/audio_mix.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

using state_testing::fake_layers;
using state_testing::fake_ring;
using state_testing::fake_shell;
using state_testing::timed_layer;
using vkr::state;

TEST(PlaybackClock, LoopModesAtTheWorkAreaEnds) {
  struct {
    std::int32_t mode;
    bool forward;
    double head;
    double step;
    std::int32_t in, out;
    double head_after;
    bool playing_after, forward_after;
  } cases[] = {
      {2, true, 19.6, 0.8, 10, 20, 10.4, true, true},
      {1, true, 99.5, 1.0, 0, 100, 99.5, true, false},
      {0, true, 99.5, 1.0, 0, 100, 100.0, false, true},
      {2, true, 12.0, 0.5, 10, 20, 12.5, true, true},
      {0, false, 10.5, 1.0, 10, 20, 10.0, false, false},
      {1, false, 10.5, 1.0, 10, 20, 10.5, true, true},
      {2, false, 10.5, 1.0, 10, 20, 19.5, true, false},
      {2, false, 15.0, 0.5, 10, 20, 14.5, true, false},
      // A play head outside the work area starts at its beginning, or backward at its end.
      {2, true, 50.0, 0.5, 10, 20, 10.5, true, true},
      {2, false, 5.0, 0.5, 10, 20, 19.5, true, false},
      // An unknown mode runs past the end.
      {5, true, 19.6, 0.8, 10, 20, 20.4, true, true},
      {5, false, 10.5, 1.0, 10, 20, 9.5, true, false},
      // Steps above one frame, drops allowed.
      {2, true, 18.0, 5.0, 10, 20, 13.0, true, true},
      {1, true, 18.0, 5.0, 10, 20, 17.0, true, false},
  };
  for (const auto& c : cases) {
    fake_layers layers;
    state s(nullptr, &layers);
    s.set_fps(100);  // a step of e seconds is e frames
    s.set_can_drop_frames(true);
    s.set_work_area_out(c.out);
    s.set_work_area_in(c.in);
    s.set_loop_mode(c.mode);
    s.set_current_frame(c.head);
    c.forward ? s.play_forward() : s.play_backward();
    s.advance(c.step, false);
    EXPECT_NEAR(s.current_frame(), c.head_after, 1e-9) << c.mode << " " << c.head;
    EXPECT_EQ(s.is_playing(), c.playing_after) << c.mode << " " << c.head;
    EXPECT_EQ(s.is_forward(), c.forward_after) << c.mode << " " << c.head;
  }
}

TEST(PlaybackClock, OneFramePerTickUnlessDropsAreAllowed) {
  state s;
  s.play_forward();
  s.advance(0.04, false);
  EXPECT_NEAR(s.current_frame(), 1.0, 1e-12);
  s.advance(0.2, false);
  EXPECT_NEAR(s.current_frame(), 2.0, 1e-12);
  s.set_can_drop_frames(true);
  s.advance(0.2, false);
  EXPECT_NEAR(s.current_frame(), 7.0, 1e-12);
  // Held, stopped or without time the head stays.
  s.advance(0.04, true);
  s.advance(0.0, false);
  EXPECT_NEAR(s.current_frame(), 7.0, 1e-12);
  s.toggle_pause();
  s.advance(0.04, false);
  EXPECT_NEAR(s.current_frame(), 7.0, 1e-12);
}

// Ticks of 44 and 36 ms at 25 frames a second: each shows the next frame, where dropping the
// late tick's extra time would show every other early tick's frame twice. A run of slow ticks
// carries only a quarter frame.
TEST(PlaybackClock, JitterOfTheTicksCostsNoFrames) {
  state s;
  s.set_work_area_out(1000);
  s.play_forward();
  for (int k = 0; k < 20; ++k) s.advance(k % 2 ? 0.036 : 0.044, false);
  EXPECT_NEAR(s.current_frame(), 20.0, 1e-9);
  for (int k = 0; k < 10; ++k) s.advance(0.08, false);
  EXPECT_NEAR(s.current_frame(), 30.0, 1e-9);
  s.advance(0.02, false);  // half a frame and the quarter kept
  EXPECT_NEAR(s.current_frame(), 30.75, 1e-9);
  s.toggle_pause();  // a stop forgets what was kept
  s.advance(0.08, false);
  s.toggle_pause();
  s.advance(0.02, false);
  EXPECT_NEAR(s.current_frame(), 31.25, 1e-9);
}

TEST(PlaybackClock, PlayOnceStopsAtTheEndAndStartsOver) {
  state s;
  s.set_loop_mode(0);
  s.set_work_area_out(10);
  s.set_current_frame(9.5);
  s.play_forward();
  s.advance(0.04, false);
  EXPECT_EQ(s.current_frame(), 10.0);
  EXPECT_FALSE(s.is_playing());
  s.play_forward();
  EXPECT_EQ(s.current_frame(), 0.0);
  EXPECT_TRUE(s.is_playing_forward());
  s.play_forward();  // again in its own direction: stop
  EXPECT_FALSE(s.is_playing());
  s.set_current_frame(0);
  s.play_backward();  // at the beginning, play once backward starts at the end
  EXPECT_EQ(s.current_frame(), 10.0);
  EXPECT_TRUE(s.is_playing_backward());
  s.reverse_playback_direction();
  EXPECT_TRUE(s.is_playing_forward());
}

TEST(PlaybackClock, TransportSteps) {
  state s;
  s.set_current_frame(249.6);
  s.next_frame();
  EXPECT_EQ(s.current_frame(), 250.0);
  EXPECT_EQ(s.display_frame(), 249.999);
  s.set_current_frame(0.4);
  s.prev_frame();
  EXPECT_EQ(s.current_frame(), 0.0);
  s.set_current_frame(7.5);
  s.play_forward();
  s.prev_frame();  // 7.5 rounds to 8
  EXPECT_EQ(s.current_frame(), 7.0);
  EXPECT_FALSE(s.is_playing());
  s.set_work_area_out(100);
  s.set_work_area_in(20);
  s.play_forward();
  s.first_frame();
  EXPECT_EQ(s.current_frame(), 20.0);
  EXPECT_FALSE(s.is_playing());
  s.last_frame();
  EXPECT_EQ(s.current_frame(), 99.0);  // the end is exclusive
  s.set_current_frame(42.9);
  s.workarea_set_begin();
  s.set_current_frame(60.9);
  s.workarea_set_end();
  EXPECT_EQ(s.work_area_in(), 42);
  EXPECT_EQ(s.work_area_out(), 60);
  for (int m : {0, 1, 2, 0}) {
    s.toggle_repeat();
    EXPECT_EQ(s.loop_mode(), m);
  }
  s.set_loop_mode(7);
  s.toggle_repeat();
  EXPECT_EQ(s.loop_mode(), 7);
}

TEST(PlaybackClock, RateSteps) {
  struct {
    std::int32_t from, up, down;
  } cases[] = {
      {2500, 2600, 2400}, {2300, 2398, 2200}, {2398, 2400, 2300}, {2400, 2500, 2398},
      {2900, 2997, 2800}, {2997, 3000, 2900}, {3000, 3100, 2997}, {5900, 5994, 5800},
      {5994, 6000, 5900}, {6000, 6100, 5994}, {150, 200, 100},    {100, 200, 100},
      {1, 100, 1},
  };
  for (const auto& c : cases) {
    state s;
    s.set_fps(c.from);
    s.increase_fps();
    EXPECT_EQ(s.fps(), c.up) << c.from;
    s.set_fps(c.from);
    s.decrease_fps();
    EXPECT_EQ(s.fps(), c.down) << c.from;
  }
  state s;
  s.set_default_fps(-3);
  EXPECT_EQ(s.default_fps(), 1);
}

TEST(PlaybackClock, PreloadRequests) {
  fake_layers layers;
  fake_shell shell;
  state s(&shell, &layers);
  track_info hidden = timed_layer(0, 250);
  hidden.visible = false;
  s.add_layer(hidden, false);
  s.add_layer(timed_layer(0, 250), false);
  const std::int32_t shown = s.layer_at(0).id;

  s.preload_ahead();
  EXPECT_EQ(layers.scheduled, (std::vector<std::int32_t>{83, 41, 20, 10, 5, 2, 1}));
  EXPECT_EQ(layers.scheduled_ids, std::vector<std::int32_t>(7, shown));

  s.set_work_area_out(8);
  layers.scheduled.clear();
  s.set_current_frame(2.5);
  s.preload_around();  // farthest first, one behind for every third ahead, the head last
  EXPECT_EQ(layers.scheduled, (std::vector<std::int32_t>{7, 6, 5, 1, 4, 3, 2}));
  layers.scheduled.clear();
  s.set_current_frame(6);
  s.preload_around();
  EXPECT_EQ(layers.scheduled, (std::vector<std::int32_t>{3, 2, 1, 5, 0, 7, 6}));
  layers.scheduled.clear();
  s.preload_frame(8);
  s.preload_frame(-1);
  EXPECT_TRUE(layers.scheduled.empty());

  s.restart_preload();
  EXPECT_EQ(shell.queue_clears, 1);
  EXPECT_EQ(shell.trims, std::vector<std::int32_t>(32, 40));
  ASSERT_EQ(layers.preloads.size(), 1u);
  EXPECT_EQ(layers.preloads[0], (fake_layers::preload_call{shown, 6, 8, false}));
  layers.preloads.clear();
  s.preload_all_layers();
  EXPECT_EQ(layers.preloads.size(), 2u);

  // With caching off nothing is asked for.
  layers.preloads.clear();
  layers.scheduled.clear();
  s.toggle_disable_caching_globally();
  s.preload_ahead();
  s.preload_around();
  s.restart_preload();
  s.preload_all_layers();
  EXPECT_TRUE(layers.scheduled.empty());
  EXPECT_TRUE(layers.preloads.empty());
  EXPECT_EQ(shell.queue_clears, 1);
}

TEST(PlaybackClock, ExternalOutputClock) {
  fake_shell shell;
  state s(&shell);
  shell.output_running = true;
  shell.frame_step = 0.08;
  s.set_can_drop_frames(true);
  s.play_forward();
  s.advance(0.01, false);
  EXPECT_NEAR(s.current_frame(), 2.0, 1e-12);
  EXPECT_EQ(shell.frame_steps, 1);
}

TEST(MixArithmetic, GainAndSaturationMatchTheScalarRule) {
  EXPECT_EQ(mix_gain(100, 100), 256);
  EXPECT_EQ(mix_gain(100, 50), 128);
  EXPECT_EQ(mix_gain(33, 77), 65);  // floor(33 x 77 x 256 / 10000) = floor(65.05)
  EXPECT_EQ(mix_gain(200, 100), 256);
  EXPECT_EQ(mix_gain(-5, 100), 0);
  const std::int16_t samples[] = {0, 1,  -1,    1000,   -1001, 32767,  -32768, 12345, -20000, 7,
                                  9, 11, 30000, -30000, 16384, -16385, 3,      5,     101};
  const std::size_t n = std::size(samples);
  for (std::int32_t g : {0, 1, 65, 128, 255, 256}) {
    for (std::int16_t base : {0, 20000, -20000}) {
      std::vector<std::uint8_t> mix(2 * n), src(2 * n);
      for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&src[2 * i], &samples[i], 2);
        std::memcpy(&mix[2 * i], &base, 2);
      }
      mix_add(mix.data(), src.data(), n, g);
      for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t x = samples[i];
        const std::int32_t scaled = g >= 256 ? x : ((x * (g * 128)) >> 16) * 2;
        const std::int32_t expected = std::clamp(base + scaled, -32768, 32767);
        std::int16_t got;
        std::memcpy(&got, &mix[2 * i], 2);
        EXPECT_EQ(got, expected) << "gain " << g << " base " << base << " sample " << x;
      }
    }
  }
}

class SoundClock : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ring.device, nullptr);
    s.set_layer_services(&layers);
    track_info a = timed_layer(0, 250);
    a.audible = true;
    a.audio = make_wave_context({48000, 16, 2}, std::vector<std::uint8_t>(4, 0));
    s.add_layer(a, false);
    track_info b = a;
    b.renew_id();
    s.add_layer(b, false);
    layers.sounding = {s.layer_at(0).id, s.layer_at(1).id};
  }

  // One tick of 0.04 s, the ring having played 1920 bytes (0.01 s) since the last.
  void tick(bool hold = false) {
    position = (position + 1920) % 192000;
    ring.device->set_play_position(position);
    s.advance(0.04, hold);
  }
  // The ring's sample at the current write position.
  std::int16_t written() const { return ring.sample((position + audio_write_lead) % 192000); }

  fake_ring ring;
  fake_layers layers;
  state s;
  std::uint32_t position = 0;
};

TEST_F(SoundClock, TheRingPositionDrivesThePlayHead) {
  s.play_forward();
  ring.device->set_play_position(9600);  // the write position moved 19200 bytes: 0.1 s
  s.advance(0.04, false);
  EXPECT_NEAR(s.current_frame(), 2.5, 1e-12);  // not limited to one frame
  ring.device->set_play_position(4800);        // wrapped: 192000 - 19200 + 14400 bytes
  s.advance(0.04, false);
  EXPECT_NEAR(s.current_frame(), 2.5 + 25 * 187200 / 192000.0, 1e-9);
  // A tick of 0.9 s or more keeps its own time.
  const double before = s.current_frame();
  s.advance(1.5, false);
  EXPECT_NEAR(s.current_frame(), before + 37.5, 1e-9);
  EXPECT_EQ(layers.fill_speeds, std::vector<double>(6, 1.0));
  // The play position does not move: no time passed, nothing moves or is written.
  const int writes = ring.device->writes();
  s.advance(0.04, false);
  EXPECT_NEAR(s.current_frame(), before + 37.5, 1e-9);
  EXPECT_EQ(ring.device->writes(), writes);
}

TEST_F(SoundClock, MixGainAndSaturation) {
  s.play_forward();
  layers.sample_value = 1000;
  tick();
  EXPECT_EQ(written(), 2000);
  EXPECT_EQ(ring.sample((position + 192000 - 2) % 192000), 2000);  // up to the play position
  layers.sample_value = 30000;
  tick();
  EXPECT_EQ(written(), 32767);
  layers.sample_value = -1001;
  s.set_volume(50);
  tick();
  EXPECT_EQ(written(), -1004);  // twice ((-1001 x 16384) >> 16) x 2
  s.layer_at(1).audible = false;
  s.set_volume(100);
  tick();
  EXPECT_EQ(written(), -1001);
}

TEST_F(SoundClock, SilenceWhileHeldStoppedOrBackward) {
  s.play_forward();
  tick();
  ASSERT_EQ(written(), 2000);
  const double held = s.current_frame();
  tick(true);
  EXPECT_EQ(written(), 0);
  EXPECT_EQ(s.current_frame(), held);
  tick();
  ASSERT_EQ(written(), 2000);
  s.play_backward();
  const double before = s.current_frame();
  tick();
  EXPECT_EQ(written(), 0);
  EXPECT_NEAR(s.current_frame(), before - 1.0, 1e-12);  // backward: elapsed time, one frame
  s.toggle_pause();
  tick();
  EXPECT_EQ(written(), 0);
}

TEST_F(SoundClock, SlowedPictureSlowsTheSound) {
  // No layer holds decoded sound, so the sound does not drive the clock; one still fills.
  s.layer_at(0).audio.reset();
  s.layer_at(1).audio.reset();
  layers.sounding = {s.layer_at(0).id};
  s.play_forward();
  s.advance(0.2, false);
  ASSERT_EQ(layers.fill_speeds.size(), 1u);
  EXPECT_NEAR(layers.fill_speeds[0], 0.2, 1e-12);
  EXPECT_NEAR(s.current_frame(), 1.0, 1e-12);
}

}  // namespace
