// What the fake card libraries and their tests share: each fake exports one more function
// that answers its state, through which a test sets how the card behaves and reads what the
// player did with it. Built with the same compiler as the tests, so C++ types serve.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake_kit {

// Permits that a test hands out one by one: a card event (a vertical sync, a free frame)
// happens only when the test allows it.
class gate {
 public:
  void release(int n = 1) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      permits_ += n;
    }
    changed_.notify_all();
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    permits_ = 0;
  }
  // True when a permit was taken within ms.
  bool take(std::uint32_t ms) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return permits_ > 0; }))
      return false;
    --permits_;
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int permits_ = 0;
};

// Waits up to ms for the condition, polling; true when it held.
template <class F>
bool eventually(F condition, int ms = 2000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct renderer_state {
  // Set by the test.
  std::int32_t open_status = 0;  // negative: open refuses with it
  std::int32_t keying_supported = 0;
  std::int32_t external_keying_supported = 0;
  std::int32_t blending_on_result = 0;
  // Seen by the test.
  std::mutex lock;  // guards the members below it
  std::int32_t width = 0, height = 0, rate = 0;
  std::int64_t frame_duration = 0, image_size = 0;
  std::vector<std::uint8_t> last_picture;
  std::int64_t last_start = -1, last_stop = -1;
  std::atomic<int> rendered{0};
  int opened = 0, closed = 0;
  bool blending = false, blending_external = false;
  int alpha_level = -1;

  void reset() {
    open_status = keying_supported = external_keying_supported = blending_on_result = 0;
    std::lock_guard<std::mutex> hold(lock);
    width = height = rate = 0;
    frame_duration = image_size = 0;
    last_picture.clear();
    last_start = last_stop = -1;
    rendered = 0;
    opened = closed = 0;
    blending = blending_external = false;
    alpha_level = -1;
  }
};

struct rtme_state {
  // Set by the test.
  int free_frame_after = 0;  // AllocFrame answers null this many times, then a frame; -1 never
  // Seen by the test.
  std::string name, product, short_name;
  int channel_mode = -1;
  int down_key_route = -1, main_route = -1;
  int alloc_calls = 0, sent = 0, deleted = 0;
  int last_b = 0;
  int channels = 0;
  std::vector<std::uint8_t> fields[2];  // field 0 and field 1, 720 x 2 bytes a row

  void reset() { *this = rtme_state(); }
};

struct bluefish_state {
  // Set by the test.
  std::string fail_at;  // "attach", "enable", "mode", "size", "buffer2", "buffer3"
  bool answer_other_mode = false;
  std::uint32_t frame_bytes = 0;
  gate syncs;  // one permit per vertical sync of the card
  // Seen by the test.
  std::mutex lock;  // guards the members below it
  int attached = 0, enabled = -1, detached = 0, destroyed = 0, created = 0;
  int mode = -1, mode_a = 0, mode_b = 0, mode_c = 0;
  std::vector<std::uint8_t> host_buffers[2];
  std::vector<std::uint64_t> released;
  std::vector<int> shown;                // buffer numbers, in order
  std::vector<std::uint8_t> last_write;  // the bytes of the last DMA write
  std::atomic<int> writes{0};

  void reset() {
    fail_at.clear();
    answer_other_mode = false;
    frame_bytes = 0;
    syncs.clear();
    std::lock_guard<std::mutex> hold(lock);
    attached = detached = destroyed = created = 0;
    enabled = mode = -1;
    mode_a = mode_b = mode_c = 0;
    host_buffers[0].clear();
    host_buffers[1].clear();
    released.clear();
    shown.clear();
    last_write.clear();
    writes = 0;
  }
};

}  // namespace fake_kit

extern "C" {
typedef fake_kit::renderer_state* fake_renderer_state_fn();
typedef fake_kit::rtme_state* fake_rtme_state_fn();
typedef fake_kit::bluefish_state* fake_bluefish_state_fn();
}
