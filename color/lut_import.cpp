// Look-up-table file readers. Files come from other tools, so every size is bounded before
// data is stored and every number must read as a whole token; an unreadable value is an
// error that names the file and the line.
#include "color/lut_import.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string_view>

#include "color/color_values.h"
#include "color/lookup_table.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "foundation/text.h"

namespace img {
namespace {

// Compares characters directly, so the result depends neither on the locale nor on the sign of
// char. The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whitespace-separated tokens of one line, taken in order.
class tokens {
 public:
  explicit tokens(std::string_view text) : text_(text) {}

  // The token is a view into the text, not a copy, so it is valid only until the line behind it is
  // replaced by the next read. At the end of the line the caller's token is left as it was.
  bool next(std::string_view& token) {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ == text_.size()) return false;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
    token = text_.substr(start, pos_ - start);
    return true;
  }
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A decimal integer filling the whole token (optional sign), within int32.
bool parse_int(std::string_view t, std::int64_t& out) {
  // from_chars takes a minus sign but no plus sign, so a plus is removed first.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The end check is what refuses "12abc" or "0.5": from_chars would stop after the digits and
  // report success.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return false;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = v;
  return true;
}

// A finite decimal real filling the whole token (sign and exponent allowed).
bool parse_real(std::string_view t, double& out) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  // from_chars also accepts "inf" and "nan", so the first character is checked here; "-inf" gets
  // past this test and is caught by isfinite below.
  if (t.empty() || !(t[0] == '-' || t[0] == '.' || (t[0] >= '0' && t[0] <= '9'))) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// False means either that the line has ended or that the token is no integer. A bad token is
// consumed all the same, so a caller that wants to try another reading must start from a copy or a
// new tokens object.
bool next_int(tokens& in, std::int64_t& out) {
  std::string_view t;
  return in.next(t) && parse_int(t, out);
}

bool next_real(tokens& in, double& out) {
  std::string_view t;
  return in.next(t) && parse_real(t, out);
}

// A LUT file read as text, line by line, keeping the line number for messages.
class lut_text {
 public:
  // Binary mode leaves line ends untouched on every platform, so raw_line alone deals with the
  // carriage return. A stream may fail without setting errno, hence the fallback code.
  explicit lut_text(const std::string& path) : path_(path), in_(path, std::ios::binary) {
    if (!in_) throw io::open_error(path, errno ? errno : ENOENT);
  }

  // The next line that holds something and does not start with '#'; the input ending
  // first is an io::eof_error.
  const std::string& read_lut_line() {
    for (;;) {
      if (!raw_line()) throw io::eof_error(path_);
      if (line_.empty() || line_[0] == '#') continue;
      std::size_t i = 0;
      while (i < line_.size() && is_space(line_[i])) ++i;
      if (i < line_.size()) return line_;
    }
  }

  bool raw_line() {
    if (!std::getline(in_, line_)) return false;
    // Comments and blank lines are counted too, so that messages give the line number an editor
    // would show.
    ++line_number_;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();  // files written on Windows
    return true;
  }

  [[noreturn]] void fail(const char* message) const {
    throw io::invalid_format(path_,
                             std::string(message) + " (line " + std::to_string(line_number_) + ")");
  }

  const std::string& line() const { return line_; }

 private:
  std::string path_;
  std::ifstream in_;
  std::string line_;
  std::size_t line_number_ = 0;
};

}  // namespace

void resample_table1d(std::size_t n, const double* red, const double* green, const double* blue,
                      double* out, double min, double max) {
  const double* in[3] = {red, green, blue};
  const bool ranged = max > min;
  for (int c = 0; c < 3; ++c) {
    const double* v = in[c];
    double* o = out + c * 1024;
    for (int i = 0; i < 1024; ++i) {
      // The sizes already match, so the values are copied and gain no rounding error from
      // interpolation.
      if (!ranged && n == 1024) {
        o[i] = v[i];
        continue;
      }
      // With a range, the code is turned into its linear value and placed between min and max:
      // linear 0.75 in 0.5..1 gives 0.5. Without one, the codes are spread evenly over the run.
      // Positions outside 0..1 take the nearest end value.
      const double d = ranged ? (log_code_to_linear(i) - min) / (max - min) : i / 1023.0;
      if (d <= 0) {
        o[i] = v[0];
      } else if (d >= 1) {
        o[i] = v[n - 1];
      } else {
        // For n = 256 and code 500, p = 255 * 500 / 1023 = 124.63, so the result is about 0.37 of
        // v[124] plus 0.63 of v[125].
        const double p = static_cast<double>(n - 1) * d;
        const std::size_t k = static_cast<std::size_t>(p);
        const double f = p - static_cast<double>(k);
        o[i] = (1 - f) * v[k] + f * v[k + 1];
      }
    }
  }
}

void sample_table3d(const lattice_view& l, double pos_r, double pos_g, double pos_b,
                    double out[3]) {
  const std::size_t last = l.n - 1;
  std::size_t lo[3], hi[3];
  double f[3];
  const double pos[3] = {pos_r, pos_g, pos_b};
  for (int a = 0; a < 3; ++a) {
    const double s = pos[a] * static_cast<double>(last);
    const std::size_t k = static_cast<std::size_t>(s);
    lo[a] = std::min(k, last);
    // At position 1 the lower index is already the last point; the limit keeps the upper one
    // inside the lattice, and the fraction is 0 there. Positions must not be negative, since they
    // are cast to an unsigned type.
    hi[a] = std::min(k + 1, last);
    f[a] = s - static_cast<double>(k);
  }
  // For each channel the eight corners of the cell shrink to four along blue, two along green and
  // one along red.
  for (int c = 0; c < 3; ++c) {
    double along_g[2];
    for (int ri = 0; ri < 2; ++ri) {
      const std::size_t r = ri ? hi[0] : lo[0];
      double along_b[2];
      for (int gi = 0; gi < 2; ++gi) {
        const std::size_t g = gi ? hi[1] : lo[1];
        const double b0 = l.at(r, g, lo[2])[c], b1 = l.at(r, g, hi[2])[c];
        along_b[gi] = b0 * (1 - f[2]) + b1 * f[2];
      }
      along_g[ri] = along_b[0] * (1 - f[1]) + along_b[1] * f[1];
    }
    out[c] = along_g[0] * (1 - f[0]) + along_g[1] * f[0];
  }
}

void resample_table3d(const lattice_view& l, std::uint16_t* out, double min, double max) {
  const bool ranged = max > min;
  double pos[17];
  for (int c = 0; c < 17; ++c) {
    // With a range, the 17 points stand for evenly spaced log codes, not evenly spaced linear
    // values. For the range 0..1, point 11 is code 703.3, beyond code 685 where linear reaches 1,
    // so it is clamped to the last entry.
    const double p = ranged ? (log_code_to_linear(c * 1023.0 / 16) - min) / (max - min) : c / 16.0;
    pos[c] = std::clamp(p, 0.0, 1.0);
  }
  for (int r = 0; r < 17; ++r)
    for (int g = 0; g < 17; ++g)
      for (int b = 0; b < 17; ++b) {
        double v[3];
        if (!ranged && l.n == 17) {
          const double* t = l.at(r, g, b);
          v[0] = t[0], v[1] = t[1], v[2] = t[2];
        } else {
          sample_table3d(l, pos[r], pos[g], pos[b], v);
        }
        // The output order is fixed, with blue fastest and four values per point, whatever the
        // order in the file: point (1, 0, 0) starts at 4 * 289 = 1156.
        std::uint16_t* e = out + 4 * (r * 289 + g * 17 + b);
        for (int c = 0; c < 3; ++c) e[c] = static_cast<std::uint16_t>(float_to_fixed14(v[c]));
        e[3] = 0;
      }
}

void read_lut_text(const std::string& path, lookup_table& table) {
  lut_text file(path);
  std::int64_t channels = 0, n = 0;
  for (;;) {
    tokens line(file.read_lut_line());
    std::string_view first;
    // Lines before the "LUT:" header are skipped whatever they hold; a file without that header
    // ends in the eof_error of read_lut_line.
    if (!line.next(first) || first != "LUT:") continue;
    if (!next_int(line, channels) || !next_int(line, n) || channels != 3 || n < 2 ||
        n > lut_max_size1d)
      file.fail("Unsupported channel count or invalid table size");
    break;
  }
  // Values run over lines freely; blank lines are only white space here.
  std::vector<double> values;
  // The reservation is capped because n is only the file's claim; a larger table grows as its
  // values are really read.
  values.reserve(static_cast<std::size_t>(3 * std::min<std::int64_t>(n, 4096)));
  std::int64_t peak = 0;
  while (values.size() < static_cast<std::size_t>(3 * n)) {
    // raw_line is used here and not read_lut_line, so a '#' line among the values is not skipped
    // but fails as an invalid value.
    if (!file.raw_line()) throw io::eof_error(path);
    tokens line(file.line());
    std::string_view t;
    while (values.size() < static_cast<std::size_t>(3 * n) && line.next(t)) {
      std::int64_t v = 0;
      if (!parse_int(t, v)) file.fail("Invalid table value");
      peak = std::max(peak, v);
      values.push_back(static_cast<double>(v));
    }
  }
  // The file does not state its bit depth, so the highest value of all three channels chooses one
  // divisor for them all: a peak of 1043 gives 4095. Negative values do not affect the peak.
  const double divisor = peak < 256 ? 255 : peak < 1024 ? 1023 : peak < 4096 ? 4095 : 65535;
  for (double& v : values) v /= divisor;
  std::vector<double> out(table1d_size);
  const std::size_t size = static_cast<std::size_t>(n);
  resample_table1d(size, values.data(), values.data() + size, values.data() + 2 * size, out.data(),
                   0, 0);
  // The caller's table is touched only here, after every step that can reject the file; the other
  // readers keep the same order.
  table.set_table1d(out.data(), true);
}

void read_cube_or_cms(const std::string& path, lookup_table& table, bool srgb_output) {
  lut_text file(path);
  std::int64_t size1 = 0, size3 = 0;
  double min1 = 0, max1 = 0, min3 = 0, max3 = 0;
  double first[3];
  for (;;) {
    tokens line(file.read_lut_line());
    {
      // The test runs on a copy, so a line that is not three numbers can still be read from its
      // keyword. The first line that passes ends the header, and its values are kept in first
      // because the line has been consumed.
      tokens probe = line;
      if (next_real(probe, first[0]) && next_real(probe, first[1]) && next_real(probe, first[2]))
        break;
    }
    std::string_view key;
    // Header keys may come in any order, and unknown ones such as TITLE are passed over.
    line.next(key);
    if (key == "LUT_3D_SIZE") {
      if (!next_int(line, size3)) file.fail("Invalid 3D table size");
    } else if (key == "LUT_1D_SIZE") {
      if (!next_int(line, size1)) file.fail("Invalid 1D table size");
    } else if (key == "LUT_3D_INPUT_RANGE") {
      if (!next_real(line, min3) || !next_real(line, max3)) file.fail("Invalid input range");
    } else if (key == "LUT_1D_INPUT_RANGE") {
      if (!next_real(line, min1) || !next_real(line, max1)) file.fail("Invalid input range");
    }
  }
  // Zero means that no size was given, and a single point leaves nothing to interpolate between.
  // The limits must be checked before the sizes are multiplied below: the cube of a large int32
  // value would overflow 64 bits.
  if (size1 < 0 || size1 == 1 || size1 > lut_max_size1d)
    throw io::invalid_format(path, "Invalid 1D table size");
  if (size3 < 0 || size3 == 1 || size3 > lut_max_size3d)
    throw io::invalid_format(path, "Invalid 3D table size");
  if (size1 != 0 && size3 != 0) throw io::invalid_format(path, "3D+1D tables are not supported");
  if (size1 == 0 && size3 == 0) throw io::invalid_format(path, "Missing table size");

  const std::size_t count =
      size1 ? static_cast<std::size_t>(size1) : static_cast<std::size_t>(size3 * size3 * size3);
  // In file order; grown as lines arrive, so a short file never holds the full size.
  std::vector<double> values(first, first + 3);
  // The header loop has already delivered the first triple, so a 1-D size of 3 needs two more
  // lines. Further tokens on a line and lines after the last triple are ignored.
  while (values.size() < 3 * count) {
    tokens line(file.read_lut_line());
    double v[3];
    if (!next_real(line, v[0]) || !next_real(line, v[1]) || !next_real(line, v[2]))
      file.fail("Invalid data line");
    values.insert(values.end(), v, v + 3);
  }
  if (size1) {
    // De-interleave into the red, green and blue runs.
    std::vector<double> runs(3 * count);
    // With count = 3, the green value of the last entry moves from index 7 to index 5.
    for (std::size_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c) runs[c * count + i] = values[3 * i + c];
    std::vector<double> out(table1d_size);
    resample_table1d(count, runs.data(), runs.data() + count, runs.data() + 2 * count, out.data(),
                     min1, max1);
    table.set_table1d(out.data(), srgb_output);
  } else {
    const std::size_t n = static_cast<std::size_t>(size3);
    // Red varies fastest in the file.
    const lattice_view lattice{n, values.data(), 1, n, n * n};
    std::vector<std::uint16_t> out(table3d_size);
    resample_table3d(lattice, out.data(), min3, max3);
    table.set_table3d(out.data(), srgb_output);
  }
}

void read_3dl(const std::string& path, lookup_table& table) {
  lut_text file(path);
  std::size_t n = 0;
  bool integers = false;
  for (;;) {
    // The mesh line is the first with more than three numbers, so a usable lattice has at least 4
    // points per axis. Integers are tried first; "0 0.5 1 1.5" yields just one, is counted again
    // as reals and puts the whole file in real mode.
    const std::string& text = file.read_lut_line();
    std::size_t count = 0;
    {
      tokens line(text);
      std::int64_t v;
      while (next_int(line, v)) ++count;
    }
    if (count > 3) {
      integers = true;
    } else {
      count = 0;
      tokens line(text);
      double v;
      while (next_real(line, v)) ++count;
    }
    if (count > 3) {
      // The mesh line: its values are not used, the lattice is taken as evenly spaced.
      if (count > static_cast<std::size_t>(lut_max_size3d)) file.fail("Invalid 3D table size");
      n = count;
      break;
    }
  }
  const std::size_t count = n * n * n;
  std::vector<double> values;
  values.reserve(3 * std::min<std::size_t>(count, 17 * 17 * 17));
  while (values.size() < 3 * count) {
    tokens line(file.read_lut_line());
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      std::int64_t i = 0;
      // The mesh line decides for all the data: after an integer mesh, an entry such as 0.5 is an
      // error.
      if (integers ? !next_int(line, i) : !next_real(line, v)) file.fail("Invalid data line");
      values.push_back(integers ? static_cast<double>(i) / 4095 : v);
    }
  }
  // Blue varies fastest in the file.
  const lattice_view lattice{n, values.data(), n * n, n, 1};
  std::vector<std::uint16_t> out(table3d_size);
  resample_table3d(lattice, out.data(), 0, 0);
  // Integer files are flagged as sRGB-encoded, real ones as linear.
  table.set_table3d(out.data(), integers);
}

void load_lookup_table(const std::string& path, lookup_table& table) {
  const std::string ext = to_lower(path_extension(path_filename(path)));
  if (ext == ".lut") {
    read_lut_text(path, table);
  } else if (ext == ".cube") {
    read_cube_or_cms(path, table, true);
  } else if (ext == ".cms") {
    read_cube_or_cms(path, table, false);
  } else if (ext == ".3dl") {
    read_3dl(path, table);
  } else {
    throw io::invalid_format(path, "Unrecognized file type");
  }
}

}  // namespace img
