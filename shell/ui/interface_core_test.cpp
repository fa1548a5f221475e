// The interface core against scripted pointer and key events: presses, pending drags, drags
// and their cancel, the wheel accumulator, the tooltip timing, focus routing, key bindings,
// the panel layout and the canvas.
#include "shell/ui/interface_core.h"

#include <gtest/gtest.h>

#include "color/fake_font.h"
#include "foundation/repaint_requests.h"
#include "shell/ui/focus.h"
#include "shell/ui/ui_test_kit.h"

namespace {

using test::log_lines;

// A 200 x 100 client area: handler a under the left half of the viewer, b under the right.
struct core_fixture : ::testing::Test {
  test::fake_host host;
  log_lines log;
  test::recording_handler a{"a", &log}, b{"b", &log};
  test::area_panel left{"left", &log, {0, 0, 100, 100}, &a};
  test::area_panel right{"right", &log, {100, 0, 200, 100}, &b};
  ui::panel_set panels;
  std::unique_ptr<ui::interface_core> core;

  void SetUp() override {
    // The repaint requests and the focus are reached through free functions and outlive a fixture,
    // so both are emptied first; otherwise what an earlier test left could show up in this one.
    take_repaint_requests();
    set_focus(nullptr);
    // The floating panels are asked at the origin (0, 0): the areas are client coordinates.
    panels.property_panel = &left;
    panels.metadata_viewer = &right;
    core = std::make_unique<ui::interface_core>(host, panels);
  }
  // A focused edit holds a pointer to this fixture's log. The focus is dropped while the log still
  // exists, so a later focus change can't call into a destroyed fixture.
  void TearDown() override { set_focus(nullptr); }
};

// The limit applies to each axis by itself: (6,6) is about 5.7 pixels from (10,10) in a straight
// line, yet stays a click because neither axis moved more than 4. The click is reported at the
// press point, not at the release point.
TEST_F(core_fixture, a_pending_press_stays_a_press_to_4_pixels_and_drags_from_5) {
  struct row {
    ui::point to;
    log_lines expected;
  };
  // A drag row has two moves to the same point: the pointer move crosses the limit, which creates
  // the drag at the press point and moves it, and the release moves it once more before ending it.
  const row rows[] = {
      {{14, 10}, {"a.click(10,10) b0"}},
      {{6, 6}, {"a.click(10,10) b0"}},
      {{10, 14}, {"a.click(10,10) b0"}},
      {{15, 10},
       {"a.create_drag(10,10) b0", "begin(10,10)", "move(15,10)", "move(15,10)", "end(15,10)"}},
      {{10, 5},
       {"a.create_drag(10,10) b0", "begin(10,10)", "move(10,5)", "move(10,5)", "end(10,5)"}},
  };
  a.press_answer = ui::press_drag_on_move;
  for (const auto& r : rows) {
    log.clear();
    core->button_pressed(0, {10, 10}, false);
    core->pointer_moved(r.to);
    core->button_released(0, r.to);
    log.erase(log.begin());  // the press
    EXPECT_EQ(log, r.expected) << r.to.x << "," << r.to.y;
    EXPECT_FALSE(core->drag_active());
  }
  EXPECT_EQ(host.captures, 2);
  EXPECT_EQ(host.releases, 2);
}

// The double click settles the press as a click without waiting for movement. The later move by 30
// pixels is far past the drag limit, so a log without a drag shows that nothing was left pending.
TEST_F(core_fixture, a_double_click_on_a_pending_press_clicks_at_once) {
  a.press_answer = ui::press_drag_on_move;
  core->button_pressed(0, {10, 10}, true);
  core->pointer_moved({40, 10});
  EXPECT_EQ(log, (log_lines{"a.press(10,10) b0 dbl", "a.click(10,10) b0 dbl"}));
  EXPECT_FALSE(core->drag_active());
}

TEST_F(core_fixture, a_drag_follows_the_pointer_and_ignores_other_buttons) {
  a.press_answer = ui::press_drag;
  core->button_pressed(0, {10, 10}, false);
  EXPECT_TRUE(core->drag_active());
  EXPECT_EQ(host.captures, 1);
  core->pointer_moved({150, 20});  // over b: no hit tests during the drag
  // Outside a drag the second button and the wheel would reach b at this point. Here they add no
  // log lines, and the release of button 1 doesn't end a drag begun with button 0.
  core->button_pressed(1, {150, 20}, false);
  core->button_released(1, {150, 20});
  core->wheel_turned({150, 20}, 120, 1);
  EXPECT_TRUE(core->drag_active());
  EXPECT_EQ(core->hovered(), nullptr);
  // The release first moves the drag to its own point, then ends it and frees the capture. Hit
  // testing resumes as well: (160,30) lies in the right half, so b becomes the hovered handler.
  core->button_released(0, {160, 30});
  EXPECT_EQ(log, (log_lines{"a.press(10,10) b0", "a.create_drag(10,10) b0", "begin(10,10)",
                            "move(150,20)", "move(160,30)", "end(160,30)"}));
  EXPECT_EQ(host.releases, 1);
  EXPECT_EQ(core->hovered(), &b);
}

TEST_F(core_fixture, a_handler_without_a_drag_starts_nothing) {
  a.press_answer = ui::press_drag;
  a.makes_drag = false;
  core->button_pressed(0, {10, 10}, false);
  core->button_released(0, {10, 10});
  EXPECT_FALSE(core->drag_active());
  EXPECT_EQ(host.captures, 0);
  EXPECT_EQ(log, (log_lines{"a.press(10,10) b0", "a.create_drag(10,10) b0"}));
}

TEST_F(core_fixture, escape_cancels_a_drag_once_and_frees_the_capture) {
  host.bindings[ui::key_escape] = {"stop"};
  a.press_answer = ui::press_drag;
  core->button_pressed(0, {10, 10}, false);
  EXPECT_FALSE(core->on_key_down('A', 0));  // other keys are ignored during a drag
  // Escape is bound to a command here, but the drag takes it first and the call returns false, so
  // the command must not run until the second Escape.
  EXPECT_FALSE(core->on_key_down(ui::key_escape, 0));
  EXPECT_FALSE(core->drag_active());
  EXPECT_EQ(host.releases, 1);
  // The next Escape is an ordinary key again; the release of the button does nothing.
  EXPECT_TRUE(core->on_key_down(ui::key_escape, 0));
  core->button_released(0, {10, 10});
  EXPECT_EQ(std::count(log.begin(), log.end(), "cancel"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "end(10,10)"), 0);
  EXPECT_EQ(host.ran, (log_lines{"stop"}));
  EXPECT_EQ(host.releases, 1);
}

TEST_F(core_fixture, cancel_mode_rehovers_at_the_pointer) {
  a.press_answer = ui::press_drag;
  core->button_pressed(0, {10, 10}, false);
  host.pointer = {120, 50};
  core->cancel_drag();
  EXPECT_EQ(core->hovered(), &b);
  EXPECT_EQ(core->tooltip_point(), (ui::point{120, 50}));
}

TEST_F(core_fixture, the_wheel_passes_whole_steps_and_keeps_the_rest) {
  struct turn {
    ui::point p;
    int delta;
    int axis;
  };
  struct row {
    const char* what;
    std::vector<turn> turns;
    log_lines expected;
  };
  // "backwards" adds up as -60, then -160, which passes -120 and keeps -40, then -120, which
  // passes the second step. In "axes apart" the 60 on axis 1 doesn't disturb the 60 waiting on
  // axis 0.
  const row rows[] = {
      {"60 twice", {{{10, 10}, 60, 1}, {{10, 10}, 60, 1}}, {"a.wheel 120 a1"}},
      {"240 at once", {{{10, 10}, 240, 1}}, {"a.wheel 240 a1"}},
      {"backwards",
       {{{10, 10}, -60, 1}, {{10, 10}, -100, 1}, {{10, 10}, -80, 1}},
       {"a.wheel -120 a1", "a.wheel -120 a1"}},
      {"handler switch",
       {{{10, 10}, 60, 1}, {{150, 10}, 60, 1}, {{150, 10}, 60, 1}},
       {"b.wheel 120 a1"}},
      {"axes apart", {{{10, 10}, 60, 0}, {{10, 10}, 60, 1}, {{10, 10}, 60, 0}}, {"a.wheel 120 a0"}},
      {"other axis", {{{10, 10}, 240, 2}}, {}},
  };
  for (const auto& r : rows) {
    // Running SetUp again builds a new core for the row. The rest of a wheel turn is kept in the
    // core, so without this a rest left by one row could count towards the next.
    SetUp();
    log.clear();
    for (const auto& t : r.turns) core->wheel_turned(t.p, t.delta, t.axis);
    EXPECT_EQ(log, r.expected) << r.what;
  }
}

TEST_F(core_fixture, a_changed_wheel_step_starts_again) {
  core->wheel_turned({10, 10}, 60, 1);
  // The 60 gathered under the step of 120 is dropped when the step changes. The next 60 passes one
  // step of 40 and keeps 20, and the 20 after it completes the second. A step of 0 passes nothing
  // on, however far the wheel turns.
  a.step = 40;
  core->wheel_turned({10, 10}, 60, 1);  // 60 under the new step, not 120
  core->wheel_turned({10, 10}, 20, 1);
  a.step = 0;
  core->wheel_turned({10, 10}, 500, 1);
  EXPECT_EQ(log, (log_lines{"a.wheel 40 a1", "a.wheel 40 a1"}));
}

// Each step moves (or rests) the pointer, lets time pass and renders with hover on.
TEST_F(core_fixture, tooltip_timing) {
  test::fixed_fonts fonts;
  struct row {
    const char* what;
    ui::point pointer;
    std::uint32_t wait;
    bool shown;
  };
  // The delays are 2400 at the start, 1200 after a tooltip was left and 600 on a new handler, and
  // the tooltip comes once the countdown is below zero. So 2399 + 1 = 2400 isn't enough and one
  // more millisecond is. The rows build on one another: the countdown and the pointer carry over
  // from row to row.
  const row rows[] = {
      {"first rest", {10, 10}, 2399, false},
      {"2400 after start", {10, 10}, 1, false},
      {"", {10, 10}, 1, true},
      {"7 pixels keep it", {17, 17}, 0, true},
      {"8 pixels from the last point hide it", {25, 17}, 1199, false},
      {"1200 after leaving", {25, 17}, 2, true},
      {"another handler", {110, 17}, 599, false},
      {"600 on a handler", {110, 17}, 2, true},
      {"a small move on a resting pointer", {111, 17}, 0, true},
  };
  for (const auto& r : rows) {
    const int before = b.tooltips_asked + a.tooltips_asked;
    core->pointer_moved(r.pointer);
    core->count_down_tooltip(r.wait);
    core->render_canvas(200, 100, {0, 0}, r.pointer, true);
    EXPECT_EQ(b.tooltips_asked + a.tooltips_asked > before, r.shown) << r.what;
  }
  // The shown tooltip stayed where the pointer settled.
  EXPECT_EQ(core->tooltip_point(), (ui::point{110, 17}));
}

// The idle loop sleeps until the step the core names: the tooltip comes then, not before,
// and with none due (shown, or the pointer gone) nothing is timed.
TEST_F(core_fixture, the_next_hover_step_is_when_the_tooltip_is_due) {
  test::fixed_fonts fonts;
  const struct {
    const char* what;
    ui::point rest;
    std::uint32_t step;
  } rows[] = {
      {"first rest after start", {10, 10}, 2401},
      {"8 pixels away from a shown tooltip", {25, 17}, 1201},
      {"another handler", {110, 17}, 601},
  };
  for (const auto& r : rows) {
    const auto shown = [&] { return a.tooltips_asked + b.tooltips_asked; };
    core->pointer_moved(r.rest);
    core->render_canvas(200, 100, {0, 0}, r.rest, true);
    EXPECT_EQ(core->next_hover_step_ms(), r.step) << r.what;
    const int before = shown();
    // Waiting step - 1 brings the countdown to exactly 0, which is still too early, so the core
    // must then name a wait of 1. That is why the steps are the delays plus one: 2401, 1201 and
    // 601.
    core->count_down_tooltip(r.step - 1);
    core->render_canvas(200, 100, {0, 0}, r.rest, true);
    EXPECT_EQ(shown(), before) << r.what << ": too early";
    EXPECT_EQ(core->next_hover_step_ms(), 1u) << r.what;
    core->count_down_tooltip(1);
    core->render_canvas(200, 100, {0, 0}, r.rest, true);
    EXPECT_GT(shown(), before) << r.what;
    EXPECT_EQ(core->next_hover_step_ms(), ui::interface_core::no_hover_step) << r.what;
  }
  core->pointer_moved({20, 20});
  core->render_canvas(200, 100, {0, 0}, {500, 20}, true);  // the pointer left the canvas
  EXPECT_EQ(core->next_hover_step_ms(), ui::interface_core::no_hover_step);
}

TEST_F(core_fixture, without_hover_no_tooltip_and_no_hover_change) {
  core->pointer_moved({10, 10});
  core->count_down_tooltip(5000);
  const auto countdown = core->tooltip_countdown();
  // The pointer given here lies over b, yet with hover off the render leaves a as the hovered
  // handler and the expired countdown as it was.
  core->render_canvas(200, 100, {0, 0}, {150, 10}, false);
  EXPECT_EQ(a.tooltips_asked + b.tooltips_asked, 0);
  EXPECT_EQ(core->hovered(), &a);
  EXPECT_EQ(core->tooltip_countdown(), countdown);
}

TEST_F(core_fixture, a_press_resets_the_tooltip_delay) {
  core->pointer_moved({10, 10});
  core->count_down_tooltip(3000);
  EXPECT_LT(core->tooltip_countdown(), 0);
  core->button_pressed(0, {10, 10}, false);
  EXPECT_EQ(core->tooltip_countdown(), 600);
}

TEST_F(core_fixture, the_countdown_does_not_wrap) {
  // In 32-bit arithmetic 2400 - 0xFFFFFFFF wraps round to 2401, which would turn an overdue
  // tooltip into a waiting one. Three such steps have to leave the countdown negative.
  for (int i = 0; i < 3; ++i) core->count_down_tooltip(0xFFFFFFFFu);
  EXPECT_LT(core->tooltip_countdown(), 0);
}

struct edit final : ui_focus_handler {
  log_lines* log;
  explicit edit(log_lines* l) : log(l) {}
  void focus_begin() override { log->push_back("focus_begin"); }
  void focus_char(char16_t c) override { log->push_back(std::string("char ") + char(c)); }
  void focus_commit() override { log->push_back("commit"); }
  void focus_cancel() override { log->push_back("focus_cancel"); }
};

TEST_F(core_fixture, with_a_focused_edit_keys_and_presses_go_to_it) {
  host.bindings['X'] = {"x"};
  host.bindings[ui::key_enter] = {"enter"};
  auto field = std::make_shared<edit>(&log);
  set_focus(field);
  send_focus_char(u'X');
  // Both keys are bound, but the focused edit keeps them from the bindings. X arrives as a
  // character through send_focus_char, and Enter commits the edit and ends the focus.
  EXPECT_FALSE(core->on_key_down('X', 0));  // no key binding runs
  EXPECT_FALSE(core->on_key_down(ui::key_enter, 0));
  EXPECT_FALSE(has_focus());

  set_focus(field);
  EXPECT_FALSE(core->on_key_down(ui::key_escape, 0));
  // The third edit checks the pointer side: hovering asks for no tooltip while the edit has the
  // focus, and the press on a cancels the edit without reaching a.
  set_focus(field);
  a.tip = u"hidden";
  core->pointer_moved({10, 10});
  core->count_down_tooltip(5000);
  core->render_canvas(200, 100, {0, 0}, {10, 10}, true);
  core->button_pressed(0, {10, 10}, false);  // on a: only ends the edit
  EXPECT_FALSE(has_focus());
  EXPECT_EQ(a.tooltips_asked, 0);
  std::erase_if(log, [](const std::string& l) { return l.find(".paint") != std::string::npos; });
  EXPECT_EQ(log, (log_lines{"focus_begin", "char X", "commit", "focus_begin", "focus_cancel",
                            "focus_begin", "focus_cancel"}));
  EXPECT_TRUE(host.ran.empty());
}

TEST_F(core_fixture, key_bindings_run_every_command_in_order) {
  host.bindings['S' + vkr::key_ctrl + vkr::key_shift] = {"one", "two"};
  host.bindings['E'] = {};
  using namespace vkr::platform;
  // Caps Lock plays no part in matching a binding, while Ctrl and Shift must match exactly: Ctrl+S
  // without Shift finds nothing.
  EXPECT_TRUE(core->on_key_down('S', mod_ctrl | mod_shift | mod_caps));
  EXPECT_FALSE(core->on_key_down('S', mod_ctrl));
  EXPECT_TRUE(core->on_key_down('E', 0));  // bound to nothing: still taken
  EXPECT_FALSE(core->on_key_down('Q', mod_alt));
  EXPECT_EQ(host.ran, (log_lines{"one", "two"}));
  host.bindings['Q' + vkr::key_alt] = {"alt q"};
  EXPECT_TRUE(core->on_key_down('Q', mod_alt));
}

TEST_F(core_fixture, a_window_without_area_answers_with_the_null_handler) {
  host.size = {0, 100};
  core->button_pressed(0, {10, 10}, false);
  core->wheel_turned({10, 10}, 240, 1);
  EXPECT_TRUE(log.empty());
}

// The panels: layout, paint order, the viewer above the anchor, the colours.
struct layout_fixture : ::testing::Test {
  test::fake_host host;
  log_lines log;
  test::recording_handler h{"h", &log}, v{"viewer", &log};
  // These areas are relative to the anchor, the point at the bottom centre of the viewer: -100 to
  // 100 across and 74 pixels down cover the bars, the tracks follow from 74 on, and the second bar
  // sits in the 40 pixels above.
  test::area_panel option{"option", &log, {-100, 0, 100, 74}, &h};
  test::area_panel control{"control", &log, {-100, 0, 100, 74}, &h};
  test::area_panel second{"second", &log, {-60, -40, 60, 0}, &h};
  test::area_panel timeline{"timeline", &log, {-100, 0, 100, 74}, &h};
  test::area_panel tracks{"tracks", &log, {-100, 74, 100, 400}, &h};
  test::area_panel metadata{"metadata", &log, {0, 0, 0, 0}, &h};
  test::area_panel property{"property", &log, {0, 0, 0, 0}, &h};
  test::fake_viewer viewer;
  std::unique_ptr<ui::interface_core> core;

  void SetUp() override {
    take_repaint_requests();
    set_focus(nullptr);
    viewer.handler = &v;
    core = std::make_unique<ui::interface_core>(
        host, ui::panel_set{&option, &control, &second, &timeline, &tracks, &metadata, &property,
                            &viewer});
  }
};

TEST_F(layout_fixture, the_anchor_follows_the_timeline_and_the_info_bar) {
  struct row {
    bool timeline, infobar;
    int layers, stack_rows, height;
    ui::panel_layout expected;
  };
  // The row count is the smallest of the layers, stack_rows and the rows of 20 pixels that fit in
  // the height left by the 74 of the bars. With height 400, 3 layers put the anchor at 400 - 60 -
  // 74 = 266. A hidden timeline gives -1 rows, and just then the info bar takes 3 pixels.
  const row rows[] = {
      {true, false, 3, 10, 400, {3, {100, 400 - 60 - 74}}},
      {true, false, 30, 10, 400, {10, {100, 400 - 200 - 74}}},
      {true, false, 30, 40, 400, {16, {100, 400 - 320 - 74}}},  // (400 - 74) / 20
      {true, true, 0, 10, 400, {0, {100, 326}}},
      {false, true, 5, 10, 400, {-1, {100, 397}}},
      {false, false, 5, 10, 400, {-1, {100, 400}}},
  };
  for (const auto& r : rows) {
    host.timeline = r.timeline;
    host.infobar = r.infobar;
    host.layers = r.layers;
    host.stack_rows = r.stack_rows;
    const auto l = core->layout({200, r.height});
    EXPECT_EQ(l.rows, r.expected.rows) << r.layers << " " << r.stack_rows;
    EXPECT_EQ(l.anchor, r.expected.anchor) << r.layers << " " << r.stack_rows;
  }
}

TEST_F(layout_fixture, render_paints_viewer_separator_background_and_panels_in_order) {
  host.size = {200, 300};
  host.timeline = true;
  host.layers = 2;
  host.stack_rows = 5;
  core->render_canvas(200, 300, {0, 0}, {-1, -1}, true);
  const auto& canvas = core->canvas();
  EXPECT_EQ(canvas.width, 200);
  EXPECT_EQ(canvas.height, 300);
  const int y = 300 - 40 - 74;
  EXPECT_EQ(viewer.drawn_height, y);
  EXPECT_EQ(core->read_canvas_pixel({5, y - 1}), (lib::color{255, 3, 2, 1}));
  EXPECT_EQ(core->read_canvas_pixel({5, y}), ui::interface_core::separator_color);
  EXPECT_EQ(core->read_canvas_pixel({199, y + 1}), ui::interface_core::panel_color);
  EXPECT_EQ(core->read_canvas_pixel({199, 299}), ui::interface_core::panel_color);
  EXPECT_EQ(core->read_canvas_pixel({-1, 0}), (lib::color{255, 0, 0, 0}));
  EXPECT_EQ(core->read_canvas_pixel({200, 0}), (lib::color{255, 0, 0, 0}));
  const std::string a = "(100," + std::to_string(y) + ")";
  EXPECT_EQ(log, (log_lines{"option.paint" + a, "control.paint" + a, "timeline.paint" + a,
                            "tracks.paint" + a, "metadata.paint" + a, "property.paint" + a}));

  // A new size makes a new canvas of exactly that size.
  host.size = {64, 32};
  core->render_canvas(64, 32, {0, 0}, {0, 0}, true);
  EXPECT_EQ(core->canvas().width, 64);
  EXPECT_EQ(core->canvas().height, 32);
  core->render_canvas(0, 0, {0, 0}, {0, 0}, true);  // minimised
  EXPECT_EQ(core->canvas().width, 64);
}

TEST_F(layout_fixture, hits_come_top_first) {
  host.size = {200, 300};
  host.timeline = true;
  host.layers = 2;
  host.stack_rows = 5;
  const int y = 300 - 40 - 74;
  EXPECT_EQ(core->handler_at({100, y + 80}), &h);  // a track row
  EXPECT_EQ(core->handler_at({100, y + 10}), &h);  // the bars
  EXPECT_EQ(core->handler_at({100, 10}), &v);      // the viewer
  // The property panel is asked at the origin, so this area covers the whole window and has to win
  // at a point where the viewer answered just before.
  property.area = {0, 0, 200, 300};
  test::recording_handler top{"top", &log};
  property.handler = &top;
  EXPECT_EQ(core->handler_at({100, 10}), &top);
}

TEST_F(layout_fixture, the_second_bar_shows_only_near_the_anchor_with_the_timeline_hidden) {
  host.size = {600, 300};
  host.spb = true;
  host.infobar = true;
  struct row {
    ui::point pointer;
    bool shown;
  };
  // The anchor is (300,297): half of 600, and 300 less the info bar's 3. The bar shows up to 80
  // pixels above it and at 239 to the side but not at 240, and the strip below the anchor counts
  // too.
  const row rows[] = {
      {{300, 297 - 80}, true},   {{300, 297 - 81}, false}, {{300 + 239, 290}, true},
      {{300 - 240, 290}, false}, {{300, 299}, true},
  };
  for (const auto& r : rows) {
    log.clear();
    core->render_canvas(600, 300, {0, 0}, r.pointer, true);
    log.clear();
    core->render_canvas(600, 300, {0, 0}, r.pointer, true);  // paints what the last hit found
    const bool painted = std::find(log.begin(), log.end(), "second.paint(300,297)") != log.end();
    EXPECT_EQ(painted, r.shown) << r.pointer.x << "," << r.pointer.y;
  }
  EXPECT_GT(host.markers, 0);
}

TEST_F(layout_fixture, repaint_requests_reach_the_state_at_the_next_paint) {
  note_evicted_path("/s/a.0001.exr");
  note_evicted_path("/s/a.0002.exr");
  core->paint_panels(core->canvas(), core->output_image(), 0, 0);
  EXPECT_EQ(host.marked, (log_lines{"/s/a.0001.exr", "/s/a.0002.exr"}));
  EXPECT_EQ(host.resets, 0);
  note_evicted_path("/s/a.0003.exr");
  // A full repaint supersedes the single paths: the state is reset once and the path noted just
  // before isn't marked, so marked still holds the two from the first paint.
  request_repaint();
  core->paint_panels(core->canvas(), core->output_image(), 0, 0);
  EXPECT_EQ(host.resets, 1);
  EXPECT_EQ(host.marked.size(), 2u);
}

TEST_F(layout_fixture, a_render_moves_and_paints_the_drag_over_the_panels) {
  host.size = {200, 300};
  v.press_answer = ui::press_drag;
  core->button_pressed(0, {50, 50}, false);
  log.clear();
  // No pointer_moved is sent here; the render itself brings the drag to the pointer it is given,
  // then paints it last so that it lies over the panels.
  core->render_canvas(200, 300, {1, 0}, {60, 70}, true);
  EXPECT_EQ(log, (log_lines{"metadata.paint(100,300)", "property.paint(100,300)", "move(60,70)",
                            "paint(60,70)"}));
}

TEST(track_column_offset, leaves_150_pixels) { EXPECT_EQ(ui::track_column_offset(800), 650); }

}  // namespace
