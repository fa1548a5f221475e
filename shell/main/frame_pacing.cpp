// The idle tick's pacing rules.
#include "shell/main/frame_pacing.h"

#include <algorithm>

namespace vkr::app {

int vsync_wait_mode(bool vsync, int method) {
  if (!vsync) return 0;
  if (method == 1) return 2;
  if (method == 2) return 3;
  return 1;
}

frame_wait_plan plan_frame_wait(std::int32_t fps_x100, std::uint32_t spent_ms, int present_mode,
                                bool foreground, std::int32_t vsync_cpu_use, bool external_output) {
  const auto period = static_cast<std::int64_t>(1000.0 / std::max(fps_x100 / 100.0, 10.0));
  const std::int64_t rest = period - static_cast<std::int64_t>(spent_ms);
  frame_wait_plan plan;
  if (rest < 1) return plan;
  plan.ms = static_cast<std::uint32_t>(rest);
  if (external_output)
    plan.wait = frame_wait_plan::on::external_output;
  else if (present_mode == 4 || present_mode == 5)
    plan.wait = frame_wait_plan::on::presenter;
  else if (foreground && vsync_cpu_use == 0)
    plan.ms = 0;
  else
    plan.wait = frame_wait_plan::on::messages;
  return plan;
}

}  // namespace vkr::app
