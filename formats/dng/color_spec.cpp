// Camera colour mathematics: the colour mapping of a camera profile for a white
// balance, colour temperature, and hue/saturation table lookups.
#include "formats/dng/color_spec.h"

#include <algorithm>
#include <cmath>

#include "formats/dng/dng_error.h"

namespace img::dng {

mat3 mat3::identity() { return diagonal(1, 1, 1); }

// The other entries keep their default value, which has to be zero for this and for identity().
mat3 mat3::diagonal(double a, double b, double c) {
  mat3 r;
  r(0, 0) = a;
  r(1, 1) = b;
  r(2, 2) = c;
  return r;
}

// In a product the right-hand matrix acts first on a vector, so the chains below read from right
// to left.
mat3 operator*(const mat3& a, const mat3& b) {
  mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
  return r;
}

vec3 operator*(const mat3& a, const vec3& v) {
  return {a(0, 0) * v[0] + a(0, 1) * v[1] + a(0, 2) * v[2],
          a(1, 0) * v[0] + a(1, 1) * v[1] + a(1, 2) * v[2],
          a(2, 0) * v[0] + a(2, 1) * v[1] + a(2, 2) * v[2]};
}

mat3 operator*(double s, const mat3& a) {
  mat3 r = a;
  for (double& x : r.m) x *= s;
  return r;
}

// Fills r with the adjugate (the transposed cofactors), then divides by the determinant, which is
// row 0 of a times column 0 of r.
mat3 invert(const mat3& a) {
  mat3 r;
  r(0, 0) = a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2);
  r(0, 1) = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
  r(0, 2) = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
  r(1, 0) = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
  r(1, 1) = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
  r(1, 2) = a(1, 0) * a(0, 2) - a(0, 0) * a(1, 2);
  r(2, 0) = a(1, 0) * a(2, 1) - a(2, 0) * a(1, 1);
  r(2, 1) = a(2, 0) * a(0, 1) - a(0, 0) * a(2, 1);
  r(2, 2) = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
  const double det = a(0, 0) * r(0, 0) + a(0, 1) * r(1, 0) + a(0, 2) * r(2, 0);
  double largest = 0;
  for (double x : a.m) largest = std::max(largest, std::fabs(x));
  // The determinant grows with the cube of the entries, so the limit does too, and a small but
  // regular matrix passes: entries of 0.001 on the diagonal give 1e-9 against a limit of 1e-21.
  // Not-a-number and infinity are caught by isfinite.
  if (!std::isfinite(det) || std::fabs(det) <= 1e-12 * largest * largest * largest || largest == 0)
    fail(error_code::matrix_math, "singular matrix");
  return (1.0 / det) * r;
}

vec3 xy_to_xyz(const xy_coord& w) {
  // Keeps y above zero, since it is the divisor below.
  double x = std::clamp(w.x, 0.000001, 0.999999), y = std::clamp(w.y, 0.000001, 0.999999);
  // Both are scaled down together so that Z stays positive: (0.8, 0.6) sums to 1.4 and becomes
  // about (0.571, 0.429).
  if (x + y > 0.999999) {
    const double s = 0.999999 / (x + y);
    x *= s;
    y *= s;
  }
  return {x / y, 1.0, (1.0 - x - y) / y};
}

xy_coord xyz_to_xy(const vec3& v) {
  const double total = v[0] + v[1] + v[2];
  // A sum that is zero, negative or not a number has no chromaticity, so the connection space's
  // white stands in.
  if (total > 0) return {v[0] / total, v[1] / total};
  return pcs_white_xy;
}

vec3 pcs_white_xyz() { return {0.9642, 1.0, 0.8249}; }

// Scales each row so that it sums to the matching component of the white, which makes RGB (1, 1,
// 1) land on that white exactly. The first sRGB row sums to 0.9643 and is scaled to 0.9642. Row
// sums must not be zero. The inverse is taken last, from the scaled matrix.
color_space::color_space(const mat3& m) {
  const vec3 w = pcs_white_xyz();
  to_pcs = m;
  for (int r = 0; r < 3; ++r) {
    const double sum = m(r, 0) + m(r, 1) + m(r, 2);
    for (int c = 0; c < 3; ++c) to_pcs(r, c) = m(r, c) * w[r] / sum;
  }
  from_pcs = invert(to_pcs);
}

const color_space& prophoto_space() {
  static const color_space s(
      mat3{{0.7977, 0.1352, 0.0313, 0.2880, 0.7119, 0.0001, 0.0, 0.0, 0.8249}});
  return s;
}

const color_space& linear_srgb_space() {
  static const color_space s(
      mat3{{0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141}});
  return s;
}

double xy_to_temperature(const xy_coord& w) {
  // Robertson's isotemperature lines: reciprocal megakelvin, u, v, slope.
  static const double table[31][4] = {
      {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},
      {20, 0.18133, 0.26846, -0.26876},  {30, 0.18208, 0.27119, -0.28539},
      {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
      {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},
      {80, 0.18740, 0.28668, -0.40955},  {90, 0.18880, 0.28997, -0.44278},
      {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
      {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901},
      {200, 0.21142, 0.32312, -1.0182},  {225, 0.21807, 0.32909, -1.2168},
      {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
      {300, 0.24010, 0.34308, -2.0637},  {325, 0.24702, 0.34655, -2.4681},
      {350, 0.25591, 0.34951, -2.9641},  {375, 0.26400, 0.35200, -3.5814},
      {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
      {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},
      {500, 0.30505, 0.35907, -11.324},  {525, 0.31320, 0.35968, -15.628},
      {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
      {600, 0.33724, 0.36051, -116.45}};
  // Converts x, y to the u, v coordinates used by the table. A vanishing or not-a-number
  // denominator returns 5000 instead of dividing.
  const double denom = -2 * w.x + 12 * w.y + 3;
  if (!(std::fabs(denom) > 1e-12)) return 5000;
  const double u = 4 * w.x / denom, v = 6 * w.y / denom;
  double last = 0;
  for (int i = 0; i < 31; ++i) {
    const double t = table[i][3];
    // Signed distance of the point from the line of row i. Its sign changes between the two lines
    // that enclose the point.
    const double d = ((v - table[i][2]) - t * (u - table[i][1])) / std::sqrt(1 + t * t);
    if (i > 0 && (d <= 0) != (last <= 0)) {
      // Interpolates in reciprocal temperature. Distances of 0.002 and -0.001 give f = 2/3, so
      // between rows 150 and 175 the result is 166.7, or 6000 K. The signs differ here, so last -
      // d is not zero.
      const double f = last / (last - d);
      const double mired = table[i - 1][0] + f * (table[i][0] - table[i - 1][0]);
      return mired > 0 ? 1e6 / mired : 50000;
    }
    last = d;
  }
  // No sign change was found, so the point is treated as lying on the last row, about 1667 K.
  return 1e6 / 600;
}

// Maps the light source code of a profile to kelvin. Zero means unknown, and weight_for() then
// uses the first set of matrices alone.
double illuminant_temperature(std::uint32_t illuminant) {
  switch (illuminant) {
    case 3:   // tungsten
    case 17:  // standard light A
      return 2850;
    case 24:
      return 3200;  // ISO studio tungsten
    case 23:
      return 5000;  // D50
    case 1:         // daylight
    case 4:         // flash
    case 9:         // fine weather
    case 18:        // standard light B
    case 20:        // D55
      return 5500;
    case 10:  // cloudy
    case 19:  // standard light C
    case 21:  // D65
      return 6500;
    case 11:  // shade
    case 22:  // D75
      return 7500;
    // Fluorescent lamps: the middle of their ranges.
    case 12:
      return 6400;
    case 13:
      return 5050;
    case 2:
    case 14:
      return 4150;
    case 15:
      return 3525;
    case 16:
      return 2925;
    default:
      return 0;
  }
}

namespace {

// Nine values fill the matrix in storage order; with any other count it keeps its default
// contents.
mat3 to_mat3(const std::vector<double>& v) {
  mat3 m;
  if (v.size() == 9) std::copy(v.begin(), v.end(), m.m.begin());
  return m;
}

// A weight of 1 gives a and 0 gives b, the same sense as weight_for() returns.
mat3 blend(const mat3& a, const mat3& b, double g) {
  mat3 r;
  for (int i = 0; i < 9; ++i) r.m[i] = g * a.m[i] + (1 - g) * b.m[i];
  return r;
}

// Chromatic adaptation from one white to another (Bradford).
mat3 map_white(const xy_coord& from, const xy_coord& to) {
  const mat3 mb{{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296}};
  vec3 w1 = mb * xy_to_xyz(from), w2 = mb * xy_to_xyz(to);
  mat3 a;
  for (int i = 0; i < 3; ++i) {
    w1[i] = std::max(w1[i], 0.0);
    w2[i] = std::max(w2[i], 0.0);
    // Gain of one cone response. The limits keep extreme whites from giving huge or vanishing
    // factors, and a zero source takes the upper limit instead of being divided by.
    a(i, i) = std::clamp(w1[i] > 0 ? w2[i] / w1[i] : 10.0, 0.1, 10.0);
  }
  return invert(mb) * a * mb;
}

// A colour matrix scaled so that the connection space's white gives at most 1.
mat3 normalize_color_matrix(const mat3& m) {
  const vec3 c = m * pcs_white_xyz();
  const double largest = std::max({c[0], c[1], c[2]});
  // A peak within one percent of 1 is accepted as it stands, and one that is not positive cannot
  // be scaled.
  if (largest > 0 && (largest < 0.99 || largest > 1.01)) return (1.0 / largest) * m;
  return m;
}

// A forward matrix scaled so that camera (1, 1, 1) maps onto the white.
mat3 normalize_forward_matrix(const mat3& m) {
  const vec3 xyz = m * vec3{1, 1, 1};
  const vec3 w = pcs_white_xyz();
  // Each component is a divisor below, so one that is near zero or not a number is refused.
  for (double x : xyz)
    if (!(std::fabs(x) > 1e-12)) fail(error_code::matrix_math, "bad forward matrix");
  return mat3::diagonal(w[0] / xyz[0], w[1] / xyz[1], w[2] / xyz[2]) * m;
}

}  // namespace

// Loads the matrices of both illuminants and finishes by setting a default white, so that the
// members depending on the white are valid from the start. That call must stay last, as it uses
// the others.
color_spec::color_spec(const dng_info& info) {
  const camera_profile& p = info.profile;
  if (p.channels != 3) fail(error_code::not_yet_implemented, "colour mapping needs three channels");
  color1_ = normalize_color_matrix(to_mat3(p.color_matrix1));
  have_color2_ = p.color_matrix2.size() == 9;
  // Without a second matrix the first is copied, so blending gives the same result whatever the
  // weight.
  color2_ = have_color2_ ? normalize_color_matrix(to_mat3(p.color_matrix2)) : color1_;
  temperature1_ = illuminant_temperature(p.illuminant1);
  temperature2_ = illuminant_temperature(p.illuminant2);
  // Calibration matrices belong to the camera unit the profile was made for.
  const bool calibrate = info.camera_calibration_signature == info.profile_calibration_signature;
  calibration1_ = calibrate && p.camera_calibration1.size() == 9 ? to_mat3(p.camera_calibration1)
                                                                 : mat3::identity();
  calibration2_ = calibrate && p.camera_calibration2.size() == 9 ? to_mat3(p.camera_calibration2)
                                                                 : calibration1_;
  have_forward1_ = p.forward_matrix1.size() == 9;
  have_forward2_ = p.forward_matrix2.size() == 9;
  if (have_forward1_) forward1_ = normalize_forward_matrix(to_mat3(p.forward_matrix1));
  forward2_ = have_forward2_ ? normalize_forward_matrix(to_mat3(p.forward_matrix2)) : forward1_;
  analog_balance_ =
      info.analog_balance.size() == 3
          ? mat3::diagonal(info.analog_balance[0], info.analog_balance[1], info.analog_balance[2])
          : mat3::identity();
  set_white_xy(pcs_white_xy);
}

// Share of the first illuminant, linear in reciprocal temperature. With illuminants at 2850 and
// 6500, a white of 5000 K gives about 0.23. Outside their range the nearer one is used alone. A
// missing second matrix, an unknown temperature or two equal ones give 1, which also keeps the
// divisor from being zero.
double color_spec::weight_for(const xy_coord& white) const {
  if (!have_color2_ || temperature1_ <= 0 || temperature2_ <= 0 || temperature1_ == temperature2_)
    return 1.0;
  const double t = xy_to_temperature(white);
  const double g = (1 / t - 1 / temperature2_) / (1 / temperature1_ - 1 / temperature2_);
  return std::clamp(g, 0.0, 1.0);
}

// Solves a circular problem: the matrix depends on the white, and the white follows from the
// matrix. Starting at the connection space's white, each pass builds the matrix for the last
// estimate and maps the neutral back through its inverse, until x and y together move by less than
// 1e-7.
xy_coord color_spec::neutral_to_xy(const vec3& neutral) const {
  xy_coord last = pcs_white_xy;
  constexpr int passes = 30;
  for (int pass = 0; pass < passes; ++pass) {
    const double g = weight_for(last);
    const mat3 xyz_to_camera =
        analog_balance_ * blend(calibration1_, calibration2_, g) * blend(color1_, color2_, g);
    xy_coord next = xyz_to_xy(invert(xyz_to_camera) * neutral);
    if (std::fabs(next.x - last.x) + std::fabs(next.y - last.y) < 1e-7) return next;
    // Without convergence the estimate swings between two values: take the mean.
    if (pass == passes - 1) next = {(last.x + next.x) / 2, (last.y + next.y) / 2};
    last = next;
  }
  return last;
}

// Recomputes everything that depends on the white: the camera's response to it and the matrix from
// camera to connection space. The calibration, colour and forward matrices are inputs and stay
// unchanged.
void color_spec::set_white_xy(const xy_coord& white) {
  white_ = white;
  const double g = weight_for(white);
  const mat3 balance = analog_balance_ * blend(calibration1_, calibration2_, g);
  // From right to left: adapt the connection space's white to the chosen one, convert to the
  // reference camera, then apply this camera's calibration and analog gains.
  mat3 pcs_to_camera = balance * blend(color1_, color2_, g) * map_white(pcs_white_xy, white);
  const vec3 c = pcs_to_camera * pcs_white_xyz();
  const double largest = std::max({c[0], c[1], c[2]});
  if (!(largest > 0)) fail(error_code::matrix_math, "camera white not positive");
  // After this the strongest channel reads 1 for white. The camera white is computed again from
  // the scaled matrix.
  pcs_to_camera = (1.0 / largest) * pcs_to_camera;
  camera_white_ = pcs_to_camera * pcs_white_xyz();
  // The lower limit keeps the channels above zero for the divisions that follow.
  for (double& v : camera_white_) v = std::clamp(v, 0.001, 1.0);
  if (have_forward1_) {
    const mat3 to_reference = invert(balance);
    const vec3 ref = to_reference * camera_white_;
    for (double v : ref)
      if (!(v > 0)) fail(error_code::matrix_math, "reference white not positive");
    // From right to left: undo calibration and gains, divide by the reference white so that white
    // becomes (1, 1, 1), then apply the forward matrix. Both forward matrices were normalised to
    // send (1, 1, 1) to the connection space's white, so their blend does as well.
    camera_to_pcs_ = blend(forward1_, forward2_, g) *
                     mat3::diagonal(1 / ref[0], 1 / ref[1], 1 / ref[2]) * to_reference;
  } else {
    camera_to_pcs_ = invert(pcs_to_camera);
  }
}

namespace {

hue_sat_map make_map(const std::array<std::uint32_t, 3>& dims, const std::vector<float>& data) {
  hue_sat_map m;
  m.hues = dims[0];
  m.sats = dims[1];
  m.vals = dims[2];
  m.deltas = data;
  return m;
}

}  // namespace

// Picks the hue and saturation table for the current white. If one of the two is missing the other
// is used unblended, and if both are, the map is empty.
hue_sat_map hue_sat_map_for_white(const dng_info& info, const color_spec& colours) {
  const camera_profile& p = info.profile;
  if (p.hue_sat_data1.empty() && p.hue_sat_data2.empty()) return {};
  if (p.hue_sat_data1.empty()) return make_map(p.hue_sat_dims, p.hue_sat_data2);
  if (p.hue_sat_data2.empty()) return make_map(p.hue_sat_dims, p.hue_sat_data1);
  // The same weight as for the matrices, so table and matrix follow the white together. Both
  // tables share one set of dimensions and must be equally long, since the loop runs over the
  // first.
  const double g = colours.weight_for(colours.white_xy());
  hue_sat_map m = make_map(p.hue_sat_dims, p.hue_sat_data1);
  for (std::size_t i = 0; i < m.deltas.size(); ++i)
    m.deltas[i] = float(g * p.hue_sat_data1[i] + (1 - g) * p.hue_sat_data2[i]);
  return m;
}

hue_sat_map look_table(const dng_info& info) {
  if (info.profile.look_data.empty()) return {};
  return make_map(info.profile.look_dims, info.profile.look_data);
}

namespace {

inline float srgb_encode(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  // The negated test also catches not-a-number, for which comparisons are false.
  if (!(x >= 0)) x = 0;
  return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

inline float srgb_decode(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

// Adjusts pixels in place: RGB becomes hue, saturation and value, the map is interpolated at that
// point, the deltas are applied and the result returns to RGB. The map needs at least one hue, two
// saturations and one value level, as the unsigned limits below would wrap otherwise, and three
// floats per entry.
void baseline_hue_sat_map(float* rr, float* gg, float* bb, std::size_t count,
                          const hue_sat_map& map, bool srgb_encoded) {
  const float h_scale = map.hues < 2 ? 0.0f : map.hues / 6.0f;
  const float s_scale = float(map.sats - 1);
  const float v_scale = float(map.vals - 1);
  const std::uint32_t max_h0 = map.hues - 1, max_s0 = map.sats - 2;
  const std::uint32_t max_v0 = map.vals > 1 ? map.vals - 2 : 0;
  // Saturation varies fastest, then hue, then value. With 90 hues and 30 saturations, the next hue
  // is 30 entries on and the next value level 2700.
  const std::size_t h_step = map.sats, v_step = std::size_t(map.hues) * map.sats;
  const float* d = map.deltas.data();
  for (std::size_t i = 0; i < count; ++i) {
    const float r = rr[i], g = gg[i], b = bb[i];
    // RGB to hue (0..6), saturation and value.
    const float v = std::max({r, g, b});
    const float gap = v - std::min({r, g, b});
    float h = 0, s = 0;
    // Greys have no gap and keep hue and saturation 0, which avoids dividing by zero.
    if (gap > 0) {
      if (r == v) {
        h = (g - b) / gap;
        // Reds that lean towards blue come out negative: (1, 0, 0.5) gives -0.5, which wraps to
        // 5.5.
        if (h < 0) h += 6;
      } else if (g == v) {
        h = 2 + (b - r) / gap;
      } else {
        h = 4 + (r - g) / gap;
      }
      s = gap / v;
    }
    // Not-a-number input looks up the first entry instead of reading outside.
    if (!(h >= 0 && h < 6)) h = 0;
    if (!(s >= 0)) s = 0;
    // A negative component makes the gap larger than the value, so the ratio can exceed 1.
    s = std::min(s, 1.0f);
    float ve = srgb_encoded ? srgb_encode(v) : std::clamp(v, 0.0f, 1.0f);
    if (!(ve >= 0)) ve = 0;

    const float hs = h * h_scale, ss = s * s_scale, vs = ve * v_scale;
    // Lower corner of the cell. The limits leave room for the upper neighbour: with 30
    // saturations, full saturation gives ss = 29 and s0 = 28 with a fraction of 1, which selects
    // the last entry.
    std::uint32_t h0 = std::uint32_t(hs), s0 = std::min(std::uint32_t(ss), max_s0),
                  v0 = std::min(std::uint32_t(vs), max_v0);
    std::uint32_t h1 = h0 + 1;
    // Hue is a circle, so the last hue interpolates towards the first. With 90 hues, hs = 89.85
    // blends entry 89 with entry 0.
    if (h0 >= max_h0) {
      h0 = max_h0;
      h1 = 0;
    }
    const float hf = hs - float(std::uint32_t(hs)), sf = ss - float(s0),
                vf = map.vals > 1 ? vs - float(v0) : 0.0f;
    float delta[3] = {0, 0, 0};
    // Weighted sum over the eight corners of the cell, or four when the map has a single value
    // level. The weights add up to 1.
    for (int dv = 0; dv < (map.vals > 1 ? 2 : 1); ++dv)
      for (int dh = 0; dh < 2; ++dh)
        for (int ds = 0; ds < 2; ++ds) {
          const float w =
              (dv ? vf : (map.vals > 1 ? 1 - vf : 1.0f)) * (dh ? hf : 1 - hf) * (ds ? sf : 1 - sf);
          const float* e = d + ((v0 + dv) * v_step + (dh ? h1 : h0) * h_step + s0 + ds) * 3;
          delta[0] += w * e[0];
          delta[1] += w * e[1];
          delta[2] += w * e[2];
        }
    // The first delta is a shift in degrees, where 60 degrees make one unit of h. The other two
    // are factors.
    h += delta[0] * (6.0f / 360.0f);
    s = std::min(s * delta[1], 1.0f);
    ve = std::clamp(ve * delta[2], 0.0f, 1.0f);
    const float vo = srgb_encoded ? srgb_decode(ve) : ve;

    // Back to RGB.
    if (s > 0) {
      // The shift can push the hue out of its range in either direction, so it is wrapped again.
      h = std::fmod(h, 6.0f);
      if (h < 0) h += 6;
      if (!(h >= 0)) h = 0;
      // Adding 6 to a tiny negative hue can round to exactly 6, which would otherwise select a
      // seventh sector.
      const int k = std::min(int(h), 5);
      const float f = h - float(k);
      // p is the smallest component, q falls and t rises within the sector. Hue 1.25 at full
      // saturation and value gives k = 1, f = 0.25 and q = 0.75, so the pixel is (0.75, 1, 0).
      const float p = vo * (1 - s), q = vo * (1 - s * f), t = vo * (1 - s * (1 - f));
      switch (k) {
        case 0:
          rr[i] = vo;
          gg[i] = t;
          bb[i] = p;
          break;
        case 1:
          rr[i] = q;
          gg[i] = vo;
          bb[i] = p;
          break;
        case 2:
          rr[i] = p;
          gg[i] = vo;
          bb[i] = t;
          break;
        case 3:
          rr[i] = p;
          gg[i] = q;
          bb[i] = vo;
          break;
        case 4:
          rr[i] = t;
          gg[i] = p;
          bb[i] = vo;
          break;
        default:
          rr[i] = vo;
          gg[i] = p;
          bb[i] = q;
          break;
      }
    } else {
      // Without saturation the hue has no effect, so the channels all take the value.
      rr[i] = gg[i] = bb[i] = vo;
    }
  }
}

}  // namespace img::dng
