// The shared frame attributes: reset, the path with its file time, and swap.
#include "foundation/frame_attributes.h"

#include <utility>

#include "platform/files.h"

namespace img {

void frame_attributes::reset_attributes() {
  path.clear();
  modified_time = 0;
  frame_number = -1;
  timecode = img::timecode();
  timecode2 = img::timecode();
  keycode = img::keycode();
  rate_numerator = 0;
  rate_denominator = 0;
  metadata.clear();
}

void frame_attributes::set_path(std::string p) {
  path = std::move(p);
  vkr::platform::file_status status;
  // The low 32 bits, as the record has always stored file times.
  modified_time = vkr::platform::stat_path(path, status) == 0
                      ? static_cast<std::int32_t>(static_cast<std::uint32_t>(status.modified))
                      : 0;
}

void swap(frame_attributes& a, frame_attributes& b) noexcept {
  using std::swap;
  a.path.swap(b.path);
  swap(a.modified_time, b.modified_time);
  swap(a.frame_number, b.frame_number);
  swap(a.timecode, b.timecode);
  swap(a.timecode2, b.timecode2);
  swap(a.keycode, b.keycode);
  swap(a.rate_numerator, b.rate_numerator);
  swap(a.rate_denominator, b.rate_denominator);
  a.metadata.swap(b.metadata);
}

}  // namespace img
