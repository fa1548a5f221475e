// Scalar model of the byte kernels' two arithmetics, for the tests of the blends: groups of
// eight in 16-bit lanes, and the tail through the product table.
#pragma once

#include <algorithm>

namespace img::test {

struct byte_arith {
  bool group;
  int mul(int x, int y) const { return group ? (x * (y + (y >> 7))) >> 8 : x * y / 255; }
  static int sat(int v) { return std::min(v, 255); }
  // From d toward s by w.
  int lerp(int d, int s, int w) const {
    if (group) {
      const int W = w + (w >> 7);
      return (s * W + d * (256 - W) + 128) >> 8;
    }
    const int q = (s - d) * w;
    return d + (q >= 0 ? q / 256 : -((-q + 255) / 256));
  }
  int over(int m, int d) const { return sat(m + mul(d, 255 - m)); }
};

}  // namespace img::test
