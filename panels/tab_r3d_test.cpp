// The R3D tab over a clip of an in-memory kit: dimmed for other layers, the video-track cycle
// of one- and two-track clips, typed values through the setters' clamps, the preset popup
// with saving the look, and the decode resolution's effect on the source size.
#include "panels/tab_r3d.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "layers/layer_test_support.h"
#include "shell/ui/edit_field.h"
#include "shell/ui/ui_test_kit.h"
#include "sources/r3d_context.h"
#include "state/stack_test_support.h"

namespace {

using vkr::state;

// A clip recorded with two exposure tracks.
class two_track_clip final : public layer_testing::memory_r3d_clip {
 public:
  using memory_r3d_clip::memory_r3d_clip;
  std::string metadata(const std::string& key) const override {
    return key == "hdr_mode" ? "2" : std::string();
  }
};

class two_track_kit final : public layer_testing::memory_r3d_kit {
 public:
  using memory_r3d_kit::memory_r3d_kit;
  std::unique_ptr<r3d_clip> open(const std::string&, std::int32_t& status) const override {
    status = 0;
    return std::make_unique<two_track_clip>(4096, 2160, record);
  }
};

// Layer 0 reads a 4096 x 2160 clip; layer 1 is a still.
struct fixture {
  std::shared_ptr<layer_testing::memory_r3d_kit> kit;
  state s;
  std::unique_ptr<panel::pp_tab_r3d> tab;
  explicit fixture(bool two_tracks = false) {
    kit = two_tracks ? std::make_shared<two_track_kit>(4096, 2160)
                     : std::make_shared<layer_testing::memory_r3d_kit>(4096, 2160);
    state_testing::fill(s, 2);
    track_info& l = s.layer_at(0);
    std::int32_t code = -1;
    l.kind = track_info::st_r3d;
    l.r3d_source = r3d_context::create(kit, "A001.r3d", code);
    l.width = 2048;
    l.height = 1080;
    s.select_layer(0);
    tab = std::make_unique<panel::pp_tab_r3d>(s, 380);
  }
  track_info& clip() { return s.layer_at(0); }
  ui::mouse_handler* at(int y) { return tab->hit_test({100, 200 + y}, {100, 200}, {200, 400}); }
  ui_basic_chooser* chooser(int y) { return dynamic_cast<ui_basic_chooser*>(at(y)); }
  void type(int y, const std::u16string& text) {
    auto* f = dynamic_cast<ui_edit_field*>(at(y));
    ASSERT_NE(f, nullptr) << y;
    f->focus_begin();
    for (char16_t c : text) f->focus_char(c);
    f->focus_commit();
  }
};

TEST(R3dTab, VideoTracksOfOneAndTwoTrackClips) {
  fixture one;
  EXPECT_EQ(one.chooser(-123)->choice_count(), 1);
  EXPECT_EQ(one.chooser(-123)->shown_caption(), u"0");
  one.chooser(-123)->wheel({100, 77}, -120, 1);
  EXPECT_EQ(one.clip().r3d_settings.video_track, 0);

  fixture two(true);
  auto* tracks = two.chooser(-123);
  EXPECT_EQ(tracks->choice_count(), 2);
  tracks->wheel({100, 77}, -120, 1);
  EXPECT_EQ(two.clip().r3d_settings.video_track, 1);
  tracks->wheel({100, 77}, -120, 1);  // past 1 wraps to 0
  EXPECT_EQ(two.clip().r3d_settings.video_track, 0);
  tracks->wheel({100, 77}, 120, 1);  // back from 0 is the last
  EXPECT_EQ(two.clip().r3d_settings.video_track, 1);
}

TEST(R3dTab, TypedValuesGoThroughTheSettersClamps) {
  fixture f;
  struct row {
    int y;
    std::u16string typed;
    std::int32_t r3d_color_settings::*member;
    std::int32_t stored;
  };
  const row rows[] = {
      {-41, u"50000", &r3d_color_settings::kelvin, 50000},
      {-41, u"1000", &r3d_color_settings::kelvin, 1700},
      {-21, u"0.123", &r3d_color_settings::tint, 12},
      {-21, u"150", &r3d_color_settings::tint, 10000},
      {40, u"9.5", &r3d_color_settings::exposure, 800},
      {40, u"-0.125", &r3d_color_settings::exposure, -13},
  };
  for (const row& r : rows) {
    f.type(r.y, r.typed);
    EXPECT_EQ(f.clip().r3d_settings.*r.member, r.stored) << r.y;
  }
  EXPECT_EQ(dynamic_cast<ui_edit_field*>(f.at(-21))->shown_value(), u"+100.00");

  // The decode resolution sets the source size from the clip's.
  f.chooser(-164)->wheel({100, 36}, -120, 1);  // half to quarter
  EXPECT_EQ(f.clip().r3d_resolution, 3);
  EXPECT_EQ(f.clip().width, 1024);
  EXPECT_EQ(f.clip().height, 540);
}

TEST(R3dTab, PresetPopupLoadsLooksAndSavesTheLook) {
  test::menu_script menu;
  fixture f;
  ASSERT_NE(f.chooser(-82), nullptr);
  f.clip().set_r3d_kelvin(7000);
  f.clip().set_r3d_exposure(150);
  f.clip().set_r3d_gamma_curve(1);
  menu->choose = u"r3d_color_preset_raw";
  f.chooser(-82)->click(ui::right_button, {100, 118}, false);
  const auto& shown = menu->last();
  ASSERT_EQ(shown.size(), 6u);  // four presets, a separator, the save item
  EXPECT_TRUE(shown[4].separator());
  EXPECT_EQ(shown[5].caption, u"pp_tab_r3d.save_current_look");
  EXPECT_EQ(f.clip().r3d_settings.preset, 2);
  EXPECT_EQ(dynamic_cast<ui_edit_field*>(f.at(-41))->shown_value(), u"5000");
  EXPECT_EQ(dynamic_cast<ui_edit_field*>(f.at(-21))->shown_value(), u"+0.00");
  EXPECT_EQ(dynamic_cast<ui_edit_field*>(f.at(40))->shown_value(), u"+0.00");
  EXPECT_EQ(f.chooser(20)->shown_caption(), u"320");
  EXPECT_EQ(f.clip().r3d_settings.color_space, 0);
  EXPECT_EQ(f.clip().r3d_settings.gamma_curve, 9);

  menu->choose = u"pp_tab_r3d.save_current_look";
  f.chooser(-82)->click(ui::right_button, {100, 118}, false);
  EXPECT_EQ(f.kit->record->saves, 1);

  // On a still the popup still opens, and its items change nothing.
  f.s.select_layer(1);
  f.chooser(-82)->click(ui::right_button, {100, 118}, false);
  EXPECT_EQ(f.kit->record->saves, 1);
  menu->choose = u"r3d_color_preset_clip";
  f.chooser(-82)->click(ui::right_button, {100, 118}, false);
  EXPECT_EQ(f.s.layer_at(1).r3d_settings.preset, r3d_color_settings().preset);
}

TEST(R3dTab, OtherLayersDimEverythingAndAColourSpaceWithoutChoiceShowsItsNumber) {
  fixture f;
  f.clip().r3d_settings.color_space = 7;
  EXPECT_EQ(f.chooser(81)->shown_caption(), u"(7)");
  f.s.select_layer(1);
  for (int y : {-164, -123, -82, 20, 81, 122}) {
    ASSERT_NE(f.chooser(y), nullptr) << y;
    EXPECT_EQ(f.chooser(y)->shown_caption(), u"---") << y;
    f.chooser(y)->wheel({100, 200 + y}, -120, 1);
  }
  for (int y : {-41, -21, 40}) EXPECT_EQ(dynamic_cast<ui_edit_field*>(f.at(y)), nullptr) << y;
  EXPECT_EQ(f.s.layer_at(1).r3d_settings.iso, r3d_color_settings().iso);
  EXPECT_EQ(f.s.layer_at(1).r3d_resolution, 2);
  // Without a kit in this process the version line reads 0.0.
  EXPECT_EQ(panel::pp_tab_r3d::version_text().rfind("RED SDK ", 0), 0u);
}

}  // namespace
