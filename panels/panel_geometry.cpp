// The property panel's placement and drag arithmetic.
#include "panels/panel_geometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/saturate.h"

namespace panel {
namespace {

// Converts between the panel's left-top corner in pixels and two fractions of the free room, which
// is the canvas less the panel and, when present, the info bar. place_panel and fractions_at work
// from the same room, so a corner survives the round trip through fractions. An axis with less
// than one pixel of room gives 0 in both directions, which also keeps the division away from zero.
int free_height(int view_height, bool info_bar) {
  return view_height - panel_height - (info_bar ? info_bar_height : 0);
}

// std::clamp hands NaN back unchanged, so NaN is turned into 0 before it can reach the rounding.
double clamp_fraction(double f) { return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0); }

}  // namespace

placement place_panel(int canvas_width, int view_height, bool info_bar, double fx, double fy) {
  const int room_x = canvas_width - panel_width;
  const int room_y = free_height(view_height, info_bar);
  placement p;
  if (room_x >= 1) p.left = lib::round_int32(clamp_fraction(fx) * room_x);
  if (room_y >= 1) p.top = lib::round_int32(clamp_fraction(fy) * room_y);
  return p;
}

fractions fractions_at(int canvas_width, int view_height, bool info_bar, int left, int top) {
  const int room_x = canvas_width - panel_width;
  const int room_y = free_height(view_height, info_bar);
  fractions f;
  if (room_x >= 1) f.x = std::min(1.0, std::max(0, left) / static_cast<double>(room_x));
  if (room_y >= 1) f.y = std::min(1.0, std::max(0, top) / static_cast<double>(room_y));
  return f;
}

int zone_at(const placement& p, int x, int y) {
  const int l = p.left, t = p.top, r = p.left + panel_width, b = p.top + panel_height;
  if (x < l + 1 || x >= r - 1) return 0;
  if (y >= t + 1 && y < t + 19) return 1;
  if (y >= b - 19 && y < b - 1) return 2;
  return 0;
}

int next_tab(int index) { return index >= tab_count - 1 || index < 0 ? 0 : index + 1; }

// An index outside the tabs steps to the last tab here, but to the first in next_tab.
int previous_tab(int index) { return index <= 0 || index >= tab_count ? tab_count - 1 : index - 1; }

}  // namespace panel
