// A walk over the headers of an EXR file that checks every size they promise
// against the file before the library is let loose on it.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace img {

struct exr_box {
  std::int32_t min_x = 0, min_y = 0, max_x = -1, max_y = -1;
  std::int64_t width() const { return std::int64_t(max_x) - min_x + 1; }
  std::int64_t height() const { return std::int64_t(max_y) - min_y + 1; }
};

// What the reader needs of one part's header, taken before the library opens it.
struct exr_part_layout {
  exr_box display;
  exr_box data;
  int compression = 0;
  bool tiled = false;
};

// Largest temporary buffer that one read of a band of rows may take; a data
// window whose single row needs more is refused.
constexpr std::int64_t exr_band_budget = std::int64_t(128) << 20;

// Reads the headers from the start of the stream and checks them: the magic
// number, attribute sizes within the file, preview and text-list contents
// within their attributes, windows that are boxes, a display window that an
// image can hold, and chunk offset tables that fit the file. Throws
// io::invalid_signature or io::invalid_format named by the path. Leaves the
// stream's position undefined (callers seek back).
std::vector<exr_part_layout> exr_check_file(std::istream& in, const std::string& path);

}  // namespace img
