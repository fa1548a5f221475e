// vkr::state: the open composition (layers, selection, timing, view) and the player's
// preferences, with the playback clock and the layer stack. Only the UI thread uses it.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cache/frame_key.h"
#include "color/geometry.h"
#include "color/lookup_table.h"
#include "color/text_attr.h"
#include "foundation/channel_view.h"
#include "foundation/color.h"
#include "foundation/image.h"
#include "layers/layer_state.h"
#include "layers/track_info.h"
#include "state/layer_services.h"
#include "state/state_services.h"

class undo_action;
struct video_input_device;

namespace vkr {

struct media_loader_table;
class settings_view;
class composition_view;

class state {
 public:
  enum back_color_type : std::int32_t {
    back_color_black = 0,
    back_color_dark_grey = 1,
    back_color_green = 2,
    back_color_blue = 3,
    back_color_magenta = 4,
    back_color_white = 5,
    back_color_transparent = 6,
    back_color_custom = 7,
  };
  // The six channel buttons.
  enum channel_type : std::int32_t {
    channel_b = 0,
    channel_g = 1,
    channel_r = 2,
    channel_a = 3,
    channel_l = 4,
    channel_z = 5,
  };
  enum counter_type_t : std::int32_t {
    tc_frame = 0,
    tc_timecode = 1,
    tc_frame_from_name = 2,
    tc_embedded_frame = 3,
    tc_embedded_timecode = 4,
    tc_embedded_keycode = 5,
    tc_embedded_timecode2 = 6,
  };
  enum mask_type_t : std::int32_t {
    mask_none = 0,
    mask_transparent = 1,
    mask_crop = 2,
    mask_crop_safe = 3,
  };
  enum safe_area_type_t : std::int32_t {
    safe_area_none = 0,
    safe_area_blue = 1,
    safe_area_orange = 2,
  };
  enum stereo_view_type : std::int32_t {
    stereo_anaglyph = 0,
    stereo_interlaced = 1,
    stereo_checkerboard = 2,
    stereo_anaglyph_gm = 3,
  };
  enum vsync_method_t : std::int32_t {
    vsync_notearing = 0,
    vsync_waitvb = 1,
    vsync_pollvb = 2,
  };
  enum vsync_cpu_use_t : std::int32_t {
    vsync_high_cpu = 0,
    vsync_low_cpu = 1,
  };

  using size_key = std::pair<std::int32_t, std::int32_t>;  // width, height

  // Bytes of one second of 48 kHz 16-bit stereo: the sound ring and one mix block.
  static constexpr std::size_t mix_bytes = 192000;

  // Null services: the defaults (no window, no external output, the process-wide cache,
  // the layer record's own operations). The services outlive the state.
  explicit state(state_services* services = nullptr, layer_services* layers = nullptr);
  ~state();
  state(const state&) = delete;
  state& operator=(const state&) = delete;

  void set_services(state_services* services);
  void set_layer_services(layer_services* layers);

  // What the layers read of the state when they fetch the frame shown.
  const layer_state& layer_view() const { return layer_view_; }

  // ---- channels and background

  std::int32_t view_type() const { return view_type_; }
  void set_view_type(std::int32_t v) { view_type_ = v; }
  void toggle_channel(std::int32_t c);
  void cycle_channel_mode(std::int32_t c);
  bool is_channel_shown(std::int32_t c) const;

  std::int32_t back_color_index() const { return back_color_index_; }
  void set_back_color_index(std::int32_t i) { back_color_index_ = i; }
  lib::color back_color() const;
  void set_back_color(lib::color c);
  // The fixed colour of a background choice 0..6 (6 shows the transparency and is black).
  static lib::color fixed_back_color(std::int32_t i);
  std::int32_t default_back_color() const { return default_back_color_; }
  lib::color default_back_custom_color() const { return default_back_custom_color_; }
  void set_default_back_color(std::int32_t i, lib::color c);
  void toggle_transparent_background();
  bool is_background_transparent() const { return back_color_index_ == back_color_transparent; }
  // The colour of the custom choice, which the colour dialog edits in place.
  lib::color& back_custom_color() { return back_custom_color_; }

  // ---- mask, safe area, grid, counters

  void toggle_mask();
  bool mask_shown() const { return mask_shown_; }
  std::int32_t safe_area_type() const { return mask_shown_ ? safe_area_type_ : 0; }
  void set_safe_area_type(std::int32_t t);
  std::int32_t mask_type() const { return mask_shown_ ? mask_type_ : 0; }
  void set_mask_type(std::int32_t t);
  math::point2<std::int32_t> mask_size() const { return mask_size_; }
  void set_mask_size(std::int32_t w, std::int32_t h);
  void toggle_grid() { grid_visible_ = !grid_visible_; }
  bool grid_visible() const { return grid_visible_; }
  std::int32_t counter_type() const { return counter_type_; }
  void set_counter_type(std::int32_t t) { counter_type_ = t; }
  std::int32_t counter2_type() const { return counter2_type_; }
  void set_counter2_type(std::int32_t t) { counter2_type_ = t; }

  // ---- timing

  std::int32_t fps() const { return fps_; }
  void set_fps(std::int32_t n);
  std::int32_t default_fps() const { return default_cfps_; }
  void set_default_fps(std::int32_t n);
  std::int32_t length() const { return length_; }
  // automatic: a length that follows the layers rather than one the user typed.
  void set_length(std::int32_t n, bool automatic);
  bool length_fixed() const { return length_fixed_; }
  std::int32_t work_area_in() const { return work_area_in_; }
  std::int32_t work_area_out() const { return work_area_out_; }
  void set_work_area_in(std::int32_t a);
  void set_work_area_out(std::int32_t a);
  double current_frame() const { return current_frame_; }
  void set_current_frame(double x);
  bool can_drop_frames() const { return can_drop_frames_; }
  void set_can_drop_frames(bool b) { can_drop_frames_ = b; }
  bool toggle_can_drop_frames() { return can_drop_frames_ = !can_drop_frames_; }
  std::int32_t loop_mode() const { return loop_mode_; }
  void set_loop_mode(std::int32_t m) { loop_mode_ = m; }
  std::int32_t frame_base() const { return frame_base_; }
  void set_frame_base(std::int32_t v) { frame_base_ = v != 0 ? 1 : 0; }
  std::int32_t default_frame_base() const { return default_frame_base_; }
  void set_default_frame_base(std::int32_t v) { default_frame_base_ = v != 0 ? 1 : 0; }
  // Of a frame at a rate x100; rate 0 is the composition's.
  std::string timecode_string(std::int32_t frame, std::int32_t rate) const;

  // ---- timeline edits (the composition keeps at least 10 frames)

  // What the timeline shows while its end and start handles are dragged.
  std::int32_t clamped_length(std::int32_t n) const;
  std::int32_t clamped_trim(std::int32_t n) const;
  // Removes n frames from the start (a negative n adds them), moving everything earlier.
  void trim_start(std::int32_t n);
  // Trims so that the earliest layer start becomes frame 0.
  void trim_leading_gap();
  void fit_length_to_layers();
  void work_area_in_to_previous_boundary();
  void work_area_out_to_next_boundary();
  void workarea_set_to_selection();
  void shift_layer(std::int32_t index, std::int32_t frames);
  void shift_selected_layers(std::int32_t frames);
  // Layer a's in point goes to layer b's out frame; the length and work area grow to hold it.
  void position_layer_after(std::int32_t a, std::int32_t b);
  // The selected layers' start frames in ascending index order.
  std::vector<std::int32_t> align_snapshot() const;
  enum align_edge { align_begin, align_end, align_in, align_out };
  // Puts that edge of every selected layer at the play head; recorded for undo.
  void align_at_current(align_edge edge);
  void layer_align_begin() { align_at_current(align_begin); }
  void layer_align_end() { align_at_current(align_end); }
  void layer_align_in() { align_at_current(align_in); }
  void layer_align_out() { align_at_current(align_out); }
  // The one selected layer moves by frames; recorded for undo.
  void layer_shift(std::int32_t frames);
  void layer_shift_left() { layer_shift(-1); }
  void layer_shift_right() { layer_shift(1); }
  bool can_position_after() const;
  // Chains the selected layers in time from the lowest up; recorded for undo.
  void layer_position_after();
  bool selected_layer_is_still() const;
  // The selected still layer plays the frames from .. to.
  void fit_still_layer_to(std::int32_t from, std::int32_t to);
  void layer_resize_to_timeline() { fit_still_layer_to(0, length_); }
  void layer_resize_to_workarea() { fit_still_layer_to(work_area_in_, work_area_out_); }
  bool can_resize_to_mask() const;
  void layer_resize_to_mask();

  // ---- view

  std::int32_t zoom_percent() const { return zoom_percent_; }
  math::point2<double> pan() const { return pan_; }
  void set_pan(math::point2<double> p) { pan_ = p; }
  double zoom() const;
  double vertical_zoom() const { return zoom_percent_ / 100.0; }
  bool aspect_correction() const { return aspect_correction_; }
  void set_aspect_correction(bool b) { aspect_correction_ = b; }
  double pixel_aspect() const { return aspect_correction_ ? aspect_ : 1.0; }
  // The stored aspect, used while correction is on.
  double aspect() const { return aspect_; }
  void set_pixel_aspect(double x);
  std::int32_t cache_resolution() const { return cache_resolution_; }
  void set_cache_resolution(std::int32_t r);
  void cycle_cache_resolution();
  bool caching_disabled() const { return disable_caching_; }
  void toggle_disable_caching_globally();
  std::int32_t stereo_eye() const { return stereo_eye_; }
  void set_stereo_eye(std::int32_t e) { stereo_eye_ = e; }
  std::int32_t stereo_view() const { return stereo_view_; }
  void set_stereo_view(std::int32_t v) { stereo_view_ = v; }
  bool switch_views() const { return switch_views_; }
  void switch_stereo_views() { switch_views_ = !switch_views_; }
  bool mask_transforms_enabled() const { return mask_transforms_enabled_; }
  void set_mask_transforms_enabled(bool b) { mask_transforms_enabled_ = b; }

  // ---- view geometry: composition pixels (origin at the centre) and view pixels (window
  // pixels from the centre of the viewer area); the pan is taken to whole pixels.

  void increase_zoom_factor();
  void decrease_zoom_factor();
  void reset_zoom_factor() { zoom_percent_ = 100; }
  void set_zoom(double scale);
  math::point2<std::int32_t> pan_rounded() const;
  void set_pan_point(std::int32_t x, std::int32_t y) { pan_ = {double(x), double(y)}; }
  void reset_pan_position() { pan_ = {0.0, 0.0}; }
  math::point2<std::int32_t> image_to_view(math::point2<std::int32_t> p) const;
  // The pan is not applied.
  void view_to_image(math::point2<std::int32_t>& p) const;
  math::point2<std::int32_t> displayed_mask_size() const;
  // A box centred on the composition centre holding every visible layer.
  void composition_extent(std::int32_t& width, std::int32_t& height) const;
  math::rect composition_bounds() const;
  // Toggles between actual size centred and the whole extent fitted into width x height.
  void zoom_to_fit(std::int32_t width, std::int32_t height);
  void offset_layer(std::int32_t index, math::point2<std::int32_t> offset);
  void offset_selected_layers(math::point2<std::int32_t> offset);
  // The size a new or resized layer takes from the stack below the selected layer.
  math::point2<std::int32_t> reference_layer_size() const;
  // These record a layer move for undo.
  void reset_layer_position();
  void nudge_selected_layers(std::int32_t dx, std::int32_t dy);
  void layer_half_width_left();
  void layer_half_width_right();
  void layer_half_height_up();
  void layer_half_height_down();

  // ---- interface panels (window and full-screen values)

  bool pp_visible() const;
  void set_pp_visible(bool b);
  void toggle_pp_visible();
  math::point2<double> pp_position() const;
  void set_pp_position(math::point2<double> p);
  std::int32_t pp_tab() const { return pp_tab_; }
  void set_pp_tab(std::int32_t t);
  bool infobar_visible() const;
  void toggle_infobar();
  bool timeline_visible() const;
  void set_timeline_visible(bool b);
  void toggle_timeline();
  bool pv_tooltip_enabled() const;
  void toggle_pv_tooltip();
  bool metadata_visible() const;
  math::point2<double> metadata_pos() const;
  std::int32_t metadata_width() const;
  std::int32_t metadata_height() const;
  void set_metadata_width(std::int32_t w);
  void set_metadata_height(std::int32_t h);
  void set_metadata_pos(math::point2<double> p);
  void set_metadata_view(bool visible);
  void toggle_metadata_visible();
  // After the settings are read: the metadata viewer never opens by itself.
  void hide_metadata_viewers() { metadata_visible_ = fs_metadata_visible_ = false; }
  std::int32_t layer_rows_shown() const { return layer_rows_shown_; }
  std::int32_t layer_rows_remembered() const { return layer_rows_remembered_; }
  void toggle_layer_stack();
  // Rows clamped to 0..layer count; a positive remember also becomes the remembered count.
  void set_layer_rows(std::int32_t rows, std::int32_t remember);

  // ---- external output

  bool ext_output_active() const;
  std::int32_t ext_device() const { return ext_device_; }
  void set_ext_device(std::int32_t d);
  std::int32_t ext_alpha() const { return ext_alpha_; }
  void set_ext_alpha(std::int32_t a);
  void toggle_ext_device();

  // ---- preferences

  std::int32_t default_alpha_type() const { return default_alpha_type_; }
  void set_default_alpha_type(std::int32_t a) { default_alpha_type_ = a; }
  bool vsync() const { return vsync_; }
  bool toggle_vsync() { return vsync_ = !vsync_; }
  std::int32_t vsync_cpu_use() const { return vsync_cpu_use_; }
  void set_vsync_cpu_use(std::int32_t v) { vsync_cpu_use_ = v; }
  std::int32_t vsync_method() const { return vsync_method_; }
  void set_vsync_method(std::int32_t v) { vsync_method_ = v; }
  bool spb_enabled() const { return spb_enabled_; }
  void toggle_spb_enabled() { spb_enabled_ = !spb_enabled_; }
  bool automatic_preload() const { return automatic_preload_; }
  void toggle_automatic_preload() { automatic_preload_ = !automatic_preload_; }
  bool continue_playback_after_drag() const { return continue_playback_after_drag_; }
  void toggle_continue_playback_after_drag() {
    continue_playback_after_drag_ = !continue_playback_after_drag_;
  }
  bool parallel_preload() const { return parallel_preload_; }
  void toggle_parallel_preload() { parallel_preload_ = !parallel_preload_; }
  std::int32_t volume() const;
  void set_volume(std::int32_t v);
  const text_attr& default_text_attr() const { return default_text_attr_; }
  void set_default_text_attr(const text_attr& a) { default_text_attr_ = a; }
  std::map<std::string, img::lookup_table>& lookup_table_map() { return lookup_table_map_; }
  std::map<std::string, std::string>& user_variables() { return user_variables_; }
  std::uint64_t composition_hash() const { return composition_hash_; }
  // A fingerprint of the composition as the composition hash takes it (look-up tables by
  // name only), computed afresh and not kept: the player compares it between frames to tell
  // whether the picture may have changed.
  std::uint64_t shown_digest() const;

  // Brush.
  std::int32_t brush_size() const { return brush_size_; }
  std::int32_t brush_softness() const { return brush_softness_; }
  std::int32_t brush_spacing() const { return brush_spacing_; }
  lib::color brush_color() const { return brush_color_; }
  void set_brush_color(lib::color c) { brush_color_ = c; }
  std::int32_t brush_opacity() const;
  // Clamped to 5..400; the stamps stay.
  void set_brush_spacing(std::int32_t spacing);
  // Percent of the colour's alpha byte: percent x 2.55 rounded, clamped to 0..255; red, green
  // and blue stay.
  void set_brush_opacity(std::int32_t percent);
  // Clamped to 1..400 and 0..100; a change empties the stamps.
  void set_brush_size(std::int32_t size);
  void set_brush_softness(std::int32_t softness);
  // Empties the 16 quarter-pixel stamps; each is rebuilt when next used.
  void rebuild_brush_stamps();
  img::image& brush_preview_stamp();
  // The one selected layer is visible and has a canvas to paint at the displayed frame.
  bool can_paint() const;
  bool can_clear_canvas() const;
  // Records the canvas as it is for undo; nothing is painted.
  void brush_stroke_begin();
  // Paints (or erases) one stamp at a window point measured from the viewer area's centre.
  void paint_brush_at(math::point2<double> offset, bool erase);
  void clear_canvas();
  // Each sets the mode on every selected layer and records the change for undo.
  void apply_blend_mode(std::int32_t mode);
  void apply_alpha_mode(std::int32_t mode);
  void apply_depth_mode(std::int32_t mode);

  // Pixel aspects remembered per image size.
  double default_aspect_for_size(std::int32_t width, std::int32_t height) const;
  std::map<size_key, double>& default_aspects() { return default_aspect_; }
  void prune_default_aspects();
  // Remembers the aspect for sources of the size; an aspect of 1 or below 0 forgets it.
  void set_default_aspect(std::int32_t width, std::int32_t height, double aspect);

  std::shared_ptr<undo_action>& current_undo() { return current_undo_; }
  // ---- undo (state/undo.h): the single slot
  // Replaces (and releases) the pending record.
  void set_undo(std::shared_ptr<undo_action> action);
  // Enabled predicate of the undo command: a pending record that still applies.
  bool can_undo() const;
  // The pending record's caption, or the text of "undo" when there is none.
  std::u16string undo_label() const;
  // Applies the pending record; empties the slot when it is used up.
  void undo();

  // ---- layers and selection

  std::size_t layer_count() const { return layers_.size(); }
  std::size_t selection_size() const { return selection_.size(); }
  bool has_selection() const { return !selection_.empty(); }
  bool has_several_selected() const { return selection_.size() > 1; }
  bool has_single_selection() const { return selection_.size() == 1; }
  // The index must be below layer_count().
  track_info& layer_at(std::size_t i) { return layers_[i]; }
  const track_info& layer_at(std::size_t i) const { return layers_[i]; }
  // layer_count() when no layer has the id.
  std::size_t index_of_layer_id(std::int32_t id) const;
  // The one selected index; layer_count() when none or several are selected.
  std::size_t selected_layer_index() const;
  bool is_layer_selected(std::int32_t i) const { return selection_.count(i) != 0; }
  std::set<std::int32_t> selection() const { return selection_; }
  void select_layer(std::size_t i);
  void toggle_layer_selected(std::int32_t i);
  void extend_selection_to(std::int32_t k);
  void select_previous_wrapping();
  void select_next_wrapping();
  void move_layer(std::int32_t i, std::int32_t places);
  // Inserts a copy at the top and fits the composition to a first layer; always true.
  bool add_layer(const track_info& layer, bool apply_default_aspect);
  void split_layer_at(std::size_t i, std::int32_t frame);
  bool can_split_at_current_frame() const;
  void new_composition();
  void reset_all_frame_states();
  void rescan_versions();
  void mark_changed_frames(const std::string& path);

  void layer_select_up();
  void layer_select_down();
  void layer_select_first();
  void layer_select_last();
  void layer_select_none() { selection_.clear(); }
  void layer_select_all();
  void layer_select_group();
  void layer_move_selected_up();
  void layer_move_selected_down();
  void layer_duplicate();
  void layer_duplicate_and_split();
  void layer_delete_all();
  // Inserts a copy at index i (0 the top) and selects it alone.
  void insert_layer_at(std::size_t i, const track_info& layer);
  // Removes the selected layers; the undo slot then holds them.
  void layer_delete_selected();
  // The selected layers' start frames, from the first of both, until either runs out.
  void restore_selected_starts(const std::vector<std::int32_t>& starts);
  void update_all_layers();

  // ---- playback

  // One clock step of the main loop: elapsed seconds since the previous one; hold while a
  // drag runs or a field has the keyboard focus.
  void advance(double elapsed, bool hold);
  bool is_playing() const { return playing_; }
  bool is_forward() const { return forward_; }
  bool is_playing_forward() const { return playing_ && forward_; }
  bool is_playing_backward() const { return playing_ && !forward_; }
  void play_forward();
  void play_backward();
  void toggle_pause();
  void reverse_playback_direction();
  void first_frame();
  void last_frame();
  void prev_frame();
  void next_frame();
  void toggle_repeat();
  void increase_fps();
  void decrease_fps();
  void workarea_set_begin();
  void workarea_set_end();
  // The time whose picture is shown: a play head at the length shows the last frame.
  double display_frame() const;
  void preload_frame(std::int32_t f);
  void preload_ahead();
  void preload_around();
  void preload_visible_from_current();
  void restart_preload();
  void preload_all_layers();
  bool any_layer_has_audio() const;
  // The mix of the last tick, as written to the sound ring.
  const std::vector<std::uint8_t>& audio_mix() const { return audio_mix_; }

  // ---- opening media (open_media.cpp)

  // Null restores the layers' own loaders; the table outlives the state.
  void set_media_loaders(const media_loader_table* loaders);
  // One second of frames at the composition rate, at least 1.
  double still_length() const;
  // Fills the scratch layer from the path; false when nothing opens it.
  bool open_source(const std::string& path, bool still_image, track_info& layer);
  // A new top layer; place_after starts it at the selected layer's out frame.
  bool open_layer(const std::string& path, bool still_image, bool place_after, bool other_eye);
  bool open_frame_range(const std::string& path, const std::string& ranges);
  bool open_forced_sequence(const std::string& path);
  bool can_replace_with_neighbour() const;
  void replace_with_neighbour_file(bool previous);
  bool can_rescan_sequence() const;
  // Lists the sequence's files again; the layer must be one of the stack's.
  void rescan_sequence(track_info& layer);
  void rescan_selected_sequence();
  void rescan_watched_sequences();
  // The selected layer takes the source opened from the path and keeps its placement,
  // timing and colour; false, with the layer as it was, when nothing opens or none is selected.
  bool replace_selected_source(const std::string& path, bool still_image);
  // Every layer's source looked for in the folder; without also_existing only missing ones.
  void relocate_layers(const std::string& folder, bool also_existing);
  // Every selected layer's source looked for in the folder, even where its file exists.
  void replace_selected_sources(const std::string& folder);

  // ---- layers not opened from a file, conversions, stereo pairs (special_layers.cpp)

  bool new_adjustment_layer();
  bool new_brush_layer();
  bool new_brush_sequence_layer();
  void copy_geometry_from_below(track_info& layer) const;
  bool add_text_layer(std::int32_t width, std::int32_t height, std::int32_t frames,
                      const std::u16string& text);
  bool add_default_text_layer(const std::u16string& text);
  bool add_video_input_layer(const std::shared_ptr<video_input_device>& device);
  bool add_layer_from_clipboard(const img::image& picture);
  bool can_embed_layer() const;
  void embed_layer();
  bool can_expand_into_layers() const;
  void expand_into_layers();
  bool can_add_other_stereo_view() const;
  void add_other_stereo_view();
  // The translated key with the number for its placeholder.
  static std::string make_layer_name(const std::string& key, std::int32_t number);

  // ---- composition hash, look-up tables, counters (composition_hash.cpp)

  void recompute_composition_hash();
  void store_lookup_table(const std::string& name, const img::lookup_table& table);
  void merge_lookup_tables(const std::map<std::string, img::lookup_table>& tables);
  std::size_t erase_lookup_table(const std::string& name);
  // Drops from the map every table that no layer's transfer names.
  void remove_unused_lookup_tables(std::map<std::string, img::lookup_table>& tables) const;
  std::string counter_text();
  std::string counter2_text();
  std::string counter_text_for(std::int32_t type);

 private:
  // The composition hash's fold; the look-up tables by name only unless whole_tables.
  std::uint64_t fold_composition(bool whole_tables) const;

  // The stored records read and write the members directly, in their stored order.
  friend class settings_view;
  friend class composition_view;

  class layer_view_adapter final : public layer_state {
   public:
    explicit layer_view_adapter(const state& s) : s_(s) {}
    double display_frame() const override { return s_.display_frame(); }
    std::int32_t cache_resolution() const override { return s_.cache_resolution(); }
    bool caching_disabled() const override { return s_.caching_disabled(); }

   private:
    const state& s_;
  };

  bool fullscreen() const { return services_->is_fullscreen(); }
  void stop() { playing_ = false; }
  // Keeps the work area and the play head inside a length that just changed.
  void clamp_to_length();
  void grow_rows();
  void fit_to_first_layer(const track_info& layer);
  std::int32_t splittable_layer(std::int32_t f) const;
  void mix_layers(double speed);
  void follow_grown_layer(std::int32_t end);
  void insert_layer_copy(std::size_t i, track_info layer);

  state_services* services_;
  layer_services* layer_ops_;
  layer_view_adapter layer_view_{*this};

  // ---- the record, in its stored order
  std::int32_t view_type_ = vkr::view_rgb;
  std::int32_t back_color_index_ = back_color_black;
  lib::color back_custom_color_{255, 54, 58, 69};
  std::int32_t default_back_color_ = back_color_black;
  lib::color default_back_custom_color_{255, 54, 58, 69};
  bool mask_shown_ = false;
  std::int32_t safe_area_type_ = safe_area_blue;
  std::int32_t mask_type_ = mask_transparent;
  math::point2<std::int32_t> mask_size_{720, 576};
  bool grid_visible_ = false;
  std::int32_t counter_type_ = tc_timecode;
  std::int32_t counter2_type_ = tc_frame;
  bool playing_ = false;
  bool forward_ = true;
  std::int32_t loop_mode_ = 2;  // 0 play once, 1 ping-pong, 2 loop
  std::int32_t fps_ = 2500;
  std::int32_t default_cfps_ = 2500;
  bool can_drop_frames_ = false;
  std::int32_t length_ = 250;
  std::int32_t work_area_in_ = 0;
  std::int32_t work_area_out_ = 250;  // exclusive
  double current_frame_ = 0.0;
  std::int32_t zoom_percent_ = 100;
  math::point2<double> pan_{0.0, 0.0};
  std::vector<track_info> layers_;  // index 0 is the top
  std::set<std::int32_t> selection_;
  std::int32_t layer_rows_shown_ = 0;
  std::int32_t layer_rows_remembered_ = 0;
  std::int32_t default_alpha_type_ = 3;
  std::map<size_key, double> default_aspect_;
  bool pp_visible_ = false;
  math::point2<double> pp_position_{1.0, 1.0};
  std::int32_t pp_tab_ = 0;
  bool vsync_ = false;
  std::int32_t frame_base_ = 0;
  std::int32_t default_frame_base_ = 0;
  std::int32_t ext_device_ = 1;  // DeckLink
  std::int32_t ext_alpha_ = 0;   // no key
  bool infobar_visible_ = true;
  std::int32_t volume_ = 100;
  bool aspect_correction_ = false;
  double aspect_ = 1.0666667;  // a decimal constant, not 16 / 15
  std::int32_t cache_resolution_ = cache_full;
  std::int32_t brush_size_ = 2;
  std::int32_t brush_softness_ = 0;
  std::int32_t brush_spacing_ = 5;
  lib::color brush_color_{255, 255, 255, 255};
  std::array<img::image, 16> brush_stamps_;
  std::int32_t vsync_cpu_use_ = vsync_low_cpu;
  std::int32_t vsync_method_ = vsync_waitvb;
  bool spb_enabled_ = false;
  std::shared_ptr<undo_action> current_undo_;
  bool automatic_preload_ = false;
  bool timeline_visible_ = true;
  bool pv_tooltip_enabled_ = true;
  bool fs_timeline_visible_ = false;
  bool fs_infobar_visible_ = true;
  bool fs_pp_visible_ = false;
  math::point2<double> fs_pp_pos_{1.0, 1.0};
  bool fs_pv_tooltip_enabled_ = false;
  bool mask_transforms_enabled_ = false;
  std::map<std::string, img::lookup_table> lookup_table_map_;
  text_attr default_text_attr_;
  std::uint64_t composition_hash_ = 0;
  std::int32_t stereo_eye_ = 0;
  std::int32_t stereo_view_ = stereo_anaglyph;
  bool switch_views_ = false;
  bool length_fixed_ = false;
  bool continue_playback_after_drag_ = false;
  bool disable_caching_ = false;
  std::map<std::string, std::string> user_variables_;
  bool metadata_visible_ = false;
  math::point2<double> metadata_pos_{0.1, 0.9};
  std::int32_t metadata_width_ = 512;
  std::int32_t metadata_height_ = 512;
  bool fs_metadata_visible_ = false;
  math::point2<double> fs_metadata_pos_{0.1, 0.9};
  std::int32_t fs_metadata_width_ = 512;
  std::int32_t fs_metadata_height_ = 512;
  bool parallel_preload_ = false;
  std::uint32_t creation_timestamp_ = static_cast<std::uint32_t>(std::time(nullptr));

  const media_loader_table* media_loaders_ = nullptr;

  // ---- the clock's own: the mix of one tick and the write position seen at the last one
  std::vector<std::uint8_t> audio_mix_;
  std::vector<std::uint8_t> layer_block_;
  std::uint32_t previous_write_position_ = 0;
  // Playing one frame a tick: what a late tick could not show, for the next early one.
  double held_over_ = 0.0;
};

// The program's one state, made on first use (never before the program needs it).
state& global_state();

}  // namespace vkr
