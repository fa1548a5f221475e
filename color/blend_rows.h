// Row operations of the compositing engine: one run of source pixels blended into a run of
// destination pixels, plane by plane, through the byte-row kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "color/blend_modes.h"
#include "foundation/image.h"

namespace img {

// Normal blend of premultiplied colour at full opacity: the sprite operation of the interface.
// Every plane it touches must hold start index + n bytes.
void draw_row(const image& src, std::size_t si, image& dst, std::size_t di, std::size_t n);

namespace detail {

// Plane pointers of one source and destination pair, resolved once per call so that the
// per-row work is only kernel calls.
struct blend_planes {
  const std::uint8_t* src[3]{};     // source plane feeding destination plane 0, 1, 2
  const std::uint8_t* src_alpha{};  // source plane 3, or null
  std::uint8_t* dst[3]{};           // destination colour planes (only dst[0] when grey)
  std::uint8_t* dst_alpha{};        // destination alpha, or null (also for a grey one)
  int dst_count = 0;                // 3 for a colour destination, 1 for a grey one
  bool src_colour = false;
};

// Blends n pixels from source index si onto destination index di; k is the opacity weight
// of the reduced-opacity operations (0..255), ignored by the others.
using plane_row_op = void (*)(const blend_planes&, std::size_t si, std::size_t di, std::size_t n,
                              std::uint8_t k);

// The caller guarantees that the colour planes named by the letters (and plane 3 when present)
// hold width x height bytes.
blend_planes resolve_planes(const image& src, image& dst);

// The colour operation of a combination for this pair of images, after the rules for a source
// without alpha; null when the blend kind or alpha type is out of range.
plane_row_op colour_operation(blend_type blend, alpha_type alpha, bool reduced,
                              const blend_planes& planes);

// The operation of draw_row for this pair.
plane_row_op draw_operation(const blend_planes& planes);

}  // namespace detail
}  // namespace img
