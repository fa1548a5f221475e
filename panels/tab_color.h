// The colour tab of the property panel: the selected layer's look-up table, colour space,
// exposure, soft clip, temperature, lift, gamma, gain, brightness, contrast, hue, saturation
// and the switch that turns the correction off. Per-channel values sit in split rows.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "color/lookup_table.h"
#include "shell/ui/edit_field.h"
#include "shell/ui/group.h"
#include "state/state.h"

namespace panel {

// A layer is selected and its correction is on.
bool color_correction_active(const vkr::state& s);

// The chooser's export function: the layer's table name and its table, or its whole
// correction baked in; false (and an empty name) without a selected layer.
bool export_layer_lookup_table(vkr::state& s, std::string& name, img::lookup_table& table,
                               bool with_correction);
// The chooser's select function: the entry's table goes onto the layer; null clears it.
void select_layer_lookup_table(vkr::state& s,
                               const std::pair<const std::string, img::lookup_table>* entry);

// Linear black and white points of a channel from its lift and gain.
double black_point(const track_info& layer, int channel);
double white_point(const track_info& layer, int channel);
// Lift and gain that map the black points to 0 and the white points to 1, per channel
// (0 blue, 1 green, 2 red); a channel whose points meet resets to lift 0 and gain 1.
void set_black_and_white_points(track_info& layer, const double black[3], const double white[3]);

class pp_tab_color final : public ui_group {
 public:
  using channel_getter = std::function<double(int channel)>;
  using channel_setter = std::function<void(double value, int channel)>;
  using menu_builder = std::function<void(ui_edit_field& field)>;

  pp_tab_color(vkr::state& s, int height);

  // The all-channel field, the red, green and blue fields and the link box on line y.
  void add_split_row(vkr::state& s, int y, channel_getter get, channel_setter set,
                     std::function<bool()> split, std::function<void(bool)> set_split,
                     menu_builder menu, double step, double drag_step, double fine_step,
                     int logarithmic, double minimum, double maximum, double reset,
                     std::u16string format, std::u16string edit_format);

  // The menus of the per-channel lift, gamma and gain fields.
  void lift_menu(ui_edit_field& field);
  void gamma_menu(ui_edit_field& field);
  void gain_menu(ui_edit_field& field);

 private:
  vkr::state& state_;
};

}  // namespace panel
