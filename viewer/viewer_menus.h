// The viewer's popup menus: its context menu and the menus of the info spots (zoom, frame
// rate, memory, pixel aspect and the frame counters), built at the click and shown at the
// pointer through the installed menu presenter.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "commands/command_registry.h"
#include "foundation/color.h"
#include "shell/ui/control_services.h"
#include "shell/ui/toolkit.h"
#include "state/state.h"

namespace vkr {

// The pixel-aspect presets in menu order.
inline constexpr std::array<double, 12> pixel_aspect_presets{
    0.8888889, 0.9, 0.9375, 1.0, 1.0666667, 1.1111111, 1.125, 1.2, 1.3333333, 1.4222222, 1.5, 2.0};

// A registered command as an item: its caption and shortcut, enabled and check state; an empty
// name or "-" is a separator. An unknown name shows disabled under its translated name.
void add_command(ui::control_menu& menu, const command_registry& registry, const std::string& name);

// The colour that was under the pointer when the context menu opened, which the command
// "internal_copy_color" copies. UI thread only.
void set_picked_color(const lib::color& color);
lib::color picked_color();

// The context menu of the viewer body; showing it first stores the colour under the pointer
// (the canvas pixel there) as the picked colour.
void build_viewer_menu(ui::control_menu& menu, const command_registry& registry);
void show_viewer_menu(const lib::color& under_pointer,
                      const command_registry& registry = command_registry::program());

// view_size: the viewer's width and height, for the fit-to-window item.
void build_zoom_menu(ui::control_menu& menu, state& s, ui::point view_size,
                     const command_registry& registry);
void show_zoom_menu(state& s, ui::point view_size,
                    const command_registry& registry = command_registry::program());
void build_fps_menu(ui::control_menu& menu, state& s);
void show_fps_menu(state& s);
// The share of memory the frame cache keeps free.
void build_memory_menu(ui::control_menu& menu);
void show_memory_menu();
// counter 0 is the first counter, 1 the second.
void add_counter_item(ui::control_menu& menu, const char* key, std::int32_t type, state& s,
                      int counter);
void build_counter_menu(ui::control_menu& menu, state& s, int counter);
void show_counter_menu(state& s, int counter);
// The presets around value; with a size above 0 x 0 also the item that makes value the
// default pixel aspect of that size. True, with value set, when a preset was chosen.
bool show_aspect_menu(double& value, std::int32_t width, std::int32_t height, state& s);

// The default pixel aspect of a size: a value <= 0 or exactly 1 removes the size's entry.
void set_default_aspect(state& s, std::int32_t width, std::int32_t height, double value);

}  // namespace vkr
