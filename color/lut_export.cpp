// Export of a transfer's table stage (and optionally its whole correction) as a look-up
// table, and the ".cube"/".cms" writer whose output the LUT reader takes back unchanged.
#include "color/lut_export.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "color/color_values.h"
#include "color/transfer.h"
#include "foundation/curves.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "foundation/text.h"

namespace img {
namespace {

// Linear value of a log code; code 95 is black exactly.
double code_linear(int code) { return code == 95 ? 0.0 : log_code_to_linear(code); }

// Hue 0 and saturation 100 are neutral; one channel that differs is enough to need the matrix
// pass.
bool hue_saturation_active(const transfer& t) {
  for (int c = 0; c < 3; ++c)
    if (t.hue(c) != 0 || t.saturation(c) != 100) return true;
  return false;
}

// Shortest text that reads back as the same double ("C" locale by construction).
void put_real(std::ostream& out, double v) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.write(buf, end - buf);
}

}  // namespace

// Exports the table stage without the correction. A nonzero color_space() overrides both the
// table's own flag and default_srgb, with 2 meaning sRGB; an existing table then keeps its values
// and only its flag changes. If both tables are filled, the 3-D one wins.
lookup_table export_lookup_table(const transfer& t, bool default_srgb) {
  const bool s = t.color_space() != 0 ? t.color_space() == 2 : default_srgb;
  const lookup_table& own = t.lookup_table();
  if (own.table3d() || own.table1d()) {
    if (t.color_space() == 0) return own;
    return own.table3d() ? lookup_table::from_table3d(own.table3d(), s)
                         : lookup_table::from_table1d(own.table1d(), s);
  }
  std::vector<double> values(table1d_size);
  for (int i = 0; i < 1024; ++i) {
    double v = code_linear(i);
    // Without a table the log codes are written out as a curve. The sRGB decoding is already in
    // the values, which is why the result is flagged linear in either case.
    if (s) v = srgb_to_linear(v);
    values[i] = values[1024 + i] = values[2048 + i] = v;
  }
  return lookup_table::from_table1d(values.data(), false);
}

lookup_table export_lookup_table_with_cc(const transfer& t, bool default_srgb, bool encode) {
  if (t.cc_disabled()) return export_lookup_table(t, default_srgb);
  const double k = t.soft_clip_factor();
  const bool hs = hue_saturation_active(t);
  const lookup_table& own = t.lookup_table();
  const double* t1 = own.table1d();
  const std::uint16_t* t3 = own.table3d();
  const int space = t.color_space();

  // A curve per channel can hold the correction only while no output depends on another channel. A
  // lattice or an active hue/saturation mix breaks that and needs the 3-D form below.
  if (!t3 && !hs) {
    std::vector<double> values(table1d_size);
    if (t1) {
      const bool d = space != 0 ? space == 2 : own.srgb_output1();
      // Blocks run red, green, blue; correct() takes plane order (0 blue, 2 red).
      for (int block = 0; block < 3; ++block)
        for (int i = 0; i < 1024; ++i) {
          const double v = t1[block * 1024 + i];
          values[block * 1024 + i] = t.correct(d ? srgb_to_linear(v) : v, 2 - block, k);
        }
    } else {
      const bool d = space != 0 ? space == 2 : default_srgb;
      for (int i = 0; i < 1024; ++i) {
        double u = log_code_to_linear(i);
        if (d) u = srgb_to_linear(u);
        for (int block = 0; block < 3; ++block)
          values[block * 1024 + i] = t.correct(u, 2 - block, k);
      }
    }
    return lookup_table::from_table1d(values.data(), false);
  }

  // Tells whether the stage's output is sRGB-encoded and must be decoded before correct(). The
  // transfer's setting comes first, then the flag of the table in use, then the caller's default.
  const bool d = space != 0 ? space == 2
                 : t3       ? own.srgb_output3()
                 : t1       ? own.srgb_output1()
                            : default_srgb;
  const matrix3 m_red = hue_saturation_matrix(t.hue(2), t.saturation(2));
  const matrix3 m_green = hue_saturation_matrix(t.hue(1), t.saturation(1));
  const matrix3 m_blue = hue_saturation_matrix(t.hue(0), t.saturation(0));
  std::vector<std::uint16_t> values(table3d_size);
  for (int r = 0; r < 17; ++r)
    for (int g = 0; g < 17; ++g)
      for (int b = 0; b < 17; ++b) {
        const int e = 4 * (r * 289 + g * 17 + b);
        // Lattice points lie 64 codes apart; the last would be 16 x 64 = 1024, one past the 10-bit
        // range, and is taken as 1023. A 1-D table is thus sampled at just 17 of its codes per
        // channel.
        const int cr = std::min(64 * r, 1023), cg = std::min(64 * g, 1023),
                  cb = std::min(64 * b, 1023);
        double in[3];  // red, green, blue
        if (t3) {
          for (int c = 0; c < 3; ++c) in[c] = fixed14_to_float(t3[e + c]);
        } else if (t1) {
          in[0] = t1[cr], in[1] = t1[1024 + cg], in[2] = t1[2048 + cb];
        } else {
          in[0] = log_code_to_linear(cr), in[1] = log_code_to_linear(cg),
          in[2] = log_code_to_linear(cb);
        }
        if (d)
          for (double& v : in) v = srgb_to_linear(v);
        double out[3] = {t.correct(in[0], 2, k), t.correct(in[1], 1, k), t.correct(in[2], 0, k)};
        if (hs) {
          // With encode set, the mix works on sRGB values and its result stays encoded; otherwise
          // it works in linear light.
          if (encode)
            for (double& v : out) v = linear_to_srgb(v);
          // The copies are needed because the loop overwrites out while later rows still read all
          // three inputs.
          const double R = out[0], G = out[1], B = out[2];
          // Each input channel has its own matrix and supplies one column from it: red column 0,
          // green column 1, blue column 2. With equal settings in all channels this is an ordinary
          // matrix product.
          for (int row = 0; row < 3; ++row)
            out[row] = m_red[row][0] * R + m_green[row][1] * G + m_blue[row][2] * B;
        }
        for (int c = 0; c < 3; ++c)
          values[e + c] = static_cast<std::uint16_t>(float_to_fixed14(out[c]));
        // Table comparison and hash include the fourth value, so it has to be the same in every
        // export.
        values[e + 3] = 0;
      }
  // Encoding happens only inside the hue/saturation branch, so encode alone must not set the sRGB
  // flag.
  return lookup_table::from_table3d(values.data(), hs && encode);
}

void write_lookup_table(std::ostream& out, const lookup_table& table) {
  if (const std::uint16_t* t3 = table.table3d()) {
    out << "LUT_3D_SIZE 17\n";
    for (int b = 0; b < 17; ++b)
      for (int g = 0; g < 17; ++g)
        for (int r = 0; r < 17; ++r) {
          // The text runs with red fastest, whereas red is slowest in memory: the second line
          // written is r = 1, entry 289, at offset 1156.
          const std::uint16_t* e = t3 + 4 * (r * 289 + g * 17 + b);
          for (int c = 0; c < 3; ++c) {
            if (c) out.put(' ');
            put_real(out, fixed14_to_float(e[c]));
          }
          out.put('\n');
        }
  } else if (const double* t1 = table.table1d()) {
    out << "LUT_1D_SIZE 1024\n";
    // Each line gathers one code's red, green and blue from the three blocks, 1024 values apart.
    for (int i = 0; i < 1024; ++i) {
      put_real(out, t1[i]);
      out.put(' ');
      put_real(out, t1[1024 + i]);
      out.put(' ');
      put_real(out, t1[2048 + i]);
      out.put('\n');
    }
  } else {
    throw std::invalid_argument("write_lookup_table: the table holds no 1-D or 3-D table");
  }
}

void save_lookup_table(const std::string& path, const lookup_table& table) {
  const bool srgb = table.table3d() ? table.srgb_output3() : table.srgb_output1();
  // The written text has no field for the sRGB flag, so the extension alone carries it and a
  // mismatch is refused. Case does not matter: ".CUBE" passes as ".cube".
  const std::string ext = to_lower(path_extension(path_filename(path)));
  if (ext != (srgb ? ".cube" : ".cms"))
    throw io::invalid_format(path, srgb ? "A table of sRGB outputs is saved as .cube"
                                        : "A table of linear outputs is saved as .cms");
  // Checked before the file is opened, because opening truncates it and an empty table would wipe
  // an existing file.
  if (!table.table3d() && !table.table1d()) throw io::invalid_format(path, "Empty table");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw io::open_error(path, errno ? errno : EACCES);
  write_lookup_table(out, table);
  // Closing flushes the stream's buffer, so a full disk may show only now; the state has to be
  // tested after this call. EIO stands in when errno holds no cause.
  out.close();
  if (!out) throw io::write_error(path, errno ? errno : EIO);
}

}  // namespace img
