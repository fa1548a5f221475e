// Hit tests, painting and the pointer operations of the timeline strip.
#include "timeline/timeline_area.h"

#include <string>

#include "color/composite.h"
#include "color/draw.h"
#include "color/text_render.h"
#include "foundation/format.h"
#include "foundation/image_pack.h"
#include "foundation/string_table.h"
#include "shell/ui/drawing.h"
#include "timeline/drags.h"

namespace vkr::timeline {

namespace {

// Paints the timeline strip and turns pointer input into drags, commands and double-click actions.
// The hit test must come first: it stores the hot spot and the frames-per-pixel scale, which the
// pointer methods read instead of their own point argument. Painting stores the ruler's end
// points, which the handle and ruler drags start from. Both build the geometry afresh from the
// model's length, so a new length takes effect at the next call.
constexpr lib::color frame_dark{255, 29, 29, 29};
constexpr lib::color frame_light{255, 86, 95, 111};
constexpr lib::color cursor_orange{255, 250, 173, 22};
constexpr lib::color marker_teal{255, 81, 195, 193};
constexpr lib::color no_color{0, 0, 0, 0};

void run(const std::function<void()>& f) {
  if (f) f();
}

// Digits and the minus sign are ASCII, so widening character by character is exact.
std::u16string number_text(long long v) {
  const auto s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The picture's own centre point goes on the point.
void draw_named(img::image& canvas, std::string_view name, ui::point centre) {
  // A name without a picture draws nothing.
  if (const img::image* im = named_image(name)) ui::draw_image(canvas, *im, centre);
}

}  // namespace

timeline_area::timeline_area(timeline_model& model, int y_offset, ui::cursor_handle cursor,
                             command_runner run, boundary_actions actions)
    : model_(model),
      y_offset_(y_offset),
      cursor_(cursor),
      run_(run),
      actions_(std::move(actions)),
      fps_edit_(model, run),
      length_edit_(model) {}

ruler_geometry timeline_area::geometry(ui::point origin, int client_width) const {
  return ruler_geometry::make(origin, client_width, model_.length(), y_offset_);
}

ui::mouse_handler* timeline_area::hit_test(ui::point p, ui::point origin, ui::point size) {
  const auto g = geometry(origin, size.x);
  // Kept for create_drag_handler, which receives neither the origin nor the width needed to work
  // it out.
  frames_per_pixel_ = g.frames_per_pixel();
  // Stored before the edits are tested, and also when nothing is hit, so a spot from an earlier
  // pointer position never lingers.
  hot_ = find_hot_spot(g, model_.work_area_in(), model_.work_area_out(), model_.current_frame(), p);
  if (ui::contains(g.length_edit_rect(), p)) return &length_edit_;
  if (ui::contains(g.fps_edit_rect(), p)) return &fps_edit_;
  return hot_ != hot_none ? this : nullptr;
}

void timeline_area::paint(img::image& canvas, ui::point origin) {
  // The canvas width stands for the client width here, while hit_test takes size.x; the two must
  // agree or the hot spots drift away from what is painted.
  const auto g = geometry(origin, canvas.width);
  ruler_start_ = g.start_point();
  ruler_end_ = g.end_point();
  const int y = g.centre.y;
  // The edits: length first, then the strip, then the rate.
  auto paint_edit = [&](timeline_edit& e, const math::rect& r) {
    const ui::point c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    ui::fill_rect(canvas, r, {255, 7, 28, 45});
    const bool on = e.editing();
    ::draw_frame(canvas, r, on ? lib::color{255, 255, 172, 10} : lib::color{255, 30, 67, 94});
    text::draw_styled_text(e.shown_text(), 0, "default", canvas, c,
                           on ? lib::color{255, 255, 172, 10} : lib::color{255, 150, 213, 254}, 1,
                           1, no_color, no_color);
  };
  paint_edit(length_edit_, g.length_edit_rect());

  // The sunken frame: dark top and left, light bottom and right.
  const auto f = g.frame_rect();
  // Right and bottom edges are exclusive, so these are one-pixel lines. The light ones start or
  // stop a pixel short, which leaves the top right and bottom left corners dark.
  ui::fill_rect(canvas, {f.x0, f.y0, f.x1, f.y0 + 1}, frame_dark);
  ui::fill_rect(canvas, {f.x0, f.y0, f.x0 + 1, f.y1}, frame_dark);
  ui::fill_rect(canvas, {f.x0 + 1, f.y1 - 1, f.x1, f.y1}, frame_light);
  ui::fill_rect(canvas, {f.x1 - 1, f.y0 + 1, f.x1, f.y1 - 1}, frame_light);
  ::fill_rows_from_image(canvas, g.ruler_rect(), "timeline_bg.tga");
  // The offsets differ because frame_right is exclusive: both pictures are centred three pixels
  // beyond the frame's outermost pixel.
  draw_named(canvas, "tm_handle_left.tga", {g.frame_left - 3, y});
  draw_named(canvas, "tm_handle_right.tga", {g.frame_right + 2, y});

  const int xi = g.x_of(model_.work_area_in()), xe = g.x_of(model_.work_area_out());
  ::fill_rows_from_image(canvas, {xi, y - 8, xe, y + 9}, "work_area_bg.tga");
  const double c = model_.current_frame();
  // The fraction of the current frame is kept, so the cursor can stand between two frames. The
  // teal markers are painted later and cover its upright where they meet.
  const int xc = g.ruler_left + int(nearest(c * g.pixels_per_frame));
  ::draw_vertical_bar(canvas, {xc, y}, 17, cursor_orange);
  ::draw_horizontal_bar(canvas, {xc, y - 12}, 6, cursor_orange);
  ::draw_horizontal_bar(canvas, {xc, y + 13}, 6, cursor_orange);
  ::draw_vertical_bar(canvas, {xi, y}, 17, marker_teal);
  ::draw_vertical_bar(canvas, {xe, y}, 17, marker_teal);

  const long long b = model_.frame_base();
  text::draw_styled_text(number_text(b + model_.work_area_in()), 0, "timeline.digits", canvas,
                         {xi + 2, y + 10}, marker_teal, 0, 2, no_color, no_color);
  text::draw_styled_text(number_text(b + model_.work_area_out()), 0, "timeline.digits", canvas,
                         {xe - 1, y + 10}, marker_teal, 2, 2, no_color, no_color);
  // The label drops the fraction: frame 12.7 with a base of 100 reads 112, although the cursor is
  // drawn nearer to 113.
  text::draw_styled_text(number_text(b + (long long)c), 0, "timeline.digits", canvas,
                         {xc + 2, y - 10}, cursor_orange, 0, 0, no_color, no_color);

  paint_edit(fps_edit_, g.fps_edit_rect());
}

int timeline_area::press(int button, ui::point, bool double_click) {
  // A double click is reported as a click even for the left button, because its actions live in
  // click(), while a single left or middle press may begin a drag.
  if (double_click || button == ui::right_button) return ui::press_click;
  return button == ui::left_button || button == ui::middle_button ? ui::press_drag
                                                                  : ui::press_click;
}

std::shared_ptr<ui::drag_handler> timeline_area::create_drag_handler(int button, ui::point) {
  const double fpp = frames_per_pixel_;
  using w = work_area_drag::what;
  if (button == ui::middle_button) {
    // The middle button moves the whole work area, and only from inside it; elsewhere it starts no
    // drag.
    if (hot_ == hot_work_area)
      return std::make_shared<work_area_drag>(model_, fpp, std::nullopt, w::whole);
    return {};
  }
  if (button != ui::left_button) return {};
  switch (hot_) {
    case hot_start_handle:
      return std::make_shared<handle_drag>(model_, fpp, cursor_, false, ruler_start_);
    case hot_work_in:
      return std::make_shared<work_area_drag>(model_, fpp, cursor_, w::in);
    case hot_cursor:
      return std::make_shared<cursor_drag>(model_, fpp);
    // A left drag inside the work area acts as on the bare ruler, since moving the area belongs to
    // the middle button.
    case hot_work_area:
    case hot_ruler:
      return std::make_shared<ruler_drag>(model_, fpp, ruler_start_);
    case hot_work_out:
      return std::make_shared<work_area_drag>(model_, fpp, cursor_, w::out);
    case hot_end_handle:
      return std::make_shared<handle_drag>(model_, fpp, cursor_, true, ruler_end_);
    default:
      return {};
  }
}

void timeline_area::click(int button, ui::point, bool double_click) {
  if (button == ui::right_button) {
    // The start handle is the one spot with a right-click menu here.
    if (hot_ == hot_start_handle) run(actions_.show_frame_base_menu);
    return;
  }
  // A single left click has no action of its own.
  if (button != ui::left_button || !double_click) return;
  switch (hot_) {
    case hot_start_handle:
      run(actions_.trim_leading_gap);
      break;
    case hot_work_in:
      run(actions_.work_area_in_to_previous_boundary);
      break;
    case hot_cursor:
    case hot_work_area:
    case hot_ruler:
      run(actions_.restart_preload);
      break;
    case hot_work_out:
      run(actions_.work_area_out_to_next_boundary);
      break;
    case hot_end_handle:
      run(actions_.fit_length_to_layers);
      break;
    default:
      break;
  }
}

void timeline_area::wheel(ui::point, int amount, int) {
  // The handles and work area markers ignore the wheel.
  if (hot_ != hot_cursor && hot_ != hot_work_area && hot_ != hot_ruler) return;
  if (!run_) return;
  // Away from the user steps back.
  const int n = amount / 120;
  for (int i = 0; i < n; ++i) run_("prev_frame");
  for (int i = 0; i < -n; ++i) run_("next_frame");
}

ui::cursor_handle timeline_area::cursor(ui::point) {
  switch (hot_) {
    // These are the same four spots whose left drags are given cursor_, so the pointer's shape
    // matches before and during the drag.
    case hot_start_handle:
    case hot_work_in:
    case hot_work_out:
    case hot_end_handle:
      return cursor_;
    default:
      return std::nullopt;
  }
}

std::u16string timeline_area::tooltip(ui::point) {
  switch (hot_) {
    case hot_start_handle:
      return translate("tm_hotspot_0");
    case hot_work_in:
      return translate("tm_hotspot_f");
    case hot_cursor:
      return translate("tm_hotspot_t");
    case hot_work_area:
      // The number is the distance between the two markers: in 10 and out 50 give 40.
      return lib::format(translate("tm_hotspot_w"),
                         model_.work_area_out() - model_.work_area_in()) +
             u"\n\n" + translate("tm_hotspot_w2");
    case hot_work_out:
      return translate("tm_hotspot_l");
    case hot_end_handle:
      return translate("tm_hotspot_n");
    case hot_ruler:
      return translate("tm_hotspot_a");
    default:
      return {};
  }
}

}  // namespace vkr::timeline
