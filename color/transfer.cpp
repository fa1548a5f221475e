// Colour settings record: setters, derived values, identity tests and the per-value pipeline.
#include "color/transfer.h"

#include <cmath>

#include "color/color_values.h"

namespace img {

// The tables are made at their first use: a new transfer holds none.
transfer::transfer() { update(); }

std::int32_t transfer::color_space_code() const {
  switch (color_space_) {
    case 0:
      return 0;
    case 1:
      return 100;
    case 2:
      return 220;
    default:
      return color_space_;
  }
}

// Hashes the 16-bit entries of the 3-D table; without a table the result is 0.
std::uint64_t transfer::table3d_checksum() const {
  const std::uint16_t* t = lookup_table_.table3d();
  return t ? table3d_hash(t, t + table3d_size) : 0;
}

void transfer::set_color_space(std::int32_t value) {
  color_space_ = value;
  update();
}

void transfer::set_color_space_code(std::int32_t code) {
  // Takes both the plain number and the gamma code. Other values become 0, so this does not fully
  // reverse color_space_code, which passes an unknown space through unchanged.
  color_space_ = (code == 1 || code == 100) ? 1 : (code == 2 || code == 220) ? 2 : 0;
}

// Channel c is 0 blue, 1 green or 2 red here and in the other per-channel setters; it must lie in
// that range.
void transfer::set_exposure(int c, std::int32_t value) {
  exposure_[c] = value;
  update();
}

void transfer::set_temperature(std::int32_t kelvin) {
  temperature_ = kelvin < 1000 ? 1000 : kelvin > 40000 ? 40000 : kelvin;
  update();
}

void transfer::set_lift(int c, std::int32_t value) {
  lift_[c] = value;
  update();
}

void transfer::set_gamma(int c, std::int32_t value) {
  gamma_[c] = value;
  update();
}

void transfer::set_gain(int c, std::int32_t value) {
  gain_[c] = value;
  update();
}

void transfer::set_brightness(int c, std::int32_t value) {
  brightness_[c] = value;
  update();
}

void transfer::set_contrast(int c, std::int32_t value) {
  contrast_[c] = value;
  update();
}

void transfer::set_soft_clip(std::int32_t value) {
  soft_clip_ = value;
  update();
}

void transfer::set_cc_disabled(bool flag) {
  cc_disabled_ = flag;
  update();
}

void transfer::set_lookup_table(const std::string& name, const img::lookup_table& table) {
  lookup_table_name_ = name;
  lookup_table_ = table;
  // Tables may come from archives that do not check their values.
  lookup_table_.clamp_table3d();
  update();
}

void transfer::clear_lookup_table() {
  lookup_table_name_.clear();
  lookup_table_.clear();
  update();
}

void transfer::update() {
  for (int c = 0; c < 3; ++c) {
    // Exposure and contrast count hundredths of a power of two: 100 gives a factor of 2, -100
    // gives 0.5.
    exposure_gain_[c] = std::pow(2.0, exposure_[c] / 100.0);
    contrast_factor_[c] = std::pow(2.0, contrast_[c] / 100.0);
  }
  // The results come in the order red, green, blue, while channels are stored blue first, hence
  // the falling indices.
  kelvin_to_rgb(temperature_, temperature_gain_[2], temperature_gain_[1], temperature_gain_[0]);
  // Soft clip 0 puts the threshold at 1, and 350 lowers it to 0.5.
  soft_clip_threshold_ = std::pow(2.0, -(soft_clip_ / 100.0) / 3.5);
  mark_stale();
}

// Clears only the flags. The entries stay allocated, so the next build can reuse them if no copy
// shares them.
void transfer::mark_stale() {
  for (int i = 0; i < 4; ++i) {
    bytes_[i].valid = false;
    floats_[i].valid = false;
  }
}

// Hue and saturation are not looked at, since they mix channels and run as a separate pass.
bool transfer::is_identity_channel(int c, int default_space) const {
  // A look-up table rules out identity even when the correction is disabled.
  if (lookup_table_.table1d() || lookup_table_.table3d()) return false;
  if (!cc_disabled_ &&
      (exposure_[c] != 0 || temperature_ != 6600 || lift_[c] != 0 || gamma_[c] != 100 ||
       gain_[c] != 100 || brightness_[c] != 0 || contrast_[c] != 0 || soft_clip_ != 0))
    return false;
  // The transfer's own space wins; 0 means the caller's default. Only 2, sRGB, already matches the
  // encoded output.
  return (color_space_ != 0 ? color_space_ : default_space) == 2;
}

bool transfer::hue_saturation_neutral() const {
  for (int c = 0; c < 3; ++c)
    if (hue_[c] != 0 || saturation_[c] != 100) return false;
  return true;
}

bool transfer::has_hue_saturation() const { return !cc_disabled_ && !hue_saturation_neutral(); }

// The order of the steps matters: exposure and temperature, lift and gain, gamma, brightness and
// contrast, then soft clip. Neutral steps are skipped.
double transfer::correct(double x, int c, double k) const {
  if (cc_disabled_) return x;
  x = x * exposure_gain_[c] * temperature_gain_[c];
  // Lift fades out towards 1: with gain 100 and lift 50, 0 becomes 0.05 while 1 stays 1.
  if (lift_[c] != 0 || gain_[c] != 100) x = gain_[c] * x / 100 + (1 - x) * lift_[c] / 1000;
  // Lift can push x below 0, and a negative base with a fractional exponent would give NaN.
  if (gamma_[c] != 100) x = std::pow(std::max(x, 0.0), gamma_[c] / 100.0);
  if (brightness_[c] != 0 || contrast_[c] != 0) {
    // Contrast pivots at 0.23 in the square-root domain (linear 0.0529).
    double e = std::sqrt(std::max(x, 0.0));
    e = (e + brightness_[c] / 1000.0 - 0.23) * contrast_factor_[c] + 0.23;
    // Without this limit, squaring would turn a negative value back into a bright one.
    e = std::max(e, 0.0);
    x = e * e;
  }
  if (soft_clip_ != 0) {
    const double t = soft_clip_threshold_;
    // At x = t the logarithm is 0 and the slope is 1, so the curve joins smoothly. With soft clip
    // 100, k is 2 and t about 0.82, and 1.5 is compressed to about 1.25.
    if (x > t) x = std::log((x - t) * k + 1) / k + t;
  }
  return x;
}

namespace {

inline std::uint8_t quantise(double x) {
  // Written as a negation so that NaN also gives 0.
  if (!(x > 0)) return 0;
  if (x >= 1) return 255;
  // Truncates after scaling: 0.5 becomes 127, and values just under 1 reach 255.
  return static_cast<std::uint8_t>(x * 255.99);
}

}  // namespace

std::uint8_t transfer::map_value(double x, int c, int default_space, double k) const {
  const int s = color_space_ != 0 ? color_space_ : default_space;
  if (cc_disabled_) {
    // With the correction off only space 1, linear, needs encoding; other spaces pass straight to
    // quantise.
    if (s == 1) x = linear_to_srgb(x);
    return quantise(x);
  }
  // Skips the trip to linear light and back, so rounding cannot disturb an unchanged sample.
  if (s == 2 && is_identity_channel(c, default_space)) return quantise(x);
  if (s == 2) x = srgb_to_linear(x);
  // Every space but sRGB counts as linear input; the output is always encoded.
  return quantise(linear_to_srgb(correct(x, c, k)));
}

namespace {

// Input column j of the combined matrix comes from the matrix of input channel j's own
// settings (column 0 red: channel 2).
matrix3 combined_matrix(const std::array<std::int32_t, 3>& hue,
                        const std::array<std::int32_t, 3>& saturation) {
  const matrix3 m_red = hue_saturation_matrix(hue[2], saturation[2]);
  const matrix3 m_green = hue_saturation_matrix(hue[1], saturation[1]);
  const matrix3 m_blue = hue_saturation_matrix(hue[0], saturation[0]);
  matrix3 m{};
  for (int row = 0; row < 3; ++row) {
    m[row][0] = m_red[row][0];
    m[row][1] = m_green[row][1];
    m[row][2] = m_blue[row][2];
  }
  return m;
}

}  // namespace

std::array<std::int32_t, 9> transfer::hue_saturation_matrix() const {
  const matrix3 m = combined_matrix(hue_, saturation_);
  std::array<std::int32_t, 9> r{};
  // Row by row, with 1.0 stored as 256; entries 0 to 2 produce output red.
  for (int i = 0; i < 9; ++i) r[i] = static_cast<std::int32_t>(std::round(m[i / 3][i % 3] * 256));
  return r;
}

std::array<float, 9> transfer::hue_saturation_matrix_float() const {
  const matrix3 m = combined_matrix(hue_, saturation_);
  std::array<float, 9> r{};
  for (int i = 0; i < 9; ++i) r[i] = static_cast<float>(m[i / 3][i % 3]);
  return r;
}

}  // namespace img
