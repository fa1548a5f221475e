// The TIFF reader's choice of path for a file, for the tests that hold the direct path to
// libtiff's RGBA interface.
#pragma once

namespace img::detail {

enum class tiff_path {
  float_lines,     // strip file of 32-bit float RGB(A): half-float planes
  direct,          // decoded strips or tiles converted as the RGBA interface converts them
  rgba_interface,  // libtiff's RGBA interface
  refused,         // neither: "Unsupported TIFF variant"
};

// The path a read of the file takes (a direct read that meets a strip or tile that does not
// decode goes on through the RGBA interface). Throws as a read does for a file that is not TIFF.
tiff_path tiff_read_path(const char* path);

}  // namespace img::detail
