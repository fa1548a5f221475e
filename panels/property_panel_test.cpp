// The property panel: where it sits, how its bands drag it and step layers and tabs, its
// menus, when it builds a tab, and what it paints.
#include "panels/property_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "color/fake_font.h"
#include "color/text_style.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "panels/pp_tab_blending.h"
#include "panels/pp_tab_placement.h"
#include "panels/tab_factory.h"
#include "shell/ui/ui_test_kit.h"
#include "state/stack_test_support.h"

namespace {

using vkr::state;

void select(state& s, const std::vector<std::int32_t>& sel) {
  s.layer_select_none();
  for (const std::int32_t i : sel) s.toggle_layer_selected(i);
}

// A shown panel on a canvas of the host's size, driven through the interface core.
struct panel_fixture : ::testing::Test {
  state s;
  panel::property_panel pp{s};
  test::fake_host host;
  std::unique_ptr<ui::interface_core> core;
  int view = 900;

  void SetUp() override {
    set_focus(nullptr);
    if (s.infobar_visible()) s.toggle_infobar();
    s.set_pp_visible(true);
    host.size = {1920, 1080};
    pp.set_view_height_source([this](ui::point) { return view; });
    ui::panel_set panels;
    panels.property_panel = &pp;
    core = std::make_unique<ui::interface_core>(host, panels);
  }
  panel::placement at() {
    pp.hit_test({0, 0}, {0, 0}, host.size);
    return pp.where();
  }
  void click(int button, ui::point p) {
    host.pointer = p;
    core->pointer_moved(p);
    core->button_pressed(button, p, false);
    core->button_released(button, p);
  }
};

TEST_F(panel_fixture, SitsByItsFractionsInTheViewArea) {
  struct row {
    bool info;
    double fx, fy;
    int left, top;
  };
  const std::vector<row> rows = {
      {false, 1, 1, 1764, 470}, {true, 1, 1, 1764, 453}, {false, 0, 0, 0, 0}};
  for (const row& r : rows) {
    if (s.infobar_visible() != r.info) s.toggle_infobar();
    s.set_pp_position({r.fx, r.fy});
    const panel::placement p = at();
    EXPECT_EQ(p.left, r.left) << r.info;
    EXPECT_EQ(p.top, r.top) << r.info;
  }
  if (s.infobar_visible()) s.toggle_infobar();
  s.set_pp_position({1, 1});
  EXPECT_EQ(at().centre_x(), 1842);
  EXPECT_EQ(at().centre_y(), 685);
  // The panel takes every press inside it, none outside, and nothing while hidden.
  EXPECT_EQ(pp.hit_test({1764, 470}, {0, 0}, host.size), &pp);
  EXPECT_EQ(pp.hit_test({1919, 899}, {0, 0}, host.size), &pp);
  EXPECT_EQ(pp.hit_test({1763, 470}, {0, 0}, host.size), nullptr);
  EXPECT_EQ(pp.hit_test({1800, 900}, {0, 0}, host.size), nullptr);
  EXPECT_EQ(pp.zone_at({1765, 471}), 1);
  EXPECT_EQ(pp.zone_at({1765, 881}), 2);
  EXPECT_EQ(pp.zone_at({1765, 880}), 0);  // the separator above the band
  EXPECT_EQ(pp.zone_at({1765, 899}), 0);  // the frame
  EXPECT_EQ(pp.zone_at({1765, 600}), 0);
  s.set_pp_visible(false);
  EXPECT_EQ(pp.hit_test({1800, 600}, {0, 0}, host.size), nullptr);
}

TEST(PropertyPanel, ViewHeightFollowsTheBottomStrip) {
  state s;
  panel::property_panel pp{s};
  state_testing::fill(s, 3);
  if (!s.infobar_visible()) s.toggle_infobar();
  s.set_timeline_visible(false);
  EXPECT_EQ(panel::view_height_of(s, {800, 600}), 597);
  s.toggle_infobar();
  EXPECT_EQ(panel::view_height_of(s, {800, 600}), 600);
  s.set_timeline_visible(true);  // the bars and as many track rows as are shown
  const int rows = std::min(3, static_cast<int>(s.layer_rows_shown()));
  EXPECT_EQ(panel::view_height_of(s, {800, 600}), 600 - 74 - 20 * rows);
  EXPECT_EQ(panel::view_height_of(s, {800, 80}), 80 - 74);  // no room for a row
}

TEST_F(panel_fixture, DragClampsToTheRoomAndCancelPutsItBack) {
  s.set_pp_position({0.5, 0.5});
  const panel::placement start = at();
  ASSERT_EQ(start.left, 882);
  ASSERT_EQ(start.top, 235);
  const ui::point grab{start.centre_x(), start.top + 5};
  host.pointer = grab;
  core->pointer_moved(grab);
  core->button_pressed(ui::left_button, grab, false);
  ASSERT_TRUE(core->drag_active());
  core->pointer_moved({5000, 5000});
  EXPECT_EQ(s.pp_position().x, 1.0);
  EXPECT_EQ(s.pp_position().y, 1.0);
  core->pointer_moved({-5000, -5000});
  EXPECT_EQ(s.pp_position().x, 0.0);
  EXPECT_EQ(s.pp_position().y, 0.0);
  core->pointer_moved({grab.x + 10, grab.y + 20});  // the grab offset is kept
  EXPECT_EQ(at().left, 892);
  EXPECT_EQ(at().top, 255);
  core->cancel_drag();
  EXPECT_FALSE(core->drag_active());
  EXPECT_EQ(at().left, 882);  // where it was at the press, not where it was last drawn
  EXPECT_EQ(at().top, 235);

  // A release far past the right edge stores 1 for x; the tab band drags too.
  const ui::point band{start.centre_x(), start.top + panel::panel_height - 10};
  core->pointer_moved(band);
  core->button_pressed(ui::left_button, band, false);
  core->button_released(ui::left_button, {9000, band.y});
  EXPECT_FALSE(core->drag_active());
  EXPECT_EQ(s.pp_position().x, 1.0);
  EXPECT_EQ(s.pp_position().y, 0.5);
  // A press in the body starts nothing.
  core->button_pressed(ui::left_button, {at().centre_x() - 76, at().centre_y()}, false);
  EXPECT_FALSE(core->drag_active());
}

TEST_F(panel_fixture, BuildsTabsLazilyAndWrapsAtBothEnds) {
  EXPECT_EQ(pp.tab(), nullptr);
  EXPECT_EQ(pp.shown_tab(), -1);
  s.set_pp_tab(2);  // as the settings would leave it
  pp.sync_tab();
  EXPECT_EQ(pp.shown_tab(), 2);
  ui_group* const built = pp.tab();
  EXPECT_NE(dynamic_cast<panel::pp_tab_blending*>(built), nullptr);
  pp.sync_tab();
  EXPECT_EQ(pp.tab(), built);  // not built again while the index stays
  state_testing::fill(s, 2);
  select(s, {1});
  pp.sync_tab();
  EXPECT_EQ(pp.tab(), built);  // nor when the layers or the selection change

  pp.previous_tab();
  EXPECT_NE(dynamic_cast<panel::pp_tab_placement*>(pp.tab()), nullptr);
  pp.select_tab(0);
  pp.previous_tab();
  EXPECT_EQ(s.pp_tab(), 7);
  EXPECT_EQ(pp.shown_tab(), 7);
  pp.next_tab();
  EXPECT_EQ(s.pp_tab(), 0);

  // The wheel over the tab band: up from 0 shows 7, down from 7 shows 0; elsewhere nothing.
  const panel::placement p = at();
  const ui::point band{p.centre_x(), p.top + panel::panel_height - 10};
  host.pointer = band;
  core->pointer_moved(band);
  core->wheel_turned(band, 120, 1);
  EXPECT_EQ(pp.shown_tab(), 7);
  core->wheel_turned(band, -120, 1);
  EXPECT_EQ(pp.shown_tab(), 0);
  core->wheel_turned(band, -360, 1);
  EXPECT_EQ(pp.shown_tab(), 3);
  const ui::point body{p.centre_x() - 76, p.centre_y()};
  core->pointer_moved(body);
  core->wheel_turned(body, 120, 1);
  EXPECT_EQ(pp.shown_tab(), 3);

  // An index outside 0..7 drops the tab but leaves the stored one, which the next tick shows.
  pp.select_tab(9);
  EXPECT_EQ(pp.tab(), nullptr);
  EXPECT_EQ(pp.shown_tab(), -1);
  EXPECT_EQ(s.pp_tab(), 3);
  pp.sync_tab();
  EXPECT_EQ(pp.shown_tab(), 3);
  EXPECT_EQ(panel::tab_name(8), u"---");
  EXPECT_EQ(panel::tab_name(1), translate("panel.tab_placement"));
  // Every index builds a tab, whether or not its rows exist yet.
  for (int i = 0; i < panel::tab_count; ++i) EXPECT_NE(panel::make_tab(i, s, 380), nullptr) << i;
  EXPECT_EQ(panel::make_tab(-1, s, 380), nullptr);
}

TEST_F(panel_fixture, TabChosenWhileHiddenShowsOnceShown) {
  s.set_pp_visible(false);
  pp.sync_tab();
  vkr::select_next_tab(s, pp);  // what the command does
  EXPECT_EQ(s.pp_tab(), 1);
  s.set_pp_visible(true);
  pp.sync_tab();
  EXPECT_EQ(pp.shown_tab(), 1);
}

TEST_F(panel_fixture, TitleBandStepsLayersAndItsMenuChooses) {
  test::menu_script menus;
  state_testing::fill(s, 3);
  const panel::placement p = at();
  const ui::point title{p.centre_x(), p.top + 8};
  const ui::point next_arrow{p.centre_x() + 68, p.centre_y() - 205};
  const ui::point previous_arrow{p.centre_x() - 68, p.centre_y() - 205};

  // Two selected: the menu marks none, and the arrows start from the ends of the stack.
  select(s, {0, 2});
  click(ui::right_button, title);
  ASSERT_EQ(menus->shown.size(), 1u);
  const auto& entries = menus->last();
  ASSERT_EQ(entries.size(), 5u);  // three layers, a separator, hide
  for (const auto& e : entries)
    EXPECT_FALSE(e.checked) << std::string(e.caption.begin(), e.caption.end());
  EXPECT_EQ(entries[0].caption, utf8_to_utf16(panel::layer_label(s, 0)));
  EXPECT_TRUE(entries[3].separator());
  click(ui::left_button, next_arrow);
  EXPECT_EQ(s.selected_layer_index(), 0u);
  select(s, {0, 2});
  click(ui::left_button, previous_arrow);
  EXPECT_EQ(s.selected_layer_index(), 2u);

  // One selected: it is marked, and choosing another selects only that one.
  menus->choose = utf8_to_utf16(panel::layer_label(s, 1));
  click(ui::right_button, title);
  EXPECT_TRUE(menus->last()[2].checked);
  EXPECT_EQ(s.selected_layer_index(), 1u);
  EXPECT_EQ(s.selection().size(), 1u);

  // The wheel over the title: up the previous layer, down the next, wrapping.
  core->pointer_moved(title);
  core->wheel_turned(title, 120, 1);
  EXPECT_EQ(s.selected_layer_index(), 0u);
  core->wheel_turned(title, 120, 1);
  EXPECT_EQ(s.selected_layer_index(), 2u);
  core->wheel_turned(title, -120, 1);
  EXPECT_EQ(s.selected_layer_index(), 0u);

  // The tab menu marks the shown tab and builds the chosen one.
  pp.select_tab(5);
  menus->choose = panel::tab_name(2);
  click(ui::right_button, {p.centre_x(), p.top + panel::panel_height - 10});
  ASSERT_EQ(menus->last().size(), 8u);
  EXPECT_TRUE(menus->last()[5].checked);
  EXPECT_EQ(pp.shown_tab(), 2);

  EXPECT_EQ(pp.tooltip(title), translate("panel.layer_hint"));
  EXPECT_EQ(pp.tooltip({p.centre_x(), p.centre_y()}), u"");
}

TEST_F(panel_fixture, WithoutLayersOnlyHideRemains) {
  test::menu_script menus;
  const panel::placement p = at();
  const ui::point title{p.centre_x(), p.top + 8};
  core->pointer_moved(title);
  core->wheel_turned(title, 120, 1);  // nothing to step to
  EXPECT_EQ(s.layer_count(), 0u);
  menus->choose = translate("panel.mi_hide_panel");
  click(ui::right_button, title);
  ASSERT_EQ(menus->last().size(), 1u);
  EXPECT_FALSE(s.pp_visible());
}

TEST_F(panel_fixture, TabRowsWinOverThePanelAndItsArrows) {
  state_testing::fill(s, 1);
  select(s, {0});
  s.set_pp_tab(2);
  pp.sync_tab();
  const panel::placement p = at();
  const ui::point c{p.centre_x(), p.centre_y()};
  // The opacity field lies in the body: the tab answers there, not the panel.
  ui::mouse_handler* const on_field = pp.hit_test({c.x, c.y - 4}, {0, 0}, host.size);
  ASSERT_NE(on_field, nullptr);
  EXPECT_NE(on_field, &pp);
  s.layer_at(0).visible = true;
  s.layer_at(0).opacity = 50;
  on_field->wheel({c.x, c.y - 4}, 120, 1);
  EXPECT_EQ(s.layer_at(0).opacity, 60);
  // An arrow answers over the band it lies in.
  ui::mouse_handler* const on_arrow = pp.hit_test({c.x + 68, c.y + 205}, {0, 0}, host.size);
  EXPECT_NE(on_arrow, &pp);
  EXPECT_NE(on_arrow, nullptr);
  // With no layer selected the rows ignore the mouse and the panel takes it.
  select(s, {});
  EXPECT_EQ(pp.hit_test({c.x, c.y - 4}, {0, 0}, host.size), &pp);
}

TEST(PropertyPanel, PaintsFrameBandsBodyAndTitle) {
  test::fixed_fonts fonts;
  text::register_text_styles();
  img::image band("BGR", 8, 1, 18);
  for (int i = 0; i < 18; ++i) {
    band.planes[0][i] = static_cast<std::uint8_t>(100 + i);
    band.planes[1][i] = 1;
    band.planes[2][i] = 2;
  }
  test::load_pictures({{"panel_title.tga", band}});

  state s;
  panel::property_panel pp{s};
  pp.set_view_height_source([](ui::point) { return 500; });
  if (s.infobar_visible()) s.toggle_infobar();
  s.set_pp_visible(true);
  s.set_pp_position({1, 1});
  img::image canvas = test::blank_canvas(400, 520);
  s.set_pp_tab(4);
  pp.sync_tab();  // the text tab: no rows yet, so the body is bare
  pp.paint(canvas, {0, 0});
  const int l = 244, t = 70, r = 400, b = 500, cx = 322, cy = 285;
  ASSERT_EQ(pp.where().left, l);
  ASSERT_EQ(pp.where().top, t);
  const lib::color frame{255, 29, 68, 94};
  EXPECT_EQ(test::pixel(canvas, l, t), frame);
  EXPECT_EQ(test::pixel(canvas, r - 1, b - 1), frame);
  EXPECT_EQ(test::pixel(canvas, l - 1, t), (lib::color{0, 0, 0, 0}));
  EXPECT_EQ(test::pixel(canvas, l, b), (lib::color{0, 0, 0, 0}));
  EXPECT_EQ(test::pixel(canvas, l + 1, t + 1), (lib::color{255, 2, 1, 100}));
  EXPECT_EQ(test::pixel(canvas, r - 2, t + 18), (lib::color{255, 2, 1, 117}));
  EXPECT_EQ(test::pixel(canvas, l + 1, t + 19), frame);
  EXPECT_EQ(test::pixel(canvas, l + 1, b - 20), frame);
  EXPECT_EQ(test::pixel(canvas, l + 1, b - 19), (lib::color{255, 2, 1, 100}));
  EXPECT_EQ(test::pixel(canvas, l + 1, b - 2), (lib::color{255, 2, 1, 117}));
  EXPECT_EQ(test::pixel(canvas, l + 2, cy), (lib::color{255, 8, 32, 51}));
  EXPECT_EQ(test::pixel(canvas, cx - 73, cy), (lib::color{255, 13, 43, 63}));
  EXPECT_EQ(test::pixel(canvas, cx - 72, cy), (lib::color{255, 7, 29, 46}));
  EXPECT_EQ(test::pixel(canvas, cx + 72, cy + 189), (lib::color{255, 13, 43, 63}));
  EXPECT_EQ(test::pixel(canvas, cx, cy), (lib::color{255, 7, 29, 46}));

  const auto drawn = [&](const std::u16string& text) {
    for (const auto& d : fonts.engine->drawn)
      if (d == text) return true;
    return false;
  };
  EXPECT_TRUE(drawn(u"---"));  // no layer selected
  EXPECT_TRUE(drawn(panel::tab_name(4)));
  fonts.engine->drawn.clear();
  state_testing::fill(s, 1);
  select(s, {0});
  pp.paint(canvas, {0, 0});
  EXPECT_TRUE(drawn(utf8_to_utf16(panel::layer_label(s, 0))));
  // A long name is shortened in its middle to the title's width.
  s.layer_at(0).name = std::string(40, 'n');
  fonts.engine->drawn.clear();
  pp.paint(canvas, {0, 0});
  bool shortened = false;
  for (const auto& d : fonts.engine->drawn)
    if (d.find(u"..") != std::u16string::npos && d.size() < 43) shortened = true;
  EXPECT_TRUE(shortened);

  // Hidden: nothing is drawn.
  img::image clean = test::blank_canvas(400, 520);
  s.set_pp_visible(false);
  pp.paint(clean, {0, 0});
  EXPECT_EQ(test::pixel(clean, l, t), (lib::color{0, 0, 0, 0}));
  test::load_pictures({});
}

}  // namespace
