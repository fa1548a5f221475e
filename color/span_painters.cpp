// Span operations of the interface painters, one kernel call per plane and run.
#include "color/span_painters.h"

#include "foundation/row_kernels.h"

namespace img {
namespace {

using u8 = std::uint8_t;

// The planes a span operation writes: colour planes with their components, and the alpha
// plane or null; count 0 when the image cannot take the run.
struct span_planes {
  u8* plane[3]{};
  u8 component[3]{};
  u8* alpha{};
  int count = 0;
};

bool holds(const image& im, int p, std::size_t start, std::size_t n) {
  // Compares n with what is left after start instead of forming start + n, which could wrap for a
  // huge start. With 20 bytes and start 15, 5 are left, so n = 6 fails.
  return im.channels[p] != 0 && im.planes[p].size() >= start && im.planes[p].size() - start >= n;
}

span_planes planes_of(const lib::color& c, image& im, std::size_t start, std::size_t n,
                      bool with_alpha) {
  // count stays 0 until all the checks have passed, so an early return makes the callers' plane
  // loops do nothing: a run is written to all its planes or to none.
  span_planes s;
  const int count = im.channels[1] != 0 ? 3 : 1;
  for (int p = 0; p < count; ++p)
    if (!holds(im, p, start, n)) return s;
  if (with_alpha && im.channels[3] != 0) {
    if (!holds(im, 3, start, n)) return s;
    s.alpha = im.planes[3].data() + start;
  }
  const u8 components[3] = {c.b, c.g, c.r};
  for (int p = 0; p < count; ++p) {
    s.plane[p] = im.planes[p].data() + start;
    s.component[p] = components[p];
  }
  s.count = count;
  return s;
}

}  // namespace

void fill_span(const lib::color& color, image& im, std::size_t start, std::size_t n) {
  if (color.a == 0 || n == 0) return;
  const span_planes s = planes_of(color, im, start, n, true);
  if (color.a == 255) {
    for (int p = 0; p < s.count; ++p) row_fill(s.component[p], s.plane[p], n);
    if (s.count && s.alpha) row_fill(255, s.alpha, n);
    return;
  }
  // Alpha 128 keeps 127/255 of the old value.
  const u8 keep = static_cast<u8>(255 - color.a);
  for (int p = 0; p < s.count; ++p) {
    // The colour's share is the same for every pixel: one table read per plane.
    const u8 share = product_table[color.a * 256 + s.component[p]];
    // Scale first, then add: the share already carries the alpha and must not be scaled again.
    row_scale(s.plane[p], keep, s.plane[p], n);
    row_add_constant(s.plane[p], share, s.plane[p], n);
  }
  if (s.count && s.alpha) {
    row_scale(s.alpha, keep, s.alpha, n);
    // Opaque is 255, so the share a * 255 / 255 is the alpha itself.
    row_add_constant(s.alpha, color.a, s.alpha, n);
  }
}

void multiply_span(const lib::color& color, image& im, std::size_t start, std::size_t n) {
  if (n == 0) return;
  // Without the alpha plane in the request, a short one does not stop the multiplication.
  const span_planes s = planes_of(color, im, start, n, false);
  for (int p = 0; p < s.count; ++p) row_scale(s.plane[p], s.component[p], s.plane[p], n);
}

void paint_span_masked(const mask_paint& paint, const image& mask, std::size_t mask_start,
                       image& dst, std::size_t start, std::size_t n) {
  const u8 a = paint.color.a;
  if (a == 0 || n == 0) return;
  // The range test must come first, as holds indexes the mask's arrays with this number.
  if (paint.plane < 0 || paint.plane > 7 || !holds(mask, paint.plane, mask_start, n)) return;
  const u8* m = mask.planes[paint.plane].data() + mask_start;
  const span_planes s = planes_of(paint.color, dst, start, n, true);
  if (a == 255) {
    for (int p = 0; p < s.count; ++p)
      row_lerp_to_constant(s.component[p], m, s.plane[p], s.plane[p], n);
    // The mask serves as both source and coverage: A = m + A * (255 - m) / 255, so 0 leaves A and
    // 255 makes it opaque.
    if (s.count && s.alpha) row_over_premultiplied(m, m, s.alpha, s.alpha, n);
    return;
  }
  for (int p = 0; p < s.count; ++p)
    row_lerp_to_constant_scaled(s.component[p], m, s.plane[p], a, s.plane[p], n);
  if (s.count && s.alpha) row_lerp_to_constant_scaled(255, m, s.alpha, a, s.alpha, n);
}

}  // namespace img
