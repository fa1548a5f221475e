// The tabs painted where the property panel puts them: each heading bright while its
// rows apply and dim otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "panels/tab_brush.h"
#include "panels/tab_effects.h"
#include "panels/tab_source.h"
#include "panels/tab_test_kit.h"
#include "panels/tab_text.h"
#include "shell/ui/drawing.h"

namespace {

using vkr::state;

// The colour the heading centred at tab row y is drawn in: the caption colour, the dim
// colour, or transparent when neither shows. The tab is painted on a strip around that row
// only (a small canvas keeps the drawing serial).
lib::color heading_color(ui_group& tab, int y) {
  img::image canvas = test::blank_canvas(200, 24);
  tab.paint(canvas, {100, 12 - y});
  for (int row = 0; row < canvas.height; ++row)
    for (int x = 50; x < 150; ++x) {
      const lib::color c = test::pixel(canvas, x, row);
      if (c == ui::palette::caption || c == ui::palette::dim) return c;
    }
  return {};
}

TEST(TabPaint, HeadingsFollowTheirRowsPredicates) {
  const lib::color on = ui::palette::caption, off = ui::palette::dim;
  struct tab_case {
    const char* name;
    std::function<std::shared_ptr<ui_group>(state&)> make;
    std::int32_t kind;
    bool select;
    std::vector<std::pair<int, lib::color>> headings;  // row, colour
  };
  const auto brush = [](state& s) { return std::make_shared<panel::pp_tab_brush>(s, 380); };
  const auto effects = [](state& s) { return std::make_shared<panel::pp_tab_effects>(s, 380); };
  const auto source = [](state& s) { return std::make_shared<panel::pp_tab_source>(s, 380); };
  const auto text = [](state& s) { return std::make_shared<panel::pp_tab_text>(s, 380); };
  const std::vector<tab_case> cases = {
      {"brush on a brush layer", brush, track_info::st_brush, true, {{-181, on}, {-70, on}}},
      {"brush on an image", brush, track_info::st_image, true, {{-181, off}, {-70, off}}},
      {"effects on an image", effects, track_info::st_image, true, {{-181, on}, {-1, on}}},
      {"effects on a text layer", effects, track_info::st_text, true, {{-181, off}, {-1, on}}},
      {"effects without selection", effects, track_info::st_image, false, {{-181, off}, {-1, off}}},
      {"source selected", source, track_info::st_image, true, {{-181, on}, {-50, on}}},
      {"source without selection", source, track_info::st_image, false, {{-181, off}, {-50, off}}},
      {"text on a text layer", text, track_info::st_text, true, {{-181, on}, {-87, on}}},
      {"text on an image", text, track_info::st_image, true, {{-181, off}, {-144, off}}},
      {"text without selection", text, track_info::st_text, false, {{-181, off}, {-87, off}}},
  };
  for (const tab_case& c : cases) {
    test::fixed_fonts fonts;
    state s;
    track_info l = state_testing::timed_layer(0, 10);
    l.kind = c.kind;
    if (c.kind == track_info::st_brush) l.canvas.create("BGRA", 8, 8, 6);
    s.add_layer(l, false);
    s.layer_select_none();
    if (c.select) s.select_layer(0);
    const auto tab = c.make(s);
    for (const auto& [y, colour] : c.headings)
      EXPECT_EQ(heading_color(*tab, y), colour) << c.name << " at " << y;
  }
}

}  // namespace
