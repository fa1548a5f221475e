// The main window's glue between the player state and the window: how the client area is
// divided between the viewer and the bars below it, which panel gets the mouse, the border
// that resizes the layer rows, window points in composition pixels, the size that shows the
// whole picture, the frame wait and the playback tick, and the small functions that the
// commands, menus and panels bind. UI thread only, but for request_repaint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "commands/main_commands.h"
#include "foundation/color.h"
#include "foundation/image.h"
#include "shell/main/frame_pacing.h"
#include "shell/ui/interface_core.h"
#include "shell/ui/toolkit.h"
#include "state/state.h"

namespace vkr::app {

// Layout of the bars below the viewer, in pixels.
inline constexpr int layer_row_height = 20;
inline constexpr int bar_height = 74;            // without the layer rows, while the timeline shows
inline constexpr int strip_height = 3;           // the thin strip when the timeline is hidden
inline constexpr int border_zone = 3;            // the border handler is hit closer than this
inline constexpr int secondary_bar_rise = 80;    // the secondary bar's zone above the viewer's end
inline constexpr int secondary_bar_reach = 240;  // and on either side of the centre

// Rows of the layer stack shown (-1 with the timeline hidden) and the viewer's height for a
// client size.
struct main_layout {
  std::int32_t rows = -1;
  std::int32_t viewer_height = 0;
};
main_layout compute_main_layout(const vkr::state& s, ui::point size);

// The property panel as the window uses it; the panel fills it in.
class property_panel_object : public ui_object, public vkr::property_panel_tabs {
 public:
  // Rebuilds the tab shown when the state's tab differs from it.
  virtual void sync_tab() = 0;
};

// The panels of the main window, each optional. The bars and the track area are asked with
// the origin (half the width, the viewer's height), the floating panels with (0, 0).
struct glue_panels {
  ui::view_area* viewer = nullptr;
  ui_object* option_area = nullptr;
  ui_object* control_area = nullptr;         // the window's transport bar
  ui_object* second_control_area = nullptr;  // over the viewer while the timeline is hidden
  ui_object* timeline_area = nullptr;
  ui_object* track_area = nullptr;
  ui_object* metadata_viewer = nullptr;
  property_panel_object* property_panel = nullptr;
};

class main_window_glue;

// The border between the viewer and the bars: a double click toggles the layer stack (or
// shows the hidden timeline), a drag resizes the rows.
class track_max_mouse_handler final : public ui::mouse_handler {
 public:
  track_max_mouse_handler(vkr::state& s, const main_window_glue& glue) : s_(s), glue_(glue) {}
  int press(int button, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void click(int button, ui::point p, bool double_click) override;
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point p) override;
  std::u16string tooltip(ui::point p) override;

 private:
  vkr::state& s_;
  const main_window_glue& glue_;
};

// One drag of the border: 20 pixels up shows one row more, halves away from zero; a cancel
// restores the rows shown when the drag began.
class track_max_drag_handler final : public ui::drag_handler {
 public:
  track_max_drag_handler(vkr::state& s, std::int32_t remembered_rows, std::int32_t start_rows)
      : s_(s), remembered_rows_(remembered_rows), start_rows_(start_rows) {}
  void begin(ui::point p) override { start_ = p; }
  void move(ui::point p) override;
  void end(ui::point p) override { move(p); }
  void cancel() override;
  ui::cursor_handle cursor(ui::point p) override;
  void paint(ui::point, img::image&) override {}

 private:
  vkr::state& s_;
  ui::point start_{0, 0};
  std::int32_t remembered_rows_;
  std::int32_t start_rows_;
};

class main_window_glue final : public vkr::window_glue,
                               public vkr::property_panel_tabs,
                               public ui::main_mouse_router {
 public:
  // The text dialog of new_text_layer: false when cancelled.
  using text_dialog = std::function<bool(std::string& text)>;

  explicit main_window_glue(vkr::state& s, glue_panels panels = {}, text_dialog ask_text = {});
  main_window_glue(const main_window_glue&) = delete;
  main_window_glue& operator=(const main_window_glue&) = delete;

  void set_panels(const glue_panels& panels) { panels_ = panels; }
  const glue_panels& panels() const { return panels_; }

  // ---- layout and the mouse

  // The handler that gets a mouse event at the point, never null; stores the layout.
  ui::mouse_handler* dispatch_main_mouse(ui::point p, ui::point size) override;
  ui::panel_layout layout(ui::point size) override;
  bool secondary_bar_live() const override { return secondary_bar_live_; }
  // Half the client width and the viewer's height of the last layout.
  ui::point main_view_extent() const { return view_extent_; }
  std::int32_t displayed_layer_rows() const { return displayed_layer_rows_; }
  ui::mouse_handler& fallback_handler() { return fallback_; }
  ui::mouse_handler& border_handler() { return track_max_; }

  // The point from the viewer's centre, and the composition pixel under it.
  ui::point window_to_view_offset(ui::point p, int width, int height) const;
  ui::point window_to_image(ui::point p, int width, int height) const;
  // The client size that shows the whole picture at the current zoom (width and height 0
  // when there is nothing to show); the height passed in decides the bars' height. Centres
  // the picture by its pan when no mask decides the size.
  void fit_window_size(int& width, int& height);
  void zoom_fit_window();
  void zoom_fit_mask();
  // The thin strip at the bottom of a canvas of the client's size, with the work area's
  // ends and the current frame marked.
  void draw_timeline_markers(img::image& canvas) const;

  // ---- the loop

  // tick_ms: since the last tick began, which tells how late this one runs (0: not known).
  frame_wait_plan frame_wait(std::uint32_t spent_ms, int present_mode, bool foreground,
                             std::uint32_t tick_ms = 0);
  int vsync_wait_mode() const;
  void tick_playback(double elapsed_seconds, bool hold);
  bool is_playing() const { return s_.is_playing(); }
  void sync_cache_resolution() const;
  void rescan_watched() { s_.rescan_watched_sequences(); }
  // Any thread.
  static void request_repaint();

  // ---- bound by the commands, menus and panels

  void reset_pan_and_zoom() override;
  void timeline_fit_all_layers() override;
  void timeline_trim_to_workarea() override;
  void toggle_property_panel() override { s_.toggle_pp_visible(); }
  bool property_panel_visible() const override { return s_.pp_visible(); }
  void toggle_metadata_viewer() override { s_.toggle_metadata_visible(); }
  bool metadata_viewer_visible() const override { return s_.metadata_visible(); }
  void new_text_layer() override;
  void internal_copy_color() override;
  // Shows the tab on the property panel, or only stores it while there is none.
  void select_tab(std::int32_t tab) override;

  // Shift held: cycles the channel's mode; otherwise toggles it. c outside 0..5: nothing.
  void click_channel_button(std::int32_t c, bool shift_down);
  // The same with the keyboard's Shift as it is now.
  void click_channel_button(std::int32_t c);
  void new_composition();
  void set_picked_color(lib::color c) { picked_color_ = c; }
  lib::color picked_color() const { return picked_color_; }
  bool any_layer_has_audio() const { return s_.any_layer_has_audio(); }
  // With exactly one layer selected: the file of the frame shown, or the file it reads;
  // otherwise empty.
  std::string selected_layer_frame_path(bool files_only) const;
  std::string selected_layer_path() const;

 private:
  ui::mouse_handler* ask(ui_object* object, ui::point p, ui::point origin, ui::point size,
                         ui::mouse_handler* r) const;

  vkr::state& s_;
  glue_panels panels_;
  text_dialog ask_text_;
  std::int32_t displayed_layer_rows_ = -1;
  ui::point view_extent_{0, 0};
  bool secondary_bar_live_ = false;
  lib::color picked_color_{255, 0, 0, 0};
  null_mouse_handler fallback_;
  track_max_mouse_handler track_max_{s_, *this};
  tick_schedule ticks_;
};

}  // namespace vkr::app
