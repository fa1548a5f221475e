#include "sources/reader_run.h"

namespace vkr {

bool reader_run::continues(std::int64_t time) const {
  // Movie times of the frames are rounded: the next one lies within a step and a half.
  return time > last_ && time <= last_ + step_ + step_ / 2 && time > viewer_time_;
}

bool reader_run::serves(std::int64_t time, std::uint64_t now_ms) const {
  return !active(now_ms) || continues(time);
}

bool reader_run::serves_alone(std::int64_t time) const {
  return step_ <= 0 || !has_viewer_ || continues(time);
}

void reader_run::read(std::int64_t time, bool viewer, std::uint64_t now_ms) {
  read_any_ = true;
  last_read_ = time;
  if (viewer) {
    has_viewer_ = true;
    run_ms_ = now_ms;
    viewer_time_ = time;
    last_ = time;
  } else if (time > last_) {
    // While the run is on, a worker's frame is served only when it continues the run.
    if (active(now_ms)) run_ms_ = now_ms;
    last_ = time;
  }
}

}  // namespace vkr
