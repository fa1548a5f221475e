// Frames of the composition requested over HTTP: a request queues its size;
// the UI thread renders each distinct size once a tick and hands the picture
// back, and one encoding of it serves every request of that size.
#pragma once

#include <condition_variable>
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
// encoding, made once while the others wait for it: a burst of one size costs
// one picture and one encoder, not one each.
class shared_frame {
 public:
  using encoder = std::function<frame_encoding(const img::image& picture)>;

  // picture may be null: rendering failed, or the program is ending.
  explicit shared_frame(std::shared_ptr<const img::image> picture);
  // Null once encoded, or when there was none.
  std::shared_ptr<const img::image> picture() const;
  // The first call runs encode on the picture and lets the picture go; every
  // call returns that result, waiting while another call encodes. Without a
  // picture, or when encode throws: 500 "Image not available".
  frame_encoding encoded(const encoder& encode);

  // Without waiting: true with the result once there is one (at once without
  // a picture). Otherwise false, and ready is called once the result is there,
  // on the thread that made it; the first such caller gets start set and must
  // see that encode_now runs, off its own thread.
  bool encoding_or_notify(frame_encoding& result, std::function<void()> ready, bool& start);
  // Encodes (once), then calls every waiting ready.
  void encode_now(const encoder& encode);

 private:
  enum class state { waiting, encoding, done };
  // Encodes what the caller has claimed (state encoding).
  void run(const encoder& encode);
  void finish(frame_encoding result, std::unique_lock<std::mutex>& hold);

  mutable std::mutex lock_;
  std::condition_variable done_;
  state at_ = state::waiting;
  std::shared_ptr<const img::image> picture_;
  frame_encoding result_;
  std::vector<std::function<void()>> ready_;
};

// One request's result, filled once by the UI thread.
class future_image {
 public:
  void fill(std::shared_ptr<shared_frame> frame);
  void fill(std::shared_ptr<const img::image> picture) {
    fill(std::make_shared<shared_frame>(std::move(picture)));
  }
  // Waits at most ms milliseconds; false on time-out.
  bool wait_for(std::uint32_t ms, std::shared_ptr<shared_frame>& frame);
  bool wait_for(std::uint32_t ms, std::shared_ptr<const img::image>& picture);
  // Without waiting: true with the frame once filled.
  bool take(std::shared_ptr<shared_frame>& frame) const;
  // Calls ready once the future is filled: at once on this thread when it is
  // already, else on the filling thread.
  void on_fill(std::function<void()> ready);

 private:
  mutable std::mutex lock_;
  bool filled_ = false;
  std::shared_ptr<shared_frame> frame_;
  std::function<void()> ready_;
  platform::event filled_event_{platform::event::reset_mode::manual};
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
  // the one shared frame and puts the requests of sizes beyond the limit (or
  // beyond most, when lower) back in front. Requests whose connection stopped
  // waiting are dropped unrendered. Returns the number of renders.
  int serve(const frame_renderer& render);
  int serve(const frame_renderer& render, int most);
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
