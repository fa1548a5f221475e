/*
 * Drives the message loop with a scripted window and a client that records what it is told, so no
 * window system or real time is involved. Both fakes write into one log of strings, and a test
 * compares that log, or counts in it, to prove the order of calls across the two interfaces.
 * Elapsed times are exact because the clock moves by a fixed step at each reading. A test that
 * calls run() has to script a quit, since the fake wait returns at once and the loop would
 * otherwise spin for good.
 */
#include "platform/message_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace {

using namespace vkr::platform;
using kind = window_event::kind;

// A window whose events are scripted; each wait may bring the next batch.
struct fake_window final : loop_window {
  std::deque<window_event> queue;
  // One batch is used up per wait; an empty batch is a wait that ends with nothing to handle.
  std::deque<std::vector<window_event>> arrive_on_wait;
  // Borrowed from the client and set after construction; wait() and foreground() write through it
  // unchecked, so it has to be set before the first pass.
  std::vector<std::string>* log = nullptr;
  bool alive = true, is_minimised = false, is_foreground = false;

  bool next_event(window_event& e) override {
    if (queue.empty()) return false;
    e = queue.front();
    queue.pop_front();
    return true;
  }
  // Returns at once and leaves the client's clock alone, so a logged sleep adds nothing to the
  // next tick's elapsed time.
  wait_result wait(std::uint32_t ms) override {
    log->push_back("wait " + std::to_string(ms));
    if (arrive_on_wait.empty()) return wait_result::timeout;
    for (auto& e : arrive_on_wait.front()) queue.push_back(e);
    arrive_on_wait.pop_front();
    return queue.empty() ? wait_result::woken : wait_result::input;
  }
  void wake() override {}
  bool exists() const override { return alive; }
  bool minimised() const override { return is_minimised; }
  bool foreground() const override {
    // Logged, unlike exists() and minimised(), because the tick asks for the focus between
    // presenting and the frame wait, and the order test pins that place.
    log->push_back("foreground");
    return is_foreground;
  }
};

// Records every call; the clock advances by 7 ms on every reading.
struct recording_client final : loop_client {
  std::vector<std::string> log;
  std::uint32_t clock = 0;
  bool accept_connection = false, playing = false, dialog_open = false, drag = false;
  int vsync_mode = 0;
  std::vector<int> bound_keys;

  void handle(const window_event& e) override {
    // An event's type is logged as its number, so the expected strings "event 0" (key_down) and
    // "event 9" (exposed) depend on the order of the enum.
    log.push_back(e.type == kind::text ? "text " + e.text : "event " + std::to_string(int(e.type)));
  }
  bool key_bound(const window_event& e) override {
    // Matches the key alone; checking for Alt is left to the loop, which the bound-key test relies
    // on.
    return std::find(bound_keys.begin(), bound_keys.end(), e.key) != bound_keys.end();
  }
  bool poll_modeless_dialog() override {
    log.push_back("poll_dialog");
    return dialog_open;
  }
  bool http_poll() override {
    log.push_back("http_poll");
    return !accept_connection;
  }
  bool interacting() override {
    log.push_back("interacting");
    return drag;
  }
  void count_down_tooltip(std::uint32_t ms) override {
    log.push_back("tooltip " + std::to_string(ms));
  }
  std::uint32_t hover_step = no_hover_step;
  std::uint32_t next_hover_step_ms() override { return hover_step; }
  void tick_playback(double s, bool i, std::uint32_t last) override {
    // std::to_string prints a double with six decimals, so 7 ms appears as 0.007000, and a bool as
    // 0 or 1.
    log.push_back("playback " + std::to_string(s) + " " + std::to_string(i) + " " +
                  std::to_string(last));
  }
  // A fixed, recognisable value, so the playback entry shows that it was passed through.
  std::uint32_t last_present_time() override { return 4242; }
  void sync_cache_resolution() override { log.push_back("sync_cache"); }
  void rescan_watched() override { log.push_back("rescan"); }
  int vsync_wait_mode() override { return vsync_mode; }
  std::int32_t render_and_present(int mode) override {
    log.push_back("present " + std::to_string(mode));
    return 0;
  }
  void frame_wait(std::uint32_t tick, std::uint32_t spent, bool fg) override {
    log.push_back("frame_wait " + std::to_string(tick) + " " + std::to_string(spent) + " " +
                  std::to_string(fg));
  }
  bool is_playing() override { return playing; }
  void cache_trim() override { log.push_back("trim"); }
};

// The order of the members matters: the loop's constructor already reads the clock, which changes
// client, so client has to be built before it. The log pointer can follow in the constructor body
// because building the loop calls nothing on the window.
struct loop_fixture : ::testing::Test {
  recording_client client;
  fake_window window;
  message_loop loop{window, client, [this] { return client.clock += 7; }};
  loop_fixture() { window.log = &client.log; }

  static window_event event(kind k, int key = 0, unsigned mods = 0, std::string text = {}) {
    window_event e;
    e.type = k;
    e.key = key;
    e.modifiers = mods;
    e.text = std::move(text);
    return e;
  }
  static window_event quit(int code) {
    window_event e;
    e.type = kind::quit;
    e.code = code;
    return e;
  }
};

TEST_F(loop_fixture, idle_tick_runs_its_steps_in_order) {
  client.drag = true;
  client.vsync_mode = 2;
  window.is_foreground = true;
  // Construction read the clock at 7; the tick reads 14 and then 21.
  EXPECT_FALSE(loop.idle_tick());
  // Drag gives the 1 in the playback entry, vsync mode 2 becomes present mode 4, and frame_wait
  // gets 14 - 7 = 7 ms since the last tick, 21 - 14 = 7 ms spent, and 1 for the foreground.
  const std::vector<std::string> expected = {
      "http_poll", "interacting", "tooltip 7",  "playback 0.007000 1 4242", "sync_cache",
      "rescan",    "present 4",   "foreground", "frame_wait 7 7 1"};
  EXPECT_EQ(client.log, expected);
}

TEST_F(loop_fixture, idle_tick_sleeps_only_in_the_background_without_a_new_connection) {
  window.is_foreground = false;
  EXPECT_TRUE(loop.idle_tick());
  window.is_foreground = true;
  EXPECT_FALSE(loop.idle_tick());
  window.is_foreground = false;
  // Still in the background, but a connection was just accepted, so the loop must come round again
  // without sleeping.
  client.accept_connection = true;
  EXPECT_FALSE(loop.idle_tick());
}

TEST_F(loop_fixture, minimised_or_closed_window_advances_time_but_draws_nothing) {
  // The first round is minimised but alive, the second closed but not minimised. Such a tick
  // returns before its second clock reading, so both rounds see 7 ms.
  for (int closed = 0; closed < 2; ++closed) {
    client.log.clear();
    window.is_minimised = !closed;
    window.alive = closed == 0;
    EXPECT_TRUE(loop.idle_tick());
    const std::vector<std::string> expected = {"http_poll", "interacting", "tooltip 7",
                                               "playback 0.007000 0 4242", "sync_cache"};
    EXPECT_EQ(client.log, expected);
  }
}

TEST_F(loop_fixture, elapsed_time_wraps_with_the_clock) {
  client.clock = 0xFFFFFFF0u;
  message_loop wrapped(window, client, [this] { return client.clock += 0x10; });  // reads 0
  client.log.clear();
  wrapped.idle_tick();  // reads 0x10: 16 ms have passed
  // Entry 2 follows http_poll and interacting.
  EXPECT_EQ(client.log[2], "tooltip 16");
}

TEST_F(loop_fixture, present_modes_follow_the_vsync_wait_mode) {
  const int expected[] = {0, 1, 4, 5, 0, 0};
  for (int mode = 0; mode < 6; ++mode)
    EXPECT_EQ(message_loop::present_mode_for(mode), expected[mode]) << mode;
  EXPECT_EQ(message_loop::present_mode_for(-1), 0);
}

TEST_F(loop_fixture, background_passes_trim_the_cache_and_sleep_960_ms) {
  // The first two waits bring nothing and the third brings the quit, which the fourth pass takes:
  // three idle passes, hence three trims and three sleeps.
  window.arrive_on_wait = {{}, {}, {quit(3)}};
  EXPECT_EQ(loop.run(), 3);
  int trims = 0, sleeps = 0;
  for (const auto& line : client.log) {
    trims += line == "trim";
    sleeps += line == "wait 960";
  }
  EXPECT_EQ(trims, 3);
  EXPECT_EQ(sleeps, 3);
  // Each trim comes right before its sleep, after the tick's frame wait.
  for (std::size_t i = 0; i < client.log.size(); ++i)
    if (client.log[i] == "trim") {
      // Both neighbours exist: a wait is logged after each trim, and a tick's entries come before
      // it. The prefix test below skips the frame wait's numbers.
      EXPECT_EQ(client.log[i + 1], "wait 960");
      EXPECT_EQ(client.log[i - 1].rfind("frame_wait", 0), 0u);
    }
}

TEST_F(loop_fixture, the_idle_sleep_ends_when_the_hover_step_is_due) {
  // A pointer resting on a background window: its tooltip comes 600 or 1200 ms after the
  // pointer settled, and the sleep is never longer than 960 ms.
  const struct {
    std::uint32_t step;
    const char* wait;
  } cases[] = {{loop_client::no_hover_step, "wait 960"},
               {601, "wait 601"},
               {1201, "wait 960"},
               {1, "wait 1"},
               {960, "wait 960"}};
  for (const auto& c : cases) {
    recording_client client2;
    fake_window window2;
    window2.log = &client2.log;
    client2.hover_step = c.step;
    message_loop loop2(window2, client2, [&] { return client2.clock += 7; });
    int passes = 0;
    // The condition is checked before each pass: 1 > 1 lets one pass run, 2 > 1 ends the loop. The
    // single sleep is the smaller of 960 and the step.
    EXPECT_TRUE(loop2.run_nested([&] { return ++passes > 1; }));
    EXPECT_EQ(std::count(client2.log.begin(), client2.log.end(), std::string(c.wait)), 1) << c.step;
    EXPECT_EQ(std::count(client2.log.begin(), client2.log.end(), "trim"), 1) << c.step;
  }
}

TEST_F(loop_fixture, no_idle_sleep_while_playing_with_a_dialog_open_or_in_the_foreground) {
  const struct {
    bool playing, dialog, foreground;
  } cases[] = {{true, false, false}, {false, true, false}, {false, false, true}};
  for (const auto& c : cases) {
    recording_client client2;
    fake_window window2;
    window2.log = &client2.log;
    client2.playing = c.playing;
    client2.dialog_open = c.dialog;
    window2.is_foreground = c.foreground;
    message_loop loop2(window2, client2, [&] { return client2.clock += 7; });
    // Three idle passes, then the quit arrives between passes.
    int passes = 0;
    EXPECT_TRUE(loop2.run_nested([&] { return ++passes > 3; }));
    for (const auto& line : client2.log) {
      EXPECT_NE(line, "trim");
      EXPECT_NE(line, "wait 960");
    }
    // Proves that three idle passes really ran; with an empty log the checks above would hold for
    // nothing.
    EXPECT_EQ(std::count(client2.log.begin(), client2.log.end(), "poll_dialog"), 3);
  }
}

TEST_F(loop_fixture, events_are_handled_before_any_tick_and_quit_ends_the_loop) {
  window.queue = {event(kind::key_down, 'a'), event(kind::text, 0, 0, "a"), quit(0),
                  event(kind::exposed)};
  EXPECT_EQ(loop.run(), 0);
  const std::vector<std::string> expected = {"event 0", "text a"};
  // No http_poll appears, since a pass that finds an event skips the tick. The exposed event
  // behind the quit stays queued, and the second run returns before looking at it.
  EXPECT_EQ(client.log, expected);
  // The quit stays: a later run ends at once.
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(client.log, expected);
}

TEST_F(loop_fixture, bound_alt_keys_give_no_character) {
  client.bound_keys = {'x'};
  // Alt+x is bound, so its text is dropped; Alt+y is not bound and keeps its text; x without Alt
  // keeps its text although the key is in bound_keys. Six events leave five entries.
  window.queue = {event(kind::key_down, 'x', mod_alt),
                  event(kind::text, 0, mod_alt, "x"),
                  event(kind::key_down, 'y', mod_alt),
                  event(kind::text, 0, mod_alt, "y"),
                  event(kind::key_down, 'x'),
                  event(kind::text, 0, 0, "x"),
                  quit(0)};
  loop.run();
  const std::vector<std::string> expected = {"event 0", "event 0", "text y", "event 0", "text x"};
  EXPECT_EQ(client.log, expected);
}

TEST_F(loop_fixture, nested_loop_ticks_until_done_and_hands_a_quit_to_the_outer_loop) {
  // An open menu: ticks go on inside it.
  int ticks = 0;
  EXPECT_TRUE(loop.run_nested([&] {
    // Each idle tick logs http_poll once, so the count is the number of ticks so far.
    ticks = static_cast<int>(std::count(client.log.begin(), client.log.end(), "http_poll"));
    return ticks == 2;
  }));
  EXPECT_EQ(ticks, 2);

  window.queue = {event(kind::exposed), quit(5), event(kind::exposed)};
  EXPECT_FALSE(loop.run_nested([] { return false; }));
  EXPECT_EQ(loop.run(), 5);
  // Just the exposed event ahead of the quit was handled; neither loop reached the one behind it.
  EXPECT_EQ(std::count(client.log.begin(), client.log.end(), "event 9"), 1);
}

TEST(window_event, double_clicks_and_wheel_units) {
  const bool doubles[] = {false, false, true, false, true, false, true};
  for (int clicks = 0; clicks < 7; ++clicks) EXPECT_EQ(is_double_click(clicks), doubles[clicks]);

  // The cases expect 120 units a notch, with the fine value deciding where it is usable: 0.5 gives
  // 60 without a whole notch, while 0 and NaN fall back to the notches. 0.004 x 120 = 0.48 comes
  // out as 0, and a huge value is held at 2^24.
  const struct {
    float fine;
    int notches;
    bool flipped;
    int units;
  } cases[] = {{1.0f, 1, false, 120},      {-1.0f, -1, false, -120}, {0.5f, 0, false, 60},
               {0.0f, 2, false, 240},      {1.0f, 1, true, -120},    {0.004f, 0, false, 0},
               {1e30f, 1, false, 1 << 24}, {NAN, 1, false, 120}};
  for (const auto& c : cases)
    EXPECT_EQ(wheel_units(c.fine, c.notches, c.flipped), c.units) << c.fine << " " << c.notches;
}

}  // namespace
