// The window's fit to the visible layers.
#include "shell/main/window_fit.h"

namespace vkr::app {

platform::window_size fit_client_size(main_window_glue& glue, platform::window_size client,
                                      int strip) {
  int width = client.width;
  int height = client.height - strip;
  glue.fit_window_size(width, height);
  if (width <= 0 || height <= 0) return {0, 0};
  return {width, height + strip};
}

}  // namespace vkr::app
