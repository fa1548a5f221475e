// A fake video renderer library: takes every picture at once (after a short pause, like a
// card that is never full) and keys as its state says.
#include <cstring>
#include <thread>

#include "viewer/output/renderer_abi.h"
#include "viewer/output/test_kits/fake_output_kits.h"

// C linkage keeps each exported name unmangled, and default visibility keeps it in the library's
// symbol table, so a loader can look it up by its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// One state serves the whole library: open hands out its address as the handle, and the other
// calls ignore the handle they get, so a second open overwrites the first one's format.
fake_kit::renderer_state state;
}

EXPORT fake_kit::renderer_state* fake_renderer_state() { return &state; }

EXPORT void* vkr_renderer_open(const vkr_renderer_format* f, int32_t* status) {
  *status = state.open_status;
  // A refused open leaves the recorded format and the open count as they were; only the status is
  // written.
  if (state.open_status < 0) return nullptr;
  std::lock_guard<std::mutex> hold(state.lock);
  state.width = f->width;
  state.height = f->height;
  state.rate = f->rate;
  state.frame_duration = f->frame_duration;
  state.image_size = f->image_size;
  ++state.opened;
  return &state;
}

EXPORT void vkr_renderer_close(void*) {
  std::lock_guard<std::mutex> hold(state.lock);
  ++state.closed;
}

EXPORT int32_t vkr_renderer_render(void*, const uint8_t* pixels, int64_t size, int64_t start,
                                   int64_t stop, uint32_t) {
  {
    std::lock_guard<std::mutex> hold(state.lock);
    // The bytes are copied, so the caller may reuse its buffer once the call returns.
    state.last_picture.assign(pixels, pixels + size);
    state.last_start = start;
    state.last_stop = stop;
  }
  // The count rises after the picture is stored, so whoever waits for the count finds that picture
  // or a later one.
  ++state.rendered;
  // The pause comes after the lock is released, so a test can read the state meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return 0;
}

EXPORT int32_t vkr_renderer_keying_supported(void*) { return state.keying_supported; }
EXPORT int32_t vkr_renderer_external_keying_supported(void*) {
  return state.external_keying_supported;
}
EXPORT int32_t vkr_renderer_alpha_blending_on(void*, int32_t external) {
  if (state.blending_on_result < 0) return state.blending_on_result;
  std::lock_guard<std::mutex> hold(state.lock);
  state.blending = true;
  state.blending_external = external != 0;
  return 0;
}
EXPORT int32_t vkr_renderer_alpha_blending_off(void*) {
  std::lock_guard<std::mutex> hold(state.lock);
  state.blending = false;
  return 0;
}
EXPORT int32_t vkr_renderer_set_alpha_level(void*, int32_t level) {
  std::lock_guard<std::mutex> hold(state.lock);
  state.alpha_level = level;
  return 0;
}
