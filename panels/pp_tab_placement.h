// The placement tab: the selected layer's name and group, position, size, scale, mirroring,
// pixel aspect, crop window and stretch in time.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "panels/bound_rows.h"
#include "shell/ui/group.h"
#include "state/state.h"

namespace panel {

struct text_binding {
  std::function<std::u16string()> get;
  std::function<void(std::u16string)> set;
};

// The name, and renaming (an empty name gives back the name before the first rename).
text_binding name_row(vkr::state& s);
// The common group of the selected layers, "multiple" when they differ, empty without a
// selection; a whole decimal number sets every selected layer's group, an empty text 0.
text_binding group_row(vkr::state& s);
// Optional white space, an optional sign and digits, nothing after; saturated to int32. An
// empty text is 0; anything else is no number.
std::optional<std::int32_t> parse_group_text(std::u16string_view text);

// The frames per second of the composition.
double composition_rate(const vkr::state& s);
// The stretch in time; exactly 0 changes nothing.
number_binding length_scale_row(vkr::state& s);
// The layer's own rate: the composition's divided by the stretch; a new rate sets the stretch.
number_binding rate_row(vkr::state& s);

// Shown and set at full resolution; only layers of a user size take a new one.
number_binding width_row(vkr::state& s);
number_binding height_row(vkr::state& s);
// Both axes at once, and each on its own; at least 1.
number_binding linked_scale_row(vkr::state& s);
number_binding scale_row(vkr::state& s, bool vertical);
number_binding aspect_row(vkr::state& s);
// The crop window's size, at least 1.
number_binding crop_size_row(vkr::state& s, std::int32_t track_info::*member);
bool crop_on(const vkr::state& s);

// The presets menu of the aspect row, for the selected layer; nothing without one.
void aspect_row_menu(vkr::state& s);

class pp_tab_placement final : public ui_group {
 public:
  pp_tab_placement(vkr::state& s, int height);

 private:
  vkr::state& state_;
};

}  // namespace panel
