// The effects tab: the key rows' gain and threshold conversions typed at their places, the
// resets, which edits reload the layer's picture, and which rows the layer's kind dims.
#include "panels/tab_effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "panels/tab_test_kit.h"
#include "shell/ui/color_field.h"
#include "shell/ui/image_button.h"

namespace {

using vkr::state;

// Members are built in declaration order, which matters here: the tab binds to s and the harness
// to the tab. SetUp fills the state only after the tab exists, which works because the rows look
// the layer up when they are used, not when they are built.
struct effects_fixture : ::testing::Test {
  test::fixed_fonts fonts;
  state s;
  panel::pp_tab_effects tab{s, 380};
  tab_testing::tab_harness h{tab};
  void SetUp() override { tab_testing::fill_kind(s, 2, track_info::st_image); }
  track_info& layer() { return s.layer_at(0); }
};

// The rows of one key: check box, colour row, gain, threshold.
struct key_rows {
  // Also streamed into the failure messages, to tell which key a failed check belongs to.
  bool primary;
  int check_y, color_y, gain_y, threshold_y;
};
// These follow from the tab's height of 380: the heading is at 9 - 190 = -181, the first check box
// 19 below it at -162, and the next three rows 19 apart. The second key starts 22 below the first
// threshold, at -83.
constexpr key_rows keys[] = {{true, -162, -143, -124, -105}, {false, -83, -64, -45, -26}};

// Typed text goes through the field and the binding into the key, and back to the screen. Gain is
// doubled and rounded on the way in and halved on the way out: 1.26 becomes 2.52, is stored as 3
// and shows as 1.50. A half rounds up, so 2.25 becomes 4.5, then 5, and shows as 2.50.
TEST_F(effects_fixture, gain_shows_halved_and_threshold_clamps_to_765) {
  const struct {
    // The last row's number does not fit in 32 bits, even before doubling; it must end at the
    // upper limit of 42 like the plain 30, not wrap round.
    std::u16string typed;
    std::int32_t gain;
    std::u16string shown;
  } gains[] = {{u"30", 42, u"21.00"},
               {u"-1", 0, u"0.00"},
               {u"1.26", 3, u"1.50"},
               {u"2.25", 5, u"2.50"},
               {u"9999999999", 42, u"21.00"}};
  // Threshold is stored unscaled in whole steps, so 254.5 is kept and shown as 255, and a negative
  // entry ends at 0.
  const struct {
    std::u16string typed;
    std::int32_t threshold;
    std::u16string shown;
  } thresholds[] = {{u"1000", 765, u"765"}, {u"-3", 0, u"0"}, {u"254.5", 255, u"255"}};
  for (const key_rows& k : keys) {
    // A reference, not a copy, so the checks below read what each edit has just written to the
    // layer.
    const color_key& key = k.primary ? layer().primary_key : layer().secondary_key;
    for (const auto& r : gains) {
      ASSERT_TRUE(h.type(0, k.gain_y, r.typed));
      EXPECT_EQ(key.gain, r.gain) << k.primary;
      EXPECT_EQ(h.shown(0, k.gain_y), r.shown);
    }
    for (const auto& r : thresholds) {
      ASSERT_TRUE(h.type(0, k.threshold_y, r.typed));
      EXPECT_EQ(key.threshold, r.threshold) << k.primary;
      EXPECT_EQ(h.shown(0, k.threshold_y), r.shown);
    }
    // The resets: 3.00 on the screen is a stored gain of 6; the threshold's is 48.
    h.control_at<ui_edit_field>(0, k.gain_y)->toggle_reset();
    // A reset goes through the same setters as typing, which is why the gain's default is checked
    // in both stored and shown form.
    h.control_at<ui_edit_field>(0, k.threshold_y)->toggle_reset();
    EXPECT_EQ(key.gain, 6);
    EXPECT_EQ(h.shown(0, k.gain_y), u"3.00");
    EXPECT_EQ(key.threshold, 48);
  }
  // Only the selected layer was keyed.
  EXPECT_EQ(s.layer_at(1).primary_key, color_key{});
}

// A dropped current_image is the sign of a reload. Key edits change the layer's own pixels and
// must drop it, while frame edits must leave it in place.
TEST_F(effects_fixture, key_edits_reload_the_picture_frame_edits_do_not) {
  struct edit {
    const char* name;
    std::function<void()> run;
    bool reloads;
  };
  // The edits run in this order on one layer and their effects add up, so the checks after the
  // loop can look at all of the results together.
  const std::vector<edit> edits = {
      {"primary on", [&] { h.click(ui::left_button, -47, -162); }, true},
      {"secondary on", [&] { h.click(ui::left_button, -47, -83); }, true},
      {"primary gain", [&] { h.type(0, -124, u"4"); }, true},
      {"secondary threshold", [&] { h.type(0, -26, u"100"); }, true},
      {"primary colour", [&] { h.type(-8, -143, u"1 2 3"); }, true},
      {"border", [&] { h.click(ui::left_button, -47, 18); }, false},
      {"safe area", [&] { h.click(ui::left_button, -47, 35); }, false},
  };
  for (const edit& e : edits) {
    // Each edit needs a fresh picture, because a key edit before it has left the pointer null and
    // the next check would then prove nothing.
    layer().current_image = std::make_shared<img::image>();
    e.run();
    EXPECT_EQ(layer().current_image == nullptr, e.reloads) << e.name;
  }
  EXPECT_TRUE(layer().primary_key.enabled);
  EXPECT_TRUE(layer().secondary_key.enabled);
  // The typed 4 is stored doubled.
  EXPECT_EQ(layer().primary_key.gain, 8);
  EXPECT_EQ(layer().secondary_key.threshold, 100);
  EXPECT_TRUE(layer().border);
  EXPECT_TRUE(layer().safe_area);

  // The colour field types into the key and the border colour alike.
  layer().current_image = std::make_shared<img::image>();
  ASSERT_TRUE(h.type(-8, 54, u"4 5 6"));
  EXPECT_EQ(layer().border_color, (lib::color{255, 4, 5, 6}));
  EXPECT_NE(layer().current_image, nullptr);
  // The border colour row has the same kind of field as the key's, so this shows that typing there
  // left the key's earlier 1 2 3 alone.
  EXPECT_EQ(layer().primary_key.color, (lib::color{255, 1, 2, 3}));
}

// What answers at each row: the active rows' controls, or nothing for dimmed fields.
void expect_rows(tab_testing::tab_harness& th, bool keys_on, bool frames_on, const char* where) {
  for (const key_rows& k : keys) {
    // Check boxes answer even while dimmed; their clicks then change nothing.
    EXPECT_NE(th.control_at<ui_check_box>(-47, k.check_y), nullptr) << where;
    // A dimmed colour or number field is passed over by the hit test, so finding a control here
    // means that the row is active.
    EXPECT_EQ(th.control_at<ui_color_field>(-8, k.color_y) != nullptr, keys_on) << where;
    EXPECT_EQ(th.control_at<ui_color_spot>(46, k.color_y) != nullptr, keys_on) << where;
    EXPECT_EQ(th.control_at<ui_edit_field>(0, k.gain_y) != nullptr, keys_on) << where;
    EXPECT_EQ(th.control_at<ui_edit_field>(0, k.threshold_y) != nullptr, keys_on) << where;
  }
  EXPECT_NE(th.control_at<ui_check_box>(-47, 18), nullptr) << where;
  EXPECT_NE(th.control_at<ui_check_box>(-47, 35), nullptr) << where;
  EXPECT_EQ(th.control_at<ui_color_field>(-8, 54) != nullptr, frames_on) << where;
  EXPECT_EQ(th.control_at<ui_color_spot>(46, 54) != nullptr, frames_on) << where;
  // The headings never take the mouse.
  EXPECT_EQ(th.handler(0, -181), nullptr) << where;
  EXPECT_EQ(th.handler(0, -1), nullptr) << where;
}

// Each row of the table gets its own state and tab. The keys need one selected layer with pixels
// of its own, the frames just one selected layer; selecting two is the same as selecting none.
TEST(EffectsTab, KindsWithoutPixelsDimTheKeysAndNoSelectionDimsAll) {
  const struct {
    const char* name;
    std::int32_t kind;
    std::vector<std::int32_t> selected;
    bool keys_on, frames_on;
  } rows[] = {
      {"image", track_info::st_image, {0}, true, true},
      {"sequence", track_info::st_sequence, {0}, true, true},
      {"text", track_info::st_text, {0}, false, true},
      {"adjustment", track_info::st_adjustment, {0}, false, true},
      {"brush", track_info::st_brush, {0}, false, true},
      {"audio", track_info::st_wave, {0}, false, true},
      {"none selected", track_info::st_image, {}, false, false},
      {"two selected", track_info::st_image, {0, 1}, false, false},
  };
  for (const auto& r : rows) {
    test::fixed_fonts fonts;
    state s;
    tab_testing::fill_kind(s, 2, r.kind);
    // Starts from an empty selection, since the toggles below would otherwise deselect a layer
    // that was already selected.
    s.layer_select_none();
    for (const std::int32_t i : r.selected) s.toggle_layer_selected(i);
    panel::pp_tab_effects tab(s, 380);
    tab_testing::tab_harness h(tab);
    EXPECT_EQ(panel::keyable(s), r.keys_on) << r.name;
    expect_rows(h, r.keys_on, r.frames_on, r.name);
    // Clicks and typing at the dimmed rows change nothing.
    h.click(ui::left_button, -47, -162);
    h.click(ui::left_button, -47, 18);
    // The result is not checked, because in most of these cases there is no active field to type
    // into.
    h.type(0, -124, u"10");
    for (std::size_t i = 0; i < 2; ++i) {
      const track_info& l = s.layer_at(i);
      // Edits may reach layer 0 alone, and only when it is the single selected layer; layer 1 must
      // keep its defaults in every case.
      const bool target = r.selected.size() == 1 && i == 0;
      EXPECT_EQ(l.primary_key.enabled, target && r.keys_on) << r.name << " " << i;
      // The typed 10 is stored as 20 where the key row is active; otherwise the gain stays at its
      // default of 6.
      EXPECT_EQ(l.primary_key.gain, target && r.keys_on ? 20 : 6) << r.name << " " << i;
      EXPECT_EQ(l.border, target && r.frames_on) << r.name << " " << i;
    }
  }
}

}  // namespace
