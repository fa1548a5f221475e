// The player's one main window over SDL2: its events as the program's own records, the
// UI thread's wait, cursor shapes, full screen, always on top, and the message box.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/window_event.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace vkr::platform {

struct window_size {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct window_point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Screen coordinates of the window with its frame; right and bottom exclusive.
struct window_rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
};

enum class cursor_shape {
  arrow,
  cross,
  size_all,
  size_we,
  size_ns,
  size_nwse,
  size_nesw,
  hand,
  no
};

// The program's cursor numbers: 0 arrow, 1 cross, 2 size all, 3 size west-east, 4 size
// north-south, 5 size north-west to south-east, 6 north-east to south-west, 7 hand;
// any other number the "not allowed" sign.
cursor_shape cursor_from_number(int number);

// Modifier bits of the keyboard as it is now.
unsigned modifier_state();

struct window_options {
  std::string title;  // UTF-8
  bool always_on_top = false;
};

class window final : public loop_window {
 public:
  // The outer size of a new window, and the smallest client area a user can resize to.
  static constexpr int initial_width = 940;
  static constexpr int initial_height = 800;
  static constexpr int min_client_width = 440;
  static constexpr int min_client_height = 330;

  // Starts the video system and creates the window, hidden until show(), and installs
  // the desktop clipboard. Throws std::runtime_error with the reason when there is no
  // display or the window cannot be made. One window at a time.
  explicit window(const window_options& options);
  ~window() override;
  window(const window&) = delete;
  window& operator=(const window&) = delete;

  void show();
  // Destroys the window itself; the object stays, so that queued events (the quit
  // posted after it) can still be taken.
  void destroy();
  SDL_Window* sdl_window() const { return window_; }

  // The loop's side. next_event and wait belong to the UI thread, wake to any thread
  // while the object lives.
  bool next_event(window_event& event) override;
  wait_result wait(std::uint32_t ms) override;
  void wake() override;
  bool exists() const override { return window_ != nullptr; }
  bool minimised() const override;
  bool foreground() const override;
  // The pointer is in the window's client area and no other window covers it there.
  bool under_pointer() const;
  bool maximised() const;

  // Queues a quit event with the code; the message loop returns it.
  void post_quit(int code);

  void set_title(const std::string& title);
  // (0, 0) while minimised or without a window.
  window_size client_size() const;
  // The pointer relative to the client area's top-left corner; outside it too.
  window_point cursor_client_point() const;
  // The client area's top-left corner in screen coordinates.
  window_point client_origin() const;

  window_rect frame_rect() const;
  void set_frame_rect(const window_rect& rect);
  void maximise();
  void bring_to_front();
  // The usable area of every display, in screen coordinates (without the desktop's
  // panels where the system says so); empty when the displays cannot be read.
  std::vector<window_rect> display_work_areas() const;
  // The X11 window number, which other programs' windows (the dialogs) name as their
  // owner; 0 when the window is not an X11 window.
  std::uint64_t x11_window_id() const;

  // Pointer events go on reaching the window while the pointer is outside it.
  void capture_mouse();
  void release_mouse();
  void set_cursor(cursor_shape shape);

  // Full screen covers the whole monitor; leaving it brings back the size, place and
  // maximised state the window had. False when the window cannot enter it.
  bool is_fullscreen() const { return fullscreen_; }
  bool toggle_fullscreen();

  bool is_always_on_top() const;
  // Changes nothing in full-screen mode.
  void toggle_always_on_top();

  // A window that is neither full screen, minimised nor maximised.
  bool can_resize_to_fit() const;
  // Sizes the client area to width x height (at least the minimum), keeping the
  // window's centre, moved and cut to fit its monitor.
  void resize_client(int width, int height);

 private:
  struct frame_borders {
    int top = 0, left = 0, bottom = 0, right = 0;
  };
  frame_borders borders() const;
  // Sizes a window not yet sized by the program to the initial outer size, once the
  // frame is known.
  void fit_outer_size();
  // Asks the window manager for the frame of a hidden window whose frame is unknown.
  void know_frame();
  void translate(const SDL_Event& e);
  void push(window_event e) { queue_.push_back(std::move(e)); }

  SDL_Window* window_ = nullptr;
  std::uint32_t window_id_ = 0;
  std::deque<window_event> queue_;
  // A wake is one user event in SDL's queue at a time; woken_ keeps one that was taken
  // out by next_event for the next wait.
  std::atomic<bool> wake_pending_{false};
  bool woken_ = false;
  // A wait ended by its timeout has just read the window system's connection empty; the
  // next event poll then takes only SDL's own queue (wakes, events of other threads) and
  // leaves the connection to the next wait, which reads it first: each read costs
  // several system calls, and a stopped window polls once a tick.
  bool just_drained_ = false;
  // On X the wait sleeps in poll on the connection and on wake_fd_ (an eventfd that wake
  // signals), after one read of both queues: SDL's own timed wait reads the connection
  // twice more and flushes it. -1 elsewhere: SDL's wait.
  int x_fd_ = -1;
  int wake_fd_ = -1;
  // The connection's display (an X Display), and when SDL last read it: while nothing has
  // come, one look at the connection stands for SDL's read, which runs its own upkeep with
  // it (a dozen calls into Xlib and the kernel), until a quarter second has passed.
  void* x_display_ = nullptr;
  unsigned long x_window_ = 0;  // the X window's id
  bool abandoned_ = false;      // destroyed by another program, not by SDL
  std::uint64_t sdl_read_at_ = 0;
  // The pointer's place as the server last told it, and when: the pointer moves over the
  // window, and the window under it, only with an event, which forgets it; a grab of another
  // program may hide motion, so it is asked again after a quarter second all the same.
  window_point ask_cursor_client_point() const;
  mutable bool pointer_known_ = false;
  mutable window_point pointer_;
  mutable std::uint64_t pointer_asked_at_ = 0;
  // The files of a drop arrive one by one between its begin and its end.
  bool dropping_ = false;
  std::vector<std::string> dropped_;
  bool fit_outer_size_ = true;
  std::uint64_t frame_asked_for_ = 0;  // the X window whose frame was asked for
  bool fullscreen_ = false;
  bool saved_maximised_ = false;
  window_rect saved_client_;  // the client area in screen coordinates before full screen
  SDL_Cursor* cursors_[9] = {};
  int current_cursor_ = -1;
};

enum class message_kind { error, warning, information };

// A modal message box owned by the window (or by none), through the dialogs
// (platform/dialogs.h): the owner's loop goes on meanwhile, and a quit closes it. False
// when it cannot be shown, for example without a display.
bool message_box(const window* owner, const std::string& title, const std::string& text,
                 message_kind kind = message_kind::information);

}  // namespace vkr::platform
