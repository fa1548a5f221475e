#include "sources/reader_run.h"

namespace vkr {

bool reader_run::serves(std::int64_t time, std::uint64_t now_ms) const {
  if (step_ <= 0 || !has_viewer_ || now_ms - viewer_ms_ >= active_ms) return true;
  // Movie times of the frames are rounded: the next one lies within a step and a half.
  return time > last_ && time <= last_ + step_ + step_ / 2 && time > viewer_time_;
}

void reader_run::read(std::int64_t time, bool viewer, std::uint64_t now_ms) {
  if (viewer) {
    has_viewer_ = true;
    viewer_ms_ = now_ms;
    viewer_time_ = time;
    last_ = time;
  } else if (time > last_) {
    last_ = time;
  }
}

}  // namespace vkr
