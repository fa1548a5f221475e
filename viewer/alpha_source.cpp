// Alpha sources, the adjustment mask and the adjustment correction.
#include "viewer/alpha_source.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "color/composite.h"
#include "foundation/luma.h"
#include "foundation/row_kernels.h"
#include "foundation/scratch_pool.h"
#include "viewer/resample.h"

namespace vkr {
namespace {

// Builds a curve that is 255 up to index 50, falls smoothly as 3x² - 2x³ and is 0 from 102 on,
// where the entries keep their initial zero. At 76, x = 26 / 51 gives 131.
std::array<std::uint8_t, 256> make_shadows() {
  std::array<std::uint8_t, 256> s{};
  for (int i = 0; i < 256; ++i) {
    if (i <= 50) {
      s[i] = 255;
    } else if (i <= 101) {
      // x is exactly 1 at index 51, so the slope joins the flat part at 255 without a jump.
      const double x = (102 - i) / 51.0;
      s[i] = std::uint8_t(std::lround(255 * (3 * x * x - 2 * x * x * x)));
    }
  }
  return s;
}

std::array<std::uint8_t, 256> reversed(const std::array<std::uint8_t, 256>& t) {
  std::array<std::uint8_t, 256> r{};
  for (int i = 0; i < 256; ++i) r[i] = t[255 - i];
  return r;
}

// Midtones are what the other two curves leave, so the three add up to 255 at every index. The
// subtraction can't go below zero, because shadows end at 100 and highlights begin at 155.
std::array<std::uint8_t, 256> make_midtones() {
  const auto s = make_shadows();
  const auto h = reversed(s);
  std::array<std::uint8_t, 256> m{};
  for (int i = 0; i < 256; ++i) m[i] = std::uint8_t(255 - h[i] - s[i]);
  return m;
}

// Copies plane `from` of src into the one-plane dst with src's centre on `at`, inside clip
// (dst coordinates); dst keeps its other bytes.
void place_plane(const img::image& src, int from, img::plane_data& dst, std::int32_t dw,
                 std::int32_t dh, math::point2<int> at, math::rect clip) {
  clip = intersect(clip, {0, 0, dw, dh});
  // The column and row of dst where src's top left pixel lands, possibly negative. A source of
  // width 2 with centre 1 placed at 2 starts at column 1. The 64-bit type keeps far-off positions
  // from overflowing.
  const std::int64_t ox = std::int64_t(at.x) - src.center[0];
  const std::int64_t oy = std::int64_t(at.y) - src.center[1];
  const std::int64_t x0 = std::max<std::int64_t>(clip.x0, ox);
  const std::int64_t x1 = std::min<std::int64_t>(clip.x1, ox + src.width);
  // Without horizontal overlap the pointers below would lie outside the planes. A missing vertical
  // overlap needs no test, as the loop then doesn't run.
  if (x1 <= x0) return;
  for (std::int64_t y = std::max<std::int64_t>(clip.y0, oy);
       y < std::min<std::int64_t>(clip.y1, oy + src.height); ++y)
    std::copy_n(src.planes[from].data() + (y - oy) * src.width + (x0 - ox), x1 - x0,
                dst.data() + y * dw + x0);
}

void invert_bytes(std::uint8_t* p, std::size_t n) { img::row_invert(p, p, n); }

}  // namespace

const std::array<std::uint8_t, 256> shadows_range_table = make_shadows();
const std::array<std::uint8_t, 256> highlights_range_table = reversed(make_shadows());
const std::array<std::uint8_t, 256> midtones_range_table = make_midtones();

// Colour is copied first, then one alpha plane is chosen and sent through size fitting, range
// curve and mode. In those stages s is where the alpha is read and a where it is written; once a
// stage has written to a, s moves there too. Sizes come from picture, so result must have the same
// dimensions.
void apply_alpha_source(const track_info& layer, const img::image& picture,
                        const img::image* alpha_picture, bool alpha_cropped, math::rect crop,
                        img::image& result) {
  const std::size_t n = std::size_t(picture.width) * std::size_t(picture.height);
  for (int c = 0; c < 3; ++c) {
    if (!has_plane(picture, c) || !has_plane(result, c)) continue;
    if (layer.invert_color)
      img::row_invert(picture.planes[c].data(), result.planes[c].data(), n);
    else
      std::copy_n(picture.planes[c].data(), n, result.planes[c].data());
  }

  int b = layer.alpha_source_channel;
  // Both live at function scope because ap may point to one of them until the alpha has been
  // written.
  img::image lum, cropped;
  const img::image* ap = alpha_picture;
  // A grey picture has no plane 1 or 2, so its single plane 0 stands in for them.
  if (ap && (b == 1 || b == 2) && !has_plane(*ap, b)) b = 0;
  bool usable = false;
  if (ap) {
    if (b == 7) {
      // Channel 7 is computed into a temporary plane: B, G, R of 10, 20, 30 give 21. A picture
      // lacking one of the three falls back to its plane 0.
      if (has_plane(*ap, 0) && has_plane(*ap, 1) && has_plane(*ap, 2)) {
        lum.create("L", 8, ap->width, ap->height);
        lum.copy_attributes(*ap);
        img::luma_row(ap->planes[0].data(), ap->planes[1].data(), ap->planes[2].data(),
                      lum.planes[0].data(), std::size_t(ap->width) * std::size_t(ap->height));
        ap = &lum;
      }
      b = 0;
    }
    if (alpha_cropped && b >= 0 && b < 8 && has_plane(*ap, b)) {
      // The cropped copy keeps the full size and is zero outside the crop, so stretching or
      // centring later gives the same geometry as for the uncropped source.
      cropped.create("L", 8, ap->width, ap->height);
      cropped.copy_attributes(*ap);
      const math::point2<int> mid{ap->width / 2, ap->height / 2};
      cropped.center[0] = mid.x;
      cropped.center[1] = mid.y;
      // Moves the crop from centre-relative to pixel coordinates: for a 2 x 1 source the middle is
      // (1, 0), so {-1, 0, 0, 1} becomes {0, 0, 1, 1}, the left pixel.
      const math::rect shifted{crop.x0 + mid.x, crop.y0 + mid.y, crop.x1 + mid.x, crop.y1 + mid.y};
      place_plane(*ap, b, cropped.planes[0], ap->width, ap->height, mid, shifted);
      ap = &cropped;
      b = 0;
    }
    usable = b >= 0 && b < 8 && has_plane(*ap, b);
  }

  const bool result_alpha = has_plane(result, 3);
  std::uint8_t* a = result_alpha ? result.planes[3].data() : nullptr;
  if (usable && a) {
    const std::uint8_t* s = ap->planes[b].data();
    if (ap->width != picture.width || ap->height != picture.height) {
      if (layer.alpha_source_stretch) {
        // The ratio is result size over source size, so a row of 100, 200 stretched to width 4
        // becomes 100, 100, 200, 200. The lower bound of 1 keeps the denominators from being zero.
        resample_plane(
            s, ap->width, ap->height, a, result.width, result.width, result.height, 0, 0,
            {result.width, std::max(ap->width, 1), result.height, std::max(ap->height, 1)}, false,
            false);
      } else {
        // place_plane leaves bytes outside the overlap alone, so they must be cleared first for
        // the area around a smaller source to become transparent.
        std::fill_n(a, n, std::uint8_t(0));
        place_plane(*ap, b, result.planes[3], result.width, result.height,
                    {result.width / 2, result.height / 2}, {0, 0, result.width, result.height});
      }
      s = a;
    }
    const int range = layer.alpha_source_range;
    if (range >= 1 && range <= 3) {
      const auto& t = range == 1   ? shadows_range_table
                      : range == 2 ? midtones_range_table
                                   : highlights_range_table;
      // Writes to a even when s still points into the source picture, which is const and must stay
      // as it is. Reading and writing the same buffer is fine, since each byte depends on itself
      // alone.
      for (std::size_t i = 0; i < n; ++i) a[i] = t[s[i]];
      s = a;
    }

    // The second operand t comes from the layer's own picture, with the same fallback to plane 0
    // for grey ones.
    int w = layer.alpha_source_channel2;
    if ((w == 1 || w == 2 || w == 7) && !has_plane(picture, 1)) w = 0;
    std::vector<std::uint8_t> luma;
    const std::uint8_t* t = nullptr;
    if (w == 7 && has_plane(picture, 0) && has_plane(picture, 1) && has_plane(picture, 2)) {
      luma.resize(n);
      img::luma_row(picture.planes[0].data(), picture.planes[1].data(), picture.planes[2].data(),
                    luma.data(), n);
      t = luma.data();
    } else if (w >= 0 && w < 8 && has_plane(picture, w)) {
      t = picture.planes[w].data();
    }
    int mode = layer.alpha_source_mode;
    // With nothing to combine with, the source alpha simply replaces the old one.
    if (!t) mode = 0;
    const bool inv_alpha = layer.invert_alpha, inv_source = layer.alpha_source_invert;
    // Mode 1 screens the two alphas. For s = 200 and t = 100 the product of the inverses, 55 * 155
    // / 255 = 33, is already the inverted result, and plain screening gives 255 - 33 = 222.
    if (mode == 1) {
      if (!inv_source) {
        if (inv_alpha)
          img::row_multiply_inverses(t, s, a, n);
        else
          img::row_screen(t, s, a, n);
      } else {
        // Inverting the source turns its inverse back into s, so the product is s * (255 - t) /
        // 255 = 121. That is the inverted result, and the other case needs one more inversion, to
        // 134.
        img::row_multiply_inverse(s, t, a, n);
        if (!inv_alpha) invert_bytes(a, n);
      }
    } else if (mode == 2) {
      // Mode 2 multiplies: 100 * 200 / 255 = 78, or 100 * 55 / 255 = 21 with the source inverted.
      // The alpha inversion applies to the product, so both inverts together give 234 and don't
      // cancel.
      if (inv_source)
        img::row_multiply_inverse(t, s, a, n);
      else
        img::row_multiply(t, s, a, n);
      if (inv_alpha) invert_bytes(a, n);
    } else {
      if (s != a) std::copy_n(s, n, a);
      // In plain replacement two inversions cancel out, so the bytes are flipped only when exactly
      // one is set.
      if (inv_alpha != inv_source) invert_bytes(a, n);
    }
  } else if (a && has_plane(picture, 3)) {
    // Without a usable source the picture keeps its own alpha. If it has none either, the result's
    // alpha is left untouched.
    if (layer.invert_alpha)
      img::row_invert(picture.planes[3].data(), a, n);
    else
      std::copy_n(picture.planes[3].data(), n, a);
  }
  if (has_plane(picture, 4) && has_plane(result, 4)) {
    if (layer.invert_depth)
      img::row_invert(picture.planes[4].data(), result.planes[4].data(), n);
    else
      std::copy_n(picture.planes[4].data(), n, result.planes[4].data());
  }
}

void fit_adjustment_mask(const track_info& layer, const compose_state& state, img::image& picture) {
  scale_ratio s;
  layer.scale_factors(state.zoom_x(), state.zoom_y(), 0, true, s.nx, s.dx, s.ny, s.dy);
  // Rejecting zero or negative factors keeps the divisions below valid and leaves the mask at its
  // present size.
  if (s.dx <= 0 || s.dy <= 0 || s.nx <= 0 || s.ny <= 0) return;
  // Multiplying in 64 bits before dividing avoids overflow and loses only the final fraction: 101
  // pixels at 3/2 become 151.
  const std::int64_t w = std::int64_t(s.nx) * picture.width / s.dx;
  const std::int64_t h = std::int64_t(picture.height) * s.ny / s.dy;
  if (w > (1 << 20) || h > (1 << 20)) return;  // beyond any window: keep the mask as it is
  img::image fitted;
  image_pool_take(fitted);
  fitted.create_like(picture.channels, 8, std::int32_t(w), std::int32_t(h));
  fitted.copy_attributes(picture);
  // Only the alpha is resampled, because apply_adjustment_layer reads no other plane of this
  // picture.
  if (has_plane(picture, 3))
    resample_plane(picture.planes[3].data(), picture.width, picture.height, fitted.planes[3].data(),
                   fitted.width, fitted.width, fitted.height, 0, 0, s, false, false);
  // The caller's picture takes over the scaled planes, and its old ones go back to the pool
  // through fitted.
  img::swap(fitted, picture);
  image_pool_put(fitted);
}

void prepare_adjustment_tables(const img::transfer& t) {
  // Called for the side effect of bringing the table up to date; the returned pointer isn't needed
  // here.
  t.byte_table();
  if (t.has_table3d()) t.float_table();
}

namespace {

// The layer's correction of the B, G, R planes of a "BGR..." picture in place.
void correct(img::image& p, const img::transfer& t, bool invert) {
  const std::size_t n = std::size_t(p.width) * std::size_t(p.height);
  // A 3D table takes the place of the per-channel tables. Hue and saturation, then the inversion,
  // follow in both cases, and their order affects the result.
  if (t.has_table3d()) {
    t.apply_table3d_in_place(p);
  } else {
    const std::uint8_t* table = t.byte_table();
    for (int c = 0; c < 3; ++c) {
      if (t.is_identity_channel(c, 2)) continue;
      // The byte table holds 256 entries for each channel in turn, so channel 2 starts at 512.
      const std::uint8_t* row = table + 256 * c;
      std::uint8_t* q = p.planes[c].data();
      for (std::size_t i = 0; i < n; ++i) q[i] = row[q[i]];
    }
  }
  t.apply_hue_saturation(p);
  if (invert)
    for (int c = 0; c < 3; ++c) invert_bytes(p.planes[c].data(), n);
}

}  // namespace

void apply_adjustment_layer(img::image& target, const img::image& picture,
                            math::point2<int> position, int opacity, std::int32_t width,
                            std::int32_t height, const img::transfer& transfer, bool invert,
                            img::alpha_type alpha, math::rect clip) {
  if (opacity <= 0) return;
  if (!has_plane(target, 0) || !has_plane(target, 1) || !has_plane(target, 2)) return;
  // The far edges add the full size to the near ones, so an odd size isn't shortened: width 5 at x
  // = 10 covers 8 to 12.
  const math::rect area{position.x - width / 2, position.y - height / 2,
                        position.x - width / 2 + width, position.y - height / 2 + height};
  const math::rect r = intersect(intersect(area, clip), {0, 0, target.width, target.height});
  if (empty(r)) return;
  const bool masked = has_plane(picture, 3);
  const std::int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
  const std::int64_t tw = target.width;
  img::image patch;
  // The early returns all come before this point, so the patch taken here is given back by the
  // single call at the end.
  image_pool_take(patch);
  patch.create("BGRA", 8, w, h);
  for (int c = 0; c < 3; ++c)
    for (std::int32_t y = 0; y < h; ++y)
      std::copy_n(target.planes[c].data() + (r.y0 + y) * tw + r.x0, w,
                  patch.planes[c].data() + std::int64_t(y) * w);
  // Correcting a copy keeps the target's original colours available for the blend below.
  correct(patch, transfer, invert);
  // Full opacity without a mask needs no blend, and copying keeps the exact values: 100 inverted
  // is stored as 155, where blending through a mask of 255 gives 154.
  if (opacity >= 100 && !masked) {
    for (int c = 0; c < 3; ++c)
      for (std::int32_t y = 0; y < h; ++y)
        std::copy_n(patch.planes[c].data() + std::int64_t(y) * w, w,
                    target.planes[c].data() + (r.y0 + y) * tw + r.x0);
  } else {
    std::uint8_t* pa = patch.planes[3].data();
    if (masked) {
      // The mask's pixel under (x, y) of the rectangle; outside the mask nothing is corrected.
      std::fill_n(pa, std::size_t(w) * std::size_t(h), std::uint8_t(0));
      for (std::int32_t y = 0; y < h; ++y) {
        // Mask coordinates count from the uncut area, not from r, so a clip doesn't shift the
        // mask: with area.x0 = 2 and r.x0 = 3, the first patch column reads mask column 1.
        const std::int64_t my = std::int64_t(r.y0) + y - area.y0;
        if (my < 0 || my >= picture.height) continue;
        for (std::int32_t x = 0; x < w; ++x) {
          const std::int64_t mx = std::int64_t(r.x0) + x - area.x0;
          if (mx >= 0 && mx < picture.width)
            pa[std::int64_t(y) * w + x] = picture.planes[3][my * picture.width + mx];
        }
      }
    }
    // An unmasked patch has had no alpha written to it, so its alpha is ignored and opacity alone
    // sets the strength.
    img::composite(target, patch, {r.x0, r.y0}, masked ? alpha : img::alpha_type::ignore,
                   img::blend_type::normal, img::depth_blend_type::ignore, opacity);
  }
  image_pool_put(patch);
}

}  // namespace vkr
