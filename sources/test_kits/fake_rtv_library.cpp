// A fake RTV library: properties read from the file path, frames marked with their number.
// Built once whole and once without "GetRTVProperties" (FAKE_RTV_WITHOUT_PROPERTIES).
#include <cstring>
#include <mutex>

#include "sources/camera_file_abi.h"
#include "sources/test_kits/fake_kit_support.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex lock;
// Which of the four buffers the last read got, and its last two arguments.
bool last_buffers[4] = {};
int64_t last_zero = -1;
bool last_flag = true;
}  // namespace

FAKE_EXPORT int32_t ReadRTVNumberOfFrames(const char* path) {
  return static_cast<int32_t>(fake_kit::option(path, "frames", 10));
}

#ifndef FAKE_RTV_WITHOUT_PROPERTIES
FAKE_EXPORT bool GetRTVProperties(const char* path, uint8_t* reserved1, int32_t* width,
                                  int32_t* height, double* rate, uint8_t* fields, uint8_t* alpha,
                                  uint8_t* reserved2, int64_t* reserved3) {
  using fake_kit::option;
  if (std::strstr(path, "noprops")) return false;
  *reserved1 = 0xEE;
  *width = static_cast<int32_t>(option(path, "w", 720));
  *height = static_cast<int32_t>(option(path, "h", 243));
  *rate = option(path, "rate", 59.94);
  *fields = static_cast<uint8_t>(option(path, "fields", 0));
  *alpha = static_cast<uint8_t>(option(path, "alpha", 0));
  *reserved2 = 0xEE;
  *reserved3 = -1;
  return true;
}
#endif

// Writes the frame number into the first byte of every buffer it is given.
FAKE_EXPORT bool ReadRTVFile(const char* path, int32_t frame, uint8_t* color1, uint8_t* color2,
                             uint8_t* alpha1, uint8_t* alpha2, int64_t zero, bool flag) {
  if (frame < 0 || frame >= ReadRTVNumberOfFrames(path)) return false;
  uint8_t* buffers[4] = {color1, color2, alpha1, alpha2};
  std::lock_guard<std::mutex> hold(lock);
  for (int i = 0; i < 4; ++i) {
    last_buffers[i] = buffers[i] != nullptr;
    if (buffers[i]) *buffers[i] = static_cast<uint8_t>(frame);
  }
  last_zero = zero;
  last_flag = flag;
  return true;
}

// What the tests read back: bit i set when buffer i was given; the last two arguments.
FAKE_EXPORT int32_t fake_rtv_last_read(int64_t* zero, bool* flag) {
  std::lock_guard<std::mutex> hold(lock);
  *zero = last_zero;
  *flag = last_flag;
  int32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= last_buffers[i] << i;
  return bits;
}
