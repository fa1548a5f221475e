// Log-code tables shared by every thread.
#include "color/code_tables.h"

#include <algorithm>
#include <cmath>

#include "color/color_values.h"
#include "foundation/half_kernels.h"

namespace img {
namespace {

struct code_tables {
  std::int32_t from_srgb_byte[256];
  std::int32_t from_half[65536];
  std::uint16_t from_fixed14[16384];
  std::uint16_t linear10[1024];

  code_tables() {
    for (int i = 0; i < 1024; ++i) {
      const double v = std::round(log_code_to_linear(i) * 1023);
      linear10[i] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 1023.0));
    }
    for (int i = 0; i < 16384; ++i)
      from_fixed14[i] = static_cast<std::uint16_t>(linear_to_log_code(fixed14_to_float(i)));
    for (int i = 0; i < 256; ++i) from_srgb_byte[i] = linear_to_log_code(srgb_to_linear(i / 255.0));
    for (int i = 0; i < 65536; ++i)
      from_half[i] = linear_to_log_code(half_to_float(static_cast<std::uint16_t>(i)));
  }
};

// Thread-safe initialisation on first use; no one frees it.
const code_tables& tables() {
  static const code_tables* t = new code_tables;
  return *t;
}

}  // namespace

const std::int32_t* code_from_srgb_byte() { return tables().from_srgb_byte; }
const std::int32_t* code_from_half() { return tables().from_half; }
const std::uint16_t* code_from_fixed14() { return tables().from_fixed14; }
const std::uint16_t* linear10_from_code() { return tables().linear10; }

}  // namespace img

namespace img {
namespace {
// Built before the entry function, while only one thread exists.
[[maybe_unused]] const bool built_at_start_up = (code_from_half(), true);
}  // namespace
}  // namespace img
