// The main window's glue on a real state: the layout table, which panel gets the mouse, the
// border's clicks and drags (also through the interface core), window points in composition
// pixels, the fitting size, the strip, the frame wait and the bound functions.
#include "shell/main/window_glue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "commands/main_commands.h"
#include "foundation/clipboard_text.h"
#include "layers/layer_arith.h"
#include "platform/clipboard.h"
#include "shell/ui/ui_test_kit.h"
#include "state/state_test_support.h"

namespace {

using vkr::app::main_window_glue;

// Answers only when asked with origin (0, 0), so a glue that passed the bars' origin to this
// floating panel would fail the routing tests. select_tab writes through s, so s must be set
// before a tab is selected.
struct fake_property_panel final : vkr::app::property_panel_object {
  vkr::state* s = nullptr;
  ui::mouse_handler* handler = nullptr;
  math::rect area{0, 0, 0, 0};
  int syncs = 0;
  std::vector<std::int32_t> selected;
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point) override {
    return origin == ui::point{0, 0} && ui::contains(area, p) ? handler : nullptr;
  }
  void paint(img::image&, ui::point) override {}
  void sync_tab() override { ++syncs; }
  void select_tab(std::int32_t tab) override {
    selected.push_back(tab);
    s->set_pp_tab(tab);
  }
};

// A glue on a state with fake shell and layers, and no panels until a test sets them. The glue
// keeps a reference to s and the dialog uses the two members above it, so glue is declared last
// and destroyed first.
struct glue_fixture : testing::Test {
  state_testing::fake_shell shell;
  state_testing::fake_layers layer_ops;
  vkr::state s{&shell, &layer_ops};
  std::vector<std::string> texts_asked;
  bool confirm_text = true;
  // The text is recorded before it is overwritten, which lets a test see what the dialog was
  // opened with. It is overwritten even when the answer is false, so a cancelled dialog must be
  // told by the return value, not by the text.
  main_window_glue glue{s, {}, [this](std::string& text) {
                          texts_asked.push_back(text);
                          text = "Shot 12";
                          return confirm_text;
                        }};

  // n layers of 64 x 32 over frames 0..100, showing rows of them.
  void add_layers(int n, std::int32_t rows) {
    // Selection is cleared at the end so that tests on the selected layer start from none,
    // whatever adding a layer does to the selection.
    for (int i = 0; i < n; ++i) s.add_layer(state_testing::timed_layer(0, 100), false);
    s.layer_select_none();
    s.set_layer_rows(rows, 0);
  }
};

TEST_F(glue_fixture, the_layout_divides_the_client_area) {
  struct row {
    bool timeline, infobar;
    int layers, rows_shown, w, h;
    int rows, viewer_height;
  } rows[] = {
      {true, true, 10, 3, 1000, 600, 3, 466},     // 600 - 3 x 20 - 74
      {true, true, 10, 10, 1000, 150, 3, 16},     // (150 - 74) / 20 rows fit
      {true, false, 2, 10, 1000, 600, 2, 486},    // no more rows than layers
      {true, true, 0, 0, 1000, 600, 0, 526},      // the bars alone
      {false, true, 10, 3, 1000, 600, -1, 597},   // the thin strip
      {false, false, 10, 3, 1000, 600, -1, 600},  // the whole client
  };
  // Every row starts from a new composition, otherwise the layers of the earlier rows would add up
  // and the limit of rows to layers would not be reached.
  for (const row& r : rows) {
    s.new_composition();
    add_layers(r.layers, r.rows_shown);
    s.set_timeline_visible(r.timeline);
    // The info bar has only a toggle, so it is flipped just when it differs from the row.
    if (s.infobar_visible() != r.infobar) s.toggle_infobar();
    const vkr::app::main_layout l = vkr::app::compute_main_layout(s, {r.w, r.h});
    EXPECT_EQ(l.rows, r.rows) << r.layers << " layers, " << r.h << " high";
    EXPECT_EQ(l.viewer_height, r.viewer_height) << r.layers << " layers, " << r.h << " high";
    // The point does not matter here: the call is made because dispatching stores the layout that
    // the two getters below return. For the first row that is 3 rows and the extent (500, 466).
    glue.dispatch_main_mouse({0, 0}, {r.w, r.h});
    EXPECT_EQ(glue.displayed_layer_rows(), r.rows);
    EXPECT_EQ(glue.main_view_extent(), (ui::point{r.w / 2, r.viewer_height}));
  }
}

// Panels that answer everywhere in their area, relative to the origin they are asked with.
struct routing_fixture : glue_fixture {
  // Declared before the handlers and panels, which keep its address.
  test::log_lines log;
  test::recording_handler viewer_h{"viewer", &log}, option_h{"option", &log},
      control_h{"control", &log}, second_h{"second", &log}, timeline_h{"timeline", &log},
      track_h{"track", &log}, metadata_h{"metadata", &log}, panel_h{"panel", &log};
  test::fake_viewer viewer;
  // The option bar's strip just below the border on the left, the transport bar over the
  // centre.
  test::area_panel option{"option", &log, {-500, 1, -100, 20}, &option_h};
  // With the viewer ending at 466 the origin is (500, 466), so this rectangle covers window x from
  // 460 and y from 471.
  test::area_panel control{"control", &log, {-40, 5, 40, 30}, &control_h};
  test::area_panel second{"second", &log, {-100, -50, 100, -20}, &second_h};
  test::area_panel timeline{"timeline", &log, {-500, 40, 500, 74}, &timeline_h};
  test::area_panel track{"track", &log, {-500, 74, 500, 200}, &track_h};
  test::area_panel metadata{"metadata", &log, {0, 0, 100, 100}, &metadata_h};
  // Unlike the bars above, its area is in window pixels, because floating panels are asked with
  // (0, 0).
  fake_property_panel panel;
  const ui::point size{1000, 600};

  // Ten layers with three rows shown make the viewer 600 - 60 - 74 = 466 pixels high, the height
  // that the routing test's points are chosen around.
  void SetUp() override {
    viewer.handler = &viewer_h;
    panel.s = &s;
    panel.handler = &panel_h;
    panel.area = {50, 50, 200, 200};
    vkr::app::glue_panels p;
    p.viewer = &viewer;
    p.option_area = &option;
    p.control_area = &control;
    p.second_control_area = &second;
    p.timeline_area = &timeline;
    p.track_area = &track;
    p.metadata_viewer = &metadata;
    p.property_panel = &panel;
    glue.set_panels(p);
    add_layers(10, 3);
  }
  ui::mouse_handler* at(int x, int y) { return glue.dispatch_main_mouse({x, y}, size); }
};

TEST_F(routing_fixture, the_panel_on_top_gets_the_mouse) {
  // The viewer ends at 466; the border is closer than 3 pixels to it.
  EXPECT_EQ(at(300, 463), &viewer_h);
  // 464 is 2 pixels from the viewer's end and so in the border zone, while 463 above is 3 away and
  // already outside it. x = 600 is chosen because neither the option bar nor the transport bar
  // reaches it.
  EXPECT_EQ(at(600, 464), &glue.border_handler());
  EXPECT_EQ(at(600, 466), &glue.border_handler());
  EXPECT_EQ(at(600, 468), &glue.border_handler());
  EXPECT_EQ(at(600, 469), &viewer_h);  // this viewer answers wherever no bar does
  // Near the border the bars asked later still win where they answer.
  EXPECT_EQ(at(300, 467), &option_h);
  // Relative to (500, 466) this is (0, 9), inside the transport bar. The next two points are (0,
  // 44) and (0, 94), in the timeline and the track area.
  EXPECT_EQ(at(500, 475), &control_h);
  EXPECT_EQ(at(500, 510), &timeline_h);
  EXPECT_EQ(at(500, 560), &track_h);
  // The floating panels are over everything, the property panel over the metadata viewer.
  EXPECT_EQ(at(20, 20), &metadata_h);
  // (60, 60) lies in both floating panels, so this decides their order; (20, 20) above lies in the
  // metadata viewer alone.
  EXPECT_EQ(at(60, 60), &panel_h);
  EXPECT_FALSE(glue.secondary_bar_live());
  // Without a viewer nothing answers there but the fallback.
  vkr::app::glue_panels p = glue.panels();
  // This is a copy, so the change reaches the glue only through set_panels. The point asked next
  // is outside both floating panels, which would answer before the fallback.
  p.viewer = nullptr;
  glue.set_panels(p);
  EXPECT_EQ(at(300, 300), &glue.fallback_handler());
  // Collapsed rows: the track area is not asked, even where it would answer.
  s.set_layer_rows(0, 0);
  // With no rows the viewer ends at 526, and (900, 560) is (400, 34) from the origin. The widened
  // rectangle contains it, so only the collapsed rows keep the track area from answering.
  track.area = {-500, 0, 500, 200};
  EXPECT_EQ(at(900, 560), &glue.fallback_handler());
  s.set_layer_rows(1, 0);
  // One row moves the viewer's end to 506 and the point to (400, 54), which is in the timeline's
  // rectangle as well as the track's. The track area wins.
  EXPECT_EQ(at(900, 560), &track_h);
}

TEST_F(routing_fixture, the_secondary_bar_is_live_only_near_the_bottom_centre) {
  s.set_timeline_visible(false);
  // Both switches are toggles, so each is read first to reach a known state: info bar on,
  // secondary bar off.
  if (!s.infobar_visible()) s.toggle_infobar();
  // Viewer height 597: the zone is 517 and below, x from 261 to 739.
  if (s.spb_enabled()) s.toggle_spb_enabled();
  EXPECT_EQ(at(500, 560), &viewer_h);
  EXPECT_FALSE(glue.secondary_bar_live());
  s.toggle_spb_enabled();
  // From the origin (500, 597) the point is (0, -37), inside the second bar's rectangle. The same
  // point went to the viewer while the bar was disabled.
  EXPECT_EQ(at(500, 560), &second_h);
  EXPECT_TRUE(glue.secondary_bar_live());
  EXPECT_EQ(at(500, 590), &viewer_h);  // live, but no button there
  EXPECT_TRUE(glue.secondary_bar_live());
  // 739 is 239 pixels from the centre and still in the zone; 740 below is 240 away and out. In
  // height, 517 is the first line of the zone, so 516 is out.
  EXPECT_EQ(at(739, 520), &viewer_h);
  EXPECT_TRUE(glue.secondary_bar_live());
  // The handler returned is ignored: the call is made to update the live flag.
  at(740, 520);
  EXPECT_FALSE(glue.secondary_bar_live());
  at(500, 516);
  EXPECT_FALSE(glue.secondary_bar_live());
  // The bars of the hidden timeline are never asked.
  EXPECT_EQ(at(500, 599), &glue.border_handler());
}

TEST_F(glue_fixture, the_border_toggles_the_layer_stack_or_shows_the_timeline) {
  add_layers(10, 3);
  ui::mouse_handler& border = glue.border_handler();
  // A single press asks for a drag and a double one for a click, so a double click toggles the
  // stack without starting a resize.
  EXPECT_EQ(border.press(ui::left_button, {0, 0}, false), ui::press_drag);
  EXPECT_EQ(border.press(ui::left_button, {0, 0}, true), ui::press_click);
  EXPECT_EQ(border.cursor({0, 0}), vkr::platform::cursor_shape::size_ns);
  border.click(ui::right_button, {0, 0}, true);
  EXPECT_EQ(s.layer_rows_shown(), 3);
  border.click(ui::left_button, {0, 0}, true);
  EXPECT_EQ(s.layer_rows_shown(), 0);
  // The second double click brings back 3 rather than all 10 layers, so collapsing must keep the
  // earlier row count.
  border.click(ui::left_button, {0, 0}, true);
  EXPECT_EQ(s.layer_rows_shown(), 3);

  s.set_timeline_visible(false);
  // With the timeline hidden there are no rows to resize, so even a single press asks for a click.
  // That click does nothing unless it is double.
  EXPECT_EQ(border.press(ui::left_button, {0, 0}, false), ui::press_click);
  border.click(ui::left_button, {0, 0}, false);
  EXPECT_FALSE(s.timeline_visible());
  border.click(ui::left_button, {0, 0}, true);
  EXPECT_TRUE(s.timeline_visible());
  // Hiding and showing the timeline leaves the row count as it was.
  EXPECT_EQ(s.layer_rows_shown(), 3);
}

TEST_F(glue_fixture, dragging_the_border_counts_rows_and_a_cancel_restores_them) {
  add_layers(10, 3);
  // Lays the window out before the drags: until a layout is made the glue's displayed row count is
  // -1, not the 3 shown.
  glue.dispatch_main_mouse({500, 466}, {1000, 600});
  // Upward moves are negative. -9 is 0.45 of a row and counts as none, -10 is 0.5 and rounds to
  // one, -30 is 1.5 and gives two. -400 would add 20 rows but stops at the 10 layers, 10 rounds to
  // one row less, and 200 stops at 0.
  struct step {
    int dy;
    std::int32_t rows;
  } steps[] = {{-9, 3}, {-10, 4}, {-29, 4}, {-30, 5}, {-400, 10}, {10, 2}, {200, 0}, {0, 3}};
  for (const step& st : steps) {
    // A new handler for each step, and the cancel puts 3 rows back, so the steps do not depend on
    // each other.
    auto drag = glue.border_handler().create_drag_handler(ui::left_button, {500, 466});
    ASSERT_TRUE(drag);
    drag->begin({500, 466});
    drag->move({500, 466 + st.dy});
    EXPECT_EQ(s.layer_rows_shown(), st.rows) << st.dy;
    drag->cancel();
    EXPECT_EQ(s.layer_rows_shown(), 3) << st.dy;
  }
  auto drag = glue.border_handler().create_drag_handler(ui::left_button, {500, 466});
  drag->begin({500, 466});
  // The end applies its own point without a move before it: 40 pixels up are two rows more.
  drag->end({500, 426});
  EXPECT_EQ(s.layer_rows_shown(), 5);
  // The drag changes the rows shown but not the remembered count.
  EXPECT_EQ(s.layer_rows_remembered(), 3);
}

// The same through the interface core, which routes through the glue.
TEST_F(glue_fixture, the_core_runs_the_border_drag_and_its_cancel) {
  add_layers(10, 3);
  test::fake_host host;
  host.size = {1000, 600};
  ui::interface_core core(host, {});
  core.set_router(&glue);
  // Pressed one pixel above the viewer's end, still in the border zone. Distances count from this
  // point, so y = 436 is 29 up and one row, and y = 425 is 40 up and two.
  core.button_pressed(ui::left_button, {500, 465}, false);
  ASSERT_TRUE(core.drag_active());
  core.pointer_moved({500, 436});
  EXPECT_EQ(s.layer_rows_shown(), 4);
  core.pointer_moved({500, 425});
  EXPECT_EQ(s.layer_rows_shown(), 5);
  core.cancel_drag();
  EXPECT_FALSE(core.drag_active());
  EXPECT_EQ(s.layer_rows_shown(), 3);
  // Half the width and the viewer's height with three rows again, not the 426 that five rows gave.
  EXPECT_EQ(core.anchor(), (ui::point{500, 466}));
  // The paint pass lays out through the glue too.
  core.render_canvas(1000, 600, {0, 0}, {0, 0}, false);
  EXPECT_EQ(core.anchor(), (ui::point{500, 466}));
}

TEST_F(glue_fixture, window_points_become_composition_pixels) {
  add_layers(1, 1);  // viewer height 600 - 20 - 74 = 506, centre (500, 253)
  // 510 - 500 and 250 - 253. At the initial zoom and pan the composition pixel on the next line is
  // the same.
  EXPECT_EQ(glue.window_to_view_offset({510, 250}, 1000, 600), (ui::point{10, -3}));
  EXPECT_EQ(glue.window_to_image({510, 250}, 1000, 600), (ui::point{10, -3}));
  s.increase_zoom_factor();
  // Read from the state, so the test does not depend on the zoom step. Horizontal and vertical
  // zoom are kept apart because the two may differ.
  const double z = s.zoom(), zv = s.vertical_zoom();
  s.set_pan({3.5, -2.4});  // 4, -2 in whole pixels
  const ui::point got = glue.window_to_image({520, 233}, 1000, 600);
  // The offset from the centre is (20, -20). It is divided by the zoom and rounded first, then the
  // whole-pixel pan is subtracted, so the pan of -2 becomes + 2 in y.
  EXPECT_EQ(got.x, layer_arith::round_away(20 / z) - 4);
  EXPECT_EQ(got.y, layer_arith::round_away(-20 / zv) + 2);
}

TEST_F(glue_fixture, the_fitting_size_shows_the_picture_or_the_mask) {
  add_layers(1, 1);
  int w = 1000, h = 600;
  // Both arguments are read and written: the height passed in gives the bars' share, 600 - 506 =
  // 94, which is added to the picture's 32.
  glue.fit_window_size(w, h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32 + 94);  // the bars and one row
  // The crop mask decides, and the pan is left alone.
  s.set_pan({7, 7});
  s.toggle_mask();
  s.set_mask_type(vkr::state::mask_crop);
  s.set_mask_size(720, 576);
  s.set_mask_transforms_enabled(false);
  // Set again because the call before overwrote both, and the bars' height is derived from the
  // height passed in.
  w = 1000, h = 600;
  glue.fit_window_size(w, h);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576 + 94);
  EXPECT_EQ(s.pan(), (math::point2<double>{7, 7}));
  // Nothing visible: nothing to fit.
  s.toggle_mask();
  // The mask is switched off first, since it would otherwise decide the size with no picture
  // visible.
  s.layer_at(0).visible = false;
  w = 1000, h = 600;
  glue.fit_window_size(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(glue_fixture, reset_pan_and_zoom_fits_the_viewer_or_the_crop_mask) {
  add_layers(1, 1);
  // Stores the viewer's size, 1000 by 600 - 20 - 74 = 506, which the fitting calls below take from
  // the glue.
  glue.dispatch_main_mouse({0, 0}, {1000, 600});
  state_testing::fake_shell shell2;
  state_testing::fake_layers ops2;
  // A second state with the same layer is zoomed directly with the size expected, so the test
  // needs no zoom percentages of its own. It has its own fakes so that the two share nothing.
  vkr::state twin{&shell2, &ops2};
  twin.add_layer(state_testing::timed_layer(0, 100), false);
  s.set_pan({5, 5});
  twin.set_pan({5, 5});
  glue.reset_pan_and_zoom();
  twin.zoom_to_fit(1000, 506);
  EXPECT_EQ(s.pan(), twin.pan());
  EXPECT_EQ(s.zoom_percent(), twin.zoom_percent());
  glue.reset_pan_and_zoom();  // already reset: zooms to fit
  twin.zoom_to_fit(1000, 506);
  EXPECT_EQ(s.zoom_percent(), twin.zoom_percent());
  // Without this, the comparisons above would also pass if neither state had zoomed at all.
  EXPECT_NE(s.zoom_percent(), 100);
  // The crop mask limits the size fitted into.
  s.toggle_mask();
  s.set_mask_type(vkr::state::mask_crop);
  s.set_mask_size(128, 48);
  s.set_mask_transforms_enabled(false);
  // Fitting to the window ignores the crop mask, even while it is on.
  glue.zoom_fit_window();  // fitted to the viewer again
  EXPECT_EQ(s.zoom_percent(), twin.zoom_percent());
  // Back to the reset zoom, so that the next call takes the fitting path; the twin is reset too
  // before it is fitted to the mask's size.
  s.reset_zoom_factor();
  glue.reset_pan_and_zoom();
  twin.reset_zoom_factor();
  twin.zoom_to_fit(128, 48);
  EXPECT_EQ(s.zoom_percent(), twin.zoom_percent());
  glue.zoom_fit_mask();
  EXPECT_EQ(s.zoom_percent(), twin.zoom_percent());
}

TEST_F(glue_fixture, the_strip_marks_the_work_area_and_the_current_frame) {
  s.set_length(100, false);
  s.set_work_area_in(10);
  s.set_work_area_out(90);
  s.set_current_frame(50);
  // 101 pixels for a length of 100 put the marks tested at the x of their frame number. With 10
  // lines, the strip of 3 covers y from 7 to 9.
  img::image canvas("BGRAZ", 8, 101, 10);
  glue.draw_timeline_markers(canvas);
  // The planes are stored blue first, so they are read from 2 down to 0 to give red, green, blue.
  const auto pixel = [&](int x, int y) {
    const std::size_t i = static_cast<std::size_t>(y) * 101 + x;
    return std::vector<int>{canvas.planes[2][i], canvas.planes[1][i], canvas.planes[0][i]};
  };
  for (int y = 7; y < 10; ++y) {
    EXPECT_EQ(pixel(0, y), (std::vector<int>{74, 96, 120}));
    EXPECT_EQ(pixel(10, y), (std::vector<int>{81, 195, 193}));
    EXPECT_EQ(pixel(90, y), (std::vector<int>{81, 195, 193}));
    EXPECT_EQ(pixel(50, y), (std::vector<int>{250, 173, 22}));
    // The current frame's mark does not spread to the pixel on its right.
    EXPECT_EQ(pixel(51, y), (std::vector<int>{74, 96, 120}));
  }
  // The line just above the strip must stay untouched.
  EXPECT_EQ(pixel(50, 6), (std::vector<int>{0, 0, 0}));
}

// Rates are in hundredths of a frame per second: 2500 is 25 frames, 40 ms each, and 15 ms spent
// leave 25. 2997 gives 33 ms, and it waits although its CPU setting is 0, because the window is in
// the background; in the foreground that setting waits for nothing.
TEST_F(glue_fixture, the_frame_wait_follows_the_rate) {
  struct row {
    std::int32_t fps;
    std::uint32_t spent;
    bool foreground;
    std::int32_t cpu_use;
    vkr::app::frame_wait_plan::on wait;
    std::uint32_t ms;
  } rows[] = {
      {2500, 15, true, 1, vkr::app::frame_wait_plan::on::messages, 25},
      {500, 0, true, 1, vkr::app::frame_wait_plan::on::messages, 100},  // taken at 10
      {2997, 0, false, 0, vkr::app::frame_wait_plan::on::messages, 33},
      {2500, 40, true, 1, vkr::app::frame_wait_plan::on::nothing, 0},
      {2500, 0, true, 0, vkr::app::frame_wait_plan::on::nothing, 0},  // spins
  };
  for (const row& r : rows) {
    s.set_fps(r.fps);
    s.set_vsync_cpu_use(r.cpu_use);
    const vkr::app::frame_wait_plan p = glue.frame_wait(r.spent, 0, r.foreground);
    EXPECT_EQ(p.wait, r.wait) << r.fps << " " << r.spent;
    EXPECT_EQ(p.ms, r.ms) << r.fps << " " << r.spent;
  }
  // The external output case is checked on the planning function itself, not through the glue.
  EXPECT_EQ(vkr::app::plan_frame_wait(2500, 10, 4, true, 0, true).wait,
            vkr::app::frame_wait_plan::on::external_output);
}

TEST_F(glue_fixture, the_tick_plays_and_keeps_the_panel_on_its_tab) {
  add_layers(1, 1);
  fake_property_panel panel;
  panel.s = &s;
  vkr::app::glue_panels p;
  p.property_panel = &panel;
  glue.set_panels(p);
  s.set_fps(2500);
  s.set_current_frame(0);
  s.play_forward();
  EXPECT_TRUE(glue.is_playing());
  // 0.2 seconds at 25 frames per second is about five frames, but only an advance is checked, not
  // its size.
  glue.tick_playback(0.2, false);
  EXPECT_GT(s.current_frame(), 0.0);
  EXPECT_EQ(panel.syncs, 1);
  glue.select_tab(4);
  // With a panel present the tab goes to the panel, whose fake records it and stores it in the
  // state.
  EXPECT_EQ(panel.selected, (std::vector<std::int32_t>{4}));
}

TEST_F(glue_fixture, the_commands_run_through_the_glue) {
  // Returns each key as its own text, so no string table is needed.
  vkr::command_registry commands{
      [](std::string_view key) { return std::u16string(key.begin(), key.end()); }};
  // The glue is passed twice because it serves as both the window's interface and the tabs'
  // interface.
  vkr::register_main_commands(commands, s, glue, glue);
  // Without a panel the tab steps only store the tab.
  s.set_pp_tab(7);
  ASSERT_TRUE(commands.execute_command("pp_next_tab"));
  // Tab 7 is the last one: the next step wraps to 0, and the step back wraps to 7.
  EXPECT_EQ(s.pp_tab(), 0);
  ASSERT_TRUE(commands.execute_command("pp_prev_tab"));
  EXPECT_EQ(s.pp_tab(), 7);

  ASSERT_TRUE(commands.execute_command("new_text_layer"));
  EXPECT_EQ(texts_asked, (std::vector<std::string>{""}));
  ASSERT_EQ(s.layer_count(), 1u);
  confirm_text = false;
  // A cancelled dialog still counts as an executed command; it just adds no layer.
  ASSERT_TRUE(commands.execute_command("new_text_layer"));
  EXPECT_EQ(s.layer_count(), 1u);

  const bool shown = s.pp_visible();
  ASSERT_TRUE(commands.execute_command("toggle_property_panel"));
  EXPECT_NE(s.pp_visible(), shown);
  EXPECT_EQ(commands.is_command_checked("toggle_property_panel"), s.pp_visible());
  ASSERT_TRUE(commands.execute_command("toggle_metadata_viewer"));
  EXPECT_TRUE(s.metadata_visible());
  EXPECT_TRUE(commands.is_command_checked("toggle_metadata_viewer"));

  glue.set_picked_color({255, 12, 34, 56});
  ASSERT_TRUE(commands.execute_command("internal_copy_color"));
  std::string text;
  ASSERT_TRUE(vkr::platform::get_clipboard_text(text));
  // The first component, 255, is left out of the copied text.
  EXPECT_EQ(text, "12 34 56");

  s.set_length(100, false);
  s.set_work_area_in(20);
  s.set_work_area_out(60);
  ASSERT_TRUE(commands.execute_command("timeline_trim_to_workarea"));
  // 60 - 20 = 40 frames remain, and the work area moves with them to start at 0.
  EXPECT_EQ(s.length(), 40);
  EXPECT_EQ(s.work_area_in(), 0);
  EXPECT_EQ(s.work_area_out(), 40);
}

TEST_F(glue_fixture, channel_buttons_and_layer_paths) {
  glue.click_channel_button(1, false);
  EXPECT_TRUE(s.is_channel_shown(1));
  EXPECT_FALSE(s.is_channel_shown(2));
  {
    // With Shift held the button cycles its channel's mode instead.
    test::held_modifiers shift;
    shift.bits = vkr::platform::mod_shift;
    // The expected view comes from cycling the same channel directly on the state. Both runs must
    // start from this view, so it is restored between them.
    const std::int32_t before = s.view_type();
    glue.click_channel_button(0);
    const std::int32_t cycled = s.view_type();
    s.set_view_type(before);
    s.cycle_channel_mode(0);
    EXPECT_EQ(s.view_type(), cycled);
    s.set_view_type(before);
  }
  // Channels run from 0 to 5, so 6 and -1 are the nearest values outside; the channel shown before
  // must stay shown.
  glue.click_channel_button(6, false);  // no such button
  glue.click_channel_button(-1, true);
  EXPECT_TRUE(s.is_channel_shown(1));
  EXPECT_EQ(glue.selected_layer_path(), "");
  EXPECT_EQ(glue.selected_layer_frame_path(true), "");
  add_layers(2, 2);
  s.layer_select_all();
  // A path is given only for exactly one selected layer, so two give an empty one, as none did
  // above.
  EXPECT_EQ(glue.selected_layer_path(), "");  // two selected
  EXPECT_FALSE(glue.any_layer_has_audio());
  glue.new_composition();
  EXPECT_EQ(s.layer_count(), 0u);
}

}  // namespace
