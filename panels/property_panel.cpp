// The property panel: layout, painting, the mouse in its bands, its menus and its drag.
#include "panels/property_panel.h"

#include <algorithm>
#include <cstdlib>

#include "color/draw.h"
#include "color/text_render.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "panels/bound_rows.h"
#include "panels/tab_factory.h"
#include "shell/ui/control_services.h"
#include "shell/ui/drawing.h"

namespace panel {
namespace {

// Draws and drives a movable box whose place, visibility and tab index live in the player state,
// while the object keeps the built tab, its index and the canvas size last seen. hit_test and
// paint both store that size and where() derives the placement from it, so zones and drags need
// one of them to have run first. Arrows, wheel and menus end in the state's layer selection or in
// select_tab. A drag writes position fractions to the state, and the next placement follows from
// them.
constexpr lib::color interior{255, 8, 32, 51};
constexpr lib::color frame_color{255, 29, 68, 94};
constexpr lib::color title_color{255, 107, 190, 245};
constexpr lib::color body_interior{255, 7, 29, 46};
constexpr lib::color body_frame{255, 13, 43, 63};
constexpr lib::color no_color{0, 0, 0, 0};
constexpr const char* title_style = "panel.default";
constexpr const char* band_image = "panel_title.tga";
constexpr int title_text_width = 124;
constexpr int wheel_unit = 120;

// Arrow places from the panel's centre.
constexpr int arrow_dx = 68;
constexpr int arrow_dy = 205;

bool layer_count_positive(const vkr::state& s) { return s.layer_count() > 0; }

}  // namespace

// The shown rows are the least of the layer count, the state's row setting and what fits above the
// strip. With 3 rows on a 600-high canvas the result is 600 - 60 - 74 = 466.
int view_height_of(const vkr::state& s, ui::point canvas_size) {
  // The bottom strip: 74 rows of bars and timeline and 20 a shown track row.
  constexpr int strip_height = 74;
  constexpr int row_height = 20;
  constexpr int info_bar_rows = 3;
  if (s.timeline_visible()) {
    const int rows = std::min({static_cast<int>(s.layer_count()), s.layer_rows_shown(),
                               (canvas_size.y - strip_height) / row_height});
    if (rows >= 0) return canvas_size.y - rows * row_height - strip_height;
  }
  return s.infobar_visible() ? canvas_size.y - info_bar_rows : canvas_size.y;
}

// The callbacks hold references to the state and to this panel, so the state must outlive the
// panel. No tab is built here; shown_ stays -1 until select_tab runs, directly or through
// sync_tab.
property_panel::property_panel(vkr::state& s)
    : state_(s),
      view_height_([&s](ui::point size) { return view_height_of(s, size); }),
      previous_layer_(
          -arrow_dx, -arrow_dy, false, [&s] { return layer_count_positive(s); },
          [&s] { s.select_previous_wrapping(); }),
      next_layer_(
          arrow_dx, -arrow_dy, true, [&s] { return layer_count_positive(s); },
          [&s] { s.select_next_wrapping(); }),
      previous_tab_(
          -arrow_dx, arrow_dy, false, [] { return true; }, [this] { previous_tab(); }),
      next_tab_(
          arrow_dx, arrow_dy, true, [] { return true; }, [this] { next_tab(); }) {}

void property_panel::set_view_height_source(std::function<int(ui::point)> source) {
  // An empty function is ignored, because calling one would throw at the next layout.
  if (source) view_height_ = std::move(source);
}

int property_panel::view_height() const { return view_height_(canvas_size_); }

void property_panel::select_tab(std::int32_t index) {
  state_.set_pp_tab(index);
  // This rebuilds even for the index already shown and drops the panel's hold on the old tab, so
  // pointers taken earlier from tab() or hit_test may dangle.
  tab_ = make_tab(index, state_, tab_height);
  shown_ = tab_ ? index : -1;
}

void property_panel::sync_tab() {
  if (state_.pp_tab() != shown_) select_tab(state_.pp_tab());
}

// The qualifier is needed, since the member's name hides the free function that works out the
// wrapped index.
void property_panel::next_tab() { select_tab(panel::next_tab(state_.pp_tab())); }

void property_panel::previous_tab() { select_tab(panel::previous_tab(state_.pp_tab())); }

// Fractions run over the room left beside the panel: on a 1920-wide canvas with a view height of
// 900 and no info bar, (1, 1) gives left 1764 and top 470.
placement property_panel::where() const {
  const math::point2<double> f = state_.pp_position();
  return place_panel(canvas_size_.x, view_height(), state_.infobar_visible(), f.x, f.y);
}

int property_panel::zone_at(ui::point p) const { return panel::zone_at(where(), p.x, p.y); }

ui::mouse_handler* property_panel::hit_test(ui::point p, ui::point, ui::point size) {
  // The size is stored even while the panel is hidden, so where() is current once it is shown.
  canvas_size_ = size;
  if (!state_.pp_visible()) return nullptr;
  const placement at = where();
  const ui::point centre{at.centre_x(), at.centre_y()};
  const math::rect box{at.left, at.top, at.left + panel_width, at.top + panel_height};
  ui::mouse_handler* hit = ui::contains(box, p) ? this : nullptr;
  // Later hits replace earlier ones, so a tab's control wins over an arrow, and an arrow over the
  // panel itself.
  for (ui_np_button* arrow : {&previous_layer_, &next_layer_, &previous_tab_, &next_tab_})
    if (ui::mouse_handler* h = arrow->hit_test(p, centre, size)) hit = h;
  if (tab_)
    if (ui::mouse_handler* h = tab_->hit_test(p, centre, size)) hit = h;
  return hit;
}

void property_panel::paint(img::image& canvas, ui::point) {
  if (!state_.pp_visible()) return;
  canvas_size_ = {canvas.width, canvas.height};
  const placement at = where();
  const int l = at.left, t = at.top, r = at.left + panel_width, b = at.top + panel_height;
  const ui::point centre{at.centre_x(), at.centre_y()};

  ui::fill_rect(canvas, {l + 1, t + 1, r - 1, b - 1}, interior);
  draw_frame(canvas, {l, t, r, b}, frame_color);

  // The band fills 18 rows inside the frame, t + 1 to t + 18, and the separator takes row t + 19.
  // The tab band mirrors this at the bottom.
  fill_rows_from_image(canvas, {l + 1, t + 1, r - 1, t + 19}, band_image);
  ui::fill_rect(canvas, {l + 1, t + 19, r - 1, t + 20}, frame_color);
  const std::size_t selected = state_.selected_layer_index();
  // An index at or past the layer count means there is no single selected layer to name.
  const std::u16string title = selected < state_.layer_count()
                                   ? utf8_to_utf16(layer_label(state_, selected))
                                   : std::u16string(u"---");
  draw_text_fitted(canvas, {centre.x, t + 2}, title, title_style, title_text_width, title_color);
  previous_layer_.paint(canvas, centre);
  next_layer_.paint(canvas, centre);

  fill_rows_from_image(canvas, {l + 1, b - 19, r - 1, b - 1}, band_image);
  ui::fill_rect(canvas, {l + 1, b - 20, r - 1, b - 19}, frame_color);
  text::draw_styled_text(tab_name(shown_), 0, title_style, canvas, {centre.x, b - 11}, title_color,
                         1, 1, no_color, no_color);
  previous_tab_.paint(canvas, centre);
  next_tab_.paint(canvas, centre);

  const math::rect body = rect_from_center(centre, body_width, tab_height);
  ui::fill_rect(canvas, {body.x0 + 1, body.y0 + 1, body.x1 - 1, body.y1 - 1}, body_interior);
  draw_frame(canvas, body, body_frame);

  if (tab_) tab_->paint(canvas, centre);
}

int property_panel::press(int which, ui::point p, bool) {
  // Only a left press in a band starts a drag; presses elsewhere on the panel stay clicks.
  return which == ui::left_button && zone_at(p) != 0 ? ui::press_drag : ui::press_click;
}

std::shared_ptr<ui::drag_handler> property_panel::create_drag_handler(int which, ui::point) {
  if (which != ui::left_button) return {};
  return std::make_shared<pp_move_handler>(state_, *this);
}

void property_panel::click(int which, ui::point p, bool) {
  if (which != ui::right_button) return;
  switch (zone_at(p)) {
    case 1:
      show_layer_menu();
      break;
    case 2:
      show_tab_menu();
      break;
    default:
      break;
  }
}

void property_panel::wheel(ui::point p, int amount, int axis) {
  if (axis != 1) return;
  // The zone is taken once, so all notches of one turn act on the same band.
  const int zone = zone_at(p);
  // Division drops a part notch: -360 gives three steps down, 60 gives none. Over the tab band
  // each step builds a tab.
  const int notches = amount / wheel_unit;
  for (int i = 0; i < std::abs(notches); ++i) {
    const bool up = notches > 0;
    if (zone == 1) {
      if (up)
        state_.select_previous_wrapping();
      else
        state_.select_next_wrapping();
    } else if (zone == 2) {
      if (up)
        previous_tab();
      else
        next_tab();
    }
  }
}

std::u16string property_panel::tooltip(ui::point p) {
  switch (zone_at(p)) {
    case 1:
      return translate("panel.layer_hint");
    case 2:
      return translate("panel.tab_hint");
    default:
      return {};
  }
}

void property_panel::show_layer_menu() {
  ui::control_menu menu;
  const std::size_t count = state_.layer_count();
  // Without layers the menu holds the hide entry alone, with no separator above it.
  if (count > 0) {
    const std::size_t selected = state_.selected_layer_index();
    menu.begin_radio_items();
    for (std::size_t i = 0; i < count; ++i)
      menu.add_check_item(
          utf8_to_utf16(layer_label(state_, i)), [this, i] { state_.select_layer(i); },
          i == selected);
    menu.end_radio_items();
    menu.add_separator();
  }
  menu.add_item(translate("panel.mi_hide_panel"), [this] { state_.set_pp_visible(false); });
  menu.show(true);
}

void property_panel::show_tab_menu() {
  ui::control_menu menu;
  menu.begin_radio_items();
  // The mark follows the tab actually built, which can differ from the state's index until
  // sync_tab runs.
  for (int i = 0; i < tab_count; ++i)
    menu.add_check_item(
        tab_name(i), [this, i] { select_tab(i); }, i == shown_);
  menu.end_radio_items();
  menu.show(true);
}

pp_move_handler::pp_move_handler(vkr::state& s, const property_panel& panel)
    : state_(s), panel_(panel) {
  // The centre is recorded before any move, since where() changes as the drag writes new
  // fractions.
  const placement at = panel.where();
  start_centre_ = {at.centre_x(), at.centre_y()};
}

// Half the panel's size turns the centre into a top left corner. The view height is read again at
// each call, and points beyond the room end at fraction 0 or 1.
void pp_move_handler::place_centre(int cx, int cy) {
  const fractions f =
      fractions_at(panel_.canvas_size().x, panel_.view_height(), state_.infobar_visible(),
                   cx - panel_width / 2, cy - panel_height / 2);
  state_.set_pp_position({f.x, f.y});
}

void pp_move_handler::move(ui::point p) {
  // Adding the pointer's travel to the starting centre keeps the grab offset: a move by (10, 20)
  // takes left 882 to 892 and top 235 to 255.
  place_centre(p.x - press_.x + start_centre_.x, p.y - press_.y + start_centre_.y);
}

void pp_move_handler::cancel() { place_centre(start_centre_.x, start_centre_.y); }

property_panel& process_property_panel() {
  static property_panel panel(vkr::global_state());
  return panel;
}

}  // namespace panel
