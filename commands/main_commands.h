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

// The main window's operations that commands run; the window glue fills it in.
class window_glue {
 public:
  virtual ~window_glue() = default;
  // Resets pan and zoom, or zooms to fit the window when they are already reset.
  virtual void reset_pan_and_zoom() = 0;
  virtual void timeline_fit_all_layers() = 0;
  virtual void timeline_trim_to_workarea() = 0;
  virtual void toggle_property_panel() = 0;
  virtual bool property_panel_visible() const = 0;
  virtual void toggle_metadata_viewer() = 0;
  virtual bool metadata_viewer_visible() const = 0;
  // Asks for the text, then adds a text layer.
  virtual void new_text_layer() = 0;
  // Puts the picked colour on the clipboard as text.
  virtual void internal_copy_color() = 0;
};

// The tab after (before) the state's pp_tab, wrapping 7 to 0 (0 to 7), selected on the panel.
void select_next_tab(const state& s, property_panel_tabs& panel);
void select_previous_tab(const state& s, property_panel_tabs& panel);

// Registers the commands bound to the state, the panel and the window; with fields, also
// the field commands. The registry keeps every callable; the targets must outlive it.
void register_main_commands(command_registry& commands, state& s, property_panel_tabs& panel,
                            window_glue& glue, std::shared_ptr<field_values> fields = {});

// The help listing: every command and argument command in name order, with the key bound
// to it alone, leaving out those whose help is "~".
void print_commands(const command_registry& commands, std::ostream& out);

}  // namespace vkr
