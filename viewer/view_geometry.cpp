// Viewer geometry: pan and zoom applied with saturation.
#include "viewer/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace vkr {

std::int32_t round_to_view(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // half away from zero
  return std::int32_t(std::clamp(r, -double(view_limit), double(view_limit)));
}

namespace {

std::int32_t saturate(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, -view_limit, view_limit));
}

}  // namespace

math::point2<int> image_to_view(math::point2<double> pan, double zoom_x, double zoom_y,
                                math::point2<int> p) {
  // The pan is rounded to whole composition pixels first, so that panning by a fraction
  // never shifts the picture by less than a display step.
  const auto axis = [](double pan_axis, double zoom, int v) {
    const double rounded_pan = std::isnan(pan_axis) ? 0.0 : std::round(pan_axis);
    return saturate(std::int64_t(round_to_view(rounded_pan * zoom)) +
                    round_to_view(double(v) * zoom));
  };
  return {axis(pan.x, zoom_x, p.x), axis(pan.y, zoom_y, p.y)};
}

math::point2<int> displayed_mask_size(math::point2<int> size, double zoom_x, double zoom_y,
                                      bool transforms) {
  if (!transforms) return size;
  return {round_to_view(size.x * zoom_x), round_to_view(size.y * zoom_y)};
}

math::rect centered_rect(math::point2<int> c, std::int64_t w, std::int64_t h) {
  return {saturate(c.x - w / 2), saturate(c.y - h / 2), saturate(c.x + (w + 1) / 2),
          saturate(c.y + (h + 1) / 2)};
}

}  // namespace vkr
