// Stored form of math::point2 in both archives: x, then y (int32 or double);
// the text form is an object of the fields "x" and "y". No class version.
#pragma once

#include <string_view>

#include "color/geometry.h"
#include "foundation/archive_values.h"

namespace math {

template <io::archive_out Out, class T>
void write_value(Out& out, const point2<T>& value, std::string_view name = {}) {
  io::begin_object(out, name);
  io::write_value(out, value.x, "x");
  io::write_value(out, value.y, "y");
  io::end_object(out);
}

// Doubles are read as stored; a caller that gives them to a setter checks them
// with io::check_finite.
template <io::archive_in In, class T>
void read_value(In& in, point2<T>& value) {
  io::begin_object(in);
  io::read_value(in, value.x);
  io::read_value(in, value.y);
  io::end_object(in);
}

}  // namespace math
