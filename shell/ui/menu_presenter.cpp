// The drawn menu bar and popup menus, and their modal tracking.
#include "shell/ui/menu_presenter.h"

#include <algorithm>
#include <utility>

#include "color/draw.h"
#include "color/text_render.h"
#include "commands/sdl_keys.h"
#include "platform/clock.h"
#include "shell/ui/drawing.h"

namespace ui {
namespace {

using vkr::menu_item;
using kind = vkr::platform::window_event::kind;

// Virtual keys of the menu keys.
constexpr std::int32_t vk_enter = 0x0D, vk_escape = 0x1B, vk_end = 0x23, vk_home = 0x24,
                       vk_left = 0x25, vk_up = 0x26, vk_right = 0x27, vk_down = 0x28;

constexpr lib::color transparent{};

int text_width(std::u16string_view text) {
  return text.empty() ? 0 : text::measure_styled_text(text, 0, drawn_menus::text_style).width;
}

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The character that picks the item from the keyboard: its mnemonic, else its first letter.
char16_t mnemonic_of(const menu_item& item) {
  if (item.type == menu_item::kind::separator) return 0;
  const menu_caption c = parse_menu_caption(item.text);
  if (c.mnemonic != std::u16string::npos) return fold(c.label[c.mnemonic]);
  return c.label.empty() ? 0 : fold(c.label[0]);
}

bool selectable(const menu_item& item) { return item.type != menu_item::kind::separator; }

// A letter or digit key without Ctrl, as the character it types; 0 for any other key.
char16_t key_character(vkr::key_code code) {
  if (code & vkr::key_ctrl) return 0;
  // The low 16 bits hold the virtual key and the modifiers lie above them. Alt and Shift don't
  // stop a match, so Alt+F gives 'f'. Letters come out in lower case, as fold makes the mnemonics.
  const std::int32_t vk = code & 0xFFFF;
  if (vk >= 0x41 && vk <= 0x5A) return static_cast<char16_t>(vk + 32);
  if (vk >= 0x30 && vk <= 0x39) return static_cast<char16_t>(vk);
  return 0;
}

void draw_label(img::image& canvas, const menu_caption& c, int x, int cy, const lib::color& color) {
  text::draw_styled_text(c.label, 0, drawn_menus::text_style, canvas, {x, cy}, color, 0, 1,
                         transparent, transparent);
  if (c.mnemonic == std::u16string::npos) return;
  const int height = text::measure_styled_text(c.label, 0, drawn_menus::text_style).height;
  const int x0 = x + text_width(std::u16string_view(c.label).substr(0, c.mnemonic));
  const int width = text_width(std::u16string_view(c.label).substr(c.mnemonic, 1));
  // Last pixel row of a text box centred on cy. With a height of 15 and cy = 12 the box covers
  // rows 5 to 19, and 12 - 7 + 15 - 1 = 19.
  const int y = cy - height / 2 + height - 1;
  ui::fill_rect(canvas, {x0, y, x0 + width, y + 1}, color);
}

void draw_check(img::image& canvas, point c, const lib::color& color) {
  for (int i = 0; i < 3; ++i)
    ui::fill_rect(canvas, {c.x - 4 + i, c.y + i, c.x - 2 + i, c.y + i + 2}, color);
  for (int i = 0; i < 6; ++i)
    ui::fill_rect(canvas, {c.x - 2 + i, c.y + 2 - i, c.x + i, c.y + 4 - i}, color);
}

void draw_bullet(img::image& canvas, point c, const lib::color& color) {
  static constexpr int half[7] = {1, 2, 3, 3, 3, 2, 1};
  for (int dy = -3; dy <= 3; ++dy) {
    const int h = half[dy + 3];
    ui::fill_rect(canvas, {c.x - h, c.y + dy, c.x + h + 1, c.y + dy + 1}, color);
  }
}

void draw_arrow(img::image& canvas, point c, const lib::color& color) {
  for (int i = 0; i < 4; ++i)
    ui::fill_rect(canvas, {c.x - 1 + i, c.y - 3 + i, c.x + i, c.y + 4 - i}, color);
}

void draw_scroll_arrow(img::image& canvas, point c, bool up, const lib::color& color) {
  for (int i = 0; i < 4; ++i) {
    const int y = up ? c.y - 2 + i : c.y + 1 - i;
    ui::fill_rect(canvas, {c.x - i, y, c.x + i + 1, y + 1}, color);
  }
}

}  // namespace

// The text up to the first tab becomes the label, the rest the shortcut. "&Save\tCtrl+S" gives
// label "Save", mnemonic 0 and shortcut "Ctrl+S"; "A && &B" gives "A & B" with mnemonic 4. A lone
// & at the end or before the tab is dropped. The mnemonic is an index into the label, not the
// text, and the marked character is appended right after it is set, so the index is valid.
menu_caption parse_menu_caption(std::u16string_view text) {
  menu_caption c;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != u'\t'; ++i) {
    if (text[i] != u'&') {
      c.label += text[i];
    } else if (i + 1 < text.size() && text[i + 1] != u'\t') {
      ++i;
      // "&&" is a plain ampersand; the first marked character is the mnemonic.
      if (text[i] != u'&' && c.mnemonic == std::u16string::npos) c.mnemonic = c.label.size();
      c.label += text[i];
    }
  }
  if (i < text.size()) c.shortcut = text.substr(i + 1);
  return c;
}

std::uint64_t menu_host::milliseconds() { return vkr::platform::milliseconds(); }

drawn_menus::drawn_menus(menu_host& host) : host_(host) {}

void drawn_menus::set_bar(vkr::menu_ptr bar) {
  bar_ = std::move(bar);
  hot_title_ = -1;
}

// The title boxes are worked out anew for each query, so a changed caption can't leave them stale.
// Titles stand side by side from x = 0 without gaps. Without a bar titles_ ends up empty, and the
// loops over it rely on that before they touch bar_.
void drawn_menus::layout_bar() const {
  titles_.clear();
  if (!bar_) return;
  int x = 0;
  for (const menu_item& item : bar_->items()) {
    const int w = text_width(parse_menu_caption(item.text).label) + 2 * bar_title_padding;
    titles_.push_back({x, 0, x + w, bar_height});
    x += w;
  }
}

math::rect drawn_menus::bar_title_rect(std::size_t position) const {
  layout_bar();
  return position < titles_.size() ? titles_[position] : math::rect{};
}

int drawn_menus::bar_title_at(point p) const {
  layout_bar();
  for (std::size_t i = 0; i < titles_.size(); ++i)
    if (contains(titles_[i], p) && bar_->items()[i].type != menu_item::kind::separator)
      return static_cast<int>(i);
  return -1;
}

math::rect drawn_menus::popup_rect(std::size_t level) const {
  return level < levels_.size() ? levels_[level].box : math::rect{};
}

math::rect drawn_menus::item_rect(std::size_t level, std::size_t position) const {
  if (level >= levels_.size() || position >= levels_[level].items.size()) return {};
  return levels_[level].items[position];
}

int drawn_menus::highlighted(std::size_t level) const {
  return level < levels_.size() ? levels_[level].highlight : -1;
}

math::rect drawn_menus::scroll_arrow_rect(std::size_t level, bool down) const {
  if (level >= levels_.size() || !levels_[level].scrolls) return {};
  const math::rect& b = levels_[level].box;
  if (down)
    return {b.x0 + popup_border, b.y1 - popup_border - scroll_arrow_height, b.x1 - popup_border,
            b.y1 - popup_border};
  return {b.x0 + popup_border, b.y0 + popup_border, b.x1 - popup_border,
          b.y0 + popup_border + scroll_arrow_height};
}

// An item counts as shown when it lies in the view from top to bottom. A row cut by the edge is
// treated as hidden: it is neither painted nor hit.
bool drawn_menus::item_shown(std::size_t level, std::size_t position) const {
  if (level >= levels_.size() || position >= levels_[level].items.size()) return false;
  const level_state& l = levels_[level];
  const math::rect& r = l.items[position];
  return r.y0 >= l.view.y0 && r.y1 <= l.view.y1;
}

std::size_t drawn_menus::scroll_position(std::size_t level) const {
  return level < levels_.size() ? levels_[level].first : 0;
}

// Finds the smallest first row with which the given item ends inside the view. With rows 20 high,
// a room of 100 and item 7, whose bottom is at 160, first stops at 3, as 160 - 60 fits exactly.
// For an item taller than the room it stops at the item itself.
std::size_t drawn_menus::first_showing(const level_state& l, std::size_t item) {
  const int room = l.view.y1 - l.view.y0;
  std::size_t first = 0;
  while (first < item && l.layout[item].y1 - l.layout[first].y0 > room) ++first;
  return first;
}

void drawn_menus::scroll_to(std::size_t level, std::size_t first) {
  level_state& l = levels_[level];
  // The check for an empty layout also keeps size() - 1 below from wrapping round.
  if (!l.scrolls || l.layout.empty()) return;
  // Scrolling stops with the last item at the bottom.
  first = std::min(first, first_showing(l, l.layout.size() - 1));
  if (first == l.first) return;
  l.first = first;
  // The new places are taken from the unscrolled layout and not from the previous items, so
  // repeated scrolling can't add up errors and first alone decides where the rows stand.
  const int shift = l.layout[first].y0 - l.layout.front().y0;
  for (std::size_t i = 0; i < l.layout.size(); ++i)
    l.items[i] = {l.layout[i].x0, l.layout[i].y0 - shift, l.layout[i].x1, l.layout[i].y1 - shift};
  // A submenu would no longer stand beside the row that opened it.
  close_levels_after(level);
}

void drawn_menus::scroll_by(std::size_t level, int rows) {
  // Signed arithmetic lets a step above the top go negative, such as 1 - 3 = -2, and be cut to 0;
  // in std::size_t it would wrap to a huge row and jump to the end.
  const long target = static_cast<long>(levels_[level].first) + rows;
  scroll_to(level, static_cast<std::size_t>(std::max(0L, target)));
}

void drawn_menus::show_highlight(std::size_t level) {
  const level_state& l = levels_[level];
  if (!l.scrolls || l.highlight < 0) return;
  const auto h = static_cast<std::size_t>(l.highlight);
  if (h >= l.layout.size()) return;
  // Up to the item, or the fewest rows down that bring its bottom into the view.
  scroll_to(level, h < l.first ? h : std::max(l.first, first_showing(l, h)));
}

void drawn_menus::open_level(vkr::menu& popup, point at, bool align_right, bool align_bottom,
                             const math::rect* parent) {
  // The host may change the items in this call, so it has to come before they are measured and
  // laid out. no_notify leaves it out.
  if (!(flags_ & vkr::menu_flags::no_notify)) host_.init_menu_popup(popup);
  int label_width = 0, shortcut_width = 0, height = 2 * popup_border;
  for (const menu_item& item : popup.items()) {
    if (item.type == menu_item::kind::separator) {
      height += separator_height;
      continue;
    }
    const menu_caption c = parse_menu_caption(item.text);
    label_width = std::max(label_width, text_width(c.label));
    shortcut_width = std::max(shortcut_width, text_width(c.shortcut));
    height += item_height;
  }
  const int width = std::max(
      min_popup_width, 2 * popup_border + check_column + label_width +
                           (shortcut_width ? shortcut_gap + shortcut_width : 0) + arrow_column);
  const point client = host_.client_size();
  // A popup taller than its room scrolls: a bar's popup hangs from the bar, any other may
  // take the window's whole height. It keeps room for its arrows and one item.
  const int room_top = parent || bar_open_ < 0 ? 0 : std::clamp(at.y, 0, client.y);
  const int least_height = 2 * (popup_border + scroll_arrow_height) + item_height;
  // A popup scrolls when it is taller than both its room and the least height that holds the
  // arrows and one row. It then becomes as high as the room, but not lower than that least height.
  const bool scrolls = height > client.y - room_top && height > least_height;
  if (scrolls) height = std::max(least_height, client.y - room_top);
  int x = align_right ? at.x - width : at.x;
  int y = scrolls ? room_top : align_bottom ? at.y - height : at.y;
  if (parent) {
    // A submenu opens right of its parent, or left of it where the window ends.
    x = parent->x1 - popup_border;
    if (x + width > client.x) x = parent->x0 - width + popup_border;
  } else if (bar_open_ < 0) {
    // A popup that does not fit turns to the other side of the point.
    if (x + width > client.x) x = at.x - width;
    if (x < 0) x = at.x;
    if (!scrolls && y + height > client.y) y = at.y - height;
    if (!scrolls && y < 0) y = at.y;
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires, when the popup is larger than the window. Such a popup starts at 0 and runs off the
  // far edge.
  x = std::clamp(x, 0, std::max(0, client.x - width));
  y = std::clamp(y, 0, std::max(0, client.y - height));

  level_state l;
  l.menu = &popup;
  l.box = {x, y, x + width, y + height};
  l.scrolls = scrolls;
  const int arrow = scrolls ? scroll_arrow_height : 0;
  l.view = {x + popup_border, y + popup_border + arrow, x + width - popup_border,
            y + height - popup_border - arrow};
  int top = l.view.y0;
  for (const menu_item& item : popup.items()) {
    const int h = item.type == menu_item::kind::separator ? separator_height : item_height;
    // In a scrolling popup layout runs on past the view. It stays as it is while the level is
    // open; items starts as a copy and is what scroll_to shifts.
    l.layout.push_back({l.view.x0, top, l.view.x1, top + h});
    top += h;
  }
  l.items = l.layout;
  levels_.push_back(std::move(l));
}

void drawn_menus::close_levels_after(std::size_t level) {
  if (levels_.size() > level + 1) levels_.resize(level + 1);
  if (scroll_hover_.level > static_cast<int>(level)) scroll_hover_ = {};
}

// Item access goes through this bounds check. It compares with the laid-out rows and with the menu
// as it is now, since the menu may have changed while open. -1, the mark for no item, gives null,
// and take_mnemonic uses the null past the last item to end its loop.
const menu_item* drawn_menus::item_at(std::size_t level, int position) const {
  if (level >= levels_.size() || position < 0) return nullptr;
  const level_state& l = levels_[level];
  const auto p = static_cast<std::size_t>(position);
  return p < l.items.size() && p < l.menu->size() ? &l.menu->items()[p] : nullptr;
}

void drawn_menus::open_submenu(std::size_t level, int item, bool keyboard) {
  const menu_item* found = item_at(level, item);
  if (!found || found->type != menu_item::kind::submenu || !found->submenu || !found->enabled)
    return;
  const menu_item& it = *found;
  close_levels_after(level);
  levels_[level].highlight = item;
  if (levels_.size() >= max_levels) return;
  // Both rectangles are copies because open_level adds to levels_, which may move its elements. In
  // the same way sub holds the submenu while the host is told of it, and keep then holds it for as
  // long as the level is open.
  const math::rect parent = levels_[level].box;
  const math::rect row = levels_[level].items[static_cast<std::size_t>(item)];
  const vkr::menu_ptr sub = it.submenu;
  open_level(*sub, {parent.x1, row.y0 - popup_border}, false, false, &parent);
  levels_.back().keep = sub;
  if (keyboard) step_highlight(1);
}

drawn_menus::hit drawn_menus::hit_at(point p) const {
  // Submenus overlap their parents and are painted later, so the deepest box under the point
  // answers first. An item of -1 with a valid level means the point is on the popup but on its
  // border, an arrow or a hidden row.
  for (std::size_t l = levels_.size(); l-- > 0;) {
    if (!contains(levels_[l].box, p)) continue;
    hit h{static_cast<int>(l), -1};
    for (std::size_t i = 0; i < levels_[l].items.size(); ++i)
      if (contains(levels_[l].items[i], p) && item_shown(l, i)) h.item = static_cast<int>(i);
    return h;
  }
  return {};
}

drawn_menus::arrow_hit drawn_menus::arrow_at(point p) const {
  for (std::size_t l = levels_.size(); l-- > 0;) {
    if (!contains(levels_[l].box, p)) continue;
    if (contains(scroll_arrow_rect(l, false), p)) return {static_cast<int>(l), -1};
    if (contains(scroll_arrow_rect(l, true), p)) return {static_cast<int>(l), 1};
    return {};
  }
  return {};
}

void drawn_menus::tick() {
  const int level = scroll_hover_.level;
  if (level < 0 || static_cast<std::size_t>(level) >= levels_.size()) return;
  const std::uint64_t now = host_.milliseconds();
  if (now - last_scroll_ < scroll_interval_ms) return;
  last_scroll_ = now;
  scroll_by(static_cast<std::size_t>(level), scroll_hover_.direction);
}

void drawn_menus::on_wheel(point p, int delta) {
  const hit h = hit_at(p);
  const std::size_t level = h.level >= 0 ? static_cast<std::size_t>(h.level) : levels_.size() - 1;
  // Fine wheels send parts of a notch; they add up to whole rows.
  constexpr int unit = vkr::platform::wheel_notch / wheel_rows;
  wheel_rest_ += delta;
  // The division cuts towards zero and the rest keeps its sign. With a unit of 40, a delta of 60
  // scrolls one row and keeps 20; -60 scrolls one the other way and keeps -20.
  const int rows = wheel_rest_ / unit;
  wheel_rest_ -= rows * unit;
  if (!rows) return;
  scroll_by(level, -rows);
  // The item that came under the pointer is the one highlighted.
  if (h.level >= 0) on_move(p);
}

// Nothing is closed here: the levels stay until the modal loop sees done_ and run clears them, so
// event code may still use levels_ after calling this.
void drawn_menus::finish(int id) {
  result_ = id;
  done_ = true;
}

void drawn_menus::switch_bar(int position, bool keyboard) {
  switch_to_ = position;
  switch_keyboard_ = keyboard;
  finish(0);
}

int drawn_menus::run(vkr::menu& popup, point at, unsigned flags, bool keyboard) {
  // A menu opened while another is tracked, for instance from init_menu_popup, is refused as if
  // nothing was chosen; levels_ and the other tracking fields serve one run at a time.
  if (tracking_) return 0;
  tracking_ = true;
  done_ = false;
  result_ = 0;
  flags_ = flags;
  levels_.clear();
  // Releases choose nothing until the pointer has left open_point_ or a button went down, so
  // letting go of the button that opened the menu doesn't pick the item under it.
  armed_ = false;
  scroll_hover_ = {};
  wheel_rest_ = 0;
  open_point_ = host_.cursor_client_point();
  host_.set_cursor({});
  open_level(popup, at, flags & vkr::menu_flags::right_align, flags & vkr::menu_flags::bottom_align,
             nullptr);
  if (keyboard) step_highlight(1);
  if (!host_.run_modal([this] {
        tick();
        return done_;
      }))
    result_ = 0;
  levels_.clear();
  tracking_ = false;
  return result_;
}

int drawn_menus::track(vkr::menu& popup, point at, unsigned flags) {
  return run(popup, at, flags, false);
}

int drawn_menus::track_at_cursor(vkr::menu& popup, unsigned flags) {
  return track(popup, host_.cursor_client_point(), flags);
}

void drawn_menus::open_bar_menu(std::size_t position, bool keyboard) {
  if (tracking_ || !bar_) return;
  // The bar stays alive while its popup is open, even if it is detached meanwhile.
  const vkr::menu_ptr bar = bar_;
  int chosen = 0;
  // Each pass tracks the popup of one title. switch_bar ends a popup with 0 and leaves the next
  // title in switch_to_; without one the loop ends with the chosen id. A title that is a plain
  // enabled text item gives its id without opening anything.
  while (position < bar->size()) {
    const menu_item& item = bar->items()[position];
    if (!item.enabled) break;
    if (item.type != menu_item::kind::submenu || !item.submenu) {
      if (item.type == menu_item::kind::text) chosen = item.id;
      break;
    }
    const vkr::menu_ptr popup = item.submenu;
    bar_open_ = static_cast<int>(position);
    switch_to_ = -1;
    chosen = run(*popup, {bar_title_rect(position).x0, bar_height}, 0, keyboard);
    if (switch_to_ < 0) break;
    position = static_cast<std::size_t>(switch_to_);
    keyboard = switch_keyboard_;
  }
  bar_open_ = -1;
  // Sent last, when tracking_ and bar_open_ are back at rest, so the command may open a menu
  // itself. 0 stands for nothing chosen.
  if (chosen) host_.menu_command(chosen);
}

void drawn_menus::on_move(point p) {
  if (p != open_point_) armed_ = true;
  const arrow_hit arrow = arrow_at(p);
  // Reaching another arrow clears the time, so that tick scrolls at once instead of waiting out an
  // interval begun elsewhere.
  if (arrow.level != scroll_hover_.level || arrow.direction != scroll_hover_.direction)
    last_scroll_ = 0;
  scroll_hover_ = arrow;
  const hit h = hit_at(p);
  if (h.level < 0) {
    const int title = bar_open_ >= 0 ? bar_title_at(p) : -1;
    if (title >= 0 && title != bar_open_) {
      const menu_item& t = bar_->items()[static_cast<std::size_t>(title)];
      if (t.type == menu_item::kind::submenu && t.submenu && t.enabled) switch_bar(title, false);
      return;
    }
    // Outside the popups just the deepest one loses its highlight; the rows that lead to it stay
    // marked.
    levels_.back().highlight = -1;
    return;
  }
  const std::size_t l = static_cast<std::size_t>(h.level);
  const menu_item* under = item_at(l, h.item);
  const int item = under && selectable(*under) ? h.item : -1;
  // When the pointer is on the row whose submenu is already open, that submenu stays and just the
  // levels below it close. Opening it again would notify the host and lay the submenu out on each
  // move.
  const bool child_open =
      levels_.size() > l + 1 && item >= 0 && under->submenu.get() == levels_[l + 1].menu;
  if (child_open) {
    levels_[l].highlight = item;
    close_levels_after(l + 1);
    return;
  }
  close_levels_after(l);
  levels_[l].highlight = item;
  if (item >= 0) open_submenu(l, item, false);
}

void drawn_menus::on_press(point p) {
  armed_ = true;
  if (const arrow_hit a = arrow_at(p); a.level >= 0) {
    scroll_by(static_cast<std::size_t>(a.level), a.direction);
    // The press scrolls one row itself, then starts the interval anew, so tick doesn't add a
    // second row right after it.
    last_scroll_ = host_.milliseconds();
    return;
  }
  if (hit_at(p).level >= 0) return;
  const int title = bar_open_ >= 0 ? bar_title_at(p) : -1;
  if (title >= 0 && title != bar_open_) {
    switch_bar(title, false);
    return;
  }
  // Outside every menu, or on the title of the open one: the menu closes and the press
  // goes nowhere else.
  finish(0);
}

void drawn_menus::on_release(int button, point p) {
  // A release away from the opening point arms and chooses in one go, so a menu can be used by
  // press, drag and release.
  if (p != open_point_) armed_ = true;
  if (!armed_ || button == middle_button) return;
  if (button == right_button && !(flags_ & vkr::menu_flags::right_button)) return;
  const hit h = hit_at(p);
  if (h.item < 0) return;
  const menu_item* item = item_at(static_cast<std::size_t>(h.level), h.item);
  if (item && item->type == menu_item::kind::text && item->enabled) finish(item->id);
}

void drawn_menus::step_highlight(int direction) {
  level_state& l = levels_.back();
  const int n = static_cast<int>(l.items.size());
  int i = l.highlight;
  // Counting the tries ends the search in a menu of separators alone. With 5 items, down from 4
  // gives (4 + 1 + 5) % 5 = 0 and up from 0 gives 4; from -1 the search starts at the first or
  // last item. Disabled items are stopped at too.
  for (int tries = 0; tries < n; ++tries) {
    i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
    if (const menu_item* item = item_at(levels_.size() - 1, i); item && selectable(*item)) {
      l.highlight = i;
      show_highlight(levels_.size() - 1);
      return;
    }
  }
}

void drawn_menus::choose(std::size_t level, int item, bool keyboard) {
  const menu_item* it = item_at(level, item);
  if (!it) return;
  levels_[level].highlight = item;
  if (it->type == menu_item::kind::submenu) {
    open_submenu(level, item, keyboard);
  } else if (it->type == menu_item::kind::text && it->enabled) {
    finish(it->id);
  }
}

bool drawn_menus::take_mnemonic(char16_t ch) {
  const std::size_t l = levels_.size() - 1;
  std::vector<int> matches;
  for (int i = 0; const menu_item* item = item_at(l, i); ++i)
    if (mnemonic_of(*item) == ch) matches.push_back(i);
  if (matches.empty()) return false;
  if (matches.size() == 1) {
    choose(l, matches[0], true);
    return true;
  }
  // Several items share the letter: each press moves on to the next of them.
  const int current = levels_[l].highlight;
  // matches is in ascending order, so the first entry above the current one is next. With matches
  // 1, 4 and 6, a highlight of 4 goes to 6, and 6 wraps to 1; -1 starts at 1. The item is just
  // highlighted; Enter chooses it.
  const auto next = std::upper_bound(matches.begin(), matches.end(), current);
  levels_[l].highlight = next == matches.end() ? matches.front() : *next;
  show_highlight(l);
  return true;
}

void drawn_menus::on_key(std::int32_t code) {
  // The keys act on the deepest level. levels_ has at least one entry while the modal loop runs,
  // which the subtraction here needs.
  const std::size_t deepest = levels_.size() - 1;
  const int hl = levels_[deepest].highlight;
  const int bar_count = bar_ ? static_cast<int>(bar_->size()) : 0;
  const auto next_title = [&](int direction) {
    for (int i = 1; i < bar_count; ++i) {
      // % keeps the sign of its left side, so the bar count is added once more: from title 0 going
      // left in a bar of 5, (-1 + 5) % 5 = 4.
      const int t = ((bar_open_ + direction * i) % bar_count + bar_count) % bar_count;
      const menu_item& item = bar_->items()[static_cast<std::size_t>(t)];
      if (item.type == menu_item::kind::submenu && item.submenu && item.enabled) return t;
    }
    return -1;
  };
  switch (code & 0xFFFF) {
    case vk_up:
      step_highlight(-1);
      return;
    case vk_down:
      step_highlight(1);
      return;
    case vk_home:
      levels_[deepest].highlight = -1;
      step_highlight(1);
      return;
    case vk_end:
      levels_[deepest].highlight = -1;
      step_highlight(-1);
      return;
    case vk_right:
      if (const menu_item* item = item_at(deepest, hl);
          item && item->type == menu_item::kind::submenu) {
        open_submenu(deepest, hl, true);
      } else if (bar_open_ >= 0) {
        if (const int t = next_title(1); t >= 0) switch_bar(t, true);
      }
      return;
    case vk_left:
      if (deepest > 0) {
        close_levels_after(deepest - 1);
      } else if (bar_open_ >= 0) {
        if (const int t = next_title(-1); t >= 0) switch_bar(t, true);
      }
      return;
    case vk_enter:
      if (hl >= 0) choose(deepest, hl, true);
      return;
    case vk_escape:
      if (deepest > 0) {
        close_levels_after(deepest - 1);
      } else {
        finish(0);
      }
      return;
    default:
      if (const char16_t ch = key_character(code)) take_mnemonic(ch);
  }
}

bool drawn_menus::bar_mnemonic(const vkr::platform::window_event& e) {
  const vkr::key_code code = vkr::key_code_from_sdl(e.key, e.scancode, e.modifiers);
  const char16_t ch = key_character(code);
  // A key binding goes before a title's letter. Once a title matches, the key counts as taken,
  // even if the title is disabled and open_bar_menu opens nothing.
  if (!bar_ || !ch || host_.key_bound(e)) return false;
  for (std::size_t i = 0; i < bar_->size(); ++i)
    if (mnemonic_of(bar_->items()[i]) == ch) {
      open_bar_menu(i, true);
      return true;
    }
  return false;
}

bool drawn_menus::handle_event(const vkr::platform::window_event& e) {
  const point p{e.x, e.y};
  // While a menu is open it takes pointer, wheel and key events, even those it makes no use of, so
  // that the window beneath doesn't act on them.
  if (tracking_) {
    switch (e.type) {
      case kind::mouse_move:
        on_move(p);
        return true;
      case kind::button_down:
        on_press(p);
        return true;
      case kind::button_up:
        on_release(e.button, p);
        return true;
      case kind::key_down:
        on_key(vkr::key_code_from_sdl(e.key, e.scancode, e.modifiers));
        return true;
      case kind::wheel:
        if (e.wheel_axis == 1) on_wheel(p, e.wheel_delta);
        return true;
      case kind::key_up:
      case kind::text:
        return true;
      case kind::focus_lost:
      case kind::resized:
      case kind::close:
        // The menu closes; the window still answers the event.
        finish(0);
        return false;
      default:
        return false;
    }
  }
  const bool on_strip = bar_ && p.y >= 0 && p.y < bar_height && p.x >= 0;
  switch (e.type) {
    case kind::mouse_move:
      hot_title_ = on_strip ? bar_title_at(p) : -1;
      return false;
    case kind::button_down:
      if (!on_strip) return false;
      // open_bar_menu runs the modal loop and returns when the menu has closed. Other buttons and
      // the empty part of the strip are taken without effect, so they don't reach what lies below.
      if (const int title = bar_title_at(p); title >= 0 && e.button == left_button)
        open_bar_menu(static_cast<std::size_t>(title), false);
      return true;
    case kind::wheel:
      return on_strip;
    case kind::key_down:
      return (e.modifiers & vkr::platform::mod_alt) && !(e.modifiers & vkr::platform::mod_ctrl) &&
             bar_mnemonic(e);
    case kind::focus_lost:
      hot_title_ = -1;
      return false;
    default:
      return false;
  }
}

void drawn_menus::follow_pointer(point p, bool over_window) {
  const bool on_strip = over_window && bar_ && p.y >= 0 && p.y < bar_height && p.x >= 0;
  hot_title_ = on_strip ? bar_title_at(p) : -1;
}

void drawn_menus::paint_bar(img::image& canvas) const {
  layout_bar();
  ui::fill_rect(canvas, {0, 0, canvas.width, bar_height - 1}, background);
  ui::fill_rect(canvas, {0, bar_height - 1, canvas.width, bar_height}, border);
  for (std::size_t i = 0; i < titles_.size(); ++i) {
    const menu_item& item = bar_->items()[i];
    if (item.type == menu_item::kind::separator) continue;
    const int index = static_cast<int>(i);
    // While a menu is tracked, the open title alone is lit; a hot title left from before would
    // otherwise light up beside it.
    if (bar_open_ == index || (!tracking_ && hot_title_ == index))
      ui::fill_rect(canvas, {titles_[i].x0, 0, titles_[i].x1, bar_height - 1}, highlight);
    draw_label(canvas, parse_menu_caption(item.text), titles_[i].x0 + bar_title_padding,
               bar_height / 2, item.enabled ? text_color : disabled_color);
  }
}

void drawn_menus::paint_level(img::image& canvas, std::size_t level) const {
  const level_state& l = levels_[level];
  ui::fill_rect(canvas, l.box, background);
  draw_frame(canvas, l.box, border);
  const auto& items = l.menu->items();
  if (l.scrolls) {
    for (const bool down : {false, true}) {
      const math::rect a = scroll_arrow_rect(level, down);
      // An arrow is dim at the end it cannot scroll past.
      const bool more = down ? !item_shown(level, l.items.size() - 1) : l.first > 0;
      draw_scroll_arrow(canvas, {(a.x0 + a.x1) / 2, (a.y0 + a.y1) / 2}, !down,
                        more ? text_color : disabled_color);
    }
  }
  // Both limits are needed: the menu may have changed since it was laid out, and either list may
  // be the shorter.
  for (std::size_t i = 0; i < items.size() && i < l.items.size(); ++i) {
    if (!item_shown(level, i)) continue;
    const menu_item& item = items[i];
    const math::rect& r = l.items[i];
    const int cy = (r.y0 + r.y1) / 2;
    if (item.type == menu_item::kind::separator) {
      ui::fill_rect(canvas, {r.x0 + 2, cy, r.x1 - 2, cy + 1}, border);
      continue;
    }
    if (l.highlight == static_cast<int>(i)) ui::fill_rect(canvas, r, highlight);
    const lib::color& color = item.enabled ? text_color : disabled_color;
    const menu_caption c = parse_menu_caption(item.text);
    draw_label(canvas, c, r.x0 + check_column, cy, color);
    if (!c.shortcut.empty())
      text::draw_styled_text(c.shortcut, 0, text_style, canvas, {r.x1 - arrow_column, cy}, color, 2,
                             1, transparent, transparent);
    const point mark{r.x0 + check_column / 2, cy};
    if (item.checked) {
      if (item.radio) {
        draw_bullet(canvas, mark, color);
      } else {
        draw_check(canvas, mark, color);
      }
    }
    if (item.type == menu_item::kind::submenu)
      draw_arrow(canvas, {r.x1 - arrow_column / 2, cy}, color);
  }
}

void drawn_menus::paint(img::image& canvas) {
  if (bar_) paint_bar(canvas);
  // The root goes first, so that submenus lie over their parents; hit_at searches the other way
  // round to match.
  for (std::size_t l = 0; l < levels_.size(); ++l) paint_level(canvas, l);
}

int show_menu_at_cursor(vkr::menu& popup, drawn_menus& owner, unsigned flags) {
  return owner.track_at_cursor(popup, flags);
}

}  // namespace ui
