// The player's vocabulary: every named command that drives the state, registered with its
// help text and menu predicates, and the help listing of the registry.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "commands/command_registry.h"

namespace vkr {

class state;
class field_values;

// What the commands need of the property panel; the panel fills it in.
class property_panel_tabs {
 public:
  virtual ~property_panel_tabs() = default;
  // Stores the tab index 0..7 in the state and shows that tab.
  virtual void select_tab(std::int32_t tab) = 0;
};

// The tab after (before) the state's pp_tab, wrapping 7 to 0 (0 to 7), selected on the panel.
void select_next_tab(const state& s, property_panel_tabs& panel);
void select_previous_tab(const state& s, property_panel_tabs& panel);

// Registers the commands bound to the state and the panel; with fields, also the field
// and help commands. Everything bound is kept by the registry; the state and the panel
// must outlive it.
void register_main_commands(command_registry& commands, state& s, property_panel_tabs& panel,
                            std::shared_ptr<field_values> fields = {});

// The help listing: every command and argument command in name order, with the key bound
// to it alone, leaving out those whose help is "~".
void print_commands(const command_registry& commands, std::ostream& out);

}  // namespace vkr
