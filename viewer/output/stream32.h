// The push source of the output graphs: the UI thread queues composed frames for the
// frame slots they are due at, and the graph's streaming thread fills one device buffer
// after another from them, stamps it and sets the device event. The count of filled
// buffers is the clock that playback follows while such an output runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "viewer/output/output_codes.h"

namespace img {
struct image;
}

namespace vkr::output {

class device_signal;

// The one picture format that the source offers: 32-bit B, G, R, X (or A) pixels, rows
// bottom-up (the first row in memory is the bottom of the picture), fixed-size buffers.
struct video_format {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rate = 0;            // frames a second x 100
  std::int64_t frame_duration = 0;  // 100-ns units, 1 000 000 000 / rate truncated
  std::int64_t image_size = 0;      // width x 4 x height
};
// Null sizes, a rate that is not positive, or a picture over 16384 on a side: nothing.
bool make_video_format(std::int32_t width, std::int32_t height, std::int32_t rate,
                       video_format& format);

// The times of a filled buffer, in 100-ns units from the start of streaming.
struct buffer_times {
  bool stamped = false;
  std::int64_t start = 0;
  std::int64_t stop = 0;
  bool sync_point = false;
};

class stream32 {
 public:
  struct sample {
    std::vector<std::uint8_t> pixels;  // image_size bytes, zero when new
    std::int32_t slot = 0;             // the delivered count at which it is due
  };
  static constexpr std::size_t pool_limit = 16;

  // event (may be null) is set after each filled buffer; time_stamps makes buffers carry
  // their start and stop times.
  stream32(const video_format& format, device_signal* event, bool time_stamps);
  stream32(const stream32&) = delete;
  stream32& operator=(const stream32&) = delete;

  const video_format& format() const { return format_; }

  // UI thread. Queues the frame, centred in the picture, for the slot; a slot not after
  // the last one queued is ignored, and so is a frame without readable B, G, R planes.
  // with_alpha carries the frame's fourth plane (straight alpha) into the X bytes, which
  // are 0 otherwise. When no sample can be had the frame is dropped.
  void queue(std::int32_t slot, const img::image& frame, bool with_alpha);
  // Buffers filled so far; any thread.
  std::int32_t delivered_count() const { return delivered_.load(std::memory_order_acquire); }

  // Streaming thread: fills the buffer with the newest sample due (the oldest queued until
  // a later one is due, mid grey while nothing is queued), at most image_size bytes.
  result fill_buffer(std::uint8_t* buffer, std::size_t size, buffer_times& times);

  // What the queue and the pool hold, for tests and diagnostics.
  std::vector<std::int32_t> queued_slots() const;
  std::size_t pooled_samples() const;

 private:
  std::shared_ptr<sample> take_sample();
  void return_sample(std::shared_ptr<sample> s);

  const video_format format_;
  device_signal* const event_;
  const bool time_stamps_;
  std::atomic<std::int32_t> delivered_{0};
  mutable std::mutex queue_lock_;  // guards queue_
  std::vector<std::shared_ptr<sample>> queue_;
  mutable std::mutex pool_lock_;  // guards pool_; taken inside queue_lock_, never around it
  std::vector<std::shared_ptr<sample>> pool_;
};

}  // namespace vkr::output
