// The main window's input and window events as the program's own records, and the one
// wait of the UI thread: it ends on input, on a wake call from any thread, or at a time-out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vkr::platform {

// Modifier bits of an event, and of modifier_state (window.h).
enum modifier : unsigned {
  mod_shift = 1,
  mod_ctrl = 2,
  mod_alt = 4,
  mod_caps = 8,  // Caps Lock is toggled on
  mod_gui = 16,
  mod_num = 32,  // Num Lock is on: the keypad gives digits
};

// One wheel notch, in the units the pointer code accumulates.
constexpr int wheel_notch = 120;

struct window_event {
  enum class kind {
    key_down,      // key, scancode, modifiers, repeat
    key_up,        // key, scancode, modifiers
    text,          // typed UTF-8 text; Backspace, Tab, Enter and Escape also arrive as
                   // the characters 8, 9, 13 and 27 after their key_down
    mouse_move,    // x, y; outside the client area while the mouse is captured
    button_down,   // button, x, y, double_click
    button_up,     // button, x, y
    wheel,         // x, y, wheel_delta, wheel_axis
    focus_lost,    // the window lost the keyboard focus
    resized,       // width, height: the new client size
    exposed,       // the client area must be painted again
    close,         // the user or the system asks the window to close
    drop_files,    // paths, modifiers, x, y
    render_reset,  // the renderer lost its textures; the presenter makes them again
    quit,          // code: posted by post_quit; ends the message loop
  };
  kind type = kind::exposed;

  std::int32_t key = 0;       // SDL key code (SDLK_*)
  std::int32_t scancode = 0;  // SDL scan code (SDL_SCANCODE_*)
  unsigned modifiers = 0;     // modifier bits at the time of the event
  bool repeat = false;        // a key held down repeats

  std::string text;  // UTF-8

  std::int32_t x = 0, y = 0;  // client coordinates of the pointer
  int button = 0;             // 0 left, 1 right, 2 middle
  bool double_click = false;
  std::int32_t wheel_delta = 0;  // wheel_notch per notch; positive away from the user or right
  int wheel_axis = 1;            // 1 vertical, 0 horizontal

  std::int32_t width = 0, height = 0;
  int code = 0;
  std::vector<std::string> paths;  // UTF-8, in the order dropped
};

enum class wait_result { input, woken, timeout };

// The UI thread's one way to sleep: the frame wait, the presenter's wait and the idle
// sleep all end here.
class loop_wait {
 public:
  virtual ~loop_wait() = default;
  // UI thread: returns when input is queued, when wake() was called since the last wait
  // ended, or after ms milliseconds.
  virtual wait_result wait(std::uint32_t ms) = 0;
  // Any thread: ends the current wait, or the next one when none runs.
  virtual void wake() = 0;
};

// A pointer press is a double click when it is the second of a run of quick presses, the
// fourth, and so on: the third starts a new pair, as the desktop's double clicks do.
inline bool is_double_click(int click_count) { return click_count >= 2 && click_count % 2 == 0; }

// Wheel units of one wheel event: the fine amount when the device reports one, else the
// whole notches; negated when the system reports the direction flipped.
std::int32_t wheel_units(float fine, std::int32_t notches, bool flipped);

}  // namespace vkr::platform
