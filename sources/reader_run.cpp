#include "sources/reader_run.h"

namespace vkr {

bool reader_run::continues(std::int64_t time) const {
  // Movie times of the frames are rounded: the next one lies within a step and a half.
  return time > last_ && time <= last_ + step_ + step_ / 2 && time > viewer_time_;
}

reader_run reader_run::with_read_under_way() const {
  reader_run done = *this;
  if (under_way_) done.read(under_way_time_, under_way_viewer_, under_way_ms_);
  return done;
}

bool reader_run::serves(std::int64_t time, std::uint64_t now_ms) const {
  const reader_run r = with_read_under_way();
  return !r.active(now_ms) || r.continues(time);
}

bool reader_run::serves_alone(std::int64_t time) const {
  const reader_run r = with_read_under_way();
  return step_ <= 0 || !r.has_viewer_ || r.continues(time);
}

void reader_run::reading(std::int64_t time, bool viewer, std::uint64_t now_ms) {
  under_way_ = true;
  under_way_time_ = time;
  under_way_viewer_ = viewer;
  under_way_ms_ = now_ms;
}

void reader_run::read(std::int64_t time, bool viewer, std::uint64_t now_ms) {
  under_way_ = false;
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
