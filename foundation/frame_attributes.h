// The attributes that travel with a frame, shared by the 8-bit image record and the float
// working image so that readers, writers and conversions set them in one place.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/keycode.h"
#include "foundation/timecode.h"

namespace img {

struct frame_attributes {
  std::string path;  // UTF-8; empty when the picture has no file
  // Low 32 bits of the file's modification time (seconds since 1970); 0 when none.
  std::int32_t modified_time = 0;
  std::int32_t frame_number = -1;  // -1: none
  img::timecode timecode;
  img::timecode timecode2;
  img::keycode keycode;
  // Frame rate numerator / denominator; 0/0 means none.
  std::int32_t rate_numerator = 0;
  std::int32_t rate_denominator = 0;
  // Sorted by key in byte order.
  std::map<std::string, std::string> metadata;

  // Back to the values of a picture without a file: no path, no time, no frame number,
  // invalid timecodes and key code, no rate, no metadata. The storage of the texts is kept.
  void reset_attributes();
  // Stores the path and the file's modification time (0 when it cannot be examined).
  void set_path(std::string path);

  bool operator==(const frame_attributes&) const = default;
};

// Exchanges every attribute; texts and the map exchange their storage.
void swap(frame_attributes& a, frame_attributes& b) noexcept;

}  // namespace img
