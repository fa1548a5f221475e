// The C interface that a video renderer library exports for the DeckLink and AJA outputs
// ("DeckLinkRenderer.dll" and "AJARenderer.dll": libDeckLinkRenderer.so and libAJARenderer.so
// here): a thin layer over the card maker's kit that shows the push source's pictures. Plain
// C types only, so that a library built with any compiler can serve.
#pragma once

#include <stdint.h>

extern "C" {

// The picture the player sends: image_size bytes of 32-bit pixels B, G, R and X (or
// straight alpha while keying), rows bottom-up; one picture every frame_duration (100-ns
// units) at rate / 100 frames a second.
struct vkr_renderer_format {
  int32_t width;
  int32_t height;
  int32_t rate;
  int64_t frame_duration;
  int64_t image_size;
};

// The entry points, exported as vkr_renderer_open, vkr_renderer_close and vkr_renderer_render,
// and for a card that keys all five of vkr_renderer_keying_supported,
// vkr_renderer_external_keying_supported, vkr_renderer_alpha_blending_on,
// vkr_renderer_alpha_blending_off and vkr_renderer_set_alpha_level. Results: 0 (or another
// non-negative value where stated) for success, a negative HRESULT-style code for failure.

// The renderer for the format, or null with a negative status when the card refuses it.
typedef void* vkr_renderer_open_fn(const struct vkr_renderer_format* format, int32_t* status);
typedef void vkr_renderer_close_fn(void* renderer);
// Shows the picture from start to stop (100-ns units from the start of the stream) and
// returns once the card will take the next one: 0. A card that has not taken it within
// timeout_ms returns 1 and is asked again with the same picture.
typedef int32_t vkr_renderer_render_fn(void* renderer, const uint8_t* pixels, int64_t size,
                                       int64_t start, int64_t stop, uint32_t timeout_ms);
// keying supported, external keying supported, alpha blending off.
typedef int32_t vkr_renderer_query_fn(void* renderer);
typedef int32_t vkr_renderer_blending_on_fn(void* renderer, int32_t external);
typedef int32_t vkr_renderer_alpha_level_fn(void* renderer, int32_t level);  // 0..255
}
