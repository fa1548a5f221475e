// Layout, scrolling, hit tests, painting and the pointer operations of the track rows.
#include "timeline/track_area.h"

#include <algorithm>
#include <string>

#include "color/draw.h"
#include "color/text_render.h"
#include "commands/command_registry.h"
#include "foundation/image_pack.h"
#include "foundation/string_table.h"
#include "platform/clock.h"
#include "shell/ui/control_services.h"
#include "shell/ui/drawing.h"
#include "timeline/track_drags.h"
#include "timeline/track_menus.h"

namespace vkr::timeline {

namespace {

// Zero alpha means nothing to draw. The cache strip tests for it to skip a run.
constexpr lib::color no_color{0, 0, 0, 0};
constexpr lib::color frame_dark{255, 29, 29, 29};
constexpr lib::color frame_light{255, 108, 119, 139};
constexpr lib::color column_fill{255, 63, 69, 81};
constexpr lib::color row_line{255, 72, 76, 85};
constexpr lib::color selected_fill{255, 37, 53, 75};
constexpr lib::color trough{255, 43, 48, 55};
constexpr lib::color thumb_fill{255, 64, 70, 82};
constexpr lib::color thumb_line{255, 75, 80, 90};
constexpr lib::color marker_teal{255, 81, 195, 193};
constexpr lib::color cursor_orange{255, 251, 174, 23};
constexpr lib::color trimmed{255, 104, 96, 87};
constexpr lib::color loops{255, 65, 86, 115};
constexpr lib::color cache_grey{255, 83, 83, 86};
constexpr lib::color cache_blue{255, 48, 71, 98};
constexpr lib::color cache_blue_auto{255, 54, 87, 100};
constexpr lib::color cache_red{255, 119, 20, 24};
constexpr lib::color margin_grey{255, 75, 74, 78};
constexpr lib::color span_light{255, 153, 138, 122};
constexpr lib::color span_dark{255, 81, 75, 69};
constexpr lib::color digits{255, 85, 123, 165};
constexpr lib::color progress{255, 76, 110, 147};

// The row colours by role: [audio only][selected].
struct row_colors {
  lib::color body, edge_light, edge_dark, fade, off_ruler;
};
// The first index is 0 for any row with a picture, even when it also has sound. The off_ruler
// entry is empty for unselected rows because the margins are painted for selected rows alone.
constexpr row_colors palette[2][2] = {
    {{{255, 43, 62, 84}, {255, 77, 113, 152}, {255, 34, 50, 67}, {255, 27, 39, 53}, no_color},
     {{255, 37, 53, 75},
      {255, 85, 123, 165},
      {255, 8, 27, 39},
      {255, 23, 33, 47},
      {255, 46, 62, 81}}},
    {{{255, 43, 69, 84}, {255, 76, 126, 153}, {255, 36, 54, 68}, {255, 30, 48, 59}, no_color},
     {{255, 33, 52, 64},
      {255, 59, 95, 116},
      {255, 27, 41, 52},
      {255, 23, 36, 45},
      {255, 46, 62, 81}}},
};

std::u16string number_text(long long v) {
  const auto s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

void text_at(img::image& canvas, std::u16string_view t, std::string_view style, ui::point p,
             const lib::color& c, int align_x, int align_y) {
  text::draw_styled_text(t, 0, style, canvas, p, c, align_x, align_y, no_color, no_color);
}

// A one-pixel outline: top line and left column in one colour, bottom and right in another.
void bevel(img::image& canvas, const math::rect& r, const lib::color& top_left,
           const lib::color& bottom_right) {
  // Rectangles are half open, so one without width or height has no outline to draw. The top-right
  // and bottom-left corner pixels belong to the first colour; the second pair of lines stops short
  // of them.
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  fill_rows(canvas, {r.x0, r.y0, r.x1, r.y0 + 1}, top_left);
  fill_rows(canvas, {r.x0, r.y0, r.x0 + 1, r.y1}, top_left);
  fill_rows(canvas, {r.x0 + 1, r.y1 - 1, r.x1, r.y1}, bottom_right);
  fill_rows(canvas, {r.x1 - 1, r.y0 + 1, r.x1, r.y1 - 1}, bottom_right);
}

// Fills columns a..b (relative to left) of rows y0..y1, cut to lo..hi first.
void span(img::image& canvas, int left, int a, int b, int lo, int hi, int y0, int y1,
          const lib::color& c) {
  // Bounds may come in any order or lie wholly outside: if nothing is left after the cut, nothing
  // is painted. paint_row relies on this instead of testing each segment itself.
  a = std::max(a, lo);
  b = std::min(b, hi);
  if (a < b) fill_rows(canvas, {left + a, y0, left + b, y1}, c);
}

void draw_icon(img::image& canvas, std::string_view name, ui::point centre, const lib::color& c) {
  const img::image* mask = named_image(name);
  // A picture missing from the pack leaves the place empty, and the rest of the row is painted as
  // usual.
  if (!mask || mask->width <= 0) return;
  // Coverage is the picture's alpha when it has one.
  std::int32_t plane = 0;
  for (std::int32_t k = 0; k < 8; ++k)
    if (mask->channels[std::size_t(k)] == 'A') plane = k;
  ui::draw_mask(
      canvas, *mask,
      {centre.x - mask->width / 2 + mask->center[0], centre.y - mask->height / 2 + mask->center[1]},
      {c, plane});
}

char16_t blend_letter(int m) {
  static constexpr char16_t letters[] = u"NAMSD";
  // The array also holds the string's terminating zero, so the limit is the explicit 5 and not the
  // array's size.
  return m >= 0 && m < 5 ? letters[m] : u'?';
}

std::u16string alpha_letters(int m) {
  switch (m) {
    case 0:
      return u"i";
    case 1:
      return u"n";
    case 2:
      return u"p";
    case 3:
      return u"p'";
    default:
      return u"?";
  }
}

// A level of 0..100 with its on flag, n notches: up raises by 10 (a level that was off comes
// back at 10), down lowers by 10 and switches off at 0.
void step_level(std::int32_t& level, bool& on, int n) {
  // A level of 95 rises to 100 and stays there. One that was off at 60 forgets the 60: two notches
  // up give 10, then 20.
  for (; n > 0; --n) {
    level = on ? std::min(level + 10, 100) : 10;
    on = true;
  }
  // The loop ends as soon as the level is off, so 15 goes to 5, then to 0 and off, and further
  // notches change nothing. A level that is already off ignores downward notches.
  for (; n < 0 && on; ++n) {
    level = std::max(level - 10, 0);
    on = level > 0;
  }
}

// Null means the spot has no tooltip, and tooltip() then returns an empty text.
const char* tooltip_key(track_hot_spot h) {
  switch (h) {
    case track_number:
      return "ta_hotspot_number";
    case track_visible:
      return "ta_hotspot_visible";
    case track_audible:
      return "ta_hotspot_audible";
    case track_effect:
      return "ta_hotspot_effect";
    case track_background:
      return "ta_hotspot_background";
    case track_in:
      return "ta_hotspot_track_in";
    case track_body:
      return "ta_hotspot_track_body";
    case track_out:
      return "ta_hotspot_track_out";
    default:
      return nullptr;
  }
}

}  // namespace

track_layout track_layout::make(ui::point origin, int client_width, std::int32_t length,
                                int y_offset) {
  track_layout g;
  g.ruler = ruler_geometry::make(origin, client_width, length);
  // The 150 pixels of margin agree with the ruler's usable width, 790 in a 940-pixel window, so
  // the rows line up with the ruler above them.
  g.w = client_width - 150;
  g.y0 = origin.y + y_offset;
  return g;
}

// The order of the checks decides overlaps. The columns come first, so a bar that runs off to the
// left cannot take them over. Then the in point goes before the out point, and both before the
// body they sit on. Without a layer the columns and the background are still reported, and the
// caller has to check the row.
track_hot_spot find_track_hot_spot(const track_layout& g, const track_info* layer, int x) {
  const int l = g.left();
  // The ranges exclude their left bound and include the right, so neighbours share no pixel. With
  // the ruler at 164 the number column is x 76..97 and the next one starts at 98.
  if (l - 89 < x && x <= l - 67) return track_number;
  if (l - 67 < x && x <= l - 45) return track_visible;
  if (l - 45 < x && x <= l - 23) return track_audible;
  if (l - 23 < x && x < l) return track_effect;
  if (layer) {
    auto near = [&](std::int32_t f) {
      const int c = g.x(f);
      // Seven pixels, from four left of the marker to two right of it.
      return c - 4 <= x && x < c + 3;
    };
    if (near(layer->in_frame())) return track_in;
    if (near(layer->out_frame())) return track_out;
    // The body spans the whole bar from start to loop end, so the trimmed parts outside in and out
    // can be grabbed too.
    if (g.x(layer->start()) <= x && x < g.x(layer->loop_end())) return track_body;
  }
  if (l <= x && x < l + g.ruler_width()) return track_background;
  return track_none;
}

// ---- the scroll bar

int ta_scrollbar::press(int button, ui::point, bool double_click) {
  return button == ui::left_button && !double_click ? ui::press_drag : ui::press_click;
}

std::shared_ptr<ui::drag_handler> ta_scrollbar::create_drag_handler(int, ui::point) {
  // The scroll bar is its own drag handler and a member of the area, so the pointer must not own
  // it: the null deleter prevents a delete of the member. The area has to outlive the drag.
  return std::shared_ptr<ui::drag_handler>(this, ui::null_deleter{});
}

void ta_scrollbar::wheel(ui::point, int amount, int axis) {
  if (axis == 1) area_.scroll_rows(amount);
}

// The row follows from the pointer's absolute height, so the list jumps to the pointer and does
// not move by the distance dragged.
void ta_scrollbar::move(ui::point p) { area_.scroll_to(p.y); }

// ---- the track area

track_area::track_area(vkr::state& s, int y_offset, ui::cursor_handle cursor,
                       const command_registry* commands)
    : s_(s),
      y_offset_(y_offset),
      cursor_(cursor),
      commands_(commands),
      scroll_bar_(*this),
      clock_([] { return platform::milliseconds(); }) {}

// Runs at the start of both hit_test and paint, so both work with the same rows. It also forces
// the selected layer into view, and any code that scrolls must therefore move a selection that
// would leave the window, or the next call scrolls back.
void track_area::update_scroll(int client_height, int y0) {
  const int count = int(s_.layer_count());
  const int fit = (client_height - y0) / track_row_height;
  // When not even one row fits, all rows are laid out and no scroll bar appears.
  rows_shown_ = fit >= 1 && fit < count ? fit : count;
  // After layers were removed or the window grew, the first row moves up so that no empty rows
  // show at the bottom.
  if (first_row_ + rows_shown_ > count) first_row_ = count - rows_shown_;
  if (first_row_ < 0) first_row_ = 0;
  const std::size_t sel = s_.selected_layer_index();
  // An index past the end means there is no selected layer to keep in view.
  if (sel < s_.layer_count()) {
    const int k = int(sel);
    if (k < first_row_) first_row_ = k;
    // With five rows shown from row 0 and layer 7 selected, the first row becomes 7 - 5 + 1 = 3,
    // and the layer is the last one visible.
    if (k >= first_row_ + rows_shown_) first_row_ = k - rows_shown_ + 1;
  }
}

// The row comes from the last hit test, and layers may have gone since, so each pointer operation
// asks this before it fetches the layer.
bool track_area::valid_row() const {
  return pointer_row_ >= 0 && std::size_t(pointer_row_) < s_.layer_count();
}

// Stores the layout, row and hot spot that press, click, wheel, cursor and tooltip use later;
// those ignore the point they are given. It must run before them whenever the pointer moves.
ui::mouse_handler* track_area::hit_test(ui::point p, ui::point origin, ui::point size) {
  layout_ = track_layout::make(origin, size.x, s_.length(), y_offset_);
  const auto& g = layout_;
  update_scroll(size.y, g.y0);
  row_room_ = size.y - g.y0;
  ruler_width_ = g.ruler_width();
  pointer_row_ = -1;
  const int yy = p.y - g.y0;
  if (yy >= 1) {
    const int k = (yy - 1) / track_row_height;
    // The first pixel belongs to the outline, hence the -1. Within a row just the first 19 pixels
    // count, so the dividing line selects no row.
    if ((yy - 1) % track_row_height < 19 && k < rows_shown_) pointer_row_ = first_row_ + k;
  }
  hot_ =
      find_track_hot_spot(g, valid_row() ? &s_.layer_at(std::size_t(pointer_row_)) : nullptr, p.x);
  // The bar exists only while some rows are hidden. Its rectangle is kept because scroll_to
  // measures the pointer against it.
  if (rows_shown_ < int(s_.layer_count())) {
    const int xs = g.scroll_bar_left(origin);
    const math::rect bar{xs, g.y0, xs + 13, g.y0 + rows_shown_ * track_row_height + 2};
    if (ui::contains(bar, p)) {
      scroll_rect_ = bar;
      return &scroll_bar_;
    }
  }
  // Over an empty area the strip passes the pointer on, even if the column test found a spot.
  return valid_row() && hot_ != track_none ? this : nullptr;
}

void track_area::paint(img::image& canvas, ui::point origin) {
  // The layout is built anew from the canvas, so painting does not depend on an earlier hit test.
  // Only the highlighted spot comes from there.
  const auto g = track_layout::make(origin, canvas.width, s_.length(), y_offset_);
  update_scroll(canvas.height, g.y0);
  const int count = int(s_.layer_count());
  const int shown = rows_shown_;
  const int P = shown * track_row_height;
  const int L = g.left();
  const int y0 = g.y0;

  bevel(canvas, ::rect_from_center({origin.x, y0 + P / 2 + 1}, g.w, P + 2), frame_dark,
        frame_light);
  fill_rows(canvas, {L - 88, y0 + 1, L - 1, y0 + 1 + P}, column_fill);
  for (int k = 1; k <= shown; ++k)
    ::draw_horizontal_bar(canvas, {origin.x, y0 + track_row_height * k}, g.w - 2, row_line);
  for (int k = 0; k < shown; ++k) {
    const int i = first_row_ + k;
    const int r = g.row_top(k);
    const bool selected = s_.is_layer_selected(i);
    if (selected)
      fill_rows(canvas, {L - 88, r, L + g.ruler_width(), r + (k + 1 == shown ? 21 : 20)},
                selected_fill);
    paint_row(canvas, g, k, i, selected, i == pointer_row_ ? hot_ : track_none);
  }
  if (shown < count) {
    const int xs = g.scroll_bar_left(origin);
    fill_rows(canvas, {xs, y0, xs + 13, y0 + P + 2}, trough);
    // The thumb takes the visible share of the height: 5 rows of 20 give a quarter. The minimum of
    // 3 pixels keeps one line of fill inside its frame.
    int h = shown * P / count;
    if (h <= 3) h = 3;
    // The divisor is at least 1, since this branch needs hidden rows. At the last possible first
    // row the thumb has used up P - h and rests on the bottom.
    const int yt = y0 + (P - h) * first_row_ / (count - shown) + 1;
    fill_rows(canvas, {xs + 2, yt + 1, xs + 11, yt + h - 1}, thumb_fill);
    ::draw_frame(canvas, {xs + 1, yt, xs + 12, yt + h}, thumb_line);
  }
  // Column lines and markers come after the rows, whose fills would otherwise cover them.
  for (int c : {L - 67, L - 45, L - 23})
    fill_rows(canvas, {c, y0 + 1, c + 1, y0 + 1 + P}, row_line);
  fill_rows(canvas, {L - 1, y0 + 1, L, y0 + 1 + P}, frame_dark);
  auto marker = [&](int x, const lib::color& c) {
    fill_rows(canvas, {x, y0 + 1, x + 1, y0 + 1 + P}, c);
  };
  marker(g.x(s_.work_area_in()), marker_teal);
  marker(g.x(s_.work_area_out()), marker_teal);
  marker(g.x(s_.current_frame()), cursor_orange);
}

void track_area::paint_row(img::image& canvas, const track_layout& g, int k, int i, bool selected,
                           track_hot_spot hot) {
  track_info& l = s_.layer_at(std::size_t(i));
  const int L = g.left();
  const int R = g.row_top(k);
  const bool picture = l.has_video(), sound = l.has_audio();
  // A row counts as active when its picture is shown or its sound is heard; one of the two is
  // enough to keep the text bright.
  const bool active = (picture && l.visible) || (sound && l.audible);
  const row_colors& pc = palette[picture ? 0 : 1][selected ? 1 : 0];
  const lib::color text_color = !active    ? lib::color{255, 97, 100, 112}
                                : selected ? lib::color{255, 108, 194, 250}
                                           : lib::color{255, 165, 165, 165};
  const lib::color on_color =
      selected ? lib::color{255, 108, 194, 250} : lib::color{255, 165, 165, 165};
  const lib::color off_color =
      selected && active ? lib::color{255, 66, 93, 122} : lib::color{255, 97, 100, 112};

  // The bar.
  const std::int32_t S = l.start(), len = l.length(), Fi = l.in_frame(), Fo = l.out_frame(),
                     Le = l.loop_end();
  // Positions are relative to the ruler's left edge and may be negative or past its right end. e0
  // and e1 hold the part that is on the ruler.
  const int pS = g.p(S), pFi = g.p(Fi), pFo = g.p(Fo), pLe = g.p(Le), pEnd = g.p(double(S) + len);
  const int e0 = std::max(pS, 0), e1 = std::min(pLe, g.ruler_width());
  const int gw = e1 - e0;
  if (gw > 0) {
    span(canvas, L, e0, pFi, e0, e1, R + 1, R + 19, trimmed);
    // Paints one full pass of the source, even past the out point. The later trimmed span then
    // covers the excess, so the order matters: with start 0, length 100 and out 60, the body fills
    // 0..100, the loop span is empty, and the trimmed colour takes over from 60.
    span(canvas, L, pFi, pEnd, e0, e1, R + 1, R + 19, pc.body);
    span(canvas, L, pEnd, pFo, e0, e1, R + 1, R + 19, loops);
    span(canvas, L, pFo, e1, e0, e1, R + 1, R + 19, trimmed);

    const lib::color blue = l.auto_update ? cache_blue_auto : cache_blue;
    const std::int32_t res = s_.cache_resolution();
    // A state that holds for the whole layer is painted in a few spans. The walk over single
    // columns is needed just when the layer has no common answer.
    switch (l.frame_cached(res)) {
      case track_info::fs_missing:
        break;
      case track_info::fs_available:
        span(canvas, L, e0, pFi, e0, e1, R + 14, R + 19, cache_grey);
        span(canvas, L, pFo, e1, e0, e1, R + 14, R + 19, cache_grey);
        span(canvas, L, pFi, pFo, e0, e1, R + 14, R + 19, blue);
        break;
      case track_info::fs_unknown: {
        // Frame by frame. Neighbouring columns mostly show one frame: each distinct frame is
        // asked once, and a known state is a plain byte read.
        const double spp = g.ruler.pixels_per_frame;
        // Columns outside the canvas are left out, which saves asking for frames nobody sees.
        const int c0 = std::max(e0, -L), c1 = std::min(e1, canvas.width - L);
        std::int32_t last_frame = -1, state = 0;
        // Runs of one colour are filled at once.
        int run_start = c0;
        lib::color run_color = no_color;
        auto flush = [&](int c) {
          if (run_color.a != 0)
            fill_rows(canvas, {L + run_start, R + 14, L + c, R + 19}, run_color);
        };
        for (int c = c0; c < c1; ++c) {
          const double d = (c - pS) / spp;
          // q counts the finished passes, and m is the place within the current one, scaled to
          // source frames next. With a length of 50 and 100 source frames, 60 frames after the
          // start give q 1, m 10 and source frame 20.
          const std::int64_t q = std::int64_t(d) / len;
          const double m = d - double(len) * double(q);
          const auto f = std::int32_t(double(l.source_frame_count) * m / len);
          // Starting at -1 makes the first column ask for its frame.
          if (f != last_frame) {
            state = l.frame_cached_at(f, res);
            last_frame = f;
          }
          const lib::color col = state == track_info::fs_available
                                     ? (c >= pFi && c < pFo ? blue : cache_grey)
                                 : state == track_info::fs_failed ? cache_red
                                                                  : no_color;
          if (col != run_color) {
            flush(c);
            run_start = c;
            run_color = col;
          }
        }
        // The loop paints a run when the colour changes, so the last run is still open here.
        flush(c1);
        break;
      }
      default:
        span(canvas, L, e0, e1, e0, e1, R + 14, R + 19, cache_red);
        break;
    }

    // The fade-in ends at the out point at the latest, and the fade-out starts no earlier than the
    // fade-in ends. With in 0, out 30 and two fades of 20 frames, the strips cover 0..20 and
    // 20..30.
    const int fade_end = std::min(g.p(double(Fi) + l.fade_in_frames), pFo);
    span(canvas, L, pFi, fade_end, e0, e1, R + 1, R + 5, pc.fade);
    span(canvas, L, std::max(fade_end, g.p(double(Fo) - l.fade_out_frames)), pFo, e0, e1, R + 1,
         R + 5, pc.fade);
  }

  std::u16string caption = l.caption(s_.current_frame());
  // The loop count is added from two passes on, so a layer played once shows its bare caption.
  if (const std::int32_t n = l.loop_count(); n >= 2) caption += u" *" + number_text(n);
  if (!caption.empty())
    ::draw_text_fitted(canvas, {L + e0 + gw / 2, R + 2}, caption, "track.name", gw - 6, text_color);

  // A selected bar that reaches beyond the row is continued in the window's margins, so its full
  // extent stays visible.
  if (selected) {
    constexpr int big = 1 << 30;
    const int lo = -89, hi = g.w - 89;
    // Left margin: every bound at most lo; right margin: at least hi.
    auto margins = [&](int a, int b, const lib::color& c) {
      // Clamping both bounds to the margin's edge leaves an empty span when the part does not
      // reach it. Bounds of -200 and 50 fill -200..-89 on the left and nothing on the right. The
      // huge limits switch off the cut in span().
      span(canvas, L, std::min(a, lo), std::min(b, lo), -big, big, R + 1, R + 19, c);
      span(canvas, L, std::max(a, hi), std::max(b, hi), -big, big, R + 1, R + 19, c);
    };
    margins(pS + 1, pFi, margin_grey);
    margins(pFi, pFo + 1, pc.off_ruler);
    margins(pFo + 1, pLe, margin_grey);
  }
  // The outline of the whole bar goes first and that of the in..out part over it, so the inner one
  // wins where they meet.
  if (pS <= pLe) bevel(canvas, {L + pS, R, L + pLe + 1, R + 20}, span_light, span_dark);
  if (pFi <= pFo) bevel(canvas, {L + pFi, R, L + pFo + 1, R + 20}, pc.edge_light, pc.edge_dark);
  // The numbers appear only while the pointer is on the marker, and they count from the state's
  // first-frame number like the ruler's.
  const long long base = s_.frame_base();
  if (hot == track_in)
    text_at(canvas, number_text(base + l.in_point()), "timeline.digits", {L + pFi + 2, R + 19},
            digits, 0, 2);
  else if (hot == track_out)
    text_at(canvas, number_text(base + l.out_point()), "timeline.digits", {L + pFo - 1, R + 19},
            digits, 2, 2);

  // The columns.
  text_at(canvas, number_text(i + 1), "default", {L - 78, R + 9}, text_color, 1, 1);
  auto spot = [&](bool on, std::int32_t level, std::string_view image, ui::point p, lib::color on_c,
                  lib::color off_c) {
    // A number replaces the icon when the level is on and not full: 60 and on shows 60, while 60
    // and off shows the dimmed icon.
    if (on && level != 100)
      text_at(canvas, number_text(level), "track.opacity", p, on_c, 1, 1);
    else
      draw_icon(canvas, image, p, on ? on_c : off_c);
  };
  if (picture) spot(l.visible, l.opacity, "visible.tga", {L - 56, R + 9}, on_color, off_color);
  if (sound) {
    const ui::point p{L - 34, R + 9};
    lib::color on_c = on_color, off_c = off_color;
    const double f = l.audio_load_progress();
    if (f < 1) {
      // The bar is one pixel wide at 0 and grows by 20 more: half loaded gives 11 pixels.
      fill_rows(canvas, {p.x - 10, p.y + 7, p.x + int(f * 20 + 0.5) - 9, p.y + 10}, progress);
      // Pulses with a two-second period while the sound is decoded.
      const int t = int(clock_() % 2000);
      // Folds the two seconds into a rise and a fall from 0 to 1000. Alpha runs from 25 to 255; at
      // 1500 ms u is 500 and alpha 140. Both colours pulse, so it shows for muted layers as well.
      const int u = t <= 1000 ? t : 2000 - t;
      on_c.a = off_c.a = std::uint8_t(25 + 230 * u / 1000);
    }
    spot(l.audible, l.volume, "audible.tga", p, on_c, off_c);
  }
  // The blend letter and the alpha letter share the column: both modes at 0 read Ni.
  std::u16string letters(1, blend_letter(int(l.blend_mode)));
  letters += alpha_letters(int(l.alpha_mode));
  text_at(canvas, letters, "track.effect", {L - 12, R + 9}, text_color, 1, 1);
}

// ---- pointer operations

int track_area::press(int button, ui::point, bool double_click) {
  // A double click must reach click(), which holds the double-click actions, so it starts no drag.
  if (double_click || !valid_row()) return ui::press_click;
  const auto i = std::size_t(pointer_row_);
  if (button == ui::middle_button) {
    if (hot_ != track_body) return ui::press_click;
    s_.select_layer(i);
    return ui::press_drag;
  }
  if (button != ui::left_button) return ui::press_click;
  switch (hot_) {
    case track_visible:
      return ui::press_drag_on_move;
    case track_in:
    case track_out:
      s_.select_layer(i);
      return ui::press_drag;
    case track_body:
      // With a modifier held the press is left to click(), which toggles or extends the selection.
      if (ui::is_modifier_down(1) || ui::is_modifier_down(0)) return ui::press_click;
      // A layer that is already selected keeps the whole selection, so pressing one of several
      // lets create_drag_handler pick the drag for the group. Selecting it here would reduce the
      // group to one.
      if (!s_.is_layer_selected(pointer_row_)) s_.select_layer(i);
      return ui::press_drag;
    default:
      return ui::press_click;
  }
}

std::shared_ptr<ui::drag_handler> track_area::create_drag_handler(int button, ui::point) {
  if (!valid_row()) return {};
  const auto i = std::size_t(pointer_row_);
  const track_info& l = s_.layer_at(i);
  const double spp = layout_.ruler.pixels_per_frame;
  using what = ta_point_drag::what;
  if (button == ui::middle_button) {
    if (hot_ != track_body) return {};
    return std::make_shared<ta_point_drag>(s_, l.id, spp, std::nullopt, what::content);
  }
  if (button != ui::left_button) return {};
  switch (hot_) {
    case track_body: {
      // The drag gets the bar as it was at the press. The row's height on screen depends on the
      // scroll position, hence the subtraction.
      const bar_span b{layout_.left(), layout_.row_top(pointer_row_ - first_row_), spp, l.start(),
                       l.loop_end()};
      if (s_.has_single_selection())
        return std::make_shared<ta_body_drag_handler>(s_, pointer_row_, b);
      return std::make_shared<ta_body_drag_handler2>(s_, b);
    }
    case track_in:
      return std::make_shared<ta_point_drag>(s_, l.id, spp, cursor_, what::in);
    case track_out:
      return std::make_shared<ta_point_drag>(s_, l.id, spp, cursor_, what::out);
    case track_visible:
      return std::make_shared<ta_visible_drag_handler>(s_, pointer_row_, first_row_, rows_shown_);
    default:
      return {};
  }
}

void track_area::click(int button, ui::point, bool double_click) {
  if (!valid_row()) return;
  const std::int32_t i = pointer_row_;
  track_info& l = s_.layer_at(std::size_t(i));
  // Keeps a multiple selection alive when the click hits one of its layers, so the body menu opens
  // with the group still selected.
  auto select_if_not = [&] {
    if (!s_.is_layer_selected(i)) s_.select_layer(std::size_t(i));
  };
  if (button == ui::right_button) {
    if (hot_ == track_effect) {
      select_if_not();
      show_effect_menu(i);
    } else if (hot_ == track_body) {
      select_if_not();
      show_body_menu();
    }
    return;
  }
  if (button != ui::left_button) return;
  if (hot_ == track_visible) {
    if (!l.has_video()) return;
    l.visible = !l.visible;
    // A layer shown at opacity 0 would still be invisible, so switching it on brings it back to
    // 100. The sound below gets the same treatment, but its click leaves the selection alone.
    if (l.visible && l.opacity == 0) l.opacity = 100;
    select_if_not();
    return;
  }
  if (hot_ == track_audible) {
    if (!l.has_audio()) return;
    l.audible = !l.audible;
    if (l.audible && l.volume == 0) l.volume = 100;
    return;
  }
  if (hot_ == track_none) return;
  if (double_click) {
    const std::int32_t kind = l.kind;
    s_.select_layer(std::size_t(i));
    track_info& sel = s_.layer_at(std::size_t(i));
    switch (hot_) {
      case track_number:
        s_.layer_select_group();
        break;
      case track_background:
      case track_body:
        // The tab is chosen just when the toggle below is about to show the panel. If it is
        // visible, the double click hides it and leaves the tab as it was.
        if (!s_.pp_visible()) {
          if (kind == track_info::st_brush || kind == track_info::st_brush_sequence)
            s_.set_pp_tab(3);
          else if (kind == track_info::st_text)
            s_.set_pp_tab(4);
        }
        s_.toggle_pp_visible();
        break;
      case track_in:
        sel.reset_in_point();
        break;
      case track_out:
        sel.reset_out_point();
        break;
      default:
        break;
    }
    return;
  }
  // Modifier 1 is tested first, so with both held the click toggles and does not extend.
  if (ui::is_modifier_down(1))
    s_.toggle_layer_selected(i);
  else if (ui::is_modifier_down(0))
    s_.extend_selection_to(i);
  else
    s_.select_layer(std::size_t(i));
}

void track_area::wheel(ui::point, int amount, int axis) {
  if (!valid_row()) return;
  track_info& l = s_.layer_at(std::size_t(pointer_row_));
  // Taken before the sign change for the horizontal axis, so the alpha mode treats both axes
  // alike: one notch up lowers mode 2 to 1, and the ends 0 and 3 hold.
  const int n0 = amount / 120;
  switch (hot_) {
    case track_none:
    case track_number:
      return;
    case track_effect: {
      // Stored directly, without undo, whatever the selection.
      const int a = std::clamp(int(l.alpha_mode) - n0, 0, 3);
      l.alpha_mode = img::alpha_type(a);
      return;
    }
    default:
      break;
  }
  if (axis == 0) amount = -amount;
  // Whole notches only: an amount under 120 divides to 0 and changes no level.
  const int n = amount / 120;
  switch (hot_) {
    case track_visible:
      if (l.has_video()) step_level(l.opacity, l.visible, n);
      break;
    case track_audible:
      if (l.has_audio()) step_level(l.volume, l.audible, n);
      break;
    default:
      if (axis == 1) scroll_rows(amount);
      break;
  }
}

void track_area::scroll_rows(int amount) {
  const int count = int(s_.layer_count());
  for (int n = amount / 120; n > 0 && first_row_ > 0; --n) {
    if (s_.has_single_selection() && int(s_.selected_layer_index()) == first_row_ + rows_shown_ - 1)
      s_.layer_select_up();
    --first_row_;
  }
  for (int n = amount / 120; n < 0 && first_row_ + rows_shown_ < count; ++n) {
    if (s_.has_single_selection() && int(s_.selected_layer_index()) == first_row_)
      s_.layer_select_down();
    ++first_row_;
  }
}

void track_area::scroll_to(int y) {
  const int d = int(s_.layer_count()) - rows_shown_;
  // With every row visible there is nowhere to scroll, and scroll_rect_ may be left from an
  // earlier layout.
  if (d < 1) return;
  const int h = scroll_rect_.y1 - scroll_rect_.y0;
  if (h <= 0) return;
  // The bar's height maps to the hidden rows: 20 layers with 5 shown give d 15, and the middle of
  // the bar gives row 7. A pointer above or below the bar is clamped to the ends, and the 64-bit
  // product avoids overflow.
  first_row_ = std::clamp(int(std::int64_t{d} * (y - scroll_rect_.y0) / h), 0, d);
  // As in scroll_rows, a single selection left outside moves to the nearest visible row so that
  // the new position lasts.
  if (s_.has_single_selection()) {
    const int j = int(s_.selected_layer_index());
    if (j >= first_row_ + rows_shown_)
      s_.select_layer(std::size_t(first_row_ + rows_shown_ - 1));
    else if (j < first_row_)
      s_.select_layer(std::size_t(first_row_));
  }
}

ui::cursor_handle track_area::cursor(ui::point) {
  return hot_ == track_in || hot_ == track_out ? cursor_ : std::nullopt;
}

std::u16string track_area::tooltip(ui::point) {
  const char* key = tooltip_key(hot_);
  // The row is checked before the layer is fetched, as the hot spot can name a column below the
  // last layer.
  if (!key || !valid_row()) return {};
  const track_info& l = s_.layer_at(std::size_t(pointer_row_));
  // A column without picture or sound paints no icon, so it gives no hint either.
  if (hot_ == track_visible && !l.has_video()) return {};
  if (hot_ == track_audible && !l.has_audio()) return {};
  if (hot_ == track_background || hot_ == track_body)
    return l.info_text(s_.current_frame(), s_.cache_resolution(), s_.caching_disabled()) + u"\n\n" +
           translate(key);
  return translate(key);
}

void track_area::show_effect_menu(std::int32_t i) {
  auto m = make_effect_menu(s_, s_.layer_at(std::size_t(i)));
  m.show(true);
}

void track_area::show_body_menu() {
  // Without a registry from the constructor the program's own commands fill the menu.
  auto m = make_body_menu(commands_ ? *commands_ : command_registry::program());
  m.show(true);
}

}  // namespace vkr::timeline
