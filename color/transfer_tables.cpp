// The eight cached tables of a transfer: each maps one source sample of one channel to its
// output, built from the settings the first time it is asked for after a change.
#include <algorithm>
#include <cmath>

#include "color/color_values.h"
#include "color/transfer.h"
#include "foundation/half_kernels.h"

namespace img {

namespace {

// Entries per channel of the tables by log code, 8-bit sample, 14-bit fixed value and half.
constexpr int entries_log = 1024;
constexpr int entries_byte = 256;
constexpr int entries_float = 16384;
constexpr int entries_half = 65536;

// Tables this large are filled by the worker pool; the smaller ones are not worth a team.
constexpr int parallel_build_entries = 16384;

// Interpolates a 1-D block at the unrounded log position of a linear value.
double block_at_log_position(const double* block, double v) {
  const double y = v * 0.9892022483767229 + 0.0107977516232771;
  const double l = (!(y > 0)) ? 0.0 : std::max(300 * std::log10(y) + 685, 0.0);
  const double e = l / 1023;
  if (e <= 0) return block[0];
  if (e >= 1) return block[1023];
  const double p = e * 1023;
  const int j = std::min(static_cast<int>(p), 1022);
  const double w = p - j;
  return (1 - w) * block[j] + w * block[j + 1];
}

}  // namespace

std::int32_t transfer::table_space(int natural) const {
  if (lookup_table_.table3d()) return lookup_table_.srgb_output3() ? 2 : 1;
  return natural;
}

template <typename T, typename Fill>
const T* transfer::get(cached_table<T>& table, int n, int natural, Fill fill) const {
  const std::int32_t a = table_space(natural);
  const double k = soft_clip_factor();
  if (table.valid && table.space == a && table.softness == k) return table.data.data();
  T* out = table.data.exclusive(3 * static_cast<std::size_t>(n));
  const double* one_d = lookup_table_.table1d();
  const int d1 = lookup_table_.srgb_output1() ? 2 : 1;
  // The 1-D table stores red first: channel c (0 blue) is block 2 - c.
  const double* blocks[3] = {nullptr, nullptr, nullptr};
  if (one_d)
    for (int c = 0; c < 3; ++c) blocks[c] = one_d + (2 - c) * 1024;
#pragma omp parallel for schedule(static) if (n >= parallel_build_entries)
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) out[c * n + i] = fill(i, c, a, k, blocks[c], d1);
  table.space = a;
  table.softness = k;
  table.valid = true;
  ++table_builds_;
  return out;
}

// Byte tables: corrected, encoded and quantised display values.

const std::uint8_t* transfer::log_table() const {
  return get(bytes_[log_i], entries_log, 1,
             [this](int i, int c, int a, double k, const double* block, int d1) {
               return block ? map_value(block[i], c, d1, k)
                            : map_value(log_code_to_linear(i), c, a, k);
             });
}

const std::uint8_t* transfer::byte_table() const {
  return get(bytes_[byte_i], entries_byte, 2,
             [this](int i, int c, int a, double k, const double* block, int d1) {
               if (block)
                 return map_value(block[linear_to_log_code(srgb_to_linear(i / 255.0))], c, d1, k);
               return map_value(i / 255.0, c, a, k);
             });
}

const std::uint8_t* transfer::float_table() const {
  // The 1-D table never applies here: 3-D output already went through the look-up table.
  return get(bytes_[float_i], entries_float, 1,
             [this](int i, int c, int a, double k, const double*, int) {
               return map_value(fixed14_to_float(i), c, a, k);
             });
}

const std::uint8_t* transfer::half_table() const {
  return get(bytes_[half_i], entries_half, 1,
             [this](int i, int c, int a, double k, const double* block, int d1) {
               const double v = half_to_float(static_cast<std::uint16_t>(i));
               return block ? map_value(block_at_log_position(block, v), c, d1, k)
                            : map_value(v, c, a, k);
             });
}

// Float tables: corrected linear light, neither encoded nor clamped.

namespace {

inline double decode(double x, std::int32_t own_space, int s) {
  return (own_space != 0 ? own_space : s) == 2 ? srgb_to_linear(x) : x;
}

}  // namespace

const float* transfer::log_table_linear() const {
  return get(floats_[log_i], entries_log, 1,
             [this](int i, int c, int a, double k, const double* block, int d1) {
               const double x = block ? decode(block[i], color_space_, d1)
                                      : decode(log_code_to_linear(i), color_space_, a);
               return static_cast<float>(correct(x, c, k));
             });
}

const float* transfer::byte_table_linear() const {
  return get(floats_[byte_i], entries_byte, 2,
             [this](int i, int c, int a, double k, const double* block, int d1) {
               const double x = block ? decode(block[linear_to_log_code(srgb_to_linear(i / 255.0))],
                                               color_space_, d1)
                                      : decode(i / 255.0, color_space_, a);
               return static_cast<float>(correct(x, c, k));
             });
}

const float* transfer::float_table_linear() const {
  return get(
      floats_[float_i], entries_float, 1,
      [this](int i, int c, int a, double k, const double*, int) {
        return static_cast<float>(correct(decode(fixed14_to_float(i), color_space_, a), c, k));
      });
}

const float* transfer::half_table_linear() const {
  return get(floats_[half_i], entries_half, 1,
             [this](int i, int c, int a, double k, const double* block, int d1) {
               const double v = half_to_float(static_cast<std::uint16_t>(i));
               const double x = block ? decode(block_at_log_position(block, v), color_space_, d1)
                                      : decode(v, color_space_, a);
               return static_cast<float>(correct(x, c, k));
             });
}

}  // namespace img
