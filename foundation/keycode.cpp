// Film key code: range check, text form and its parse.
#include "foundation/keycode.h"

#include <cstdio>

#include "foundation/number_scan.h"

namespace img {

keycode::keycode(std::int32_t film_mfc_code, std::int32_t film_type, std::int32_t prefix,
                 std::int32_t count, std::int32_t perf_offset, std::int32_t perfs_per_frame,
                 std::int32_t perfs_per_count)
    : film_mfc_code_(film_mfc_code),
      film_type_(film_type),
      prefix_(prefix),
      count_(count),
      perf_offset_(perf_offset),
      perfs_per_frame_(perfs_per_frame),
      perfs_per_count_(perfs_per_count) {}

bool keycode::is_valid() const {
  auto in = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; };
  return in(film_mfc_code_, 0, 99) && in(film_type_, 0, 99) && in(prefix_, 0, 999999) &&
         in(count_, 0, 9999) && in(perf_offset_, 0, 119) && in(perfs_per_frame_, 1, 15) &&
         in(perfs_per_count_, 20, 120);
}

keycode keycode::parse(std::string_view text) {
  detail::number_scan scan(text);
  int mfc, type, prefix, count, offset;
  // The reads run left to right and stop at the first failure, so no partly read key code is
  // returned. The widths split digits that have no spaces: "0102345678901203" gives 1, 2, 345678,
  // 9012 and 3. A sign uses up one character of its field.
  if (scan.read_int(mfc, 2) && scan.read_int(type, 2) && scan.read_int(prefix, 6) &&
      scan.read_int(count, 4) && scan.read_int(offset, 2))
    return keycode(mfc, type, prefix, count, offset, 4, 64);
  return keycode();
}

std::string keycode::to_string() const {
  if (film_mfc_code_ == -1) return {};
  // Five ints of at most 11 characters, four spaces and the terminator need 60 bytes, so even
  // unchecked values fit.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%02d %02d %06d %04d %02d", film_mfc_code_, film_type_, prefix_,
                count_, perf_offset_);
  return buf;
}

}  // namespace img
