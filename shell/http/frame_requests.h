// Frames of the composition requested over HTTP: connection threads queue a
// size and wait; the UI thread renders each distinct size once a tick and
// hands the picture back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/image.h"
#include "platform/net.h"
#include "platform/threads.h"

namespace vkr::http {

// Draws the composition at the displayed frame into picture, which arrives as
// "BGRA", 8 bits, of the requested size and cleared to zero; runs on the UI
// thread. The viewer fills it in; an exception means that no image is had.
using frame_renderer = std::function<void(img::image& picture)>;

// What a frame is sent as: the encoded file (open, its name already gone), or
// the error status and reason that answer every request of the frame.
struct frame_encoding {
  std::shared_ptr<const platform::outgoing_file> file;
  int status = 500;
  const char* reason = "Image not available";
};

// One rendering of a batch, shared by every request of its size, and its
// encoding, made once by whichever of them comes first while the others wait
// for it: a burst of one size costs one picture and one encoder, not one each.
class shared_frame {
 public:
  using encoder = std::function<frame_encoding(const img::image& picture)>;

  // picture may be null: rendering failed, or the program is ending.
  explicit shared_frame(std::shared_ptr<const img::image> picture);
  // Null once encoded, or when there was none.
  std::shared_ptr<const img::image> picture() const;
  // The first call runs encode on the picture and lets the picture go; every
  // call returns that result. Without a picture: 500 "Image not available".
  frame_encoding encoded(const encoder& encode);

 private:
  mutable std::mutex lock_;  // held while encoding, so that the others wait
  bool done_ = false;
  std::shared_ptr<const img::image> picture_;
  frame_encoding result_;
};

// One request's result, filled once by the UI thread and read by the
// connection thread after its wait.
class future_image {
 public:
  void fill(std::shared_ptr<shared_frame> frame);
  void fill(std::shared_ptr<const img::image> picture) {
    fill(std::make_shared<shared_frame>(std::move(picture)));
  }
  // Waits at most ms milliseconds; false on time-out.
  bool wait_for(std::uint32_t ms, std::shared_ptr<shared_frame>& frame);
  bool wait_for(std::uint32_t ms, std::shared_ptr<const img::image>& picture);

 private:
  platform::event filled_{platform::event::reset_mode::manual};
  std::shared_ptr<shared_frame> frame_;  // written before filled_ is set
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
  // renderer the picture stays black), fills every request of that size with
  // the one shared frame and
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
