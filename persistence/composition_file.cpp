// The composition record, one template for both archives, and the opening sequence.
#include "persistence/composition_file.h"

#include <algorithm>
#include <concepts>
#include <map>
#include <set>
#include <utility>

#include "audio/output_ring.h"
#include "color/geometry_archive.h"
#include "color/transfer_archive.h"
#include "foundation/color_archive.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "persistence/archive_file.h"
#include "persistence/layer_loaders.h"
#include "persistence/read_rules.h"
#include "persistence/recent_items.h"
#include "persistence/state_records.h"

namespace vkr {
namespace {

using int_point = math::point2<std::int32_t>;
using table_map = std::map<std::string, img::lookup_table>;

// Matches the two packed classes exactly; any other archive type, even one derived from them,
// takes the text branch.
template <class A>
constexpr bool is_packed =
    std::same_as<A, io::archive_writer> || std::same_as<A, io::archive_reader>;

}  // namespace

// The order of these calls is the file format, since read_members takes the values by position.
// Nothing is conditional: only the newest layout is written, so a new member belongs at the end,
// with a higher class version and a matching gate in read_members.
template <class Out>
void composition_view::write_members(Out& out) const {
  const state& s = s_;
  io::write_value(out, s.view_type_, "view_type");
  io::write_value(out, s.back_color_index_, "back_color_index");
  io::write_value(out, s.mask_shown_, "mask_shown");
  io::write_value(out, s.safe_area_type_, "safe_area_type");
  io::write_value(out, s.mask_type_, "mask_type");
  math::write_value(out, s.mask_size_, "mask_size");
  io::write_value(out, s.grid_visible_, "grid_visible");
  io::write_value(out, s.counter_type_, "counter_type");
  io::write_value(out, s.playing_, "playing");
  io::write_value(out, s.forward_, "forward");
  io::write_value(out, s.loop_mode_, "loop_mode");
  io::write_value(out, s.fps_, "fps");
  io::write_value(out, s.can_drop_frames_, "can_drop_frames");
  io::write_value(out, s.length_, "length");
  io::write_value(out, s.work_area_in_, "work_area_in");
  io::write_value(out, s.work_area_out_, "work_area_out");
  io::write_value(out, s.current_frame_, "current_frame");
  io::write_value(out, s.zoom_percent_, "zoom");
  math::write_value(out, s.pan_, "pan");
  io::begin_sequence(out, s.layers_.size(), "layers");
  for (std::size_t i = 0; i < s.layers_.size(); ++i) {
    // The choice must be made at compile time, because each layer writer is given its own archive
    // type; the text form also names each item from its index.
    if constexpr (is_packed<Out>)
      write_track_info(out, s.layers_[i]);
    else
      write_track_info_xml(out, s.layers_[i], io::item_name(out, i));
  }
  io::end_sequence(out);
  io::write_value(out, s.selection_, "selection");
  io::write_value(out, s.layer_rows_shown_, "track_rows");
  io::write_value(out, s.pp_visible_, "pp_visible");
  math::write_value(out, s.pp_position_, "pp_position");
  io::write_value(out, s.pp_tab_, "pp_tab");
  io::write_value(out, s.frame_base_, "frame_base");
  io::write_value(out, s.infobar_visible_, "infobar_visible");
  io::write_value(out, s.aspect_correction_, "aspect_correction");
  io::write_value(out, s.aspect_, "aspect");
  io::write_value(out, s.cache_resolution_, "cache_resolution");
  settings_view::write_brush(out, s);
  lib::write_value(out, s.back_custom_color_, "back_custom_color");
  settings_view::write_panels(out, s);
  io::write_value(out, s.mask_transforms_enabled_, "mask_transforms_enabled");
  io::write_value(out, s.lookup_table_map_, "lookup_table_map");
  io::write_value(out, s.layer_rows_remembered_, "track_rows_restore");
  io::write_value(out, s.stereo_eye_, "stereo_eye");
  io::write_value(out, s.stereo_view_, "stereo_view");
  io::write_value(out, s.user_variables_, "user_variables");
  settings_view::write_metadata(out, s, false);
  settings_view::write_metadata(out, s, true);
  io::write_value(out, s.counter2_type_, "counter2_type");
}

// Writes the version and then the bare members, with no closing call; the packed read likewise
// ends without end_object.
void composition_view::write(io::archive_writer& out) const {
  out.write_version<composition_view>(composition_class_version);
  write_members(out);
}

void composition_view::write(io::xml_archive_writer& out, std::string_view root_name) const {
  io::begin_record<composition_view>(out, composition_class_version, root_name);
  write_members(out);
  io::end_object(out);
}

// Overwrites the existing layers by index, then fits the list to the file. With 5 layers held and
// 3 stored, 0 to 2 are overwritten and 3 and 4 erased; with 7 stored, two are appended. The
// surplus goes only after the loop, so a read that throws midway leaves the old tail in place.
template <class In>
void composition_view::read_layers(In& in, const layer_sources& sources) {
  auto& layers = s_.layers_;
  // Layers come one by one: a forged count ends at the end of the data.
  const auto count = static_cast<std::size_t>(io::begin_sequence(in));
  for (std::size_t i = 0; i < count; ++i) {
    if (i == layers.size()) layers.emplace_back();
    if constexpr (is_packed<In>)
      read_track_info(in, layers[i], sources);
    else
      read_track_info_xml(in, layers[i], sources);
  }
  if (layers.size() > count)
    layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(count), layers.end());
  io::end_sequence(in);
}

// Reads in the order of write_members, with v as the stored class version. Each gate must consume
// exactly what that version wrote, or every later value is read from the wrong place.
template <class In>
void composition_view::read_members(In& in, std::int32_t v, const layer_sources& sources) {
  state& s = s_;
  s.view_type_ = read_in_range(in, 0, 12, vkr::view_rgb);
  s.back_color_index_ = read_in_range(in, 0, 7, state::back_color_black);
  io::read_value(in, s.mask_shown_);
  s.safe_area_type_ = read_in_range(in, 0, 2, state::safe_area_none);
  s.mask_type_ = read_in_range(in, 0, 3, state::mask_none);
  const auto mask_size = io::read_as<int_point>(in);
  s.set_mask_size(mask_size.x, mask_size.y);
  io::read_value(in, s.grid_visible_);
  s.counter_type_ = read_in_range(in, 0, 6, state::tc_frame);
  // Held back until the rate, length, work area and frame setters have run, so the stored flag is
  // what remains whatever they do to playback.
  const auto playing = io::read_as<bool>(in);
  io::read_value(in, s.forward_);
  s.loop_mode_ = read_in_range(in, 0, 2, 2);
  s.set_fps(io::read_as<std::int32_t>(in));
  io::read_value(in, s.can_drop_frames_);
  s.set_length(io::read_as<std::int32_t>(in), true);
  // Both ends are taken from the stream before either is set, and the new length is already in
  // place when the setters run.
  const auto work_in = io::read_as<std::int32_t>(in);
  const auto work_out = io::read_as<std::int32_t>(in);
  s.set_work_area_in(work_in);
  s.set_work_area_out(work_out);
  s.set_current_frame(read_finite(in));
  s.playing_ = playing;
  // A stored zoom of 0 or -50 becomes 1, so the percentage is always positive.
  s.zoom_percent_ = std::max(io::read_as<std::int32_t>(in), 1);
  s.pan_ = read_finite_point(in);

  // The layers must come before the selection and the row count, which are both checked against
  // the number of layers just read.
  read_layers(in, sources);
  const auto count = static_cast<std::int32_t>(s.layers_.size());
  s.selection_.clear();
  // From version 4 the selection is a set of indices. With 3 layers, a stored {-1, 0, 2, 3} keeps
  // 0 and 2.
  if (v >= 4) {
    std::set<std::int32_t> selection;
    io::read_value(in, selection);
    for (const std::int32_t i : selection)
      if (i >= 0 && i < count) s.selection_.insert(i);
  } else {
    // Before version 4 a single index was stored; one out of range, such as -1, leaves the
    // selection empty.
    const auto index = io::read_as<std::int32_t>(in);
    if (index >= 0 && index < count) s.select_layer(static_cast<std::size_t>(index));
  }
  s.layer_rows_shown_ = std::clamp(io::read_as<std::int32_t>(in), 0, count);
  io::read_value(in, s.pp_visible_);
  s.pp_position_ = read_fraction_point(in);
  s.set_pp_tab(io::read_as<std::int32_t>(in));
  s.set_frame_base(io::read_as<std::int32_t>(in));
  io::read_value(in, s.infobar_visible_);
  s.aspect_correction_ = v >= 1 ? io::read_as<bool>(in) : false;
  // The lower bound keeps the aspect above zero; a version 0 file leaves the state's present
  // value.
  if (v >= 1) s.aspect_ = std::max(read_finite(in), 0.001);
  // Versions 1 to 7 hold a flag here that has no member now; it is read and dropped to keep the
  // following values aligned.
  if (v >= 1 && v <= 7) io::read_as<bool>(in);
  s.cache_resolution_ = v >= 2 ? read_in_range(in, 0, 2, cache_full) : cache_full;
  if (v >= 3) {
    settings_view::read_brush(in, s);
  }
  if (v >= 5) {
    lib::read_value(in, s.back_custom_color_);
    // The colour is always opaque, whatever alpha the file holds.
    s.back_custom_color_.a = 255;
  }
  if (v >= 6)
    settings_view::read_panels(in, s);
  else
    settings_view::default_panels(s);
  if (v >= 7) io::read_value(in, s.mask_transforms_enabled_);
  // Only version 7 has these two flags, which are likewise consumed and ignored.
  if (v == 7) {
    io::read_as<bool>(in);
    io::read_as<bool>(in);
  }
  if (v >= 9) {
    // Read whole into a local map, so a failure inside it leaves the state's tables untouched.
    table_map tables;
    io::read_value(in, tables);
    s.remove_unused_lookup_tables(tables);
    s.merge_lookup_tables(tables);
  }
  // Bounded only from below, unlike the shown row count, so it may exceed the number of layers.
  s.layer_rows_remembered_ = v >= 10 ? std::max(io::read_as<std::int32_t>(in), 0) : 0;
  if (v >= 11) {
    s.stereo_eye_ = read_in_range(in, 0, 2, 0);
    s.stereo_view_ = read_in_range(in, 0, 3, state::stereo_anaglyph);
  }
  if (v >= 12) {
    std::map<std::string, std::string> variables;
    io::read_value(in, variables);
    s.user_variables_ = std::move(variables);
  }
  // The two metadata sets arrived one version apart. A file below 13 leaves the first as the state
  // has it, while one below 14 resets the full screen set to its defaults.
  if (v >= 13) settings_view::read_metadata(in, s, false, true);
  if (v >= 14)
    settings_view::read_metadata(in, s, true, true);
  else
    settings_view::default_full_screen_metadata(s);
  if (v >= 15)
    s.counter2_type_ = read_in_range(in, 0, 6, state::tc_frame);
  else
    settings_view::default_counters(s);
  s.current_undo_.reset();
}

void composition_view::read(io::archive_reader& in, const layer_sources& sources) {
  read_members(in, io::begin_record<composition_view>(in, composition_class_version), sources);
}

// The version is read before any member, and the root element is closed only after the members
// have been read without a throw.
void composition_view::read(io::xml_archive_reader& in, const layer_sources& sources) {
  read_members(in, io::begin_record<composition_view>(in, composition_class_version), sources);
  io::end_object(in);
}

void composition_view::clear_preload_queue() { s_.services_->preload_clear_queue(); }

}  // namespace vkr

// Just one of the two callbacks runs, chosen by the file name. The view refers to s itself, so an
// exception leaves the state partly replaced.
void load_composition_file(const std::string& path, vkr::state& s, const layer_sources& sources) {
  vkr::composition_view view(s);
  read_archive_file(
      path, [&](io::archive_reader& in) { view.read(in, sources); },
      [&](io::xml_archive_reader& in) { view.read(in, sources); });
}

// The view is const, so only its write overloads can be called through it, which is what makes
// casting away const acceptable here.
void save_composition_file(const std::string& path, const vkr::state& s) {
  // The view writes only.
  const vkr::composition_view view(const_cast<vkr::state&>(s));
  write_archive_file(
      path, [&](io::archive_writer& out) { view.write(out); },
      [&](io::xml_archive_writer& out) { view.write(out, composition_root_name); });
}

void open_composition_path(const std::string& path, bool record_recent, vkr::state& s,
                           const layer_sources& sources) {
  // Done before the load, so the queue stays empty even when the load throws.
  vkr::composition_view(s).clear_preload_queue();
  load_composition_file(path, s, sources);
  const std::string folder = path_directory(path);
  // Relocation follows the load because it works on the layers just read, and it precedes the
  // version scan and the hash so that both run on the relocated layers.
  for (std::size_t i = 0; i < s.layer_count(); ++i) s.layer_at(i).relocate(folder, false);
  s.rescan_versions();
  s.recompute_composition_hash();
  // Reached only when the load did not throw, so an unreadable file is not added to the list.
  if (record_recent) add_recent_item("open", path, 0);
  if (s.any_layer_has_audio() && !audio_output_present()) audio_output_open();
  if (s.automatic_preload()) s.preload_all_layers();
}

// The temporary track_loaders lives only until this call returns, so nothing may keep a reference
// to it.
void open_composition_path(const std::string& path, bool record_recent) {
  open_composition_path(path, record_recent, vkr::global_state(), track_loaders{});
}
