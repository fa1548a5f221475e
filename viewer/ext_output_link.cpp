// Between the state's output record and the switch's configuration.
#include "viewer/ext_output_link.h"

namespace vkr {

bool ext_output_link::open(state_services::output_config& config) {
  output::ext_output_config c{config.device, config.alpha, config.width, config.height,
                              config.rate};
  if (!outputs_.open(c)) return false;
  config = {c.type, c.alpha, c.width, c.height, c.rate};
  return true;
}

}  // namespace vkr
