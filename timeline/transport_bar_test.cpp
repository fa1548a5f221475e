// The transport bars: the button layout of both bars, the command each button runs, the looks
// they take from a real player state, and where the window shows the full-screen bar.
#include "timeline/transport_bar.h"

#include <gtest/gtest.h>

#include <map>

#include "shell/ui/ui_test_kit.h"
#include "state/state.h"
#include "timeline/placed_bar.h"

namespace vkr::timeline {
namespace {

using testing::placed;

// A command table standing in for the main one: logs each name and runs the state's operation.
struct fake_commands {
  // Held by reference, so clicks act on the test's own state and the test can read the outcome
  // straight from it.
  vkr::state& s;
  std::vector<std::string> log;
  explicit fake_commands(vkr::state& st) : s(st) {}
  command_runner runner() {
    // The lambda captures this, so the fake_commands object must stay in place for as long as a
    // bar built from its runner can be clicked.
    return [this](const std::string& name) {
      log.push_back(name);
      // The keys are the accepted command names. The lookup by at() throws for a name outside the
      // table, so a button wired to an unknown command fails the test instead of passing silently.
      const std::map<std::string, void (vkr::state::*)()> ops = {
          {"first_frame", &vkr::state::first_frame},
          {"prev_frame", &vkr::state::prev_frame},
          {"play_backward", &vkr::state::play_backward},
          {"play_forward", &vkr::state::play_forward},
          {"next_frame", &vkr::state::next_frame},
          {"last_frame", &vkr::state::last_frame},
          {"toggle_repeat", &vkr::state::toggle_repeat}};
      (s.*ops.at(name))();
    };
  }
};

ui::point shift(ui::point p, int dx, int dy) { return {p.x + dx, p.y + dy}; }

TEST(TransportBar, LayoutOfBothBars) {
  vkr::state s;
  fake_commands c{s};
  const control_area main = make_main_transport_bar(s, c.runner());
  const control_area full = make_full_screen_transport_bar(s, c.runner());
  ASSERT_EQ(main.buttons().size(), 7u);
  ASSERT_EQ(full.buttons().size(), 7u);
  // Each centre is (k - 3) times the spacing, so button 3 sits on the origin: with a spacing of 81
  // button 0 is at -243, with 55 it is at -165.
  const int main_x[] = {-243, -162, -81, 0, 81, 162, 243};
  const int full_x[] = {-165, -110, -55, 0, 55, 110, 165};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(main.buttons()[k].position(), (ui::point{main_x[k], 19})) << k;
    // Rectangles are relative to the button's centre and exclude their right and bottom edges:
    // -40..40 is 80 pixels wide, and -12..13 is 25 high with the odd row below the centre.
    EXPECT_EQ(main.buttons()[k].rect(), (math::rect{-40, -12, 40, 13})) << k;
    EXPECT_EQ(full.buttons()[k].position(), (ui::point{full_x[k], -43})) << k;
    EXPECT_EQ(full.buttons()[k].rect(), (math::rect{-27, -11, 27, 11})) << k;
  }
}

// The members depend on their declaration order: the commands refer to the state, the bar holds
// the runner, the placement points at the bar and the harness at the placement. Reordering them
// would hand out references to members not yet constructed.
struct transport_events : ::testing::Test {
  vkr::state s;
  fake_commands c{s};
  control_area bar = make_main_transport_bar(s, c.runner());
  static constexpr ui::point origin{300, 20};
  placed where{&bar, origin};
  test::control_harness h{&where, {600, 100}};

  void SetUp() override {
    // Frame 10 of 100 leaves room on both sides, so a step either way shows as a change of the
    // current frame.
    s.set_length(100, false);
    s.set_current_frame(10);
  }
  // Button positions are offsets from the origin, while the harness takes window coordinates:
  // button 4 is clicked at (300 + 81, 20 + 19) = (381, 39).
  ui::point centre(int k) const {
    const ui::point d = bar.buttons()[k].position();
    return shift(origin, d.x, d.y);
  }
};

TEST_F(transport_events, EachButtonRunsItsCommandAndTheGapHitsNothing) {
  const char* expected[] = {"first_frame", "prev_frame", "play_backward", "play_forward",
                            "next_frame",  "last_frame", "toggle_repeat"};
  const char16_t* tips[] = {u"ctrl_first_frame",  u"ctrl_prev_frame", u"ctrl_play_backward",
                            u"ctrl_play_forward", u"ctrl_next_frame", u"ctrl_last_frame",
                            u"ctrl_repeat_mode"};
  for (int k = 0; k < 7; ++k) {
    // Clearing the log before each click makes the comparison also catch a command that runs
    // twice.
    c.log.clear();
    h.click(ui::left_button, centre(k));
    ASSERT_EQ(c.log, std::vector<std::string>{expected[k]}) << k;
    EXPECT_EQ(bar.buttons()[k].tooltip({}), tips[k]) << k;
  }
  // Button 3 spans x -40..39 around 0, button 4 starts at 81 - 40 = 41: x = 40 is the gap.
  c.log.clear();
  EXPECT_EQ(bar.hit_test(shift(origin, 40, 19), origin, {600, 100}), nullptr);
  EXPECT_NE(bar.hit_test(shift(origin, 39, 19), origin, {600, 100}), nullptr);
  EXPECT_NE(bar.hit_test(shift(origin, 41, 19), origin, {600, 100}), nullptr);
  h.click(ui::left_button, shift(origin, 40, 19));
  // This point does hit a button, but its right-click handler is empty, so the single check below
  // covers both the gap and the wrong mouse button.
  h.click(ui::right_button, centre(4));
  EXPECT_TRUE(c.log.empty());
}

TEST_F(transport_events, PlayButtonsFollowThePlayerState) {
  auto& fwd = bar.buttons()[3];
  auto& back = bar.buttons()[2];
  h.click(ui::left_button, centre(3));
  EXPECT_TRUE(s.is_playing_forward());
  EXPECT_EQ(fwd.background_name(button::normal, true), "button_pressed.tga");
  // Pressed while active: shows released; the release pauses.
  EXPECT_EQ(fwd.face_name(button::pressed, true), "play_forward.tga");
  // With the button held down, the background previews the state after release, so the active flag
  // works in reverse: active gives the released look, inactive the pressed one.
  EXPECT_EQ(fwd.background_name(button::pressed, true), "button_over.tga");
  EXPECT_EQ(fwd.background_name(button::pressed, false), "button_pressed_over.tga");
  h.click(ui::left_button, centre(2));
  EXPECT_TRUE(s.is_playing_backward());
  h.click(ui::left_button, centre(3));  // turns playback forward
  EXPECT_TRUE(s.is_playing_forward());
  h.click(ui::left_button, centre(2));
  EXPECT_TRUE(s.is_playing_backward());
  // A click on the button of the direction already playing stops playback, whereas a click on the
  // opposite one turned it round.
  h.click(ui::left_button, centre(2));
  EXPECT_FALSE(s.is_playing());
  EXPECT_EQ(back.face_name(button::hover, false), "play_back.tga");
  // A drag out and release outside runs nothing; back in before the release runs it.
  h.core->button_pressed(ui::left_button, centre(4), false);
  // 60 pixels to the right lies beyond button 4's half width of 40 and inside button 5, which
  // starts at 122 - 81 = 41 from this centre. The unchanged frame thus shows that neither button
  // ran.
  h.core->pointer_moved(shift(centre(4), 60, 0));
  h.core->button_released(ui::left_button, shift(centre(4), 60, 0));
  EXPECT_EQ(s.current_frame(), 10);
  h.core->button_pressed(ui::left_button, centre(4), false);
  h.core->pointer_moved(shift(centre(4), 60, 0));
  h.core->pointer_moved(centre(4));
  h.core->button_released(ui::left_button, centre(4));
  EXPECT_EQ(s.current_frame(), 11);
  // Both clicks of a double click count, so the frame goes from 11 to 13.
  h.double_click(centre(4));
  EXPECT_EQ(s.current_frame(), 13);
}

TEST_F(transport_events, LooksArePaintedFromThePackWithTheRepeatFaceFollowingTheMode) {
  // Only some pictures exist: a missing one is skipped.
  test::load_dots({"button.tga", "ping-pong.tga", "loop.tga", "play_once.tga"});
  // Reads the blue value at the repeat button's centre from a fresh canvas. The loaded pictures
  // carry 10, 11, 12 and 13 in list order, so the value tells which one was painted last there.
  const auto painted = [&] {
    img::image canvas = test::blank_canvas(600, 100);
    bar.paint(canvas, origin);
    return int(test::pixel(canvas, centre(6).x, centre(6).y).b);
  };
  s.set_loop_mode(0);
  EXPECT_EQ(painted(), 13);
  h.click(ui::left_button, centre(6));
  EXPECT_EQ(painted(), 11);
  h.click(ui::left_button, centre(6));
  EXPECT_EQ(painted(), 12);
  h.click(ui::left_button, centre(6));
  EXPECT_EQ(s.loop_mode(), 0);
  // A mode outside the cycle of three is painted with the play-once face, and the click below
  // leaves it unchanged.
  s.set_loop_mode(7);
  EXPECT_EQ(painted(), 13);
  h.click(ui::left_button, centre(6));
  EXPECT_EQ(s.loop_mode(), 7);
  // A face without its picture leaves the background.
  img::image canvas = test::blank_canvas(600, 100);
  bar.paint(canvas, origin);
  EXPECT_EQ(test::pixel(canvas, centre(0).x, centre(0).y).b, 10);
  EXPECT_EQ(make_full_screen_transport_bar(s, c.runner()).buttons()[0].face_name(0, false),
            "fs_first_frame.tga");
}

TEST(TransportBar, WindowPlacesTheBarsAndTheFullScreenZone) {
  EXPECT_EQ(transport_origin({800, 600}, true, 3, true), (ui::point{400, 600 - 74 - 60}));
  // The odd width 801 halves to 400, and 597 is the client height less the 3 pixels for the info
  // bar.
  EXPECT_EQ(transport_origin({801, 600}, false, 3, true), (ui::point{400, 597}));
  EXPECT_EQ(transport_origin({800, 600}, false, 3, false), (ui::point{400, 600}));
  const ui::point o{400, 597};
  // The rows probe both sides of each limit: the zone reaches 80 pixels above the origin (597 - 80
  // = 517) and 239 pixels to either side of it (161 to 639).
  const struct {
    ui::point p;
    bool in;
  } rows[] = {{{400, 517}, true},  {{400, 516}, false}, {{639, 590}, true},
              {{640, 590}, false}, {{161, 590}, true},  {{160, 590}, false}};
  for (const auto& r : rows)
    EXPECT_EQ(in_full_screen_bar_zone(r.p, o), r.in) << r.p.x << "," << r.p.y;
}

TEST(TransportBar, FullScreenBarShowsOnlyNearTheBottomCentreWhenEnabled) {
  vkr::state s;
  fake_commands c(s);
  control_area bar = make_full_screen_transport_bar(s, c.runner());
  full_screen_bar_gate gate(s, bar);
  const ui::point o{400, 597}, size{800, 600};
  // The centre of button 3, at y = 554, is inside the zone, so the first miss can come only from
  // the disabled secondary buttons.
  const ui::point on_play{400, 597 - 43};
  EXPECT_EQ(gate.hit_test(on_play, o, size), nullptr);  // secondary buttons off
  EXPECT_FALSE(gate.shown());
  s.toggle_spb_enabled();
  EXPECT_NE(gate.hit_test(on_play, o, size), nullptr);
  EXPECT_TRUE(gate.shown());
  test::load_dots({"fs_button_over.tga"});  // hovered by the hit test
  img::image canvas = test::blank_canvas(800, 600);
  gate.paint(canvas, o);
  EXPECT_EQ(test::pixel(canvas, on_play.x, on_play.y).b, 10);
  EXPECT_EQ(gate.hit_test({400, 300}, o, size), nullptr);  // left the zone: gone
  canvas = test::blank_canvas(800, 600);
  // Painting gets no pointer position and relies on the hit test before it. At y = 300 the pointer
  // was above the zone, so the canvas stays blank here.
  gate.paint(canvas, o);
  EXPECT_EQ(test::pixel(canvas, on_play.x, on_play.y).b, 0);
}

}  // namespace
}  // namespace vkr::timeline
