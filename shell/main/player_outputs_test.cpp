// The running player's external outputs through the program's hook (the output command,
// the alpha, the playback step, the frame wait) and its window-fit command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "shell/main/player.h"
#include "shell/main/start_up.h"
#include "shell/main/window_fit.h"
#include "state/state_test_support.h"

namespace {

using output_config = state_services::output_config;

// An output that records what it was asked and answers what the test says.
struct fake_outputs final : vkr::app::external_outputs {
  bool accepts = true;
  output_config accepted{2, 0, 720, 480, 2997};  // a DV device below 576 rows
  bool is_running = false;
  std::vector<output_config> opened;
  int closes = 0;
  std::vector<std::int32_t> alphas;
  std::vector<std::uint32_t> waits;
  int windows_connected = 0, windows_gone = 0;

  bool running() const override { return is_running; }
  bool open(output_config& c) override {
    opened.push_back(c);
    if (!accepts) return false;
    c = accepted;
    is_running = true;
    return true;
  }
  void close() override {
    ++closes;
    is_running = false;
  }
  bool set_alpha(std::int32_t mode) override {
    alphas.push_back(mode);
    return mode != 2;  // this device keys internally only
  }
  void frame_step(double& elapsed) override { elapsed = 1.0 / 29.97; }
  void wait(std::uint32_t ms) override { waits.push_back(ms); }
  void connect_window(vkr::app::output_window_link link) override {
    ++(link.wait ? windows_connected : windows_gone);
  }
};

struct player_fixture : testing::Test {
  state_testing::fake_layers layer_ops;
  vkr::state s{nullptr, &layer_ops};
  vkr::command_registry commands{
      [](std::string_view key) { return std::u16string(key.begin(), key.end()); }};
  std::shared_ptr<fake_outputs> outputs = std::make_shared<fake_outputs>();
  vkr::app::program_parts parts = [this] {
    vkr::app::program_parts p;
    p.outputs = outputs;
    return p;
  }();
};

TEST_F(player_fixture, the_output_command_starts_and_stops_the_device_of_the_settings) {
  vkr::app::player p(s, commands, parts);
  s.set_ext_device(2);
  s.set_ext_alpha(1);
  s.set_mask_size(1280, 720);
  s.set_fps(2500);
  s.set_mask_transforms_enabled(true);
  EXPECT_FALSE(s.ext_output_active());

  s.toggle_ext_device();
  ASSERT_EQ(outputs->opened.size(), 1u);
  EXPECT_EQ(outputs->opened[0], (output_config{2, 1, 1280, 720, 2500}));
  EXPECT_TRUE(s.ext_output_active());
  // The state takes what the device accepted.
  EXPECT_EQ(s.ext_alpha(), 0);
  EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{720, 480}));
  EXPECT_EQ(s.fps(), 2997);
  EXPECT_FALSE(s.mask_transforms_enabled());
  // While it runs the device choice stays, the alpha goes to the device, and the playback
  // step takes the device's pace.
  s.set_ext_device(5);
  EXPECT_EQ(s.ext_device(), 2);
  s.set_ext_alpha(2);
  EXPECT_EQ(s.ext_alpha(), 0);  // refused
  s.set_ext_alpha(1);
  EXPECT_EQ(s.ext_alpha(), 1);
  EXPECT_EQ(outputs->alphas, (std::vector<std::int32_t>{2, 1}));
  s.add_layer(state_testing::timed_layer(0, 100), false);
  s.set_current_frame(0);
  s.play_forward();
  s.advance(0.5, false);  // the device delivered one frame, whatever the clock says
  EXPECT_NEAR(s.current_frame(), 1.0, 1e-9);

  s.toggle_ext_device();
  EXPECT_EQ(outputs->closes, 1);
  EXPECT_FALSE(s.ext_output_active());
  EXPECT_EQ(outputs->opened.size(), 1u);
}

TEST_F(player_fixture, a_device_that_does_not_start_leaves_the_state_as_it_was) {
  outputs->accepts = false;
  vkr::app::player p(s, commands, parts);
  s.set_ext_device(1);
  s.set_mask_size(1920, 1080);
  s.set_fps(2400);
  s.set_mask_transforms_enabled(true);
  s.toggle_ext_device();
  EXPECT_EQ(outputs->opened.size(), 1u);
  EXPECT_FALSE(s.ext_output_active());
  EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{1920, 1080}));
  EXPECT_EQ(s.fps(), 2400);
  EXPECT_TRUE(s.mask_transforms_enabled());
  // Nothing to close: the next toggle tries to start again.
  s.toggle_ext_device();
  EXPECT_EQ(outputs->closes, 0);
  EXPECT_EQ(outputs->opened.size(), 2u);
}

TEST_F(player_fixture, the_frame_wait_waits_on_the_running_output) {
  vkr::app::player p(s, commands, parts);
  s.set_fps(2500);
  // No output: the device is never waited on.
  p.frame_wait(10, 5, false);
  EXPECT_TRUE(outputs->waits.empty());
  s.toggle_ext_device();  // 29.97: a period of 33 ms
  ASSERT_TRUE(s.ext_output_active());
  p.frame_wait(10, 3, true);
  p.frame_wait(10, 40, true);  // the period is over: no wait
  EXPECT_EQ(outputs->waits, (std::vector<std::uint32_t>{30}));
}

TEST_F(player_fixture, without_outputs_none_runs) {
  vkr::app::program_parts none;
  vkr::app::player p(s, commands, none);
  s.set_mask_size(1280, 720);
  s.toggle_ext_device();
  EXPECT_FALSE(s.ext_output_active());
  EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{1280, 720}));
  EXPECT_FALSE(p.set_ext_alpha(1));
  p.frame_wait(10, 0, false);  // no window, no output: returns
}

TEST_F(player_fixture, the_output_closes_with_the_player) {
  {
    vkr::app::player p(s, commands, parts);
    s.toggle_ext_device();
  }
  EXPECT_EQ(outputs->closes, 1);
  EXPECT_EQ(outputs->windows_gone, 1);
}

TEST_F(player_fixture, resize_window_to_fit_needs_a_resizable_window) {
  vkr::app::player p(s, commands, parts);
  vkr::app::register_program_commands(commands, p);
  // No window yet: greyed, and running it does nothing.
  EXPECT_FALSE(commands.is_command_enabled("resize_window_to_fit"));
  EXPECT_TRUE(commands.execute_command("resize_window_to_fit"));
}

TEST_F(player_fixture, the_fit_asks_for_the_shown_picture_with_the_panels_and_the_strip) {
  vkr::app::main_window_glue glue(s);
  const int strip = 20;
  const vkr::platform::window_size client{940, 780};
  const int bars = 760 - vkr::app::compute_main_layout(s, {940, 760}).viewer_height;
  // Without a mask: what the composition covers at the zoom (1 here).
  const math::rect b = s.composition_bounds();
  ASSERT_GT(b.x1, b.x0);
  const vkr::platform::window_size shown = vkr::app::fit_client_size(glue, client, strip);
  EXPECT_EQ(shown.width, b.x1 - b.x0);
  EXPECT_EQ(shown.height, b.y1 - b.y0 + bars + strip);
  // A mask: its displayed size over the panels, under the strip.
  s.set_mask_size(720, 576);
  s.set_mask_type(vkr::state::mask_crop);
  if (!s.mask_shown()) s.toggle_mask();
  ASSERT_NE(s.mask_type(), 0);
  const math::point2<std::int32_t> mask = s.displayed_mask_size();
  const vkr::platform::window_size fit = vkr::app::fit_client_size(glue, client, strip);
  EXPECT_EQ(fit.width, mask.x);
  EXPECT_EQ(fit.height, mask.y + bars + strip);
}

}  // namespace

namespace {

TEST_F(player_fixture, the_viewer_learns_the_windows_focus) {
  std::function<bool()> in_foreground;
  parts.connect_viewer = [&](vkr::state&, ui::view_area&, vkr::app::viewer_canvas canvas) {
    in_foreground = std::move(canvas.in_foreground);
  };
  vkr::app::player p(s, commands, parts);
  ASSERT_TRUE(in_foreground);
  EXPECT_FALSE(in_foreground());  // no window, so not in the foreground
}

}  // namespace
