// The push source's queue, sample pool and buffer filling.
#include "viewer/output/stream32.h"

#include <cstring>
#include <new>

#include "foundation/image.h"
#include "viewer/output/device_signal.h"
#include "viewer/output/frame_copy.h"

namespace vkr::output {

// Turns composed planar frames into packed 32-bit pictures on one thread and hands them to device
// buffers on another. queue fills a sample with no lock held and appends it only when complete;
// fill_buffer counts the buffer, returns passed samples to the pool and copies out the front one.
// Samples thus circle between queue_ and pool_, while the atomic delivered_ decides which are
// passed.
bool make_video_format(std::int32_t width, std::int32_t height, std::int32_t rate,
                       video_format& format) {
  constexpr std::int32_t largest = 16384;
  // Refusing before the first write leaves format as it was; the side limit keeps image_size at 1
  // GiB or less.
  if (width <= 0 || height <= 0 || rate <= 0 || width > largest || height > largest) return false;
  format.width = width;
  format.height = height;
  format.rate = rate;
  format.frame_duration = 1000000000 / rate;
  format.image_size = std::int64_t{width} * 4 * height;
  return true;
}

stream32::stream32(const video_format& format, device_signal* event, bool time_stamps)
    : format_(format), event_(event), time_stamps_(time_stamps) {}

std::shared_ptr<stream32::sample> stream32::take_sample() {
  {
    std::lock_guard<std::mutex> hold(pool_lock_);
    if (!pool_.empty()) {
      // A recycled sample is not cleared, so pixels outside the next frame's area keep their
      // earlier values.
      std::shared_ptr<sample> s = std::move(pool_.back());
      pool_.pop_back();
      return s;
    }
  }
  try {
    auto s = std::make_shared<sample>();
    s->pixels.assign(static_cast<std::size_t>(format_.image_size), 0);
    return s;
  } catch (const std::bad_alloc&) {
    // The null makes queue drop this frame instead of letting the exception reach the UI thread.
    return nullptr;
  }
}

void stream32::return_sample(std::shared_ptr<sample> s) {
  std::lock_guard<std::mutex> hold(pool_lock_);
  if (pool_.size() < pool_limit) pool_.push_back(std::move(s));
}

void stream32::queue(std::int32_t slot, const img::image& frame, bool with_alpha) {
  if (!has_bgr_planes(frame)) return;
  with_alpha = with_alpha && has_alpha_plane(frame);
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    // The lock is dropped before the slow pixel copy so that fill_buffer need not wait for it. The
    // slot is not checked again at the push_back, so the rising order rests on a single queuing
    // thread.
    if (!queue_.empty() && queue_.back()->slot >= slot) return;
  }
  std::shared_ptr<sample> s = take_sample();
  if (!s) return;
  s->slot = slot;
  const centred_copy c = centre_frame(frame.width, frame.height, format_.width, format_.height);
  const std::size_t row_bytes = static_cast<std::size_t>(format_.width) * 4;
  // Bottom-up: the first copied row goes to the highest buffer row of the copied band. One
  // thread: the copy is bound by memory (about a millisecond for 1920 x 1080), and the
  // worker pool's start costs more than it saves while the machine is busy.
  for (std::int32_t j = 0; j < c.rows; ++j) {
    const std::size_t from = static_cast<std::size_t>(c.source_y + j) * frame.width + c.source_x;
    // For 640 x 480 in 720 x 576, target_y is 48: j = 0 lands in buffer row 527 and j = 479 in row
    // 48.
    std::uint8_t* to = s->pixels.data() +
                       static_cast<std::size_t>(c.target_y + c.rows - 1 - j) * row_bytes +
                       static_cast<std::size_t>(c.target_x) * 4;
    const std::size_t n = static_cast<std::size_t>(c.columns);
    if (with_alpha)
      row_planes_with_alpha(&frame.planes[0][from], &frame.planes[1][from], &frame.planes[2][from],
                            &frame.planes[3][from], to, n);
    else
      row_planes_to_bgrx(&frame.planes[0][from], &frame.planes[1][from], &frame.planes[2][from], 0,
                         to, n);
  }
  std::lock_guard<std::mutex> hold(queue_lock_);
  queue_.push_back(std::move(s));
}

result stream32::fill_buffer(std::uint8_t* buffer, std::size_t size, buffer_times& times) {
  if (!buffer) return e_pointer;
  if (size == 0) return ok;
  // fetch_add answers the count before this buffer, so the first one has c = 0.
  const std::int32_t c = delivered_.fetch_add(1, std::memory_order_acq_rel);
  std::shared_ptr<sample> chosen;
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    if (queue_.size() >= 2) {
      // Stops at the first slot not below c, or at the last sample. With slots 3, 6, 9 and c = 7,
      // i ends at 2 and 3 and 6 go back; with 3, 6 alone, 6 stays.
      std::size_t i = 0;
      while (i + 1 < queue_.size() && queue_[i]->slot < c) ++i;
      for (std::size_t k = 0; k < i; ++k) return_sample(std::move(queue_[k]));
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The front stays queued, so it can fill the next buffer too.
    if (!queue_.empty()) chosen = queue_.front();
  }
  // Copied outside the lock: a queued sample is never written, and it goes back to the
  // pool only from a later fill on this thread.
  const std::size_t n = std::min(size, static_cast<std::size_t>(format_.image_size));
  if (chosen)
    std::memcpy(buffer, chosen->pixels.data(), n);
  else
    std::memset(buffer, 128, n);
  times = {};
  if (time_stamps_) {
    const std::int64_t d = format_.frame_duration;
    times.stamped = true;
    // Multiplied in 64 bits; each stop equals the next start, so rounding leaves no gaps.
    times.start = std::int64_t{c} * d;
    times.stop = std::int64_t{c} * d + d;
  }
  times.sync_point = true;
  if (event_) event_->set();
  return ok;
}

std::vector<std::int32_t> stream32::queued_slots() const {
  std::lock_guard<std::mutex> hold(queue_lock_);
  std::vector<std::int32_t> slots;
  for (const auto& s : queue_) slots.push_back(s->slot);
  return slots;
}

std::size_t stream32::pooled_samples() const {
  std::lock_guard<std::mutex> hold(pool_lock_);
  return pool_.size();
}

}  // namespace vkr::output
