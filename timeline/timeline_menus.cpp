// The strip's menus over the player state and the command table.
#include "timeline/timeline_menus.h"

#include <cstdio>

#include "foundation/format.h"
#include "foundation/string_table.h"
#include "state/state.h"
#include "timeline/timeline_area.h"
#include "timeline/track_menus.h"

namespace vkr::timeline {

namespace {

// The value is printed with two decimals, so 2398 reads 23.98 and 2400 reads 24.00. Copying byte
// by byte into UTF-16 is enough because the printed digits and separator are single-byte
// characters.
std::u16string rate_caption(std::int32_t hundredths) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", hundredths / 100.0);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// Turns a fill function into a callable that builds a new menu on every call, so marks and
// captions follow the state at the moment of showing, not at installation.
template <class Fill>
std::function<void()> shown(Fill fill) {
  return [fill] {
    ui::control_menu m;
    fill(m);
    m.show(true);
  };
}

}  // namespace

void fill_rate_menu(ui::control_menu& m, vkr::state& s) {
  // Read once for the mark and the default item. A preset is marked on an exact match, so a rate
  // of 1200 leaves the radio group without a mark.
  const std::int32_t current = s.fps();
  m.begin_radio_items();
  for (const std::int32_t preset : rate_presets)
    m.add_check_item(
        rate_caption(preset), [&s, preset] { s.set_fps(preset); }, preset == current);
  m.end_radio_items();
  m.add_separator();
  m.add_item(lib::format(translate("tm_fps_set_as_default"), current / 100.0),
             [&s, current] { s.set_default_fps(current); });
}

void fill_length_menu(ui::control_menu& m, const vkr::command_registry& commands) {
  static constexpr std::string_view names[] = {"timeline_fit_all_layers",
                                               "timeline_trim_to_workarea"};
  // This assignment replaces whatever m held, while the other two fill functions append to it.
  m = make_command_menu(commands, names, std::size(names));
}

void fill_frame_base_menu(ui::control_menu& m, vkr::state& s) {
  const std::int32_t base = s.frame_base();
  m.begin_radio_items();
  m.add_check_item(
      translate("frame_base_0"), [&s] { s.set_frame_base(0); }, base == 0);
  m.add_check_item(
      translate("frame_base_1"), [&s] { s.set_frame_base(1); }, base == 1);
  m.end_radio_items();
  m.add_separator();
  m.add_item(lib::format(translate("frame_base_set_as_default"), base),
             [&s, base] { s.set_default_frame_base(base); });
}

std::function<void()> frame_base_menu(vkr::state& s) {
  return shown([&s](ui::control_menu& m) { fill_frame_base_menu(m, s); });
}

// The hooks keep references to s and commands, so both must live as long as the area can show its
// menus.
void install_edit_menus(timeline_area& area, vkr::state& s, const vkr::command_registry& commands) {
  area.rate_edit().set_menu_hook(shown([&s](ui::control_menu& m) { fill_rate_menu(m, s); }));
  area.frames_edit().set_menu_hook(
      shown([&commands](ui::control_menu& m) { fill_length_menu(m, commands); }));
}

}  // namespace vkr::timeline
