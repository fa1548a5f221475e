// The metadata viewer's placement, hit zones, drags, scrolling, copy menu and painting.
#include "panels/metadata_viewer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "color/composite.h"
#include "color/draw.h"
#include "color/text_render.h"
#include "foundation/saturate.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "panels/bound_rows.h"
#include "platform/clipboard.h"
#include "platform/window.h"
#include "shell/ui/control_services.h"
#include "shell/ui/drawing.h"

namespace panel {

namespace {

using i64 = std::int64_t;

// Places, paints and steers a panel that lists name and value pairs. The state holds its size,
// visibility and place, the place as fractions of the free room, so panel_rect turns fractions
// into pixels and move_to turns pixels back. hit_test and paint first record the canvas size on
// which that arithmetic rests, so one of them has to run before the geometry means anything. A
// drag goes through zone_at to a size, move or scroll handler, which writes to the state or the
// scroll offset. Painting, hit tests and scrolling rely on the same margins and row height.
constexpr lib::color frame_color{255, 29, 68, 94};
constexpr lib::color fill_color{255, 8, 32, 51};
constexpr lib::color title_color{255, 107, 190, 245};
constexpr lib::color list_fill{255, 7, 29, 46};
constexpr lib::color list_frame{255, 13, 43, 63};
constexpr lib::color hover_fill{255, 36, 61, 79};
constexpr lib::color name_color{255, 107, 190, 245};
constexpr lib::color value_color{255, 191, 224, 245};
constexpr lib::color thumb_fill{255, 12, 41, 64};
constexpr lib::color thumb_frame{255, 17, 55, 81};
constexpr lib::color none{0, 0, 0, 0};

// Kinds whose pictures carry no header attributes.
bool kind_has_metadata(std::int32_t kind) {
  // An unlisted kind counts as having metadata, so a new kind without it has to be added here.
  switch (kind) {
    case track_info::st_none:
    case track_info::st_wave:
    case track_info::st_embedded_audio:
    case track_info::st_adjustment:
    case track_info::st_brush:
    case track_info::st_brush_sequence:
    case track_info::st_text:
      return false;
    default:
      return true;
  }
}

// The style has to be the one draw_rows paints with, or fit_width would size the columns for other
// glyphs.
int text_width(const std::string& utf8) {
  return text::measure_styled_text(utf8_to_utf16(utf8), 0, "panel.text").width;
}

// The thumb's span in rows of a track of the given length: offset o, R rows visible, n rows.
struct thumb_span {
  bool shown = false;
  i64 from = 0;  // o x track / T
  i64 to = 0;    // E x track / T
};

// t is the list length, or the end of the view when that lies further down, so the thumb stays on
// the track even if the offset runs past a shortened list. With o 0, 29 visible rows, 40 rows and
// a track of 474, the span is 0 to 29 x 474 / 40 = 343.
thumb_span thumb_of(i64 o, i64 visible, i64 n, i64 track) {
  const i64 e = o + visible;
  const i64 t = std::max(e, n);
  thumb_span s;
  // There is no thumb when the view starts at the top and reaches the end. The test of t also
  // keeps a zero divisor out of the lines below.
  if ((o == 0 && e == t) || t <= 0) return s;
  s.shown = true;
  s.from = o * track / t;
  s.to = e * track / t;
  return s;
}

// Each move is reckoned from the corner and mouse point at the start of the drag, so rounding and
// stops at the edges do not add up along the way.
class mv_move_handler final : public ui::drag_handler {
 public:
  mv_move_handler(metadata_viewer& panel, ui::point corner) : panel_(panel), corner_(corner) {}
  void begin(ui::point p) override { start_ = p; }
  void move(ui::point p) override {
    panel_.move_to({corner_.x + p.x - start_.x, corner_.y + p.y - start_.y});
  }
  void end(ui::point p) override { move(p); }
  void cancel() override { panel_.move_to(corner_); }
  ui::cursor_handle cursor(ui::point) override { return {}; }
  void paint(ui::point, img::image&) override {}

 private:
  metadata_viewer& panel_;
  ui::point corner_;
  ui::point start_;
};

// Resizes along the axes where dx or dy is not 0. Sizes and corner are taken at the start, and
// each move works from them rather than from the previous move.
class mv_size_handler final : public ui::drag_handler {
 public:
  mv_size_handler(metadata_viewer& panel, vkr::state& s, int dx, int dy, ui::cursor_handle shape)
      : panel_(panel), state_(s), dx_(dx), dy_(dy), cursor_(shape) {
    const math::rect r = panel.panel_rect();
    corner_ = {r.x0, r.y0};
    width_ = s.metadata_width();
    height_ = s.metadata_height();
  }
  void begin(ui::point p) override { start_ = p; }
  void move(ui::point p) override {
    // The sign makes an outward pull positive on either side. Pulling the left border 30 pixels to
    // the right gives ddx = -30, so a width of 200 becomes 170 and a corner at 400 moves to 430.
    const i64 ddx = i64{dx_} * (i64{p.x} - start_.x);
    const i64 ddy = i64{dy_} * (i64{p.y} - start_.y);
    state_.set_metadata_width(lib::saturate_int32(width_ + ddx));
    state_.set_metadata_height(lib::saturate_int32(height_ + ddy));
    ui::point corner = corner_;
    // On the left and top borders the corner takes up the change, which holds the opposite edge in
    // place. On the right and bottom borders the corner itself is the fixed point.
    if (dx_ == -1) corner.x = lib::saturate_int32(corner.x - ddx);
    if (dy_ == -1) corner.y = lib::saturate_int32(corner.y - ddy);
    // Needed even when the corner has not changed: the free room depends on the sizes just set, so
    // the old fractions would now give another place. For the same reason the sizes are set first.
    panel_.move_to(corner);
  }
  void end(ui::point p) override { move(p); }
  // Puts back the two sizes; the position fractions stay as the last move left them.
  void cancel() override {
    state_.set_metadata_width(width_);
    state_.set_metadata_height(height_);
  }
  // The shape from the press is kept, since the pointer can leave the border during the drag.
  ui::cursor_handle cursor(ui::point) override { return cursor_; }
  void paint(ui::point, img::image&) override {}

 private:
  metadata_viewer& panel_;
  vkr::state& state_;
  int dx_;
  int dy_;
  ui::cursor_handle cursor_;
  ui::point corner_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  ui::point start_;
};

// Turns mouse travel along the track into rows. The caller makes total at least the starting
// offset plus the visible rows, so a drag without travel keeps its offset even when the list ends
// earlier.
class mv_scroll_handler final : public ui::drag_handler {
 public:
  mv_scroll_handler(metadata_viewer& panel, int start_y, i64 track, i64 visible, i64 total)
      : panel_(panel),
        start_y_(start_y),
        track_(track),
        visible_(visible),
        total_(total),
        offset_(panel.scroll_offset()) {}
  void begin(ui::point) override {}
  void move(ui::point p) override {
    // Multiplying before dividing matters: 120 pixels on a track of 474 with 40 rows give 40 x 120
    // / 474 = 10 rows, while 40 / 474 alone would be 0.
    i64 o = total_ * (i64{p.y} - start_y_) / track_ + offset_;
    o = std::max<i64>(std::min(o, total_ - visible_), 0);
    panel_.set_scroll_offset(lib::saturate_int32(o));
  }
  void end(ui::point p) override { move(p); }
  void cancel() override { panel_.set_scroll_offset(offset_); }
  ui::cursor_handle cursor(ui::point) override { return {}; }
  void paint(ui::point, img::image&) override {}

 private:
  metadata_viewer& panel_;
  int start_y_;
  i64 track_;
  i64 visible_;
  i64 total_;
  std::int32_t offset_;
};

}  // namespace

// The button's offsets -10 and 9 count from the panel's top right corner, which hit_test and paint
// hand to it.
metadata_viewer::metadata_viewer(vkr::state& s, view_height_source view_height,
                                 metadata_source source, clipboard_sink clipboard)
    : state_(&s),
      view_height_(std::move(view_height)),
      source_(std::move(source)),
      clipboard_(std::move(clipboard)),
      close_button_(
          -10, 9, 11, 11, "button_x", "metadata_viewer.hint_close", [] { return true; },
          [this] { hide(); }) {
  // The default source holds the state pointer and looks up the selected layer at each call, so it
  // follows a change of selection. Null stands for no list.
  if (!source_) {
    source_ = [st = state_]() -> const metadata_map* {
      track_info* layer = selected_layer(*st);
      if (!layer || !kind_has_metadata(layer->kind)) return nullptr;
      return layer->frame_metadata(st->layer_view());
    };
  }
  // Calling an empty std::function throws, so a default goes in here and the copy actions need no
  // check.
  if (!clipboard_)
    clipboard_ = [](const std::string& text) { vkr::platform::set_clipboard_text(text); };
}

// The source is asked anew at each call, so the result can be null now and a list the next time.
// Callers check it and do not store it.
const metadata_map* metadata_viewer::entries() const { return source_(); }

// canvas_size_ is 0 until the first hit_test or paint, and so is this height when no source was
// given.
int metadata_viewer::view_height() const { return view_height_ ? view_height_() : canvas_size_.y; }

// The state is written only to shrink the panel, so one narrowed by a small canvas stays narrow
// when the canvas grows again.
void metadata_viewer::take_canvas(ui::point size) {
  canvas_size_ = size;
  if (size.x < state_->metadata_width()) state_->set_metadata_width(size.x);
  if (size.y < state_->metadata_height()) state_->set_metadata_height(size.y);
}

// The fractions apply to the room left beside the panel, not to the canvas: a width of 200 on a
// canvas of 1000 leaves 800, and 0.5 puts the left edge at 400. With no room the panel sits at 0
// and may reach past the canvas.
math::rect metadata_viewer::panel_rect() const {
  const int w = state_->metadata_width();
  const int h = state_->metadata_height();
  const auto pos = state_->metadata_pos();
  const i64 room_x = i64{canvas_size_.x} - w;
  const i64 room_y = i64{view_height()} - (state_->infobar_visible() ? info_bar_height : 0) - h;
  const int x = room_x >= 1 ? round_to_int(pos.x * static_cast<double>(room_x)) : 0;
  const int y = room_y >= 1 ? round_to_int(pos.y * static_cast<double>(room_y)) : 0;
  return {x, y, lib::saturate_int32(i64{x} + w), lib::saturate_int32(i64{y} + h)};
}

// The inverse of panel_rect: both must reckon the room alike, or a dragged panel would drift from
// the mouse. For width 170 on a canvas of 1000, a corner at 430 is stored as 430 / 830. Without
// room on an axis the fraction becomes 0.
void metadata_viewer::move_to(ui::point corner) {
  const int w = state_->metadata_width();
  const int h = state_->metadata_height();
  const i64 room_x = i64{canvas_size_.x} - w;
  const i64 room_y = i64{view_height()} - (state_->infobar_visible() ? info_bar_height : 0) - h;
  const double x = std::max(corner.x, 0);
  const double y = std::max(corner.y, 0);
  const double fx = room_x >= 1 ? std::min(x / static_cast<double>(room_x), 1.0) : 0.0;
  const double fy = room_y >= 1 ? std::min(y / static_cast<double>(room_y), 1.0) : 0.0;
  state_->set_metadata_pos({fx, fy});
}

// Expects a point inside the panel, since each border test looks at one axis alone. Side and
// bottom borders win over the title strip, and the strip wins over the top border: rows 0 to 2
// resize, rows 3 and 4 move. There dy is still -1, so callers must look at kind first.
metadata_viewer::zone metadata_viewer::zone_at(ui::point p) const {
  const math::rect r = panel_rect();
  zone z;
  if (p.x >= r.x0 && p.x < r.x0 + 5) z.dx = -1;
  if (p.x >= r.x1 - 5 && p.x < r.x1) z.dx = 1;
  if (p.y >= r.y0 && p.y < r.y0 + 5) z.dy = -1;
  if (p.y >= r.y1 - 5 && p.y < r.y1) z.dy = 1;
  if (z.dx != 0 || z.dy == 1)
    z.kind = 2;
  else if (ui::contains({r.x0 + 1, r.y0 + 3, r.x1 - 1, r.y0 + 19}, p))
    z.kind = 1;
  else if (z.dy == -1)
    z.kind = 2;
  return z;
}

// The columns are equal halves, so the widest text of either sets both. If the widest name
// measures 40 and the widest value 100, the result is 2 x 108 + 12 = 228. click adds 16, and the
// 28 in all are the margins paint takes from the row area (8 left, 20 right).
int metadata_viewer::fit_width() const {
  const metadata_map* list = entries();
  if (!list || list->empty()) return 0;
  i64 widest = 0;
  for (const auto& [name, value] : *list)
    widest = std::max({widest, i64{text_width(name)} + 4, i64{text_width(value)} + 8});
  return lib::saturate_int32(2 * widest + 12);
}

// The column, the visible rows and the track length must match draw_thumb, or the thumb would be
// grabbed where it is not painted. The 29 is the column's top margin of 28 plus the thumb's inset
// of 1.
bool metadata_viewer::on_thumb(ui::point p) const {
  const metadata_map* list = entries();
  if (!list) return false;
  const math::rect r = panel_rect();
  const int h = r.y1 - r.y0;
  if (!ui::contains({r.x1 - 19, r.y0 + 28, r.x1 - 9, r.y1 - 8}, p)) return false;
  const thumb_span t =
      thumb_of(scroll_offset_, (h - 36) / row_height, static_cast<i64>(list->size()), h - 38);
  return t.shown && p.y >= r.y0 + 29 + t.from && p.y <= r.y0 + 29 + t.to;
}

// The canvas is taken before the visibility test, so the size is known even while hidden. The
// close button lies in the title strip and is asked first, or a press on it would start a move.
ui::mouse_handler* metadata_viewer::hit_test(ui::point p, ui::point, ui::point size) {
  take_canvas(size);
  if (!visible()) return nullptr;
  const math::rect r = panel_rect();
  if (!ui::contains(r, p)) {
    // A point outside the row area, which makes draw_rows highlight nothing.
    mouse_point_ = {-1, -1};
    return nullptr;
  }
  mouse_point_ = p;
  if (ui::mouse_handler* h = close_button_.hit_test(p, {r.x1, r.y0}, size)) return h;
  return this;
}

// A single left press asks for a drag; double presses and other buttons ask for a click, which is
// why click acts on just those.
int metadata_viewer::press(int button, ui::point, bool double_click) {
  return button == ui::left_button && !double_click ? ui::press_drag : ui::press_click;
}

// Clearing the mouse point drops the row highlight for the drag. A press on the rows or beside the
// thumb gives an empty handler.
std::shared_ptr<ui::drag_handler> metadata_viewer::create_drag_handler(int, ui::point p) {
  mouse_point_ = {-1, -1};
  const zone z = zone_at(p);
  const math::rect r = panel_rect();
  if (z.kind == 2) return std::make_shared<mv_size_handler>(*this, *state_, z.dx, z.dy, cursor(p));
  if (z.kind == 1) return std::make_shared<mv_move_handler>(*this, ui::point{r.x0, r.y0});
  if (on_thumb(p)) {
    const int h = r.y1 - r.y0;
    const metadata_map* list = entries();
    const i64 visible = (h - 36) / row_height;
    const i64 total = std::max<i64>(scroll_offset_ + visible, static_cast<i64>(list->size()));
    return std::make_shared<mv_scroll_handler>(*this, p.y, h - 38, visible, total);
  }
  return {};
}

// The corner is read before any resize and handed back to move_to afterwards, since a new size
// changes the room and with it the place the old fractions stand for. The bottom right corner fits
// width and height in turn.
void metadata_viewer::click(int button, ui::point p, bool double_click) {
  if (button == ui::right_button) {
    show_copy_menu(p);
    return;
  }
  if (button != ui::left_button || !double_click) return;
  const zone z = zone_at(p);
  if (z.kind != 2) return;
  const math::rect r = panel_rect();
  const ui::point corner{r.x0, r.y0};
  if (z.dx == 1) {
    const int w = fit_width();
    if (w > 0) {
      state_->set_metadata_width(lib::saturate_int32(i64{w} + 16));
      move_to(corner);
    }
  }
  if (z.dy == 1) {
    const metadata_map* list = entries();
    const i64 rows = list ? static_cast<i64>(list->size()) * row_height : 0;
    if (rows > 0) {
      // At the fitted height, rows x 16 + 36, the whole list shows, so an old offset would hide
      // its first rows.
      scroll_offset_ = 0;
      state_->set_metadata_height(lib::saturate_int32(rows + 36));
      move_to(corner);
    }
  }
}

void metadata_viewer::wheel(ui::point, int amount, int) {
  const metadata_map* list = entries();
  if (!list) return;
  const int h = state_->metadata_height();
  // A positive amount scrolls up, 4 rows for 120. Amounts below 30 divide to 0 and scroll nothing.
  i64 o = i64{scroll_offset_} - amount / 30;
  // This limit is negative for a list shorter than the panel, so the clamp to 0 has to come after
  // it.
  o = std::min(o, static_cast<i64>(list->size()) - (h - 34) / row_height);
  scroll_offset_ = lib::saturate_int32(std::max<i64>(o, 0));
}

ui::cursor_handle metadata_viewer::cursor(ui::point p) {
  const zone z = zone_at(p);
  if (z.kind != 2) return {};
  // 4 is left standing for the top or bottom border alone. Opposite corners share a shape: dx
  // equals dy at the top left and bottom right.
  int kind = 4;
  if (z.dx != 0 && z.dy != 0)
    kind = z.dx == z.dy ? 5 : 6;
  else if (z.dx != 0)
    kind = 3;
  return vkr::platform::cursor_from_number(kind);
}

std::u16string metadata_viewer::tooltip(ui::point p) {
  const zone z = zone_at(p);
  if (z.kind == 1) return translate("metadata_viewer.hint_move");
  // The second hint goes with the borders where a double click in click fits the size, those with
  // dx or dy of 1.
  if (z.kind == 2)
    return translate(z.dx == 1 || z.dy == 1 ? "metadata_viewer.hint_size_2"
                                            : "metadata_viewer.hint_size_1");
  return {};
}

void metadata_viewer::show_copy_menu(ui::point p) {
  const metadata_map* list = entries();
  if (!list || list->empty()) return;
  const math::rect r = panel_rect();
  if (!ui::contains({r.x0 + 8, r.y0 + 28, r.x1 - 20, r.y1 - 8}, p)) return;
  // The row counts from the top of the list, not of the view: with offset 10, a point 18 pixels
  // into the area is row 10 + 18 / 16 = 11.
  const i64 row = i64{scroll_offset_} + (p.y - (r.y0 + 28)) / row_height;
  const bool on_entry = row < static_cast<i64>(list->size());

  // Every action reads the list again, since it may have changed while the menu was open.
  const auto one = [this, row](auto format) {
    return [this, row, format] {
      const metadata_map* now = entries();
      // The row is kept as an index, so after a change the action copies whatever entry now stands
      // there, or nothing if the list became too short.
      if (!now || row >= static_cast<i64>(now->size())) return;
      auto it = now->begin();
      std::advance(it, row);
      clipboard_(format(it->first, it->second));
    };
  };
  const auto all = [this](auto format) {
    return [this, format] {
      const metadata_map* now = entries();
      if (!now) return;
      std::string text;
      // The line end follows the last entry as well.
      for (const auto& [name, value] : *now) text += format(name, value) + "\r\n";
      clipboard_(text);
    };
  };
  const auto name_of = [](const std::string& n, const std::string&) { return n; };
  const auto value_of = [](const std::string&, const std::string& v) { return v; };
  const auto name_eq_value = [](const std::string& n, const std::string& v) { return n + "=" + v; };
  const auto quoted = [](const std::string& n, const std::string& v) {
    return "\"" + n + "\",\"" + v + "\"";
  };

  ui::control_menu menu;
  menu.add_item(translate("metadata_viewer.copy_name"), one(name_of), on_entry);
  menu.add_item(translate("metadata_viewer.copy_value"), one(value_of), on_entry);
  menu.add_item(translate("metadata_viewer.copy_name_eq_value"), one(name_eq_value), on_entry);
  menu.add_separator();
  menu.add_item(translate("metadata_viewer.copy_all_names"), all(name_of));
  menu.add_item(translate("metadata_viewer.copy_all_values"), all(value_of));
  menu.add_item(translate("metadata_viewer.copy_all_as_name_eq_value"), all(name_eq_value));
  menu.add_item(translate("metadata_viewer.copy_all_as_name_comma_value"), all(quoted));
  menu.show(false);
}

// Backgrounds go first, then rows and thumb, and the close button last, so that it lies over the
// title strip. The canvas is taken here too, as painting may come before any hit test.
void metadata_viewer::paint(img::image& canvas, ui::point) {
  take_canvas({canvas.width, canvas.height});
  if (!visible()) return;
  const math::rect r = panel_rect();
  const int x = r.x0, y = r.y0, w = r.x1 - r.x0, h = r.y1 - r.y0;

  if (w > 2 && h > 2) ui::fill_rect(canvas, {x + 1, y + 1, x + w - 1, y + h - 1}, fill_color);
  draw_frame(canvas, r, frame_color);
  fill_rows_from_image(canvas, {x + 1, y + 1, x + w - 1, y + 19}, "panel_title.tga");
  ui::fill_rect(canvas, {x + 1, y + 19, x + w - 1, y + 20}, frame_color);
  text::draw_styled_text(translate("metadata_viewer.title"), 0, "panel.default", canvas,
                         {x + w / 2, y + 10}, title_color, 1, 1, none, none);

  if (w - 14 > 2 && h - 34 > 2)
    ui::fill_rect(canvas, {x + 8, y + 28, x + w - 8, y + h - 8}, list_fill);
  draw_frame(canvas, {x + 7, y + 27, x + w - 7, y + h - 7}, list_frame);

  if (const metadata_map* list = entries()) {
    // The same rows area as in show_copy_menu and the same thumb column as in on_thumb; changing a
    // margin means changing it there too.
    draw_rows(canvas, {x + 8, y + 28, x + w - 20, y + h - 8}, *list);
    draw_thumb(canvas, {x + w - 19, y + 28, x + w - 9, y + h - 8}, list->size());
  }
  close_button_.paint(canvas, {x + w, y});
}

void metadata_viewer::draw_rows(img::image& canvas, const math::rect& area,
                                const metadata_map& list) {
  const i64 n = static_cast<i64>(list.size());
  // The offset is not reset when the list changes, so it can lie past a shorter one. Then nothing
  // is drawn, and std::next below does not run past the end.
  if (scroll_offset_ < 0 || scroll_offset_ >= n) return;
  const int cw = (area.x1 - area.x0) / 2;
  if (cw <= 0 || area.y1 <= area.y0) return;
  // Counted from the first row shown, as i is below; -1 matches no row.
  const int hovered =
      ui::contains(area, mouse_point_) ? (mouse_point_.y - area.y0) / row_height : -1;
  // Only the rows that can show are drawn: the rest would be cut off by the clip anyway.
  const i64 rows = std::min<i64>(n - scroll_offset_, (area.y1 - area.y0) / row_height + 1);
  const auto first = std::next(list.begin(), scroll_offset_);

  // Draws one column into the shared row image and copies it to the canvas. The image is just cw
  // wide, so a long name is cut off there instead of running into the values.
  const auto column = [&](bool values, int left, const lib::color& color) {
    if (row_image_.width != cw || row_image_.height != rows * row_height)
      row_image_ = img::image("BGRA", 8, cw, static_cast<std::int32_t>(rows * row_height));
    row_image_.center = {};
    // The image still holds the previous column, so it is cleared to transparent and the list
    // background shows through.
    row_image_.fill_bgra(0, 0, 0, 0);
    auto it = first;
    for (i64 i = 0; i < rows; ++i, ++it) {
      const int top = static_cast<int>(i * row_height);
      if (i == hovered) ui::fill_rect(row_image_, {0, top, cw, top + row_height}, hover_fill);
      text::draw_styled_text(utf8_to_utf16(values ? it->second : it->first), 0, "panel.text",
                             row_image_, {4, top}, color, 0, 0, none, none);
    }
    ui::draw_image(canvas, row_image_, {left, area.y0},
                   math::rect{area.x0, area.y0, area.x1, area.y1});
  };
  column(false, area.x0, name_color);
  column(true, area.x0 + cw, value_color);
}

void metadata_viewer::draw_thumb(img::image& canvas, const math::rect& column, std::size_t n) {
  const int track = column.y1 - column.y0;  // h - 36
  // track / row_height and track - 2 equal the (h - 36) / row_height and h - 38 of on_thumb, as
  // the column is h - 36 high.
  const thumb_span t = thumb_of(scroll_offset_, track / row_height, static_cast<i64>(n), track - 2);
  if (!t.shown) return;
  const int top = lib::saturate_int32(column.y0 + t.from + 1);
  const int bottom = lib::saturate_int32(column.y0 + t.to);
  if (column.x1 - column.x0 > 2 && bottom - top > 2)
    ui::fill_rect(canvas, {column.x0 + 1, top + 1, column.x1 - 1, bottom}, thumb_fill);
  draw_frame(canvas, {column.x0, top, column.x1, bottom + 1}, thumb_frame);
}

}  // namespace panel
