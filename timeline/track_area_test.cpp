// The track rows on a 941-pixel window over a 100-frame composition (7 pixels a frame, frame
// 0 at x 164, rows from y 68): scrolling, the cache strip, hot spots, selection clicks, drags,
// the wheel and the menus.
#include "timeline/track_area.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "commands/command_registry.h"
#include "foundation/string_table.h"
#include "shell/ui/interface_core.h"
#include "shell/ui/ui_test_kit.h"
#include "state/stack_test_support.h"
#include "state/state.h"
#include "state/state_test_support.h"
#include "timeline/track_drags.h"
#include "timeline/track_menus.h"

namespace vkr::timeline {
namespace {

// These three belong together: the width less 150 and 90 leaves 701 ruler columns, which gives 100
// frames 7 pixels each, and L must equal the ruler's left edge for this origin. Changing one
// shifts the pixel positions in the tests below.
const ui::point origin{470, 0};
constexpr int width = 941;
constexpr int L = 164;

// The middle of row k's live band.
int row_y(int k) { return 68 + 20 * k + 5; }
// Each x lies well inside its column: numbers run from L - 88 to L - 67, eyes from L - 66 to L -
// 45, effects from L - 22 to L - 1.
constexpr int number_x = L - 80, eye_x = L - 56, effect_x = L - 10;

// The declaration order matters: the state takes pointers to the two fakes and the area keeps a
// reference to the state, so each must be built after what it uses and destroyed before it.
struct track_fixture : ::testing::Test {
  state_testing::fake_shell shell;
  state_testing::fake_layers layer_ops;
  vkr::state s{&shell, &layer_ops};
  track_area area{s, 67, vkr::platform::cursor_shape{}};
  ui::point size{width, 600};
  test::held_modifiers keys;

  // Gives n layers over 100 frames, then clears the selection so that a test starts from the one
  // it sets itself.
  void make(int n) {
    state_testing::fill(s, n);
    s.set_length(100, false);
    s.layer_select_none();
  }
  // Has to precede press, click, wheel and tooltip calls: the area acts on the row, hot spot and
  // layout recorded by its last hit test. The same call also brings the first shown row up to
  // date.
  ui::mouse_handler* hit(ui::point p) { return area.hit_test(p, origin, size); }
  // A press and, when it starts no drag, its click.
  void click_at(ui::point p, int button = ui::left_button, bool twice = false) {
    // A failure here leaves only this helper; the calling test runs on.
    ASSERT_EQ(hit(p), &area);
    // A press on an eye answers press_drag_on_move, which is not press_drag, so it still ends in a
    // click here.
    if (area.press(button, p, twice) != ui::press_drag) area.click(button, p, twice);
  }
  std::set<std::int32_t> selection() const { return s.selection(); }
};

// Plane 2 holds red and plane 0 blue, so the order is turned round to give red, green, blue. The
// index is y * width + x without a bounds check; x and y must lie on the canvas.
std::tuple<int, int, int> rgb(const img::image& c, int x, int y) {
  const std::size_t at = std::size_t(y) * std::size_t(c.width) + std::size_t(x);
  return {c.planes[2][at], c.planes[1][at], c.planes[0][at]};
}

TEST_F(track_fixture, SingleSelectionBelowTheViewScrollsItSeveralDoNot) {
  make(10);
  size = {width, 67 + 3 * 20 + 5};  // three rows fit
  // The point lies on no row, yet the hit test still counts the rows that fit and scrolls to the
  // selection.
  hit({0, 0});
  EXPECT_EQ(area.rows_shown(), 3);
  EXPECT_EQ(area.first_row(), 0);
  s.select_layer(7);
  hit({0, 0});
  // The view moves no further than needed: with three rows shown, layer 7 is in the bottom row
  // when the first is 7 - 3 + 1 = 5.
  EXPECT_EQ(area.first_row(), 5);  // 7 in the bottom row
  s.select_layer(1);
  hit({0, 0});
  // Layer 1 lies above the view, so it becomes the top row.
  EXPECT_EQ(area.first_row(), 1);
  s.select_layer(8);
  // With 8 and 9 both selected there is no single layer to follow, so the view stays on rows 1 to
  // 3 although neither is shown.
  s.toggle_layer_selected(9);
  hit({0, 0});
  EXPECT_EQ(area.first_row(), 1);
  // The paint keeps the same rule from the canvas size.
  s.select_layer(9);
  auto canvas = test::blank_canvas(width, size.y);
  area.paint(canvas, origin);
  // 9 - 3 + 1 = 7, which is also the last first row ten layers allow.
  EXPECT_EQ(area.first_row(), 7);
}

TEST_F(track_fixture, CacheStripMapsColumnsToFramesOfEveryPass) {
  make(1);
  track_info& l = s.layer_at(0);
  l.kind = track_info::st_sequence;
  l.source_frame_count = 4;
  l.length_scale = 2;    // 8 frames, 14 pixels a source frame
  l.start_frame = 10;    // x 234
  // One pass is 4 * 2 = 8 frames, so the out point is 10 + 2.5 * 8 = 30, and the started third
  // pass is still drawn in full, to 10 + 3 * 8 = 34.
  l.out_fraction = 2.5;  // out frame 30 (x 374); three passes end at 34 (x 402)
  l.frame_states = {track_info::fs_available, track_info::fs_missing, track_info::fs_failed,
                    track_info::fs_available};
  ASSERT_EQ(l.loop_end(), 34);
  auto canvas = test::blank_canvas(width, 200);
  area.paint(canvas, origin);
  // The cache strip lies low in the row; 18 pixels below the row's top is inside it, while 10
  // pixels below, probed at the end, is plain bar.
  const int y = 68 + 18;
  // Blue is an available frame, red a failed one and grey an available one past the out point;
  // loops is the bar's own colour in the repeated passes.
  const std::tuple<int, int, int> blue{48, 71, 98}, red{119, 20, 24}, grey{83, 83, 86},
      loops{65, 86, 115};
  struct probe {
    int x;
    std::tuple<int, int, int> expected;
  };
  // A column's offset becomes a source frame in three steps. For 150: 150 / 7 = 21.4 frames, less
  // two passes of 8 leaves 5.4, and 5.4 / 2 = 2.7 falls in source frame 2, the failed one.
  const probe probes[] = {
      {234 + 1, blue},    // pass 1, frame 0 (x 234 is the outline)
      {234 + 13, blue},   // still frame 0
      {234 + 28, red},    // frame 2 failed
      {234 + 42, blue},   // frame 3
      {234 + 56, blue},   // pass 2 starts on frame 0
      {234 + 150, red},   // pass 3, frame 2 (d = 21.4)
      {234 + 164, grey},  // pass 3, frame 3, past the out point
  };
  for (const auto& p : probes) EXPECT_EQ(rgb(canvas, p.x, y), p.expected) << p.x;
  // A missing frame leaves the bar's own colour: the body in the first pass, loops after.
  EXPECT_EQ(rgb(canvas, 234 + 16, y), (std::tuple<int, int, int>{43, 62, 84}));
  // Offset 72 is 10.3 frames in, 2.3 into the second pass, so it shows source frame 1 again, the
  // missing one.
  EXPECT_EQ(rgb(canvas, 234 + 72, y), loops);
  // Above the strip the bar shows no cache colour.
  EXPECT_EQ(rgb(canvas, 234 + 28, 68 + 10), (std::tuple<int, int, int>{43, 62, 84}));
}

TEST_F(track_fixture, StillLayersShowTheirWholeStateAndNoSourceShowsRed) {
  make(2);
  s.layer_at(0).kind = track_info::st_text;  // nothing held yet
  s.layer_at(1).kind = 15;                   // no known source
  auto canvas = test::blank_canvas(width, 200);
  area.paint(canvas, origin);
  // Only the colour for available frames is ruled out here; the test leaves open what the strip of
  // an empty text layer shows instead.
  EXPECT_NE(rgb(canvas, 300, 68 + 18), (std::tuple<int, int, int>{48, 71, 98}));
  EXPECT_EQ(rgb(canvas, 300, 88 + 18), (std::tuple<int, int, int>{119, 20, 24}));
}

TEST_F(track_fixture, SelectedLayerShowsItsBarBeyondTheRulerInTheMargins) {
  make(2);
  s.layer_at(0).start_frame = -30;  // x from L - 210
  s.layer_at(1).start_frame = 30;   // ends at frame 130, x L + 910
  // The canvas is 941 wide, so both probes stay on it: L - 150 is x 14, left of the number column,
  // and L + 760 is x 924, past the ruler's end at 864.
  auto canvas = test::blank_canvas(width, 200);
  area.paint(canvas, origin);
  const std::tuple<int, int, int> none{0, 0, 0}, band{46, 62, 81};
  // Checked before anything is selected: both paints use the same canvas, so only this order shows
  // that the bands come from the selection.
  EXPECT_EQ(rgb(canvas, L - 150, 68 + 10), none);
  EXPECT_EQ(rgb(canvas, L + 760, 88 + 10), none);
  s.select_layer(0);
  s.toggle_layer_selected(1);
  area.paint(canvas, origin);
  EXPECT_EQ(rgb(canvas, L - 150, 68 + 10), band);
  EXPECT_EQ(rgb(canvas, L + 760, 88 + 10), band);
  EXPECT_EQ(rgb(canvas, L - 150, 88 + 10), none);  // the second layer starts on the ruler
}

TEST(TrackHotSpot, InWinsOverOutWhichWinsOverBody) {
  // At one pixel a frame the in and out points are 2 pixels apart, so their grab zones overlap and
  // the precedence shows.
  auto g = track_layout::make(origin, width, 700);  // one pixel a frame
  track_info l = state_testing::timed_layer(10, 8);
  l.out_fraction = 0.25;  // in frame 10 (x 174), out frame 12 (x 176)
  ASSERT_EQ(l.out_frame(), 12);
  // The in point at 174 is caught from 170 to 176, which covers the out point's own column; the
  // out point keeps only 177 and 178. The body then runs on past the out point, up to but not
  // including x 182, where the eight frames end.
  const std::pair<int, track_hot_spot> cases[] = {
      {L - 89, track_none},
      {L - 88, track_number},
      {L - 67, track_number},
      {L - 66, track_visible},
      {L - 45, track_visible},
      {L - 44, track_audible},
      {L - 22, track_effect},
      {L - 1, track_effect},
      {L, track_background},
      {169, track_background},
      {170, track_in},
      {174, track_in},
      {176, track_in},
      {177, track_out},
      {178, track_out},
      {179, track_body},
      {181, track_body},
      {182, track_background},
      {L + 700, track_background},
      {L + 701, track_none},
  };
  for (const auto& [x, h] : cases) EXPECT_EQ(find_track_hot_spot(g, &l, x), h) << x;
  // Column 174 is the in point when the layer is given; without one it can only be background.
  EXPECT_EQ(find_track_hot_spot(g, nullptr, 174), track_background);
}

TEST_F(track_fixture, ClicksSelectWithCtrlAndShift) {
  make(10);
  const unsigned shift = vkr::platform::mod_shift, ctrl = vkr::platform::mod_ctrl;
  using sel = std::set<std::int32_t>;
  struct row {
    sel before;
    unsigned keys;
    int k;
    sel after;
  };
  // Shift fills the whole span from the lowest to the highest of the old selection and the clicked
  // row. Ctrl flips the clicked row alone and wins when both are held. With nothing selected,
  // Shift acts as a plain click.
  const row table[] = {
      {{2, 5}, shift, 7, {2, 3, 4, 5, 6, 7}},
      {{2, 5}, shift, 0, {0, 1, 2, 3, 4, 5}},
      {{2, 5}, ctrl, 5, {2}},
      {{2, 5}, ctrl, 3, {2, 3, 5}},
      {{2, 5}, ctrl | shift, 3, {2, 3, 5}},
      {{2, 5}, ctrl | shift, 2, {5}},
      {{2, 5}, 0, 3, {3}},
      {{}, shift, 4, {4}},
  };
  for (const auto& r : table) {
    s.layer_select_none();
    // Toggling adds to the selection, where select_layer would replace it and leave only the last.
    for (auto i : r.before) s.toggle_layer_selected(i);
    keys.bits = r.keys;
    click_at({number_x, row_y(r.k)});
    EXPECT_EQ(selection(), r.after) << r.k << " keys " << r.keys;
  }
  // On the body Ctrl starts no drag: it takes a selected layer out.
  s.layer_select_none();
  s.toggle_layer_selected(2);
  s.toggle_layer_selected(5);
  keys.bits = ctrl;
  ASSERT_EQ(hit({500, row_y(5)}), &area);
  ASSERT_EQ(area.hot_spot(), track_body);
  // The answer has to be press_click, or the click that takes the layer out would never follow.
  EXPECT_EQ(area.press(ui::left_button, {500, row_y(5)}, false), ui::press_click);
  area.click(ui::left_button, {500, row_y(5)}, false);
  EXPECT_EQ(selection(), sel{2});
}

TEST_F(track_fixture, BodyDragMovesInTimeLiveAndInTheStackOnReleaseThenUndoes) {
  make(5);
  s.select_layer(1);
  const ui::point p{400, row_y(1)};
  ASSERT_EQ(hit(p), &area);
  ASSERT_EQ(area.press(ui::left_button, p, false), ui::press_drag);
  auto drag = area.create_drag_handler(ui::left_button, p);
  // One selected layer gets this handler, which can also reorder the stack; several get
  // ta_body_drag_handler2, which only shifts them in time.
  ASSERT_TRUE(std::dynamic_pointer_cast<ta_body_drag_handler>(drag));
  drag->begin(p);
  const ui::point to{p.x + 21, p.y + 40};  // three frames, two rows
  drag->move(to);
  EXPECT_EQ(s.layer_at(1).start(), 3);  // live
  // The stack order waits for the release, so row numbers stay valid while the drag is under way.
  EXPECT_EQ(state_testing::names(s), "0 1 2 3 4 ");
  // The band straddles the bottom edge of the second row below, from frame 3.
  auto canvas = test::blank_canvas(width, 300);
  drag->paint(to, canvas);
  // Row 1 begins at y 88; two rows lower plus 14 gives 142, the band's top edge.
  const int band_top = 88 + 40 + 14;
  EXPECT_EQ(rgb(canvas, L + 21, band_top), (std::tuple<int, int, int>{108, 193, 249}));
  EXPECT_EQ(rgb(canvas, L + 30, band_top + 4), (std::tuple<int, int, int>{0, 0, 0}));
  EXPECT_EQ(rgb(canvas, L + 30, band_top + 8), (std::tuple<int, int, int>{47, 85, 126}));
  drag->end(to);
  EXPECT_EQ(state_testing::names(s), "0 2 3 1 4 ");
  // The selection holds indices, so it has to follow the layer from 1 to its new place at 3.
  EXPECT_EQ(selection(), (std::set<std::int32_t>{3}));
  EXPECT_EQ(s.layer_at(3).start(), 3);
  ASSERT_TRUE(s.can_undo());
  // The time shift and the reorder count as one step: a single undo takes back both.
  s.undo();
  EXPECT_EQ(state_testing::names(s), "0 1 2 3 4 ");
  EXPECT_EQ(s.layer_at(1).start(), 0);
}

TEST_F(track_fixture, BodyDragPastTheLastLayerKeepsTheShiftAndCancelPutsItBack) {
  make(3);
  s.select_layer(1);
  const ui::point p{400, row_y(1)};
  hit(p);
  area.press(ui::left_button, p, false);
  auto drag = area.create_drag_handler(ui::left_button, p);
  drag->begin(p);
  // 60 pixels down is three rows, to row 4 of a three-layer stack. The reorder is dropped, but the
  // shift of -14 / 7 = -2 frames is kept, and a start before frame 0 is allowed.
  drag->end({p.x - 14, p.y + 60});
  EXPECT_EQ(state_testing::names(s), "0 1 2 ");
  EXPECT_EQ(s.layer_at(1).start(), -2);
  ASSERT_TRUE(s.can_undo());

  hit(p);
  drag = area.create_drag_handler(ui::left_button, p);
  drag->begin(p);
  // The second drag starts from the kept -2, so ten frames give 8, and cancelling returns to -2,
  // not to 0.
  drag->move({p.x + 70, p.y});
  EXPECT_EQ(s.layer_at(1).start(), 8);
  drag->cancel();
  EXPECT_EQ(s.layer_at(1).start(), -2);
}

TEST_F(track_fixture, SeveralSelectedMoveTogetherWithOneUndo) {
  make(4);
  s.toggle_layer_selected(0);
  s.toggle_layer_selected(2);
  const ui::point p{400, row_y(2)};
  hit(p);
  ASSERT_EQ(area.press(ui::left_button, p, false), ui::press_drag);
  auto drag = area.create_drag_handler(ui::left_button, p);
  ASSERT_TRUE(std::dynamic_pointer_cast<ta_body_drag_handler2>(drag));
  drag->begin(p);
  // The 30 pixels of height have no effect on a group; 35 / 7 = 5 frames go to both selected
  // layers and the one between them stays.
  drag->end({p.x + 35, p.y + 30});
  EXPECT_EQ(s.layer_at(0).start(), 5);
  EXPECT_EQ(s.layer_at(1).start(), 0);
  EXPECT_EQ(s.layer_at(2).start(), 5);
  EXPECT_EQ(state_testing::names(s), "0 1 2 3 ");
  s.undo();
  EXPECT_EQ(s.layer_at(0).start(), 0);
  EXPECT_EQ(s.layer_at(2).start(), 0);
}

TEST_F(track_fixture, InOutAndContentDragsTrimAndShiftThenCancel) {
  make(1);
  const ui::point in{L, row_y(0)}, out{L + 700, row_y(0)};
  hit(in);
  ASSERT_EQ(area.hot_spot(), track_in);
  EXPECT_EQ(area.cursor(in), area.cursor(out));
  auto drag = area.create_drag_handler(ui::left_button, in);
  drag->begin(in);
  drag->move({in.x + 70, in.y});
  EXPECT_EQ(s.layer_at(0).in_point(), 10);
  drag->cancel();
  EXPECT_EQ(s.layer_at(0).in_point(), 0);

  hit(out);
  ASSERT_EQ(area.hot_spot(), track_out);
  drag = area.create_drag_handler(ui::left_button, out);
  drag->begin(out);
  // An end without a move before it still applies the full distance: 100 - 140 / 7 = 80.
  drag->end({out.x - 140, out.y});
  EXPECT_EQ(s.layer_at(0).out_point(), 80);

  const ui::point body{400, row_y(0)};
  hit(body);
  // The middle button slides the trimmed range along the layer: in and out points move together
  // while the layer's start stays put.
  ASSERT_EQ(area.press(ui::middle_button, body, false), ui::press_drag);
  drag = area.create_drag_handler(ui::middle_button, body);
  drag->begin(body);
  drag->move({body.x + 35, body.y});
  EXPECT_EQ(s.layer_at(0).in_point(), 5);
  EXPECT_EQ(s.layer_at(0).out_point(), 85);
  EXPECT_EQ(s.layer_at(0).start(), 0);
  // Distances count from where the drag began, not from the last move. Ten frames back from 0 and
  // 80 would put the in point at -10; it is held at 0 and the out point with it at 80, so the
  // trimmed length survives.
  drag->move({body.x - 70, body.y});  // the in point stops at the layer's first frame
  EXPECT_EQ(s.layer_at(0).in_point(), 0);
  EXPECT_EQ(s.layer_at(0).out_point(), 80);
}

TEST_F(track_fixture, VisibilitySweepFollowsThePointerAndBacksOutPast40Pixels) {
  make(6);
  // One layer starts hidden so that restoring saved states can be told apart from showing every
  // layer.
  s.layer_at(5).visible = false;
  const ui::point p{eye_x, row_y(1)};
  hit(p);
  ASSERT_EQ(area.hot_spot(), track_visible);
  // The drag waits for movement, which leaves a still press on the eye free to be a click.
  ASSERT_EQ(area.press(ui::left_button, p, false), ui::press_drag_on_move);
  auto drag = area.create_drag_handler(ui::left_button, p);
  ASSERT_TRUE(drag);
  drag->begin(p);
  auto shown = [&] {
    std::string t;
    // One letter a layer, top first: v for visible, a dash for hidden.
    for (std::size_t i = 0; i < s.layer_count(); ++i) t += s.layer_at(i).visible ? 'v' : '-';
    return t;
  };
  drag->move({p.x, p.y + 40});  // (40 + 9) / 19 = 2: rows 1 to 3
  EXPECT_EQ(shown(), "v---v-");
  drag->move({p.x, p.y + 19});  // row 3 back to its saved state
  EXPECT_EQ(shown(), "v--vv-");
  // 41 pixels sideways is past the limit and gives every row its saved state, even the pressed
  // one; 40 still counts, so coming back resumes the sweep.
  drag->move({p.x + 41, p.y + 19});
  EXPECT_EQ(shown(), "vvvvv-");
  drag->move({p.x - 40, p.y + 19});
  EXPECT_EQ(shown(), "v--vv-");
  drag->move({p.x, p.y - 20});  // (-20 - 9) / 19 = -1: rows 1 and 0
  EXPECT_EQ(shown(), "--vvv-");
  drag->cancel();
  EXPECT_EQ(shown(), "vvvvv-");
}

TEST_F(track_fixture, EyeClicksAndTheWheelStepOpacityAndAlphaMode) {
  make(2);
  track_info& l = s.layer_at(1);
  l.opacity = 25;
  const ui::point eye{eye_x, row_y(1)};
  hit(eye);
  int seen[3];
  for (int& v : seen) {
    // One notch of 120 is 10 points of opacity: 25, 15, 5, then 0 rather than -5, and reaching 0
    // also hides the layer.
    area.wheel(eye, -120, 1);  // towards the user
    v = l.opacity;
  }
  EXPECT_EQ((std::vector<int>(seen, seen + 3)), (std::vector<int>{15, 5, 0}));
  EXPECT_FALSE(l.visible);
  area.wheel(eye, -120, 1);
  EXPECT_EQ(l.opacity, 0);
  area.wheel(eye, 120, 1);  // a hidden layer comes back at 10
  EXPECT_TRUE(l.visible);
  EXPECT_EQ(l.opacity, 10);
  // Two notches, negated, take 20 from 10; the result is held at 0 and the layer hides again.
  area.wheel(eye, 240, 0);  // horizontal: negated
  EXPECT_EQ(l.opacity, 0);
  EXPECT_FALSE(l.visible);

  // A click on the eye of a hidden layer at 0 shows it at 100 and selects it.
  click_at(eye);
  EXPECT_TRUE(l.visible);
  EXPECT_EQ(l.opacity, 100);
  EXPECT_EQ(selection(), (std::set<std::int32_t>{1}));

  const ui::point fx{effect_x, row_y(1)};
  hit(fx);
  ASSERT_EQ(area.hot_spot(), track_effect);
  area.wheel(fx, 120, 1);
  EXPECT_EQ(l.alpha_mode, img::alpha_type::ignore);
  area.wheel(fx, -120, 1);
  EXPECT_EQ(int(l.alpha_mode), 1);
  // Five notches down from 1 would reach 6; the mode stops at 3 and does not wrap.
  area.wheel(fx, -600, 1);
  EXPECT_EQ(int(l.alpha_mode), 3);
}

TEST_F(track_fixture, WheelAndScrollBarMoveTheViewAndASingleSelectionAlong) {
  make(10);
  size = {width, 67 + 3 * 20 + 5};
  s.select_layer(0);
  const ui::point body{400, row_y(0)};
  hit(body);
  area.wheel(body, -120, 1);  // down one row: the selection in the top row moves along
  EXPECT_EQ(area.first_row(), 1);
  EXPECT_EQ(selection(), (std::set<std::int32_t>{1}));
  // Twenty rows are asked for, but ten layers with three shown allow 7 at most.
  area.wheel(body, -120 * 20, 1);
  EXPECT_EQ(area.first_row(), 7);
  area.wheel(body, 120, 1);
  EXPECT_EQ(area.first_row(), 6);
  // Layer 7 is still among rows 6 to 8, so the selection does not move.
  EXPECT_EQ(selection(), (std::set<std::int32_t>{7}));

  // The scroll bar: x from 470 + 350 + 49, y from 67 to 67 + 62.
  const ui::point top{870, 67};
  auto* bar = hit(top);
  ASSERT_NE(bar, nullptr);
  // The bar answers with its own handler, so presses on it never reach the rows.
  ASSERT_NE(bar, &area);
  EXPECT_EQ(area.scroll_bar_rect(), (math::rect{869, 67, 882, 129}));
  EXPECT_EQ(bar->press(ui::left_button, top, false), ui::press_drag);
  auto drag = bar->create_drag_handler(ui::left_button, top);
  drag->begin(top);
  drag->move(top);
  EXPECT_EQ(area.first_row(), 0);
  EXPECT_EQ(selection(), (std::set<std::int32_t>{2}));  // the bottom shown row
  // One pixel above the bar's bottom edge gives row 6, and the selection, now above the view,
  // moves to the new top row.
  drag->end({870, 128});
  EXPECT_EQ(area.first_row(), 6);
  EXPECT_EQ(selection(), (std::set<std::int32_t>{6}));
}

TEST_F(track_fixture, RightClicksSelectThenShowTheMenus) {
  make(3);
  test::menu_script menus;
  vkr::command_registry commands([](std::string_view k) { return translate(k); });
  int ran = 0;
  // The only command registered, so it must be the only enabled entry in the body menu.
  commands.register_command(
      "layer_duplicate", [&] { ++ran; }, "");
  track_area with_commands{s, 67, std::nullopt, &commands};
  const ui::point body{400, row_y(2)};
  ASSERT_EQ(with_commands.hit_test(body, origin, size), &with_commands);
  // The answer is set beforehand because the menu opens and runs its command inside click.
  menus->choose = commands.command_text("layer_duplicate");
  ASSERT_EQ(with_commands.press(ui::right_button, body, false), ui::press_click);
  with_commands.click(ui::right_button, body, false);
  EXPECT_EQ(selection(), (std::set<std::int32_t>{2}));
  EXPECT_EQ(ran, 1);
  const auto& shown = menus->last();
  ASSERT_EQ(shown.size(), body_menu_commands.size());
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const std::string_view name = body_menu_commands[k];
    if (name.empty() || name == "-") {
      EXPECT_TRUE(shown[k].separator()) << k;
      continue;
    }
    EXPECT_EQ(shown[k].enabled, name == "layer_duplicate") << name;
  }

  // The effect menu marks the clicked layer's modes and applies to the selection.
  s.layer_at(0).blend_mode = img::blend_type(3);
  menus->choose = translate("blend_add");
  const ui::point fx{effect_x, row_y(0)};
  with_commands.hit_test(fx, origin, size);
  with_commands.click(ui::right_button, fx, false);
  EXPECT_EQ(selection(), (std::set<std::int32_t>{0}));
  const auto& effect = menus->last();
  // The sum follows the menu's groups: the five blend modes fill 0 to 4, so mode 3 is entry 3, and
  // 5 + 1 + 4 + 1 = 11 is the default alpha entry.
  ASSERT_EQ(effect.size(), 5u + 1 + 4 + 1 + 1 + 1 + 3);
  EXPECT_TRUE(effect[3].checked && effect[3].radio);
  EXPECT_EQ(effect[11].caption, translate("ta_set_default_alpha_ignore"));
  // The check mark above records mode 3, as it was when the menu opened; the chosen entry has
  // since set mode 1.
  EXPECT_EQ(int(s.layer_at(0).blend_mode), 1);
}

TEST_F(track_fixture, DoubleClicksOpenThePanelOnTheTextTabAndResetPoints) {
  make(2);
  s.layer_at(1).kind = track_info::st_text;
  ASSERT_FALSE(s.pp_visible());
  const ui::point body{400, row_y(1)};
  click_at(body, ui::left_button, true);
  EXPECT_TRUE(s.pp_visible());
  EXPECT_EQ(s.pp_tab(), 4);
  // The same double click closes the panel once it is open.
  click_at(body, ui::left_button, true);
  EXPECT_FALSE(s.pp_visible());

  s.layer_at(0).set_in_point(20);
  // Frame 20 lies at L + 20 * 7, where the in point now has to be grabbed.
  const ui::point in{L + 140, row_y(0)};
  click_at(in, ui::left_button, true);
  EXPECT_EQ(s.layer_at(0).in_point(), 0);
  EXPECT_EQ(selection(), (std::set<std::int32_t>{0}));
}

TEST_F(track_fixture, TooltipsNameTheSpotAndTheLayer) {
  make(1);
  hit({eye_x, row_y(0)});
  // The empty point does no harm: the text follows the spot recorded by the hit test.
  EXPECT_EQ(area.tooltip({}), translate("ta_hotspot_visible"));
  hit({L - 30, row_y(0)});  // no sound: no audibility spot
  EXPECT_EQ(area.tooltip({}), u"");
  hit({400, row_y(0)});
  const auto t = area.tooltip({});
  EXPECT_NE(t.find(u"\n\n" + translate("ta_hotspot_track_body")), std::u16string::npos);
  EXPECT_EQ(hit({400, 68 + 19}), nullptr);  // the line between rows
}

TEST_F(track_fixture, ThroughTheInterfaceADragMovesALayerAndAClickSelects) {
  make(5);
  test::fake_host host;
  host.size = {width, 600};
  host.timeline = true;
  host.layers = 5;
  host.stack_rows = 5;
  ui::panel_set panels;
  // A plain pointer: the area has to outlive the core, which it does as a fixture member.
  panels.track_area = &area;
  ui::interface_core core(host, panels);
  // Five rows under the strip: its top at 600 - 100 - 74, the rows from 494.
  const auto at = [](int k) { return 494 + 20 * k + 5; };
  core.button_pressed(ui::left_button, {number_x, at(4)}, false);
  core.button_released(ui::left_button, {number_x, at(4)});
  EXPECT_EQ(selection(), (std::set<std::int32_t>{4}));

  s.select_layer(1);
  core.button_pressed(ui::left_button, {400, at(1)}, false);
  core.pointer_moved({421, at(1) + 20});
  EXPECT_EQ(s.layer_at(1).start(), 3);
  // The shift is again measured from the press: 28 / 7 = 4 frames in all, not four more than the 3
  // already shown.
  core.pointer_moved({428, at(1) + 40});
  // The drop band over the rendered rows, under the second row below.
  core.render_canvas(width, 600, {0, 0}, {428, at(1) + 40}, false);
  EXPECT_EQ(rgb(core.canvas(), L + 28, 494 + 20 + 40 + 14),
            (std::tuple<int, int, int>{108, 193, 249}));
  core.button_released(ui::left_button, {428, at(1) + 40});
  EXPECT_EQ(state_testing::names(s), "0 2 3 1 4 ");
  EXPECT_EQ(s.layer_at(3).start(), 4);
  // Two presses took the pointer only once, and each capture must be matched by one release.
  EXPECT_EQ(host.captures, 1);
  EXPECT_EQ(host.releases, 1);
}

}  // namespace
}  // namespace vkr::timeline
