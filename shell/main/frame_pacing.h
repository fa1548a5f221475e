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

// The rest of the frame period (1000 / max(frames per second, 10) ms, truncated) after the
// time the tick has spent: on the output device while an external output runs, on the
// presenter in present modes 4 and 5, not at all in the foreground when the settings allow
// high processor use (vsync_cpu_use 0), else on the window's messages.
frame_wait_plan plan_frame_wait(std::int32_t fps_x100, std::uint32_t spent_ms, int present_mode,
                                bool foreground, std::int32_t vsync_cpu_use,
                                bool external_output = false);

}  // namespace vkr::app
