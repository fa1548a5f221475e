// A layer's size and rectangle in the composition: scale, pixel aspect, the cache's
// reduction undone, side-by-side stereo and the crop.
#include <algorithm>

#include "layers/layer_arith.h"
#include "layers/track_info.h"

using layer_arith::narrow;
using layer_arith::round_away;

namespace {

// Scale in thousandths.
std::int64_t thousandths_x(const track_info& l) {
  // The scale is in percent and the pixel aspect acts on the width only. 200 % at aspect 1 gives
  // 2000; 50 % at aspect 1/3 gives 166.67, rounded to 167.
  return round_away(l.scale_x * l.pixel_aspect / 100 * 1000);
}
// Dividing by 100.0 keeps the fraction: 150 % gives 1500, where an integer division would give
// 1000.
std::int64_t thousandths_y(const track_info& l) { return round_away(l.scale_y / 100.0 * 1000); }

// The crop keeps its place relative to the layer when the layer's size changes.
void rescale_crop(std::int32_t v, std::int32_t old, std::int32_t& centre, std::int32_t& size) {
  // From size 0 there is no ratio to apply, so the crop stays as it is.
  if (old == 0) return;
  // The product is formed in 64 bits before the division. Going from 200 to 300, a centre of 15
  // becomes 22.5 and rounds to 23.
  centre = round_away(static_cast<double>(std::int64_t{v} * centre) / old);
  size = round_away(static_cast<double>(std::int64_t{v} * size) / old);
}

}  // namespace

std::int32_t track_info::reduction_factor(std::int32_t res, bool caching_off) const {
  // Factor 1 means that the held picture is already at full size.
  if (caching_off || caching_disabled || !has_cache_resolution()) return 1;
  return res == cache_half ? 2 : res == cache_quarter ? 4 : 1;
}

void track_info::scale_factors(double zoom_x, double zoom_y, std::int32_t res, bool caching_off,
                               std::int32_t& num_x, std::int32_t& den_x, std::int32_t& num_y,
                               std::int32_t& den_y) const {
  const std::int64_t f = reduction_factor(res, caching_off);
  // The factor multiplies the rounded scale, so a reduced picture gets an exact multiple of the
  // full one's numerator: 200 % at quarter resolution gives 4 x 2000 = 8000. The product is 64
  // bits wide and saturates when narrowed.
  num_x = narrow(f * round_away(scale_x * pixel_aspect / 100 * 1000 * zoom_x));
  num_y = narrow(f * round_away(scale_y / 100.0 * 1000 * zoom_y));
  den_x = 1000;
  den_y = 1000;
}

std::int32_t track_info::display_width(std::int32_t res, bool caching_off) const {
  const std::int32_t w =
      current_image
          ? narrow(std::int64_t{current_image->width} * reduction_factor(res, caching_off))
          : width;
  // Halved after the reduction is undone: a held width of 641 at half resolution gives 641 x 2 / 2
  // = 641.
  return target_view == tv_side_by_side_full ? w / 2 : w;
}

std::int32_t track_info::display_height(std::int32_t res, bool caching_off) const {
  return current_image
             ? narrow(std::int64_t{current_image->height} * reduction_factor(res, caching_off))
             : height;
}

void track_info::display_size(double zoom_x, double zoom_y, std::int32_t res, bool caching_off,
                              std::int32_t& w, std::int32_t& h) const {
  std::int32_t nx, dx, ny, dy;
  // Without a picture the source size is already at full resolution.
  scale_factors(zoom_x, zoom_y, current_image ? res : cache_full,
                current_image ? caching_off : true, nx, dx, ny, dy);
  std::int64_t w0 = current_image ? current_image->width : width;
  const std::int64_t h0 = current_image ? current_image->height : height;
  // Here the held width is halved before scaling, unlike in display_width: 641 becomes 320, and
  // 320 x 4000 / 1000 = 1280. display_rect does the same, so both agree on the shown width.
  if (target_view == tv_side_by_side_full) w0 /= 2;
  w = narrow(nx * w0 / 1000);
  h = narrow(ny * h0 / 1000);
}

math::rect track_info::display_rect(std::int32_t res, bool caching_off) const {
  std::int64_t gx = thousandths_x(*this);
  std::int64_t gy = thousandths_y(*this);
  // Only a held picture can be reduced; the source size used without one needs no factor.
  if (current_image) {
    const std::int64_t f = reduction_factor(res, caching_off);
    gx *= f;
    gy *= f;
  }
  std::int64_t w0 = current_image ? current_image->width : width;
  const std::int64_t h0 = current_image ? current_image->height : height;
  if (target_view == tv_side_by_side_full) w0 /= 2;
  const std::int64_t w = gx * w0 / 1000;
  const std::int64_t h = gy * h0 / 1000;
  // The position is the layer's centre. Only the half is truncated, and the right edge is taken
  // from left + w, so an odd size is kept: width 3 at position -1 spans -2 to 1.
  std::int64_t left = position_x - w / 2;
  std::int64_t top = position_y - h / 2;
  std::int64_t right = left + w;
  std::int64_t bottom = top + h;
  if (crop_enabled) {
    // The crop is given in full-size source pixels, so crop_rect takes no reduction factor and the
    // cut is the same at every cache resolution. The result is the overlap of the two rectangles.
    const math::rect c = crop_rect();
    left = std::max<std::int64_t>(left, std::int64_t{position_x} + c.x0);
    top = std::max<std::int64_t>(top, std::int64_t{position_y} + c.y0);
    right = std::min<std::int64_t>(right, std::int64_t{position_x} + c.x1);
    bottom = std::min<std::int64_t>(bottom, std::int64_t{position_y} + c.y1);
    // A crop outside the layer leaves an empty rectangle at its edge.
    right = std::max(right, left);
    bottom = std::max(bottom, top);
  }
  return {narrow(left), narrow(top), narrow(right), narrow(bottom)};
}

math::rect track_info::crop_rect() const {
  const std::int64_t gx = thousandths_x(*this);
  const std::int64_t gy = thousandths_y(*this);
  // crop_x and crop_y are the crop's centre, measured from the layer's centre. With centre 10 and
  // width 51 the left edge is 10 - 25 = -15 and the right edge -15 + 51 = 36.
  const std::int64_t x0 = std::int64_t{crop_x} - crop_width / 2;
  const std::int64_t y0 = std::int64_t{crop_y} - crop_height / 2;
  // Each edge is scaled by itself and truncated toward zero: at 150 % the edges -15 and 36 become
  // -22 and 54.
  return {narrow(gx * x0 / 1000), narrow(gy * y0 / 1000), narrow(gx * (x0 + crop_width) / 1000),
          narrow(gy * (y0 + crop_height) / 1000)};
}

// Zero, negative values and not-a-number all fail the comparison and give 0.001, so the aspect
// stays positive.
void track_info::set_aspect(double a) { pixel_aspect = a > 0.001 ? a : 0.001; }

void track_info::set_scale_x(std::int32_t s) { scale_x = std::max(s, 1); }

void track_info::set_scale_y(std::int32_t s) { scale_y = std::max(s, 1); }

void track_info::set_width(std::int32_t w) {
  if (!has_user_size()) return;
  // Clamped before the crop is rescaled, so a negative width cannot turn the crop's size negative.
  w = std::max(w, 0);
  // This must come before width is overwritten, as the ratio needs the old value. Width 0 shrinks
  // the crop to 0 as well, and a later width does not bring it back.
  rescale_crop(w, width, crop_x, crop_width);
  width = w;
}

void track_info::set_height(std::int32_t h) {
  if (!has_user_size()) return;
  h = std::max(h, 0);
  rescale_crop(h, height, crop_y, crop_height);
  height = h;
}

void track_info::set_dimensions(std::int32_t w, std::int32_t h) {
  // Each axis rescales its own half of the crop, so the order of the two calls does not matter.
  set_width(w);
  set_height(h);
}
