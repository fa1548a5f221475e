// The interface core: renders the one canvas the presenter shows, lays the panels out in it,
// finds the handler under the pointer, dispatches presses, releases, moves and wheel turns,
// runs drags with mouse capture, chooses the cursor, times the hover tooltip and turns keys
// into key bindings. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/key_names.h"
#include "foundation/color.h"
#include "foundation/image.h"
#include "shell/ui/toolkit.h"

namespace ui {

// The viewer: it composes into the canvas above the panels.
class view_area {
 public:
  // Draws into the canvas (its height is that of the viewer) and, while an external output
  // runs, into output. px and py: the parity of the canvas's first screen column and row.
  virtual void draw_view(img::image& canvas, img::image& output, int px, int py) = 0;
  // The handler under the point, or null; anchor is the panels' reference point.
  virtual mouse_handler* hit_test(point p, point anchor, point size) = 0;
  // What the view shows that changes from one frame to the next by itself, folded into a
  // number that changes with it (the info bar's measured frame rate and memory load), as a draw now
  // would show it; and the measurement of a frame that is not drawn, taken as a draw takes it.
  virtual std::uint64_t changing_by_itself() { return 0; }
  virtual void frame_not_drawn() {}

 protected:
  ~view_area() = default;
};

// The panels of the main window; any may be absent. The bars and the track area are hit-tested
// and painted at the anchor; the floating panels are hit-tested at the origin (0, 0), which
// is where their positions start, and painted with the anchor.
struct panel_set {
  ui_object* option_area = nullptr;
  ui_object* control_area = nullptr;         // the window's transport bar
  ui_object* second_control_area = nullptr;  // shown over the viewer with the timeline hidden
  ui_object* timeline_area = nullptr;
  ui_object* track_area = nullptr;
  ui_object* metadata_viewer = nullptr;
  ui_object* property_panel = nullptr;
  view_area* viewer = nullptr;
};

// What the core asks of the main window, the player state and the key bindings.
class core_host {
 public:
  // Main window.
  virtual point client_size() = 0;
  virtual point cursor_client_point() = 0;
  // None: the default arrow.
  virtual void set_cursor(cursor_handle shape) = 0;
  virtual void capture_mouse() = 0;
  virtual void release_mouse() = 0;

  // Player state: the settings of the layout (their full-screen variants in full screen).
  virtual bool timeline_visible() = 0;
  virtual bool infobar_visible() = 0;
  // The secondary playback buttons.
  virtual bool spb_enabled() = 0;
  virtual int layer_count() = 0;
  // Rows the layer stack shows.
  virtual int layer_stack_rows() = 0;
  // Every layer forgets its per-frame states; or only those of frames read from path.
  virtual void reset_frame_states() = 0;
  virtual void mark_changed_frames(const std::string& path) = 0;
  // The overview strip at the bottom of the canvas.
  virtual void draw_timeline_markers(img::image& canvas) = 0;

  // Key bindings: a copy of the command texts bound to the key code; false when unbound.
  virtual bool commands_for_key(vkr::key_code code, std::vector<std::string>& commands) = 0;
  virtual void run_command_text(const std::string& text) = 0;

 protected:
  ~core_host() = default;
};

// The virtual keys the core handles itself.
inline constexpr std::int32_t key_escape = 27;
inline constexpr std::int32_t key_enter = 13;

// Where the panels lie in a canvas of a size.
struct panel_layout {
  int rows = -1;  // track rows; -1 with the timeline hidden
  point anchor;   // x half the width; the viewer ends at y
};

// The main window's own layout and mouse routing, when the window provides them.
class main_mouse_router {
 public:
  virtual panel_layout layout(point size) = 0;
  // Never null; also decides whether the secondary transport bar is live.
  virtual mouse_handler* dispatch_main_mouse(point p, point size) = 0;
  virtual bool secondary_bar_live() const = 0;

 protected:
  ~main_mouse_router() = default;
};

class interface_core {
 public:
  // Tooltip timing, milliseconds: the first delay after start-up, the delay on a handler, the
  // delay after a shown tooltip was left; and the movement a shown tooltip survives.
  static constexpr std::int32_t first_tooltip_delay = 2400;
  static constexpr std::int32_t tooltip_delay = 600;
  static constexpr std::int32_t tooltip_again_delay = 1200;
  static constexpr int hover_tolerance = 8;
  // A press_drag_on_move press starts its drag past this many pixels in x or y.
  static constexpr int drag_threshold = 4;

  // Panel geometry and colours.
  static constexpr int track_row_height = 20;
  static constexpr int panel_header_height = 74;
  static constexpr int infobar_height = 3;
  static constexpr lib::color separator_color{255, 108, 116, 138};
  static constexpr lib::color panel_color{255, 54, 58, 69};

  interface_core(core_host& host, const panel_set& panels);
  interface_core(const interface_core&) = delete;
  interface_core& operator=(const interface_core&) = delete;

  // Null: the core lays out and routes by itself.
  void set_router(main_mouse_router* router) { router_ = router; }

  img::image& canvas() { return canvas_; }
  img::image& output_image() { return output_; }
  bool drag_active() const { return drag_ != nullptr; }

  // One frame of the interface: the canvas resized to width x height, the panels painted,
  // then the drag's feedback or, with hover allowed, the hover state and the tooltip. origin:
  // the client area's top-left in screen coordinates; pointer: in client coordinates.
  void render_canvas(int width, int height, point origin, point pointer, bool hover);
  void paint_panels(img::image& canvas, img::image& output, int px, int py);
  // Takes over the repaint request and the paths noted by the frame cache.
  void apply_repaint_requests();

  panel_layout layout(point size);
  // Never null.
  mouse_handler* handler_at(point p);
  // Lays the panels out, stores the anchor and asks them top first; never null.
  mouse_handler* dispatch_main_mouse(point p, point size);
  point anchor() const { return anchor_; }

  void pointer_moved(point p);
  void button_pressed(int button, point p, bool double_click);
  void button_released(int button, point p);
  void wheel_turned(point p, std::int32_t delta, int axis);
  // Escape during a drag, or the window's cancel mode.
  void cancel_drag();

  // The idle tick's elapsed time.
  void count_down_tooltip(std::uint32_t milliseconds);
  // Milliseconds until the tooltip of the handler under a resting pointer is due, which the
  // idle sleep must not pass; no_hover_step when none is counting down.
  static constexpr std::uint32_t no_hover_step = 0xFFFFFFFFu;
  std::uint32_t next_hover_step_ms() const;

  // Alpha, red, green, blue of the canvas pixel; opaque black outside the canvas.
  lib::color read_canvas_pixel(point p) const;

  // A key went down; modifiers: the platform's modifier bits at the event. The key code is
  // the virtual key plus vkr::key_shift, key_ctrl and key_alt. True when a key binding ran.
  bool on_key_down(std::int32_t virtual_key, unsigned modifiers);
  bool run_key_binding(vkr::key_code code);

  // Hover state, for the panels that show it.
  mouse_handler* hovered() const { return hovered_; }
  point tooltip_point() const { return tooltip_point_; }
  std::int32_t tooltip_countdown() const { return countdown_; }

 private:
  void set_cursor_for(mouse_handler* handler, point p);
  void hover_reset(mouse_handler* handler, point p);
  void track_hover(mouse_handler* handler, point p);
  void start_drag(mouse_handler* handler, int button, point p);
  void wait_at_least(std::int32_t milliseconds);

  core_host& host_;
  panel_set panels_;
  main_mouse_router* router_ = nullptr;
  null_mouse_handler null_handler_;
  cancel_focus_mouse_handler cancel_focus_handler_;

  img::image canvas_;
  img::image output_;

  std::shared_ptr<drag_handler> drag_;
  int drag_button_ = 0;
  bool press_pending_ = false;
  int pending_button_ = 0;
  point pending_point_;

  mouse_handler* hovered_ = nullptr;  // compared, and asked only right after a hit test
  point tooltip_point_;
  point last_point_;
  std::int32_t countdown_ = first_tooltip_delay;  // the tooltip shows while negative

  mouse_handler* wheel_target_ = nullptr;  // only compared
  std::int32_t wheel_remainder_[2] = {0, 0};
  std::int32_t wheel_step_seen_[2] = {0, 0};

  point anchor_;
  bool second_bar_shown_ = false;  // the last dispatch found the pointer in its zone
};

// Where the timeline and the track area put their frame scale in a panel of that width.
int track_column_offset(int width);

}  // namespace ui
