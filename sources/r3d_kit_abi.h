// The C interface that an R3D kit library ("R3DKit.dll", libR3DKit.so here) exports for the
// player: a thin layer over the camera maker's decoder with one entry point per operation the
// player uses. Plain C types only, so that a kit built with any compiler can serve.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// The six image-processing settings the player sets; a kit keeps all others itself.
struct vkr_r3d_look {
  float kelvin;
  float tint;  // -100..100
  int32_t iso;
  float exposure;       // stops
  int32_t gamma_curve;  // the kit's own codes
  int32_t color_space;
};

// Which of the clip's settings a look starts from; the kit reads the recorded and the sidecar
// settings when it opens the clip and keeps them for the clip's life.
enum vkr_r3d_base : int32_t {
  vkr_r3d_base_recorded = 0,  // as recorded in the camera
  vkr_r3d_base_sidecar = 1,   // with the clip's sidecar file applied (the recorded ones without)
  vkr_r3d_base_default = 2,   // the kit's defaults
};

enum vkr_r3d_timecode_kind : int32_t {
  vkr_r3d_timecode_absolute = 0,
  vkr_r3d_timecode_edge = 1,
  vkr_r3d_timecode_default = 2,  // absolute or edge, as the clip prefers
};

// One decode: mode and pixel type are four-letter words, little-endian ("PRFD", "P6BR").
struct vkr_r3d_decode_job {
  uint32_t mode;
  uint32_t pixel_type;
  void* buffer;  // 16-byte aligned
  uint64_t buffer_size;
  uint64_t row_bytes;
  int32_t base;              // a vkr_r3d_base
  struct vkr_r3d_look look;  // replaces the base's six settings
};

// The entry points, exported as vkr_r3d_version, vkr_r3d_open, vkr_r3d_close, vkr_r3d_width,
// vkr_r3d_height, vkr_r3d_frame_count, vkr_r3d_frame_rate, vkr_r3d_get_look,
// vkr_r3d_metadata_count, vkr_r3d_metadata_key, vkr_r3d_metadata_value, vkr_r3d_metadata_find,
// vkr_r3d_timecode, vkr_r3d_save_look and vkr_r3d_decode. A clip is the kit's opaque handle;
// every text answered stays valid until the clip is closed.
typedef void vkr_r3d_version_fn(int32_t* major, int32_t* minor);
// Answers the clip, or null with a non-zero status when the kit cannot open it.
typedef void* vkr_r3d_open_fn(const char* path, int32_t* status);
typedef void vkr_r3d_close_fn(void* clip);
typedef int32_t vkr_r3d_size_fn(const void* clip);  // width, height, frame count
typedef float vkr_r3d_frame_rate_fn(const void* clip);
// Fills the six settings of a base; 0 on success.
typedef int32_t vkr_r3d_look_fn(const void* clip, int32_t base, struct vkr_r3d_look* look);
typedef uint64_t vkr_r3d_metadata_count_fn(const void* clip);
typedef const char* vkr_r3d_metadata_item_fn(const void* clip, uint64_t index);  // key, value
// The value of one metadata item by key, or null.
typedef const char* vkr_r3d_metadata_find_fn(const void* clip, const char* key);
// Writes the frame's timecode text, zero-terminated, into text of capacity bytes; 0 on success.
typedef int32_t vkr_r3d_timecode_fn(const void* clip, int32_t frame, int32_t kind, char* text,
                                    uint64_t capacity);
// Writes the look into the clip's sidecar file; 0 on success.
typedef int32_t vkr_r3d_save_look_fn(void* clip, int32_t base, const struct vkr_r3d_look* look);
// Decodes a frame of video track 0 or 1; 0 on success. May run on several threads at once.
typedef int32_t vkr_r3d_decode_fn(void* clip, int32_t track, int32_t frame,
                                  const struct vkr_r3d_decode_job* job);

}  // extern "C"
