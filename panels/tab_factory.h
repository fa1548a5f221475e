// The property panel's eight tabs by index: their names and the constructors that build them.
#pragma once

#include <memory>
#include <string>

#include "shell/ui/group.h"
#include "state/state.h"

namespace panel {

// Builds the tab object of one index with the state and the tab's height.
using tab_constructor = std::shared_ptr<ui_group> (*)(vkr::state& s, int height);

// The tab of an index 0..7, null outside; a tab without a constructor yet is an empty group.
std::shared_ptr<ui_group> make_tab(int index, vkr::state& s, int height);

// The string-table key of a tab's name; empty outside 0..7.
std::string tab_name_key(int index);
// The name shown in the tab band and the tab menu; "---" outside 0..7.
std::u16string tab_name(int index);

}  // namespace panel
