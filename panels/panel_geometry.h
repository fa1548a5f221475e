// Where the property panel sits on the canvas, how a drag of its bands moves it, and how its
// tab index steps.
#pragma once

#include <cstdint>

namespace panel {

constexpr int panel_width = 156;
constexpr int panel_height = 430;
constexpr int info_bar_height = 17;
constexpr int tab_count = 8;

struct placement {
  int left = 0;
  int top = 0;
  int centre_x() const { return left + panel_width / 2; }
  int centre_y() const { return top + panel_height / 2; }
};

// view_height: the viewer area above the timeline rows. The fractions place the panel in the
// room left free; a canvas too small for the panel pins it to that edge.
placement place_panel(int canvas_width, int view_height, bool info_bar, double fx, double fy);

// The fractions that put the panel's left-top corner at (left, top), each kept in 0..1.
struct fractions {
  double x = 0;
  double y = 0;
};
fractions fractions_at(int canvas_width, int view_height, bool info_bar, int left, int top);

// 1 for the title band, 2 for the tab band, 0 elsewhere.
int zone_at(const placement& p, int x, int y);

int next_tab(int index);
int previous_tab(int index);

}  // namespace panel
