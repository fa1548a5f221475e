// A small antialiased rasteriser for the interface pictures: shapes are unions
// of primitives (minus cut-outs) in pixel coordinates, painted with 8 x 8
// samples per pixel into a premultiplied float picture.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "foundation/image.h"

namespace pack {

// Straight colour: red, green, blue 0-255 and an opacity 0-1.
struct color {
  double r = 0, g = 0, b = 0, a = 1;
  color with_alpha(double alpha) const { return {r, g, b, alpha}; }
  // Towards white by t (0-1); negative t goes towards black.
  color lighter(double t) const;
};

struct point {
  double x = 0, y = 0;
};

// Pixel (i, j) covers [i, i + 1) x [j, j + 1). Angles are in degrees, 0 along
// +x and growing clockwise on screen (y points down).
class shape {
 public:
  using test = std::function<bool(double x, double y)>;

  shape& rect(double x0, double y0, double x1, double y1);
  shape& round_rect(double x0, double y0, double x1, double y1, double radius);
  // The band between a rounded rectangle and the same inset by width.
  shape& round_frame(double x0, double y0, double x1, double y1, double radius, double width);
  shape& circle(double cx, double cy, double radius);
  // A band of the given width centred on the circle.
  shape& ring(double cx, double cy, double radius, double width);
  shape& ellipse_ring(double cx, double cy, double rx, double ry, double width);
  // Part of a ring from angle a0 to a1 (a0 < a1), with round ends.
  shape& arc(double cx, double cy, double radius, double width, double a0, double a1);
  // A stroke with round ends and joins.
  shape& line(point a, point b, double width);
  shape& polyline(std::initializer_list<point> points, double width);
  shape& polyline(const std::vector<point>& points, double width);
  // Filled by the even-odd rule.
  shape& polygon(std::vector<point> points);
  // Anything else: a test and the box outside which it never holds.
  shape& custom(test inside, double x0, double y0, double x1, double y1);

  // Removes the other shape from this one.
  shape& cut(const shape& other);

  bool contains(double x, double y) const;

 private:
  struct part {
    test inside;
    double x0, y0, x1, y1;
  };
  std::vector<part> parts_;
  std::vector<shape> cuts_;
};

class canvas {
 public:
  canvas(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Paints the colour over the picture through the shape's coverage.
  void fill(const shape& region, color c);
  // Paints through a coverage map given as rows of characters, one a pixel:
  // '#' full, '+' half, '-' a quarter, anything else nothing. (x, y) is the
  // top-left pixel.
  void pixels(int x, int y, std::initializer_list<std::string_view> rows, color c);
  // Every row of the picture in one colour, top to bottom through the list,
  // interpolated (the band pictures that are painted row by row).
  void vertical_gradient(std::initializer_list<color> stops);

  // 8-bit planes with premultiplied colour. Centre point (w / 2, h / 2) and
  // the frame size (w, h) in centre elements 2 and 3, as stored interface
  // pictures carry them.
  img::image bgra() const;
  img::image bgr() const;
  // One plane "L" of the coverage (the alpha).
  img::image coverage() const;

 private:
  void paint(int i, double coverage, color c);
  img::image with_planes(const char* channels) const;

  int width_, height_;
  std::vector<double> r_, g_, b_, a_;  // premultiplied, 0-1
};

}  // namespace pack
