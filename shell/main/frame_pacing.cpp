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

std::int64_t frame_period_ms(std::int32_t fps_x100) {
  // Zero and negative rates are raised to 10 too, so the divisor is never zero and the period is
  // at most 100 ms.
  return static_cast<std::int64_t>(1000.0 / std::max(fps_x100 / 100.0, 10.0));
}

std::uint32_t tick_schedule::late_ms(std::uint32_t tick_ms, std::int64_t period_ms) {
  // The sum is signed, so an early tick pays lateness back, and the floor of 0 keeps no credit: at
  // 40 ms, ticks of 41, 41 and 38 give 1, 2 and 0.
  behind_ = std::clamp<std::int64_t>(behind_ + std::int64_t{tick_ms} - period_ms, 0, period_ms / 4);
  return static_cast<std::uint32_t>(behind_);
}

frame_wait_plan plan_frame_wait(std::int32_t fps_x100, std::uint32_t spent_ms, int present_mode,
                                bool foreground, std::int32_t vsync_cpu_use, bool external_output,
                                std::uint32_t late_ms) {
  const std::int64_t period = frame_period_ms(fps_x100);
  // Signed, so 500 ms spent of 40 falls below zero instead of wrapping round.
  const std::int64_t rest =
      period - static_cast<std::int64_t>(spent_ms) - std::min<std::int64_t>(late_ms, period / 4);
  frame_wait_plan plan;
  if (rest < 1) return plan;
  plan.ms = static_cast<std::uint32_t>(rest);
  // The order decides: a running output wins over modes 4 and 5, and those win over spinning.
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
