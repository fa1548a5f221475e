// Look-up table record and the hash of its 3-D entries.
#include "color/lookup_table.h"

#include <algorithm>

#include "color/color_values.h"

namespace img {

lookup_table lookup_table::from_table1d(const double* values, bool srgb_output) {
  lookup_table t;
  t.set_table1d(values, srgb_output);
  return t;
}

lookup_table lookup_table::from_table3d(const std::uint16_t* values, bool srgb_output) {
  lookup_table t;
  t.set_table3d(values, srgb_output);
  return t;
}

// values must point to 3072 doubles outside this object's own lookup1, since assign may not take a
// range of the vector it fills.
void lookup_table::set_table1d(const double* values, bool srgb_output) {
  lookup3.clear();
  sRGB_output3 = false;
  lookup1.assign(values, values + table1d_size);
  sRGB_output1 = srgb_output;
}

// Reads 17 x 17 x 17 x 4 = 19652 values, the unused fourth of each entry included, and limits them
// after the copy, so the caller's array keeps its own.
void lookup_table::set_table3d(const std::uint16_t* values, bool srgb_output) {
  lookup1.clear();
  sRGB_output1 = false;
  lookup3.assign(values, values + table3d_size);
  clamp_table3d();
  sRGB_output3 = srgb_output;
}

void lookup_table::clear() {
  lookup3.clear();
  lookup1.clear();
  sRGB_output3 = false;
  sRGB_output1 = false;
}

// Works in place and leaves no mark that it ran, so it may run only once per table: code 685 is
// linear 1.0 and becomes 4608, which a second call would take for a log code.
void lookup_table::convert_table3d() {
  for (auto& v : lookup3)
    v = static_cast<std::uint16_t>(float_to_fixed14(log_code_to_linear(int(v))));
}

void lookup_table::clamp_table3d() {
  for (auto& v : lookup3) v = std::min(v, table3d_max_value);
}

namespace {

inline std::uint64_t combine(std::uint64_t h, std::uint64_t v) {
  return h ^ (v + 2654435769u + (h << 6) + (h >> 2));
}

}  // namespace

// Entries of 4 values, rows of 68 and planes of 1156 are hashed from 0 and then folded into the
// next level, so both order and grouping shape the result. An empty range gives 0.
std::uint64_t table3d_hash(const std::uint16_t* first, const std::uint16_t* last) {
  constexpr std::ptrdiff_t entry = 4, row = 17 * entry, plane = 17 * row;
  std::uint64_t result = 0;
  // A run shorter than whole planes hashes what it holds of the last plane.
  while (first < last) {
    const std::uint16_t* plane_end = first + std::min(plane, last - first);
    std::uint64_t p = 0;
    while (first < plane_end) {
      const std::uint16_t* row_end = first + std::min(row, plane_end - first);
      std::uint64_t w = 0;
      while (first < row_end) {
        const std::uint16_t* entry_end = first + std::min(entry, row_end - first);
        std::uint64_t e = 0;
        for (; first < entry_end; ++first) e = combine(e, *first);
        w = combine(w, e);
      }
      p = combine(p, w);
    }
    result = combine(result, p);
  }
  return result;
}

}  // namespace img
