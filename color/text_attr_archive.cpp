// Serialiser of text_attr, one template for both archives.
#include "color/text_attr_archive.h"

#include <algorithm>

#include "foundation/color_archive.h"

namespace {

// Applied on reading only; write_value stores the size as it is.
constexpr std::int32_t smallest_text_size = 6;

// Without this a stored 5 would lay out as left or top, since place_axis takes unknown values as
// the near edge.
std::int32_t checked_align(std::int32_t a) { return a >= 0 && a <= 2 ? a : 1; }

}  // namespace

template <io::archive_out Out>
void write_value(Out& out, const text_attr& value, std::string_view name) {
  // read_value takes the fields by position, not by name, so both functions must keep the same
  // order.
  io::begin_record<text_attr>(out, text_attr_class_version, name);
  io::write_value(out, value.align_x, "align_x");
  io::write_value(out, value.align_y, "align_y");
  io::write_value(out, value.font, "font");
  io::write_value(out, value.size, "size");
  io::write_value(out, value.bold, "bold");
  io::write_value(out, value.italic, "italic");
  lib::write_value(out, value.color, "color");
  lib::write_value(out, value.outline_color, "outline_color");
  lib::write_value(out, value.shadow_color, "shadow_color");
  io::write_value(out, value.back_enabled, "back_enabled");
  lib::write_value(out, value.back_color, "back_color");
  io::write_value(out, value.back_cover_layer, "back_cover_layer");
  io::end_object(out);
}

template <io::archive_in In>
void read_value(In& in, text_attr& value) {
  const std::int32_t v = io::begin_record<text_attr>(in, text_attr_class_version);
  value.align_x = checked_align(io::read_as<std::int32_t>(in));
  value.align_y = checked_align(io::read_as<std::int32_t>(in));
  io::read_value(in, value.font);
  value.size = std::max(io::read_as<std::int32_t>(in), smallest_text_size);
  io::read_value(in, value.bold);
  io::read_value(in, value.italic);
  lib::read_value(in, value.color);
  lib::read_value(in, value.outline_color);
  lib::read_value(in, value.shadow_color);
  io::read_value(in, value.back_enabled);
  lib::read_value(in, value.back_color);
  // A version 0 record ends before this field, so reading it would run past the record; assigning
  // false also clears a true left in a reused value.
  value.back_cover_layer = v >= 1 ? io::read_as<bool>(in) : false;
  io::end_object(in);
}

// The templates are defined here and not in the header, so other files can link only to these
// four; a further archive type needs its own line.
template void write_value(io::archive_writer&, const text_attr&, std::string_view);
template void write_value(io::xml_archive_writer&, const text_attr&, std::string_view);
template void read_value(io::archive_reader&, text_attr&);
template void read_value(io::xml_archive_reader&, text_attr&);
