// The viewer's frame output over the process's external output switch.
#include "viewer/frame_output.h"

#include "viewer/ext_output_link.h"

namespace vkr {

frame_output& process_frame_output() {
  static switch_frame_output output(output::process_ext_output());
  return output;
}

}  // namespace vkr
