// Centring a window on the one it belongs to: the main window has no parent, so it is
// centred on the desktop (the primary display).
#pragma once

#include <optional>

#include "platform/window.h"

namespace vkr::platform {

// Where a window's frame goes so that it is centred on the reference rectangle; halves
// are truncated toward zero, so a window larger than the reference overhangs it by the
// same amount on both sides, give or take a pixel.
window_point centred_origin(const window_rect& frame, const window_rect& reference);

// The primary display's whole area in screen coordinates; empty when it cannot be read.
std::optional<window_rect> desktop_rect();

// Moves the window, keeping its size, to the centre of the desktop. Nothing happens when
// the window or the desktop rectangle cannot be read.
void centre_window(window& w);

}  // namespace vkr::platform
