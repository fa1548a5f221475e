// How the idle tick paces itself: the present mode the vertical-sync settings ask for, and
// how long the tick's final wait lasts and on what.
#pragma once

#include <cstdint>

namespace vkr::app {

// 0 with vertical sync off; otherwise 2 for method 1 (wait for the vertical blank), 3 for
// method 2 (poll for it) and 1 (no tearing) for any other method.
int vsync_wait_mode(bool vsync, int method);

struct frame_wait_plan {
  enum class on {
    nothing,          // the frame is due already, or the loop spins in the foreground
    presenter,        // the present that the vertical blank paces
    external_output,  // the running output device, or input
    messages,         // input, a wake, or the time-out
  };
  on wait = on::nothing;
  std::uint32_t ms = 0;
};

// 1000 / max(frames per second, 10) ms, truncated.
std::int64_t frame_period_ms(std::int32_t fps_x100);

// How late the ticks run against their schedule. A tick starts after its wait by the wake-up's
// latency, which a busy machine makes a millisecond or more; taken out of the next wait, it
// keeps the ticks at the frame rate on average instead of slowing playback by it. At most a
// quarter period is carried, so that a tick that overran (a slow frame) is not made up for.
class tick_schedule {
 public:
  // The lateness of the tick that began tick_ms after the one before.
  std::uint32_t late_ms(std::uint32_t tick_ms, std::int64_t period_ms);

 private:
  std::int64_t behind_ = 0;
};

// The rest of the frame period after the time the tick has spent and its lateness (at most a
// quarter period): on the output device while an external output runs, on the presenter in
// present modes 4 and 5, not at all in the foreground when the settings allow high processor
// use (vsync_cpu_use 0), else on the window's messages.
frame_wait_plan plan_frame_wait(std::int32_t fps_x100, std::uint32_t spent_ms, int present_mode,
                                bool foreground, std::int32_t vsync_cpu_use,
                                bool external_output = false, std::uint32_t late_ms = 0);

}  // namespace vkr::app
