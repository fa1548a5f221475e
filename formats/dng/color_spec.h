// Camera colour: 3x3 matrices, colour temperature, the colour mapping that maps
// camera values to the D50 XYZ connection space for a white balance, and the
// profile's hue/saturation maps and look table.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/dng/dng_info.h"

namespace img::dng {

struct mat3 {
  std::array<double, 9> m{};
  static mat3 identity();
  static mat3 diagonal(double a, double b, double c);
  double operator()(int r, int c) const { return m[r * 3 + c]; }
  double& operator()(int r, int c) { return m[r * 3 + c]; }
};
using vec3 = std::array<double, 3>;

mat3 operator*(const mat3& a, const mat3& b);
vec3 operator*(const mat3& a, const vec3& v);
mat3 operator*(double s, const mat3& a);
// Throws matrix_math for a singular matrix.
mat3 invert(const mat3& a);

struct xy_coord {
  double x = 0, y = 0;
};

vec3 xy_to_xyz(const xy_coord& w);
xy_coord xyz_to_xy(const vec3& v);

// The D50 white of the connection space.
constexpr xy_coord pcs_white_xy{0.3457, 0.3585};
vec3 pcs_white_xyz();

// A space whose matrix to the connection space has been scaled so that
// (1, 1, 1) maps exactly onto the connection space's white.
struct color_space {
  mat3 to_pcs, from_pcs;
  explicit color_space(const mat3& m);
};
const color_space& prophoto_space();
const color_space& linear_srgb_space();

// Correlated colour temperature of a white, by Robertson's method.
double xy_to_temperature(const xy_coord& w);
// The temperature that DNG assigns to an EXIF light source; 0 when unknown.
double illuminant_temperature(std::uint32_t illuminant);

class color_spec {
 public:
  // The default camera profile of the file; three colour channels.
  explicit color_spec(const dng_info& info);

  void set_white_xy(const xy_coord& white);
  xy_coord neutral_to_xy(const vec3& neutral) const;

  const xy_coord& white_xy() const { return white_; }
  const vec3& camera_white() const { return camera_white_; }
  const mat3& camera_to_pcs() const { return camera_to_pcs_; }
  // How much of the first calibration illuminant applies at a white (1: all).
  double weight_for(const xy_coord& white) const;

 private:
  mat3 pcs_to_camera_for(const xy_coord& white) const;

  double temperature1_ = 0, temperature2_ = 0;
  mat3 color1_, color2_, calibration1_, calibration2_, forward1_, forward2_;
  bool have_color2_ = false, have_forward1_ = false, have_forward2_ = false;
  mat3 analog_balance_;
  xy_coord white_;
  vec3 camera_white_{1, 1, 1};
  mat3 camera_to_pcs_;
};

// A hue/saturation table: (hue shift in degrees, saturation scale, value scale)
// per entry, value divisions outermost, then hue, then saturation.
struct hue_sat_map {
  std::uint32_t hues = 0, sats = 0, vals = 0;
  std::vector<float> deltas;
  bool valid() const { return hues > 0 && sats > 1 && vals > 0 && !deltas.empty(); }
};

// The profile's map for a white (interpolated between the two calibration
// maps); empty when the profile has none.
hue_sat_map hue_sat_map_for_white(const dng_info& info, const color_spec& colours);
hue_sat_map look_table(const dng_info& info);

// Applies a table to three float rows in place (red, green, blue), looking up
// by hue, saturation and value; srgb_encoded looks values up in sRGB-encoded form.
void baseline_hue_sat_map(float* r, float* g, float* b, std::size_t count, const hue_sat_map& map,
                          bool srgb_encoded);

}  // namespace img::dng
