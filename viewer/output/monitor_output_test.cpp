// Tests of the monitor outputs: the order of the monitor list, which monitor a number
// chooses, the fitted size, the centre of a frame on the picture, and a real output window
// under a virtual X display.
#include "viewer/output/monitor_output.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "media/test_movies.h"
#include "platform/test_kits/private_display.h"
#include "viewer/output/ext_output.h"
#include "viewer/output/test_kits/output_test_support.h"

namespace vkr::output {
namespace {

using testing::memory_screen;

monitor_entry entry(int display, int x, int w, int h, bool primary = false) {
  return {display, {x, 0, w, h}, primary};
}

TEST(monitor_output, the_primary_moves_to_the_front_and_the_others_keep_their_order) {
  std::vector<monitor_entry> list = {entry(7, 0, 1, 1), entry(8, 1, 1, 1), entry(9, 2, 1, 1, true),
                                     entry(10, 3, 1, 1)};
  primary_first(list);
  std::vector<int> order;
  for (const auto& m : list) order.push_back(m.display);
  EXPECT_EQ(order, (std::vector<int>{9, 7, 8, 10}));
}

TEST(monitor_output, the_monitor_that_holds_the_main_window_is_never_chosen) {
  struct choice_case {
    int monitors;
    int number;
    int main_window;  // display of the main window, -1 none
    int want;         // index of the chosen entry, -1 none
  };
  const choice_case cases[] = {
      {2, 1, 0, 1},   // main window on the primary: the second monitor is entry 1
      {2, 1, 1, 0},   // main window on the secondary: the output goes to the primary
      {3, 2, 2, -1},  // the third toggles to entry 3, which is not there
      {4, 2, 2, 3},  {3, 2, 0, 2},   {1, 1, 0, -1},  // a single monitor
      {2, 1, -1, 1},                                 // no main window
      {2, 2, 0, -1}, {2, -1, 0, -1}, {0, 1, -1, -1},
  };
  for (const choice_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.monitors) + " monitors, number " + std::to_string(c.number) +
                 ", main window on " + std::to_string(c.main_window));
    std::vector<monitor_entry> list;
    for (int i = 0; i < c.monitors; ++i) list.push_back(entry(i, i * 1920, 1920, 1080, i == 0));
    EXPECT_EQ(choose_monitor(list, c.number, c.main_window), c.want);
  }
}

// Monitors of the sizes given, the primary reported second; the main window on display 10.
struct fake_desktop {
  memory_screen* screen = nullptr;
  std::vector<monitor_entry> opened;
  monitor_output output{
      monitor_system{[] {
                       return std::vector<monitor_entry>{entry(11, 1920, 1920, 1200),
                                                         entry(10, 0, 1600, 900, true),
                                                         entry(12, 3840, 1280, 1024)};
                     },
                     [] { return 10; },
                     [this](const monitor_entry& m) -> std::unique_ptr<monitor_screen> {
                       opened.push_back(m);
                       auto s = std::make_unique<memory_screen>(m.bounds.width, m.bounds.height);
                       screen = s.get();
                       return s;
                     }}};
};

TEST(monitor_output, fit_and_open_take_the_chosen_monitors_size) {
  fake_desktop desktop;
  const auto list = desktop.output.enum_monitors();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].display, 10);
  ext_output_config config{ext_device_secondary, 2, 1, 1, 2997};
  ASSERT_TRUE(desktop.output.fit(1, config));
  EXPECT_EQ(config, (ext_output_config{ext_device_secondary, 0, 1920, 1200, 2997}));
  ext_output_config third{ext_device_tertiary, 0, 1, 1, 2500};
  ASSERT_TRUE(desktop.output.fit(2, third));
  EXPECT_EQ(third.width, 1280);
  ext_output_config none{ext_device_tertiary, 1, 5, 6, 2500};
  EXPECT_FALSE(desktop.output.fit(3, none));
  EXPECT_EQ(none, (ext_output_config{ext_device_tertiary, 1, 5, 6, 2500}));

  ext_output_config open{ext_device_secondary, 2, 1, 1, 2997};
  ASSERT_TRUE(desktop.output.open(1, open));
  EXPECT_TRUE(desktop.output.running());
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0].bounds, (platform::display_bounds{1920, 0, 1920, 1200}));
  // Keying and rate stay; they have no effect on a monitor.
  EXPECT_EQ(open, (ext_output_config{ext_device_secondary, 2, 1920, 1200, 2997}));
  desktop.output.close();
  EXPECT_FALSE(desktop.output.running());
}

TEST(monitor_output, the_centre_of_the_frame_fills_the_picture) {
  fake_desktop desktop;
  ext_output_config config{ext_device_secondary, 0, 1, 1, 2500};
  ASSERT_TRUE(desktop.output.open(1, config));
  memory_screen& screen = *desktop.screen;
  // 2048 x 1556 on 1920 x 1200: offsets 64 and 178.
  desktop.output.send(testing::pattern_frame(2048, 1556));
  EXPECT_EQ(screen.presented, 1);
  int wrong = 0;
  for (int y = 0; y < 1200; y += 3)
    for (int x = 0; x < 1920; x += 7) {
      const std::uint8_t* p = screen.at(x, y);
      wrong += p[0] != testing::pattern_b(x + 64, y + 178) ||
               p[1] != testing::pattern_g(x + 64, y + 178) ||
               p[2] != testing::pattern_r(x + 64, y + 178);
    }
  EXPECT_EQ(wrong, 0);
  // Too small in one dimension, unreadable, or a picture that cannot be restored: skipped.
  desktop.output.send(testing::pattern_frame(1920, 1199));
  desktop.output.send(img::image("L", 8, 2048, 2048));
  screen.restore_ok = false;
  desktop.output.send(testing::pattern_frame(1920, 1200));
  EXPECT_EQ(screen.presented, 1);
  EXPECT_EQ(screen.unlocked, 2);  // the refused copy gave its picture back
}

// The screen of the virtual display as B, G, R bytes, rows top first; empty on failure.
std::vector<std::uint8_t> capture_screen(int w, int h) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("vkr_screen_" + std::to_string(::getpid()) + ".rgb");
  if (media::test::run_program(
          {"import", "-window", "root", "-depth", "8", "bgr:" + file.string()}) != 0)
    return {};
  auto bytes = media::test::read_file(file);
  std::filesystem::remove(file);
  if (bytes.size() != static_cast<std::size_t>(w) * h * 3) return {};
  return bytes;
}

TEST(monitor_window, an_output_window_shows_the_composed_picture_on_its_monitor) {
  VKR_ON_PRIVATE_DISPLAY("1280x480x24");
  // This child process runs only this test: the software renderer starts in a fraction of the
  // time the OpenGL one takes on a virtual display.
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  const auto displays = platform::list_displays();
  if (displays.empty()) GTEST_SKIP() << "the window system gives no display";
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].bounds, (platform::display_bounds{0, 0, 1280, 480}));
  EXPECT_TRUE(displays[0].primary);

  // The desktop as it is: one monitor, so no second one to show on.
  monitor_output real;
  ext_output_config single{ext_device_secondary, 0, 1, 1, 2500};
  EXPECT_FALSE(real.open(1, single));

  // Two monitors side by side on the virtual screen, the main window on the left one.
  monitor_system two = desktop_monitor_system();
  two.list_monitors = [] {
    return std::vector<monitor_entry>{entry(0, 0, 640, 480, true), entry(1, 640, 640, 480)};
  };
  two.main_window_display = [] { return 0; };
  monitor_output monitors(std::move(two));
  ext_output_switch outputs({nullptr, nullptr, nullptr, &monitors, nullptr});
  ext_output_config config{ext_device_secondary, 1, 100, 100, 2500};
  ASSERT_TRUE(outputs.open(config));
  EXPECT_EQ(config, (ext_output_config{ext_device_secondary, 1, 640, 480, 2500}));

  // The viewer is smaller than the output, so it composes into an output picture.
  testing::fake_viewer viewer;
  img::image canvas("BGRAZ", 8, 400, 300);
  for (int i = 0; i < 3; ++i) {
    viewer.paint(canvas, testing::compose_pattern, outputs);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(viewer.output_image.width, 640);
  EXPECT_EQ(canvas.planes[0][0], testing::pattern_b(120, 90));  // the canvas shows the centre

  const auto shown = capture_screen(1280, 480);
  ASSERT_FALSE(shown.empty()) << "the screen could not be captured";
  int wrong = 0, left_lit = 0;
  for (int y = 0; y < 480; y += 5)
    for (int x = 0; x < 1280; x += 3) {
      const std::uint8_t* p = &shown[(static_cast<std::size_t>(y) * 1280 + x) * 3];
      if (x < 640) {
        left_lit += p[0] | p[1] | p[2] ? 1 : 0;
      } else {
        wrong += p[0] != testing::pattern_b(x - 640, y) || p[1] != testing::pattern_g(x - 640, y) ||
                 p[2] != testing::pattern_r(x - 640, y);
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(left_lit, 0);  // the main window's monitor is left alone

  outputs.close();
  EXPECT_FALSE(outputs.running());
  const auto after = capture_screen(1280, 480);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[(static_cast<std::size_t>(240) * 1280 + 960) * 3 + 1], 0);  // the window is gone
}

}  // namespace
}  // namespace vkr::output
