// Test support of the 3-D table passes: a scalar reference of the interpolation and one
// small source image of every input form with its log codes.
#pragma once

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "color/code_tables.h"
#include "color/lookup_table.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"

namespace img::test {

// Scalar trilinear reference: floor of the high half of 2a * w_bar and 2b * w, summed, along
// blue, then green, then red.
inline void reference(const std::uint16_t* lattice, int cr, int cg, int cb, int out[3]) {
  auto lerp = [](int a, int b, int w) {
    const int w_bar = 32736 - w;
    return ((2 * a * w_bar) >> 16) + ((2 * b * w) >> 16);
  };
  const int kr = cr >> 6, kg = cg >> 6, kb = cb >> 6;
  const int wr = (cr & 63) * 512, wg = (cg & 63) * 512, wb = (cb & 63) * 512;
  for (int lane = 0; lane < 3; ++lane) {
    auto at = [&](int r, int g, int b) {
      return int(lattice[((kr + r) * 289 + (kg + g) * 17 + (kb + b)) * 4 + lane]);
    };
    const int g0r0 = lerp(at(0, 0, 0), at(0, 0, 1), wb), g1r0 = lerp(at(0, 1, 0), at(0, 1, 1), wb);
    const int g0r1 = lerp(at(1, 0, 0), at(1, 0, 1), wb), g1r1 = lerp(at(1, 1, 0), at(1, 1, 1), wb);
    out[lane] = lerp(lerp(g0r0, g1r0, wg), lerp(g0r1, g1r1, wg), wr);
  }
}

inline std::vector<std::uint16_t> random_lattice(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint16_t> v(table3d_size);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 4 == 3 ? 0 : rng() % 16384;
  return v;
}

inline std::uint32_t get32(const image& img, int p, std::int64_t i) {
  std::uint32_t w;
  std::memcpy(&w, img.planes[p].data() + 4 * i, 4);
  return w;
}

inline std::uint16_t get16(const image& img, int p, std::int64_t i) {
  std::uint16_t h;
  std::memcpy(&h, img.planes[p].data() + 2 * i, 2);
  return h;
}

struct source {
  std::string form;
  image img;
  std::vector<std::array<int, 3>> codes;  // log codes red, green, blue of each pixel
};

// Odd width, a row that crosses a group of eight, and every input form.
inline std::vector<source> sources(unsigned seed) {
  const int w = 11, h = 3, n = w * h;
  std::mt19937 rng(seed);
  std::vector<source> out;
  for (const char* form : {"U", "u", "W", "half", "bytes", "L"}) {
    source s{form, {}, {}};
    const std::string f = form;
    if (f == "U" || f == "u" || f == "W") {
      s.img.create(std::string(form) + "A", 32, w, h);
      s.img.bits[1] = 8;
      s.img.planes[1].resize(n);
      for (int i = 0; i < n; ++i) {
        // Lattice points, code 1023 and random codes.
        int c[3];
        for (int& x : c) x = i < 4 ? (i == 3 ? 1023 : 64 * (rng() % 16)) : rng() % 1024;
        std::uint32_t word = std::uint32_t(c[0]) << 22 | c[1] << 12 | c[2] << 2;
        if (f == "U") word = __builtin_bswap32(word);
        std::memcpy(s.img.planes[0].data() + 4 * i, &word, 4);
        s.img.planes[1][i] = static_cast<std::uint8_t>(i);
        s.codes.push_back({c[0], c[1], c[2]});
      }
    } else if (f == "half") {
      s.img.create("BGRA", 16, w, h);
      for (int i = 0; i < n; ++i) {
        for (int p = 0; p < 4; ++p) {
          const std::uint16_t v = p == 3 ? float_to_half(i / 16.0f) : rng() % 0x4800;
          std::memcpy(s.img.planes[p].data() + 2 * i, &v, 2);
        }
        s.codes.push_back({code_from_half()[get16(s.img, 2, i)],
                           code_from_half()[get16(s.img, 1, i)],
                           code_from_half()[get16(s.img, 0, i)]});
      }
    } else {
      const bool lum = f == "L";
      s.img.create(lum ? "L" : "BGRA", 8, w, h);
      for (auto& p : s.img.planes)
        for (auto& v : p) v = static_cast<std::uint8_t>(rng());
      const std::int32_t* code = code_from_srgb_byte();
      for (int i = 0; i < n; ++i)
        s.codes.push_back({code[s.img.planes[lum ? 0 : 2][i]], code[s.img.planes[lum ? 0 : 1][i]],
                           code[s.img.planes[0][i]]});
    }
    s.img.path = "p";
    s.img.frame_number = 12;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace img::test
