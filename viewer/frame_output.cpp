// The viewer's frame output over the process's external output switch.
#include "viewer/frame_output.h"

#include "viewer/output/ext_output.h"

namespace vkr {

namespace {

class ext_frame_output final : public frame_output {
 public:
  bool running() const override { return output::ext_output_running(); }
  math::point2<int> frame_size() const override {
    const output::ext_output_config c = output::current_ext_output();
    return {c.width, c.height};
  }
  void send(const img::image& frame) override { output::send_to_ext_output(frame); }
};

}  // namespace

frame_output& process_frame_output() {
  static ext_frame_output output;
  return output;
}

}  // namespace vkr
