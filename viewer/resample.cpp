// Plane resampling and the scaled composite.
#include "viewer/resample.h"

#include <algorithm>
#include <cmath>

#include "color/composite.h"
#include "foundation/scratch_pool.h"

namespace vkr {

// Places a picture scaled, flipped and clipped on a target. composite_scaled maps the clip into
// the scaled picture's coordinates, then hands an unscaled picture to the engine, resamples
// straight into the target's planes, or resamples into a scratch picture that the engine blends.
// Both resampling routes pass resample_plane the same window offset, so clipping never shifts the
// sampling. has_plane guards the raw plane access: a plane counts only when it is 8-bit and holds
// at least width x height bytes, a negative height counting as zero.
bool has_plane(const img::image& p, int i) {
  return p.channels[i] != 0 && p.bits[i] == 8 &&
         p.planes[i].size() >= std::size_t(p.width) * std::size_t(std::max(p.height, 0));
}

math::rect intersect(math::rect a, math::rect b) {
  math::rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
               std::min(a.y1, b.y1)};
  r.x1 = std::max(r.x1, r.x0);
  r.y1 = std::max(r.y1, r.y0);
  return r;
}

void resample_plane(const std::uint8_t* src, std::int32_t sw, std::int32_t sh, std::uint8_t* dst,
                    std::int64_t stride, std::int32_t out_w, std::int32_t out_h, std::int32_t ox,
                    std::int32_t oy, scale_ratio s, bool flip_x, bool flip_y) {
  if (sw <= 0 || sh <= 0 || out_w <= 0 || out_h <= 0 || s.nx <= 0 || s.ny <= 0 || s.dx <= 0 ||
      s.dy <= 0)
    return;
  // Source pixels per output pixel in 16.16, rounded: 1500 / 1000 gives 43691.
  const std::int64_t step = std::llround(double(s.dx) * 65536.0 / s.nx);
  const bool nearest = s.nx % s.dx == 0;
  for (std::int32_t i = 0; i < out_h; ++i) {
    // Rows come from the exact ratio, not a running step, so no rounding builds up: at 1500 / 1000
    // rows 0 to 4 read 0, 0, 1, 2, 2.
    std::int64_t sy = (std::int64_t(oy) + i) * s.dy / s.ny;
    sy = std::clamp<std::int64_t>(sy, 0, sh - 1);
    if (flip_y) sy = sh - 1 - sy;
    const std::uint8_t* row = src + sy * std::int64_t(sw);
    std::uint8_t* out = dst + i * stride;
    std::int64_t u = std::int64_t(ox) * step;
    if (nearest) {
      for (std::int32_t j = 0; j < out_w; ++j, u += step) {
        // A step rounded up, as at 6 times where 10922.67 becomes 10923, can drift past the last
        // column on a long row, hence the cap.
        const std::int64_t sx = std::min<std::int64_t>(u >> 16, sw - 1);
        out[j] = flip_x ? row[sw - 1 - sx] : row[sx];
      }
      continue;
    }
    for (std::int32_t j = 0; j < out_w; ++j, u += step) {
      const std::int64_t sx = u >> 16;
      // The last column has no right neighbour to blend with; when flipped, that column is source
      // column 0.
      if (sx >= sw - 1) {
        out[j] = flip_x ? row[0] : row[sw - 1];
        continue;
      }
      const unsigned p0 = flip_x ? row[sw - 1 - sx] : row[sx];
      const unsigned p1 = flip_x ? row[sw - 2 - sx] : row[sx + 1];
      // The top two fraction bits pick the quarter. At 1500 / 1000, j = 2 has u = 87382: source
      // column 1, quarter 1, so 20 and 30 give 90 >> 2 = 22.
      switch ((u >> 14) & 3) {
        case 0:
          out[j] = std::uint8_t(p0);
          break;
        case 1:
          out[j] = std::uint8_t((3 * p0 + p1) >> 2);
          break;
        case 2:
          out[j] = std::uint8_t((p0 + p1) >> 1);
          break;
        default:
          out[j] = std::uint8_t((p0 + 3 * p1) >> 2);
          break;
      }
    }
  }
}

void composite_scaled(img::image& target, const img::image& picture, math::point2<int> position,
                      img::alpha_type alpha, img::blend_type blend, img::depth_blend_type depth,
                      int opacity, scale_ratio s, bool flip_x, bool flip_y, math::rect clip) {
  clip = intersect(clip, {0, 0, target.width, target.height});
  if (empty(clip) || picture.width <= 0 || picture.height <= 0) return;
  if (s.nx == s.dx && s.ny == s.dy && !flip_x && !flip_y) {
    img::composite(target, picture, position, alpha, blend, depth, opacity, clip);
    return;
  }
  if (s.nx <= 0 || s.ny <= 0 || s.dx <= 0 || s.dy <= 0) return;
  const std::int64_t sw = std::int64_t(s.nx) * picture.width / s.dx;
  const std::int64_t sh = std::int64_t(s.ny) * picture.height / s.dy;
  const std::int64_t cx = std::int64_t(s.nx) * picture.center[0] / s.dx;
  const std::int64_t cy = std::int64_t(s.ny) * picture.center[1] / s.dy;
  // Target column x is scaled column x - position.x + cx. With clip.x0 = 2, position.x = 3 and cx
  // = 2 the window starts at scaled column 1.
  const std::int64_t x0 = std::max<std::int64_t>(0, clip.x0 - position.x + cx);
  const std::int64_t y0 = std::max<std::int64_t>(0, clip.y0 - position.y + cy);
  const std::int64_t x1 = std::min<std::int64_t>(sw, clip.x1 - position.x + cx);
  const std::int64_t y1 = std::min<std::int64_t>(sh, clip.y1 - position.y + cy);
  if (x1 <= x0 || y1 <= y0) return;
  // Overwriting is equivalent to blending only when neither an alpha nor a depth plane of the
  // picture has a say.
  const bool direct = opacity >= 100 && blend == img::blend_type::normal && has_plane(picture, 1) &&
                      !(alpha != img::alpha_type::ignore && has_plane(picture, 3)) &&
                      !(depth != img::depth_blend_type::replace && has_plane(picture, 4));
  if (direct) {
    // The target column where x0 lands: the clip's edge if the picture starts left of it, else the
    // picture's own edge.
    const std::int64_t tx = std::max<std::int64_t>(clip.x0, position.x - cx);
    const std::int64_t ty = std::max<std::int64_t>(clip.y0, position.y - cy);
    const std::int32_t w = std::int32_t(x1 - x0), h = std::int32_t(y1 - y0);
    const std::int64_t tw = target.width;
    for (int i = 0; i < 8; ++i) {
      // Plane 3 is left out here because the covered area is filled with 255 below.
      if (i == 3 || !has_plane(picture, i) || !has_plane(target, i)) continue;
      resample_plane(picture.planes[i].data(), picture.width, picture.height,
                     target.planes[i].data() + ty * tw + tx, tw, w, h, std::int32_t(x0),
                     std::int32_t(y0), s, flip_x, flip_y);
    }
    if (has_plane(target, 3))
      for (std::int64_t y = ty; y < ty + h; ++y)
        std::fill_n(target.planes[3].data() + y * tw + tx, w, std::uint8_t(255));
    return;
  }
  img::image scratch;
  image_pool_take(scratch);
  scratch.create_like(picture.channels, 8, std::int32_t(x1 - x0), std::int32_t(y1 - y0));
  // The scratch holds only the window, so its centre moves by the window's offset and may lie
  // outside it; position then stays the same for the engine.
  scratch.center[0] = std::int32_t(cx - x0);
  scratch.center[1] = std::int32_t(cy - y0);
  for (int i = 0; i < 8; ++i) {
    if (!has_plane(picture, i)) continue;
    resample_plane(picture.planes[i].data(), picture.width, picture.height,
                   scratch.planes[i].data(), scratch.width, scratch.width, scratch.height,
                   std::int32_t(x0), std::int32_t(y0), s, flip_x, flip_y);
  }
  img::composite(target, scratch, position, alpha, blend, depth, opacity, clip);
  image_pool_put(scratch);
}

}  // namespace vkr
