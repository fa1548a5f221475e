// The timeline strip: its geometry on the 940-pixel window, hot spots, drags and edits.
#include <gtest/gtest.h>

#include <tuple>

#include "shell/ui/focus.h"
#include "timeline/drags.h"
#include "timeline/edits.h"
#include "timeline/hot_spot.h"
#include "timeline/ruler.h"
#include "timeline/timeline_area.h"
#include "timeline/timeline_test_support.h"

namespace vkr::timeline {
namespace {

using testing::fake_model;

// A 940-pixel-wide client with the strip's origin at its centre: the strip's centre at x 514.
const ui::point origin{470, 0};
constexpr int width = 940;
// The same 48 is passed as the area's vertical offset, so a point at y lies on the ruler's centre
// line and y + n is n pixels below it.
constexpr int y = 48;

// Works the whole layout out for one window: the 940 pixels leave 790 usable, and the ruler itself
// takes 699 of them, from 164 to 863. 699 / 250 gives the 2.796 pixels per frame. The frame
// rectangle starts one pixel before the ruler, at 163.
TEST(Ruler, GeometryOf940PixelWindow) {
  const auto g = ruler_geometry::make(origin, width, 250);
  EXPECT_EQ(g.usable_width, 790);
  EXPECT_EQ(g.centre, (ui::point{514, 48}));
  EXPECT_EQ(g.frame_rect(), (math::rect{163, 39, 865, 58}));
  EXPECT_EQ(g.ruler_left, 164);
  EXPECT_DOUBLE_EQ(g.pixels_per_frame, 2.796);
  EXPECT_EQ(g.x_of(0), 164);
  EXPECT_EQ(g.x_of(250), 863);
  EXPECT_EQ(g.start_point(), (ui::point{164, 48}));
  EXPECT_EQ(g.end_point(), (ui::point{863, 48}));
  EXPECT_EQ(g.fps_edit_rect().x0, 88);
  EXPECT_EQ(g.fps_edit_rect().x1, 143);
  EXPECT_EQ(g.length_edit_rect().x0, 877);
  EXPECT_EQ(g.length_edit_rect().x1, 932);
}

TEST(Ruler, NearestFrameInvertsTheMappingAndClamps) {
  const auto g = ruler_geometry::make(origin, width, 250);
  // At more than one pixel a frame each frame has its own column, so going to a pixel and back
  // must return the same frame, the end position 250 included.
  for (int f : {0, 1, 77, 125, 249, 250}) EXPECT_EQ(g.nearest_frame(g.x_of(f)), f) << f;
  EXPECT_EQ(g.nearest_frame(0), 0);
  EXPECT_EQ(g.nearest_frame(5000), 250);
  // A window too narrow for the strip still gives a usable mapping.
  const auto tiny = ruler_geometry::make({10, 0}, 20, 250);
  // The 20 pixels are fewer than the 150 that the wide window loses to its margins, so a plain
  // subtraction would turn the scale negative. It has to stay above zero because the inverse
  // mapping divides by it.
  EXPECT_GT(tiny.pixels_per_frame, 0.0);
  EXPECT_EQ(tiny.nearest_frame(-100000), 0);
}

TEST(HotSpot, TableAndPrecedence) {
  struct row {
    std::int32_t n, in, out;
    double current;
    ui::point p;
    hot_spot want;
  };
  // Several rows place markers on top of each other to fix the order of the checks. In the last
  // one the scale is 699 / 10000, about 0.07 pixels a frame, so frames 100 and 101 both fall on x
  // 171.
  const row rows[] = {
      {250, 0, 250, 0, {164, y}, hot_work_in},  // start marker over the cursor
      {250, 0, 250, 250, {863, y}, hot_work_out},
      {250, 100, 200, 0, {164, y - 15}, hot_cursor},  // the cursor is taller than the ruler
      {250, 100, 200, 0, {164, y - 16}, hot_none},
      {250, 0, 250, 125, {514, y + 15}, hot_cursor},
      {250, 0, 250, 0, {158, y}, hot_start_handle},
      {250, 0, 250, 0, {870, y}, hot_end_handle},
      {250, 0, 250, 0, {500, y}, hot_work_area},
      {250, 0, 250, 0, {500, y + 9}, hot_ruler},  // below the work area, inside the frame
      {250, 100, 200, 0, {300, y}, hot_ruler},
      {250, 100, 200, 0, {300, y + 10}, hot_none},
      // A one-frame work area at a small scale: the end marker wins, so a drag moves the end.
      {10000, 100, 101, 0, {171, y}, hot_work_out},
  };
  for (const auto& r : rows) {
    const auto g = ruler_geometry::make(origin, width, r.n);
    EXPECT_EQ(find_hot_spot(g, r.in, r.out, r.current, r.p), r.want)
        << r.p.x << "," << r.p.y << " in " << r.in << " out " << r.out;
  }
}

TEST(Drags, TimeCursorScrubsCancelsVerticallyAndResumes) {
  for (bool setting : {false, true}) {
    fake_model m;
    m.frame = 100;
    m.forward = true;
    m.resume_setting = setting;
    // At 0.5 frames per pixel the 20 pixels from 300 to 320 are 10 frames, which takes the cursor
    // from 100 to 110.
    cursor_drag d(m, 0.5);
    d.begin({300, y});
    d.move({320, y});
    EXPECT_EQ(m.frame, 110);
    EXPECT_FALSE(m.forward);  // scrubbing pauses
    // 65 pixels off the press line is past the limit, so the frame goes back to the one at the
    // press. The drag stays alive, and the next move inside the limit scrubs again.
    d.move({320, y + 65});
    EXPECT_EQ(m.frame, 100);
    d.move({320, y - 64});  // exactly 64 still counts as inside
    EXPECT_EQ(m.frame, 110);
    // The release applies its own point: 40 pixels from the press are 20 frames, hence 120 and not
    // the 110 of the last move.
    d.end({340, y});
    EXPECT_EQ(m.frame, 120);
    // The fake logs play calls but no frame changes, so the log shows just whether playback was
    // resumed.
    EXPECT_EQ(m.log,
              setting ? std::vector<std::string>{"play_forward"} : std::vector<std::string>{});
  }
  fake_model m;
  m.frame = 100;
  m.backward = true;
  m.resume_setting = true;
  cursor_drag d(m, 0.5);
  d.begin({300, y});
  d.move({400, y});
  // Cancelling restores the frame of the press and still resumes playback, here in the backward
  // direction it had before.
  d.cancel();
  EXPECT_EQ(m.frame, 100);
  EXPECT_EQ(m.log, std::vector<std::string>{"play_backward"});
}

TEST(Drags, RulerSetsTheFrameUnderThePointerFromThePress) {
  fake_model m;
  m.frame = 7;
  ruler_drag d(m, 0.5, {164, y});
  d.begin({264, y + 5});
  // The press alone moves the cursor: (264 - 164) * 0.5 is frame 50, counted from the ruler's
  // start and not from the old frame 7.
  EXPECT_EQ(m.frame, 50);
  // The reference is the ruler's line, not the press point.
  d.move({300, y + 65});
  // The pointer is 60 pixels from the press point but 65 from the ruler's line, so the drag counts
  // as outside and frame 7 comes back.
  EXPECT_EQ(m.frame, 7);
  d.move({1000, y});
  // The pointer asks for (1000 - 164) * 0.5 = 418, and the model's setter cuts it to the length.
  EXPECT_EQ(m.frame, 250);  // clamped by the state
}

TEST(Drags, WorkAreaMarkersAndShiftTable) {
  using w = work_area_drag::what;
  // Each row gives the pointer's offset from the press and the work area expected after one move.
  // Moving the whole area keeps its ten frames: 600 pixels ask for 300 frames, but it stops at
  // 240..250. Moving the end by -30 pixels puts it at 5 and pushes the start to 4.
  struct row {
    w what;
    int dx, dy;
    std::int32_t want_in, want_out;
  };
  // in 10, out 20, length 250, two pixels a frame.
  const row rows[] = {
      {w::in, 10, 0, 15, 20},    {w::in, 30, 0, 25, 26},  // pushes the end
      {w::in, -40, 0, 0, 20},    {w::in, 10, 65, 10, 20},      {w::out, 10, 0, 10, 25},
      {w::out, -30, 0, 4, 5},    {w::out, 1000, 0, 10, 250},   {w::whole, 10, 0, 15, 25},
      {w::whole, -40, 0, 0, 10}, {w::whole, 600, 0, 240, 250}, {w::whole, 600, -65, 10, 20},
  };
  for (const auto& r : rows) {
    fake_model m;
    m.in = 10;
    m.out = 20;
    work_area_drag d(m, 0.5, std::nullopt, r.what);
    d.begin({300, y});
    d.move({300 + r.dx, y + r.dy});
    EXPECT_EQ(std::tie(m.in, m.out), std::tie(r.want_in, r.want_out)) << r.dx << " " << r.dy;
    // Cancelling must bring back both markers, also the one that was merely pushed along.
    d.cancel();
    EXPECT_EQ(m.in, 10);
    EXPECT_EQ(m.out, 20);
  }
  // A later move undoes the earlier push.
  fake_model m;
  m.in = 10;
  m.out = 20;
  work_area_drag d(m, 0.5, std::nullopt, w::in);
  d.begin({300, y});
  // This move puts the start at 30 and pushes the end to 31. The release at 302 is one frame from
  // the press, and since each step counts from the values at the press, the end returns to 20.
  d.move({340, y});
  d.end({302, y});
  EXPECT_EQ(std::tie(m.in, m.out), std::make_tuple(11, 20));
}

// The drag keeps its result in the preview until the release. An empty log therefore proves that
// neither a trim nor a length change has reached the model.
TEST(Drags, HandlesChangeNothingBeforeTheRelease) {
  fake_model m;
  handle_drag start(m, 0.5, std::nullopt, false, {164, y});
  start.begin({158, y});
  start.move({158 + 1000, y});
  EXPECT_TRUE(m.log.empty());
  // Trimming more than length - 10 frames trims only that many; the preview shows it.
  const auto p = start.preview();
  EXPECT_EQ(p.number, 240);
  // The preview's place follows the clamped count: 240 frames at two pixels each are 480 pixels,
  // although the pointer went 1000.
  EXPECT_EQ(p.x, 164 + 480);
  start.cancel();
  EXPECT_TRUE(m.log.empty());
  // The press at 158 is still the reference after the cancel, so 20 pixels give a trim of 10
  // frames.
  start.end({158 + 20, y});
  EXPECT_EQ(m.log, std::vector<std::string>{"trim_start 10"});

  fake_model e;
  e.base = 1;
  handle_drag end(e, 0.5, std::nullopt, true, {863, y});
  end.begin({870, y});
  end.move({850, y});
  // Twenty pixels to the left take ten frames off the 250, and the frame base of 1 is added to the
  // number shown: 240 + 1.
  EXPECT_EQ(end.preview().number, 241);
  end.move({370, y});  // below the minimum length
  // 500 pixels would remove all 250 frames. The length stops at 10, shown as 11 with the base, and
  // the handle stops after 240 frames or 480 pixels.
  EXPECT_EQ(end.preview().number, 11);
  EXPECT_EQ(end.preview().x, 863 - 480);
  end.end({890, y + 70});  // beyond the limit: no change of length
  // The release out of range still calls set_length, with the length of the press and the
  // automatic flag.
  EXPECT_EQ(e.log, std::vector<std::string>{"set_length 250 auto"});
}

TEST(Drags, RateEditStepsAndFineSteps) {
  // The same 30 pixels add 300 hundredths in coarse mode, ten a pixel, and 15 in fine mode, half a
  // hundredth a pixel.
  for (auto [fine, want] : {std::pair{false, 2800}, std::pair{true, 2515}}) {
    fake_model m;
    fps_drag d(m, fine);
    d.begin({100, y});
    d.move({130, y});
    EXPECT_EQ(m.rate, want);
    // Leaving the vertical range gives back the rate of the press, as in the other drags.
    d.move({130, y + 65});
    EXPECT_EQ(m.rate, 2500);
    d.move({130, y});
    d.cancel();
    EXPECT_EQ(m.rate, 2500);
  }
}

TEST(Edits, TypingAndCommitting) {
  struct row {
    const char16_t* typed;
    bool rate;
    std::int32_t want;  // the rate or the length after Enter
  };
  // Characters are fed one at a time, so a refused one simply drops out: 1.2.5 becomes 1.25 and
  // commits as 125 hundredths. An empty text is applied too and ends at the lowest value the model
  // takes, 1 for the rate and 10 for the length.
  const row rows[] = {
      {u"29.97", true, 2997},
      {u"12.", true, 1200},
      {u"1.2.5", true, 125},  // second "." refused
      {u"", true, 1},
      {u"", false, 10},
      {u"3a0", false, 30},             // "a" refused
      {u"123456789", false, 1234567},  // seven at most
      {u"12\b5", false, 15},           // backspace
      {u"\b\b", false, 10},
  };
  for (const auto& r : rows) {
    fake_model m;
    fps_edit fe(m, {});
    length_edit le(m);
    // The two edits are different classes, so one branch is cast to the shared base to let the
    // conditional yield a reference.
    timeline_edit& e = r.rate ? static_cast<timeline_edit&>(fe) : le;
    e.focus_begin();
    for (const char16_t* c = r.typed; *c; ++c) e.focus_char(*c);
    e.focus_commit();
    EXPECT_FALSE(e.editing());
    EXPECT_EQ(r.rate ? m.rate : m.n, r.want);
  }
  // A text that is not wholly a number is dropped.
  fake_model m;
  fps_edit fe(m, {});
  // A lone point passes the character filter's idea of a number but has no digits. Unlike the
  // empty text it leaves the rate alone.
  fe.apply_text(u".");
  EXPECT_EQ(m.rate, 2500);
  fe.focus_begin();
  fe.focus_char(u'3');
  // Typing starts from an empty text, not from 25.00, and the trailing underscore stands for the
  // caret. After the cancel the edit shows the model's value again.
  EXPECT_EQ(fe.shown_text(), u"3_");
  fe.focus_cancel();
  EXPECT_EQ(m.rate, 2500);
  EXPECT_EQ(fe.shown_text(), u"25.00");
  m.rate = 2997;
  EXPECT_EQ(fe.value_text(), u"29.97");
}

TEST(Edits, PointerAndWheel) {
  fake_model m;
  std::vector<std::string> ran;
  fps_edit fe(m, [&](const std::string& c) { ran.push_back(c); });
  length_edit le(m);
  EXPECT_EQ(fe.press(ui::left_button, {}, false), ui::press_drag);
  // A double click must arrive as a click, because that is what opens the edit for typing. A drag
  // handler would swallow it.
  EXPECT_EQ(fe.press(ui::left_button, {}, true), ui::press_click);
  EXPECT_EQ(le.press(ui::right_button, {}, false), ui::press_click);
  EXPECT_TRUE(fe.create_drag_handler(ui::left_button, {}));
  EXPECT_FALSE(le.create_drag_handler(ui::left_button, {}));
  // 240 is two notches of 120, so the command runs twice. The wheel goes through the command
  // runner and does not touch the model itself.
  fe.wheel({}, 240, 1);
  fe.wheel({}, 120, 0);  // the horizontal axis turns the other way
  EXPECT_EQ(ran, (std::vector<std::string>{"increase_fps", "increase_fps", "decrease_fps"}));
  int menus = 0;
  le.set_menu_hook([&] { ++menus; });
  le.click(ui::right_button, {}, false);
  EXPECT_EQ(menus, 1);
  le.click(ui::left_button, {}, true);
  EXPECT_TRUE(le.editing());
  // Editing lasts as long as the keyboard focus, so dropping the focus closes the edit.
  cancel_focus();
  EXPECT_FALSE(le.editing());
}

// Every action and command appends its name to ran, which lets a test compare exactly what ran and
// in which order.
struct area_fixture : ::testing::Test {
  fake_model m;
  std::vector<std::string> ran;
  const ui::cursor_handle we = vkr::platform::cursor_shape::size_we;
  timeline_area area{m, 48, we, [this](const std::string& c) { ran.push_back(c); },
                     boundary_actions{[this] { ran.push_back("trim_leading_gap"); },
                                      [this] { ran.push_back("in_to_previous"); },
                                      [this] { ran.push_back("out_to_next"); },
                                      [this] { ran.push_back("fit_length"); },
                                      [this] { ran.push_back("restart_preload"); },
                                      [this] { ran.push_back("frame_base_menu"); }}};
  // Has to come before the pointer calls. The area acts on the hot spot stored by the last hit
  // test, which is why the tests can pass an empty point to press, click, wheel and tooltip.
  ui::mouse_handler* hit(int x, int yy = y) { return area.hit_test({x, yy}, origin, {width, 600}); }
};

TEST_F(area_fixture, HitTestFindsEditsAndTheStrip) {
  EXPECT_EQ(hit(100), &area.rate_edit());
  EXPECT_EQ(hit(900), &area.frames_edit());
  EXPECT_EQ(hit(500), &area);
  EXPECT_EQ(area.current_hot_spot(), hot_work_area);
  EXPECT_DOUBLE_EQ(area.frames_per_pixel(), 1 / 2.796);
  EXPECT_EQ(hit(500, y + 30), nullptr);
}

TEST_F(area_fixture, PressesDragsAndCursors) {
  hit(500);
  EXPECT_EQ(area.press(ui::left_button, {}, false), ui::press_drag);
  EXPECT_EQ(area.press(ui::middle_button, {}, false), ui::press_drag);
  EXPECT_EQ(area.press(ui::right_button, {}, false), ui::press_click);
  EXPECT_EQ(area.press(ui::left_button, {}, true), ui::press_click);
  EXPECT_TRUE(area.create_drag_handler(ui::middle_button, {}));
  EXPECT_EQ(area.cursor({}), std::nullopt);
  hit(300);
  auto d = area.create_drag_handler(ui::left_button, {});
  ASSERT_TRUE(d);
  // 280 pixels at 2.796 pixels a frame are 100.1 frames, and the ruler drag sets the whole frame
  // 100. The scale comes from the hit test, so no paint is needed for it.
  d->begin({area.ruler_start().x + 280, y});  // before any paint the ruler starts at 0
  EXPECT_EQ(m.frame, 100);
  hit(158);
  EXPECT_EQ(area.current_hot_spot(), hot_start_handle);
  EXPECT_EQ(area.cursor({}), we);
  // The middle button drags the work area as a whole but has nothing to drag on a handle.
  EXPECT_FALSE(area.create_drag_handler(ui::middle_button, {}));
  EXPECT_EQ(area.create_drag_handler(ui::left_button, {})->cursor({}), we);
}

TEST_F(area_fixture, ClicksAndWheel) {
  struct row {
    int x;
    const char* action;
  };
  // The markers and the cursor are spread out so that each x below meets one hot spot: frame 100
  // lies in the work area, 220 on the bare ruler.
  m.in = 50;
  m.out = 200;
  m.frame = 125;
  const auto g = ruler_geometry::make(origin, width, 250);
  const row rows[] = {{158, "trim_leading_gap"},
                      {g.x_of(50), "in_to_previous"},
                      {g.x_of(125), "restart_preload"},
                      {g.x_of(100), "restart_preload"},
                      {g.x_of(220), "restart_preload"},
                      {g.x_of(200), "out_to_next"},
                      {870, "fit_length"}};
  for (const auto& r : rows) {
    ran.clear();
    hit(r.x);
    area.click(ui::left_button, {}, false);
    // A right click does nothing but on the start handle, which shows the frame-base menu.
    if (r.x != 158) area.click(ui::right_button, {}, false);
    EXPECT_TRUE(ran.empty()) << r.x;
    // The second half of each row: the same spot that ignored a single click runs its one action
    // on a double click.
    area.click(ui::left_button, {}, true);
    EXPECT_EQ(ran, std::vector<std::string>{r.action}) << r.x;
  }
  ran.clear();
  hit(158);
  area.click(ui::right_button, {}, false);
  EXPECT_EQ(ran, std::vector<std::string>{"frame_base_menu"});

  // Away from the user steps back; over the handles the wheel does nothing.
  ran.clear();
  hit(g.x_of(100));
  // Two notches in one event step back twice, and the negative notch steps forward once.
  area.wheel({}, 240, 1);
  area.wheel({}, -120, 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"prev_frame", "prev_frame", "next_frame"}));
  ran.clear();
  hit(870);
  area.wheel({}, 120, 1);
  EXPECT_TRUE(ran.empty());
}

TEST_F(area_fixture, TooltipsAndPaint) {
  hit(500);
  // Over the work area some text comes first, then a blank line and the hint. The handle's tooltip
  // is the hint alone.
  EXPECT_NE(area.tooltip({}).find(u"\n\ntm_hotspot_w2"), std::u16string::npos);
  hit(158);
  EXPECT_EQ(area.tooltip({}), u"tm_hotspot_0");
  hit(500, y + 30);
  EXPECT_EQ(area.tooltip({}), u"");

  img::image canvas{"BGRAZ", 8, width, 120};
  area.paint(canvas, origin);
  // Painting is what stores the ruler's ends for later drags; until then both are at 0.
  EXPECT_EQ(area.ruler_start(), (ui::point{164, 48}));
  EXPECT_EQ(area.ruler_end(), (ui::point{863, 48}));
}

}  // namespace
}  // namespace vkr::timeline

#include "timeline/state_model.h"

namespace vkr::timeline {
namespace {

// The drags on the real state: the start handle's release trims through the state's clamp.
TEST(StateModel, HandleAndWorkAreaDragsOnThePlayerState) {
  vkr::state s;
  s.set_length(100, false);
  s.set_work_area_in(20);
  s.set_work_area_out(60);
  state_model m(s);
  handle_drag start(m, 1.0, std::nullopt, false, {0, y});
  start.begin({0, y});
  start.move({500, y});
  // The pointer asks for 500 frames at one frame a pixel, but 10 of the 100 must remain, so 90 are
  // trimmed and the length becomes 10.
  EXPECT_EQ(start.preview().number, 90);
  start.end({500, y});
  EXPECT_EQ(s.length(), 10);
  work_area_drag d(m, 1.0, std::nullopt, work_area_drag::what::whole);
  d.begin({0, y});
  // The area already starts at 0, so a move to the left keeps it at 0..1 instead of shrinking it.
  d.move({-5, y});
  EXPECT_EQ(s.work_area_in(), 0);
  EXPECT_EQ(s.work_area_out(), 1);  // the trim left a one-frame work area at 0
}

}  // namespace
}  // namespace vkr::timeline
