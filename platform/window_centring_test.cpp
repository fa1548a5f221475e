/*
 * Checks the centring arithmetic on plain numbers, then the desktop lookup without a display, then
 * a real move on a private display. The last one polls the window's frame while taking its events,
 * since a requested position may not be reported at once.
 */
#include "platform/window_centring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/test_kits/private_display.h"

namespace {

using namespace vkr::platform;

// In the odd case the frame is 101 by 51, so (1000 - 101) / 2 gives 449 and (500 - 51) / 2 gives
// 224; its own corner (7, 9) plays no part.
TEST(window_centring, the_origin_centres_and_halves_truncate_toward_zero) {
  const struct {
    window_rect frame, reference;
    window_point expected;
  } cases[] = {
      {{0, 0, 100, 50}, {0, 0, 1000, 500}, {450, 225}},
      {{7, 9, 108, 60}, {0, 0, 1000, 500}, {449, 224}},        // odd sizes: the half truncates
      {{0, 0, 100, 50}, {-1920, 200, 0, 1280}, {-1010, 715}},  // a display left of the primary
      // Larger than the reference: the overhang halves toward zero, -5 / 2 = -2.
      {{0, 0, 105, 60}, {10, 20, 110, 75}, {8, 18}},
      {{0, 0, 100, 50}, {0, 0, 100, 50}, {0, 0}},
  };
  for (const auto& c : cases) {
    const window_point got = centred_origin(c.frame, c.reference);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
  }
}

TEST(window_centring, the_desktop_is_unknown_before_the_video_system_starts) {
  VKR_WITHOUT_DISPLAY();
  EXPECT_FALSE(desktop_rect().has_value());
}

TEST(window_centring, a_window_moves_to_the_desktops_centre_keeping_its_size) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  window w({"velkaro centring test"});
  // A frame of 641 by 481, so both halves truncate: the centred corner is (319, 271).
  w.set_frame_rect({10, 20, 651, 501});
  w.show();
  const auto desktop = desktop_rect();
  ASSERT_TRUE(desktop.has_value());
  EXPECT_EQ(desktop->width(), 1280);
  EXPECT_EQ(desktop->height(), 1024);
  // Gives up after 200 rounds of 10 ms without failing; the expectations that follow report a
  // window that never got there.
  const auto settle = [&](auto done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      window_event e;
      while (w.next_event(e)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  settle([&] { return w.frame_rect().left == 10 && w.frame_rect().width() == 641; });
  const window_rect before = w.frame_rect();
  centre_window(w);
  const window_point expected = centred_origin(before, *desktop);
  settle([&] { return w.frame_rect().left == expected.x; });
  const window_rect after = w.frame_rect();
  EXPECT_EQ(after.left, expected.x);
  EXPECT_EQ(after.top, expected.y);
  EXPECT_EQ(after.width(), before.width());
  EXPECT_EQ(after.height(), before.height());
  w.destroy();
  centre_window(w);  // a destroyed window: nothing
}

}  // namespace
