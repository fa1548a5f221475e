// The menus drawn by the toolkit: the menu bar strip above the client area and popup menus
// over the canvas. A popup is tracked in a modal loop on the window's own loop, so playback
// and repainting go on while it is open; it works with the mouse, the arrows, Enter, Escape
// and mnemonics, shows check marks, bullets and submenus, and answers the chosen command id.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "color/geometry.h"
#include "commands/menu.h"
#include "foundation/color.h"
#include "foundation/image.h"
#include "platform/window_event.h"
#include "shell/ui/drawing.h"
#include "shell/ui/interface_core.h"
#include "shell/ui/toolkit.h"

namespace ui {

// What the menus ask of the main window. Coordinates are the window's client coordinates,
// the bar strip included.
class menu_host {
 public:
  virtual point client_size() = 0;
  virtual point cursor_client_point() = 0;
  // Runs the window's loop (events and idle ticks) until done() is true; false when the
  // program quits meanwhile.
  virtual bool run_modal(const std::function<bool()>& done) = 0;
  virtual void set_cursor(cursor_handle shape) = 0;
  // A popup is about to open: its owner brings its items up to date.
  virtual void init_menu_popup(vkr::menu& popup) = 0;
  // An item of the menu bar was chosen.
  virtual void menu_command(int id) = 0;
  // An Alt key that a key binding takes opens no menu.
  virtual bool key_bound(const vkr::platform::window_event& key_down) = 0;
  // The clock that paces scrolling while the pointer rests on a scroll arrow.
  virtual std::uint64_t milliseconds();

 protected:
  ~menu_host() = default;
};

// A caption taken apart: the text shown, where its mnemonic lies (npos for none) and the
// shortcut after the tab.
struct menu_caption {
  std::u16string label;
  std::size_t mnemonic = std::u16string::npos;
  std::u16string shortcut;
};
menu_caption parse_menu_caption(std::u16string_view text);

class drawn_menus {
 public:
  // Geometry, pixels.
  static constexpr int bar_height = 20;
  static constexpr int bar_title_padding = 8;
  static constexpr int item_height = 20;
  static constexpr int separator_height = 7;
  static constexpr int popup_border = 2;
  static constexpr int check_column = 22;
  static constexpr int arrow_column = 18;
  static constexpr int shortcut_gap = 24;
  static constexpr int min_popup_width = 80;
  // The scroll arrows of a popup taller than the window, and how fast one scrolls while
  // the pointer rests on it.
  static constexpr int scroll_arrow_height = 14;
  static constexpr std::uint64_t scroll_interval_ms = 60;
  // Items one wheel notch scrolls.
  static constexpr int wheel_rows = 3;
  // Submenus open this deep at most.
  static constexpr std::size_t max_levels = 16;
  static constexpr const char* text_style = "default";

  // The panels' colours.
  static constexpr lib::color background = interface_core::panel_color;
  static constexpr lib::color border = interface_core::separator_color;
  static constexpr lib::color highlight = palette::frame;
  static constexpr lib::color text_color = palette::value;
  static constexpr lib::color disabled_color = palette::dim;

  explicit drawn_menus(menu_host& host);
  drawn_menus(const drawn_menus&) = delete;
  drawn_menus& operator=(const drawn_menus&) = delete;

  // Attaches the menu bar; null detaches it (full screen), and the strip goes away.
  void set_bar(vkr::menu_ptr bar);
  const vkr::menu_ptr& bar() const { return bar_; }
  // The height of the strip above the client area: 0 without a bar.
  int strip_height() const { return bar_ ? bar_height : 0; }

  // Shows the popup with its corner at the point and returns the chosen command id, or 0
  // when it was dismissed (also when a menu is open already, or the program quits).
  int track(vkr::menu& popup, point at, unsigned flags);
  // The same at the mouse cursor.
  int track_at_cursor(vkr::menu& popup, unsigned flags);
  // Opens the bar's popup at the position, as a click on its title does; with keyboard
  // its first item is highlighted. The chosen id goes to the host's menu_command.
  void open_bar_menu(std::size_t position, bool keyboard);

  bool tracking() const { return tracking_; }

  // Every event of the window goes here first. True when the menus took it: all input
  // while a menu is open, and presses on the bar strip and Alt with a bar mnemonic.
  bool handle_event(const vkr::platform::window_event& e);

  // The bar's hover follows the pointer at every render, as the rest of the interface's
  // does: the title under it while it is over the window, none once it is not (it left
  // through the frame, the frame was dragged, a chosen item closed its popup elsewhere),
  // though no event of the window said so. p in client coordinates, the strip included.
  void follow_pointer(point p, bool over_window);

  // Draws the bar strip over the top rows of the canvas and the open popups over the rest;
  // the canvas spans the whole client area.
  void paint(img::image& canvas);

  // Layout, in client coordinates.
  math::rect bar_title_rect(std::size_t position) const;
  std::size_t open_levels() const { return levels_.size(); }
  math::rect popup_rect(std::size_t level) const;
  math::rect item_rect(std::size_t level, std::size_t position) const;
  // The highlighted position of an open level; -1 for none.
  int highlighted(std::size_t level) const;
  // A level that scrolls has its arrows (empty rectangles otherwise); only its items that
  // lie wholly between them are shown and answer the pointer.
  math::rect scroll_arrow_rect(std::size_t level, bool down) const;
  bool item_shown(std::size_t level, std::size_t position) const;
  // The first item at the top of a level's view.
  std::size_t scroll_position(std::size_t level) const;

 private:
  struct level_state {
    vkr::menu* menu = nullptr;
    // A submenu stays alive while it is shown, even if its parent is refilled meanwhile.
    vkr::menu_ptr keep;
    math::rect box;
    // Where the items show: the box inside its border, less the arrows when it scrolls.
    math::rect view;
    bool scrolls = false;
    // The items laid out from the top of the view as if nothing were scrolled, and where
    // they stand with first at the top.
    std::vector<math::rect> layout;
    std::vector<math::rect> items;
    std::size_t first = 0;
    int highlight = -1;
  };
  struct arrow_hit {
    int level = -1;
    int direction = 0;
  };
  struct hit {
    int level = -1;
    int item = -1;
  };

  // The item at the position of an open level; null past its end (a menu its owner
  // changed while it was open).
  const vkr::menu_item* item_at(std::size_t level, int position) const;
  int run(vkr::menu& popup, point at, unsigned flags, bool keyboard);
  void open_level(vkr::menu& popup, point at, bool align_right, bool align_bottom,
                  const math::rect* parent);
  void open_submenu(std::size_t level, int item, bool keyboard);
  void close_levels_after(std::size_t level);
  hit hit_at(point p) const;
  arrow_hit arrow_at(point p) const;
  // The first position at the top of the view that shows the item whole.
  static std::size_t first_showing(const level_state& l, std::size_t item);
  void scroll_to(std::size_t level, std::size_t first);
  void scroll_by(std::size_t level, int rows);
  void show_highlight(std::size_t level);
  void tick();
  void on_wheel(point p, int delta);
  int bar_title_at(point p) const;
  void finish(int id);
  void switch_bar(int position, bool keyboard);

  void on_move(point p);
  void on_press(point p);
  void on_release(int button, point p);
  void on_key(std::int32_t virtual_key);
  void step_highlight(int direction);
  void choose(std::size_t level, int item, bool keyboard);
  bool take_mnemonic(char16_t ch);
  bool bar_mnemonic(const vkr::platform::window_event& e);

  void layout_bar() const;
  void paint_bar(img::image& canvas) const;
  void paint_level(img::image& canvas, std::size_t level) const;

  menu_host& host_;
  vkr::menu_ptr bar_;
  // The titles' rectangles, measured again at every paint and look-up.
  mutable std::vector<math::rect> titles_;
  int hot_title_ = -1;

  bool tracking_ = false;
  bool done_ = false;
  int result_ = 0;
  unsigned flags_ = 0;
  std::vector<level_state> levels_;
  // A release chooses only after the pointer moved or pressed in a menu since it opened,
  // so the release of the press that opened the menu chooses nothing.
  bool armed_ = false;
  point open_point_;
  // The bar title whose popup is open; -1 for a popup of the program.
  int bar_open_ = -1;
  int switch_to_ = -1;
  bool switch_keyboard_ = false;
  // The scroll arrow the pointer rests on, and when it last scrolled.
  arrow_hit scroll_hover_;
  std::uint64_t last_scroll_ = 0;
  int wheel_rest_ = 0;
};

// Shows the popup at the mouse cursor over the owner window and answers the chosen command
// id, 0 when the menu was dismissed.
int show_menu_at_cursor(vkr::menu& popup, drawn_menus& owner, unsigned flags);

}  // namespace ui
