// The opcodes of DNG 1.4.
#include "formats/dng/opcodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "formats/dng/dng_error.h"
#include "formats/dng/resample.h"
#include "formats/dng/tiff_directory.h"

namespace img::dng {

namespace {

// Reads a binary opcode list and applies its corrections in place to a planar float image.
// apply_opcodes walks the records, wraps each one's bytes in a params reader and switches on the
// id to one handler. The area-based handlers read an area_spec first and pass a per-sample
// function to its for_each, the two bad-pixel fixes share replace_bad_pixels, and the two lens
// corrections share warp. Order matters: a trim replaces the image and shifts the CFA phase in the
// working context, so later opcodes see the new size and origin.
enum : std::uint32_t {
  op_warp_rectilinear = 1,
  op_warp_fisheye = 2,
  op_fix_vignette_radial = 3,
  op_fix_bad_pixels_constant = 4,
  op_fix_bad_pixels_list = 5,
  op_trim_bounds = 6,
  op_map_table = 7,
  op_map_polynomial = 8,
  op_gain_map = 9,
  op_delta_per_row = 10,
  op_delta_per_column = 11,
  op_scale_per_row = 12,
  op_scale_per_column = 13,
};

// Bit 0 of the record's flags word; the other bits are ignored.
constexpr std::uint32_t flag_optional = 1;
// Opcodes written for readers newer than DNG 1.4.0.0.
constexpr std::uint32_t supported_version = 0x01040000;

// Big-endian cursor over one opcode's parameters. It borrows the list's bytes, so the list must
// outlive it. Each read advances the cursor, so handlers must read fields in file order.
class params {
 public:
  params(const std::uint8_t* p, std::uint32_t size) : p_(p), left_(size) {}
  std::uint32_t u32() { return be32(take(4)); }
  float f32() {
    // The word is put together from big-endian bytes before its bits are copied, so the result
    // doesn't depend on the host's byte order: 3F 80 00 00 gives 1.0.
    const std::uint32_t w = u32();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  double f64() {
    const std::uint8_t* q = take(8);
    const std::uint64_t w = std::uint64_t(be32(q)) << 32 | be32(q + 4);
    double d;
    std::memcpy(&d, &w, 8);
    if (!std::isfinite(d)) bad_format("opcode parameter not finite");
    return d;
  }
  std::uint16_t u16() {
    const std::uint8_t* q = take(2);
    return std::uint16_t(q[0] << 8 | q[1]);
  }
  std::uint32_t left() const { return left_; }

 private:
  // Every read comes through here. The size is tested before the pointer moves, so p_ stays within
  // the parameters and left_ cannot wrap below zero.
  const std::uint8_t* take(std::uint32_t n) {
    if (left_ < n) bad_format("opcode parameters cut short");
    const std::uint8_t* q = p_;
    p_ += n;
    left_ -= n;
    return q;
  }
  const std::uint8_t* p_;
  std::uint32_t left_;
};

// The area that the per-pixel opcodes work on, clipped to the image.
struct area_spec {
  std::uint32_t top, left, bottom, right, plane, planes, row_pitch, col_pitch;

  // A zero pitch would keep the loops of for_each from advancing and would divide by zero in
  // per_row_or_column, so it is refused here.
  explicit area_spec(params& p) {
    top = p.u32();
    left = p.u32();
    bottom = p.u32();
    right = p.u32();
    plane = p.u32();
    planes = p.u32();
    row_pitch = p.u32();
    col_pitch = p.u32();
    if (row_pitch == 0 || col_pitch == 0 || planes == 0) bad_format("bad opcode area");
  }
  // Bottom and right are limited first, then top and left to them, so an area outside the image
  // becomes empty instead of negative. With height 40, rows 50 to 200 become 40 to 40. Calling it
  // again changes nothing.
  void clip(const planar_image& im) {
    bottom = std::min(bottom, im.height);
    right = std::min(right, im.width);
    top = std::min(top, bottom);
    left = std::min(left, right);
    // The file's plane count is cut to the image's before the addition, so a huge count cannot
    // wrap the sum: plane 1 with 4294967295 planes in a 3-plane image gives end 3, hence 2 planes.
    const std::uint32_t end =
        plane >= im.planes ? plane : std::min(im.planes, plane + std::min(planes, im.planes));
    planes = end - plane;
  }
  // Calls f(value, y, x, plane) for each sample on the pitch grid and stores the result. Rows may
  // run on several threads, so f must not change shared state.
  template <class F>
  void for_each(planar_image& im, F f) {
    clip(im);
    for (std::uint32_t pl = plane; pl < plane + planes; ++pl) {
#pragma omp parallel for schedule(static) if (im.plane_size() >= parallel_min_samples)
      for (std::uint32_t y = top; y < bottom; y += row_pitch) {
        float* row = im.row(pl, y);
        for (std::uint32_t x = left; x < right; x += col_pitch) row[x] = f(row[x], y, x, pl);
      }
    }
  }
};

// With an infinite max_value only the lower bound acts, so negative results become 0 for float
// data as well.
float clip(float v, const opcode_context& c) { return std::clamp(v, 0.0f, c.max_value); }

double bicubic(double x) { return bicubic_weight(x); }

void map_table(params& p, planar_image& im) {
  area_spec a(p);
  const std::uint32_t n = p.u32();
  if (n == 0 || n > 65536) bad_format("bad map table");
  std::vector<float> table(n);
  for (float& t : table) t = p.u16();
  a.for_each(im, [&](float v, std::uint32_t, std::uint32_t, std::uint32_t) {
    // The sample is limited to the table and truncated, not rounded, to an index: with 256
    // entries, 12.9 takes entry 12 and 300.7 takes entry 255.
    const double i = std::clamp(double(v), 0.0, double(n - 1));
    return table[std::size_t(i)];
  });
}

void map_polynomial(params& p, planar_image& im, const opcode_context& c) {
  area_spec a(p);
  const std::uint32_t degree = p.u32();
  // Degree 8 means nine coefficients, which just fills k.
  if (degree > 8) bad_format("bad polynomial degree");
  double k[9];
  for (std::uint32_t i = 0; i <= degree; ++i) k[i] = p.f64();
  const float scale = c.delta_scale;
  a.for_each(im, [&](float v, std::uint32_t, std::uint32_t, std::uint32_t) {
    // The polynomial works on samples divided by delta_scale and its result is scaled back. With
    // scale 65535 and coefficients 0 and 0.5, sample 65535 becomes x = 1, y = 0.5 and is stored as
    // 32767.5.
    const double x = double(v) / scale;
    double y = 0;
    for (int i = int(degree); i >= 0; --i) y = y * x + k[i];
    return clip(float(y * scale), c);
  });
}

// Applies one table entry per selected row or column; scale chooses multiplication over addition.
void per_row_or_column(params& p, planar_image& im, const opcode_context& c, bool rows,
                       bool scale) {
  area_spec a(p);
  const std::uint32_t n = p.u32();
  // Tested in 64 bits before the table is allocated, so a count in the file cannot claim more
  // memory than its parameters back up.
  if (std::uint64_t(n) * 4 > p.left()) bad_format("opcode table cut short");
  std::vector<float> t(n);
  for (float& v : t) v = p.f32();
  // The area is clipped before the table length is checked, since only rows or columns inside the
  // image need an entry.
  a.clip(im);
  // Rounds up to count the grid lines touched: rows 0 to 9 with pitch 4 give (10 + 3) / 4 = 3,
  // namely rows 0, 4 and 8.
  const std::uint32_t span = rows ? (a.bottom - a.top + a.row_pitch - 1) / a.row_pitch
                                  : (a.right - a.left + a.col_pitch - 1) / a.col_pitch;
  if (n < span) bad_format("opcode table too short for its area");
  const float d = c.delta_scale;
  a.for_each(im, [&](float v, std::uint32_t y, std::uint32_t x, std::uint32_t) {
    const float k = rows ? t[(y - a.top) / a.row_pitch] : t[(x - a.left) / a.col_pitch];
    // Deltas are stored relative to a full scale of 1, so d brings them to sample units: 0.01 adds
    // 655.35 when delta_scale is 65535. Factors need no such scaling.
    return clip(scale ? v * k : v + k * d, c);
  });
}

void gain_map(params& p, planar_image& im, const opcode_context& c) {
  area_spec a(p);
  // Each declarator is evaluated before the next, so these reads follow file order; as arguments
  // of a single call their order would not be fixed.
  const std::uint32_t points_v = p.u32(), points_h = p.u32();
  const double spacing_v = p.f64(), spacing_h = p.f64();
  const double origin_v = p.f64(), origin_h = p.f64();
  const std::uint32_t map_planes = p.u32();
  // The point counts must be at least 1 because the last index is computed as count - 1, and the
  // spacings are divisors below.
  if (points_v == 0 || points_h == 0 || map_planes == 0 || !(spacing_v > 0) || !(spacing_h > 0))
    bad_format("bad gain map");
  const std::uint64_t n = std::uint64_t(points_v) * points_h * map_planes;
  if (n * 4 > p.left()) bad_format("gain map cut short");
  std::vector<float> g(n);
  for (float& v : g) v = p.f32();
  const double height = im.height, width = im.width;
  a.for_each(im, [&](float v, std::uint32_t y, std::uint32_t x, std::uint32_t pl) {
    // Planes beyond those in the map reuse its last plane, so a one-plane map serves all colours.
    const std::uint32_t mp = std::min(pl - a.plane, map_planes - 1);
    // The pixel centre is taken as a fraction of the whole image, not of the area, then turned
    // into map points. Row 49 of 100 with origin 0 and spacing 0.25 gives 0.495 / 0.25 = 1.98, so
    // map rows 1 and 2 mix with weights 0.02 and 0.98. Outside the map the edge points hold.
    const double fv =
        std::clamp(((y + 0.5) / height - origin_v) / spacing_v, 0.0, double(points_v - 1));
    const double fh =
        std::clamp(((x + 0.5) / width - origin_h) / spacing_h, 0.0, double(points_h - 1));
    const std::uint32_t v0 = std::uint32_t(fv), h0 = std::uint32_t(fh);
    // On the last map row or column both neighbours are the same point, which keeps the lookup
    // inside g.
    const std::uint32_t v1 = std::min(v0 + 1, points_v - 1), h1 = std::min(h0 + 1, points_h - 1);
    const double tv = fv - v0, th = fh - h0;
    auto at = [&](std::uint32_t r, std::uint32_t col) {
      // The map is stored row by row, with the values of all its planes together at each point.
      return double(g[(std::uint64_t(r) * points_h + col) * map_planes + mp]);
    };
    const double gain = (at(v0, h0) * (1 - th) + at(v0, h1) * th) * (1 - tv) +
                        (at(v1, h0) * (1 - th) + at(v1, h1) * th) * tv;
    return clip(float(v * gain), c);
  });
}

void fix_vignette_radial(params& p, planar_image& im, const opcode_context& c) {
  double k[5];
  for (double& v : k) v = p.f64();
  // The centre is stored as fractions of the image size and becomes pixel units here.
  const double cx = p.f64() * im.width, cy = p.f64() * im.height;
  // Normalised by the distance from the centre to the farthest corner.
  const double mx = std::max(cx, im.width - cx), my = std::max(cy, im.height - cy);
  const double norm = 1.0 / (mx * mx + my * my);
  for (std::uint32_t pl = 0; pl < im.planes; ++pl) {
#pragma omp parallel for schedule(static) if (im.plane_size() >= parallel_min_samples)
    for (std::uint32_t y = 0; y < im.height; ++y) {
      float* row = im.row(pl, y);
      const double dy = y + 0.5 - cy;
      for (std::uint32_t x = 0; x < im.width; ++x) {
        const double dx = x + 0.5 - cx;
        const double r2 = (dx * dx + dy * dy) * norm;
        // Evaluates 1 + k0 r^2 + k1 r^4 up to k4 r^10, with r = 1 at the farthest corner. With k0
        // = 0.2 and the rest 0 the gain is 1.2 there and 1.05 at half that distance.
        const double gain = 1 + r2 * (k[0] + r2 * (k[1] + r2 * (k[2] + r2 * (k[3] + r2 * k[4]))));
        row[x] = clip(float(row[x] * gain), c);
      }
    }
  }
}

// Replaces the pixels that bad() marks by the mean of the good pixels of the
// same CFA colour in the 5x5 square around them.
template <class Bad>
void replace_bad_pixels(planar_image& im, const opcode_context& c, Bad bad) {
  // Tests and means read this copy, so a replaced pixel never feeds its neighbours and the result
  // doesn't depend on row or thread order.
  const planar_image src = im;
  // Phases kept positive above and left of the pattern's start.
  const std::int64_t oy = c.cfa_rows - std::int64_t(c.cfa_top % c.cfa_rows);
  // Adding this equals subtracting the pattern's start modulo its width: with 2 columns and
  // cfa_left 3, ox is 1, so image column 3 gives 4 % 2 = 0, the pattern's first column.
  const std::int64_t ox = c.cfa_cols - std::int64_t(c.cfa_left % c.cfa_cols);
  auto color = [&](std::int64_t y, std::int64_t x) {
    return c.cfa_pattern[((y + oy) % c.cfa_rows) * c.cfa_cols + (x + ox) % c.cfa_cols];
  };
#pragma omp parallel for schedule(static) if (im.plane_size() >= parallel_min_samples)
  for (std::uint32_t y = 0; y < im.height; ++y) {
    for (std::uint32_t x = 0; x < im.width; ++x) {
      if (!bad(src, y, x)) continue;
      double sum = 0;
      int n = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const std::int64_t yy = std::int64_t(y) + dy, xx = std::int64_t(x) + dx;
          // This range test must come before color() and bad(), which take coordinates inside the
          // image.
          if ((dy == 0 && dx == 0) || yy < 0 || xx < 0 || yy >= im.height || xx >= im.width)
            continue;
          if (color(yy, xx) != color(y, x) || bad(src, std::uint32_t(yy), std::uint32_t(xx)))
            continue;
          sum += src.row(0, std::uint32_t(yy))[xx];
          ++n;
        }
      // A bad pixel without any good neighbour of its colour keeps its value. For a Bayer pattern
      // there are at most 8 candidates for red or blue and 12 for green.
      if (n) im.row(0, y)[x] = float(sum / n);
    }
  }
}

void fix_bad_pixels_constant(params& p, planar_image& im, const opcode_context& c) {
  const float constant = float(p.u32());
  p.u32();  // Bayer phase: the CFA pattern already gives the colours.
  // Without a CFA pattern, or with several planes, the fix is passed over and is not an error.
  if (!c.cfa_pattern || im.planes != 1) return;
  replace_bad_pixels(im, c, [&](const planar_image& src, std::uint32_t y, std::uint32_t x) {
    // Exact comparison works because integers up to 2^24 are represented exactly in a float.
    return src.row(0, y)[x] == constant;
  });
}

void fix_bad_pixels_list(params& p, planar_image& im, const opcode_context& c) {
  p.u32();  // Bayer phase: the CFA pattern already gives the colours.
  const std::uint32_t points = p.u32(), rects = p.u32();
  // A point takes 8 bytes and a rectangle 16. Checking both counts up front bounds the loops
  // below.
  if ((std::uint64_t(points) * 8 + std::uint64_t(rects) * 16) > p.left())
    bad_format("bad pixel list cut short");
  if (!c.cfa_pattern || im.planes != 1) return;
  // A mask of the listed pixels, so that a lookup is constant time.
  std::vector<std::uint8_t> mask(im.plane_size(), 0);
  for (std::uint32_t i = 0; i < points; ++i) {
    const std::uint32_t row = p.u32(), col = p.u32();
    // Listed points outside the image are ignored.
    if (row < im.height && col < im.width) mask[std::size_t(row) * im.width + col] = 1;
  }
  for (std::uint32_t i = 0; i < rects; ++i) {
    const std::uint32_t t = p.u32(), l = p.u32();
    // Bottom and right are exclusive. A rectangle that starts at or beyond its clipped end marks
    // nothing.
    const std::uint32_t b = std::min(p.u32(), im.height), r = std::min(p.u32(), im.width);
    for (std::uint32_t y = t; y < b; ++y)
      for (std::uint32_t x = l; x < r; ++x) mask[std::size_t(y) * im.width + x] = 1;
  }
  replace_bad_pixels(im, c, [&](const planar_image&, std::uint32_t y, std::uint32_t x) {
    return mask[std::size_t(y) * im.width + x] != 0;
  });
}

// Resamples every plane: each output pixel takes the source at the position
// that place(coefficients, dx, dy) gives, with (dx, dy) the pixel's offset
// from the centre (cx, cy) in units of m, the distance from the centre to the
// farthest corner pixel; sampled with the bicubic kernel. The centre is given
// as fractions of the image, 0 the first pixel and 1 the last.
template <class Coefficients, class Place>
void warp(planar_image& im, const opcode_context& c, const std::vector<Coefficients>& k,
          double centre_x, double centre_y, Place place) {
  const double cx = centre_x * (im.width - 1), cy = centre_y * (im.height - 1);
  const double mx = std::max(cx, im.width - 1 - cx), my = std::max(cy, im.height - 1 - cy);
  const double m = std::sqrt(mx * mx + my * my);
  // Only a single-pixel image with finite centre gets m = 0 here; it has nothing to resample, and
  // dividing by m would fail.
  if (!(m > 0)) return;
  const planar_image src = im;
  for (std::uint32_t pl = 0; pl < im.planes; ++pl) {
    // Planes beyond the stored coefficient sets use the last one; k must not be empty, which
    // warp_planes ensures.
    const Coefficients& q = k[std::min<std::size_t>(pl, k.size() - 1)];
#pragma omp parallel for schedule(static) if (im.plane_size() >= parallel_min_samples)
    for (std::uint32_t y = 0; y < im.height; ++y) {
      float* out = im.row(pl, y);
      const double dy = (y - cy) / m;
      for (std::uint32_t x = 0; x < im.width; ++x) {
        const double dx = (x - cx) / m;
        // The mapping runs from output to source, so each output pixel is written exactly once.
        const auto [ux, uy] = place(q, dx, dy);
        // Far outside the image (or not a number) the nearest edge pixel is taken.
        const double fx =
            std::clamp(std::isnan(ux) ? 0.0 : cx + m * ux, -2.0, double(im.width) + 1);
        // Limiting the position before the integer conversion below keeps huge values from
        // overflowing it.
        const double fy =
            std::clamp(std::isnan(uy) ? 0.0 : cy + m * uy, -2.0, double(im.height) + 1);
        const std::int64_t x0 = std::int64_t(std::floor(fx)), y0 = std::int64_t(std::floor(fy));
        double sum = 0, wsum = 0;
        for (std::int64_t j = y0 - 1; j <= y0 + 2; ++j) {
          const double wy = bicubic(fy - double(j));
          // Kernel rows beyond the border repeat the nearest edge row; columns are treated alike
          // below.
          const std::uint32_t yy = std::uint32_t(std::clamp<std::int64_t>(j, 0, im.height - 1));
          const float* row = src.row(pl, yy);
          for (std::int64_t i = x0 - 1; i <= x0 + 2; ++i) {
            const double w = wy * bicubic(fx - double(i));
            sum += w * row[std::clamp<std::int64_t>(i, 0, im.width - 1)];
            wsum += w;
          }
        }
        // Dividing by the sum of weights keeps flat areas at their level, and clip removes the
        // overshoot that a bicubic kernel can give at sharp edges.
        out[x] = clip(float(wsum != 0 ? sum / wsum : 0.0), c);
      }
    }
  }
}

// Reads the number of coefficient sets; the limit of 4 also bounds the vectors the callers
// allocate.
std::uint32_t warp_planes(params& p) {
  const std::uint32_t planes = p.u32();
  if (planes == 0 || planes > 4) bad_format("bad warp planes");
  return planes;
}

// Lens distortion: radial and tangential displacement.
void warp_rectilinear(params& p, planar_image& im, const opcode_context& c) {
  std::vector<std::array<double, 6>> k(warp_planes(p));
  for (auto& coefficients : k)
    for (double& v : coefficients) v = p.f64();
  const double cx = p.f64(), cy = p.f64();
  warp(im, c, k, cx, cy, [](const std::array<double, 6>& q, double dx, double dy) {
    const double r2 = dx * dx + dy * dy;
    // Four radial terms scale the offset and q[4] and q[5] add the tangential shift. 1 followed by
    // zeros leaves the image as it is; with q[1] = -0.1 the farthest corner has r2 = 1 and f =
    // 0.9, so it takes its sample from 0.9 of its radius.
    const double f = q[0] + r2 * (q[1] + r2 * (q[2] + r2 * q[3]));
    return std::pair(f * dx + q[4] * 2 * dx * dy + q[5] * (r2 + 2 * dx * dx),
                     f * dy + q[5] * 2 * dx * dy + q[4] * (r2 + 2 * dy * dy));
  });
}

// A fisheye image mapped to a perspective one: an output pixel at radius r
// looks along the angle t = atan(r), which the lens put at radius
// kr0 t + kr1 t^3 + kr2 t^5 + kr3 t^7.
void warp_fisheye(params& p, planar_image& im, const opcode_context& c) {
  std::vector<std::array<double, 4>> k(warp_planes(p));
  for (auto& coefficients : k)
    for (double& v : coefficients) v = p.f64();
  const double cx = p.f64(), cy = p.f64();
  warp(im, c, k, cx, cy, [](const std::array<double, 4>& q, double dx, double dy) {
    const double r = std::sqrt(dx * dx + dy * dy);
    const double t = std::atan(r), t2 = t * t;
    // With coefficients 1, 0, 0, 0 an output pixel at r = 1 has t = 0.785 and so samples at radius
    // 0.785.
    const double source = t * (q[0] + t2 * (q[1] + t2 * (q[2] + t2 * q[3])));
    // At the centre the ratio tends to kr0.
    const double scale = r > 1e-12 ? source / r : q[0];
    return std::pair(scale * dx, scale * dy);
  });
}

// Cuts the image to the rectangle (top, left, bottom, right), which lies
// inside it; the CFA phase of later fixes follows the new corner.
void trim_bounds(params& p, planar_image& im, opcode_context& c, trim_offset& offset) {
  const std::uint32_t top = p.u32(), left = p.u32(), bottom = p.u32(), right = p.u32();
  if (top >= bottom || left >= right || bottom > im.height || right > im.width)
    bad_format("trim bounds outside the image");
  // A trim to the full size returns early and saves the copy.
  if (top == 0 && left == 0 && bottom == im.height && right == im.width) return;
  planar_image out(right - left, bottom - top, im.planes);
  for (std::uint32_t pl = 0; pl < im.planes; ++pl)
    for (std::uint32_t y = top; y < bottom; ++y)
      std::copy_n(im.row(pl, y) + left, out.width, out.row(pl, y - top));
  im = std::move(out);
  if (c.cfa_pattern) {
    // Both terms are reduced first and one period is added, so the unsigned difference cannot
    // wrap. With 2 rows, cfa_top 1 and top 3 this gives (1 + 2 - 1) % 2 = 0.
    c.cfa_top = (c.cfa_top % c.cfa_rows + c.cfa_rows - top % c.cfa_rows) % c.cfa_rows;
    c.cfa_left = (c.cfa_left % c.cfa_cols + c.cfa_cols - left % c.cfa_cols) % c.cfa_cols;
  }
  // Offsets add up because each trim is given in the coordinates left by the one before: tops of 8
  // and then 4 make 12.
  offset.top += top;
  offset.left += left;
}

}  // namespace

// The list is a big-endian count followed by records, each a 16-byte header of id, version, flags
// and size and then size bytes of parameters. Opcodes already applied stay in the image when a
// later one fails.
trim_offset apply_opcodes(const std::vector<std::uint8_t>& list, planar_image& image,
                          const opcode_context& original) {
  trim_offset offset;
  if (list.empty()) return offset;
  // A working copy, since trims move the CFA phase; the caller's context stays as it was.
  opcode_context context = original;
  if (list.size() < 4) bad_format("opcode list cut short");
  const std::uint32_t count = be32(list.data());
  std::size_t at = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    // at never passes the end of the list, so this subtraction cannot wrap.
    if (list.size() - at < 16) bad_format("opcode list cut short");
    const std::uint8_t* h = list.data() + at;
    const std::uint32_t id = be32(h), version = be32(h + 4), flags = be32(h + 8),
                        size = be32(h + 12);
    at += 16;
    if (list.size() - at < size) bad_format("opcode parameters outside the list");
    params p(list.data() + at, size);
    // The next record is found from the stored size, not from what the handler read, so unread
    // parameter bytes are skipped.
    at += size;
    const bool optional = flags & flag_optional;
    // The version is tested before the id, so even a known opcode is skipped or refused when it is
    // marked newer.
    if (version > supported_version) {
      if (optional) continue;
      bad_format("required opcode of a newer version");
    }
    switch (id) {
      case op_fix_vignette_radial:
        fix_vignette_radial(p, image, context);
        break;
      case op_warp_rectilinear:
        warp_rectilinear(p, image, context);
        break;
      case op_warp_fisheye:
        warp_fisheye(p, image, context);
        break;
      case op_fix_bad_pixels_list:
        fix_bad_pixels_list(p, image, context);
        break;
      case op_fix_bad_pixels_constant:
        fix_bad_pixels_constant(p, image, context);
        break;
      case op_trim_bounds:
        trim_bounds(p, image, context, offset);
        break;
      case op_map_table:
        map_table(p, image);
        break;
      case op_map_polynomial:
        map_polynomial(p, image, context);
        break;
      case op_gain_map:
        gain_map(p, image, context);
        break;
      case op_delta_per_row:
      case op_delta_per_column:
        per_row_or_column(p, image, context, id == op_delta_per_row, false);
        break;
      case op_scale_per_row:
      case op_scale_per_column:
        per_row_or_column(p, image, context, id == op_scale_per_row, true);
        break;
      default:
        // The optional flag excuses only unknown or newer opcodes; a known one with bad parameters
        // still ends in bad_format.
        if (!optional) bad_format("unknown required opcode");
        break;
    }
  }
  return offset;
}

}  // namespace img::dng
