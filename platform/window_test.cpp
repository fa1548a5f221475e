#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/shell.h"
#include "platform/test_kits/private_display.h"

namespace {

using namespace vkr::platform;
using kind = window_event::kind;
using clock_type = std::chrono::steady_clock;

// Takes the window's events until the condition holds or two seconds pass; true when
// it held.
bool pump_until(window& w, const std::function<bool()>& done,
                std::vector<window_event>* seen = nullptr) {
  const auto until = clock_type::now() + std::chrono::seconds(2);
  while (clock_type::now() < until) {
    window_event e;
    while (w.next_event(e))
      if (seen) seen->push_back(e);
    if (done()) return true;
    w.wait(10);
  }
  return done();
}

void pump_for(window& w, int ms, std::vector<window_event>* seen = nullptr) {
  const auto until = clock_type::now() + std::chrono::milliseconds(ms);
  pump_until(
      w, [&] { return clock_type::now() >= until; }, seen);
}

bool size_is(window& w, int width, int height) {
  const window_size s = w.client_size();
  return s.width == width && s.height == height;
}

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(detail::run_for_output(argv, 5000, 1 << 16, out)) << arguments[0];
}

std::string window_id(const std::string& title) {
  std::vector<std::uint8_t> out;
  detail::run_for_output({"xdotool", "search", "--name", title}, 5000, 4096, out);
  std::string id(out.begin(), out.end());
  return id.substr(0, id.find('\n'));
}

TEST(window, cursor_numbers) {
  const cursor_shape shapes[] = {cursor_shape::arrow,     cursor_shape::cross,
                                 cursor_shape::size_all,  cursor_shape::size_we,
                                 cursor_shape::size_ns,   cursor_shape::size_nwse,
                                 cursor_shape::size_nesw, cursor_shape::hand};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cursor_from_number(i), shapes[i]);
  EXPECT_EQ(cursor_from_number(8), cursor_shape::no);
  EXPECT_EQ(cursor_from_number(-1), cursor_shape::no);
}

TEST(window, without_a_display_it_fails_at_once) {
  VKR_WITHOUT_DISPLAY();
  const auto start = clock_type::now();
  try {
    window w({"none"});
    ADD_FAILURE() << "a window without a display";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no display"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(message_box(nullptr, "title", "text", message_kind::error));
  EXPECT_LT(clock_type::now() - start, std::chrono::seconds(10));
}

TEST(window, the_drivers_that_show_nothing_are_no_display) {
  VKR_WITHOUT_DISPLAY();
  // Left to choose, SDL would fall back to a window nobody sees.
  ::unsetenv("SDL_VIDEODRIVER");
  EXPECT_THROW(window({"none"}), std::runtime_error);
  // Asked for by name, such a driver is what the caller wants.
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  EXPECT_NO_THROW(window({"offscreen"}));
}

TEST(window, opens_at_940_by_800_and_keeps_its_minimum_size) {
  VKR_ON_PRIVATE_DISPLAY("1920x1080x24");
  window w({"velkaro size test"});
  w.show();
  ASSERT_TRUE(pump_until(w, [&] { return size_is(w, 940, 800); }));
  EXPECT_EQ(w.frame_rect().width(), 940);
  EXPECT_EQ(w.frame_rect().height(), 800);
  EXPECT_FALSE(w.is_fullscreen());
  EXPECT_TRUE(w.can_resize_to_fit());
  // Without desktop panels the one display's usable area is the whole screen; the dialogs
  // name the window by its X11 number.
  const std::vector<window_rect> areas = w.display_work_areas();
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].left, 0);
  EXPECT_EQ(areas[0].top, 0);
  EXPECT_EQ(areas[0].width(), 1920);
  EXPECT_EQ(areas[0].height(), 1080);
  EXPECT_EQ(std::to_string(w.x11_window_id()), window_id("velkaro size test"));

  // Asked by the program.
  w.resize_client(100, 50);
  EXPECT_TRUE(pump_until(w, [&] { return size_is(w, 440, 330); }));
  // Made smaller from outside (no window manager enforces the hint here).
  w.resize_client(700, 500);
  ASSERT_TRUE(pump_until(w, [&] { return size_is(w, 700, 500); }));
  xdotool({"windowsize", window_id("velkaro size test"), "200", "100"});
  std::vector<window_event> seen;
  EXPECT_TRUE(pump_until(
      w, [&] { return size_is(w, 440, 330); }, &seen));
  bool resized = false;
  for (const auto& e : seen) resized |= e.type == kind::resized;
  EXPECT_TRUE(resized);
}

TEST(window, resize_keeps_the_centre_and_stays_on_the_monitor) {
  VKR_ON_PRIVATE_DISPLAY("1920x1080x24");
  window w({"velkaro resize test"});
  w.set_frame_rect({400, 200, 1340, 1000});
  w.show();
  ASSERT_TRUE(pump_until(w, [&] { return w.frame_rect().left == 400 && size_is(w, 940, 800); }));
  w.resize_client(600, 401);
  ASSERT_TRUE(pump_until(w, [&] { return size_is(w, 600, 401); }));
  window_rect r = w.frame_rect();
  EXPECT_EQ(r.left, 870 - 300);
  EXPECT_EQ(r.top, 600 - 200);
  // Larger than the monitor: moved to its corner and cut at its edges.
  w.resize_client(2500, 900);
  ASSERT_TRUE(pump_until(w, [&] { return size_is(w, 1920, 900); }));
  r = w.frame_rect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, (400 + 801) / 2 - 450);
}

TEST(window, full_screen_covers_the_monitor_and_restores_the_geometry) {
  VKR_ON_PRIVATE_DISPLAY("1600x900x24");
  window w({"velkaro full screen test"});
  w.set_frame_rect({100, 50, 900, 650});
  w.show();
  ASSERT_TRUE(pump_until(w, [&] { return size_is(w, 800, 600) && w.frame_rect().left == 100; }));
  ASSERT_TRUE(w.toggle_fullscreen());
  EXPECT_TRUE(w.is_fullscreen());
  EXPECT_FALSE(w.can_resize_to_fit());
  ASSERT_TRUE(pump_until(w, [&] { return size_is(w, 1600, 900); }));
  EXPECT_EQ(w.frame_rect().left, 0);
  EXPECT_EQ(w.frame_rect().top, 0);
  // Nothing resizes or changes the stacking while it covers the monitor.
  w.resize_client(500, 500);
  const bool on_top = w.is_always_on_top();
  w.toggle_always_on_top();
  EXPECT_EQ(w.is_always_on_top(), on_top);
  pump_for(w, 200);
  EXPECT_TRUE(size_is(w, 1600, 900));

  ASSERT_TRUE(w.toggle_fullscreen());
  EXPECT_FALSE(w.is_fullscreen());
  EXPECT_TRUE(pump_until(w, [&] {
    const window_rect r = w.frame_rect();
    return size_is(w, 800, 600) && r.left == 100 && r.top == 50;
  }));
  w.toggle_always_on_top();
  EXPECT_NE(w.is_always_on_top(), on_top);
}

TEST(window, waits_end_on_wake_calls_from_other_threads) {
  VKR_ON_PRIVATE_DISPLAY("640x480x24");
  window w({"velkaro wait test"});
  w.show();
  pump_for(w, 300);
  // Nothing happens: the wait lasts its time.
  auto start = clock_type::now();
  EXPECT_EQ(w.wait(100), wait_result::timeout);
  EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(95));

  start = clock_type::now();
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    w.wake();
  });
  EXPECT_EQ(w.wait(5000), wait_result::woken);
  EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(2000));
  waker.join();

  // A wake that arrives while the loop takes events still ends the next wait.
  w.wake();
  w.wake();  // one wake is pending at a time
  window_event e;
  while (w.next_event(e)) {
  }
  start = clock_type::now();
  EXPECT_EQ(w.wait(3000), wait_result::woken);
  EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(w.wait(50), wait_result::timeout);

  // Queued input ends a wait at once; so does the quit the window posts.
  w.post_quit(7);
  EXPECT_EQ(w.wait(3000), wait_result::input);
  bool quit = false;
  while (w.next_event(e)) quit |= e.type == kind::quit && e.code == 7;
  EXPECT_TRUE(quit);
}

// A wait sleeps on the connection without SDL's read while nothing has come: input that comes
// during the sleep ends it at once, and so does input that another call on the connection
// (the pointer's place, asked of the server) took in before the wait, which leaves the
// connection itself with nothing to read.
TEST(window, input_ends_a_wait_at_once_wherever_it_waits) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  window w({"velkaro wait input test"});
  w.set_frame_rect({100, 100, 1040, 900});
  w.show();
  ASSERT_TRUE(pump_until(w, [&] { return w.frame_rect().left == 100 && size_is(w, 940, 800); }));
  xdotool({"mousemove", "300", "250"});
  pump_for(w, 300);
  window_event e;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(w.wait(60), wait_result::timeout);
    // During the sleep.
    std::thread mover([round] {
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
      xdotool({"mousemove", std::to_string(320 + round * 10), "260"});
    });
    auto start = clock_type::now();
    EXPECT_EQ(w.wait(3000), wait_result::input) << "round " << round;
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(1500));
    mover.join();
    while (w.next_event(e)) {
    }
    EXPECT_EQ(w.wait(60), wait_result::timeout);
    // Taken in before the wait by another call.
    xdotool({"mousemove", std::to_string(400 + round * 10), "300"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(w.cursor_client_point().x, 300 + round * 10);
    start = clock_type::now();
    EXPECT_EQ(w.wait(3000), wait_result::input) << "round " << round;
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(100));
    while (w.next_event(e)) {
    }
  }
}

// On X any program may destroy another's window. The window's own destruction then still
// ends at once (SDL's waits, without a limit, for events that such a window never sends), and
// so does its end after it: a quit must not stop there.
TEST(window, a_window_that_another_program_destroyed_ends_at_once) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  const std::string title = "velkaro destroyed window test";
  auto w = std::make_unique<window>(window_options{title});
  w->show();
  std::string id;
  ASSERT_TRUE(pump_until(*w, [&] { return !(id = window_id(title)).empty(); }));
  pump_for(*w, 300);
  xdotool({"windowclose", id});
  pump_for(*w, 300);
  std::atomic<bool> ended{false};
  std::thread closer([&] {
    w.reset();
    ended = true;
  });
  const auto until = clock_type::now() + std::chrono::seconds(5);
  while (!ended && clock_type::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!ended) {
    ADD_FAILURE() << "the window's end waits for ever";
    std::fflush(nullptr);
    std::_Exit(1);  // the closer cannot be joined
  }
  closer.join();
}

TEST(window, pointer_and_keys_become_the_programs_events) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  window w({"velkaro input test"});
  w.set_frame_rect({100, 100, 1040, 900});
  w.show();
  ASSERT_TRUE(pump_until(w, [&] { return w.frame_rect().left == 100 && size_is(w, 940, 800); }));
  for (int c = 0; c < 10; ++c) w.set_cursor(cursor_from_number(c));
  pump_for(w, 200);

  std::vector<window_event> seen;
  auto take = [&](int ms) {
    seen.clear();
    pump_for(w, ms, &seen);
  };
  auto count = [&](kind k) {
    return std::count_if(seen.begin(), seen.end(),
                         [&](const window_event& e) { return e.type == k; });
  };

  xdotool({"mousemove", "300", "250", "click", "--repeat", "3", "--delay", "50", "1"});
  take(400);
  std::vector<bool> doubles;
  for (const auto& e : seen)
    if (e.type == kind::button_down) {
      EXPECT_EQ(e.button, 0);
      EXPECT_EQ(e.x, 200);
      EXPECT_EQ(e.y, 150);
      doubles.push_back(e.double_click);
    }
  EXPECT_EQ(doubles, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(count(kind::button_up), 3);
  EXPECT_EQ(w.cursor_client_point().x, 200);
  EXPECT_EQ(w.cursor_client_point().y, 150);

  xdotool({"click", "3", "click", "2", "click", "4", "click", "5"});
  take(300);
  std::vector<int> buttons, wheel;
  for (const auto& e : seen) {
    if (e.type == kind::button_down) buttons.push_back(e.button);
    if (e.type == kind::wheel) {
      EXPECT_EQ(e.wheel_axis, 1);
      EXPECT_EQ(e.x, 200);
      wheel.push_back(e.wheel_delta);
    }
  }
  EXPECT_EQ(buttons, (std::vector<int>{1, 2}));
  EXPECT_EQ(wheel, (std::vector<int>{wheel_notch, -wheel_notch}));

  xdotool({"type", "--delay", "20", "ab"});
  xdotool({"key", "BackSpace", "shift+Return", "ctrl+BackSpace"});
  take(400);
  std::string text;
  int backspace_keys = 0;
  unsigned return_mods = 0;
  for (const auto& e : seen) {
    if (e.type == kind::text) text += e.text;
    if (e.type == kind::key_down && e.key == '\b') ++backspace_keys;
    if (e.type == kind::key_down && e.key == '\r') return_mods = e.modifiers;
  }
  EXPECT_EQ(text, "ab\b\r");  // no character for Ctrl+Backspace
  EXPECT_EQ(backspace_keys, 2);
  EXPECT_TRUE(return_mods & mod_shift);

  // A drag with the mouse captured follows the pointer out of the window.
  xdotool({"mousemove", "300", "250", "mousedown", "1"});
  take(150);
  w.capture_mouse();
  xdotool({"mousemove", "50", "1000"});
  take(300);
  bool outside = false;
  for (const auto& e : seen)
    if (e.type == kind::mouse_move) outside |= e.x == -50 && e.y == 900;
  EXPECT_TRUE(outside);
  xdotool({"mouseup", "1"});
  take(150);
  w.release_mouse();
  EXPECT_EQ(count(kind::button_up), 1);
}

// Events the desktop sends that a test cannot make it send, put into SDL's queue.
TEST(window, drops_closes_and_resets_become_the_programs_events) {
  VKR_ON_PRIVATE_DISPLAY("640x480x24");
  window w({"velkaro event test"});
  w.show();
  pump_for(w, 300);
  const std::uint32_t id = SDL_GetWindowID(w.sdl_window());
  auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
  auto drop = [&](std::uint32_t type, const char* file) {
    SDL_Event e{};
    e.type = type;
    e.drop.windowID = id;
    e.drop.file = file ? SDL_strdup(file) : nullptr;
    push(e);
  };
  auto window_event_of = [&](std::uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = what;
    push(e);
  };
  drop(SDL_DROPBEGIN, nullptr);
  drop(SDL_DROPFILE, "/shots/a.exr");
  drop(SDL_DROPFILE, "/shots/b \xC3\xA9.dpx");
  drop(SDL_DROPCOMPLETE, nullptr);
  drop(SDL_DROPFILE, "/alone.png");  // a drop without its begin and end
  drop(SDL_DROPTEXT, "some text");   // not a file: ignored
  window_event_of(SDL_WINDOWEVENT_FOCUS_LOST);
  window_event_of(SDL_WINDOWEVENT_CLOSE);
  window_event_of(SDL_WINDOWEVENT_EXPOSED);
  SDL_Event other{};
  other.type = SDL_WINDOWEVENT;
  other.window.windowID = id + 100;  // another window's
  other.window.event = SDL_WINDOWEVENT_CLOSE;
  push(other);
  // Input of another window of the program (a monitor output) is not the main window's.
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.windowID = id + 100;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.clicks = 1;
  push(click);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = id + 100;
  key.key.keysym.sym = SDLK_a;
  push(key);
  SDL_Event reset{};
  reset.type = SDL_RENDER_DEVICE_RESET;
  push(reset);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);

  std::vector<window_event> seen;
  window_event e;
  while (w.next_event(e))
    if (e.type != kind::mouse_move && e.type != kind::exposed) seen.push_back(e);
  std::vector<kind> kinds;
  for (const auto& s : seen) kinds.push_back(s.type);
  EXPECT_EQ(kinds, (std::vector<kind>{kind::drop_files, kind::drop_files, kind::focus_lost,
                                      kind::close, kind::render_reset, kind::close}));
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].paths, (std::vector<std::string>{"/shots/a.exr", "/shots/b \xC3\xA9.dpx"}));
  EXPECT_EQ(seen[1].paths, std::vector<std::string>{"/alone.png"});
}

}  // namespace
