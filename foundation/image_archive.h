// Packed-archive form of the image record and of the timecode and key code it
// carries, with their class versions: frames from the movie reader and the
// pictures kept in composition files travel in it.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/archive.h"
#include "foundation/image.h"

namespace img {

inline constexpr std::int32_t image_class_version = 3;
inline constexpr std::int32_t timecode_class_version = 0;
inline constexpr std::int32_t keycode_class_version = 0;

// Four int32: time-and-flags word, user data, subframe, subframe count.
void write_timecode(io::archive_writer& out, const timecode& value);
void read_timecode(io::archive_reader& in, timecode& value);
// Seven int32 in the record's order.
void write_keycode(io::archive_writer& out, const keycode& value);
void read_keycode(io::archive_reader& in, keycode& value);

// Field by field: letters (array of 8 bytes), depths (8 bytes), width, height,
// centre block (8 int32), planes (8 byte vectors), row spans (8 lists of int32
// pairs), path, file time, frame number, two timecodes, key code, rate
// numerator and denominator, metadata (name to value, in byte order of the
// names). An image without pixels, spans, path or metadata takes 328 bytes
// with the three class versions in front of it.
void write_image(io::archive_writer& out, const image& value);

// Reads what write_image wrote, and the older versions (2 down to -4, the
// latter from archives older than version 4) that stored fewer fields (those take a default image's
// values). The result replaces value only when it is complete and keeps the record's invariants: a
// plane of width x height samples for every letter and none for a 0 letter, spans of no row or of
// every row, each within the row (columns 0 to width). Otherwise the archive's errors, or
// io::invalid_format "Invalid image", and value is unchanged; io::invalid_version for a version
// newer than this reader.
void read_image(io::archive_reader& in, image& value);
// The same read into value's own storage, which it reuses: a picture read into
// planes already in use does not pay the first touch of fresh pages. On any
// exception value is left empty (as a default image).
void read_image_into(io::archive_reader& in, image& value);

// The same under the names that the container serialisers call (a map of
// frame index to image); the image record has no text form.
inline void write_value(io::archive_writer& out, const image& value, std::string_view = {}) {
  write_image(out, value);
}
inline void read_value(io::archive_reader& in, image& value) { read_image(in, value); }

}  // namespace img
