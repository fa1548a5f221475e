// Film key code (edge code) as printed on film stock and stored in DPX,
// Cineon and EXR headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace img {

class keycode {
 public:
  // The invalid key code: manufacturer -1, everything else 0.
  keycode() = default;
  // The values as given, without range checks.
  keycode(std::int32_t film_mfc_code, std::int32_t film_type, std::int32_t prefix,
          std::int32_t count, std::int32_t perf_offset, std::int32_t perfs_per_frame,
          std::int32_t perfs_per_count);

  // Every member in its range: manufacturer and type 0-99, prefix 0-999999,
  // count 0-9999, offset 0-119, perfs per frame 1-15, perfs per count 20-120.
  bool is_valid() const;

  std::int32_t film_mfc_code() const { return film_mfc_code_; }
  std::int32_t film_type() const { return film_type_; }
  std::int32_t prefix() const { return prefix_; }
  std::int32_t count() const { return count_; }
  std::int32_t perf_offset() const { return perf_offset_; }
  std::int32_t perfs_per_frame() const { return perfs_per_frame_; }
  std::int32_t perfs_per_count() const { return perfs_per_count_; }

  // "mm tt pppppp cccc oo"; perfs per frame 4 and per count 64. The invalid
  // key code unless all five numbers are read.
  static keycode parse(std::string_view text);
  // "%02d %02d %06d %04d %02d"; the empty text when the manufacturer is -1.
  std::string to_string() const;

  bool operator==(const keycode&) const = default;

 private:
  std::int32_t film_mfc_code_ = -1;
  std::int32_t film_type_ = 0;
  std::int32_t prefix_ = 0;
  std::int32_t count_ = 0;
  std::int32_t perf_offset_ = 0;
  std::int32_t perfs_per_frame_ = 0;
  std::int32_t perfs_per_count_ = 0;
};

}  // namespace img
