// The source tab: the image-layer chooser's cycle over the file's layers and a selection the
// file no longer lists, the version chooser with a token missing from its list and its own
// popup with the scan, the channel and eye choosers, and the rows with none or two selected.
#include "panels/tab_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "panels/tab_test_kit.h"
#include "shell/ui/drawing.h"

namespace {

using vkr::state;

// Row places of the choosers.
constexpr int image_layer_y = -164, channels_y = -127, version_y = -90, eye_y = -33;
// The arrows of a 110-wide chooser at x = 0.
constexpr int previous_x = -47, next_x = 46;

struct source_fixture : ::testing::Test {
  test::fixed_fonts fonts;
  state s;
  panel::pp_tab_source tab{s, 380};
  tab_testing::tab_harness h{tab};
  void SetUp() override { tab_testing::fill_kind(s, 2, track_info::st_adjustment); }
  track_info& layer() { return s.layer_at(0); }
  ui_basic_chooser* chooser(int y) { return h.control_at<ui_basic_chooser>(0, y); }
  // The shown caption, and the text that it shortens to fit the box less its arrows.
  std::u16string caption(int y) {
    ui_basic_chooser* c = chooser(y);
    return c ? c->shown_caption() : u"(none)";
  }
  static std::u16string fitted(std::u16string_view text) {
    return fit_text(text, "panel.value", 78);
  }
};

TEST_F(source_fixture, a_file_without_layers_offers_only_the_whole_image) {
  ui_basic_chooser* c = chooser(image_layer_y);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->choice_count(), 1);
  EXPECT_EQ(c->next_choice(-1), -1);
  EXPECT_EQ(c->previous_choice(-1), -1);
  EXPECT_EQ(caption(image_layer_y), fitted(u"img_layer_chooser.default"));
  h.click(ui::left_button, next_x, image_layer_y);
  EXPECT_EQ(layer().image_layer, img::layer{});
}

TEST_F(source_fixture, three_layers_cycle_and_a_vanished_selection_reads_as_the_whole_image) {
  layer().image_layers = {{2, 0, "beauty"}, {2, 1, "diffuse"}, {2, 2, "specular"}};
  ui_basic_chooser* c = chooser(image_layer_y);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->choice_count(), 4);
  // Forward through the arrow from the whole image: 0, 1, 2, then the whole image again.
  const char16_t* const forward[] = {u"beauty", u"diffuse", u"specular",
                                     u"img_layer_chooser.default"};
  for (const char16_t* name : forward) {
    layer().current_image = std::make_shared<img::image>();
    h.click(ui::left_button, next_x, image_layer_y);
    EXPECT_EQ(caption(image_layer_y), fitted(name));
    EXPECT_EQ(layer().current_image, nullptr) << "a new selection reads the frame again";
  }
  EXPECT_EQ(layer().image_layer, img::layer{});
  h.click(ui::left_button, previous_x, image_layer_y);
  EXPECT_EQ(layer().image_layer, (img::layer{2, 2, "specular"}));
  EXPECT_EQ(c->choice_caption(7), u"--");

  // The file was written again without that layer: the chooser shows the whole image and
  // steps on from there; the stored selection stays until a choice is made.
  layer().image_layers.pop_back();
  EXPECT_EQ(caption(image_layer_y), fitted(u"img_layer_chooser.default"));
  EXPECT_EQ(layer().image_layer, (img::layer{2, 2, "specular"}));
  h.wheel(0, image_layer_y, -120);  // towards the user: the next choice
  EXPECT_EQ(layer().image_layer, (img::layer{2, 0, "beauty"}));

  // The selected layer itself deleted, or two selected: no choices and "---".
  s.layer_select_none();
  EXPECT_EQ(c->choice_count(), 0);
  EXPECT_EQ(caption(image_layer_y), u"---");
  h.wheel(0, image_layer_y, -120);
  EXPECT_EQ(layer().image_layer, (img::layer{2, 0, "beauty"}));
}

TEST_F(source_fixture, versions_show_the_first_when_the_token_is_missing) {
  layer().versions = {"v001", "v002", "v003"};
  layer().version = "v009";
  ui_basic_chooser* c = chooser(version_y);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(caption(version_y), fitted(u"v001"));
  EXPECT_EQ(c->next_choice(2), 0);
  EXPECT_EQ(c->previous_choice(0), 2);
  EXPECT_EQ(c->choice_caption(3), u"--");

  layer().version = "v002";
  EXPECT_EQ(caption(version_y), fitted(u"v002"));
  h.click(ui::left_button, next_x, version_y);
  EXPECT_EQ(layer().version, "v003");
  // Choosing the current one changes nothing: the picture stays.
  layer().current_image = std::make_shared<img::image>();
  test::menu_script menu;
  menu->choose = u"v003";
  h.click(ui::right_button, 0, version_y);
  EXPECT_EQ(layer().version, "v003");
  EXPECT_NE(layer().current_image, nullptr);
  ASSERT_EQ(menu->shown.size(), 1u);
  const auto& entries = menu->last();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_TRUE(entries[2].checked);
  EXPECT_TRUE(entries[0].radio);
  EXPECT_TRUE(entries[3].separator());
  EXPECT_EQ(entries[4].caption, u"pp_tab_source.scan_for_new_versions");
  menu->choose = u"v001";
  h.click(ui::right_button, 0, version_y);
  EXPECT_EQ(layer().version, "v001");
  EXPECT_EQ(layer().current_image, nullptr);
}

TEST_F(source_fixture, the_empty_version_popup_holds_only_the_scan_which_fills_the_list) {
  // A sequence in render_v001 beside render_v002.
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / "velkaro_source_tab";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "render_v001");
  std::filesystem::create_directories(dir / "render_v002");
  layer().kind = track_info::st_sequence;
  layer().path = (dir / "render_v001" / "frame.0001.png").string();

  EXPECT_EQ(caption(version_y), u"---");
  test::menu_script menu;
  menu->choose = u"pp_tab_source.scan_for_new_versions";
  h.click(ui::right_button, 0, version_y);
  ASSERT_EQ(menu->shown.size(), 1u);
  ASSERT_EQ(menu->last().size(), 1u);
  EXPECT_EQ(layer().versions, (std::vector<std::string>{"v001", "v002"}));
  EXPECT_EQ(layer().version, "v001");
  EXPECT_EQ(caption(version_y), fitted(u"v001"));

  // Without a selected layer the popup does not open.
  s.layer_select_none();
  h.click(ui::right_button, 0, version_y);
  EXPECT_EQ(menu->shown.size(), 1u);
  std::filesystem::remove_all(dir);
}

TEST_F(source_fixture, channel_view_reloads_the_picture_the_eye_does_not) {
  EXPECT_EQ(caption(channels_y), fitted(u"view_rgb"));
  EXPECT_EQ(caption(eye_y), fitted(u"pp_tab_source.target_view_both"));
  layer().current_image = std::make_shared<img::image>();
  h.click(ui::left_button, next_x, eye_y);
  EXPECT_EQ(layer().target_view, tv_side_by_side_full);
  EXPECT_NE(layer().current_image, nullptr);
  h.click(ui::left_button, next_x, channels_y);
  EXPECT_EQ(layer().channel_view(), vkr::view_alpha);
  EXPECT_EQ(layer().current_image, nullptr);
  // Both wrap: the last view steps on to the first, the first eye back to the last.
  layer().set_channel_view(vkr::view_depth);
  h.click(ui::left_button, next_x, channels_y);
  EXPECT_EQ(layer().channel_view(), vkr::view_b_grayscale);
  layer().target_view = tv_left;
  h.click(ui::left_button, previous_x, eye_y);
  EXPECT_EQ(layer().target_view, tv_side_by_side_half);
}

TEST(SourceTab, NoneOrTwoSelectedDimEveryRow) {
  for (const std::vector<std::int32_t>& selected :
       {std::vector<std::int32_t>{}, std::vector<std::int32_t>{0, 1}}) {
    test::fixed_fonts fonts;
    state s;
    tab_testing::fill_kind(s, 2, track_info::st_adjustment);
    s.layer_select_none();
    for (const std::int32_t i : selected) s.toggle_layer_selected(i);
    for (std::size_t i = 0; i < 2; ++i) s.layer_at(i).versions = {"v001", "v002"};
    panel::pp_tab_source tab(s, 380);
    tab_testing::tab_harness h(tab);
    for (const int y : {image_layer_y, channels_y, version_y, eye_y}) {
      // Choosers answer while dimmed, show "---" and ignore the arrows and the wheel.
      auto* c = h.control_at<ui_basic_chooser>(0, y);
      ASSERT_NE(c, nullptr) << y;
      EXPECT_EQ(c->shown_caption(), u"---") << y;
      h.click(ui::left_button, next_x, y);
      h.wheel(0, y, -120);
    }
    for (const int y : {-181, -144, -107, -50}) EXPECT_EQ(h.handler(0, y), nullptr) << y;
    for (std::size_t i = 0; i < 2; ++i) {
      const track_info& l = s.layer_at(i);
      EXPECT_EQ(l.channel_view(), vkr::view_rgb);
      EXPECT_EQ(l.target_view, tv_both);
      EXPECT_EQ(l.version, "");
      EXPECT_EQ(l.image_layer, img::layer{});
    }
  }
}

}  // namespace
