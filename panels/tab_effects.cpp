// The effects tab's rows.
#include "panels/tab_effects.h"

#include <memory>

#include "panels/bound_rows.h"
#include "panels/color_row.h"
#include "shell/ui/edit_field.h"
#include "shell/ui/image_button.h"
#include "shell/ui/static_text.h"

namespace panel {

namespace {

// Takes the binding by value so that both of its functions can be moved into the box. The box is
// returned rather than added, which leaves its place in the group's order to the caller.
std::shared_ptr<ui_check_box> check_box(int x, int y, const char* label,
                                        std::function<bool()> active, flag_binding value) {
  auto box = std::make_shared<ui_check_box>(x, y, 11, 11, "checkbox", std::move(active),
                                            std::move(value.get), std::move(value.set));
  box->set_label(label, 3, 1);
  return box;
}

}  // namespace

// The null test has to come first: there is no layer to ask when the selection does not give
// exactly one. The rows call this through their predicates, so they follow a change of selection
// or layer kind without being rebuilt.
bool keyable(const vkr::state& s) {
  const track_info* l = selected_layer(s);
  return l && l->has_source_pixels();
}

// Both keys share this layout; primary picks only the label and the bindings. x places the check
// box alone, as the other rows are centred on 0. The closures keep a reference to s, so the state
// must outlive the tab.
void pp_tab_effects::add_key_rows(vkr::state& s, int x, int& y, bool primary) {
  const auto active = [&s] { return keyable(s); };
  add(check_box(x, y, primary ? "pp_tab_effects.primary_key" : "pp_tab_effects.secondary_key",
                active, bind_key_enabled(s, primary)));
  y += 19;
  add_color_row(*this, y, active, key_color_getter(s, primary), key_color_setter(s, primary));
  y += 19;
  // The field's numbers are in shown units, and the binding stores twice the shown value: the
  // default of 3 is a stored gain of 6, and the upper limit of 21 is a stored 42.
  number_binding gain = bind_key_gain(s, primary);
  auto gain_field = std::make_shared<ui_edit_field>(ui::point{0, y}, active, gain.get, gain.set);
  gain_field->set_format(u"%.2f");
  gain_field->set_step(0.5);
  gain_field->set_drag_step(0.1);
  gain_field->set_range(0, 21);
  gain_field->set_default_value(3);
  add(gain_field);
  y += 19;
  number_binding threshold = bind_key_threshold(s, primary);
  auto threshold_field =
      std::make_shared<ui_edit_field>(ui::point{0, y}, active, threshold.get, threshold.set);
  threshold_field->set_format(u"%.0f");
  threshold_field->set_step(1);
  threshold_field->set_drag_step(0.5);
  threshold_field->set_range(0, 255);
  threshold_field->set_default_value(48);
  add(threshold_field);
}

// Rows are placed from the group's centre, so the first one depends on the height: 380 puts the
// heading at 9 - 190 = -181.
pp_tab_effects::pp_tab_effects(vkr::state& s, int height) {
  const auto active = [&s] { return keyable(s); };
  const auto selected = selected_predicate(s);
  int y = 9 - height / 2;
  add(std::make_shared<ui_static_text>(ui::point{0, y}, "pp_tab_effects.color_key", active));
  y += 19;
  add_key_rows(s, -47, y, true);
  // y now stands on the primary key's threshold row, so this step starts the second key: -105 + 22
  // = -83 at height 380.
  y += 22;
  add_key_rows(s, -47, y, false);
  y += 25;
  // From here on the rows need just a selected layer, not a keyable one, so a text or audio layer
  // can still have its frames switched on.
  add(std::make_shared<ui_static_text>(ui::point{0, y}, "pp_tab_effects.frames", selected));
  y += 19;
  add(check_box(-47, y, "panel.border", selected, bind_flag(s, &track_info::border)));
  y += 17;
  add(check_box(-47, y, "panel.safe_area", selected, bind_flag(s, &track_info::safe_area)));
  y += 19;
  // The frames are drawn when the layer is composed: their edits keep the held pictures.
  add_color_row(
      *this, y, selected,
      [&s] {
        // The getter can run with no layer to read, so it falls back to a fixed colour instead of
        // following a null pointer.
        const track_info* l = selected_layer(s);
        return l ? l->border_color : lib::color{255, 0, 0, 0};
      },
      [&s](lib::color c) {
        if (track_info* l = selected_layer(s)) l->border_color = c;
      });
}

}  // namespace panel
