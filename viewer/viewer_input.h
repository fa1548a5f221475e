// The viewer's pointer input: what lies under a point of the viewer (info spots, the news
// line, the selected layer's handles, the body), and the body's presses, clicks, wheel,
// cursor and tooltip, which start the drags of viewer_drags.h and layer_handles.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/ui/toolkit.h"
#include "state/state.h"
#include "viewer/layer_handles.h"
#include "viewer/preview_area.h"

namespace vkr {

// What the viewer's input asks of the parts of the program built over it: the info bar, the
// about box's news line, the context menu, the text dialog, the pixel text, the canvas and
// the window. The defaults answer nothing and do nothing.
class viewer_services {
 public:
  virtual ~viewer_services() = default;
  // Handler of the info spot under p, asked only in the info bar's strip.
  virtual ui::mouse_handler* info_spot_at(ui::point /*p*/, ui::point /*extent*/) { return nullptr; }
  // The empty viewer's news line: its text (empty when no feed is configured) and handler.
  virtual std::u16string news_text() { return {}; }
  virtual ui::mouse_handler* news_item() { return nullptr; }
  virtual void show_viewer_menu(ui::point /*p*/) {}
  // Opens the text dialog of the layer at that index.
  virtual void edit_text_layer(std::size_t /*index*/) {}
  // The pixel information shown as the viewer's tooltip.
  virtual std::u16string format_pixel_info(ui::point /*p*/) { return {}; }
  // Opaque black outside the canvas, or before anything was rendered.
  virtual lib::color read_canvas_pixel(ui::point /*p*/) { return {255, 0, 0, 0}; }
  virtual bool window_in_foreground() { return true; }
  // Runs a command by name; the default runs it through the program's command table.
  virtual void execute_command(const std::string& name);
};

// Shift (0), Ctrl (1), Alt (2), Caps Lock on (4), read now; Caps Lock acts as a latched
// Shift where the viewer says "shift_latched".
bool modifier_down(int which);
inline bool shift_latched() { return modifier_down(0) || modifier_down(4); }

// What every drag and handle of the viewer shares: the player state, the viewer's drag flags,
// the extent of the latest hit test and the services.
class viewer_input : public preview_hooks, public ui::mouse_handler {
 public:
  viewer_input(state& s, viewer_services& services);
  viewer_input(const viewer_input&) = delete;
  viewer_input& operator=(const viewer_input&) = delete;

  // The viewer whose pan and layer drag flags the drags switch (its own flags otherwise).
  void attach(preview_area& viewer);

  state& player() { return s_; }
  viewer_services& services() { return *services_; }
  void set_services(viewer_services& services) { services_ = &services; }
  // Half the client width and the viewer height, as the latest hit test got them.
  ui::point extent() const { return extent_; }
  ui::point client_size() const { return size_; }
  void set_extent(ui::point extent, ui::point size) {
    extent_ = extent;
    size_ = size;
  }
  // The viewer's centre: (extent.x, extent.y / 2).
  ui::point center() const { return {extent_.x, extent_.y / 2}; }
  // The pointer relative to the viewer's centre.
  math::point2<double> view_offset(ui::point p) const {
    return {double(p.x - extent_.x), double(p.y - extent_.y / 2)};
  }
  void set_pan_drag_active(bool on) { *pan_active_ = on; }
  void set_layer_drag_active(bool on) { *layer_active_ = on; }
  bool pan_drag_active() const { return *pan_active_; }
  bool layer_drag_active() const { return *layer_active_; }

  // The info bar, mask edit and about box are another hooks object's (the info bar).
  void set_decorations(preview_hooks* decorations) { decorations_ = decorations; }
  void paint_info_spots(img::image& canvas, math::point2<int> origin) override {
    if (decorations_) decorations_->paint_info_spots(canvas, origin);
  }
  void paint_mask_edit(img::image& canvas, math::point2<int> origin) override {
    if (decorations_) decorations_->paint_mask_edit(canvas, origin);
  }
  void about_box(img::image& picture, int variant) override {
    if (decorations_) decorations_->about_box(picture, variant);
  }
  std::uint64_t shown_by_itself() override {
    return decorations_ ? decorations_->shown_by_itself() : 0;
  }
  void frame_not_drawn() override {
    if (decorations_) decorations_->frame_not_drawn();
  }
  std::uint64_t about_by_itself() override {
    return decorations_ ? decorations_->about_by_itself() : 0;
  }

  // preview_hooks
  bool shift_latched() const override { return vkr::shift_latched(); }
  bool window_in_foreground() const override { return services_->window_in_foreground(); }
  ui::mouse_handler* hit_test(ui::point p, ui::point extent, ui::point size) override;

  // The viewer body.
  int press(int button, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void click(int button, ui::point p, bool double_click) override;
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point p) override;
  std::u16string tooltip(ui::point p) override;

  // Whether p lies in the selected layer's crop window on screen.
  bool in_crop_area(ui::point p) const;

  pvm_layer_scale& scale_handle(int i) { return scale_handles_[std::size_t(i)]; }
  pvm_layer_crop& crop_handle(int i) { return crop_handles_[std::size_t(i)]; }

 private:
  std::shared_ptr<ui::drag_handler> pick_layer(ui::point p);

  state& s_;
  viewer_services* services_;
  preview_hooks* decorations_ = nullptr;
  ui::point extent_{};
  ui::point size_{};
  bool own_pan_active_ = false;
  bool own_layer_active_ = false;
  bool* pan_active_ = &own_pan_active_;
  bool* layer_active_ = &own_layer_active_;
  // Both axes, horizontal only, vertical only.
  std::array<pvm_layer_scale, 3> scale_handles_;
  // Left, top, right, bottom edge; top-left, top-right, bottom-left, bottom-right corner.
  std::array<pvm_layer_crop, 8> crop_handles_;
};

// The first layer from the top of the stack whose displayed rectangle (at least 3 x 3) holds
// the point, hidden layers skipped unless selected alone; the layer count when none does.
std::size_t layer_at_point(ui::point p, const state& s, ui::point center);
bool point_in_current_layer(ui::point p, const state& s, ui::point center);

// After a zoom change, moves the pan so that the composition point that was under p (at the
// old pan and vertical scale) is under it again.
void keep_view_point(state& s, ui::point extent, ui::point p, math::point2<double> old_pan,
                     double old_scale);

// The pointer input of a viewer that make_preview_area made; null for any other view.
viewer_input* viewer_input_of(ui::view_area* view);

// The handle size of a layer displayed w x h: 20, 10 or 5.
int handle_size(std::int32_t w, std::int32_t h);

}  // namespace vkr
