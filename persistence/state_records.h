// The groups of state members that the settings and the composition records both store,
// in the same order and with the same rules: one definition serves both.
#pragma once

#include <algorithm>

#include "color/geometry_archive.h"
#include "foundation/archive_values.h"
#include "foundation/color_archive.h"
#include "persistence/read_rules.h"
#include "persistence/settings_file.h"

namespace vkr {

// The order is the packed layout, and read_brush takes the four values in the same order; a change
// here needs the same change there.
template <class Out>
void settings_view::write_brush(Out& out, const state& s) {
  io::write_value(out, s.brush_size_, "brush_size");
  io::write_value(out, s.brush_softness_, "brush_softness");
  io::write_value(out, s.brush_spacing_, "brush_spacing");
  lib::write_value(out, s.brush_color_, "brush_color");
}

template <class In>
void settings_view::read_brush(In& in, state& s) {
  s.set_brush_size(io::read_as<std::int32_t>(in));
  s.set_brush_softness(io::read_as<std::int32_t>(in));
  // Spacing is limited here and not by a setter: 3 becomes 5 and 1000 becomes 400.
  s.brush_spacing_ = std::clamp(io::read_as<std::int32_t>(in), 5, 400);
  lib::read_value(in, s.brush_color_);
}

// Writes the members themselves, not the getters, whose answers depend on the window mode the
// state is in while saving.
template <class Out>
void settings_view::write_panels(Out& out, const state& s) {
  io::write_value(out, s.timeline_visible_, "timeline_visible");
  io::write_value(out, s.pv_tooltip_enabled_, "pv_tooltip_enabled");
  io::write_value(out, s.fs_timeline_visible_, "fs_timeline_visible");
  io::write_value(out, s.fs_infobar_visible_, "fs_infobar_visible");
  io::write_value(out, s.fs_pp_visible_, "fs_pp_visible");
  math::write_value(out, s.fs_pp_pos_, "fs_pp_pos");
  io::write_value(out, s.fs_pv_tooltip_enabled_, "fs_pv_tooltip_enabled");
}

template <class In>
void settings_view::read_panels(In& in, state& s) {
  io::read_value(in, s.timeline_visible_);
  io::read_value(in, s.pv_tooltip_enabled_);
  io::read_value(in, s.fs_timeline_visible_);
  io::read_value(in, s.fs_infobar_visible_);
  io::read_value(in, s.fs_pp_visible_);
  // Goes through the shared rule for positions instead of a plain read, unlike the flags around
  // it.
  s.fs_pp_pos_ = read_fraction_point(in);
  io::read_value(in, s.fs_pv_tooltip_enabled_);
}

// Call it once the window's panel position and info bar have their final values, since both are
// copied: a version 4 file with its panel at (0.25, 0.75) gets the same place in full screen.
inline void settings_view::default_panels(state& s) {
  s.timeline_visible_ = s.pv_tooltip_enabled_ = true;
  s.fs_timeline_visible_ = s.fs_pp_visible_ = s.fs_pv_tooltip_enabled_ = false;
  s.fs_infobar_visible_ = s.infobar_visible_;
  s.fs_pp_pos_ = s.pp_position_;
}

template <class Out>
void settings_view::write_metadata(Out& out, const state& s, bool full_screen) {
  const char* const names[2][4] = {
      {"metadata_visible", "metadata_pos", "metadata_width", "metadata_height"},
      {"fs_metadata_visible", "fs_metadata_pos", "fs_metadata_width", "fs_metadata_height"}};
  // Row 0 names the window's members and row 1 the full-screen ones; the flag must pick the same
  // side in each line below.
  const auto& n = names[full_screen ? 1 : 0];
  io::write_value(out, full_screen ? s.fs_metadata_visible_ : s.metadata_visible_, n[0]);
  math::write_value(out, full_screen ? s.fs_metadata_pos_ : s.metadata_pos_, n[1]);
  io::write_value(out, full_screen ? s.fs_metadata_width_ : s.metadata_width_, n[2]);
  io::write_value(out, full_screen ? s.fs_metadata_height_ : s.metadata_height_, n[3]);
}

template <class In>
void settings_view::read_metadata(In& in, state& s, bool full_screen, bool read_visible) {
  // The flag is read even when it will be dropped. Skipping it would make the position start one
  // byte early in the packed form.
  const auto visible = io::read_as<bool>(in);
  (full_screen ? s.fs_metadata_visible_ : s.metadata_visible_) = read_visible && visible;
  (full_screen ? s.fs_metadata_pos_ : s.metadata_pos_) = read_fraction_point(in);
  // The viewer keeps a size of at least 128 pixels.
  (full_screen ? s.fs_metadata_width_ : s.metadata_width_) =
      std::max(io::read_as<std::int32_t>(in), 128);
  (full_screen ? s.fs_metadata_height_ : s.metadata_height_) =
      std::max(io::read_as<std::int32_t>(in), 128);
}

// Copies the window's viewer, so that one must be read first: a version 27 file with 300 x 400
// gives full screen 300 x 400 as well.
inline void settings_view::default_full_screen_metadata(state& s) {
  s.fs_metadata_visible_ = false;
  s.fs_metadata_pos_ = s.metadata_pos_;
  s.fs_metadata_width_ = s.metadata_width_;
  s.fs_metadata_height_ = s.metadata_height_;
}

// Run it after the first counter is read, and only for records without the second. A first counter
// of 0 becomes 1 and a 3 stays 3; the second shows frames in both cases, so frames remain on view.
inline void settings_view::default_counters(state& s) {
  if (s.counter_type_ == state::tc_frame) s.counter_type_ = state::tc_timecode;
  s.counter2_type_ = state::tc_frame;
}

}  // namespace vkr
