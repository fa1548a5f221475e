// PNG pictures held in memory, as the clipboard offers them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace img {

// Decodes the bytes of a PNG file as the PNG reader reads a file: 8-bit "L", "BGR" or
// "BGRA". name stands for the path in the picture and in the errors, which are those of
// the reader (a damaged or truncated picture throws, a picture too large is refused).
void read_png_bytes(image& out, const std::uint8_t* data, std::size_t size, const char* name);

}  // namespace img
