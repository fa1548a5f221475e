// Separable bicubic resampling with per-position weight tables.
#include "formats/dng/resample.h"

#include <algorithm>
#include <cmath>

namespace img::dng {

// Scales an area of each plane in two passes: its rows go to the new width in a temporary image
// that keeps the area's height, then that image's columns go to the new height. Both passes read
// tables built beforehand, one per axis, which give each destination position its first source
// index and its normalised weights. Source indices may lie outside the area and are clamped only
// when samples are read.
double bicubic_weight(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x >= 2) return 0;
  if (x >= 1) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return ((a + 2) * x - (a + 3)) * x * x + 1;
}

namespace {

struct weights {
  std::uint32_t taps = 0;
  std::vector<std::int32_t> first;  // first source index per destination
  std::vector<float> w;             // taps weights per destination
};

weights make_weights(std::uint32_t src_len, std::uint32_t dst_len) {
  weights out;
  const double scale = double(src_len) / dst_len;
  const double widen = std::max(1.0, scale);
  const double radius = 2 * widen;
  // Halving 100 samples to 50 gives scale 2, radius 4 and 9 taps; enlarging keeps radius 2 and 5
  // taps. The last tap falls beyond the support and weighs 0.
  out.taps = std::uint32_t(std::ceil(radius * 2)) + 1;
  out.first.resize(dst_len);
  out.w.assign(std::size_t(dst_len) * out.taps, 0.0f);
  std::vector<double> w(out.taps);
  for (std::uint32_t j = 0; j < dst_len; ++j) {
    const double centre = (j + 0.5) * scale - 0.5;
    const std::int32_t first = std::int32_t(std::floor(centre - radius)) + 1;
    out.first[j] = first;
    double sum = 0;
    for (std::uint32_t k = 0; k < out.taps; ++k) {
      w[k] = bicubic_weight((first + std::int32_t(k) - centre) / widen);
      sum += w[k];
    }
    // Dividing by the sum makes the weights add up to 1, so a flat area keeps its value.
    for (std::uint32_t k = 0; k < out.taps; ++k)
      out.w[std::size_t(j) * out.taps + k] = float(w[k] / sum);
  }
  return out;
}

}  // namespace

planar_image resample_bicubic(const planar_image& src, const crop_rect& area, std::uint32_t width,
                              std::uint32_t height) {
  const std::uint32_t sw = area.width(), sh = area.height();
  const weights wx = make_weights(sw, width), wy = make_weights(sh, height);
  planar_image tmp(width, sh, src.planes), out(width, height, src.planes);
  // The index is signed and 64-bit so that a first index of -3 clamps to 0 instead of wrapping.
  auto clamp_index = [](std::int64_t i, std::uint32_t n) {
    return std::uint32_t(std::clamp<std::int64_t>(i, 0, std::int64_t(n) - 1));
  };
  for (std::uint32_t p = 0; p < src.planes; ++p) {
#pragma omp parallel for schedule(static) if (out.plane_size() >= parallel_min_samples)
    for (std::uint32_t y = 0; y < sh; ++y) {
      const float* s = src.row(p, area.top + y) + area.left;
      float* d = tmp.row(p, y);
      for (std::uint32_t x = 0; x < width; ++x) {
        const float* w = &wx.w[std::size_t(x) * wx.taps];
        float sum = 0;
        for (std::uint32_t k = 0; k < wx.taps; ++k)
          sum += w[k] * s[clamp_index(std::int64_t(wx.first[x]) + k, sw)];
        d[x] = sum;
      }
    }
#pragma omp parallel for schedule(static) if (out.plane_size() >= parallel_min_samples)
    for (std::uint32_t y = 0; y < height; ++y) {
      float* d = out.row(p, y);
      const float* w = &wy.w[std::size_t(y) * wy.taps];
      std::fill(d, d + width, 0.0f);
      // Adds whole weighted rows, so memory is walked along rows although the filter runs down
      // columns.
      for (std::uint32_t k = 0; k < wy.taps; ++k) {
        const float* s = tmp.row(p, clamp_index(std::int64_t(wy.first[y]) + k, sh));
        for (std::uint32_t x = 0; x < width; ++x) d[x] += w[k] * s[x];
      }
    }
  }
  return out;
}

}  // namespace img::dng
