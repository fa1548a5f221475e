// The bodies of the 8-bit blend kernels, written once for every instruction set: the including
// file (one per instruction set, inside an unnamed namespace) first defines the 16-bit lanes
// `g::l`, the pair of registers `g::v` {lo, hi}, its loads and stores, and `run`.
// No #pragma once: each instruction set compiles its own copy.

// Group arithmetic over the includer's 16-bit lanes `g::l` (reg, set1, add, sub, mullo, srli,
// min, max, bit_xor): every operation works lane by lane, so the width of a register changes
// nothing in the result.
namespace g {

// Applies f to both registers of the pair. Names such as l::add are passed directly, so each has
// to be one plain function: F cannot be deduced from an overload set.
template <class F>
inline v map(v x, v y, F f) {
  return {f(x.lo, y.lo), f(x.hi, y.hi)};
}

inline v splat(uint8_t k) { return {l::set1(k), l::set1(k)}; }
// The second operand carries the correction y + y / 128, so 255 acts as 256.
inline v mul(v x, v y) {
  // The largest product is 255 * 256 = 65280, so the low 16 bits hold it whole. The operands are
  // not interchangeable: mul(255, 127) gives 32385 >> 8 = 126, mul(127, 255) gives 127.
  return map(x, y,
             [](l::reg a, l::reg b) { return l::srli<8>(l::mullo(a, l::add(b, l::srli<7>(b)))); });
}
// Two samples add up to at most 510, which a lane holds; the cap brings the sum back to byte
// range, so 300 becomes 255.
inline v sat(v z) {
  const l::reg m = l::set1(255);
  return {l::min(z.lo, m), l::min(z.hi, m)};
}
inline v add(v x, v y) { return map(x, y, l::add); }
// Flipping the low eight bits equals 255 - x only for x in 0..255, so a sum has to pass sat first.
inline v inv(v x) {
  const l::reg m = l::set1(255);
  return {l::bit_xor(x.lo, m), l::bit_xor(x.hi, m)};
}
inline v min(v x, v y) { return map(x, y, l::min); }
inline v max(v x, v y) { return map(x, y, l::max); }
// Taking the smaller from the larger keeps unsigned lanes from wrapping: 10 and 250 give 240 in
// either order.
inline v absdiff(v x, v y) {
  return map(x, y, [](l::reg a, l::reg b) { return l::sub(l::max(a, b), l::min(a, b)); });
}
// From d toward s by w: (s * W + d * (256 - W) + 128) >> 8 with W = w + w / 128; the sum stays
// below 65536, so unsigned 16-bit lanes hold it.
inline l::reg lerp1(l::reg d, l::reg s, l::reg w) {
  // W runs from 0 to 256, so 256 - W cannot go negative. For d = 100, s = 200, w = 128: W = 129
  // and (25800 + 12700 + 128) >> 8 = 150.
  const l::reg W = l::add(w, l::srli<7>(w));
  const l::reg sum = l::add(l::mullo(s, W), l::mullo(d, l::sub(l::set1(256), W)));
  return l::srli<8>(l::add(sum, l::set1(128)));
}
inline v lerp(v d, v s, v w) { return {lerp1(d.lo, s.lo, w.lo), lerp1(d.hi, s.hi, w.hi)}; }

}  // namespace g

// Tail arithmetic: one sample at a time through the tables.
namespace t {

// x picks a run of 256 entries and y the entry in it, so y has to stay below 256.
inline unsigned mul(unsigned x, unsigned y) { return product_table[x * 256 + y]; }
// The kernels pass sums of two samples, so the table needs entries up to index 510.
inline unsigned sat(unsigned z) { return saturation_table[z]; }
// An x above 255 would wrap to a huge value, which the kernels then use in a table index.
inline unsigned inv(unsigned x) { return 255 - x; }
inline unsigned min(unsigned x, unsigned y) { return x < y ? x : y; }
inline unsigned max(unsigned x, unsigned y) { return x > y ? x : y; }
inline unsigned absdiff(unsigned x, unsigned y) { return x > y ? x - y : y - x; }
// d + floor((s - d) * w / 256); the shift of a negative int floors.
inline unsigned lerp(unsigned d, unsigned s, unsigned w) {
  return static_cast<unsigned>(
      static_cast<int>(d) +
      ((static_cast<int>(s) - static_cast<int>(d)) * static_cast<int>(w) >> 8));
}

}  // namespace t

void row_add(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  // The first lambda handles a group of samples from i on, through the loads and stores of io; the
  // second handles the single sample at i. A change to a kernel's formula belongs in both.
  run(
      n,
      [&](size_t i, auto io) { io.store(out + i, g::sat(g::add(io.load(a + i), io.load(b + i)))); },
      [&](size_t i) { out[i] = t::sat(a[i] + b[i]); });
}

void row_add_constant(const uint8_t* a, uint8_t k, uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::sat(g::add(io.load(a + i), K))); },
      [&](size_t i) { out[i] = t::sat(a[i] + k); });
}

void row_add_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        // k is the first operand, so a sample of 255 yields k exactly. For k = 128, a = 200, b =
        // 180: 128 * 201 >> 8 = 100, and 280 is stored as 255.
        io.store(out + i, g::sat(g::add(g::mul(K, io.load(a + i)), io.load(b + i))));
      },
      [&](size_t i) { out[i] = t::sat(t::mul(k, a[i]) + b[i]); });
}

void row_scale(const uint8_t* a, uint8_t k, uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  // The correction sits on the samples, so k = 255 is not a plain copy: a group turns 100 into
  // 25500 >> 8 = 99.
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::mul(K, io.load(a + i))); },
      [&](size_t i) { out[i] = t::mul(k, a[i]); });
}

void row_multiply(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::mul(io.load(a + i), io.load(b + i))); },
      [&](size_t i) { out[i] = t::mul(a[i], b[i]); });
}

void row_multiply_inverse(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n,
      [&](size_t i, auto io) { io.store(out + i, g::mul(io.load(a + i), g::inv(io.load(b + i)))); },
      [&](size_t i) { out[i] = t::mul(a[i], t::inv(b[i])); });
}

// The inner product of row_screen without its final inversion: 255 where both rows are 0, and 0
// where either is 255.
void row_multiply_inverses(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::mul(g::inv(io.load(a + i)), g::inv(io.load(b + i))));
      },
      [&](size_t i) { out[i] = t::mul(t::inv(a[i]), t::inv(b[i])); });
}

void row_screen(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        // Working on inverses avoids a sum that could pass 255. For a = b = 128: 127 * 127 >> 8 =
        // 63, and 255 - 63 = 192.
        io.store(out + i, g::inv(g::mul(g::inv(io.load(a + i)), g::inv(io.load(b + i)))));
      },
      [&](size_t i) { out[i] = t::inv(t::mul(t::inv(a[i]), t::inv(b[i]))); });
}

// k is the weight of s, and k = 0 returns d. The blend starts from d, so d goes first into lerp
// although s leads the parameters.
void row_lerp(const uint8_t* s, uint8_t k, const uint8_t* d, uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::lerp(io.load(d + i), io.load(s + i), K)); },
      [&](size_t i) { out[i] = t::lerp(d[i], s[i], k); });
}

void row_lerp_weighted(const uint8_t* s, const uint8_t* w, const uint8_t* d, uint8_t* out,
                       size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::lerp(io.load(d + i), io.load(s + i), io.load(w + i)));
      },
      [&](size_t i) { out[i] = t::lerp(d[i], s[i], w[i]); });
}

void row_lerp_weighted_scaled(const uint8_t* s, const uint8_t* w, const uint8_t* d, uint8_t k,
                              uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        // Both weights are folded into one before the blend: k = 128 and w = 200 give a weight of
        // 100.
        io.store(out + i, g::lerp(io.load(d + i), io.load(s + i), g::mul(K, io.load(w + i))));
      },
      [&](size_t i) { out[i] = t::lerp(d[i], s[i], t::mul(k, w[i])); });
}

void row_lerp_to_constant(uint8_t k, const uint8_t* w, const uint8_t* d, uint8_t* out, size_t n) {
  // The branch affects the bytes as well as the speed: for d = 255, w = 128 a group gives 255 *
  // 127 >> 8 = 126, where lerp1 rounds to 127.
  if (k == 0) {
    // Toward black the blend is a plain product with the inverse weight.
    run(
        n,
        [&](size_t i, auto io) {
          io.store(out + i, g::mul(io.load(d + i), g::inv(io.load(w + i))));
        },
        [&](size_t i) { out[i] = t::mul(d[i], t::inv(w[i])); });
    // Falling through would run the general blend too, and with out equal to d it would fade the
    // row twice.
    return;
  }
  const g::v K = g::splat(k);
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::lerp(io.load(d + i), K, io.load(w + i))); },
      [&](size_t i) { out[i] = t::lerp(d[i], k, w[i]); });
}

void row_lerp_to_constant_scaled(uint8_t k1, const uint8_t* w, const uint8_t* d, uint8_t k2,
                                 uint8_t* out, size_t n) {
  const g::v K1 = g::splat(k1), K2 = g::splat(k2);
  run(
      n,
      [&](size_t i, auto io) {
        // The constant stands in for the source row, and k2 = 0 leaves d as it is.
        io.store(out + i, g::lerp(io.load(d + i), K1, g::mul(K2, io.load(w + i))));
      },
      [&](size_t i) { out[i] = t::lerp(d[i], k1, t::mul(k2, w[i])); });
}

void row_lerp_to_constant_inverse(const uint8_t* d, const uint8_t* w, uint8_t k1, uint8_t k2,
                                  uint8_t* out, size_t n) {
  const g::v K1 = g::splat(k1), K2 = g::splat(k2);
  run(
      n,
      [&](size_t i, auto io) {
        // w is inverted before it is scaled, so k2 caps the weight and k2 = 0 keeps d. Inverting
        // afterwards would turn k2 = 0 into full weight.
        io.store(out + i, g::lerp(io.load(d + i), K1, g::mul(K2, g::inv(io.load(w + i)))));
      },
      [&](size_t i) { out[i] = t::lerp(d[i], k1, t::mul(k2, t::inv(w[i]))); });
}

void row_lerp_from_constant(const uint8_t* s, const uint8_t* w, uint8_t k, uint8_t* out, size_t n) {
  // This shortcut truncates where lerp1 rounds: s = 100, w = 127 give 12700 >> 8 = 49 in a group,
  // against 50.
  if (k == 0) {
    // From black the blend is a plain product with the weight.
    run(
        n, [&](size_t i, auto io) { io.store(out + i, g::mul(io.load(s + i), io.load(w + i))); },
        [&](size_t i) { out[i] = t::mul(s[i], w[i]); });
    return;
  }
  const g::v K = g::splat(k);
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::lerp(K, io.load(s + i), io.load(w + i))); },
      [&](size_t i) { out[i] = t::lerp(k, s[i], w[i]); });
}

void row_over_premultiplied(const uint8_t* c, const uint8_t* a, const uint8_t* d, uint8_t* out,
                            size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        // c is added as it is, so it has to be multiplied by a beforehand. While c <= a the sum
        // stays within 255; sat catches the rest. For c = 100, a = 128, d = 200: 100 + 99 = 199.
        io.store(out + i,
                 g::sat(g::add(io.load(c + i), g::mul(io.load(d + i), g::inv(io.load(a + i))))));
      },
      [&](size_t i) { out[i] = t::sat(c[i] + t::mul(d[i], t::inv(a[i]))); });
}

void row_over_scaled(const uint8_t* c, const uint8_t* a, const uint8_t* d, uint8_t k1, uint8_t k2,
                     uint8_t* out, size_t n) {
  const g::v K1 = g::splat(k1), K2 = g::splat(k2);
  run(
      n,
      [&](size_t i, auto io) {
        // k2 scales the coverage before the inversion, so k2 = 0 keeps all of d, while k1 scales
        // only what is added.
        const g::v m = g::mul(io.load(d + i), g::inv(g::mul(K2, io.load(a + i))));
        io.store(out + i, g::sat(g::add(g::mul(K1, io.load(c + i)), m)));
      },
      [&](size_t i) {
        out[i] = t::sat(t::mul(k1, c[i]) + t::mul(d[i], t::inv(t::mul(k2, a[i]))));
      });
}

void row_over(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n) {
  // d is both input and output. Each lambda loads it before storing at the same offset, and run
  // has to visit a sample once, or it would be composited twice.
  run(
      n,
      [&](size_t i, auto io) {
        // m is both the added value and the coverage that holds d out. For s = 200, a = 128, d =
        // 80: m = 100, and 100 + (80 * 156 >> 8) = 148.
        const g::v m = g::mul(io.load(s + i), io.load(a + i));
        io.store(d + i, g::sat(g::add(m, g::mul(io.load(d + i), g::inv(m)))));
      },
      [&](size_t i) {
        const unsigned m = t::mul(s[i], a[i]);
        d[i] = t::sat(m + t::mul(d[i], t::inv(m)));
      });
}

void row_over_opacity(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        // The opacity enters m before the inversion, so k = 0 gives m = 0 and leaves d alone.
        const g::v m = g::mul(K, g::mul(io.load(s + i), io.load(a + i)));
        io.store(d + i, g::sat(g::add(m, g::mul(io.load(d + i), g::inv(m)))));
      },
      [&](size_t i) {
        const unsigned m = t::mul(k, t::mul(s[i], a[i]));
        d[i] = t::sat(m + t::mul(d[i], t::inv(m)));
      });
}

void row_over_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        // The smaller sample serves as the coverage instead of the product: 200 and 128 give 128,
        // where row_over gets 100.
        const g::v m = g::min(io.load(a + i), io.load(b + i));
        io.store(d + i, g::sat(g::add(m, g::mul(io.load(d + i), g::inv(m)))));
      },
      [&](size_t i) {
        const unsigned m = t::min(a[i], b[i]);
        d[i] = t::sat(m + t::mul(d[i], t::inv(m)));
      });
}

void row_over_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        const g::v m = g::mul(K, g::min(io.load(a + i), io.load(b + i)));
        io.store(d + i, g::sat(g::add(m, g::mul(io.load(d + i), g::inv(m)))));
      },
      [&](size_t i) {
        const unsigned m = t::mul(k, t::min(a[i], b[i]));
        d[i] = t::sat(m + t::mul(d[i], t::inv(m)));
      });
}

void row_over_clamped(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        // Here a alone holds d out, and s is only limited to it, which keeps the sum within 255.
        // For s = 200, a = 128, d = 80: 128 + 39 = 167.
        const g::v A = io.load(a + i);
        io.store(d + i,
                 g::sat(g::add(g::min(io.load(s + i), A), g::mul(io.load(d + i), g::inv(A)))));
      },
      [&](size_t i) { d[i] = t::sat(t::min(s[i], a[i]) + t::mul(d[i], t::inv(a[i]))); });
}

void row_over_clamped_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        const g::v A = io.load(a + i);
        // s is capped by the unscaled A and both are then scaled by k, so the added value stays no
        // larger than the coverage.
        const g::v c = g::mul(K, g::min(io.load(s + i), A));
        io.store(d + i, g::sat(g::add(c, g::mul(io.load(d + i), g::inv(g::mul(K, A))))));
      },
      [&](size_t i) {
        d[i] = t::sat(t::mul(k, t::min(s[i], a[i])) + t::mul(d[i], t::inv(t::mul(k, a[i]))));
      });
}

void row_constant_over(uint8_t k1, uint8_t k2, const uint8_t* a, uint8_t* out, size_t n) {
  // 255 - k2 always fits a byte, so the cast loses nothing. With k2 = 255 the output is k1
  // throughout; for k1 = 100, k2 = 128, a = 200 it is 100 + (127 * 201 >> 8) = 199.
  const g::v K1 = g::splat(k1), IK2 = g::splat(static_cast<uint8_t>(255 - k2));
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::sat(g::add(K1, g::mul(IK2, io.load(a + i)))));
      },
      [&](size_t i) { out[i] = t::sat(k1 + t::mul(t::inv(k2), a[i])); });
}

void row_add_weighted(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        // Nothing holds d out, so the cap does clip: d = 200 plus a product of 100 is stored as
        // 255.
        io.store(d + i, g::sat(g::add(io.load(d + i), g::mul(io.load(a + i), io.load(b + i)))));
      },
      [&](size_t i) { d[i] = t::sat(d[i] + t::mul(a[i], b[i])); });
}

void row_add_weighted_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i,
                 g::sat(g::add(io.load(d + i), g::mul(K, g::mul(io.load(a + i), io.load(b + i))))));
      },
      [&](size_t i) { d[i] = t::sat(d[i] + t::mul(k, t::mul(a[i], b[i]))); });
}

void row_add_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i, g::sat(g::add(io.load(d + i), g::min(io.load(a + i), io.load(b + i)))));
      },
      [&](size_t i) { d[i] = t::sat(d[i] + t::min(a[i], b[i])); });
}

void row_add_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        // k scales the minimum and not d: for 200 and 128 at k = 128 it adds 128 * 129 >> 8 = 64.
        io.store(d + i,
                 g::sat(g::add(io.load(d + i), g::mul(K, g::min(io.load(a + i), io.load(b + i))))));
      },
      [&](size_t i) { d[i] = t::sat(d[i] + t::mul(k, t::min(a[i], b[i]))); });
}

void row_multiply_blend_opaque(const uint8_t* s, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k), IK = g::splat(static_cast<uint8_t>(255 - k));
  run(
      n,
      [&](size_t i, auto io) {
        // f rises to 255 as k falls to 0, and as second operand 255 leaves d exact. For k = 128, s
        // = 100, d = 200: f = 50 + 127 = 177, and 200 * 178 >> 8 = 139.
        const g::v f = g::sat(g::add(g::mul(K, io.load(s + i)), IK));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) { d[i] = t::mul(d[i], t::sat(t::mul(k, s[i]) + t::inv(k))); });
}

void row_multiply_blend(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        const g::v A = io.load(a + i);
        // s = 255 leaves d too: the product is then A itself, and A + (255 - A) = 255.
        const g::v f = g::sat(g::add(g::mul(A, io.load(s + i)), g::inv(A)));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) { d[i] = t::mul(d[i], t::sat(t::mul(a[i], s[i]) + t::inv(a[i]))); });
}

void row_multiply_blend_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d,
                               size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        // F feeds both terms, so the weight and its inverse add up to 255. For k = 128, a = 200, s
        // = 100: F = 100 and f = 39 + 155 = 194.
        const g::v F = g::mul(K, io.load(a + i));
        const g::v f = g::sat(g::add(g::mul(F, io.load(s + i)), g::inv(F)));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) {
        const unsigned f = t::mul(k, a[i]);
        d[i] = t::mul(d[i], t::sat(t::mul(f, s[i]) + t::inv(f)));
      });
}

void row_multiply_premultiplied(const uint8_t* c, const uint8_t* a, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        // c has to carry its product with a already, so only 255 - a is added. Where c exceeds a,
        // the cap keeps d from growing.
        const g::v f = g::sat(g::add(io.load(c + i), g::inv(io.load(a + i))));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) { d[i] = t::mul(d[i], t::sat(c[i] + t::inv(a[i]))); });
}

void row_multiply_premultiplied_scaled(const uint8_t* c, const uint8_t* a, uint8_t k, uint8_t* d,
                                       size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        // c and a are scaled by the same k, so k = 0 makes f 255 and d stays.
        const g::v f = g::sat(g::add(g::mul(K, io.load(c + i)), g::inv(g::mul(K, io.load(a + i)))));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) { d[i] = t::mul(d[i], t::sat(t::mul(k, c[i]) + t::inv(t::mul(k, a[i])))); });
}

void row_difference(const uint8_t* a, uint8_t* d, size_t n) {
  run(
      n, [&](size_t i, auto io) { io.store(d + i, g::absdiff(io.load(a + i), io.load(d + i))); },
      [&](size_t i) { d[i] = t::absdiff(a[i], d[i]); });
}

void row_difference_scaled(const uint8_t* a, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        // k scales a and not the difference, so k = 0 leaves d instead of clearing it. For a =
        // 200, k = 128, d = 30: 100 - 30 = 70.
        io.store(d + i, g::absdiff(g::mul(K, io.load(a + i)), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::mul(k, a[i]), d[i]); });
}

void row_difference_weighted(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        // The operands are in the opposite order to row_add_weighted: a carries the correction, so
        // a = 255 yields b exactly.
        io.store(d + i, g::absdiff(g::mul(io.load(b + i), io.load(a + i)), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::mul(b[i], a[i]), d[i]); });
}

void row_difference_weighted_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d,
                                    size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        // The row product is truncated first and then scaled: 200 and 128 give 100, k = 128 makes
        // it 50, and d = 80 ends at 30.
        io.store(d + i,
                 g::absdiff(g::mul(K, g::mul(io.load(a + i), io.load(s + i))), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::mul(k, t::mul(a[i], s[i])), d[i]); });
}

void row_difference_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i, g::absdiff(g::min(io.load(a + i), io.load(b + i)), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::min(a[i], b[i]), d[i]); });
}

void row_difference_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d,
                               size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        // For a = 200, b = 128, k = 128 the scaled minimum is 64, so d = 150 ends at 86.
        io.store(d + i,
                 g::absdiff(g::mul(K, g::min(io.load(a + i), io.load(b + i))), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::mul(k, t::min(a[i], b[i])), d[i]); });
}

void row_max(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  // A maximum stays in byte range, so it needs neither cap nor rounding.
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::max(io.load(a + i), io.load(b + i))); },
      [&](size_t i) { out[i] = t::max(a[i], b[i]); });
}
