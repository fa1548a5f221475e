// The rasteriser of the interface pictures.
#include "resources/image_pack_generator/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace pack {
namespace {

constexpr int samples = 8;  // per pixel and axis

// Projects (x, y) onto the line through a and b and holds t to 0..1, so a point beyond an end is
// measured to that end, which gives line its round caps. When a and b coincide, t stays 0 and
// nothing is divided by zero.
double distance_to_segment(double x, double y, point a, point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

// The angle of (dx, dy) in degrees, 0 to 360, clockwise on screen.
double angle_of(double dx, double dy) {
  const double a = std::atan2(dy, dx) * 180 / std::numbers::pi;
  return a < 0 ? a + 360 : a;
}

std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

}  // namespace

// Moves each channel by |t| of its way to 255 or 0 and keeps the opacity: r = 100 becomes 131 for
// t = 0.2 and 80 for t = -0.2.
color color::lighter(double t) const {
  const double target = t >= 0 ? 255 : 0;
  const double k = std::abs(t);
  return {r + (target - r) * k, g + (target - g) * k, b + (target - b) * k, a};
}

shape& shape::rect(double x0, double y0, double x1, double y1) {
  return custom([=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, x0, y0,
                x1, y1);
}

shape& shape::round_rect(double x0, double y0, double x1, double y1, double radius) {
  // A radius above half the shorter side would put the clamp bounds below out of order.
  const double r = std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2});
  return custom(
      [=](double x, double y) {
        // (cx, cy) is the nearest point of the rectangle inset by r, so the distance test trims
        // only the corners.
        const double cx = std::clamp(x, x0 + r, x1 - r);
        const double cy = std::clamp(y, y0 + r, y1 - r);
        return x >= x0 && x < x1 && y >= y0 && y < y1 &&
               (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
      },
      x0, y0, x1, y1);
}

shape& shape::round_frame(double x0, double y0, double x1, double y1, double radius, double width) {
  shape outer, inner;
  outer.round_rect(x0, y0, x1, y1, radius);
  // Radius 4 and width 1 give inner corners of radius 3 about the same centres, so the band keeps
  // its width round the bend. The cut is made in a local shape because a cut on this one would
  // also bite into its other parts.
  inner.round_rect(x0 + width, y0 + width, x1 - width, y1 - width, std::max(0.0, radius - width));
  outer.cut(inner);
  return custom([outer](double x, double y) { return outer.contains(x, y); }, x0, y0, x1, y1);
}

shape& shape::circle(double cx, double cy, double radius) {
  return custom(
      [=](double x, double y) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
      },
      cx - radius, cy - radius, cx + radius, cy + radius);
}

shape& shape::ring(double cx, double cy, double radius, double width) {
  const double h = width / 2;
  return custom(
      [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - radius) <= h; },
      cx - radius - h, cy - radius - h, cx + radius + h, cy + radius + h);
}

shape& shape::ellipse_ring(double cx, double cy, double rx, double ry, double width) {
  const double h = width / 2;
  return custom(
      [=](double x, double y) {
        // f is 0 on the ellipse; divided by the length of its gradient it approximates the
        // distance in pixels. For rx = 10, ry = 5 and a point 11 to the right of the centre, f =
        // 0.21 and g = 0.22 give 0.95 where the true distance is 1. At the centre g is 0, hence
        // the check before dividing.
        const double u = (x - cx) / rx, v = (y - cy) / ry;
        const double f = u * u + v * v - 1;
        const double gx = 2 * u / rx, gy = 2 * v / ry;
        const double g = std::hypot(gx, gy);
        return g > 0 && std::abs(f / g) <= h;
      },
      cx - rx - h, cy - ry - h, cx + rx + h, cy + ry + h);
}

shape& shape::arc(double cx, double cy, double radius, double width, double a0, double a1) {
  const double h = width / 2;
  const double rad = std::numbers::pi / 180;
  const point p0{cx + radius * std::cos(a0 * rad), cy + radius * std::sin(a0 * rad)};
  const point p1{cx + radius * std::cos(a1 * rad), cy + radius * std::sin(a1 * rad)};
  return custom(
      [=](double x, double y) {
        // The end discs come before the angle test because they reach past a0 and a1.
        if (std::hypot(x - p0.x, y - p0.y) <= h || std::hypot(x - p1.x, y - p1.y) <= h) return true;
        if (std::abs(std::hypot(x - cx, y - cy) - radius) > h) return false;
        // Measures the angle onward from a0, with 720 added to keep fmod's operand positive for a
        // negative difference. For a0 = -90 and a1 = 90, a point at 300 degrees gives 1110, then
        // 30, which is within 180; one at 180 gives 270 and is out.
        return std::fmod(angle_of(x - cx, y - cy) - a0 + 720, 360) <= a1 - a0;
      },
      cx - radius - h, cy - radius - h, cx + radius + h, cy + radius + h);
}

shape& shape::line(point a, point b, double width) {
  const double h = width / 2;
  // The box grows by h on each side because contains drops points outside it without running the
  // test.
  return custom([=](double x, double y) { return distance_to_segment(x, y, a, b) <= h; },
                std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + h,
                std::max(a.y, b.y) + h);
}

shape& shape::polyline(std::initializer_list<point> points, double width) {
  return polyline(std::vector<point>(points), width);
}

shape& shape::polyline(const std::vector<point>& points, double width) {
  // Each segment becomes a part of its own, and the overlapping round caps form the joins. Fewer
  // than two points add nothing.
  for (std::size_t i = 1; i < points.size(); ++i) line(points[i - 1], points[i], width);
  return *this;
}

shape& shape::polygon(std::vector<point> points) {
  // The box starts inverted, so a polygon without points keeps a box that no sample can enter. It
  // must be complete before the points are moved into the test below.
  double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const point& p : points) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return custom(
      [points = std::move(points)](double x, double y) {
        bool inside = false;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
          const point& a = points[i];
          const point& b = points[j];
          // Comparing with > on both ends counts a vertex shared by two edges once and skips
          // horizontal edges, which would otherwise divide by zero.
          if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
        }
        return inside;
      },
      x0, y0, x1, y1);
}

shape& shape::custom(test inside, double x0, double y0, double x1, double y1) {
  parts_.push_back({std::move(inside), x0, y0, x1, y1});
  return *this;
}

// Stores a copy, so later changes to other have no effect here. contains applies cuts after the
// union of all parts, so parts added after this call are cut as well.
shape& shape::cut(const shape& other) {
  cuts_.push_back(other);
  return *this;
}

bool shape::contains(double x, double y) const {
  bool inside = false;
  for (const part& p : parts_)
    if (x >= p.x0 && x <= p.x1 && y >= p.y0 && y <= p.y1 && p.inside(x, y)) {
      inside = true;
      break;
    }
  if (!inside) return false;
  for (const shape& c : cuts_)
    if (c.contains(x, y)) return false;
  return true;
}

canvas::canvas(int width, int height)
    : width_(width),
      height_(height),
      r_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      g_(r_.size()),
      b_(r_.size()),
      a_(r_.size()) {}

// Source-over on premultiplied values. White at coverage 0.5 on an empty pixel gives colour and
// alpha 0.5; the same again gives 0.75, so overlapping fills build up while overlapping parts
// within one shape do not.
void canvas::paint(int i, double coverage, color c) {
  const double a = c.a * coverage;
  if (a <= 0) return;
  const std::size_t k = static_cast<std::size_t>(i);
  r_[k] = c.r / 255 * a + r_[k] * (1 - a);
  g_[k] = c.g / 255 * a + g_[k] * (1 - a);
  b_[k] = c.b / 255 * a + b_[k] * (1 - a);
  a_[k] = a + a_[k] * (1 - a);
}

void canvas::fill(const shape& region, color c) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      int hits = 0;
      // Samples sit at the centres of the 8 x 8 cells, from 0.0625 to 0.9375 within the pixel, and
      // each hit adds 1/64 of coverage.
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx)
          hits += region.contains(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
      paint(y * width_ + x, static_cast<double>(hits) / (samples * samples), c);
    }
}

void canvas::pixels(int x, int y, std::initializer_list<std::string_view> rows, color c) {
  int row = y;
  for (std::string_view text : rows) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int column = x + static_cast<int>(i);
      if (row < 0 || row >= height_ || column < 0 || column >= width_) continue;
      const double coverage = text[i] == '#' ? 1 : text[i] == '+' ? 0.5 : text[i] == '-' ? 0.25 : 0;
      paint(row * width_ + column, coverage, c);
    }
    ++row;
  }
}

void canvas::vertical_gradient(std::initializer_list<color> stops) {
  const std::vector<color> s(stops);
  for (int y = 0; y < height_; ++y) {
    // Spreads the rows evenly over the stops, of which there must be at least one. With 5 rows and
    // 3 stops, row 1 has t = 0.5, halfway between the first two; row 4 has t = 2, where j is held
    // at the last stop.
    const double t = height_ > 1 ? static_cast<double>(y) / (height_ - 1) * (s.size() - 1) : 0;
    const std::size_t i = std::min(static_cast<std::size_t>(t), s.size() - 1);
    const std::size_t j = std::min(i + 1, s.size() - 1);
    const double f = t - static_cast<double>(i);
    const color c{s[i].r + (s[j].r - s[i].r) * f, s[i].g + (s[j].g - s[i].g) * f,
                  s[i].b + (s[j].b - s[i].b) * f, s[i].a + (s[j].a - s[i].a) * f};
    for (int x = 0; x < width_; ++x) paint(y * width_ + x, 1, c);
  }
}

img::image canvas::with_planes(const char* channels) const {
  img::image out(channels, 8, width_, height_);
  out.center = {width_ / 2, height_ / 2, width_, height_, 0, 0, 0, 0};
  return out;
}

img::image canvas::bgra() const {
  img::image out = with_planes("BGRA");
  for (std::size_t i = 0; i < a_.size(); ++i) {
    const std::uint8_t a = to_byte(a_[i]);
    // Premultiplied colour never exceeds its alpha.
    out.planes[0][i] = std::min(to_byte(b_[i]), a);
    out.planes[1][i] = std::min(to_byte(g_[i]), a);
    out.planes[2][i] = std::min(to_byte(r_[i]), a);
    out.planes[3][i] = a;
  }
  return out;
}

img::image canvas::bgr() const {
  img::image out = with_planes("BGR");
  for (std::size_t i = 0; i < a_.size(); ++i) {
    // Alpha is dropped and the colour stays premultiplied, so the picture looks as if laid on
    // black.
    out.planes[0][i] = to_byte(b_[i]);
    out.planes[1][i] = to_byte(g_[i]);
    out.planes[2][i] = to_byte(r_[i]);
  }
  return out;
}

img::image canvas::coverage() const {
  img::image out = with_planes("L");
  for (std::size_t i = 0; i < a_.size(); ++i) out.planes[0][i] = to_byte(a_[i]);
  return out;
}

}  // namespace pack
