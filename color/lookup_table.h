// Colour look-up table of a layer: a 1-D curve per channel or a 17x17x17 RGB lattice,
// both indexed by 10-bit printing-density log codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace img {

// Sizes that make a table valid; a vector of any other length counts as absent.
inline constexpr std::size_t table1d_size = 3 * 1024;
inline constexpr std::size_t table3d_points = 17;
inline constexpr std::size_t table3d_size = table3d_points * table3d_points * table3d_points * 4;
// Largest 14-bit fixed value a 3-D entry may hold: the 3-D passes index 16384-entry tables.
inline constexpr std::uint16_t table3d_max_value = 16383;

class lookup_table {
 public:
  lookup_table() = default;

  static lookup_table from_table1d(const double* values, bool srgb_output);
  static lookup_table from_table3d(const std::uint16_t* values, bool srgb_output);

  // 3072 doubles (red block, green block, blue block), or null.
  const double* table1d() const {
    return lookup1.size() == table1d_size ? lookup1.data() : nullptr;
  }
  // 4913 entries of {red, green, blue, unused}, entry r*289 + g*17 + b, or null.
  const std::uint16_t* table3d() const {
    return lookup3.size() == table3d_size ? lookup3.data() : nullptr;
  }
  bool srgb_output1() const { return sRGB_output1; }
  bool srgb_output3() const { return sRGB_output3; }

  // Each setter leaves only its own table filled. set_table3d limits values to
  // table3d_max_value so that no stored value can index past a 16384-entry table.
  void set_table1d(const double* values, bool srgb_output);
  void set_table3d(const std::uint16_t* values, bool srgb_output);
  void clear();

  // Rewrites the 3-D values from 10-bit log codes (old archives) to the 14-bit fixed form.
  void convert_table3d();

  // Limits every 3-D value to table3d_max_value (for tables filled member by member).
  void clamp_table3d();

  friend bool operator==(const lookup_table&, const lookup_table&) = default;

  // Member names are the keys under which the archives store the table.
  std::vector<std::uint16_t> lookup3;
  bool sRGB_output3 = false;
  std::vector<double> lookup1;
  bool sRGB_output1 = false;
};

// Hash of 3-D entries, combined entry by entry, row by row (17 entries), plane by plane
// (289 entries); the frame cache keys 3-D-table frames by it.
std::uint64_t table3d_hash(const std::uint16_t* first, const std::uint16_t* last);

}  // namespace img
