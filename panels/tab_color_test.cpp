// The colour tab: its units, the rows bound to the selected layer (none selected, correction
// off, split and linked rows), black and white points and the colour menus.
#include "panels/tab_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/clipboard_text.h"
#include "foundation/curves.h"
#include "panels/color_units.h"
#include "panels/lookup_chooser.h"
#include "shell/ui/chooser.h"
#include "shell/ui/image_button.h"
#include "shell/ui/ui_test_kit.h"
#include "state/stack_test_support.h"

namespace {

namespace u = panel::color_units;
using vkr::state;

TEST(ColorUnits, StoredFromShownAsTheFieldsPassThem) {
  struct row {
    const char* what;
    std::int32_t (*stored)(double);
    double in;
    std::int32_t out;
  };
  const double big = 1e15;
  const std::vector<row> rows = {
      {"gamma 0", u::gamma_stored, 0, 10000},
      {"gamma -1", u::gamma_stored, -1, 10000},
      {"gamma 0.01", u::gamma_stored, 0.01, 10000},
      {"gamma 1000", u::gamma_stored, 1000, 1},
      {"gamma 1", u::gamma_stored, 1, 100},
      {"gamma 2.2", u::gamma_stored, 2.2, 45},
      {"hue 190", u::hue_stored, 190, -170},
      {"hue 540", u::hue_stored, 540, 180},
      {"hue 541", u::hue_stored, 541, -179},
      {"hue -181", u::hue_stored, -181, 179},
      {"hue -180", u::hue_stored, -180, -180},
      {"hue 180", u::hue_stored, 180, 180},
      {"hue -540", u::hue_stored, -540, -180},
      {"hue 1e15", u::hue_stored, big, u::hue_stored(2147483647.0)},
      {"saturation -150", u::saturation_stored, -150, 0},
      {"saturation 20", u::saturation_stored, 20, 120},
      {"saturation 1e15", u::saturation_stored, big, std::numeric_limits<std::int32_t>::max()},
      {"soft clip -0.5", u::soft_clip_stored, -0.5, 0},
      {"soft clip 1.26", u::soft_clip_stored, 1.26, 126},
      {"temperature 6600.9", u::temperature_stored, 6600.9, 6600},
      {"temperature -5.9", u::temperature_stored, -5.9, -5},
      {"exposure -1.005", u::exposure_stored, -1.005, -100},
      {"lift 0.0125", u::lift_stored, 0.0125, 13},
      {"brightness 2.25", u::brightness_stored, 2.25, 23},
      {"contrast 1e15", u::contrast_stored, big, std::numeric_limits<std::int32_t>::max()},
  };
  for (const row& r : rows) EXPECT_EQ(r.stored(r.in), r.out) << r.what;
  const std::int32_t hue_max = u::hue_stored(big);
  EXPECT_GE(hue_max, -180);
  EXPECT_LE(hue_max, 180);
  EXPECT_DOUBLE_EQ(u::gamma_shown(10000), 0.01);
  EXPECT_DOUBLE_EQ(u::gamma_shown(1), 100);
  EXPECT_DOUBLE_EQ(u::gamma_shown(0), 100);
  EXPECT_DOUBLE_EQ(u::saturation_shown(0), -100);
  EXPECT_DOUBLE_EQ(u::brightness_shown(25), 2.5);
}

// One still layer; the tab hit-tested around origin (100, 200) of a 200 x 400 canvas.
struct fixture {
  state s;
  panel::pp_tab_color tab{s, 380};
  static constexpr ui::point origin{100, 200};
  fixture() {
    state_testing::fill(s, 2);
    s.select_layer(0);
  }
  track_info& layer() { return s.layer_at(0); }
  ui::mouse_handler* at(int x, int y) {
    return tab.hit_test({100 + x, 200 + y}, origin, {200, 400});
  }
  ui_edit_field* field(int x, int y) { return dynamic_cast<ui_edit_field*>(at(x, y)); }
};

TEST(ColorTab, RowsRespondOnlyWithOneLayerAndTheCorrectionOn) {
  fixture f;
  // Chooser, colour space, exposure, soft clip, temperature, lift, gamma, gain, brightness,
  // contrast, hue, saturation, the off box.
  const std::vector<ui::point> cc_rows = {{0, -90}, {0, -70}, {0, -33}, {0, 4},   {0, 24},
                                          {0, 44},  {0, 81},  {0, 101}, {0, 138}, {0, 158}};
  for (auto p : cc_rows) EXPECT_NE(f.field(p.x, p.y), nullptr) << p.y;
  EXPECT_NE(dynamic_cast<panel::pp_lookup_chooser*>(f.at(0, -164)), nullptr);
  EXPECT_NE(dynamic_cast<ui_chooser*>(f.at(0, -127)), nullptr);

  // Correction off: the fields take no mouse; the choosers and the box still do.
  f.layer().set_cc_disabled(true);
  for (auto p : cc_rows) EXPECT_EQ(f.field(p.x, p.y), nullptr) << p.y;
  EXPECT_NE(dynamic_cast<panel::pp_lookup_chooser*>(f.at(0, -164)), nullptr);
  EXPECT_NE(dynamic_cast<ui_chooser*>(f.at(0, -127)), nullptr);
  EXPECT_NE(dynamic_cast<ui_check_box*>(f.at(-47, 178)), nullptr);
  f.layer().set_cc_disabled(false);

  // Two selected: nothing is active, and wheel turns on the choosers change nothing.
  f.s.toggle_layer_selected(1);
  for (auto p : cc_rows) EXPECT_EQ(f.field(p.x, p.y), nullptr) << p.y;
  const std::int32_t space = f.layer().transfer.color_space();
  f.at(0, -127)->wheel({100, 73}, -120, 1);
  EXPECT_EQ(f.layer().transfer.color_space(), space);
}

TEST(ColorTab, FieldsWriteThroughTheUnits) {
  fixture f;
  // The hue field steps by 10 and wraps past 180.
  f.layer().set_hue(-1, 170);
  f.field(0, 138)->wheel({100, 338}, 120, 1);
  EXPECT_EQ(f.layer().transfer.hue(0), 180);
  f.field(0, 138)->wheel({100, 338}, 120, 1);
  EXPECT_EQ(f.layer().transfer.hue(0), -170);
  EXPECT_EQ(f.layer().transfer.hue(2), -170);
  // Saturation shows stored - 100.
  f.layer().set_saturation(-1, 100);
  EXPECT_DOUBLE_EQ(std::stod(std::string(f.field(0, 158)->shown_value().begin(),
                                         f.field(0, 158)->shown_value().end())),
                   0.0);
  f.field(0, 158)->wheel({100, 358}, -120 * 30, 1);  // far below -100
  EXPECT_EQ(f.layer().transfer.saturation(1), 0);
  // Temperature by the hundred.
  f.field(0, -33)->wheel({100, 167}, 120, 1);
  EXPECT_EQ(f.layer().transfer.temperature(), 6600 + 100);
}

TEST(ColorTab, SplitRowsShowChannelsAndLinkingKeepsValuesUntilEdited) {
  fixture f;
  // Linked: the all-channel field answers where the narrow red field would be.
  EXPECT_EQ(f.field(-37, 4), f.field(0, 4));
  auto* box = dynamic_cast<ui_check_box*>(f.at(62, 4));
  ASSERT_NE(box, nullptr);

  f.layer().lift_linked = false;
  f.layer().set_lift(0, 100);  // blue
  f.layer().set_lift(1, 200);
  f.layer().set_lift(2, 300);  // red
  ui_edit_field* red = f.field(-37, 4);
  ASSERT_NE(red, nullptr);
  EXPECT_NE(red, f.field(0, 4));
  EXPECT_EQ(red->shown_value(), u"0.300");
  EXPECT_EQ(f.field(37, 4)->shown_value(), u"0.100");

  // Linking changes nothing; the single field shows green until its first edit.
  f.layer().lift_linked = true;
  ui_edit_field* all = f.field(0, 4);
  EXPECT_EQ(all->shown_value(), u"0.200");
  EXPECT_EQ(f.layer().transfer.lift(2), 300);
  all->wheel({100, 204}, 120, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(f.layer().transfer.lift(c), 300) << c;

  // A linked gamma row writes all channels from any field.
  f.layer().gamma_linked = true;
  f.field(0, 24)->wheel({100, 224}, 120, 1);
  EXPECT_EQ(f.layer().transfer.gamma(0), f.layer().transfer.gamma(2));
  // Without a layer the gamma getter answers 1.
  f.s.toggle_layer_selected(1);
  panel::pp_tab_color again{f.s, 380};
  img::image canvas("BGRA", 8, 200, 400);
  EXPECT_NO_THROW(again.paint(canvas, fixture::origin));
}

TEST(ColorTab, BlackAndWhitePointsMapToZeroAndOne) {
  fixture f;
  track_info& l = f.layer();
  const double black[3] = {0.1, 0.05, 0.3};
  const double white[3] = {0.9, 0.055, 0.8};  // green meets within 0.01
  panel::set_black_and_white_points(l, black, white);
  EXPECT_FALSE(l.lift_linked);
  EXPECT_FALSE(l.gain_linked);
  for (int c : {0, 2}) {
    const double lift = l.transfer.lift(c) / 1000.0, gain = l.transfer.gain(c) / 100.0;
    EXPECT_NEAR(lift + (gain - lift) * black[c], 0.0, 0.01) << c;
    EXPECT_NEAR(lift + (gain - lift) * white[c], 1.0, 0.01) << c;
    EXPECT_NEAR(panel::black_point(l, c), black[c], 0.01) << c;
    EXPECT_NEAR(panel::white_point(l, c), white[c], 0.02) << c;
  }
  EXPECT_EQ(l.transfer.lift(1), 0);
  EXPECT_EQ(l.transfer.gain(1), 100);
}

TEST(ColorTab, ColourMenusSetFromTheDialogAndOnlyOnConfirmation) {
  test::menu_script menu;
  fixture f;
  track_info& l = f.layer();
  lib::color answer{255, 128, 128, 128};
  bool confirm = true;
  lib::color preset;
  ui::install_color_dialog([&](lib::color& c) {
    preset = c;
    if (confirm) c = answer;
    return confirm;
  });
  l.gamma_linked = false;
  ui_edit_field* red_gamma = f.field(-37, 24);
  ASSERT_NE(red_gamma, nullptr);

  // Equal bytes leave the row linked, with the gamma of a midtone of 128 being 1.
  menu->choose = u"panel.set_midtone_color";
  f.tab.gamma_menu(*red_gamma);
  EXPECT_EQ(preset, (lib::color{255, 128, 128, 128}));
  EXPECT_TRUE(l.gamma_linked);
  EXPECT_EQ(l.transfer.gamma(0), 100);
  answer = {255, 200, 128, 0};
  f.tab.gamma_menu(*red_gamma);
  EXPECT_FALSE(l.gamma_linked);
  EXPECT_EQ(l.transfer.gamma(0), 10000);
  EXPECT_LT(l.transfer.gamma(2), 100);

  // Cancel changes nothing.
  confirm = false;
  const img::transfer before = l.transfer;
  f.tab.gamma_menu(*red_gamma);
  EXPECT_EQ(l.transfer.gamma(2), before.gamma(2));
  confirm = true;

  // The highlight colour sets the gain per channel and splits the row; reset keeps the split.
  l.gain_linked = true;
  answer = {255, 255, 255, 255};
  menu->choose = u"panel.set_highlight_color";
  f.tab.gain_menu(*f.field(0, 44));
  EXPECT_FALSE(l.gain_linked);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(l.transfer.gain(c), 100);
  menu->choose = u"panel.reset_lift";
  l.set_lift(-1, 250);
  f.tab.lift_menu(*f.field(0, 4));
  EXPECT_EQ(l.transfer.lift(1), 0);

  // Paste items wait for a colour on the clipboard; the standard field items come first.
  menu->choose = u"";
  f.tab.lift_menu(*f.field(0, 4));
  const auto& shown = menu->last();
  bool found = false;
  for (const auto& e : shown)
    if (e.caption == u"panel.paste_black_point") {
      found = true;
      EXPECT_EQ(e.enabled, clipboard_has_color());
    }
  EXPECT_TRUE(found);
  EXPECT_NE(shown.front().caption, u"panel.reset_lift");
  ui::install_color_dialog({});
}

TEST(ColorTab, LookupTableFunctionsWorkOnTheSelectedLayerOnly) {
  fixture f;
  std::string name = "x";
  img::lookup_table t;
  EXPECT_TRUE(panel::export_layer_lookup_table(f.s, name, t, false));
  EXPECT_EQ(name, "");
  EXPECT_NE(t.table1d(), nullptr);  // the generated table of a layer without one
  f.s.store_lookup_table("/luts/a.cube", t);
  panel::select_layer_lookup_table(f.s, &*f.s.lookup_table_map().begin());
  EXPECT_EQ(f.layer().transfer.lookup_table_name(), "/luts/a.cube");
  f.s.toggle_layer_selected(1);
  name = "x";
  EXPECT_FALSE(panel::export_layer_lookup_table(f.s, name, t, false));
  EXPECT_EQ(name, "");
  panel::select_layer_lookup_table(f.s, nullptr);
  EXPECT_EQ(f.layer().transfer.lookup_table_name(), "/luts/a.cube");
  f.s.select_layer(0);
  panel::select_layer_lookup_table(f.s, nullptr);
  EXPECT_EQ(f.layer().transfer.lookup_table_name(), "");
}

}  // namespace
