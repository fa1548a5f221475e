// The main window's layout arithmetic, mouse routing, border drag and bound functions.
#include "shell/main/window_glue.h"

#include <algorithm>
#include <cstdlib>

#include "cache/frame_cache.h"
#include "color/draw.h"
#include "foundation/clipboard_text.h"
#include "foundation/repaint_requests.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "layers/layer_arith.h"
#include "platform/dialogs.h"
#include "shell/ui/control_services.h"

namespace vkr::app {

using layer_arith::round_away;

// Splits the height from the bottom up: layer rows, then the bar, and the viewer gets what is
// left. It only reads the state, so const methods can call it without touching the stored layout.
main_layout compute_main_layout(const vkr::state& s, ui::point size) {
  main_layout l;
  if (s.timeline_visible()) {
    // Whole rows only: room for three and a half rows gives 3, and the rest goes to the viewer.
    // With 10 layers and a setting of 4, the minimum below is then 3.
    const std::int64_t fit = (size.y - bar_height) / layer_row_height;
    l.rows =
        static_cast<std::int32_t>(std::min({static_cast<std::int64_t>(s.layer_count()),
                                            static_cast<std::int64_t>(s.layer_rows_shown()), fit}));
    l.viewer_height = size.y - l.rows * layer_row_height - bar_height;
  } else {
    l.viewer_height = s.infobar_visible() ? size.y - strip_height : size.y;
  }
  return l;
}

// ---- the border

int track_max_mouse_handler::press(int, ui::point, bool double_click) {
  // A drag needs a visible timeline, as there are no rows to resize otherwise. A double click is
  // never a drag, so it reaches click().
  return double_click || !s_.timeline_visible() ? ui::press_click : ui::press_drag;
}

std::shared_ptr<ui::drag_handler> track_max_mouse_handler::create_drag_handler(int, ui::point) {
  // The setting and the count on screen are both handed over, because they differ when fewer
  // layers exist or fit than the setting asks for.
  return std::make_shared<track_max_drag_handler>(s_, s_.layer_rows_shown(),
                                                  glue_.displayed_layer_rows());
}

void track_max_mouse_handler::click(int button, ui::point, bool double_click) {
  if (!double_click || button != ui::left_button) return;
  if (s_.timeline_visible())
    s_.toggle_layer_stack();
  else
    s_.set_timeline_visible(true);
}

ui::cursor_handle track_max_mouse_handler::cursor(ui::point) {
  return platform::cursor_shape::size_ns;
}

std::u16string track_max_mouse_handler::tooltip(ui::point) {
  return translate(s_.timeline_visible() ? "track_max_mouse_handler"
                                         : "track_max_mouse_handler_hidden");
}

void track_max_drag_handler::move(ui::point p) {
  const std::int32_t d = p.y - start_.y;
  // Integer division cuts toward zero, so the 10 is added or subtracted by sign to make both
  // directions round alike. Dragging up gives a negative q and more rows: from 4 rows, q = -2 asks
  // for 6. Each move counts from the start point, so rounding does not add up.
  const std::int32_t q = d >= 0 ? (d + 10) / layer_row_height : (d - 10) / layer_row_height;
  s_.set_layer_rows(start_rows_ - q, remembered_rows_);
}

void track_max_drag_handler::cancel() { s_.set_layer_rows(remembered_rows_, remembered_rows_); }

ui::cursor_handle track_max_drag_handler::cursor(ui::point) {
  return platform::cursor_shape::size_ns;
}

// ---- layout and the mouse

main_window_glue::main_window_glue(vkr::state& s, glue_panels panels, text_dialog ask_text)
    : s_(s), panels_(panels), ask_text_(std::move(ask_text)) {
  // With this default ask_text_ is never empty, and new_text_layer can call it unchecked.
  if (!ask_text_) ask_text_ = [](std::string& text) { return platform::edit_text_dialog(text); };
}

// Besides answering, this stores the row count and the view extent that the border drag and the
// zoom commands use later. The extent holds half the width but the full viewer height, so its
// readers double x: a width of 1001 is stored as 500 and read back as 1000.
ui::panel_layout main_window_glue::layout(ui::point size) {
  const main_layout l = compute_main_layout(s_, size);
  displayed_layer_rows_ = l.rows;
  view_extent_ = {size.x / 2, l.viewer_height};
  return {l.rows, view_extent_};
}

// A missing object or a miss keeps the answer so far, which lets the caller chain the areas
// without null checks.
ui::mouse_handler* main_window_glue::ask(ui_object* object, ui::point p, ui::point origin,
                                         ui::point size, ui::mouse_handler* r) const {
  if (!object) return r;
  ui::mouse_handler* hit = object->hit_test(p, origin, size);
  return hit ? hit : r;
}

// Asked from the bottom of the z-order to the top; a later answer replaces an earlier one.
ui::mouse_handler* main_window_glue::dispatch_main_mouse(ui::point p, ui::point size) {
  const ui::panel_layout l = layout(size);
  const ui::point o = l.anchor;
  const std::int32_t vh = o.y;
  ui::mouse_handler* r = panels_.viewer ? panels_.viewer->hit_test(p, o, size) : nullptr;
  // From here on r is not null, so the result always names a handler.
  if (!r) r = &fallback_;
  // The border takes the pointer from the viewer on both sides of the edge, but the bars asked
  // below can still take it back.
  if (std::abs(p.y - vh) < border_zone) r = &track_max_;
  // Cleared on each dispatch, so it stays true only while the latest pointer position is in reach
  // of the secondary bar.
  secondary_bar_live_ = false;
  // Zero rows still means a visible timeline with its bars; only the track area needs at least one
  // row.
  if (l.rows >= 0) {
    r = ask(panels_.option_area, p, o, size, r);
    r = ask(panels_.control_area, p, o, size, r);
    r = ask(panels_.timeline_area, p, o, size, r);
  } else if (s_.spb_enabled() && p.y >= vh - secondary_bar_rise &&
             std::abs(p.x - size.x / 2) < secondary_bar_reach) {
    secondary_bar_live_ = true;
    r = ask(panels_.second_control_area, p, o, size, r);
  }
  if (l.rows > 0) r = ask(panels_.track_area, p, o, size, r);
  // These two are placed from the window's top left corner, not from the anchor, and being asked
  // last they win over everything beneath them.
  r = ask(panels_.metadata_viewer, p, {0, 0}, size, r);
  r = ask(panels_.property_panel, p, {0, 0}, size, r);
  return r;
}

// The offset is from the viewer's centre, not the window's: at width 800 and viewer height 600,
// the point (500, 200) gives (100, -100).
ui::point main_window_glue::window_to_view_offset(ui::point p, int width, int height) const {
  const main_layout l = compute_main_layout(s_, {width, height});
  return {p.x - width / 2, p.y - l.viewer_height / 2};
}

ui::point main_window_glue::window_to_image(ui::point p, int width, int height) const {
  const ui::point offset = window_to_view_offset(p, width, height);
  math::point2<std::int32_t> q{offset.x, offset.y};
  // Converts q in place. The pan is subtracted only afterwards, so it counts in image pixels, not
  // view pixels.
  s_.view_to_image(q);
  const math::point2<std::int32_t> pan = s_.pan_rounded();
  return {q.x - pan.x, q.y - pan.y};
}

// The height includes the bars both on the way in and on the way out. Width and height both become
// 0 when there is nothing to fit, and fit_client_size turns that into an empty size.
void main_window_glue::fit_window_size(int& width, int& height) {
  const int bars = height - compute_main_layout(s_, {width, height}).viewer_height;
  if (s_.mask_type() != 0) {
    const math::point2<std::int32_t> mask = s_.displayed_mask_size();
    width = mask.x;
    height = mask.y + bars;
    return;
  }
  const math::rect b = s_.composition_bounds();
  if (b.x1 == b.x0 || b.y1 == b.y0) {
    width = height = 0;
    return;
  }
  // Centres the view on the layers, so asking for the size also moves the pan. The sum is 64-bit
  // because two large 32-bit edges could overflow; edges 100 and 301 give a pan of -200.
  s_.set_pan({static_cast<double>(-((std::int64_t{b.x0} + b.x1) / 2)),
              static_cast<double>(-((std::int64_t{b.y0} + b.y1) / 2))});
  width = round_away(s_.zoom() * (std::int64_t{b.x1} - b.x0));
  height = round_away(s_.vertical_zoom() * (std::int64_t{b.y1} - b.y0)) + bars;
}

void main_window_glue::reset_pan_and_zoom() {
  std::int32_t w = 2 * view_extent_.x, h = view_extent_.y;
  const std::int32_t mask = s_.mask_type();
  // A crop mask limits each axis separately: a view of 1000 by 600 with a mask of 720 by 800 is
  // fitted as 720 by 600.
  if (mask == vkr::state::mask_crop || mask == vkr::state::mask_crop_safe) {
    const math::point2<std::int32_t> shown = s_.displayed_mask_size();
    w = std::min(w, shown.x);
    h = std::min(h, shown.y);
  }
  s_.zoom_to_fit(w, h);
}

void main_window_glue::zoom_fit_window() {
  // The size comes from the last layout() call, so the window must have been laid out before.
  // Unlike reset_pan_and_zoom, no mask narrows it.
  s_.reset_pan_position();
  s_.reset_zoom_factor();
  s_.zoom_to_fit(2 * view_extent_.x, view_extent_.y);
}

void main_window_glue::zoom_fit_mask() {
  s_.reset_pan_position();
  s_.reset_zoom_factor();
  s_.zoom_to_fit(s_.mask_size().x, s_.mask_size().y);
}

void main_window_glue::draw_timeline_markers(img::image& canvas) const {
  const int w = static_cast<int>(canvas.width), h = static_cast<int>(canvas.height);
  ui::fill_rect(canvas, {0, h - strip_height, w, h}, {255, 74, 96, 120});
  // Also keeps the division below from a zero length.
  if (s_.length() <= 0) return;
  // Using w - 1 puts the end frame on the last column: with a width of 1001 and a length of 500,
  // frame 250 lands at x = 500 and frame 500 at x = 1000.
  const double scale = static_cast<double>(w - 1) / s_.length();
  const auto mark = [&](double frame, lib::color c) {
    const std::int32_t x = round_away(frame * scale);
    ui::fill_rect(canvas, {x, h - strip_height, x + 1, h}, c);
  };
  mark(s_.work_area_in(), {255, 81, 195, 193});
  mark(s_.work_area_out(), {255, 81, 195, 193});
  // Drawn last, so the current frame stays visible when it shares a column with a work area mark.
  mark(s_.current_frame(), {255, 250, 173, 22});
}

// ---- the loop

frame_wait_plan main_window_glue::frame_wait(std::uint32_t spent_ms, int present_mode,
                                             bool foreground, std::uint32_t tick_ms) {
  const bool output = s_.ext_output_active();
  // A running output paces the ticks by its own frames.
  const std::uint32_t late = output ? 0 : ticks_.late_ms(tick_ms, frame_period_ms(s_.fps()));
  return plan_frame_wait(s_.fps(), spent_ms, present_mode, foreground, s_.vsync_cpu_use(), output,
                         late);
}

int main_window_glue::vsync_wait_mode() const {
  // The app:: is needed: the member of the same name hides the free function.
  return app::vsync_wait_mode(s_.vsync(), s_.vsync_method());
}

void main_window_glue::tick_playback(double elapsed_seconds, bool hold) {
  s_.advance(elapsed_seconds, hold);
  if (panels_.property_panel) panels_.property_panel->sync_tab();
}

void main_window_glue::sync_cache_resolution() const {
  preload_set_resolution(s_.cache_resolution());
}

// Without the leading :: this would call itself without end.
void main_window_glue::request_repaint() { ::request_repaint(); }

// ---- bound functions

void main_window_glue::timeline_fit_all_layers() {
  s_.trim_leading_gap();
  s_.fit_length_to_layers();
}

void main_window_glue::timeline_trim_to_workarea() {
  s_.trim_start(s_.work_area_in());
  // work_area_out() is read after the start has been trimmed, so it includes whatever the trim did
  // to it. Swapping the two lines would set the length from the old value.
  s_.set_length(s_.work_area_out(), true);
}

void main_window_glue::new_text_layer() {
  std::string text;
  // Only a false answer from the dialog stops the layer; an accepted empty text still adds one.
  if (ask_text_(text)) s_.add_default_text_layer(utf8_to_utf16(text));
}

void main_window_glue::internal_copy_color() { clipboard_set_color(picked_color_); }

// Without a panel the choice goes straight into the state.
void main_window_glue::select_tab(std::int32_t tab) {
  if (panels_.property_panel)
    panels_.property_panel->select_tab(tab);
  else
    s_.set_pp_tab(tab);
}

void main_window_glue::click_channel_button(std::int32_t c, bool shift_down) {
  // Channels outside 0 to 5 are ignored with or without shift.
  if (c < 0 || c > 5) return;
  if (shift_down)
    s_.cycle_channel_mode(c);
  else
    s_.toggle_channel(c);
}

void main_window_glue::click_channel_button(std::int32_t c) {
  // The modifier is sampled at the time of the call, for callers that do not pass its state.
  click_channel_button(c, ui::is_modifier_down(0));
}

void main_window_glue::new_composition() {
  s_.new_composition();
  // The hash must follow the reset, or it would still describe the previous composition.
  s_.recompute_composition_hash();
}

std::string main_window_glue::selected_layer_frame_path(bool files_only) const {
  const std::size_t i = s_.selected_layer_index();
  // An index past the last layer, as in an empty composition, gives an empty path instead of a bad
  // access.
  if (i >= s_.layer_count()) return {};
  return s_.layer_at(i).source_file_at(s_.display_frame(), files_only);
}

std::string main_window_glue::selected_layer_path() const {
  const std::size_t i = s_.selected_layer_index();
  if (i >= s_.layer_count()) return {};
  return s_.layer_at(i).source_file_path();
}

}  // namespace vkr::app
