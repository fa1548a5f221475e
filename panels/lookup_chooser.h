// The colour tab's chooser of the selected layer's look-up table: shows the table's file
// name, steps through the composition's list with arrows and the wheel, and imports, exports
// and deletes tables from its menu. It asks the layer's table afresh every time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "color/lookup_table.h"
#include "shell/ui/image_button.h"
#include "shell/ui/toolkit.h"
#include "state/state.h"

namespace panel {

class pp_lookup_chooser final : public ui_object, public ui::mouse_handler {
 public:
  using entry = std::pair<const std::string, img::lookup_table>;
  // Fills the layer's table name and table (its whole correction baked in when asked);
  // false when there is none to ask.
  using export_function =
      std::function<bool(std::string& name, img::lookup_table& table, bool with_correction)>;
  // Puts the entry on the layer; null takes the table away.
  using select_function = std::function<void(const entry*)>;
  // The file dialogs; empty ones are the desktop's. Each fills the path and answers false
  // when cancelled; the export one starts from the proposed path.
  struct file_dialogs {
    std::function<bool(std::string& path)> choose_import;
    std::function<bool(std::string& path)> choose_export;
  };

  pp_lookup_chooser(vkr::state& s, int x, int y, int width, int height,
                    std::function<bool()> enabled, export_function export_fn,
                    select_function select_fn, file_dialogs dialogs = {});

  // "None" for an empty name, else the file-name part of the path.
  static std::u16string display_name(const std::string& name);

  void step_back();
  void step_forward();
  void show_menu();
  void import_table();
  void delete_table();
  void export_table(bool with_correction);

  // ui_object
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  // ui::mouse_handler
  int press(int, ui::point, bool) override { return ui::press_click; }
  std::shared_ptr<ui::drag_handler> create_drag_handler(int, ui::point) override { return {}; }
  void click(int button, ui::point p, bool double_click) override;
  int wheel_step(int) override { return 120; }
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point p) override;

 private:
  std::string current_name() const;
  void select(const entry* e) { select_(e); }

  vkr::state* state_;
  int x_;
  int y_;
  int width_;
  int height_;
  std::function<bool()> enabled_;
  export_function export_;
  select_function select_;
  file_dialogs dialogs_;
  ui_np_button previous_button_;
  ui_np_button next_button_;
};

}  // namespace panel
