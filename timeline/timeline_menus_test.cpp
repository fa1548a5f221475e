// The strip's menus on the player state: the rate presets, the length commands and the
// first-frame number; and the handle preview drawn during a handle drag.
#include "timeline/timeline_menus.h"

#include <gtest/gtest.h>

#include "shell/ui/ui_test_kit.h"
#include "state/state.h"
#include "timeline/drags.h"
#include "timeline/menu_recorder.h"
#include "timeline/state_model.h"
#include "timeline/timeline_area.h"
#include "timeline/timeline_test_support.h"

namespace vkr::timeline {
namespace {

using testing::menu_recorder;

struct menus_fixture : ::testing::Test {
  vkr::state s;
  state_model model{s};
  vkr::command_registry commands{
      [](std::string_view key) { return u"T:" + std::u16string(key.begin(), key.end()); }};
  std::vector<std::string> ran;
  timeline_area area{model, 48, std::nullopt, [](const std::string&) {},
                     state_actions(s, frame_base_menu(s))};
  menu_recorder menus;

  void SetUp() override { install_edit_menus(area, s, commands); }
};

TEST_F(menus_fixture, RateMenuMarksTheRateAndSetsPresetsAndTheDefault) {
  s.set_fps(2997);
  area.rate_edit().click(ui::right_button, {}, false);
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_EQ(menus.shown[0], (std::vector<std::string>{"(23.98)", "(24.00)", "(25.00)", "(*29.97)",
                                                      "(30.00)", "(50.00)", "(59.94)", "(60.00)",
                                                      "-", "tm_fps_set_as_default"}));
  EXPECT_TRUE(menus.right_button[0]);
  menus.choose = u"59.94";
  area.rate_edit().click(ui::right_button, {}, false);
  EXPECT_EQ(s.fps(), 5994);
  menus.choose = u"tm_fps_set_as_default";
  area.rate_edit().click(ui::right_button, {}, false);
  EXPECT_EQ(s.default_fps(), 5994);
  // The captions take the rate in frames per second and the frame base.
  testing::scoped_texts texts(
      {{"tm_fps_set_as_default", "Make {1} fps"}, {"frame_base_set_as_default", "Base {1}"}});
  s.set_fps(2997);
  ui::control_menu m;
  fill_rate_menu(m, s);
  EXPECT_EQ(m.entries().back().caption, u"Make 29.97 fps");
  s.set_frame_base(1);
  ui::control_menu b;
  fill_frame_base_menu(b, s);
  EXPECT_EQ(b.entries().back().caption, u"Base 1");
}

TEST_F(menus_fixture, LengthMenuListsItsTwoCommands) {
  commands.register_command(
      "timeline_fit_all_layers", [this] { ran.push_back("fit"); }, "");
  commands
      .register_command(
          "timeline_trim_to_workarea", [this] { ran.push_back("trim"); }, "")
      .set_enabled([] { return false; });
  commands.bind_key("Ctrl+F", {"timeline_fit_all_layers"});
  area.frames_edit().click(ui::right_button, {}, false);
  ASSERT_EQ(menus.shown.size(), 1u);
  ASSERT_EQ(menus.shown[0].size(), 2u);
  EXPECT_EQ(menus.shown[0][0].rfind("T:timeline_fit_all_layers\t", 0), 0u) << menus.shown[0][0];
  EXPECT_EQ(menus.shown[0][1], "T:timeline_trim_to_workarea~");
  menus.choose = menus_fixture::commands.command_text("timeline_fit_all_layers") + u"\t" +
                 shortcut_display_name_wide(commands.command_shortcut("timeline_fit_all_layers"));
  area.frames_edit().click(ui::right_button, {}, false);
  EXPECT_EQ(ran, std::vector<std::string>{"fit"});
}

TEST_F(menus_fixture, FrameBaseMenuOnTheStartHandle) {
  // The start handle lies 5 pixels left of the frame: x 158 in a 940-pixel window.
  const ui::point origin{470, 0};
  ASSERT_EQ(area.hit_test({158, 48}, origin, {940, 600}), &area);
  ASSERT_EQ(area.current_hot_spot(), hot_start_handle);
  area.click(ui::right_button, {158, 48}, false);
  EXPECT_EQ(menus.shown.back(), (std::vector<std::string>{"(*frame_base_0)", "(frame_base_1)", "-",
                                                          "frame_base_set_as_default"}));
  menus.choose = u"frame_base_1";
  area.click(ui::right_button, {158, 48}, false);
  EXPECT_EQ(s.frame_base(), 1);
  menus.choose = u"frame_base_set_as_default";
  area.click(ui::right_button, {158, 48}, false);
  EXPECT_EQ(s.default_frame_base(), 1);
  // Elsewhere a right click shows nothing.
  const auto shown = menus.shown.size();
  area.hit_test({500, 48}, origin, {940, 600});
  area.click(ui::right_button, {500, 48}, false);
  EXPECT_EQ(menus.shown.size(), shown);
}

// A picture of the pack carries its own centre point, which goes on the handle's place.
TEST(HandlePictures, AreCentredOnTheirPlaces) {
  img::image handle("BGRA", 8, 5, 13);
  for (int i = 0; i < 5 * 13; ++i) {
    handle.planes[0][i] = 20;
    handle.planes[3][i] = 255;
  }
  handle.center = {2, 6, 5, 13, 0, 0, 0, 0};
  test::load_pictures({{"tm_handle_left.tga", handle}});
  testing::fake_model m;
  timeline_area area{m, 48, std::nullopt, [](const std::string&) {}, boundary_actions{}};
  img::image canvas = test::blank_canvas(940, 120);
  area.paint(canvas, {470, 0});
  // The frame's left edge is 163: the handle is centred on (160, 48), 5 x 13 around it.
  EXPECT_EQ(test::pixel(canvas, 158, 42).b, 20);
  EXPECT_EQ(test::pixel(canvas, 162, 54).b, 20);
  EXPECT_NE(test::pixel(canvas, 157, 48).b, 20);
  EXPECT_NE(test::pixel(canvas, 160, 55).b, 20);
  test::load_dots({});
}

TEST(HandlePreview, DrawsTheHandleAndItsNumberAtTheClampedPlace) {
  test::load_dots({"tm_handle_left_drag.tga", "tm_handle_right_drag.tga"});
  testing::fake_model m;
  m.base = 1;
  handle_drag start(m, 0.5, std::nullopt, false, {164, 48});
  start.begin({158, 48});
  start.move({158 + 1000, 48});  // clamped to 240 frames, 480 pixels
  img::image canvas = test::blank_canvas(940, 120);
  start.paint({}, canvas);
  EXPECT_EQ(test::pixel(canvas, 164 + 480 - 4, 48).b, 10);
  EXPECT_EQ(test::pixel(canvas, 164 + 480 + 4, 48).b, 0);

  handle_drag end(m, 0.5, std::nullopt, true, {863, 48});
  end.begin({870, 48});
  end.move({890, 48});  // ten frames more: 20 pixels right
  canvas = test::blank_canvas(940, 120);
  end.paint({}, canvas);
  EXPECT_EQ(test::pixel(canvas, 863 + 20 + 4, 48).b, 11);
  // The tooltip box with the number lies at the handle; the rest of the canvas is untouched.
  int touched = 0;
  for (int x = 0; x < 940; ++x)
    for (int yy = 0; yy < 120; ++yy) touched += test::pixel(canvas, x, yy).a != 0;
  EXPECT_GT(touched, 1);
  test::load_dots({});
}

}  // namespace
}  // namespace vkr::timeline
