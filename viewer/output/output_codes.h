// Result codes of the external outputs, in the HRESULT form that the presenter and the
// outputs share: success is not negative.
#pragma once

#include <cstdint>

namespace vkr::output {

using result = std::int32_t;

inline constexpr result ok = 0;
inline constexpr result ok_false = 1;
inline constexpr result e_fail = static_cast<result>(0x80004005u);
inline constexpr result e_pointer = static_cast<result>(0x80004003u);
inline constexpr result e_unexpected = static_cast<result>(0x8000FFFFu);
inline constexpr result e_out_of_memory = static_cast<result>(0x8007000Eu);
inline constexpr result e_invalid_argument = static_cast<result>(0x80070057u);
// A device whose library is not installed: the class-not-registered error.
inline constexpr result e_not_registered = static_cast<result>(0x80040154u);

inline bool succeeded(result r) { return r >= 0; }

}  // namespace vkr::output
