// The instruction sets the kernels may use, asked of the processor once.
#include "foundation/cpu_paths.h"

#include <cstdlib>
#include <string_view>

namespace img::detail {
namespace {

bool baseline_only() {
  const char* forced = std::getenv("VKR_KERNEL_PATH");
  return forced && std::string_view(forced) == "sse2";
}

bool has(const char* feature) {
  __builtin_cpu_init();  // may run before the constructors that would do it
  if (std::string_view(feature) == "avx2") return __builtin_cpu_supports("avx2");
  return __builtin_cpu_supports("ssse3");
}

}  // namespace

bool may_use_ssse3() {
  static const bool yes = !baseline_only() && has("ssse3");
  return yes;
}

bool may_use_avx2() {
  static const bool yes = !baseline_only() && has("avx2");
  return yes;
}

}  // namespace img::detail
