// The UI thread's message loop and its idle tick, free of any window system: the main
// window, the player state, the viewer and the shell fill in the two interfaces below.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window_event.h"

namespace vkr::platform {

// What the loop asks of the main window (platform::window is one).
class loop_window : public loop_wait {
 public:
  // Takes the next queued event without waiting; false when none is queued.
  virtual bool next_event(window_event& event) = 0;
  virtual bool exists() const = 0;
  virtual bool minimised() const = 0;
  // The window has the keyboard focus.
  virtual bool foreground() const = 0;
};

// What the rest of the program does inside the loop. Every call comes on the UI thread.
class loop_client {
 public:
  virtual ~loop_client() = default;

  // The window procedure: one event of the main window.
  virtual void handle(const window_event& event) = 0;
  // A key_down with Alt held that a key binding takes produces no character.
  virtual bool key_bound(const window_event& key_down) = 0;
  // Closes the modeless dialog when it is done; true while one stays open.
  virtual bool poll_modeless_dialog() = 0;

  // The idle tick's steps, in the order it calls them.
  // Serves queued HTTP frame requests, accepts the waiting connections; true when none
  // was accepted (or the server is off).
  virtual bool http_poll() = 0;
  // A drag is under way or an object holds the keyboard focus.
  virtual bool interacting() = 0;
  virtual void count_down_tooltip(std::uint32_t elapsed_ms) = 0;
  // Milliseconds until the hover changes by itself (a tooltip comes up under a resting
  // pointer); no_hover_step when nothing is timed. The idle sleep ends by then.
  static constexpr std::uint32_t no_hover_step = 0xFFFFFFFFu;
  virtual std::uint32_t next_hover_step_ms() { return no_hover_step; }
  virtual void tick_playback(double elapsed_seconds, bool interacting,
                             std::uint32_t last_present_time) = 0;
  virtual std::uint32_t last_present_time() = 0;
  virtual void sync_cache_resolution() = 0;
  virtual void rescan_watched() = 0;
  // 0 off, 1 no tearing, 2 wait for the vertical blank, 3 poll for it.
  virtual int vsync_wait_mode() = 0;
  // Renders the interface and hands it to the presenter; the presenter's result code.
  virtual std::int32_t render_and_present(int present_mode) = 0;
  // Waits, input-aware, until the next frame is due.
  virtual void frame_wait(std::uint32_t tick_ms, std::uint32_t spent_ms, bool foreground) = 0;

  // Asked before the idle sleep.
  virtual bool is_playing() = 0;
  virtual void cache_trim() = 0;
};

class message_loop {
 public:
  // Milliseconds that wrap at 2^32; differences are taken modulo 2^32.
  using clock = std::function<std::uint32_t()>;

  // The longest sleep of an idle pass in the background; a hover step due sooner (the
  // tooltip of a resting pointer) ends it sooner.
  static constexpr std::uint32_t idle_sleep_ms = 960;

  // The clock defaults to the platform's millisecond clock; it is read once here, so the
  // first tick measures from construction.
  message_loop(loop_window& window, loop_client& client, clock now = {});

  // Runs until a quit event; returns its code.
  int run();
  // A modal loop inside a handler (a menu that is open, a dialog that is waited for):
  // events and idle ticks go on until done() is true. False when a quit event ended it;
  // the quit is kept, so the outer run() returns at once with its code.
  bool run_nested(const std::function<bool()>& done);

  // One idle tick; true when the loop may sleep.
  bool idle_tick();

  // The presenter's mode for a vsync wait mode: 0, 1, 2, 3 give 0, 1, 4, 5; others 0.
  static int present_mode_for(int vsync_wait_mode);

 private:
  // One pass: an event handled, or with none queued an idle tick and perhaps the sleep.
  // False when a quit arrived.
  bool pass();

  loop_window& window_;
  loop_client& client_;
  clock now_;
  std::uint32_t last_tick_time_;
  bool quit_ = false;
  int quit_code_ = 0;
  // The text that follows a bound Alt key is dropped.
  bool drop_next_text_ = false;
};

}  // namespace vkr::platform
