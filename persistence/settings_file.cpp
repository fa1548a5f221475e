// The settings record, one template for both archives, with its older versions' gates.
#include "persistence/settings_file.h"

#include <algorithm>
#include <concepts>
#include <exception>
#include <map>
#include <utility>

#include "color/geometry_archive.h"
#include "color/text_attr_archive.h"
#include "color/transfer_archive.h"
#include "foundation/color_archive.h"
#include "foundation/io_exception.h"
#include "persistence/archive_file.h"
#include "persistence/read_rules.h"
#include "persistence/state_records.h"
#include "platform/folders.h"

namespace vkr {
namespace {

using int_point = math::point2<std::int32_t>;

}  // namespace

// Stores the player's settings as one versioned record, in a packed or an XML archive. The same
// member template serves both forms; only the framing around it differs, a version number alone or
// a named record that has to be closed. Writing puts out every member in a fixed order, and
// reading walks the same order with gates on the version found in the file. The free functions
// below pick the file, choose the archive form through the shared file helpers and, for the user's
// own settings, turn exceptions into false.
template <class Out>
void settings_view::write_members(Out& out) const {
  const state& s = s_;
  // The order of these calls is the file format. read_members has to take the values in the same
  // order, so a new member belongs at the end, behind a new version gate there.
  math::write_value(out, s.mask_size_, "mask_size");
  io::write_value(out, s.default_cfps_, "default_cfps");
  io::write_value(out, s.safe_area_type_, "safe_area_type");
  io::write_value(out, s.mask_type_, "mask_type");
  io::write_value(out, s.default_alpha_type_, "default_alpha_type");
  io::write_value(out, s.default_aspect_, "default_aspect");
  io::write_value(out, s.pp_visible_, "pp_visible");
  math::write_value(out, s.pp_position_, "pp_position");
  io::write_value(out, s.pp_tab_, "pp_tab");
  io::write_value(out, s.vsync_, "vsync");
  io::write_value(out, s.volume_, "volume");
  io::write_value(out, s.ext_device_, "ext_device");
  io::write_value(out, s.default_back_color_, "default_back_color");
  write_brush(out, s);
  io::write_value(out, s.spb_enabled_, "spb_enabled");
  lib::write_value(out, s.default_back_custom_color_, "default_back_custom_color");
  io::write_value(out, s.automatic_preload_, "automatic_preload");
  write_panels(out, s);
  io::write_value(out, s.counter_type_, "counter_type");
  io::write_value(out, s.mask_transforms_enabled_, "mask_transforms_enabled");
  io::write_value(out, s.lookup_table_map_, "lookup_table_map");
  write_value(out, s.default_text_attr_, "default_text_attr");
  io::write_value(out, s.infobar_visible_, "infobar_visible");
  io::write_value(out, s.stereo_view_, "stereo_view");
  io::write_value(out, s.switch_views_, "switch_views");
  io::write_value(out, s.ext_alpha_, "ext_alpha");
  io::write_value(out, s.continue_playback_after_drag_, "continue_playback_after_drag");
  // Holds the place of a value the reader takes and discards from version 24 on. Without it, every
  // later member would be read from the wrong position.
  io::write_value(out, false, "disable_caching_by_default");
  io::write_value(out, s.default_frame_base_, "default_frame_base");
  io::write_value(out, s.creation_timestamp_, "creation_timestamp");
  io::write_value(out, s.aspect_, "aspect");
  // The windowed metadata comes first, then the full-screen one; the reader expects them in that
  // order under versions 27 and 28.
  write_metadata(out, s, false);
  write_metadata(out, s, true);
  io::write_value(out, s.counter2_type_, "counter2_type");
  io::write_value(out, s.parallel_preload_, "parallel_preload");
  io::write_value(out, s.disable_caching_, "disable_caching");
}

void settings_view::write(io::archive_writer& out) const {
  out.write_version<settings_view>(settings_class_version);
  write_members(out);
}

void settings_view::write(io::xml_archive_writer& out, std::string_view root_name) const {
  io::begin_record<settings_view>(out, settings_class_version, root_name);
  write_members(out);
  io::end_object(out);
}

template <class In>
void settings_view::read_members(In& in, std::int32_t v) {
  state& s = s_;
  const auto mask_size = io::read_as<int_point>(in);
  s.set_mask_size(mask_size.x, mask_size.y);
  s.set_default_fps(io::read_as<std::int32_t>(in));
  // Takes the default as the setter left it, not the raw number from the file.
  s.set_fps(s.default_cfps_);
  // From here a member is read only if the file's version has it. A version 3 file ends after
  // default_aspect, and the members behind later gates keep the state's values unless an else
  // branch sets defaults.
  if (v >= 1) {
    // An out-of-range value is replaced, not clamped: a stored 7 becomes safe_area_blue, not 2.
    s.safe_area_type_ = read_in_range(in, 0, 2, state::safe_area_blue);
    s.mask_type_ = read_in_range(in, 0, 3, state::mask_transparent);
  }
  if (v >= 2) s.default_alpha_type_ = read_in_range(in, 0, 3, 3);
  if (v >= 3) io::read_value(in, s.default_aspect_);
  if (v >= 4) {
    io::read_value(in, s.pp_visible_);
    // Clamped to the window, so 1.2 becomes 1.0; an infinity or not-a-number throws instead.
    s.pp_position_ = read_fraction_point(in);
  }
  if (v >= 5) s.set_pp_tab(io::read_as<std::int32_t>(in));
  if (v >= 6) io::read_value(in, s.vsync_);
  if (v >= 7) s.set_volume(io::read_as<std::int32_t>(in));
  if (v >= 8) s.ext_device_ = read_in_range(in, 1, 7, 1);
  // Versions 9 to 16 hold a flag here that is no longer kept. It is still read, to bring the
  // archive to the next member.
  if (v >= 9 && v <= 16) io::read_as<bool>(in);
  if (v >= 10) {
    s.default_back_color_ = read_in_range(in, 0, 7, state::back_color_black);
    // The colour in use follows the loaded default; the custom colour below is treated the same
    // way.
    s.back_color_index_ = s.default_back_color_;
    read_brush(in, s);
  }
  if (v >= 11) io::read_value(in, s.spb_enabled_);
  if (v >= 12) {
    auto c = io::read_as<lib::color>(in);
    // Whatever alpha the file holds, the background colour is made opaque.
    c.a = 255;
    s.default_back_custom_color_ = s.back_custom_color_ = c;
  }
  if (v >= 13) io::read_value(in, s.automatic_preload_);
  if (v >= 14)
    read_panels(in, s);
  else
    default_panels(s);
  if (v >= 15) s.counter_type_ = read_in_range(in, 0, 6, state::tc_frame);
  if (v >= 16) io::read_value(in, s.mask_transforms_enabled_);
  // Only version 16 has these two flags. Together with the earlier one, a version 16 file has
  // three values that are read and dropped, and a version 17 file has none.
  if (v == 16) {
    io::read_as<bool>(in);
    io::read_as<bool>(in);
  }
  if (v >= 18) {
    // Read into a local map first, so an error in the middle of the tables leaves the state's own
    // map as it was.
    std::map<std::string, img::lookup_table> tables;
    io::read_value(in, tables);
    s.lookup_table_map_ = std::move(tables);
  }
  if (v >= 19) s.default_text_attr_ = io::read_as<text_attr>(in);
  if (v >= 20) io::read_value(in, s.infobar_visible_);
  if (v >= 21) s.stereo_view_ = read_in_range(in, 0, 3, state::stereo_anaglyph);
  if (v >= 22) io::read_value(in, s.switch_views_);
  if (v >= 23) s.ext_alpha_ = read_in_range(in, 0, 2, 0);
  if (v >= 24) {
    io::read_value(in, s.continue_playback_after_drag_);
    io::read_as<bool>(in);  // a default that no longer exists
  }
  if (v >= 25) {
    s.set_default_frame_base(io::read_as<std::int32_t>(in));
    s.set_frame_base(s.default_frame_base_);
    io::read_value(in, s.creation_timestamp_);
  }
  // Zero and negative ratios become 0.001. The finite check has to come first, since std::max
  // would return a not-a-number given as its first argument.
  if (v >= 26) s.aspect_ = std::max(read_finite(in), 0.001);
  // The metadata viewer never opens by itself.
  if (v >= 27) read_metadata(in, s, false, false);
  if (v >= 28)
    read_metadata(in, s, true, false);
  else
    default_full_screen_metadata(s);
  if (v >= 29)
    s.counter2_type_ = read_in_range(in, 0, 6, state::tc_frame);
  else
    default_counters(s);
  if (v >= 30) io::read_value(in, s.parallel_preload_);
  if (v >= 31) io::read_value(in, s.disable_caching_);
  s.prune_default_aspects();
}

void settings_view::read(io::archive_reader& in) {
  // The version stands ahead of the members in the packed form and decides which of them are read.
  // Nothing closes the record here, unlike in the XML form.
  read_members(in, in.read_version<settings_view>());
}

void settings_view::read(io::xml_archive_reader& in) {
  read_members(in, in.read_version());
  io::end_object(in);
}

}  // namespace vkr

void load_settings_file(const std::string& path, vkr::state& s) {
  // The view works on the state itself, so members are set as they are read, and those read before
  // an exception keep their new values.
  vkr::settings_view view(s);
  read_archive_file(
      path, [&](io::archive_reader& in) { view.read(in); },
      [&](io::xml_archive_reader& in) { view.read(in); });
}

void save_settings_file(const std::string& path, const vkr::state& s, std::string_view root_name) {
  if (path.empty()) return;
  // The view writes only.
  const vkr::settings_view view(const_cast<vkr::state&>(s));
  write_archive_file(
      path, [&](io::archive_writer& out) { view.write(out); },
      [&](io::xml_archive_writer& out) { view.write(out, root_name); });
}

bool settings_file_path(bool create, std::string& path) {
  std::string folder;
  if (!vkr::platform::standard_folder(vkr::platform::folder_app_data, create, folder)) return false;
  path = folder + settings_file_name;
  return true;
}

bool load_user_settings() {
  std::string path;
  // Loading does not create the folder; saving does, by passing true.
  if (!settings_file_path(false, path)) return false;
  try {
    load_settings_file(path, vkr::global_state());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool save_user_settings() {
  std::string path;
  if (!settings_file_path(true, path)) return false;
  try {
    save_settings_file(path, vkr::global_state());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
