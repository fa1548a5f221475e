// Frames of the composition requested over HTTP: connection threads queue a
// size and wait; the UI thread renders each distinct size once a tick and
// hands the picture back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/image.h"
#include "platform/threads.h"

namespace vkr::http {

// Draws the composition at the displayed frame into picture, which arrives as
// "BGRA", 8 bits, of the requested size and cleared to zero; runs on the UI
// thread. The viewer fills it in; an exception means that no image is had.
using frame_renderer = std::function<void(img::image& picture)>;

// One request's result, filled once by the UI thread and read by the
// connection thread after its wait.
class future_image {
 public:
  // picture may be null: rendering failed, or the program is ending.
  void fill(std::shared_ptr<const img::image> picture);
  // Waits at most ms milliseconds; false on time-out.
  bool wait_for(std::uint32_t ms, std::shared_ptr<const img::image>& picture);

 private:
  platform::event filled_{platform::event::reset_mode::manual};
  std::shared_ptr<const img::image> picture_;  // written before filled_ is set
};

// A picture of the size rendered by render, its storage taken from the scratch
// image pool and given back to it when the last reference goes; null when
// rendering throws.
std::shared_ptr<const img::image> render_snapshot(int width, int height,
                                                  const frame_renderer& render);

class frame_request_queue {
 public:
  enum class submit_result { queued, full, closed };

  // At most max_pending requests wait at a time; one serve renders at most
  // max_sizes distinct sizes, the longest waiting first.
  explicit frame_request_queue(std::size_t max_pending = 64, int max_sizes = 4);
  ~frame_request_queue();
  frame_request_queue(const frame_request_queue&) = delete;
  frame_request_queue& operator=(const frame_request_queue&) = delete;

  // Any thread. The future is set only when the request was queued.
  submit_result submit(int width, int height, std::shared_ptr<future_image>& future);
  // UI thread: takes the queue, renders each distinct size once (with no
  // renderer the picture stays black), fills every request of that size and
  // puts the requests of sizes beyond the limit back in front. Requests
  // whose connection stopped waiting are dropped unrendered. Returns the
  // number of renders.
  int serve(const frame_renderer& render);
  // Fills every waiting request with no image and refuses new ones from now on.
  void close();
  // Takes requests again after close.
  void reopen();
  std::size_t pending() const;

 private:
  struct entry {
    int width;
    int height;
    std::shared_ptr<future_image> future;
  };

  const std::size_t max_pending_;
  const int max_sizes_;
  mutable platform::lock lock_;  // guards queue_ and closed_; never held while rendering
  std::vector<entry> queue_;
  bool closed_ = false;
};

}  // namespace vkr::http
