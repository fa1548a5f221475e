// The size the window's command "resize_window_to_fit" asks for: the client area that shows
// the visible layers at the current zoom with the panels and the menu strip.
#pragma once

#include "platform/window.h"
#include "shell/main/window_glue.h"

namespace vkr::app {

// client: the whole client area now; strip: the menu strip's rows at its top, which the
// panels' layout does not count. (0, 0) when nothing is shown to fit (no layers, no
// mask); fitting may centre the pan on the layers.
platform::window_size fit_client_size(main_window_glue& glue, platform::window_size client,
                                      int strip);

}  // namespace vkr::app
