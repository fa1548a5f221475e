// The info bar's spots, the mask-size edit, the news line and the about box.
#include "viewer/info_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "audio/output_ring.h"
#include "color/composite.h"
#include "color/text_render.h"
#include "commands/command_registry.h"
#include "foundation/image_pack.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "shell/http/news_feed.h"
#include "shell/ui/focus.h"
#include "viewer/viewer_menus.h"

namespace vkr {

namespace {

// Draws the band at the bottom of the viewer and answers the mouse there: a row of spots, each
// built from callbacks that read and change the shared state, with the mask-size edit, the news
// line and the about box beside them. The constructor fills in missing links and then builds the
// spots. Painting and hit testing place the row through the same function, so they agree. A tick
// may first ask for a hash of what the bar would show; the clock and memory readings taken then
// are kept for the paint that follows, or dropped when the frame is not drawn.
constexpr lib::color info_color{255, 150, 213, 255};
constexpr lib::color white{255, 255, 255, 255};
constexpr lib::color slow_color{255, 75, 141, 190};
constexpr lib::color mask_edit_color{255, 255, 172, 10};
constexpr lib::color about_title_color{255, 35, 141, 211};
constexpr lib::color news_color{255, 199, 94, 23};
constexpr lib::color none{};

// Byte by byte, as the counters and the version are plain ASCII.
std::u16string widen_bytes(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  // Where char is signed, a byte above 127 would become a code unit such as 0xFFE9 without the
  // step through unsigned char.
  for (const char c : s) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

// The values go through C variable arguments, so their types must match the format. Output is cut
// at 63 characters; the longest format here, two sizes in one text, needs at most 49.
std::u16string printed(const char* format, auto... values) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return widen_bytes(buffer);
}

// The text style names of the about box by variant.
const char* about_style(int variant) { return variant == 1 ? "about.bold" : "about"; }

// The order of the keys must follow the numbers of the counter types. Any other type gives null,
// and the tooltip then shows the general hint alone.
const char* counter_type_key(std::int32_t type) {
  static const char* const keys[] = {"tc_frame",
                                     "tc_timecode",
                                     "tc_frame_from_name",
                                     "tc_embedded_frame",
                                     "tc_embedded_timecode",
                                     "tc_embedded_keycode",
                                     "tc_embedded_timecode2"};
  return type >= 0 && type <= 6 ? keys[type] : nullptr;
}

// A run of decimal digits at pos as a positive number not above the int32 range; 0 when there
// is none or it is too large, which the caller refuses like a zero.
std::int32_t read_number(const std::u16string& text, std::size_t& pos) {
  std::int64_t value = 0;
  bool too_large = false;
  const std::size_t start = pos;
  for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos) {
    value = value * 10 + (text[pos] - u'0');
    // The run is read to its end even when it is too large, so that pos lands behind it. Resetting
    // value keeps the 64-bit sum from overflowing on long input, and too_large remembers the
    // refusal: 2147483648 gives 0.
    if (value > std::numeric_limits<std::int32_t>::max()) {
      too_large = true;
      value = 0;
    }
  }
  if (pos == start || too_large || value <= 0) return 0;
  return static_cast<std::int32_t>(value);
}

}  // namespace

// ---- pv_infospot

pv_infospot::pv_infospot(int left, int right, bool right_aligned, std::string icon,
                         std::string hint_key, text_function text,
                         std::function<void(bool)> left_click,
                         std::function<void(bool)> right_click, std::function<void(int)> wheel,
                         drag_factory drag, std::function<std::u16string()> tooltip,
                         std::function<int(int)> position)
    : left_(left),
      width_(right - left),
      right_aligned_(right_aligned),
      icon_(std::move(icon)),
      hint_key_(std::move(hint_key)),
      text_(std::move(text)),
      left_click_(std::move(left_click)),
      right_click_(std::move(right_click)),
      wheel_(std::move(wheel)),
      drag_(std::move(drag)),
      tooltip_(std::move(tooltip)),
      position_(std::move(position)) {}

// Only the horizontal position is checked; the bar tests the height of the band beforehand. The
// right edge is exclusive, so at 430, where the two counters meet, just the second one answers.
ui::mouse_handler* pv_infospot::hit_test(ui::point p, ui::point extent, ui::point) {
  const int dx = p.x - extent.x;
  const int l = left_edge();
  return l <= dx && dx < l + width_ ? this : nullptr;
}

void pv_infospot::paint(img::image& canvas, ui::point o) {
  const int l = left_edge();
  if (!icon_.empty())
    if (const img::image* picture = named_image(icon_))
      ui::draw_image(canvas, *picture, {o.x + l + 5, o.y - 9});
  std::u16string text;
  lib::color color;
  current_text(text, color);
  // The icon is already drawn and stays without text, as on the layer-size spot when no single
  // layer is selected.
  if (text.empty()) return;
  // A missing icon leaves the text where it would be beside one.
  if (right_aligned_)
    text::draw_styled_text(text, 0, "default", canvas, {o.x + l + width_, o.y - 1}, color, 2, 2,
                           none, none);
  else
    text::draw_styled_text(text, 0, "default", canvas, {o.x + l + 14, o.y - 1}, color, 0, 2, none,
                           none);
}

// Both outputs are preset, so a spot without a text function yields an empty text, and a function
// that sets no colour leaves opaque black.
void pv_infospot::current_text(std::u16string& text, lib::color& color) const {
  text.clear();
  color = {255, 0, 0, 0};
  if (text_) text_(text, color);
}

// A double click is reported as a click even on a spot that can be dragged; otherwise the
// double-click actions of the volume and zoom spots would never run.
int pv_infospot::press(int button, ui::point, bool double_click) {
  return button == ui::left_button && !double_click && drag_ ? ui::press_drag : ui::press_click;
}

// The result can be null although press announced a drag: the volume and zoom spots return null
// when their drag link is not set.
std::shared_ptr<ui::drag_handler> pv_infospot::create_drag_handler(int, ui::point p) {
  return drag_ ? drag_(p) : nullptr;
}

void pv_infospot::click(int button, ui::point, bool double_click) {
  if (button == ui::left_button) {
    if (left_click_) left_click_(double_click);
  } else if (button == ui::right_button) {
    if (right_click_) right_click_(true);
  }
}

void pv_infospot::wheel(ui::point, int amount, int axis) {
  // One wheel notch is 120, and the sign is turned for every axis but 1: an amount of 240 becomes
  // 2 steps on axis 1 and -2 on another.
  if (axis != 1) amount = -amount;
  if (wheel_) wheel_(amount / 120);
}

std::u16string pv_infospot::tooltip(ui::point) {
  return tooltip_ ? tooltip_() : translate(hint_key_);
}

// ---- pv_mask_edit

void pv_mask_edit::focus_begin() {
  // The edit starts empty, not with the current size. While this flag is set the mask-size spot
  // shows no text, which leaves its place to the typed characters.
  editing_ = true;
  text_.clear();
}

void pv_mask_edit::focus_char(char16_t ch) {
  // Backspace arrives as character 8; pop_back on an empty string would be undefined.
  if (ch == 8) {
    if (!text_.empty()) text_.pop_back();
    return;
  }
  // Only the characters are checked here, not their order: "x12" can be typed and is refused at
  // the commit.
  const bool accepted =
      (ch >= u'0' && ch <= u'9') || ch == u',' || ch == u'/' || ch == u';' || ch == u'x';
  if (accepted && text_.size() < max_length) text_ += ch;
}

// "1920x1080" reads 1920, steps over one separator and reads 1080. With two separators the second
// number starts on a non-digit and gives 0, so nothing is set. Text after the second number is
// ignored. A refused entry keeps the old mask size, and editing ends either way.
void pv_mask_edit::focus_commit() {
  std::size_t pos = 0;
  const std::int32_t w = read_number(text_, pos);
  if (w > 0 && pos < text_.size()) {
    ++pos;  // the separator
    const std::int32_t h = read_number(text_, pos);
    if (h > 0) state_.set_mask_size(w, h);
  }
  editing_ = false;
}

void pv_mask_edit::paint(img::image& canvas, ui::point o) const {
  if (!editing_) return;
  text::draw_styled_text(text_ + u"_", 0, "default", canvas, {o.x + offset.x, o.y + offset.y},
                         mask_edit_color, 0, 2, none, none);
}

// ---- pvm_news_item

void pvm_news_item::click(int button, ui::point, bool double_click) {
  if (button != ui::left_button || double_click || !news_) return;
  std::string text, link;
  // Asked again at the click, so the link opened is the one the news source gives now, not the one
  // from the last paint.
  news_(text, link);
  if (!link.empty() && open_) open_(link);
}

// ---- frame rate and about box

fps_figure measure_fps(const state& s, std::uint32_t now, std::uint32_t& paint_time,
                       std::uint32_t& previous_paint_time) {
  // previous_paint_time lies two calls back, so this is the mean of the last two gaps: calls at
  // 1000, 1040 and 1080 ms give 40. Unsigned subtraction stays right when the clock wraps. The
  // shift below must keep its order, or the older time would be lost.
  const std::uint32_t interval = (now - previous_paint_time) / 2;
  previous_paint_time = paint_time;
  paint_time = now;
  fps_figure f{s.fps(), false};
  // A stopped player plays no frames to time: the gaps between its ticks follow the load of
  // the machine, and the set rate stands.
  // One millisecond over the nominal period still counts as on time.
  if (s.is_playing() && interval != 0 && f.shown > 0 &&
      interval != static_cast<std::uint32_t>(100000 / f.shown + 1)) {
    // Rates are in hundredths of a frame per second. At a set rate of 2500 the period is 40 ms: 40
    // measures 2500 and is not slow, 41 is excused by the condition above, and 42 measures 2380
    // and is shown as slow.
    const auto measured = static_cast<std::int32_t>(100000 / interval);
    if (measured < f.shown) {
      f.shown = measured;
      f.slow = true;
    }
  }
  return f;
}

void fps_text(const state& s, std::uint32_t now, std::uint32_t& paint_time,
              std::uint32_t& previous_paint_time, std::u16string& text, lib::color& color) {
  const fps_figure f = measure_fps(s, now, paint_time, previous_paint_time);
  color = f.slow ? slow_color : white;
  // 2398 prints as "23.98 fps" and 3005 keeps its zero as "30.05 fps"; the star marks that frames
  // may be dropped.
  text = printed("%d.%02d%s fps", f.shown / 100, f.shown % 100, s.can_drop_frames() ? "*" : "");
}

void draw_about_box(img::image& canvas, ui::point c, int variant, const std::string& version,
                    const std::string& news) {
  if (const img::image* logo = named_image("velkaro_logo_64.tga"))
    ui::draw_image(canvas, *logo, {c.x, c.y - 79});
  const char* style = about_style(variant);
  text::draw_styled_text(u"Velkaro 64 " + widen_bytes(version), 320, style, canvas, {c.x, c.y - 52},
                         about_title_color, 1, 0, none, none);
  // The news is UTF-8 and needs a real conversion, unlike the version; when it is empty the line
  // is left out.
  if (!news.empty())
    text::draw_styled_text(utf8_to_utf16(news), 320, style, canvas, {c.x, c.y + 14}, news_color, 1,
                           1, none, none);
}

// ---- info_bar

info_bar::info_bar(state& s, info_bar_links links)
    : state_(s),
      links_(std::move(links)),
      mask_edit_(std::make_shared<pv_mask_edit>(s)),
      news_item_(
          [this](std::string& text, std::string& link) {
            // These two functions look into links_ when they are called, so they see the defaults
            // the constructor body sets later. They hold this, as several spots do, so the bar
            // must stay at its address.
            if (links_.news) links_.news(text, link);
          },
          [this](const std::string& link) { return links_.open_link && links_.open_link(link); }) {
  // Only links left empty get a default, so a caller can replace any one of them alone. The drags,
  // the mask menu and the version get none and are tested where they are used.
  if (!links_.reset_pan_and_zoom)
    links_.reset_pan_and_zoom = [] {
      command_registry::program().execute_command("reset_pan_and_zoom");
    };
  if (!links_.news) links_.news = http::start_news_feed;
  if (!links_.open_link)
    links_.open_link = [](const std::string& l) { return platform::shell_open(l); };
  if (!links_.clock)
    links_.clock = [] { return static_cast<std::uint32_t>(platform::milliseconds()); };
  if (!links_.memory_load_percent)
    links_.memory_load_percent = [] { return platform::memory_load_percent(); };
  if (!links_.audio_present) links_.audio_present = [] { return audio_output_present(); };
  if (!links_.audio_switch)
    links_.audio_switch = [] {
      if (audio_output_present())
        audio_output_close();
      else
        audio_output_open();
    };
  make_spots();
}

void info_bar::fps_spot_text(std::u16string* text, lib::color* color) {
  // With a viewer set, the times live in the viewer; the bar's own pair serves only without one.
  // The references let the measurement move the chosen pair on.
  std::uint32_t& now_time = viewer_ ? viewer_->paint_time : paint_time_;
  std::uint32_t& before = viewer_ ? viewer_->previous_paint_time : previous_paint_time_;
  // A frame's time as the tick that asked what it would show read it, once.
  const std::uint32_t now = tick_clock_ ? *tick_clock_ : links_.clock();
  // Used once: a later paint that no tick asked about must read the clock afresh, or its interval
  // would be measured against an old time.
  tick_clock_.reset();
  if (text && color)
    fps_text(state_, now, now_time, before, *text, *color);
  else
    measure_fps(state_, now, now_time, before);  // a frame not drawn: its time, no text
}

std::uint64_t info_bar::shown_by_itself() {
  // The measurement's times copied, so that asking changes nothing.
  std::uint32_t now_time = viewer_ ? viewer_->paint_time : paint_time_;
  std::uint32_t before = viewer_ ? viewer_->previous_paint_time : previous_paint_time_;
  // If the paint read the clock again, a millisecond more could turn an on-time figure into a slow
  // one, and the bar would show something other than what was hashed here.
  tick_clock_ = links_.clock();
  // The figures the text is made of, not the text: a stopped window asks at every tick.
  const fps_figure f = measure_fps(state_, *tick_clock_, now_time, before);
  tick_memory_load_ = sampled_memory_load(*tick_clock_);
  // The same figures give the same value, so the caller can compare it with an earlier one. The
  // two flags take 1 and 2 and so cannot cancel each other; unsigned overflow simply wraps.
  std::uint64_t h = static_cast<std::uint32_t>(f.shown);
  h = h * 1099511628211u + (f.slow ? 1u : 0u) + (state_.can_drop_frames() ? 2u : 0u);
  return h * 1099511628211u + static_cast<std::uint32_t>(*tick_memory_load_);
}

std::int32_t info_bar::sampled_memory_load(std::uint32_t now) {
  // The load is read at the first call and then only after memory_sample_ms has passed; in between
  // the last reading is returned. The difference is unsigned and survives a wrap of the clock.
  if (!memory_read_at_ || now - *memory_read_at_ >= memory_sample_ms) {
    memory_load_ = links_.memory_load_percent();
    memory_read_at_ = now;
  }
  return memory_load_;
}

void info_bar::frame_not_drawn() {
  // A skipped frame still counts for the rate: without this call the next interval would span the
  // gap and look slow. It also uses up the stored clock, and the memory reading is dropped with it
  // so that no later paint shows it.
  fps_spot_text(nullptr, nullptr);
  tick_memory_load_.reset();
}

void info_bar::make_spots() {
  // This names the state object itself, so callbacks that capture s by reference stay valid after
  // the function returns.
  state& s = state_;
  using text_out = std::u16string&;
  using color_out = lib::color&;
  const auto counter_tooltip = [&s](bool second) {
    return [&s, second] {
      const char* key = counter_type_key(second ? s.counter2_type() : s.counter_type());
      const std::u16string hint = translate("pv_timecode");
      return key ? translate(key) + u"\n\n" + hint : hint;
    };
  };
  const auto counter_text = [&s](bool second) {
    return [&s, second](text_out text, color_out color) {
      text = widen_bytes(second ? s.counter2_text() : s.counter_text());
      if (text.empty()) text = u"--";
      color = white;
    };
  };

  // Each spot gives its left and right edge relative to the anchor, right alignment, icon, hint
  // key and text, then left click, right click, wheel, drag, tooltip and position. The callbacks
  // go by place, so a nullptr cannot be left out in the middle.
  info_spots_.clear();
  // Layer size.
  info_spots_.emplace_back(
      -392, -316, false, "small_icon_layer.tga", "pv_layer_size",
      [&s](text_out text, color_out color) {
        color = info_color;
        text.clear();
        // Past the end when none or several are selected.
        const std::size_t i = s.selected_layer_index();
        if (i >= s.layer_count()) return;
        const track_info& l = s.layer_at(i);
        const bool off = s.caching_disabled();
        text = printed("%dx%d", l.display_width(s.cache_resolution(), off),
                       l.display_height(s.cache_resolution(), off));
      },
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Mask size; a double click also opens the edit.
  info_spots_.emplace_back(
      -280, -150, false, "small_icon_mask.tga", "pv_mask_size",
      [this, &s](text_out text, color_out color) {
        color = info_color;
        text.clear();
        if (mask_edit_->editing()) return;
        const auto m = s.mask_size();
        const auto d = s.displayed_mask_size();
        // The second size appears only when it differs, as in "1920x1080 (960x540)".
        text = m == d ? printed("%dx%d", m.x, m.y) : printed("%dx%d (%dx%d)", m.x, m.y, d.x, d.y);
      },
      [this, &s](bool double_click) {
        // The toggle runs for a double click too, before the edit takes the focus.
        s.toggle_mask();
        if (double_click) set_focus(mask_edit_);
      },
      [this](bool) {
        if (links_.show_mask_menu) links_.show_mask_menu();
      },
      nullptr, nullptr, nullptr, nullptr);
  // Volume.
  info_spots_.emplace_back(
      -118, -86, false, "small_icon_volume.tga", "pv_volume",
      [this, &s](text_out text, color_out color) {
        color = info_color;
        text = links_.audio_present() ? printed("%d", s.volume()) : u"--";
      },
      [this](bool double_click) {
        if (double_click) links_.audio_switch();
      },
      nullptr,
      [&s](int steps) {
        const std::int32_t v = s.volume();
        // Division rounded down, for negative volumes as well: -5 gives -1 where plain division
        // gives 0. A step therefore lands on a multiple of ten: from 47 one step up gives 50 and
        // one down 30, and from -5 one step up gives 0.
        const std::int32_t tens = v >= 0 ? v / 10 : -((-v + 9) / 10);
        s.set_volume((steps + tens) * 10);
      },
      [this](const ui::point& p) -> std::shared_ptr<ui::drag_handler> {
        return links_.volume_drag ? links_.volume_drag(p) : nullptr;
      },
      nullptr, nullptr);
  // Measured frame rate.
  info_spots_.emplace_back(
      -33, 27, true, "", "pv_fps",
      [this](text_out text, color_out color) { fps_spot_text(&text, &color); },
      [&s](bool) { s.set_can_drop_frames(!s.can_drop_frames()); }, [&s](bool) { show_fps_menu(s); },
      nullptr, nullptr, nullptr, nullptr);
  // Free memory.
  info_spots_.emplace_back(
      82, 120, false, "small_icon_ram.tga", "pv_memory",
      [this](text_out text, color_out color) {
        color = info_color;
        // The load as the tick that asked what the bar would show read it, once.
        const std::int32_t load =
            tick_memory_load_ ? *tick_memory_load_ : sampled_memory_load(links_.clock());
        tick_memory_load_.reset();
        // The reading is the share in use, while the spot shows what is free: a load of 37 prints
        // "63%".
        text = printed("%d%%", 100 - load);
      },
      nullptr, [](bool) { show_memory_menu(); }, nullptr, nullptr, nullptr, nullptr);
  // Zoom.
  info_spots_.emplace_back(
      178, 235, false, "small_icon_zoom.tga", "pv_zoom",
      [&s](text_out text, color_out color) {
        color = info_color;
        // Rounded because 0.29 * 100.0 falls just below 29 in floating point and would be cut to
        // 28.
        text = printed("%d%%", static_cast<int>(std::lround(s.vertical_zoom() * 100.0)));
      },
      [this](bool double_click) {
        if (double_click) links_.reset_pan_and_zoom();
      },
      [this, &s](bool) { show_zoom_menu(s, view_size_); },
      [&s](int steps) {
        // At most one of the loops runs: -2 steps zoom out twice, 2 steps zoom in twice, and 0
        // does nothing.
        for (int i = 0; i < -steps; ++i) s.decrease_zoom_factor();
        for (int i = 0; i < steps; ++i) s.increase_zoom_factor();
      },
      [this](const ui::point& p) -> std::shared_ptr<ui::drag_handler> {
        return links_.zoom_drag ? links_.zoom_drag(p) : nullptr;
      },
      nullptr, nullptr);
  // Pixel aspect.
  info_spots_.emplace_back(
      258, 305, false, "small_icon_aspect.tga", "pv_aspect",
      [&s](text_out text, color_out color) {
        color = info_color;
        text = printed("%.3f", s.pixel_aspect());
      },
      [&s](bool) { s.set_aspect_correction(!s.aspect_correction()); },
      [&s](bool) {
        // The menu works on a copy, and the state changes only when it returns true.
        double value = s.pixel_aspect();
        if (show_aspect_menu(value, 0, 0, s)) s.set_pixel_aspect(value);
      },
      nullptr, nullptr, nullptr, nullptr);
  // The two frame counters; the second makes room for a key code in the first.
  info_spots_.emplace_back(
      330, 430, false, "", "pv_timecode", counter_text(false), nullptr,
      [&s](bool) { show_counter_menu(s, 0); }, nullptr, nullptr, counter_tooltip(false), nullptr);
  // Only the left edge is moved and the width stays, so the spot goes from 430..530 to 480..580
  // and the row's right end moves with it.
  info_spots_.emplace_back(
      430, 530, false, "", "pv_timecode", counter_text(true), nullptr,
      [&s](bool) { show_counter_menu(s, 1); }, nullptr, nullptr, counter_tooltip(true),
      [&s](int left) { return s.counter_type() == state::tc_embedded_keycode ? left + 50 : left; });
}

ui::point info_bar::spots_origin(ui::point anchor) const {
  int right = 0;
  for (const pv_infospot& spot : info_spots_)
    right = std::max(right, spot.left_edge() + spot.width());
  // anchor.x is the middle of the view, so its right edge is 2 * anchor.x. With a row ending at
  // 530, an anchor at 600 stays, while one at 400 moves to 270 so that the last spot ends at 800.
  // The left spots may then run out of the view.
  return {std::min(anchor.x, 2 * anchor.x - right), anchor.y};
}

void info_bar::paint_info_spots(img::image& canvas, math::point2<int> origin) {
  // The anchor is the middle of the bottom edge, hence the doubling; the size is kept for the zoom
  // menu.
  view_size_ = {origin.x * 2, origin.y};
  const ui::point o = spots_origin(origin);
  for (auto& spot : info_spots_) spot.paint(canvas, o);
}

void info_bar::paint_mask_edit(img::image& canvas, math::point2<int> origin) {
  mask_edit_->paint(canvas, spots_origin(origin));
}

void info_bar::about_box(img::image& picture, int variant) {
  std::string text, link;
  links_.news(text, link);
  draw_about_box(picture, {160, 120}, variant, links_.version ? links_.version() : std::string(),
                 text);
}

std::uint64_t info_bar::about_by_itself() {
  std::string text, link;
  links_.news(text, link);
  // Only the news text is hashed: a new link alone changes nothing that is drawn. Each character
  // is mixed in before the multiplication, so the order of the characters counts too.
  std::uint64_t h = 14695981039346656037u;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return h;
}

ui::mouse_handler* info_bar::hit_spots(ui::point p, ui::point extent) {
  const ui::point o = spots_origin(extent);
  for (auto& spot : info_spots_)
    if (auto* h = spot.hit_test(p, o, {})) return h;
  return nullptr;
}

ui::mouse_handler* info_bar::hit_news(ui::point p, ui::point centre) {
  if (state_.layer_count() != 0) return nullptr;
  std::string text, link;
  links_.news(text, link);
  if (text.empty()) return nullptr;
  // The area is given in image units around the centre and converted, so it follows the zoom. It
  // reaches 18 above and below 14, the height at which the about box draws the news.
  const auto a = state_.image_to_view({-160, -4});
  const auto b = state_.image_to_view({160, 32});
  const bool inside = centre.x + a.x <= p.x && p.x < centre.x + b.x && centre.y + a.y <= p.y &&
                      p.y < centre.y + b.y;
  return inside ? &news_item_ : nullptr;
}

ui::mouse_handler* info_bar::hit_test(ui::point p, ui::point extent, ui::point) {
  view_size_ = {extent.x * 2, extent.y};
  if (p.y >= extent.y) return nullptr;
  // With the bar visible the band belongs to the spots alone: a point between two of them gives
  // null and does not fall through to the news. With the bar hidden the band is treated like the
  // rest of the view.
  if (p.y >= extent.y - band_height && state_.infobar_visible()) return hit_spots(p, extent);
  return hit_news(p, {extent.x, extent.y / 2});
}

info_bar& process_info_bar() {
  static info_bar bar(global_state());
  // A static initialiser runs once, so the viewer is linked at the first call only; the comma
  // expression exists to give it a value.
  static const bool linked = (bar.set_viewer(&process_viewer()), true);
  (void)linked;
  return bar;
}

}  // namespace vkr
