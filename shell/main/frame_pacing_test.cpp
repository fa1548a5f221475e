// The idle tick's pacing rules as tables.
#include "shell/main/frame_pacing.h"

#include <gtest/gtest.h>

#include "shell/main/version.h"

namespace {

using vkr::app::frame_wait_plan;
using on = frame_wait_plan::on;

TEST(frame_pacing, vsync_settings_give_the_wait_modes) {
  EXPECT_EQ(vkr::app::vsync_wait_mode(false, 1), 0);
  EXPECT_EQ(vkr::app::vsync_wait_mode(true, 0), 1);
  EXPECT_EQ(vkr::app::vsync_wait_mode(true, 1), 2);
  EXPECT_EQ(vkr::app::vsync_wait_mode(true, 2), 3);
  EXPECT_EQ(vkr::app::vsync_wait_mode(true, 7), 1);
}

TEST(frame_pacing, the_wait_is_the_rest_of_the_frame_period) {
  struct row {
    int fps_x100;
    std::uint32_t spent;
    int mode;
    bool foreground;
    int cpu_use;
    on wait;
    std::uint32_t ms;
  } rows[] = {
      {2500, 0, 0, true, 1, on::messages, 40},    // 25 frames a second
      {2500, 15, 0, false, 0, on::messages, 25},  // the tick's own time counts
      {2997, 0, 0, true, 1, on::messages, 33},    // 33.37 ms, truncated
      {500, 0, 0, true, 1, on::messages, 100},    // never slower than 10 a second
      {-100, 0, 0, true, 1, on::messages, 100},   // a broken rate too
      {2500, 40, 0, true, 1, on::nothing, 0},     // the frame is due
      {2500, 500, 4, true, 1, on::nothing, 0},    // long overdue: no wrap-around
      {2500, 0, 4, true, 0, on::presenter, 40},   // the vertical blank paces
      {2500, 0, 5, false, 1, on::presenter, 40},
      {2500, 0, 1, true, 0, on::nothing, 0},     // spins in the foreground
      {2500, 0, 1, false, 0, on::messages, 40},  // but not in the background
  };
  for (const row& r : rows) {
    const frame_wait_plan p =
        vkr::app::plan_frame_wait(r.fps_x100, r.spent, r.mode, r.foreground, r.cpu_use);
    EXPECT_EQ(p.wait, r.wait) << r.fps_x100 << " " << r.spent << " " << r.mode;
    EXPECT_EQ(p.ms, r.ms) << r.fps_x100 << " " << r.spent << " " << r.mode;
  }
}

// A tick that starts late waits that much less, so the ticks keep the rate on average; no more
// than a quarter period is carried, so a slow frame slows playback instead of being caught up.
TEST(frame_pacing, a_late_tick_waits_less) {
  vkr::app::tick_schedule ticks;
  struct step {
    std::uint32_t tick_ms, late;
  } steps[] = {{40, 0}, {41, 1}, {41, 2}, {38, 0}, {38, 0}, {43, 3},
               {39, 2}, {90, 10}, {40, 10}, {30, 0}, {0, 0}};
  for (const step& t : steps) EXPECT_EQ(ticks.late_ms(t.tick_ms, 40), t.late) << t.tick_ms;
  struct row {
    std::uint32_t spent, late, ms;
    on wait;
  } rows[] = {{15, 3, 22, on::messages}, {15, 25, 15, on::messages}, {35, 6, 0, on::nothing}};
  for (const row& r : rows) {
    const frame_wait_plan p = vkr::app::plan_frame_wait(2500, r.spent, 0, false, 0, false, r.late);
    EXPECT_EQ(p.wait, r.wait) << r.spent << " " << r.late;
    EXPECT_EQ(p.ms, r.ms) << r.spent << " " << r.late;
  }
}

TEST(version, titles_carry_the_version_and_the_file_name) {
  const std::string v = vkr::app::version_string();
  EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 3) << v;
  EXPECT_EQ(vkr::app::product_title(), "Velkaro 64 " + v);
  EXPECT_EQ(vkr::app::window_title(""), vkr::app::product_title());
  EXPECT_EQ(vkr::app::window_title("/shots/a b.vkrcomp"),
            "a b.vkrcomp - " + vkr::app::product_title());
}

}  // namespace
