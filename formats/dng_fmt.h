// The DNG reader: a raw photograph developed into a linear sRGB "BGR" image of
// half floats. Read-only; registered for "dng".
#pragma once

#include <string>

#include "formats/dng/tiff_directory.h"

namespace img {

struct image;

// Throws the io:: exception (or std::bad_alloc) for a decoder error code, with
// name as the exception's stream name and the reason, when given, in brackets
// after the code's message: "Bad file format (too few tiles)". Never returns.
[[noreturn]] void throw_dng_error(const std::string& name, int code, const char* reason = nullptr);

// Reads and develops the DNG in the stream into image: picture, centre, frame
// rate and time codes (no path). Failures are io:: exceptions named by name.
void read_dng(image& image, dng::stream& stream, const std::string& name);

// The format's read: the file at path (UTF-8) read as read_dng does, then the
// image's path and file time set. A file that cannot be opened: io::open_error.
void read_dng_file(image& image, const char* path);

}  // namespace img
