// The state's output command and the viewer's frames over one output switch, as the program
// joins them: a monitor output in memory is opened from the settings, shown each composed
// frame, and closed again; the wait ends on input once the window's wait is joined.
#include "viewer/ext_output_link.h"

#include <gtest/gtest.h>

#include "state/state.h"
#include "state/state_test_support.h"
#include "viewer/compose_test_support.h"
#include "viewer/output/test_kits/output_test_support.h"
#include "viewer/preview_area.h"
#include "viewer/state_view.h"

namespace vkr {
namespace {

using output::testing::memory_screen;

// The state's services as the program forwards them.
struct link_services final : state_services {
  explicit link_services(ext_output_link& l) : link(l) {}
  bool ext_output_running() const override { return link.running(); }
  bool open_ext_output(output_config& c) override { return link.open(c); }
  void close_ext_output() override { link.close(); }
  bool set_ext_alpha(std::int32_t mode) override { return link.set_alpha(mode); }
  void ext_output_frame_step(double& e) override { link.frame_step(e); }
  ext_output_link& link;
};

// The main window on display 0 and one more monitor of 40 x 30 beside it.
struct joined {
  memory_screen* screen = nullptr;
  int opened = 0;
  output::monitor_output monitors{output::monitor_system{
      [] {
        return std::vector<output::monitor_entry>{{0, {0, 0, 800, 600}, true},
                                                  {1, {800, 0, 40, 30}, false}};
      },
      [] { return 0; },
      [this](const output::monitor_entry& m) -> std::unique_ptr<output::monitor_screen> {
        ++opened;
        auto s = std::make_unique<memory_screen>(m.bounds.width, m.bounds.height);
        screen = s.get();
        return s;
      }}};
  output::ext_output_switch outputs{{nullptr, nullptr, nullptr, &monitors, nullptr}};
  ext_output_link link{outputs};
  link_services services{link};
  state_testing::fake_layers layer_ops;
  state s{&services, &layer_ops};
  switch_frame_output frames{outputs};
  state_view view{s};
  preview_hooks hooks;
  preview_area viewer{view, frames, hooks};

  void paint() {
    img::image canvas = test::canvas(24, 16), output;
    viewer.draw_view(canvas, output, 0, 0);
  }
};

TEST(ext_output_link, the_output_command_opens_the_monitor_and_the_viewer_feeds_it) {
  joined j;
  j.s.set_ext_device(output::ext_device_secondary);
  j.s.set_mask_size(720, 576);
  j.s.set_fps(2500);
  j.paint();
  EXPECT_EQ(j.opened, 0);

  j.s.toggle_ext_device();
  ASSERT_TRUE(j.s.ext_output_active());
  ASSERT_NE(j.screen, nullptr);
  // The state takes the monitor's size; the viewer's frame goes to it.
  EXPECT_EQ(j.s.mask_size(), (math::point2<std::int32_t>{40, 30}));
  EXPECT_EQ(j.frames.frame_size(), (math::point2<int>{40, 30}));
  j.paint();
  j.paint();
  EXPECT_EQ(j.screen->presented, 2);

  j.s.toggle_ext_device();
  EXPECT_FALSE(j.s.ext_output_active());
  EXPECT_FALSE(j.monitors.running());
  EXPECT_FALSE(j.frames.running());
}

TEST(ext_output_link, a_device_that_cannot_start_changes_nothing) {
  joined j;
  // There is no third monitor, and no card behind the other devices.
  for (const std::int32_t device : {output::ext_device_tertiary, output::ext_device_decklink,
                                    output::ext_device_vtoaster, output::ext_device_bluefish}) {
    j.s.set_ext_device(device);
    j.s.set_mask_size(720, 576);
    j.s.set_fps(2500);
    j.s.toggle_ext_device();
    EXPECT_FALSE(j.s.ext_output_active()) << device;
    EXPECT_EQ(j.s.mask_size(), (math::point2<std::int32_t>{720, 576})) << device;
    EXPECT_EQ(j.s.fps(), 2500) << device;
  }
  EXPECT_EQ(j.opened, 0);
  state_services::output_config c{output::ext_device_tertiary, 1, 720, 576, 2500};
  EXPECT_FALSE(j.link.open(c));
  EXPECT_EQ(c, (state_services::output_config{output::ext_device_tertiary, 1, 720, 576, 2500}));
}

TEST(ext_output_link, the_wait_ends_on_the_windows_input_once_joined) {
  joined j;
  j.s.set_ext_device(output::ext_device_secondary);
  j.s.toggle_ext_device();
  ASSERT_TRUE(j.link.running());
  std::vector<std::uint32_t> asked;
  j.link.connect_window(
      [&asked](std::uint32_t ms) {
        asked.push_back(ms);
        return true;  // input came at once
      },
      [] {});
  j.link.wait(5000);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_LE(asked[0], 5000u);
  // Forgotten with the window: the wait ends on its timeout alone.
  j.link.connect_window({}, {});
  j.link.wait(1);
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace vkr
