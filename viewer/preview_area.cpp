// The viewer's paint: composition target, composition, external output, then the guides from
// the grid up to the info bar, in that order.
#include "viewer/preview_area.h"

#include <algorithm>
#include <cstring>

#include "color/draw.h"
#include "commands/settings_menus.h"
#include "foundation/text.h"
#include "viewer/info_bar.h"
#include "viewer/overlays.h"
#include "viewer/resample.h"
#include "viewer/state_view.h"
#include "viewer/viewer_drags.h"
#include "viewer/viewer_input.h"
#include "viewer/viewer_menus.h"

namespace vkr {

namespace {

// Compares all eight channel slots: the first five must spell B, G, R, A, Z in that order and the
// other three must be zero, so an extra plane fails too. Depth is tested only on the five named
// ones.
bool is_bgraz8(const img::image& image) {
  const char letters[] = "BGRAZ";
  for (int p = 0; p < 8; ++p) {
    const char want = p < 5 ? letters[p] : 0;
    if (image.channels[std::size_t(p)] != want) return false;
    if (p < 5 && image.bits[std::size_t(p)] != 8) return false;
  }
  return true;
}

// Canvas pixel (x, y) takes source pixel (x + dx, y + dy) on every plane both have.
void copy_center(const img::image& source, img::image& canvas) {
  const std::int32_t W = canvas.width, H = canvas.height;
  // Halving each size before subtracting puts source pixel width / 2 on canvas pixel W / 2, the
  // point the guides are centred on. For a 16 x 12 source and a 12 x 8 canvas both offsets are 2.
  // The source must be at least as large as the canvas both ways, or the row copies would leave
  // its planes.
  const std::int64_t dx = source.width / 2 - W / 2, dy = source.height / 2 - H / 2;
  for (int p = 0; p < 5; ++p) {
    if (!has_plane(source, p) || !has_plane(canvas, p)) continue;
    const std::uint8_t* from = source.planes[std::size_t(p)].data();
    std::uint8_t* to = canvas.planes[std::size_t(p)].data();
#pragma omp parallel for schedule(static) if (std::int64_t(W) * H >= 4096)
    for (std::int32_t y = 0; y < H; ++y)
      std::memcpy(to + std::int64_t(y) * W, from + (y + dy) * source.width + dx, std::size_t(W));
  }
}

}  // namespace

// The about box painter looks up hooks_ at each call, so hooks given later to set_hooks are used
// without rebuilding the painters.
preview_area::preview_area(viewer_state& state, frame_output& output, preview_hooks& hooks)
    : state_(state),
      output_(output),
      hooks_(&hooks),
      painters_(state,
                [this](img::image& picture, int variant) {
                  // Scratch pictures come with old bytes; an about box paints over clear ones.
                  picture.fill_bgra(0, 0, 0, 0);
                  hooks_->about_box(picture, variant);
                }),
      composer_(state, painters_) {}

ui::mouse_handler* preview_area::hit_test(ui::point p, ui::point anchor, ui::point size) {
  last_extent = size;
  return hooks_->hit_test(p, anchor, size);
}

// A layer drag wins over a pan drag and needs neither key nor focus.
bool preview_area::handles_shown() const {
  if (layer_drag_active) return true;
  return !pan_drag_active && hooks_->shift_latched() && hooks_->window_in_foreground();
}

void preview_area::draw_view(img::image& canvas, img::image* output, int x_parity, int y_parity) {
  const std::int32_t W = canvas.width, H = canvas.height;
  if (W <= 0 || H <= 0) return;

  img::image* target = &canvas;
  // Asked once, so the choice of target and the sending below agree within one paint.
  const bool running = output_.running();
  if (output && running) {
    const math::point2<int> size = output_.frame_size();
    if (size.x > W || size.y > H) {
      // The larger of both sizes per axis, so that the view can be cut from the frame: a 20 x 4
      // output over a 12 x 8 view gives 20 x 8.
      const std::int32_t tw = std::max(W, size.x), th = std::max(H, size.y);
      if (output->width != tw || output->height != th || !is_bgraz8(*output))
        output->create("BGRAZ", 8, tw, th);
      target = output;
    }
  }

  const bool handles = handles_shown();
  composer_.compose_frame(*target, handles, x_parity, y_parity);
  // Must come before the guides: when the target is the canvas itself, they are painted onto the
  // very pixels handed on here.
  if (running) output_.send(*target);
  if (target != &canvas) copy_center(*target, canvas);

  // A pan drag shows the grid even when it is switched off.
  if (pan_drag_active || state_.grid_on()) draw_grid(canvas, state_);
  draw_mask_overlay(canvas, state_.mask_center(W, H), state_);
  const std::int32_t safe = state_.safe_area_type();
  if (safe == 1 || safe == 2) {
    const math::point2<int> m = state_.displayed_mask_size();
    draw_safe_area(canvas, state_.mask_center(W, H), m.x, m.y,
                   safe == 1 ? overlay_colors::safe_area_blue : overlay_colors::safe_area_orange,
                   true, {0, 0, W, H});
  }
  if (handles) draw_layer_frames(canvas, state_);
  if (pan_drag_active) draw_pan_marker(canvas, state_);
  const math::point2<int> origin{W / 2, H};
  if (state_.infobar_visible()) {
    // Filled after the guides, so it lies over them, and before the spots, which are painted on
    // it.
    ui::fill_rect(canvas, {0, H - infobar_height, W, H}, infobar_color);
    hooks_->paint_info_spots(canvas, origin);
  }
  hooks_->paint_mask_edit(canvas, origin);
}

namespace {

// What the program's viewer input asks of its info bar and menus.
class info_bar_services final : public viewer_services {
 public:
  explicit info_bar_services(info_bar& bar) : bar_(bar) {}
  ui::mouse_handler* info_spot_at(ui::point p, ui::point extent) override {
    return bar_.hit_spots(p, extent);
  }
  std::u16string news_text() override {
    std::string text, link;
    if (bar_.links().news) bar_.links().news(text, link);
    return utf8_to_utf16(text);
  }
  ui::mouse_handler* news_item() override { return &bar_.news_item(); }
  // The qualification is needed, since this method's own name hides the free function.
  void show_viewer_menu(ui::point p) override { vkr::show_viewer_menu(read_canvas_pixel(p)); }
  void edit_text_layer(std::size_t index) override {
    if (links.edit_text_layer) links.edit_text_layer(index);
  }
  std::u16string format_pixel_info(ui::point p) override {
    return links.pixel_info ? links.pixel_info(p) : std::u16string{};
  }
  lib::color read_canvas_pixel(ui::point p) override {
    return links.read_canvas_pixel ? links.read_canvas_pixel(p) : lib::color{255, 0, 0, 0};
  }
  bool window_in_foreground() override {
    return !links.window_in_foreground || links.window_in_foreground();
  }

  viewer_links links;

 private:
  info_bar& bar_;
};

}  // namespace

// Members are built in declaration order, and each takes references to earlier ones, so the order
// must stay. The player state is held by reference and must outlive the viewer.
std::shared_ptr<ui::view_area> make_preview_area(state& s, std::function<std::string()> version) {
  struct owned {
    explicit owned(state& st)
        : view(st),
          bar(st),
          services(bar),
          input(st, services),
          viewer(view, process_frame_output(), input) {
      // The input is built before the viewer that takes it as hooks, so the link back can only be
      // made here.
      input.attach(viewer);
      input.set_decorations(&bar);
      bar.set_viewer(&viewer);
      bar.links().show_mask_menu = [&st] { show_mask_menu(st); };
      bar.links().volume_drag = [&st](ui::point p) {
        return std::make_shared<volume_drag_handler>(st, p);
      };
      // Captures this, so the object must stay where make_shared put it.
      bar.links().zoom_drag = [&st, this](ui::point p) {
        return std::make_shared<zoom_drag_handler>(st, input.extent(), p, false);
      };
    }
    state_view view;
    info_bar bar;
    info_bar_services services;
    viewer_input input;
    preview_area viewer;
  };
  auto o = std::make_shared<owned>(s);
  if (version) o->bar.links().version = std::move(version);
  // Points at the viewer but shares ownership of the whole object, which keeps the bar, services
  // and input alive as long as the viewer is held.
  return std::shared_ptr<ui::view_area>(o, &o->viewer);
}

// Replaces the whole set: a member left empty goes back to its default, even if it was linked
// before.
bool set_viewer_links(ui::view_area& view, viewer_links links) {
  viewer_input* input = viewer_input_of(&view);
  auto* services = input ? dynamic_cast<info_bar_services*>(&input->services()) : nullptr;
  if (!services) return false;
  services->links = std::move(links);
  return true;
}

// Null for a null view, another kind of view, or a viewer whose hooks are not a viewer_input, such
// as process_viewer with its initial hooks.
viewer_input* viewer_input_of(ui::view_area* view) {
  auto* viewer = dynamic_cast<preview_area*>(view);
  return viewer ? dynamic_cast<viewer_input*>(&viewer->hooks()) : nullptr;
}

preview_area& process_viewer() {
  static state_view view(global_state());
  static preview_hooks none;
  static preview_area viewer(view, process_frame_output(), none);
  return viewer;
}

}  // namespace vkr
