// A fake NewTek card library: one channel, one frame whose two fields the test reads, and
// free frames only when the state allows.
#include "viewer/output/rtme_abi.h"
#include "viewer/output/test_kits/fake_output_kits.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
fake_kit::rtme_state state;
// Only its address matters: it is the non-null handle returned for every frame.
int frame_token;
}  // namespace

EXPORT fake_kit::rtme_state* fake_rtme_state() { return &state; }

EXPORT void* rtme_output_CreateEx(const char* name, int32_t mode, const char* product,
                                  const char* short_name, int32_t) {
  state.name = name;
  state.product = product;
  state.short_name = short_name;
  state.channel_mode = mode;
  // Mode 1 gives 576 rows, mode 2 gives 486 and any other mode 480. Each field holds half of them
  // at 720 x 2 bytes a row: for 486 rows, 243 x 1440 = 349920 bytes.
  const int rows = mode == 1 ? 576 : mode == 2 ? 486 : 480;
  for (auto& f : state.fields) f.assign(static_cast<std::size_t>((rows + 1) / 2) * 720 * 2, 0);
  ++state.channels;
  return &state;
}
EXPORT void rtme_output_Delete(void*) { ++state.deleted; }
EXPORT int32_t rtme_output_OutputToDownKey(void*, int32_t v) { return state.down_key_route = v; }
EXPORT int32_t rtme_output_OutputToMain(void*, int32_t v) { return state.main_route = v; }
EXPORT void* rtme_output_AllocFrame(void*, int32_t* a, int32_t* b) {
  ++state.alloc_calls;
  if (state.free_frame_after < 0) return nullptr;
  // A positive value counts refusals down: 2 gives two null frames and then a frame on each call.
  // A negative value refuses for as long as it stays.
  if (state.free_frame_after > 0) {
    --state.free_frame_after;
    return nullptr;
  }
  *a = 11;
  *b = 22 + state.sent;
  return &frame_token;
}
EXPORT uint8_t* rtme_output_GetFrameFieldBuffer(void*, void*, int32_t* pitch, int32_t field) {
  *pitch = 12345;  // the player must not use it
  // The mask keeps the index at 0 or 1 whatever field number comes in.
  return state.fields[field & 1].data();
}
EXPORT int32_t rtme_output_SendFrame(void*, void*, int32_t b) {
  // AllocFrame gives b as 22 plus the frames sent so far, so the value kept here shows whether the
  // sender passed back the one it was given.
  state.last_b = b;
  ++state.sent;
  return 0;
}
