// The frame-request queue and the snapshot render.
#include "shell/http/frame_requests.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/scratch_pool.h"

namespace vkr::http {

// Carries a frame request from queue to encoded result. frame_request_queue::serve, on the UI
// thread, groups waiting requests by size, renders each group through render_snapshot and fills
// every future_image in it with the same shared_frame. Whoever holds that frame then gets one
// encoding from it, either by blocking in encoded or through encoding_or_notify followed by
// encode_now. Each object guards its state with its own lock, and callbacks, rendering and
// encoding run with these locks released.
shared_frame::shared_frame(std::shared_ptr<const img::image> picture)
    : picture_(std::move(picture)) {}

std::shared_ptr<const img::image> shared_frame::picture() const {
  std::lock_guard<std::mutex> hold(lock_);
  return picture_;
}

// Needs hold to own lock_ on entry and returns with it released, so a caller that goes on reading
// members must lock again.
void shared_frame::finish(frame_encoding result, std::unique_lock<std::mutex>& hold) {
  result_ = std::move(result);
  at_ = state::done;
  // Encoded: the picture goes back to the pool while the bytes are sent.
  picture_.reset();
  std::vector<std::function<void()>> ready;
  // Taken in the same locked stretch that sets done: a later encoding_or_notify sees done and
  // returns the result instead of adding a callback nobody would run.
  ready.swap(ready_);
  hold.unlock();
  done_.notify_all();
  // Run unlocked, so a callback may call back into this frame without deadlock.
  for (auto& r : ready) r();
}

frame_encoding shared_frame::encoded(const encoder& encode) {
  std::unique_lock<std::mutex> hold(lock_);
  if (at_ == state::waiting) {
    // Claimed before unlocking, so a second caller arriving now skips run and waits below.
    at_ = state::encoding;
    hold.unlock();
    run(encode);
    hold.lock();
  }
  // The thread that encoded passes straight through, since the state is already done.
  done_.wait(hold, [this] { return at_ == state::done; });
  return result_;
}

bool shared_frame::encoding_or_notify(frame_encoding& result, std::function<void()> ready,
                                      bool& start) {
  start = false;
  std::unique_lock<std::mutex> hold(lock_);
  if (at_ == state::waiting && !picture_) {
    // Nothing to encode: the error is the result at once.
    finish(frame_encoding{}, hold);
    hold.lock();
  }
  if (at_ == state::done) {
    result = result_;
    return true;
  }
  // The caller that gets start is queued too, so its own ready is also called when encode_now
  // finishes.
  ready_.push_back(std::move(ready));
  if (at_ == state::waiting) {
    at_ = state::encoding;
    start = true;
  }
  return false;
}

void shared_frame::encode_now(const encoder& encode) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // An encoding state is not turned away, because encoding_or_notify has already set it for the
    // caller given start; only that caller may come here in that state.
    if (at_ == state::done) return;
    at_ = state::encoding;
  }
  run(encode);
}

void shared_frame::run(const encoder& encode) {
  std::unique_lock<std::mutex> hold(lock_);
  // This second reference keeps the image alive while encode reads it without the lock.
  const std::shared_ptr<const img::image> picture = picture_;
  hold.unlock();
  frame_encoding result;
  if (picture && encode) {
    try {
      result = encode(*picture);
    } catch (const std::exception&) {
      result = frame_encoding{};
    }
  }
  hold.lock();
  finish(std::move(result), hold);
}

void future_image::fill(std::shared_ptr<shared_frame> frame) {
  std::function<void()> ready;
  {
    std::lock_guard<std::mutex> hold(lock_);
    frame_ = std::move(frame);
    filled_ = true;
    ready.swap(ready_);
  }
  // Set after filled_, so a waiter woken by it finds the frame in take.
  filled_event_.set();
  if (ready) ready();
}

bool future_image::wait_for(std::uint32_t ms, std::shared_ptr<shared_frame>& frame) {
  if (!filled_event_.wait_for(ms)) return false;
  return take(frame);
}

bool future_image::wait_for(std::uint32_t ms, std::shared_ptr<const img::image>& picture) {
  std::shared_ptr<shared_frame> frame;
  if (!wait_for(ms, frame)) return false;
  // True with a null picture means the request was answered without an image, or that the frame
  // has been encoded since.
  picture = frame ? frame->picture() : nullptr;
  return true;
}

bool future_image::take(std::shared_ptr<shared_frame>& frame) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (!filled_) return false;
  frame = frame_;
  return true;
}

void future_image::on_fill(std::function<void()> ready) {
  {
    // Test and store share one lock with fill, so ready is either kept for fill to call or called
    // below, never lost or called twice. A second call before the fill replaces the first
    // callback.
    std::lock_guard<std::mutex> hold(lock_);
    if (!filled_) {
      ready_ = std::move(ready);
      return;
    }
  }
  ready();
}

std::shared_ptr<const img::image> render_snapshot(int width, int height,
                                                  const frame_renderer& render) {
  try {
    std::unique_ptr<img::image> owned = std::make_unique<img::image>();
    image_pool_take(*owned);
    owned->create("BGRA", 8, width, height);
    // Pooled storage keeps an earlier picture's bytes. Cleared on this thread:
    // a parallel fill would keep the worker pool spinning against the
    // connection threads that encode the pictures.
    for (img::plane_data& plane : owned->planes) std::fill(plane.begin(), plane.end(), 0);
    if (render) render(*owned);
    // The deleter runs on whichever thread drops the last reference. Casting const away is sound
    // because the image was created non-const.
    return std::shared_ptr<const img::image>(owned.release(), [](const img::image* p) {
      img::image* picture = const_cast<img::image*>(p);
      image_pool_put(*picture);
      delete picture;
    });
  } catch (const std::exception&) {
    return nullptr;
  }
}

frame_request_queue::frame_request_queue(std::size_t max_pending, int max_sizes)
    : max_pending_(max_pending), max_sizes_(std::max(max_sizes, 1)) {}

frame_request_queue::~frame_request_queue() { close(); }

frame_request_queue::submit_result frame_request_queue::submit(
    int width, int height, std::shared_ptr<future_image>& future) {
  auto made = std::make_shared<future_image>();
  platform::lock_guard hold(lock_);
  if (closed_) return submit_result::closed;
  if (queue_.size() >= max_pending_) return submit_result::full;
  queue_.push_back({width, height, made});
  // The caller must hold on to this reference while it wants the picture, since serve takes a use
  // count of one as abandoned.
  future = std::move(made);
  return submit_result::queued;
}

int frame_request_queue::serve(const frame_renderer& render) { return serve(render, max_sizes_); }

int frame_request_queue::serve(const frame_renderer& render, int most) {
  const int max_sizes = std::min(most, max_sizes_);
  // Returns before the queue is touched, so with most at 0 the requests stay for a later call.
  if (max_sizes <= 0) return 0;
  std::vector<entry> taken;
  {
    platform::lock_guard hold(lock_);
    taken.swap(queue_);
  }
  if (taken.empty()) return 0;

  // The sizes to render now: the first distinct ones in the order of arrival,
  // so that no size waits behind a stream of others.
  std::vector<std::pair<int, int>> sizes;
  std::vector<entry> now, later;
  for (entry& e : taken) {
    // The queue holds the only reference: the connection has stopped waiting.
    if (e.future.use_count() == 1) continue;
    const std::pair<int, int> size{e.width, e.height};
    const bool chosen = std::find(sizes.begin(), sizes.end(), size) != sizes.end();
    // With a limit of 4 and widths 10, 11, 12, 13, 14, 15, 10, 11 at one height, 10 to 13 are
    // chosen, 14 and 15 go to later, and the repeated 10 and 11 still join now.
    if (chosen || static_cast<int>(sizes.size()) < max_sizes) {
      if (!chosen) sizes.push_back(size);
      now.push_back(std::move(e));
    } else {
      later.push_back(std::move(e));
    }
  }
  if (!later.empty()) {
    platform::lock_guard hold(lock_);
    // close may have run since the queue was taken; requests put back then would miss its answer,
    // so they stay in later and are filled with no image below.
    if (!closed_) {
      queue_.insert(queue_.begin(), std::make_move_iterator(later.begin()),
                    std::make_move_iterator(later.end()));
      later.clear();
    }
  }
  for (entry& e : later) e.future->fill(std::shared_ptr<const img::image>());

  // Brings equal sizes together so the loop below can treat each run as one render: 640x480,
  // 320x240, 640x480 becomes one 320x240 and then two 640x480.
  std::stable_sort(now.begin(), now.end(), [](const entry& a, const entry& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  int renders = 0;
  for (std::size_t i = 0; i < now.size();) {
    std::size_t j = i + 1;
    while (j < now.size() && now[j].width == now[i].width && now[j].height == now[i].height) ++j;
    const auto frame =
        std::make_shared<shared_frame>(render_snapshot(now[i].width, now[i].height, render));
    // Counts failed renders as well; their requests share a frame without a picture.
    ++renders;
    for (std::size_t k = i; k < j; ++k) now[k].future->fill(frame);
    i = j;
  }
  return renders;
}

void frame_request_queue::close() {
  std::vector<entry> taken;
  {
    platform::lock_guard hold(lock_);
    closed_ = true;
    taken.swap(queue_);
  }
  // Filled after the lock is released, because fill may run a callback that uses this queue.
  for (entry& e : taken) e.future->fill(std::shared_ptr<const img::image>());
}

void frame_request_queue::reopen() {
  platform::lock_guard hold(lock_);
  closed_ = false;
}

std::size_t frame_request_queue::pending() const {
  platform::lock_guard hold(lock_);
  return queue_.size();
}

}  // namespace vkr::http
