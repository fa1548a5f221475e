// The stroke shapes of the letters, on a grid 8 units high.
#include "resources/image_pack_generator/letters.h"

#include <stdexcept>
#include <string>

namespace pack {

// Gives stroke letters their widths and draws them into a shape, on a grid whose y runs from 0 at
// the top down to 8 at the foot. The two functions hold separate switches over the same twelve
// characters, so a new letter needs a case in both; a character without one throws
// std::invalid_argument. Callers take the width first, to centre a letter or to find where the
// next one starts, then have the strokes added and fill the shape themselves.
double letter_width(char c) {
  switch (c) {
    case 'A':
      return 5.6;
    case 'B':
      return 5.05;
    case 'E':
      return 4.4;
    case 'G':
      return 5.4;
    case 'K':
      return 5;
    case 'L':
      return 4.2;
    case 'O':
      return 8;
    case 'R':
      return 5;
    case 'V':
      return 5.6;
    case 'Z':
      return 5;
    case '4':
      return 5;
    case '6':
      return 5;
  }
  throw std::invalid_argument(std::string("no stroke letter ") + c);
}

void add_letter(shape& region, char c, double x, double y, double k, double stroke) {
  // Scales grid units to pixels; stroke is in pixels already and stays unscaled. With x = 5.7, y =
  // 4.5 and k = 1, the top of an A, (2.8, 0), lands on (8.5, 4.5).
  auto p = [&](double u, double v) { return point{x + u * k, y + v * k}; };
  auto line = [&](double u0, double v0, double u1, double v1) {
    region.line(p(u0, v0), p(u1, v1), stroke);
  };
  auto arc = [&](double u, double v, double r, double a0, double a1) {
    region.arc(x + u * k, y + v * k, r * k, stroke, a0, a1);
  };
  switch (c) {
    case 'A':
      region.polyline({p(0, 8), p(2.8, 0), p(5.6, 8)}, stroke);
      line(1.05, 5.4, 4.55, 5.4);
      break;
    case 'B':
      line(0, 0, 0, 8);
      line(0, 0, 2.9, 0);
      arc(2.9, 1.95, 1.95, -90, 90);
      line(0, 3.9, 3.0, 3.9);
      arc(3.0, 5.95, 2.05, -90, 90);
      line(3.0, 8, 0, 8);
      break;
    case 'E':
      region.polyline({p(4.4, 0), p(0, 0), p(0, 8), p(4.4, 8)}, stroke);
      line(0, 4, 3.8, 4);
      break;
    case 'G':
      // Angles are degrees, clockwise on screen because y points down: 180 to 325 goes from the
      // left over the top and stops short of the right side, which leaves the mouth open.
      arc(2.7, 2.7, 2.7, 180, 325);
      line(0, 2.7, 0, 5.3);
      arc(2.7, 5.3, 2.7, 0, 180);
      line(5.4, 5.3, 5.4, 4.2);
      line(5.4, 4.2, 3.0, 4.2);
      break;
    case 'K':
      line(0, 0, 0, 8);
      line(5, 0, 0.1, 5.0);
      line(1.7, 3.4, 5, 8);
      break;
    case 'L':
      region.polyline({p(0, 0), p(0, 8), p(4.2, 8)}, stroke);
      break;
    case 'O':
      region.ring(x + 4 * k, y + 4 * k, 4 * k, stroke);
      break;
    case 'R':
      line(0, 8, 0, 0);
      line(0, 0, 2.9, 0);
      arc(2.9, 2.1, 2.1, -90, 90);
      line(2.9, 4.2, 0, 4.2);
      line(2.4, 4.2, 5, 8);
      break;
    case 'V':
      region.polyline({p(0, 0), p(2.8, 8), p(5.6, 0)}, stroke);
      break;
    case 'Z':
      region.polyline({p(0, 0), p(5, 0), p(0, 8), p(5, 8)}, stroke);
      break;
    case '4':
      region.polyline({p(3.6, 8), p(3.6, 0), p(0, 5.6), p(5, 5.6)}, stroke);
      break;
    case '6':
      region.ring(x + 2.5 * k, y + 5.5 * k, 2.5 * k, stroke);
      line(0.15, 4.9, 3.3, 0);
      break;
    default:
      throw std::invalid_argument(std::string("no stroke letter ") + c);
  }
}

}  // namespace pack
