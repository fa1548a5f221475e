// What the controls ask of the shell besides drawing: the menus they show at the pointer, the
// colour dialog, and the state of the modifier keys. The shell installs the menu presenter and
// the dialog at start-up; until then menus are dismissed and the dialog is cancelled.
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/color.h"

namespace ui {

// One line of a menu as the presenter shows it.
struct menu_entry {
  int id = 0;  // counted from 1; 0 for a separator
  std::u16string caption;
  bool enabled = true;
  bool checked = false;
  bool radio = false;  // a radio mark in place of the check mark
  bool separator() const { return id == 0; }
  friend bool operator==(const menu_entry&, const menu_entry&) = default;
};

class menu_presenter {
 public:
  virtual ~menu_presenter() = default;
  // Shows the entries at the pointer, also tracking the right button when asked, and returns
  // the chosen entry's id; 0 when the menu was dismissed.
  virtual int show(const std::vector<menu_entry>& entries, bool right_button) = 0;
};

// Null: menus are dismissed at once.
void install_menu_presenter(std::shared_ptr<menu_presenter> presenter);

// A menu of a control: each item runs its function when it is chosen.
class control_menu {
 public:
  void add_item(std::u16string caption, std::function<void()> action, bool enabled = true);
  // Between begin_radio_items and end_radio_items the mark is a radio mark.
  void add_check_item(std::u16string caption, std::function<void()> action, bool checked,
                      bool enabled = true);
  void begin_radio_items() { radio_ = true; }
  void end_radio_items() { radio_ = false; }
  void add_separator();

  const std::vector<menu_entry>& entries() const { return entries_; }
  // Shows the menu through the presenter and runs the chosen item's function. A dismissed
  // menu, or an answer that names no enabled item, runs nothing.
  void show(bool right_button);

 private:
  std::vector<menu_entry> entries_;
  std::vector<std::function<void()>> actions_;  // by id - 1
  bool radio_ = false;
};

// The colour dialog: starts from the colour's red, green and blue and writes them back on
// confirmation, alpha unchanged; false when cancelled.
using color_dialog = std::function<bool(lib::color& color)>;
// Empty: every dialog is cancelled.
void install_color_dialog(color_dialog dialog);
// The desktop's colour dialog, which the shell installs once the main window exists.
color_dialog desktop_color_dialog();
bool choose_color(lib::color& color);

// Which modifier: Shift (0), Ctrl (1), Alt (2) held, or Caps Lock toggled on (4); false for
// any other number. Read from the keyboard as it is at the call.
bool is_modifier_down(int which);
// The source of the modifier bits (platform::modifier); empty restores the keyboard's.
void install_modifier_source(std::function<unsigned()> source);

}  // namespace ui
