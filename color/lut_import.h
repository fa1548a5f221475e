// Reading look-up-table files (".lut", ".cube", ".cms", ".3dl") into the fixed shapes of
// img::lookup_table: 1024 values per channel, or the 17x17x17 lattice of 14-bit values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace img {

class lookup_table;

// Largest sizes accepted from a file, checked before anything is stored: a 1-D length
// (".lut" and ".cube"/".cms") and the points per axis of a 3-D lattice (".cube"/".cms",
// ".3dl"). 129 covers every lattice in common use (17, 33, 65, 129).
inline constexpr std::int64_t lut_max_size1d = 1 << 20;
inline constexpr std::int64_t lut_max_size3d = 129;

// Reads the file by its extension (lower-cased); other extensions throw io::invalid_format
// "Unrecognized file type". Every failure is an io:: exception named by the path, and the
// table changes only when the whole file has been read.
void load_lookup_table(const std::string& path, lookup_table& table);

void read_lut_text(const std::string& path, lookup_table& table);
void read_cube_or_cms(const std::string& path, lookup_table& table, bool srgb_output);
void read_3dl(const std::string& path, lookup_table& table);

// Spreads three runs of n values (red, green, blue) over the 1024 log codes of each block of
// out (3072 doubles). With max > min the runs are evenly spaced linear inputs from min to max.
void resample_table1d(std::size_t n, const double* red, const double* green, const double* blue,
                      double* out, double min, double max);

// An n x n x n lattice of RGB triples; triple (r, g, b) starts at
// values[3 * (r * stride_r + g * stride_g + b * stride_b)], so that a file's own axis order
// can be sampled in place.
struct lattice_view {
  std::size_t n;
  const double* values;
  std::size_t stride_r, stride_g, stride_b;
  const double* at(std::size_t r, std::size_t g, std::size_t b) const {
    return values + 3 * (r * stride_r + g * stride_g + b * stride_b);
  }
};

// Trilinear sample at positions 0..1 per axis, blue first, then green, then red.
void sample_table3d(const lattice_view& lattice, double pos_r, double pos_g, double pos_b,
                    double out[3]);

// Fills the 19652 values of a 17-point lattice (14-bit fixed, fourth value 0).
void resample_table3d(const lattice_view& lattice, std::uint16_t* out, double min, double max);

}  // namespace img
