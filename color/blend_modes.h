// Blend kinds, alpha interpretations and depth modes of a layer, with the values stored in
// compositions and the string-table keys of their names.
#pragma once

#include <cstdint>

namespace img {

// Values outside the enumerators can arrive from stored compositions; the compositing engine
// treats them as "no operation" for their pass.
enum class blend_type : std::int32_t {
  normal = 0,
  add = 1,
  multiply = 2,
  screen = 3,
  difference = 4
};
enum class alpha_type : std::int32_t { ignore = 0, normal = 1, pm = 2, pm2 = 3 };
enum class depth_blend_type : std::int32_t { ignore = 0, replace = 1, combine = 2 };

// String-table keys of the names in the blending tab; nullptr for a value out of range.
constexpr const char* label_key(blend_type v) {
  switch (v) {
    case blend_type::normal:
      return "blend_normal";
    case blend_type::add:
      return "blend_add";
    case blend_type::multiply:
      return "blend_mul";
    case blend_type::screen:
      return "blend_screen";
    case blend_type::difference:
      return "blend_difference";
  }
  return nullptr;
}

constexpr const char* label_key(alpha_type v) {
  switch (v) {
    case alpha_type::ignore:
      return "alpha_ignore";
    case alpha_type::normal:
      return "alpha_normal";
    case alpha_type::pm:
      return "alpha_pm";
    case alpha_type::pm2:
      return "alpha_pm2";
  }
  return nullptr;
}

constexpr const char* label_key(depth_blend_type v) {
  switch (v) {
    case depth_blend_type::ignore:
      return "depth_ignore";
    case depth_blend_type::replace:
      return "depth_replace";
    case depth_blend_type::combine:
      return "depth_combine";
  }
  return nullptr;
}

}  // namespace img
