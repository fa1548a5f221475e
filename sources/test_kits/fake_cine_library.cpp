// A fake cine library: files described by their path, images generated from
// fake_kit::cine_sample and stored bottom-up as the real library stores them. Built once
// whole and once without "PhGetCineInfo" (FAKE_CINE_WITHOUT_INFO).
#include <cstring>
#include <mutex>

#include "sources/camera_file_abi.h"
#include "sources/test_kits/fake_kit_support.h"

// Serves a file as a heap record whose picture header, image range, rate and failing call come
// from options in its path, and the handle given out is a pointer to that record.
// PhNewCineFromFile creates it, the getters and PhReadCineImage only read it, and PhDestroyCine
// frees it, which ends the handle. The counters of starts and live handles are process-wide and
// share one mutex. No picture is stored: each read computes its samples from position and image
// number, so a test can work out the same values with cine_sample.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct cine {
  cine_picture_header header;
  // Readable images run from first to first + count - 1: 100 to 103 with the defaults.
  int first, count, rate;
  std::string fail;  // the entry point that fails for this file
};

std::mutex lock;
int started = 0, live = 0;

// A plain cast without a check, so h must come from PhNewCineFromFile and not be destroyed yet.
const cine* of(cine_handle h) { return static_cast<const cine*>(h); }

}  // namespace

FAKE_EXPORT int32_t PhStartPhFile() {
  std::lock_guard<std::mutex> hold(lock);
  return ++started;
}
FAKE_EXPORT int32_t PhStopPhFile() {
  std::lock_guard<std::mutex> hold(lock);
  return --started;
}

// Returns 1 on success, unlike the calls below, which return 0. A refused path returns before the
// allocation, leaving *out and the live count as they were.
FAKE_EXPORT int32_t PhNewCineFromFile(const char* path, cine_handle* out) {
  using fake_kit::option;
  if (std::strstr(path, "missing")) return -2;
  auto* c = new cine{};
  cine_picture_header& h = c->header;
  h.size = 40;
  h.width = static_cast<int32_t>(option(path, "w", 5));
  h.height = static_cast<int32_t>(option(path, "h", 3));
  h.planes = 1;
  h.bit_count = static_cast<uint16_t>(option(path, "bits", 8));
  // Rows padded to four bytes, as device-independent bitmaps store them.
  const int64_t stride = (int64_t{h.width} * h.bit_count / 8 + 3) / 4 * 4;
  // The default 5 x 3 picture at 8 bits has 5 bytes a row, padded to 8, so 24 in all. A "size"
  // option replaces the total and with it the row spacing in PhReadCineImage.
  h.size_image =
      static_cast<uint32_t>(option(path, "size", static_cast<double>(stride * h.height)));
  h.colors_important = static_cast<uint32_t>(option(path, "clr", 0));
  c->first = static_cast<int>(option(path, "first", 100));
  c->count = static_cast<int>(option(path, "count", 4));
  c->rate = static_cast<int>(option(path, "rate", 1000));
  // Takes everything up to the end of the path, so this option must come last: ",fail=read,w=8"
  // would match no entry point.
  if (const char* f = std::strstr(path, ",fail=")) c->fail = f + 6;
  *out = c;
  std::lock_guard<std::mutex> hold(lock);
  ++live;
  return 1;
}

FAKE_EXPORT int32_t PhDestroyCine(cine_handle h) {
  delete static_cast<cine*>(h);
  std::lock_guard<std::mutex> hold(lock);
  --live;
  return 0;
}

FAKE_EXPORT int32_t PhGetCineBMIH(cine_handle h, cine_picture_header* header) {
  if (of(h)->fail == "bmih") return -3;
  *header = of(h)->header;
  return 0;
}

// The second value is one past the last image, 104 for the defaults.
FAKE_EXPORT int32_t PhGetCineSaveRange(cine_handle h, int32_t* first, int32_t* second) {
  if (of(h)->fail == "range") return -3;
  *first = of(h)->first;
  *second = of(h)->first + of(h)->count;
  return 0;
}

#ifndef FAKE_CINE_WITHOUT_INFO
FAKE_EXPORT int32_t PhGetCineInfo(cine_handle h, uint32_t selector, void* value) {
  if (selector != cine_info_frame_rate || of(h)->fail == "info") return -4;
  *static_cast<int32_t*>(value) = of(h)->rate;
  return 0;
}
#endif

// Fills row r of the buffer (at r x size_image / height) with image row height - 1 - r.
FAKE_EXPORT int32_t PhReadCineImage(cine_handle hv, int32_t image, int32_t count, void* buffer) {
  const cine* c = of(hv);
  // Only a count of -1 is accepted, and the image number is absolute, not counted from the start
  // of the range.
  if (c->fail == "read" || count != -1 || image < c->first || image >= c->first + c->count)
    return -5;
  const cine_picture_header& h = c->header;
  const int bits = h.bit_count;
  const int channels = bits == 24 || bits == 48 ? 3 : 1;
  const int bytes = bits == 16 || bits == 48 ? 2 : 1;
  // A header value above 256 narrows the samples, so clr=1024 at 16 bits gives 0 to 1023;
  // otherwise they span the full range of their byte width.
  const uint32_t limit = h.colors_important > 256 ? h.colors_important : bytes == 2 ? 65536 : 256;
  const size_t stride = h.size_image / static_cast<uint32_t>(h.height);
  for (int r = 0; r < h.height; ++r) {
    auto* row = static_cast<uint8_t*>(buffer) + r * stride;
    for (int x = 0; x < h.width; ++x)
      for (int k = 0; k < channels; ++k) {
        const uint32_t v = fake_kit::cine_sample(x, h.height - 1 - r, k, image, limit);
        uint8_t* at = row + (static_cast<size_t>(x) * channels + k) * bytes;
        // Low byte first: 0x0123 is stored as 0x23, 0x01.
        at[0] = static_cast<uint8_t>(v);
        if (bytes == 2) at[1] = static_cast<uint8_t>(v >> 8);
      }
  }
  return 0;
}

// What the tests read back.
FAKE_EXPORT int32_t fake_cine_started() {
  std::lock_guard<std::mutex> hold(lock);
  return started;
}
FAKE_EXPORT int32_t fake_cine_live_handles() {
  std::lock_guard<std::mutex> hold(lock);
  return live;
}
