// The 8-bit row kernels against a scalar model of their group and tail arithmetic.
#include "foundation/row_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using u8 = std::uint8_t;

// The model: a sample in a whole group of eight uses the lane forms, one in the tail the tables.
struct arith {
  // True for indexes below n / 8 * 8. It depends on the length of the row alone, not on the
  // instruction set.
  bool group;
  // Adding y / 128 stretches the weight from 0..255 to 0..256, so that the shift by 8 can stand in
  // for a division by 255. 200 by 200 gives 200 * 201 >> 8 = 157 in a group and 40000 / 255 = 156
  // in the tail. The group form is not symmetric: mul(1, 255) is 1 but mul(255, 1) is 0, so the
  // argument order in the models below matters.
  int mul(int x, int y) const { return group ? (x * (y + y / 128)) >> 8 : x * y / 255; }
  // Clamps only at the top, so callers must pass sums that cannot be negative.
  int sat(int z) const { return std::min(z, 255); }
  int lerp(int d, int s, int w) const {
    if (group) {
      const int W = w + w / 128;
      // The weights add up to 256 and 128 rounds to nearest. From 0 to 255 by 128, W is 129 and
      // (32895 + 128) >> 8 = 128. A weight of 255 becomes 256 and gives s exactly.
      return (s * W + d * (256 - W) + 128) >> 8;
    }
    // The divisor is 256 but the weight is not stretched, so 255 does not quite reach s: from 0 to
    // 255 the result is 254. floor matters when s is below d: from 255 to 0 by 128 the step is
    // -127.5, which must become -128, whereas integer division would cut it to -127.
    return d + static_cast<int>(std::floor((s - d) * w / 256.0));
  }
};

// A kernel with `rows` row arguments, the last being written (out, or d read and written),
// `consts` byte constants, and a model giving the new last-row value from every row's old value.
struct kernel {
  std::string name;
  // At most four, the size of the value array in check.
  int rows;
  // At most two. Callers supply two constants every time, and a kernel with fewer ignores the
  // rest.
  int consts;
  // When set, the aliasing runs are left out, since the written row is already an input of its
  // own.
  bool reads_last;  // d kernels read the written row
  // Adapts the kernel's own signature to one common shape; the row pointers arrive with their
  // offset already applied.
  std::function<void(u8** r, const u8* k, size_t n)> fast;
  // Works on one sample, v[r] being row r before the call, so it also holds when the output
  // overwrites an input.
  std::function<int(const int* v, const u8* k, const arith& m)> model;
};

// Builds one entry per blend kernel. Rows are numbered in the order of the kernel's parameters,
// with the written row last, and the constants likewise. A new kernel is covered by the tests that
// loop over this list once it has an entry here.
std::vector<kernel> kernels() {
  using namespace img;
  std::vector<kernel> ks;
  auto add = [&](kernel k) { ks.push_back(std::move(k)); };
  // out kernels
  add({"add", 3, 0, false, [](u8** r, const u8*, size_t n) { row_add(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) { return m.sat(v[0] + v[1]); }});
  add({"add_constant", 2, 1, false,
       [](u8** r, const u8* k, size_t n) { row_add_constant(r[0], k[0], r[1], n); },
       [](const int* v, const u8* k, const arith& m) { return m.sat(v[0] + k[0]); }});
  // The constant is the first factor and the sample the stretched weight. Swapping them would
  // change group results: 255 with sample 1 must give 0, not 1.
  add({"add_scaled", 3, 1, false,
       [](u8** r, const u8* k, size_t n) { row_add_scaled(r[0], r[1], k[0], r[2], n); },
       [](const int* v, const u8* k, const arith& m) { return m.sat(m.mul(k[0], v[0]) + v[1]); }});
  add({"scale", 2, 1, false, [](u8** r, const u8* k, size_t n) { row_scale(r[0], k[0], r[1], n); },
       [](const int* v, const u8* k, const arith& m) { return m.mul(k[0], v[0]); }});
  add({"multiply", 3, 0, false,
       [](u8** r, const u8*, size_t n) { row_multiply(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) { return m.mul(v[0], v[1]); }});
  // The inversion is applied before the weight is stretched, so b = 0 gives weight 255, then 256,
  // and leaves a unchanged.
  add({"multiply_inverse", 3, 0, false,
       [](u8** r, const u8*, size_t n) { row_multiply_inverse(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) { return m.mul(v[0], 255 - v[1]); }});
  add({"multiply_inverses", 3, 0, false,
       [](u8** r, const u8*, size_t n) { row_multiply_inverses(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) { return m.mul(255 - v[0], 255 - v[1]); }});
  add({"screen", 3, 0, false, [](u8** r, const u8*, size_t n) { row_screen(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) {
         // Inverting both inputs and the product: for 128 and 128, 127 * 127 = 16129 gives 63 in
         // either form, and the result is 192.
         return 255 - m.mul(255 - v[0], 255 - v[1]);
       }});
  // The model takes d first, while the kernel takes s first, hence v[1] before v[0].
  add({"lerp", 3, 1, false,
       [](u8** r, const u8* k, size_t n) { row_lerp(r[0], k[0], r[1], r[2], n); },
       [](const int* v, const u8* k, const arith& m) { return m.lerp(v[1], v[0], k[0]); }});
  add({"lerp_weighted", 4, 0, false,
       [](u8** r, const u8*, size_t n) { row_lerp_weighted(r[0], r[1], r[2], r[3], n); },
       [](const int* v, const u8*, const arith& m) { return m.lerp(v[2], v[0], v[1]); }});
  add({"lerp_weighted_scaled", 4, 1, false,
       [](u8** r, const u8* k, size_t n) {
         row_lerp_weighted_scaled(r[0], r[1], r[2], k[0], r[3], n);
       },
       [](const int* v, const u8* k, const arith& m) {
         // The weight is scaled and rounded down to a byte first, then used by the interpolation.
         // Combining both steps in one wider product would give other bytes.
         return m.lerp(v[2], v[0], m.mul(k[0], v[1]));
       }});
  add({"lerp_to_constant", 3, 1, false,
       [](u8** r, const u8* k, size_t n) { row_lerp_to_constant(k[0], r[0], r[1], r[2], n); },
       [](const int* v, const u8* k, const arith& m) {
         // Zero is a case of its own because rounding differs. For d = 200 and w = 100 in a group,
         // the product is 200 * 156 >> 8 = 121, while the interpolation would add 128 first and
         // give 122.
         return k[0] == 0 ? m.mul(v[1], 255 - v[0]) : m.lerp(v[1], k[0], v[0]);
       }});
  add({"lerp_to_constant_scaled", 3, 2, false,
       [](u8** r, const u8* k, size_t n) {
         row_lerp_to_constant_scaled(k[0], r[0], r[1], k[1], r[2], n);
       },
       [](const int* v, const u8* k, const arith& m) {
         // No exception for a zero constant here: the interpolation's rounding applies for every
         // k[0].
         return m.lerp(v[1], k[0], m.mul(k[1], v[0]));
       }});
  add({"lerp_to_constant_inverse", 3, 2, false,
       [](u8** r, const u8* k, size_t n) {
         // Unlike the neighbouring kernels, d is the first row and the weight the second.
         row_lerp_to_constant_inverse(r[0], r[1], k[0], k[1], r[2], n);
       },
       [](const int* v, const u8* k, const arith& m) {
         // The weight is inverted before it is scaled; scaling first and inverting afterwards
         // would be a different blend.
         return m.lerp(v[0], k[0], m.mul(k[1], 255 - v[1]));
       }});
  add({"lerp_from_constant", 3, 1, false,
       [](u8** r, const u8* k, size_t n) { row_lerp_from_constant(r[0], r[1], k[0], r[2], n); },
       [](const int* v, const u8* k, const arith& m) {
         // The constant takes the place of d. With k = 0 the plain product is expected: s = 3 and
         // w = 50 give 150 >> 8 = 0 in a group, where the interpolation would round 278 >> 8 up to
         // 1.
         return k[0] == 0 ? m.mul(v[0], v[1]) : m.lerp(k[0], v[0], v[1]);
       }});
  add({"over_premultiplied", 4, 0, false,
       [](u8** r, const u8*, size_t n) { row_over_premultiplied(r[0], r[1], r[2], r[3], n); },
       [](const int* v, const u8*, const arith& m) {
         // The clamp is needed because random rows let c exceed a: c = 200, a = 100 and d = 255
         // give 200 + 155, stored as 255.
         return m.sat(v[0] + m.mul(v[2], 255 - v[1]));
       }});
  add({"over_scaled", 4, 2, false,
       [](u8** r, const u8* k, size_t n) {
         row_over_scaled(r[0], r[1], r[2], k[0], k[1], r[3], n);
       },
       [](const int* v, const u8* k, const arith& m) {
         // Colour and alpha are scaled separately, each rounded down, before the inverse of the
         // scaled alpha weights d.
         return m.sat(m.mul(k[0], v[0]) + m.mul(v[2], 255 - m.mul(k[1], v[1])));
       }});
  add({"constant_over", 2, 2, false,
       [](u8** r, const u8* k, size_t n) { row_constant_over(k[0], k[1], r[0], r[1], n); },
       [](const int* v, const u8* k, const arith& m) {
         // Both constants stay fixed over the row; 255 - k[1] is the first factor and the sample
         // the stretched weight.
         return m.sat(k[0] + m.mul(255 - k[1], v[0]));
       }});
  add({"max", 3, 0, false, [](u8** r, const u8*, size_t n) { row_max(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith&) { return std::max(v[0], v[1]); }});
  // d kernels
  auto over = [](const arith& m, int mm, int d) { return m.sat(mm + m.mul(d, 255 - mm)); };
  // The product of the two source rows is passed once and used twice, as the amount added and,
  // inverted, as the weight of d.
  add({"over", 3, 0, true, [](u8** r, const u8*, size_t n) { row_over(r[0], r[1], r[2], n); },
       [=](const int* v, const u8*, const arith& m) { return over(m, m.mul(v[0], v[1]), v[2]); }});
  add({"over_opacity", 3, 1, true,
       [](u8** r, const u8* k, size_t n) { row_over_opacity(r[0], r[1], k[0], r[2], n); },
       [=](const int* v, const u8* k, const arith& m) {
         // The two rows are multiplied first and the constant applied to the rounded result.
         // Another nesting would round at different points.
         return over(m, m.mul(k[0], m.mul(v[0], v[1])), v[2]);
       }});
  add({"over_min", 3, 0, true,
       [](u8** r, const u8*, size_t n) { row_over_min(r[0], r[1], r[2], n); },
       [=](const int* v, const u8*, const arith& m) {
         // The smaller of the two samples takes the role that the product has in the plain form.
         return over(m, std::min(v[0], v[1]), v[2]);
       }});
  add({"over_min_scaled", 3, 1, true,
       [](u8** r, const u8* k, size_t n) { row_over_min_scaled(r[0], r[1], k[0], r[2], n); },
       [=](const int* v, const u8* k, const arith& m) {
         return over(m, m.mul(k[0], std::min(v[0], v[1])), v[2]);
       }});
  add({"over_clamped", 3, 0, true,
       [](u8** r, const u8*, size_t n) { row_over_clamped(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) {
         // The minimum limits only what is added. The weight of d comes from the second row alone,
         // so this is not the helper used above.
         return m.sat(std::min(v[0], v[1]) + m.mul(v[2], 255 - v[1]));
       }});
  add({"over_clamped_scaled", 3, 1, true,
       [](u8** r, const u8* k, size_t n) { row_over_clamped_scaled(r[0], r[1], k[0], r[2], n); },
       [](const int* v, const u8* k, const arith& m) {
         // The constant scales both the minimum and the second row, the latter before it is
         // inverted.
         return m.sat(m.mul(k[0], std::min(v[0], v[1])) + m.mul(v[2], 255 - m.mul(k[0], v[1])));
       }});
  add({"add_weighted", 3, 0, true,
       [](u8** r, const u8*, size_t n) { row_add_weighted(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) { return m.sat(v[2] + m.mul(v[0], v[1])); }});
  add({"add_weighted_scaled", 3, 1, true,
       [](u8** r, const u8* k, size_t n) { row_add_weighted_scaled(r[0], r[1], k[0], r[2], n); },
       [](const int* v, const u8* k, const arith& m) {
         // Two roundings down happen before the sum, the product of the rows first and the scaling
         // second.
         return m.sat(v[2] + m.mul(k[0], m.mul(v[0], v[1])));
       }});
  add({"add_min", 3, 0, true, [](u8** r, const u8*, size_t n) { row_add_min(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) { return m.sat(v[2] + std::min(v[0], v[1])); }});
  add({"add_min_scaled", 3, 1, true,
       [](u8** r, const u8* k, size_t n) { row_add_min_scaled(r[0], r[1], k[0], r[2], n); },
       [](const int* v, const u8* k, const arith& m) {
         return m.sat(v[2] + m.mul(k[0], std::min(v[0], v[1])));
       }});
  add({"multiply_blend_opaque", 2, 1, true,
       [](u8** r, const u8* k, size_t n) { row_multiply_blend_opaque(r[0], k[0], r[1], n); },
       [](const int* v, const u8* k, const arith& m) {
         // Adding 255 - k moves the factor towards 255 as k falls. At k = 0 the factor is exactly
         // 255, which leaves d unchanged in both arithmetics.
         return m.mul(v[1], m.sat(m.mul(k[0], v[0]) + 255 - k[0]));
       }});
  add({"multiply_blend", 3, 0, true,
       [](u8** r, const u8*, size_t n) { row_multiply_blend(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) {
         // The second row plays the part of the constant above. It is the first factor, and the
         // colour sample is the stretched weight.
         return m.mul(v[2], m.sat(m.mul(v[1], v[0]) + 255 - v[1]));
       }});
  add({"multiply_blend_scaled", 3, 1, true,
       [](u8** r, const u8* k, size_t n) { row_multiply_blend_scaled(r[0], r[1], k[0], r[2], n); },
       [](const int* v, const u8* k, const arith& m) {
         // The scaled alpha is rounded once and the same value is used in both places, so a zero
         // alpha still gives the factor 255.
         const int f = m.mul(k[0], v[1]);
         return m.mul(v[2], m.sat(m.mul(f, v[0]) + 255 - f));
       }});
  add({"multiply_premultiplied", 3, 0, true,
       [](u8** r, const u8*, size_t n) { row_multiply_premultiplied(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) {
         // The colour is added as it is, without a product. Where it exceeds the alpha the sum
         // passes 255 and is clamped before it weights d.
         return m.mul(v[2], m.sat(v[0] + 255 - v[1]));
       }});
  add({"multiply_premultiplied_scaled", 3, 1, true,
       [](u8** r, const u8* k, size_t n) {
         row_multiply_premultiplied_scaled(r[0], r[1], k[0], r[2], n);
       },
       [](const int* v, const u8* k, const arith& m) {
         // Both rows are scaled and rounded before the subtraction. The sum is not negative,
         // because a scaled alpha is at most 255.
         return m.mul(v[2], m.sat(m.mul(k[0], v[0]) + 255 - m.mul(k[0], v[1])));
       }});
  // No product is involved, so group and tail agree here, and the arithmetic argument is unused.
  add({"difference", 2, 0, true, [](u8** r, const u8*, size_t n) { row_difference(r[0], r[1], n); },
       [](const int* v, const u8*, const arith&) { return std::abs(v[0] - v[1]); }});
  add({"difference_scaled", 2, 1, true,
       [](u8** r, const u8* k, size_t n) { row_difference_scaled(r[0], k[0], r[1], n); },
       [](const int* v, const u8* k, const arith& m) {
         // The source is scaled first and the distance to d taken afterwards, so the sign of the
         // difference does not affect the rounding.
         return std::abs(m.mul(k[0], v[0]) - v[1]);
       }});
  // The second row is the first factor, the reverse of the over and add kernels. In a group the
  // swap can change the result by a step.
  add({"difference_weighted", 3, 0, true,
       [](u8** r, const u8*, size_t n) { row_difference_weighted(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith& m) { return std::abs(m.mul(v[1], v[0]) - v[2]); }});
  add({"difference_weighted_scaled", 3, 1, true,
       [](u8** r, const u8* k, size_t n) {
         row_difference_weighted_scaled(r[0], r[1], k[0], r[2], n);
       },
       [](const int* v, const u8* k, const arith& m) {
         // The inner product keeps that reversed order, and the constant is the first factor of
         // the outer one.
         return std::abs(m.mul(k[0], m.mul(v[1], v[0])) - v[2]);
       }});
  add({"difference_min", 3, 0, true,
       [](u8** r, const u8*, size_t n) { row_difference_min(r[0], r[1], r[2], n); },
       [](const int* v, const u8*, const arith&) {
         return std::abs(std::min(v[0], v[1]) - v[2]);
       }});
  add({"difference_min_scaled", 3, 1, true,
       [](u8** r, const u8* k, size_t n) { row_difference_min_scaled(r[0], r[1], k[0], r[2], n); },
       [](const int* v, const u8* k, const arith& m) {
         // The minimum is scaled before d is subtracted; d itself is not scaled.
         return std::abs(m.mul(k[0], std::min(v[0], v[1])) - v[2]);
       }});
  return ks;
}

// Across the group of eight, and the steps of sixteen that run ahead of a lone group.
const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 24, 25, 33, 41};

// Rows of random bytes with the values that expose the two arithmetics mixed in.
std::vector<u8> random_row(std::mt19937& rng, size_t n) {
  // 127, 128 and 129 lie around the point where the group weight gains one; 0, 1, 254 and 255 are
  // the ends, where rounding and clamping show.
  static const u8 special[] = {0, 1, 127, 128, 129, 200, 254, 255};
  std::vector<u8> r(n);
  // One sample in four is drawn from the special values, so pairs of them meet often; the others
  // keep the low byte of the generator's output.
  for (auto& x : r) x = (rng() & 3) == 0 ? special[rng() % 8] : static_cast<u8>(rng());
  return r;
}

// Runs one kernel on rows at the given byte offset, optionally with the out row aliasing input
// row `alias`, and compares every sample and the guard bytes after the row with the model.
void check(const kernel& k, size_t n, size_t offset, int alias, std::mt19937& rng) {
  // Bytes kept behind each row. A kernel that wrote a full sixteen-byte register for a lone group
  // of eight would spill into them.
  const size_t pad = 16;
  std::vector<std::vector<u8>> store(k.rows);
  std::vector<std::vector<u8>> old(k.rows);
  std::vector<u8*> rows(k.rows);
  for (int r = 0; r < k.rows; ++r) {
    // Each row owns its buffer, and the offset moves the start so that unaligned rows are tested.
    // The pointers stay valid because no buffer is resized afterwards.
    store[r] = random_row(rng, n + offset + pad);
    rows[r] = store[r].data() + offset;
  }
  const int last = k.rows - 1;
  // The output now shares the memory of an input; the buffer made for the last row is no longer
  // used.
  if (alias >= 0) rows[last] = rows[alias];
  // Copied after the aliasing is set up and before the kernel runs, so the model sees the inputs
  // as the kernel first finds them, and the guard bytes are those of the row really written.
  for (int r = 0; r < k.rows; ++r) old[r].assign(rows[r], rows[r] + n + pad);
  u8 consts[2];
  for (auto& c : consts) c = static_cast<u8>(rng());
  // Random constants would seldom hit the two ends, where kernels may take special cases such as
  // the product for zero. If both draws succeed, 255 wins.
  if (rng() % 4 == 0) consts[0] = 0;
  if (rng() % 4 == 0) consts[0] = 255;

  k.fast(rows.data(), consts, n);

  // For n = 41 this is 40, so samples 0 to 39 are compared with the group form and sample 40 with
  // the tables.
  const size_t groups = n / 8 * 8;
  for (size_t i = 0; i < n; ++i) {
    int v[4];
    for (int r = 0; r < k.rows; ++r) v[r] = old[r][i];
    const int expect = k.model(v, consts, arith{i < groups});
    ASSERT_EQ(rows[last][i], expect)
        << k.name << " n=" << n << " offset=" << offset << " alias=" << alias << " i=" << i
        << " k=" << int(consts[0]) << "," << int(consts[1]);
  }
  // The bytes after the row must still hold their old random values.
  for (size_t i = n; i < n + pad; ++i) ASSERT_EQ(rows[last][i], old[last][i]) << k.name;
}

TEST(RowKernels, MatchScalarModelAtEveryLengthOffsetAndAlias) {
  // The seed is fixed, so a failure comes back with the same rows and constants on every run.
  std::mt19937 rng(7);
  for (const auto& k : kernels())
    for (size_t n : lengths)
      for (size_t offset : {0, 1, 3})
        for (int trial = 0; trial < 4; ++trial) {
          // The value -1 means no aliasing: every row has its own memory.
          check(k, n, offset, -1, rng);
          // An out row may be any one of the input rows.
          if (!k.reads_last)
            for (int a = 0; a < k.rows - 1; ++a) check(k, n, offset, a, rng);
        }
}

TEST(RowKernels, MatchScalarModelOnLongRows) {
  std::mt19937 rng(11);
  // 4101 samples are 512 groups of eight and a tail of five, starting one byte into the buffer.
  // This catches errors that build up or appear only after many steps.
  for (const auto& k : kernels())
    for (int trial = 0; trial < 8; ++trial) check(k, 4096 + 5, 1, -1, rng);
}

// Every length up to 80 crosses the AVX2 steps of 32 and 16 samples, the lone group and the
// tail in each combination; the two instruction sets must agree byte for byte.
TEST(RowKernels, InstructionSetsGiveTheSameBytes) {
  // The selection is shared by the whole process, so the set in use is noted here and put back
  // once the comparison is done.
  const img::kernel_path before = img::active_kernel_path();
  // This doubles as the processor check: a refusal changes nothing, so the test can be skipped
  // without restoring.
  if (!img::select_kernel_path(img::kernel_path::avx2)) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(13);
  for (const auto& k : kernels())
    for (size_t n = 0; n <= 80; ++n) {
      std::vector<std::vector<u8>> rows[2];
      // The lambda is called on the spot, so the input is drawn once and both sets start from
      // identical rows.
      const auto in = [&] {
        std::vector<std::vector<u8>> r(k.rows);
        // Three bytes more than the run: one before it and two after it.
        for (auto& row : r) row = random_row(rng, n + 3);
        return r;
      }();
      u8 consts[2] = {static_cast<u8>(rng()), static_cast<u8>(rng())};
      for (int path = 0; path < 2; ++path) {
        img::select_kernel_path(path ? img::kernel_path::avx2 : img::kernel_path::sse2);
        // A fresh copy for each pass, since kernels that read the written row would otherwise
        // start from the first pass's result.
        rows[path] = in;
        std::vector<u8*> p(k.rows);
        for (int r = 0; r < k.rows; ++r) p[r] = rows[path][r].data() + 1;
        k.fast(p.data(), consts, n);
      }
      // Whole buffers are compared, so a changed input row or a stray write by just one of the
      // sets fails as well.
      ASSERT_EQ(rows[0], rows[1]) << k.name << " n=" << n;
    }
  img::select_kernel_path(before);
}

// Runs from the size where copies and fills stream their stores.
TEST(RowKernels, LargeCopiesAndFillsStream) {
  // Above the 4 MiB limit at which the stores begin to stream, with three odd bytes so that the
  // length is no multiple of sixteen.
  const size_t n = (size_t(5) << 20) + 3;
  // The destination has one guard byte on either side, and both rows start at index 1 to force a
  // head of single bytes.
  std::vector<u8> src(n + 1), dst(n + 2, 0xA5);
  // The first term alone repeats every 256 bytes, which would hide a block copied from the wrong
  // place. The second shifts the pattern every 4099 bytes.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<u8>(i * 7 + i / 4099);
  img::row_copy(src.data() + 1, dst.data() + 1, n);
  EXPECT_EQ(dst[0], 0xA5);
  EXPECT_EQ(dst[n + 1], 0xA5);
  EXPECT_TRUE(std::equal(dst.begin() + 1, dst.begin() + 1 + n, src.begin() + 1));
  // The fill value differs from the guard, so the checks below can tell a missed byte at the ends
  // from an overrun.
  img::row_fill(0x3C, dst.data() + 1, n);
  EXPECT_EQ(dst[0], 0xA5);
  EXPECT_EQ(dst[n + 1], 0xA5);
  EXPECT_TRUE(std::all_of(dst.begin() + 1, dst.begin() + 1 + n, [](u8 b) { return b == 0x3C; }));
}

// Single-value results where the group and the tail differ.
TEST(RowKernels, GroupAndTailDifferAsDocumented) {
  // Returns n bytes written by the given call; n must not exceed the sixteen samples of the input
  // rows below.
  auto run8 = [](auto f, size_t n) {
    std::vector<u8> out(n);
    f(out.data(), n);
    return out;
  };
  struct example {
    const char* name;
    std::function<void(u8*, size_t)> f;
    // Expected value for samples in the group and for the one in the tail; they are equal where
    // both arithmetics agree.
    int group, tail;
  };
  const std::vector<u8> v200(16, 200), v1(16, 1), v127(16, 127), v255(16, 255), v0(16, 0),
      v128(16, 128), v100(16, 100);
  // The values can be worked out by hand. Scaling 127 by 255 gives 255 * 127 = 32385, which is 126
  // after the shift by 8 but exactly 127 after division by 255.
  const example examples[] = {
      {"multiply 200 200",
       [&](u8* o, size_t n) { img::row_multiply(v200.data(), v200.data(), o, n); }, 157, 156},
      {"scale 1 by 255", [&](u8* o, size_t n) { img::row_scale(v1.data(), 255, o, n); }, 0, 1},
      {"scale 127 by 255", [&](u8* o, size_t n) { img::row_scale(v127.data(), 255, o, n); }, 126,
       127},
      {"lerp 0 to 255 by 255",
       [&](u8* o, size_t n) { img::row_lerp(v255.data(), 255, v0.data(), o, n); }, 255, 254},
      {"lerp 0 to 255 by 128",
       [&](u8* o, size_t n) { img::row_lerp(v255.data(), 128, v0.data(), o, n); }, 128, 127},
      {"lerp by 0 keeps d",
       [&](u8* o, size_t n) { img::row_lerp(v255.data(), 0, v100.data(), o, n); }, 100, 100},
      {"screen 128 128", [&](u8* o, size_t n) { img::row_screen(v128.data(), v128.data(), o, n); },
       192, 192},
      {"add 200 100", [&](u8* o, size_t n) { img::row_add(v200.data(), v100.data(), o, n); }, 255,
       255},
      {"lerp to black is a product",
       [&](u8* o, size_t n) { img::row_lerp_to_constant(0, v100.data(), v200.data(), o, n); }, 121,
       121},
  };
  for (const auto& e : examples) {
    const auto out = run8(e.f, 9);  // eight in a group, one in the tail
    // Samples 0 and 7 are the two ends of the group, so a fault in the outer lanes would show;
    // sample 8 is the tail.
    EXPECT_EQ(out[0], e.group) << e.name;
    EXPECT_EQ(out[7], e.group) << e.name;
    EXPECT_EQ(out[8], e.tail) << e.name;
  }
}

TEST(RowKernels, Tables) {
  // 40000 / 255 is 156.86, so this entry shows that the table rounds down.
  EXPECT_EQ(img::product_table[200 * 256 + 200], 156);
  EXPECT_EQ(img::product_table[255 * 256 + 255], 255);
  // Full weight keeps even the smallest sample, where the group form of this product gives 0.
  EXPECT_EQ(img::product_table[255 * 256 + 1], 1);
  EXPECT_EQ(img::saturation_table[255], 255);
  // The first index past the byte range and, below it, the last one in the table.
  EXPECT_EQ(img::saturation_table[256], 255);
  EXPECT_EQ(img::saturation_table[511], 255);
  EXPECT_EQ(img::saturation_table[17], 17);
}

TEST(RowKernels, CopyFillInvertAtEveryLengthAndOffset) {
  std::mt19937 rng(3);
  // The short lengths can end inside the unaligned head, before any block is stored. All of them
  // are far below the streaming limit, so copy and fill take their ordinary path here.
  for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 33, 100, 1000})
    for (size_t so : {0, 1, 5})
      for (size_t doff : {0, 1, 3, 15}) {
        // Source and destination offsets vary independently, since only the destination gets
        // aligned and the source may sit anywhere relative to it.
        const auto src = random_row(rng, n + so);
        const u8 guard = 0xA5;
        std::vector<u8> dst(n + doff + 16, guard);
        u8* d = dst.data() + doff;
        // Run after every operation, as each writes the same range again: the bytes before the row
        // and the sixteen after it must keep the guard value.
        auto expect_guards = [&] {
          for (size_t i = 0; i < doff; ++i) ASSERT_EQ(dst[i], guard);
          for (size_t i = doff + n; i < dst.size(); ++i) ASSERT_EQ(dst[i], guard);
        };
        img::row_copy(src.data() + so, d, n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(d[i], src[so + i]) << "copy n=" << n;
        expect_guards();
        img::row_fill(0x3C, d, n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(d[i], 0x3C) << "fill n=" << n;
        expect_guards();
        // Also shows that the fill was fully replaced, because the expected bytes depend on the
        // source alone.
        img::row_invert(src.data() + so, d, n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(d[i], 255 - src[so + i]) << "invert n=" << n;
        expect_guards();
        img::row_invert_streaming(d, d, n);  // in place: back to the source
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(d[i], src[so + i]) << "invert_streaming n=" << n;
        expect_guards();
      }
}

}  // namespace
