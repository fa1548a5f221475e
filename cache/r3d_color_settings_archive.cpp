// Serialiser of the R3D decode look, one template for both archives.
#include "cache/r3d_color_settings_archive.h"

// The packed form holds no field names, so this order is the format and read_value must follow it
// step by step. A new field goes last, with a higher class version.
template <io::archive_out Out>
void write_value(Out& out, const r3d_color_settings& s, std::string_view name) {
  io::begin_record<r3d_color_settings>(out, r3d_color_settings_class_version, name);
  io::write_value(out, s.preset, "preset");
  io::write_value(out, s.kelvin, "kelvin");
  io::write_value(out, s.tint, "tint");
  io::write_value(out, s.iso, "iso");
  io::write_value(out, s.exposure, "exposure");
  io::write_value(out, s.color_space, "color_space");
  io::write_value(out, s.gamma_curve, "gamma_curve");
  io::write_value(out, s.video_track, "video_track");
  io::end_object(out);
}

template <io::archive_in In>
void read_value(In& in, r3d_color_settings& s) {
  const std::int32_t v = io::begin_record<r3d_color_settings>(in, r3d_color_settings_class_version);
  const auto preset = io::read_as<std::int32_t>(in);
  // Checked here because preset has no setter; both negative and too large values become 3.
  s.preset = preset >= 0 && preset <= 3 ? preset : 3;
  s.set_kelvin(io::read_as<std::int32_t>(in));
  s.set_tint(io::read_as<std::int32_t>(in));
  s.set_iso(io::read_as<std::int32_t>(in));
  s.set_exposure(io::read_as<std::int32_t>(in));
  io::read_value(in, s.color_space);
  // A field that the stored version lacks keeps what s held before the call, which is the default
  // only if s was fresh.
  if (v >= 1) io::read_value(in, s.gamma_curve);
  if (v >= 2) io::read_value(in, s.video_track);
  io::end_object(in);
}

// The template bodies are visible only in this source file, so each archive type needs its
// instantiation here or its callers will not link.
template void write_value(io::archive_writer&, const r3d_color_settings&, std::string_view);
template void write_value(io::xml_archive_writer&, const r3d_color_settings&, std::string_view);
template void read_value(io::archive_reader&, r3d_color_settings&);
template void read_value(io::xml_archive_reader&, r3d_color_settings&);
