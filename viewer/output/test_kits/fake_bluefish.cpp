// A fake Bluefish card library: vertical syncs come when the test releases them, the card
// buffers are host memory, and every call is recorded.
#include <cstring>

#include "viewer/output/bluefish_abi.h"
#include "viewer/output/test_kits/fake_output_kits.h"

// Serves a card object whose call table leads to plain functions that all work on one static
// state. BlueVelvetFactory4 hands out the same card at each call, and a test reaches the state
// behind it through fake_bluefish_state. Naming a step in fail_at makes that call answer 1, and
// the exports have C linkage so that they can be found by their plain names.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

fake_kit::bluefish_state state;

// An empty fail_at matches no step. It is read without the lock, so set it before another thread
// makes calls.
bool fails(const char* step) { return state.fail_at == step; }

int32_t attach(CBlueVelvet4*, int32_t card, int32_t flags) {
  if (fails("attach") || card != 1 || flags != 0) return 1;
  std::lock_guard<std::mutex> hold(state.lock);
  ++state.attached;
  return 0;
}
int32_t enable(CBlueVelvet4*, int32_t on) {
  std::lock_guard<std::mutex> hold(state.lock);
  state.enabled = on;
  // Only switching on can fail; the requested value is recorded either way.
  return on && fails("enable") ? 1 : 0;
}
int32_t set_video_mode(CBlueVelvet4*, int32_t* mode, int32_t a, int32_t b, int32_t c) {
  std::lock_guard<std::mutex> hold(state.lock);
  state.mode = *mode;
  state.mode_a = a;
  state.mode_b = b;
  state.mode_c = c;
  // Reports success with a changed mode, so a caller notices only by comparing the value written
  // back.
  if (state.answer_other_mode) *mode += 1;
  return fails("mode") ? 1 : 0;
}
int32_t frame_size(CBlueVelvet4*, uint32_t* bytes) {
  *bytes = state.frame_bytes;
  return fails("size") ? 1 : 0;
}
int32_t buffer(CBlueVelvet4*, int32_t id, uint64_t* address) {
  if ((id == 2 && fails("buffer2")) || (id == 3 && fails("buffer3"))) return 1;
  std::lock_guard<std::mutex> hold(state.lock);
  // Ids 2 and 3 map to entries 0 and 1; no other id is valid here.
  auto& b = state.host_buffers[id - 2];
  b.assign(state.frame_bytes, 0);
  *address = reinterpret_cast<std::uintptr_t>(b.data());
  return 0;
}
int32_t release_buffer(CBlueVelvet4*, uint64_t address) {
  std::lock_guard<std::mutex> hold(state.lock);
  // Only noted: the host memory stays until the next buffer call for that id or a reset.
  state.released.push_back(address);
  return 0;
}
int32_t wait_output_sync(CBlueVelvet4*, int32_t, uint32_t timeout_ms) {
  // Waits without state.lock, which would otherwise block the other calls for up to timeout_ms.
  return state.syncs.take(timeout_ms) ? 0 : 1;
}
int32_t dma_write(CBlueVelvet4*, uint64_t address, uint32_t bytes, int32_t, int32_t, int32_t) {
  {
    std::lock_guard<std::mutex> hold(state.lock);
    const auto* p = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
    state.last_write.assign(p, p + bytes);
  }
  // Raised after the copy, so a test that sees the new count finds last_write filled.
  ++state.writes;
  return 0;
}
int32_t show_buffer(CBlueVelvet4*, int32_t n) {
  std::lock_guard<std::mutex> hold(state.lock);
  state.shown.push_back(n);
  return 0;
}
int32_t detach(CBlueVelvet4*) {
  std::lock_guard<std::mutex> hold(state.lock);
  ++state.detached;
  return 0;
}

// Filled by position, so the order must match the struct's members.
const CBlueVelvet4_calls calls = {attach,      enable,         set_video_mode,   frame_size,
                                  buffer,      release_buffer, wait_output_sync, dma_write,
                                  show_buffer, detach};
CBlueVelvet4 card{&calls};

}  // namespace

EXPORT fake_kit::bluefish_state* fake_bluefish_state() { return &state; }

EXPORT CBlueVelvet4* BlueVelvetFactory4() {
  std::lock_guard<std::mutex> hold(state.lock);
  ++state.created;
  return &card;
}
EXPORT void BlueVelvetDestroy(CBlueVelvet4*) {
  std::lock_guard<std::mutex> hold(state.lock);
  ++state.destroyed;
}
