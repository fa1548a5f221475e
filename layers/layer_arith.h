// The layers' integer arithmetic: rounding half away from zero and narrowing to int32,
// both saturating, so that values from a stored composition never overflow.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/saturate.h"

namespace layer_arith {

inline std::int32_t narrow(std::int64_t v) { return lib::saturate_int32(v); }

// Truncation toward zero, saturated; not-a-number gives 0.
inline std::int32_t truncate(double x) { return lib::saturate_int32(x); }

// x - 0.5 for negative x, x + 0.5 otherwise, truncated toward zero.
inline std::int32_t round_away(double x) { return lib::round_int32(x); }

}  // namespace layer_arith
