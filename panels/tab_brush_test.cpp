// The brush tab: its rows typed at their places with the state's clamps and the opacity's
// percent-to-alpha round trip, the rows following the painting context, and the preview's
// stamp, border and size drag with Escape.
#include "panels/tab_brush.h"

#include <gtest/gtest.h>

#include <vector>

#include "panels/color_row.h"
#include "panels/tab_test_kit.h"
#include "shell/ui/color_field.h"
#include "shell/ui/static_text.h"

namespace {

using tab_testing::at;
using vkr::state;

// A visible brush layer of 10 frames with its canvas, selected alone.
void add_brush_layer(state& s) {
  track_info l = state_testing::timed_layer(0, 10);
  l.kind = track_info::st_brush;
  l.width = 8;
  l.height = 6;
  l.canvas.create("BGRA", 8, 8, 6);
  s.add_layer(l, false);
  s.select_layer(0);
}

// Size follows the horizontal and softness the vertical distance; cancel restores both.
struct fake_size_drag final : ui::drag_handler {
  state& s;
  std::int32_t size0, softness0;
  ui::point p0;
  explicit fake_size_drag(state& st)
      : s(st), size0(st.brush_size()), softness0(st.brush_softness()) {}
  void begin(ui::point p) override { p0 = p; }
  void move(ui::point p) override {
    s.set_brush_size(size0 + p.x - p0.x);
    s.set_brush_softness(softness0 + p.y - p0.y);
  }
  void end(ui::point p) override { move(p); }
  void cancel() override {
    s.set_brush_size(size0);
    s.set_brush_softness(softness0);
  }
  ui::cursor_handle cursor(ui::point) override { return {}; }
  void paint(ui::point, img::image&) override {}
};

struct brush_fixture : ::testing::Test {
  test::fixed_fonts fonts;
  state s;
  panel::pp_tab_brush tab{s, 380};
  tab_testing::tab_harness h{tab};
  void SetUp() override { add_brush_layer(s); }
  void TearDown() override { panel::install_brush_size_drag({}); }
};

// The field rows: size, softness, spacing, opacity.
constexpr int size_y = -164, softness_y = -127, spacing_y = -90, opacity_y = -53;

TEST_F(brush_fixture, typed_values_are_rounded_then_clamped_by_the_state) {
  const struct {
    int y;
    std::u16string typed;
    std::int32_t stored;
    std::int32_t (state::*read)() const;
  } rows[] = {
      {size_y, u"0", 1, &state::brush_size},
      {size_y, u"1000", 400, &state::brush_size},
      {size_y, u"2.5", 3, &state::brush_size},
      {size_y, u"-2.5", 1, &state::brush_size},
      {softness_y, u"-5", 0, &state::brush_softness},
      {softness_y, u"49.5", 50, &state::brush_softness},
      {softness_y, u"250", 100, &state::brush_softness},
      {spacing_y, u"3", 5, &state::brush_spacing},
      {spacing_y, u"400.4", 400, &state::brush_spacing},
      {spacing_y, u"9999999999", 400, &state::brush_spacing},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(h.type(0, r.y, r.typed)) << r.y;
    EXPECT_EQ((s.*r.read)(), r.stored)
        << r.y << " typed " << std::string(r.typed.begin(), r.typed.end());
  }
  // The fields' reset offers 0: the setters make it 1, 5 and a fully transparent brush.
  for (const int y : {size_y, spacing_y, opacity_y}) {
    auto* field = h.control_at<ui_edit_field>(0, y);
    ASSERT_NE(field, nullptr);
    field->toggle_reset();
  }
  EXPECT_EQ(s.brush_size(), 1);
  EXPECT_EQ(s.brush_spacing(), 5);
  EXPECT_EQ(s.brush_color().a, 0);
}

TEST_F(brush_fixture, opacity_percent_to_alpha_and_back) {
  s.set_brush_color({255, 10, 20, 30});
  const struct {
    std::u16string typed;
    std::uint8_t alpha;
    std::u16string shown;
  } rows[] = {
      {u"50", 127, u"50"},  // 50 x 2.55 lies just below 127.5
      {u"33", 84, u"33"},
      {u"100", 255, u"100"},
      {u"0", 0, u"0"},
      {u"2.5", 8, u"3"},
      {u"150", 255, u"100"},
      {u"-5", 0, u"0"},
      {u"9999999999", 255, u"100"},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(h.type(0, opacity_y, r.typed));
    EXPECT_EQ(s.brush_color().a, r.alpha) << std::string(r.typed.begin(), r.typed.end());
    EXPECT_EQ(h.shown(0, opacity_y), r.shown);
    EXPECT_EQ(s.brush_color().r, 10);
    EXPECT_EQ(s.brush_color().b, 30);
  }
  // A colour typed into the colour field keeps the opacity.
  ASSERT_TRUE(h.type(0, opacity_y, u"33"));
  ASSERT_TRUE(h.type(-8, 42, u"1 2 3"));
  EXPECT_EQ(s.brush_color(), (lib::color{84, 1, 2, 3}));
  EXPECT_NE(h.control_at<ui_color_spot>(46, 42), nullptr);
}

TEST_F(brush_fixture, rows_follow_whether_the_selected_layer_can_be_painted) {
  const int field_rows[] = {size_y, softness_y, spacing_y, opacity_y};
  struct context {
    const char* name;
    void (*make)(state&);
    bool paintable;
  };
  const context contexts[] = {
      {"brush layer", [](state&) {}, true},
      {"none selected", [](state& st) { st.layer_select_none(); }, false},
      {"two selected",
       [](state& st) {
         add_brush_layer(st);
         st.layer_select_all();
       },
       false},
      {"hidden", [](state& st) { st.layer_at(0).visible = false; }, false},
      {"image layer", [](state& st) { st.layer_at(0).kind = track_info::st_image; }, false},
  };
  for (const context& c : contexts) {
    state st;
    add_brush_layer(st);
    c.make(st);
    panel::pp_tab_brush t(st, 380);
    tab_testing::tab_harness th(t);
    EXPECT_EQ(st.can_paint(), c.paintable) << c.name;
    for (const int y : field_rows)
      EXPECT_EQ(th.control_at<ui_edit_field>(0, y) != nullptr, c.paintable) << c.name << " " << y;
    EXPECT_EQ(th.control_at<ui_color_field>(-8, 42) != nullptr, c.paintable) << c.name;
    EXPECT_EQ(th.control_at<ui_color_spot>(46, 42) != nullptr, c.paintable) << c.name;
    // The preview takes the size drag in any context; the headings never take the mouse.
    EXPECT_NE(th.control_at<panel::ui_brush_preview>(0, 2), nullptr) << c.name;
    EXPECT_EQ(th.handler(0, -181), nullptr) << c.name;
    // Typing into a dimmed row is impossible, and the values stay.
    EXPECT_EQ(th.type(0, size_y, u"77"), c.paintable) << c.name;
    EXPECT_EQ(st.brush_size(), c.paintable ? 77 : 2) << c.name;
  }
}

TEST_F(brush_fixture, the_preview_box_answers_inside_its_110_by_55_rectangle) {
  // Centred on (0, 2): x -55 .. 54, y -25 .. 29.
  const struct {
    int x, y;
    bool hit;
  } rows[] = {{0, 2, true},   {-55, -25, true}, {54, 29, true}, {-56, 2, false},
              {55, 2, false}, {0, -26, false},  {0, 30, false}};
  for (const auto& r : rows)
    EXPECT_EQ(h.control_at<panel::ui_brush_preview>(r.x, r.y) != nullptr, r.hit)
        << r.x << "," << r.y;
}

TEST_F(brush_fixture, dragging_the_preview_sizes_the_brush_and_escape_restores) {
  std::vector<bool> feedback;
  panel::install_brush_size_drag([&](state& st, bool f) {
    feedback.push_back(f);
    return std::make_shared<fake_size_drag>(st);
  });
  s.set_brush_size(20);
  s.set_brush_softness(50);
  h.core->button_pressed(ui::left_button, at(0, 2), false);
  ASSERT_TRUE(h.core->drag_active());
  EXPECT_EQ(feedback, std::vector<bool>{false});  // the preview shows the stamp itself
  h.core->pointer_moved(at(10, 7));
  EXPECT_EQ(s.brush_size(), 30);
  EXPECT_EQ(s.brush_softness(), 55);
  h.core->on_key_down(ui::key_escape, 0);
  EXPECT_FALSE(h.core->drag_active());
  EXPECT_EQ(s.brush_size(), 20);
  EXPECT_EQ(s.brush_softness(), 50);

  // A completed drag keeps its values; a double click or the right button starts none.
  h.core->button_pressed(ui::left_button, at(0, 2), false);
  h.core->pointer_moved(at(-5, 0));
  h.core->button_released(ui::left_button, at(-5, 0));
  EXPECT_EQ(s.brush_size(), 15);
  EXPECT_EQ(s.brush_softness(), 48);
  auto* preview = h.control_at<panel::ui_brush_preview>(0, 2);
  EXPECT_EQ(preview->press(ui::left_button, at(0, 2), true), ui::press_click);
  EXPECT_EQ(preview->press(ui::right_button, at(0, 2), false), ui::press_click);
  EXPECT_EQ(preview->wheel_step(1), 120);

  // Without the viewer's drag installed a press is only a click.
  panel::install_brush_size_drag({});
  EXPECT_EQ(preview->press(ui::left_button, at(0, 2), false), ui::press_click);
  EXPECT_EQ(preview->create_drag_handler(ui::left_button, at(0, 2)), nullptr);
}

TEST_F(brush_fixture, the_preview_draws_the_stamp_in_light_blue_clipped_to_its_border) {
  const lib::color active_border{255, 29, 68, 94}, dim_border{255, 44, 80, 106};
  const lib::color blue{255, 107, 190, 245};
  panel::ui_brush_preview preview({0, 2}, 110, 55, s);
  // Box x 45 .. 154, y 25 .. 79 with the origin (100, 50).
  const auto draw = [&] {
    img::image canvas = test::blank_canvas(200, 100);
    preview.paint(canvas, {100, 50});
    return canvas;
  };

  s.set_brush_size(200);  // a 203-pixel stamp, its drawing point 50 right of the centre
  s.set_brush_softness(0);
  s.set_brush_color({255, 1, 2, 3});
  img::image c = draw();
  EXPECT_EQ(test::pixel(c, 45, 25), active_border);
  EXPECT_EQ(test::pixel(c, 154, 79), active_border);
  EXPECT_EQ(test::pixel(c, 150, 52), blue);           // the brush's own colour is not used
  EXPECT_EQ(test::pixel(c, 48, 52), (lib::color{}));  // 4 pixels inside: left of the stamp
  EXPECT_EQ(test::pixel(c, 55, 52), blue);
  EXPECT_EQ(test::pixel(c, 155, 52), (lib::color{}));  // cut at the box
  EXPECT_EQ(test::pixel(c, 100, 24), (lib::color{}));

  s.set_brush_opacity(0);  // only the border
  c = draw();
  EXPECT_EQ(test::pixel(c, 150, 52), (lib::color{}));
  EXPECT_EQ(test::pixel(c, 45, 50), active_border);

  s.set_brush_opacity(100);
  s.layer_select_none();  // no paintable layer: the dim border and no stamp
  c = draw();
  EXPECT_EQ(test::pixel(c, 150, 52), (lib::color{}));
  EXPECT_EQ(test::pixel(c, 45, 25), dim_border);
  EXPECT_EQ(test::pixel(c, 154, 50), dim_border);
}

TEST(ColorRow, FieldAndSwatchShareOneBinding) {
  test::fixed_fonts fonts;
  ui_group tab;
  lib::color value{255, 9, 9, 9};
  bool active = true;
  panel::add_color_row(
      tab, 30, [&] { return active; }, [&] { return value; }, [&](lib::color c) { value = c; });
  ASSERT_EQ(tab.size(), 2u);
  tab_testing::centred_panel panel(&tab);
  auto* field = dynamic_cast<ui_color_field*>(panel.hit_test(at(-8, 30), {}, {400, 400}));
  ASSERT_NE(field, nullptr);
  EXPECT_NE(dynamic_cast<ui_color_spot*>(panel.hit_test(at(46, 30), {}, {400, 400})), nullptr);
  set_focus(field->shared_from_this());
  for (const char16_t ch : std::u16string(u"7 8 9")) send_focus_char(ch);
  commit_focus();
  EXPECT_EQ(value, (lib::color{255, 7, 8, 9}));
  active = false;
  EXPECT_EQ(panel.hit_test(at(-8, 30), {}, {400, 400}), nullptr);
  EXPECT_EQ(panel.hit_test(at(46, 30), {}, {400, 400}), nullptr);
}

}  // namespace
