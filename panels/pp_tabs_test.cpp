// The blending and placement tabs: their bindings with none, one or several layers selected,
// the conversions and clamps of their setters, and their choosers and fields in place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "color/fake_font.h"
#include "color/text_style.h"
#include "foundation/format.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "panels/layer_chooser.h"
#include "panels/pp_tab_blending.h"
#include "panels/pp_tab_placement.h"
#include "shell/ui/ui_test_kit.h"
#include "state/stack_test_support.h"

namespace {

using vkr::state;

void select(state& s, const std::vector<std::int32_t>& sel) {
  s.layer_select_none();
  for (const std::int32_t i : sel) s.toggle_layer_selected(i);
}

// A tab at the centre of a 400 x 400 canvas over three layers "0" .. "2", the middle one
// selected.
template <class tab>
struct tab_fixture : ::testing::Test {
  state s;
  std::unique_ptr<tab> t;
  static constexpr ui::point centre{200, 200};
  void SetUp() override {
    set_focus(nullptr);
    state_testing::fill(s, 3);
    for (std::size_t i = 0; i < 3; ++i) s.layer_at(i).visible = true;
    select(s, {1});
    t = std::make_unique<tab>(s, 380);
  }
  track_info& layer() { return s.layer_at(1); }
  // The control at a place relative to the panel's centre.
  ui::mouse_handler* at(int x, int y) {
    return t->hit_test({centre.x + x, centre.y + y}, centre, {400, 400});
  }
  // Notches down (negative) or up over the control at a place.
  void wheel(int x, int y, int notches) {
    ui::mouse_handler* h = at(x, y);
    ASSERT_NE(h, nullptr) << x << "," << y;
    h->wheel({centre.x + x, centre.y + y}, notches * 120, 1);
  }
};

using BlendingTab = tab_fixture<panel::pp_tab_blending>;
using PlacementTab = tab_fixture<panel::pp_tab_placement>;

TEST_F(BlendingTab, OpacityHidesAtZeroAndShowsAgain) {
  struct row {
    double typed;
    bool visible;
    std::int32_t opacity;
    double shown;
  };
  const std::vector<row> rows = {
      {60, true, 60, 60},    {0, false, 100, 0},     {35, true, 35, 35},
      {250, true, 100, 100}, {-5, false, 100, 0},    {0.4, false, 100, 0},
      {0.5, true, 1, 1},     {1e15, true, 100, 100}, {-1e15, false, 100, 0},
  };
  const panel::number_binding opacity = panel::opacity_row(s);
  for (const row& r : rows) {
    opacity.set(r.typed);
    EXPECT_EQ(layer().visible, r.visible) << r.typed;
    EXPECT_EQ(layer().opacity, r.opacity) << r.typed;
    EXPECT_EQ(opacity.get(), r.shown) << r.typed;
  }
  // None or two selected: 0, and nothing changes.
  layer().visible = true;
  for (const std::vector<std::int32_t>& sel : {std::vector<std::int32_t>{}, {0, 1}}) {
    select(s, sel);
    EXPECT_EQ(opacity.get(), 0.0);
    opacity.set(0);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(s.layer_at(i).visible) << i;
  }
}

TEST_F(BlendingTab, FadesRoundAndStayAtLeastZero) {
  const panel::number_binding fade = panel::fade_row(s, &track_info::fade_in_frames);
  for (const auto& [typed, stored] : {std::pair{2.5, 3}, {-2.5, 0}, {500.0, 500}}) {
    fade.set(typed);
    EXPECT_EQ(layer().fade_in_frames, stored) << typed;
  }
  EXPECT_EQ(layer().fade_out_frames, 0);
}

TEST_F(BlendingTab, LayerChooserCyclesThroughNoneAndTheStack) {
  const std::int32_t top = s.layer_at(0).id, mid = s.layer_at(1).id, bottom = s.layer_at(2).id;
  int value = 0;
  panel::ui_layer_chooser c(
      s, 0, 0, 128, 17, [] { return true; }, [&] { return value; }, [&](int v) { value = v; });
  EXPECT_EQ(c.choice_count(), 4);
  EXPECT_EQ(c.first_choice(), 0);
  const std::int32_t gone = bottom + 100;  // a deleted layer's id
  const struct {
    std::int32_t from, next, previous;
  } rows[] = {
      {0, top, bottom}, {top, mid, 0}, {mid, bottom, top}, {bottom, 0, mid}, {gone, 0, bottom}};
  for (const auto& r : rows) {
    EXPECT_EQ(c.next_choice(r.from), r.next) << r.from;
    EXPECT_EQ(c.previous_choice(r.from), r.previous) << r.from;
  }
  EXPECT_EQ(c.choice_caption(0), u"--");
  EXPECT_EQ(c.choice_caption(gone), u"--");
  EXPECT_EQ(c.choice_caption(mid), utf8_to_utf16(panel::layer_label(s, 1)));

  state empty;
  panel::ui_layer_chooser none(
      empty, 0, 0, 128, 17, [] { return true; }, [] { return 0; }, [](int) {});
  EXPECT_EQ(none.choice_count(), 1);
  EXPECT_EQ(none.next_choice(0), 0);
  EXPECT_EQ(none.previous_choice(0), 0);
  EXPECT_EQ(none.previous_choice(5), 0);
}

TEST_F(BlendingTab, AlphaSourceRowsFollowTheSourceLayer) {
  test::menu_script menus;
  // Wheel down over the layer chooser: the top layer, each one below, then none again.
  std::vector<std::int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    wheel(0, 61, -1);
    seen.push_back(layer().alpha_source_id);
  }
  EXPECT_EQ(seen,
            (std::vector<std::int32_t>{s.layer_at(0).id, s.layer_at(1).id, s.layer_at(2).id, 0}));
  // Its popup: "--" and every layer top first, the current one marked.
  layer().alpha_source_id = s.layer_at(2).id;
  at(0, 61)->click(ui::right_button, {200, 261}, false);
  ASSERT_EQ(menus->last().size(), 4u);
  EXPECT_EQ(menus->last()[0].caption, u"--");
  EXPECT_EQ(menus->last()[1].caption, utf8_to_utf16(panel::layer_label(s, 0)));
  EXPECT_TRUE(menus->last()[3].checked);

  // The channel chooser: A, Z, luminance, then around to B.
  layer().alpha_source_channel = 3;
  std::vector<std::int32_t> channels;
  for (int i = 0; i < 3; ++i) {
    wheel(0, 81, -1);
    channels.push_back(layer().alpha_source_channel);
  }
  EXPECT_EQ(channels, (std::vector<std::int32_t>{4, 7, 0}));
  wheel(0, 81, 1);
  EXPECT_EQ(layer().alpha_source_channel, 7);

  // The second channel needs a combining mode; replace dims it again and keeps its value.
  layer().alpha_source_channel2 = 1;
  wheel(0, 171, -1);
  EXPECT_EQ(layer().alpha_source_channel2, 1);
  wheel(0, 151, -1);  // replace -> combine
  EXPECT_EQ(layer().alpha_source_mode, 1);
  EXPECT_TRUE(panel::has_alpha_source_blend(s));
  wheel(0, 171, -1);
  EXPECT_EQ(layer().alpha_source_channel2, 2);
  wheel(0, 151, 1);
  EXPECT_EQ(layer().alpha_source_mode, 0);
  wheel(0, 171, -1);
  EXPECT_EQ(layer().alpha_source_channel2, 2);

  // The source layer is deleted: the id stays, the rows that depend on it are dimmed.
  const std::int32_t source = s.layer_at(2).id;
  select(s, {2});
  s.layer_delete_selected();
  select(s, {1});
  EXPECT_EQ(layer().alpha_source_id, source);
  EXPECT_FALSE(panel::has_alpha_source(s));
  wheel(0, 81, -1);
  EXPECT_EQ(layer().alpha_source_channel, 7);
  // Two selected: nothing applies.
  layer().alpha_source_id = s.layer_at(0).id;
  EXPECT_TRUE(panel::has_alpha_source(s));
  select(s, {0, 1});
  EXPECT_FALSE(panel::has_alpha_source(s));
  wheel(0, 61, -1);
  EXPECT_EQ(s.layer_at(1).alpha_source_id, s.layer_at(0).id);
}

TEST_F(BlendingTab, ModeChoosersAndBoxesStoreWhatIsChosen) {
  wheel(0, -164, 1);  // up from normal wraps to difference
  EXPECT_EQ(layer().blend_mode, img::blend_type::difference);
  layer().alpha_mode = img::alpha_type::ignore;
  wheel(0, -112, -1);
  EXPECT_EQ(static_cast<int>(layer().alpha_mode), 1);
  wheel(0, -60, -1);
  EXPECT_EQ(static_cast<int>(layer().depth_mode), 2);
  EXPECT_FALSE(layer().invert_alpha);
  // A check box toggles on a press and release inside it.
  test::control_harness h(t.get());
  h.click(ui::left_button, {-56, -95});
  EXPECT_TRUE(layer().invert_alpha);
  EXPECT_FALSE(layer().invert_color);
}

TEST_F(PlacementTab, GroupRowReadsMultipleAndWritesEverySelectedLayer) {
  const panel::text_binding group = panel::group_row(s);
  s.layer_at(0).group_id = 2;
  s.layer_at(2).group_id = 5;
  select(s, {0, 2});
  EXPECT_EQ(group.get(), translate("pp_tab_placement.multiple"));
  group.set(u"7");
  EXPECT_EQ(s.layer_at(0).group_id, 7);
  EXPECT_EQ(s.layer_at(2).group_id, 7);
  EXPECT_EQ(s.layer_at(1).group_id, 0);
  EXPECT_EQ(group.get(), u"7");
  for (const char16_t* ignored : {u"7x", u"x", u" ", u"+", u"1 2", u"３"}) {
    group.set(ignored);
    EXPECT_EQ(s.layer_at(0).group_id, 7) << utf16_to_utf8(ignored);
  }
  group.set(u"  -12");
  EXPECT_EQ(s.layer_at(2).group_id, -12);
  group.set(u"99999999999");
  EXPECT_EQ(s.layer_at(0).group_id, 2147483647);
  group.set(u"");
  EXPECT_EQ(s.layer_at(0).group_id, 0);
  EXPECT_EQ(s.layer_at(2).group_id, 0);
  select(s, {});
  EXPECT_EQ(group.get(), u"");
  group.set(u"4");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.layer_at(i).group_id, 0);
}

TEST_F(PlacementTab, NameRowRenamesAndAnEmptyNameGivesTheOldOneBack) {
  const panel::text_binding name = panel::name_row(s);
  const std::u16string first = name.get();
  name.set(u"B");
  EXPECT_EQ(layer().name, "B");
  name.set(u"");
  EXPECT_EQ(name.get(), first);
}

TEST_F(PlacementTab, RateAndLengthScaleRoundTrip) {
  s.set_fps(2500);
  layer().source_frame_count = 100;
  const panel::number_binding length = panel::length_scale_row(s);
  const panel::number_binding rate = panel::rate_row(s);
  length.set(2);
  EXPECT_DOUBLE_EQ(rate.get(), 12.5);
  rate.set(50);
  EXPECT_DOUBLE_EQ(layer().length_scale, 0.5);
  rate.set(0);
  rate.set(-3);
  length.set(0);
  EXPECT_DOUBLE_EQ(layer().length_scale, 0.5);
  length.set(0.001);  // below one source frame: raised to it
  EXPECT_DOUBLE_EQ(layer().length_scale, 0.01);
  select(s, {});
  EXPECT_DOUBLE_EQ(rate.get(), 25.0);
  EXPECT_DOUBLE_EQ(length.get(), 1.0);
  rate.set(10);
  EXPECT_DOUBLE_EQ(s.layer_at(1).length_scale, 0.01);
}

TEST_F(PlacementTab, SettersRoundAndClamp) {
  const auto position = panel::bind_number(s, &track_info::position_x);
  position.set(12.5);
  EXPECT_EQ(layer().position_x, 13);
  position.set(-12.5);
  EXPECT_EQ(layer().position_x, -13);
  panel::linked_scale_row(s).set(0);
  EXPECT_EQ(layer().scale_x, 1);
  EXPECT_EQ(layer().scale_y, 1);
  panel::linked_scale_row(s).set(150);
  EXPECT_EQ(layer().scale_y, 150);
  panel::scale_row(s, true).set(80.5);
  EXPECT_EQ(layer().scale_y, 81);
  EXPECT_EQ(layer().scale_x, 150);
  panel::aspect_row(s).set(0);
  EXPECT_DOUBLE_EQ(layer().pixel_aspect, 0.001);
  panel::crop_size_row(s, &track_info::crop_width).set(0);
  EXPECT_EQ(layer().crop_width, 1);
  panel::crop_size_row(s, &track_info::crop_height).set(1e15);
  EXPECT_EQ(layer().crop_height, 2147483647);
  select(s, {});
  EXPECT_EQ(panel::linked_scale_row(s).get(), 100.0);
  EXPECT_EQ(panel::aspect_row(s).get(), 1.0);
  EXPECT_FALSE(panel::crop_on(s));
}

TEST_F(PlacementTab, LinkBoxSwitchesBetweenOneAndTwoScaleFields) {
  layer().uniform_scale = true;
  wheel(-32, -25, 1);  // the linked field covers the row
  EXPECT_EQ(layer().scale_x, 110);
  EXPECT_EQ(layer().scale_y, 110);
  layer().uniform_scale = false;
  wheel(-32, -25, 1);  // now the X field alone
  EXPECT_EQ(layer().scale_x, 120);
  EXPECT_EQ(layer().scale_y, 110);
  wheel(32, -25, -1);
  EXPECT_EQ(layer().scale_y, 100);
  EXPECT_EQ(at(0, -25), nullptr);  // between the two fields nothing is hit
  // The crop fields ignore the mouse while the crop is off.
  layer().crop_enabled = false;
  EXPECT_EQ(at(-32, 90), nullptr);
  layer().crop_enabled = true;
  EXPECT_NE(at(-32, 90), nullptr);
}

TEST_F(PlacementTab, SizeFieldsTakeASizeOnlyWhereTheLayerHasOne) {
  // A picture layer: the fields show its size and refuse the wheel.
  layer().kind = track_info::st_image;
  layer().width = 640;
  layer().height = 480;
  wheel(-32, -65, 1);
  EXPECT_EQ(layer().width, 640);
  EXPECT_EQ(panel::width_row(s).get(), 640.0);
  // An adjustment layer takes the size and scales its crop along.
  layer().kind = track_info::st_adjustment;
  layer().width = 1920;
  layer().height = 1080;
  layer().crop_width = 960;
  panel::width_row(s).set(960);
  EXPECT_EQ(layer().width, 960);
  EXPECT_EQ(layer().crop_width, 480);
  panel::height_row(s).set(-20);
  EXPECT_EQ(layer().height, 0);
  wheel(32, -65, 1);
  EXPECT_EQ(layer().height, 1);
  // A text layer resets to 360 x 180 (Ctrl and a double click on the field).
  layer().kind = track_info::st_text;
  test::held_modifiers ctrl;
  ctrl.bits = vkr::platform::mod_ctrl;
  test::control_harness h(t.get());
  h.double_click({-32, -65});
  h.double_click({32, -65});
  EXPECT_EQ(layer().width, 360);
  EXPECT_EQ(layer().height, 180);
}

TEST_F(PlacementTab, TabsPaintWithAndWithoutASelectedLayer) {
  test::fixed_fonts fonts;
  text::register_text_styles();
  panel::pp_tab_blending blending(s, 380);
  img::image canvas = test::blank_canvas(400, 400);
  // Every row of both tabs applies to the selected layer.
  layer().crop_enabled = true;
  layer().alpha_source_id = s.layer_at(0).id;
  layer().alpha_source_mode = 1;
  for (const std::vector<std::int32_t>& sel : {std::vector<std::int32_t>{1}, {}, {0, 2}}) {
    select(s, sel);
    fonts.engine->drawn.clear();
    t->paint(canvas, centre);
    blending.paint(canvas, centre);
    int dashes = 0;
    for (const auto& d : fonts.engine->drawn) dashes += d == u"---";
    EXPECT_EQ(dashes > 0, sel.size() != 1) << sel.size();
  }
}

TEST_F(PlacementTab, AspectFieldOpensThePresets) {
  test::menu_script menus;
  layer().width = 720;
  layer().height = 576;
  layer().pixel_aspect = 1.0;
  menus->choose = u"1.067";
  at(0, 49)->click(ui::right_button, {200, 249}, false);
  ASSERT_EQ(menus->shown.size(), 1u);
  ASSERT_EQ(menus->last().size(), 14u);  // twelve presets, a separator, the default entry
  EXPECT_TRUE(menus->last()[3].checked);
  EXPECT_DOUBLE_EQ(layer().pixel_aspect, 1.0666667);

  // The presets are radio items: the layer's aspect carries the one mark.
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_TRUE(menus->last()[i].radio) << i;
    EXPECT_EQ(menus->last()[i].checked, i == 3) << i;  // 1.000
  }

  // The default entry records the current aspect for pictures of that size and leaves the
  // layer's aspect alone; with the aspect 1 it erases the size's entry.
  menus->choose = lib::format(translate("pvm_set_default_aspect"), 1.0666667, 720, 576);
  panel::aspect_row_menu(s);
  EXPECT_EQ(menus->last().back().caption, menus->choose);
  EXPECT_TRUE(menus->last()[4].checked);  // 1.067 since the first choice
  EXPECT_DOUBLE_EQ(s.default_aspect_for_size(720, 576), 1.0666667);
  EXPECT_DOUBLE_EQ(layer().pixel_aspect, 1.0666667);
  layer().pixel_aspect = 1.0;
  menus->choose = lib::format(translate("pvm_set_default_aspect"), 1.0, 720, 576);
  panel::aspect_row_menu(s);
  EXPECT_EQ(s.default_aspects().count({720, 576}), 0u);
  EXPECT_EQ(layer().pixel_aspect, 1.0);
  // A layer of unknown size gets the presets alone.
  layer().width = 0;
  menus->choose.clear();
  panel::aspect_row_menu(s);
  EXPECT_EQ(menus->last().size(), 12u);

  // Without a selected layer the right click does nothing.
  select(s, {});
  menus->shown.clear();
  panel::aspect_row_menu(s);
  EXPECT_TRUE(menus->shown.empty());
}

}  // namespace
