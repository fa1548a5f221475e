// Pictures the clipboard offers as PNG, which is how most desktop programs (and our own
// copy commands) put them there, read by the PNG reader.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clipboard.h"

namespace vkr::app {

// The clipboard's picture from the bytes of a PNG file: colour pictures keep their alpha,
// grey ones become equal blue, green and red. False, with picture unchanged, for bytes
// the reader refuses.
bool decode_clipboard_png(const std::vector<std::uint8_t>& bytes,
                          platform::clipboard_picture& picture);

// Makes it the clipboard's PNG decoder (at start-up).
void install_clipboard_png_reader();

}  // namespace vkr::app
