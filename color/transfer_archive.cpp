// Serialisers of the look-up table and the colour correction, one template for
// both archives; the older class versions are converted while reading.
#include "color/transfer_archive.h"

#include <array>
#include <string>
#include <vector>

namespace img {

namespace {

using channels = std::array<std::int32_t, 3>;

// The oldest 1-D table: three fixed arrays of 1024 doubles.
template <class In>
std::vector<double> read_table1d_arrays(In& in) {
  // The three arrays are laid end to end, so entry i of array c lands at index c * 1024 + i; the
  // first entry of the second array is number 1024.
  std::vector<double> values;
  for (int c = 0; c < 3; ++c) {
    io::begin_array(in, table1d_size / 3);
    for (std::size_t i = 0; i < table1d_size / 3; ++i) {
      values.push_back(io::read_as<double>(in));
      io::check_finite(values.back());
    }
    io::end_sequence(in);
  }
  return values;
}

}  // namespace

template <io::archive_out Out>
void write_value(Out& out, const lookup_table& value, std::string_view name) {
  // The reader takes the members by position and asks for no names, so this order must match the
  // one in read_value.
  io::begin_record<lookup_table>(out, lookup_table_class_version, name);
  io::write_value(out, value.lookup3, "lookup3");
  io::write_value(out, value.sRGB_output3, "sRGB_output3");
  io::write_value(out, value.lookup1, "lookup1");
  io::write_value(out, value.sRGB_output1, "sRGB_output1");
  io::end_object(out);
}

template <io::archive_in In>
void read_value(In& in, lookup_table& value) {
  const std::int32_t v = io::begin_record<lookup_table>(in, lookup_table_class_version);
  // Filling a local and moving it out as the last step leaves value as it was when a read or check
  // throws, even one in end_object.
  lookup_table t;
  if (v == 0) {
    t.set_table1d(read_table1d_arrays(in).data(), false);
  } else {
    io::read_value(in, t.lookup3);
    io::read_value(in, t.sRGB_output3);
    io::read_value(in, t.lookup1);
    for (const double x : t.lookup1) io::check_finite(x);
    io::read_value(in, t.sRGB_output1);
    // The conversion has to come first: version 1 entries are log codes, and 685 must become 4608
    // before the limit of 16383 for fixed values applies.
    if (v == 1) t.convert_table3d();
    t.clamp_table3d();
  }
  io::end_object(in);
  value = std::move(t);
}

template <io::archive_out Out>
void write_value(Out& out, const transfer& t, std::string_view name) {
  const auto all = [&](std::int32_t (transfer::*get)(int) const) {
    return channels{(t.*get)(0), (t.*get)(1), (t.*get)(2)};
  };
  io::begin_record<transfer>(out, transfer_class_version, name);
  io::write_value(out, t.color_space_code(), "color_space");
  io::write_value(out, t.spare_flag(), "flag");
  io::write_value(out, t.lookup_table_name(), "lookup_table_name");
  write_value(out, t.lookup_table(), "lookup_table");
  io::write_value(out, all(&transfer::exposure), "exposure");
  io::write_value(out, t.temperature(), "temperature");
  io::write_value(out, all(&transfer::lift), "lift");
  io::write_value(out, all(&transfer::gamma), "gamma");
  io::write_value(out, all(&transfer::gain), "gain");
  io::write_value(out, all(&transfer::brightness), "brightness");
  io::write_value(out, all(&transfer::contrast), "contrast");
  io::write_value(out, t.soft_clip(), "soft_clip");
  io::write_value(out, all(&transfer::hue), "hue");
  io::write_value(out, all(&transfer::saturation), "saturation");
  io::write_value(out, t.cc_disabled(), "cc_disabled");
  io::end_object(out);
}

template <io::archive_in In>
void read_value(In& in, transfer& t) {
  // The version can be negative, -4 for an archive of format version 0, and such records take the
  // same < branches as version 0.
  const std::int32_t v = io::begin_record<transfer>(in, transfer_class_version);
  // Three values, or before version 5 one value for all three channels.
  const auto per_channel = [&] {
    if (v >= 5) return io::read_as<channels>(in);
    const auto one = io::read_as<std::int32_t>(in);
    return channels{one, one, one};
  };
  const auto set = [&](void (transfer::*setter)(int, std::int32_t), const channels& values) {
    for (int c = 0; c < 3; ++c) (t.*setter)(c, values[c]);
  };

  // The code is kept as stored because the version 3 branch asks for 3, while the setter turns a
  // stored 3 into 0, 1 into 100 and 2 into 220.
  const auto code = io::read_as<std::int32_t>(in);
  t.set_color_space_code(code);
  t.set_spare_flag(io::read_as<bool>(in));
  if (v >= 4) {
    // Both parts go into locals first because the order in which function arguments are evaluated
    // is not fixed, and the name is stored before the table.
    const auto table_name = io::read_as<std::string>(in);
    const auto table = io::read_as<lookup_table>(in);
    t.set_lookup_table(table_name, table);
  } else if (v == 3 && code == 3) {
    const auto table_name = io::read_as<std::string>(in);
    t.set_lookup_table(table_name,
                       lookup_table::from_table1d(read_table1d_arrays(in).data(), false));
  } else {
    // The target may already carry a table, and a record without one must not leave it in place.
    t.clear_lookup_table();
  }
  set(&transfer::set_exposure, per_channel());
  // Only the chosen side of the conditional runs, so a record without this member yields the
  // default and the read position stays put.
  t.set_temperature(v >= 7 ? io::read_as<std::int32_t>(in) : 6600);
  set(&transfer::set_lift, v >= 2 ? io::read_as<channels>(in) : channels{0, 0, 0});
  set(&transfer::set_gamma, io::read_as<channels>(in));
  set(&transfer::set_gain, v >= 2 ? io::read_as<channels>(in) : channels{100, 100, 100});
  set(&transfer::set_brightness, per_channel());
  set(&transfer::set_contrast, per_channel());
  if (v == 5) {
    t.set_soft_clip(io::read_as<channels>(in)[1]);
  } else {
    t.set_soft_clip(io::read_as<std::int32_t>(in));
    // It has to be consumed all the same, or the hue would be taken from it: 4, 999, 5 in the
    // record means soft clip 4 and hue 5.
    if (v < 4) io::read_as<std::int32_t>(in);  // a value no longer used
  }
  set(&transfer::set_hue, per_channel());
  set(&transfer::set_saturation, per_channel());
  t.set_cc_disabled(v >= 1 && io::read_as<bool>(in));
  t.update();
  io::end_object(in);
}

// The template bodies live in this .cpp, so a further archive type needs its own instantiations
// here or its callers fail to link.
template void write_value(io::archive_writer&, const lookup_table&, std::string_view);
template void write_value(io::xml_archive_writer&, const lookup_table&, std::string_view);
template void read_value(io::archive_reader&, lookup_table&);
template void read_value(io::xml_archive_reader&, lookup_table&);
template void write_value(io::archive_writer&, const transfer&, std::string_view);
template void write_value(io::xml_archive_writer&, const transfer&, std::string_view);
template void read_value(io::archive_reader&, transfer&);
template void read_value(io::xml_archive_reader&, transfer&);

}  // namespace img
