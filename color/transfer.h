// Colour correction of one layer: its colour space, look-up table and grading controls,
// with eight lazily built tables that map source samples straight to output values.
//
// Not thread-safe: a table accessor rebuilds a stale table without a lock. A thread works
// on its own transfer (copies are cheap to make and carry valid tables), and a parallel
// loop gets its table pointers on the calling thread before it starts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "color/lookup_table.h"

namespace img {

struct image;
struct float_image;

namespace detail {

// A table's entries, shared by copies of a transfer until one of them rebuilds: a rebuild
// writes in place only into entries that no other transfer holds. The count is our own so
// that the test for sole ownership synchronises with the release by the last other holder,
// which may be on another thread.
template <typename T>
class shared_entries {
 public:
  shared_entries() = default;
  shared_entries(const shared_entries& other) noexcept : block_(other.block_) {
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  shared_entries(shared_entries&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  shared_entries& operator=(shared_entries other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~shared_entries() { release(); }

  // Null until the first build.
  const T* data() const { return block_ ? block_->entries.get() : nullptr; }
  // n entries that this holder alone sees, to be filled whole: the held ones when no copy
  // shares them, else new ones (the copies keep the old).
  T* exclusive(std::size_t n) {
    if (!block_ || block_->holders.load(std::memory_order_acquire) != 1) {
      auto fresh = std::make_unique<block>(n);
      release();
      block_ = fresh.release();
    }
    return block_->entries.get();
  }

 private:
  struct block {
    explicit block(std::size_t n) : entries(new T[n]) {}
    std::atomic<int> holders{1};
    std::unique_ptr<T[]> entries;
  };
  void release() noexcept {
    if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    block_ = nullptr;
  }

  block* block_ = nullptr;
};

}  // namespace detail

class transfer {
 public:
  template <typename T>
  struct cached_table {
    std::int32_t space = 0;  // default space the table was built for
    double softness = 0;     // soft-clip factor it was built with
    bool valid = false;
    detail::shared_entries<T> data;
  };

  transfer();

  // Settings.
  std::int32_t exposure(int c) const { return exposure_[c]; }
  std::int32_t temperature() const { return temperature_; }
  std::int32_t lift(int c) const { return lift_[c]; }
  std::int32_t gamma(int c) const { return gamma_[c]; }
  std::int32_t gain(int c) const { return gain_[c]; }
  std::int32_t brightness(int c) const { return brightness_[c]; }
  std::int32_t contrast(int c) const { return contrast_[c]; }
  std::int32_t soft_clip() const { return soft_clip_; }
  std::int32_t hue(int c) const { return hue_[c]; }
  std::int32_t saturation(int c) const { return saturation_[c]; }
  bool cc_disabled() const { return cc_disabled_; }
  bool spare_flag() const { return spare_flag_; }
  std::int32_t color_space() const { return color_space_; }
  const img::lookup_table& lookup_table() const { return lookup_table_; }
  std::string lookup_table_name() const { return lookup_table_name_; }
  // Colour space as a gamma code: 0 -> 0, 1 -> 100, 2 -> 220, anything else unchanged.
  std::int32_t color_space_code() const;
  bool has_table3d() const { return lookup_table_.table3d() != nullptr; }
  std::uint64_t table3d_checksum() const;

  // Derived values, consistent with the settings after every setter.
  double exposure_gain(int c) const { return exposure_gain_[c]; }
  double temperature_gain(int c) const { return temperature_gain_[c]; }
  double contrast_factor(int c) const { return contrast_factor_[c]; }
  double soft_clip_threshold() const { return soft_clip_threshold_; }

  // Setters; all but hue, saturation and set_color_space_code make every table stale.
  void set_spare_flag(bool flag) { spare_flag_ = flag; }
  void set_color_space(std::int32_t value);
  // For the archive readers, which call update() after reading every member.
  void set_color_space_code(std::int32_t code);
  void set_exposure(int c, std::int32_t value);
  void set_temperature(std::int32_t kelvin);  // clamped to 1000..40000
  void set_lift(int c, std::int32_t value);
  void set_gamma(int c, std::int32_t value);
  void set_gain(int c, std::int32_t value);
  void set_brightness(int c, std::int32_t value);
  void set_contrast(int c, std::int32_t value);
  void set_soft_clip(std::int32_t value);
  void set_cc_disabled(bool flag);
  void set_hue(int c, std::int32_t value) { hue_[c] = value; }
  void set_saturation(int c, std::int32_t value) { saturation_[c] = value; }
  // 3-D values above 16383 are limited to 16383 in the transfer's copy.
  void set_lookup_table(const std::string& name, const img::lookup_table& table);
  void clear_lookup_table();

  // Recomputes the derived values and marks every table stale.
  void update();

  // Channel c passes values through unchanged for sRGB-encoded output from default_space.
  bool is_identity_channel(int c, int default_space) const;
  bool has_hue_saturation() const;
  // Hue 0 and saturation 100 in every channel, whatever cc_disabled says.
  bool hue_saturation_neutral() const;

  // Per-value pipeline; k is the soft-clip factor soft_clip / 100 + 1.
  double soft_clip_factor() const { return soft_clip_ / 100.0 + 1; }
  double correct(double x, int c, double k) const;
  std::uint8_t map_value(double x, int c, int default_space, double k) const;
  // Combined matrix, rows output red, green, blue, columns input red, green, blue.
  std::array<std::int32_t, 9> hue_saturation_matrix() const;  // times 256, rounded
  std::array<float, 9> hue_saturation_matrix_float() const;

  // Cached tables: three runs (blue, green, red) of N entries each. The pointer stays valid
  // while the transfer lives and no setter is called; the first call after a setter
  // rebuilds the entries, in new memory when a copy of the transfer still shares them.
  const std::uint8_t* log_table() const;    // N = 1024, by 10-bit log code
  const std::uint8_t* byte_table() const;   // N = 256, by 8-bit sample
  const std::uint8_t* float_table() const;  // N = 16384, by 14-bit fixed value
  const std::uint8_t* half_table() const;   // N = 65536, by half-float pattern
  const float* log_table_linear() const;    // as log_table, linear light out
  const float* byte_table_linear() const;
  const float* float_table_linear() const;
  const float* half_table_linear() const;
  // How many tables were built since construction (carried by copies); for diagnostics.
  std::uint64_t table_builds() const { return table_builds_; }

  // 3-D table passes; the transfer must hold a 3-D table for the first two.
  // dst becomes a "W" image of packed output log codes.
  void apply_table3d(const image& src, image& dst) const;
  // dst becomes an 8-bit "BGR" display image: 3-D table, then the float table.
  void convert_with_table3d(const image& src, image& dst) const;
  // The 3-D stage in place; nothing without a 3-D table.
  void apply_table3d_in_place(image& img) const;
  // 3-D table into corrected linear float planes.
  void apply_table3d_float(const image& src, float_image& dst) const;

  // Final hue/saturation passes, in place.
  void apply_hue_saturation(image& img) const;
  void apply_hue_saturation_float(float_image& img, bool srgb_domain) const;

 private:
  enum table_index { log_i, byte_i, float_i, half_i };
  std::int32_t table_space(int natural) const;
  template <typename T, typename Fill>
  const T* get(cached_table<T>& table, int n, int natural, Fill fill) const;
  void mark_stale();

  std::int32_t color_space_ = 0;
  bool spare_flag_ = false;
  std::string lookup_table_name_;
  img::lookup_table lookup_table_;
  std::array<std::int32_t, 3> exposure_{0, 0, 0};
  std::array<double, 3> exposure_gain_{1, 1, 1};
  std::int32_t temperature_ = 6600;
  std::array<double, 3> temperature_gain_{1, 1, 1};
  std::array<std::int32_t, 3> lift_{0, 0, 0};
  std::array<std::int32_t, 3> gamma_{100, 100, 100};
  std::array<std::int32_t, 3> gain_{100, 100, 100};
  std::array<std::int32_t, 3> brightness_{0, 0, 0};
  std::array<std::int32_t, 3> contrast_{0, 0, 0};
  std::array<double, 3> contrast_factor_{1, 1, 1};
  std::int32_t soft_clip_ = 0;
  double soft_clip_threshold_ = 1;
  std::array<std::int32_t, 3> hue_{0, 0, 0};
  std::array<std::int32_t, 3> saturation_{100, 100, 100};
  bool cc_disabled_ = false;

  // Rebuilt lazily by the const accessors, hence mutable.
  mutable cached_table<std::uint8_t> bytes_[4];
  mutable cached_table<float> floats_[4];
  mutable std::uint64_t table_builds_ = 0;
};

}  // namespace img
