// The player state's external-output services and the viewer's frame output over one
// output switch: the program's over the process's switch, a test's over fake devices.
#pragma once

#include <cstdint>
#include <functional>

#include "state/state_services.h"
#include "viewer/frame_output.h"
#include "viewer/output/ext_output.h"

namespace vkr {

// What the viewer hands its composed frames to: the switch's running output.
class switch_frame_output final : public frame_output {
 public:
  explicit switch_frame_output(output::ext_output_switch& outputs) : outputs_(outputs) {}
  bool running() const override { return outputs_.running(); }
  math::point2<int> frame_size() const override {
    const output::ext_output_config c = outputs_.current();
    return {c.width, c.height};
  }
  void send(const img::image& frame) override { outputs_.send(frame); }

 private:
  output::ext_output_switch& outputs_;
};

class ext_output_link {
 public:
  explicit ext_output_link(output::ext_output_switch& outputs) : outputs_(outputs) {}

  bool running() const { return outputs_.running(); }
  // Opens the record's device (one output at a time); the record takes what the device
  // accepted. A failure leaves the record as it was and no output running.
  bool open(state_services::output_config& config);
  void close() { outputs_.close(); }
  bool set_alpha(std::int32_t mode) { return outputs_.set_alpha(mode); }
  void frame_step(double& elapsed) { outputs_.frame_step(elapsed); }
  void wait(std::uint32_t ms) { outputs_.wait(ms); }
  // The main window's message wait and the wake that ends it, so that input ends the
  // device's wait too. Empty: the wait ends on the device or its timeout alone.
  void connect_window(std::function<bool(std::uint32_t)> wait, std::function<void()> wake) {
    outputs_.device_event().set_message_wait(std::move(wait), std::move(wake));
  }

 private:
  output::ext_output_switch& outputs_;
};

}  // namespace vkr
