// The viewer: the panel at the top of the main window that composes the current frame of the
// composition into the canvas and draws its guides, info bar and mask edit over it, and
// hands every composed frame to a running external output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/image.h"
#include "shell/ui/interface_core.h"
#include "state/state.h"
#include "viewer/frame_composer.h"
#include "viewer/frame_output.h"
#include "viewer/overlays.h"
#include "viewer/viewer_state.h"

namespace vkr {

// What the viewer leaves to the window and to the info bar, the mask edit, the about box and
// the mouse handling built over it; the defaults draw nothing and handle nothing.
class preview_hooks {
 public:
  virtual ~preview_hooks() = default;
  // Shift held or Caps Lock on, at the moment of the paint.
  virtual bool shift_latched() const { return false; }
  virtual bool window_in_foreground() const { return false; }
  // Info bar items and the mask size edit, painted at the info bar's origin (W / 2, H).
  virtual void paint_info_spots(img::image& /*canvas*/, math::point2<int> /*origin*/) {}
  virtual void paint_mask_edit(img::image& /*canvas*/, math::point2<int> /*origin*/) {}
  // Fills the 320 x 240 "BGRA" picture of the empty composition; variant 1 while an external
  // output is active.
  virtual void about_box(img::image& /*picture*/, int /*variant*/) {}
  virtual ui::mouse_handler* hit_test(ui::point /*p*/, ui::point /*anchor*/, ui::point /*size*/) {
    return nullptr;
  }
  // What the info bar shows that changes by itself, the measured frame rate (which follows
  // the frames whether or not they are drawn) and the memory load: what it would show now,
  // as a number, the draw that follows showing the same; and the measurement of a frame not
  // drawn.
  virtual std::uint64_t shown_by_itself() { return 0; }
  virtual void frame_not_drawn() {}
  // What the empty composition's about box shows that changes by itself (the news line,
  // which comes when its fetch has come), as a number.
  virtual std::uint64_t about_by_itself() { return 0; }
};

class preview_area final : public ui::view_area {
 public:
  static constexpr int infobar_height = 17;
  static constexpr lib::color infobar_color{153, 13, 50, 78};

  preview_area(viewer_state& state, frame_output& output, preview_hooks& hooks);
  preview_area(const preview_area&) = delete;
  preview_area& operator=(const preview_area&) = delete;

  // The viewer painted into canvas, which is the viewer's area (width x height); while an
  // external output runs that wants a frame larger than the view, the frame is composed into
  // output (resized as needed), handed on, and its centre shown. The parities are the
  // screen coordinates of the canvas's origin, modulo 2.
  void draw_view(img::image& canvas, img::image* output, int x_parity, int y_parity);
  void draw_view(img::image& canvas, img::image& output, int x_parity, int y_parity) override {
    draw_view(canvas, &output, x_parity, y_parity);
  }
  // The paint of an object without an output image: the canvas itself goes to the device.
  void paint(img::image& canvas) { draw_view(canvas, nullptr, 0, 0); }
  ui::mouse_handler* hit_test(ui::point p, ui::point anchor, ui::point size) override;
  std::uint64_t changing_by_itself() override {
    std::uint64_t h = state_.infobar_visible() ? hooks_->shown_by_itself() : 0;
    if (state_.layer_count() <= 0) h = h * 1099511628211u + hooks_->about_by_itself();
    return h;
  }
  void frame_not_drawn() override {
    if (state_.infobar_visible()) hooks_->frame_not_drawn();
  }

  // Selection frames and crop margins: during a layer drag, or with Shift (or Caps Lock) in
  // the foreground window while no pan drag runs.
  bool handles_shown() const;
  void compose_frame(img::image& image, bool handles, int x_parity, int y_parity) {
    composer_.compose_frame(image, handles, x_parity, y_parity);
  }
  // The composition at time t, for frame requests.
  void render_composition(img::image& image, double t) { composer_.render_composition(image, t); }

  viewer_state& state() { return state_; }
  // The hooks outlive the viewer, or are replaced before they go.
  void set_hooks(preview_hooks& hooks) { hooks_ = &hooks; }
  preview_hooks& hooks() { return *hooks_; }

  // Millisecond clock at the latest frame-rate measurement and the one before it.
  std::uint32_t paint_time = 0;
  std::uint32_t previous_paint_time = 0;
  bool pan_drag_active = false;
  bool layer_drag_active = false;
  // The client size given to the latest hit test.
  math::point2<int> last_extent{};

 private:
  viewer_state& state_;
  frame_output& output_;
  preview_hooks* hooks_;
  overlay_painters painters_;
  frame_composer composer_;
};

// A viewer over the given player state and the process's external output, owning its view
// of the state and its pointer input (viewer_input.h) with services that do nothing until
// the program sets its own; the program's viewer factory.
// version: the program's version text for the empty viewer's about box.
std::shared_ptr<ui::view_area> make_preview_area(state& s,
                                                 std::function<std::string()> version = {});

// What a viewer made by make_preview_area reaches in the window around it: the canvas as
// last shown (window coordinates, the viewer at the top left), the pixel text there and
// the text layer's dialog, and the window's focus. Empty members leave the defaults (opaque
// black, no text, no dialog, in the foreground). False when view was not made by make_preview_area.
struct viewer_links {
  std::function<lib::color(ui::point)> read_canvas_pixel;
  std::function<std::u16string(ui::point)> pixel_info;
  std::function<void(std::size_t)> edit_text_layer;
  // Whether the window has the focus; empty: always.
  std::function<bool()> window_in_foreground;
};
bool set_viewer_links(ui::view_area& view, viewer_links links);

// The program's viewer: over the program's player state and external output, with hooks that
// do nothing until the program sets its own. Made at the first call.
preview_area& process_viewer();

}  // namespace vkr
