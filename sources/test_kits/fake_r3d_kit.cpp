// A fake R3D kit library: clips described by their path, frames generated from
// fake_kit::r3d_sample, every decode job checked against the interface and recorded.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sources/r3d_kit_abi.h"
#include "sources/test_kits/fake_kit_support.h"

// Serves a clip as a heap record filled from path options, whose address is the opaque handle that
// the size, timecode, metadata and decode calls read until vkr_r3d_close deletes it. A decode is
// recorded first and checked afterwards, and a job that passes receives three planes of 16-bit
// samples, one after another. Saving a look only records it: vkr_r3d_get_look keeps returning the
// three fixed looks. The records and counters are shared by all clips in the process, and the
// fake_r3d_ functions hand out copies of them under the same mutex.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// vkr_r3d_open fills this by position, so the order of the members must match its initializer
// list. An empty plain means that samples are generated on each decode.
struct clip {
  int width, height, frames;
  float rate;
  bool edge_default;
  int hdr;
  bool fail_decode;
  // plain=1: the full-resolution frame is made once and copied out, as a kit writes its
  // output, so that a benchmark measures the player's side.
  std::vector<uint16_t> plain;
  std::vector<std::pair<std::string, std::string>> metadata;
};

std::mutex lock;  // guards the records below: decodes run on several threads
vkr_r3d_decode_job last_job{};
// -1 for track and frame means that nothing has been decoded yet.
int last_track = -1, last_frame = -1, decodes = 0, open_clips = 0;
int last_save_base = -1;
vkr_r3d_look last_save{};

// The three looks differ in every field, so a look taken from the wrong base shows up whichever
// field is compared.
const vkr_r3d_look recorded{3200.5f, -0.125f, 800, 0.375f, 3, 2};
const vkr_r3d_look sidecar{5600.0f, 2.5f, 400, -1.25f, 1, 4};
const vkr_r3d_look defaults{5000.0f, 0.0f, 320, 0.0f, 9, 0};

// Returns 0 for an unknown mode, which vkr_r3d_decode must refuse before it divides by the result.
int divisor_of(uint32_t mode) {
  // PRFD, PRHD, GRHD, GRQD, GRED, GRSD
  const struct {
    uint32_t mode;
    int divisor;
  } modes[] = {{0x44465250u, 1}, {0x44485250u, 2}, {0x44485247u, 2},
               {0x44515247u, 4}, {0x44455247u, 8}, {0x44535247u, 16}};
  for (const auto& m : modes)
    if (m.mode == mode) return m.divisor;
  return 0;
}

}  // namespace

FAKE_EXPORT void vkr_r3d_version(int32_t* major, int32_t* minor) {
  *major = 4;
  *minor = 3;
}

FAKE_EXPORT void* vkr_r3d_open(const char* path, int32_t* status) {
  using fake_kit::option;
  // A non-zero option is passed back unchanged as the status, before anything is allocated or
  // counted as open.
  const int s = static_cast<int>(option(path, "status", 0));
  if (s != 0) {
    *status = s;
    return nullptr;
  }
  auto* c = new clip{static_cast<int>(option(path, "w", 64)),
                     static_cast<int>(option(path, "h", 48)),
                     static_cast<int>(option(path, "frames", 5)),
                     static_cast<float>(option(path, "rate", 23.976)),
                     option(path, "edge_default", 0) != 0,
                     static_cast<int>(option(path, "hdr", 1)),
                     option(path, "fail_decode", 0) != 0,
                     {},
                     {}};
  // Plane, row, column is the order in which vkr_r3d_decode writes, so the result can be copied
  // out in one piece. Frame and track are fixed at 0, so every frame of such a clip looks the
  // same.
  if (option(path, "plain", 0) != 0) {
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < c->height; ++y)
        for (int x = 0; x < c->width; ++x) c->plain.push_back(fake_kit::r3d_sample(p, x, y, 0, 0));
  }
  // "camera_id" appears twice on purpose of the list form: all four entries are reachable by
  // index, while a search by key finds only the first, "A001".
  c->metadata = {{"camera_id", "A001"},
                 {"hdr_mode", std::to_string(c->hdr)},
                 {"lens", "50mm"},
                 {"camera_id", "A002"}};
  std::lock_guard<std::mutex> hold(lock);
  ++open_clips;
  *status = 0;
  return c;
}

// Call once for each successful open. Metadata strings handed out earlier point into the clip and
// end with it.
FAKE_EXPORT void vkr_r3d_close(void* c) {
  delete static_cast<clip*>(c);
  std::lock_guard<std::mutex> hold(lock);
  --open_clips;
}

FAKE_EXPORT int32_t vkr_r3d_width(const void* c) { return static_cast<const clip*>(c)->width; }
FAKE_EXPORT int32_t vkr_r3d_height(const void* c) { return static_cast<const clip*>(c)->height; }
FAKE_EXPORT int32_t vkr_r3d_frame_count(const void* c) {
  return static_cast<const clip*>(c)->frames;
}
FAKE_EXPORT float vkr_r3d_frame_rate(const void* c) { return static_cast<const clip*>(c)->rate; }

// The clip is ignored. An unknown base returns 1 and leaves *look untouched.
FAKE_EXPORT int32_t vkr_r3d_get_look(const void*, int32_t base, vkr_r3d_look* look) {
  switch (base) {
    case vkr_r3d_base_recorded:
      *look = recorded;
      return 0;
    case vkr_r3d_base_sidecar:
      *look = sidecar;
      return 0;
    case vkr_r3d_base_default:
      *look = defaults;
      return 0;
    default:
      return 1;
  }
}

FAKE_EXPORT uint64_t vkr_r3d_metadata_count(const void* c) {
  return static_cast<const clip*>(c)->metadata.size();
}
// The index must be below vkr_r3d_metadata_count. The pointer stays usable until the clip is
// closed, because the list does not change after opening.
FAKE_EXPORT const char* vkr_r3d_metadata_key(const void* c, uint64_t i) {
  return static_cast<const clip*>(c)->metadata.at(i).first.c_str();
}
FAKE_EXPORT const char* vkr_r3d_metadata_value(const void* c, uint64_t i) {
  return static_cast<const clip*>(c)->metadata.at(i).second.c_str();
}
FAKE_EXPORT const char* vkr_r3d_metadata_find(const void* c, const char* key) {
  // Binding by reference matters: the returned pointer must refer to the string in the clip, not
  // to a copy that ends with the loop step.
  for (const auto& [k, v] : static_cast<const clip*>(c)->metadata)
    if (k == key) return v.c_str();
  return nullptr;
}

// Absolute timecodes start at hour 1, edge timecodes at hour 2; above 30 frames per second
// two pictures share a timecode frame and the second has '.' after the hours.
FAKE_EXPORT int32_t vkr_r3d_timecode(const void* cv, int32_t frame, int32_t kind, char* text,
                                     uint64_t capacity) {
  const auto* c = static_cast<const clip*>(cv);
  if (kind == vkr_r3d_timecode_default)
    kind = c->edge_default ? vkr_r3d_timecode_edge : vkr_r3d_timecode_absolute;
  // Exactly 30 is not doubled. At 60, frame 49 becomes timecode frame 24 and, being odd, gets the
  // dot: "01.00:01:00". At 23.976 the same frame gives "01:00:02:01".
  const bool doubled = c->rate > 30;
  const int f = doubled ? frame / 2 : frame;
  const char separator = doubled && frame % 2 ? '.' : ':';
  // The full text needs 12 bytes with its terminator; a smaller capacity cuts it short but still
  // terminates it.
  std::snprintf(text, capacity, "%02d%c00:%02d:%02d", kind == vkr_r3d_timecode_edge ? 2 : 1,
                separator, f / 24 % 60, f % 24);
  return 0;
}

FAKE_EXPORT int32_t vkr_r3d_save_look(void*, int32_t base, const vkr_r3d_look* look) {
  std::lock_guard<std::mutex> hold(lock);
  last_save_base = base;
  last_save = *look;
  return 0;
}

FAKE_EXPORT int32_t vkr_r3d_decode(void* cv, int32_t track, int32_t frame,
                                   const vkr_r3d_decode_job* job) {
  const auto* c = static_cast<const clip*>(cv);
  {
    // Recording comes before the checks, so refused jobs are counted and can be read back too. The
    // lock ends with this block, letting several threads generate frames at once. Only the job
    // structure is copied; its buffer still belongs to the caller.
    std::lock_guard<std::mutex> hold(lock);
    last_job = *job;
    last_track = track;
    last_frame = frame;
    ++decodes;
  }
  const int d = divisor_of(job->mode);
  if (d == 0) return 2;
  if (job->pixel_type != 0x52423650u) return 3;  // P6BR
  // Integer division rounds down: a width of 100 at divisor 16 gives 6.
  const uint64_t w = c->width / d, h = c->height / d;
  // Rows must be exactly w samples without padding, while the buffer may be larger than needed. A
  // 64 x 48 frame at full size needs row_bytes 128 and at least 18432 bytes, aligned to 16.
  if (job->row_bytes != w * 2 || job->buffer_size < w * h * 6 ||
      reinterpret_cast<uintptr_t>(job->buffer) % 16 != 0)
    return 4;
  // Track 1 exists only when the hdr option is 2; otherwise only track 0 is accepted.
  if (frame < 0 || frame >= c->frames || track < 0 || track > (c->hdr == 2 ? 1 : 0)) return 5;
  // Tested after the job checks, so a result of 6 means that the job itself was acceptable.
  if (c->fail_decode) return 6;
  if (!c->plain.empty()) {
    // The stored samples exist at full resolution only, so reduced modes are refused.
    if (d != 1) return 7;
    std::memcpy(job->buffer, c->plain.data(), c->plain.size() * 2);
    return 0;
  }
  auto* out = static_cast<uint16_t*>(job->buffer);
  // The pointer runs on through all three planes without a gap. At 32 x 24 the second plane starts
  // at sample 768.
  for (int p = 0; p < 3; ++p)
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        *out++ = fake_kit::r3d_sample(p, static_cast<int>(x), static_cast<int>(y), frame, track);
  return 0;
}

// What the tests read back.
FAKE_EXPORT void fake_r3d_last_decode(vkr_r3d_decode_job* job, int32_t* track, int32_t* frame) {
  // One lock covers all three copies, so job, track and frame belong to the same decode.
  std::lock_guard<std::mutex> hold(lock);
  *job = last_job;
  *track = last_track;
  *frame = last_frame;
}
FAKE_EXPORT int32_t fake_r3d_decodes() {
  std::lock_guard<std::mutex> hold(lock);
  return decodes;
}
// Back to 0 once every opened clip has been closed.
FAKE_EXPORT int32_t fake_r3d_open_clips() {
  std::lock_guard<std::mutex> hold(lock);
  return open_clips;
}
// Returns the base of the last save, or -1 with a zeroed look before the first one.
FAKE_EXPORT int32_t fake_r3d_last_save(vkr_r3d_look* look) {
  std::lock_guard<std::mutex> hold(lock);
  *look = last_save;
  return last_save_base;
}
