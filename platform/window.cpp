// The main window over SDL2 and the translation of SDL's events into the program's own.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/clipboard.h"
#include "platform/dialogs.h"

namespace vkr::platform {
namespace {

// The user event that wake() puts into SDL's queue; registered once for the process.
std::uint32_t wake_event_type() {
  static const std::uint32_t type = SDL_RegisterEvents(1);
  return type;
}

unsigned modifiers_of(std::uint16_t mod) {
  unsigned m = 0;
  if (mod & KMOD_SHIFT) m |= mod_shift;
  if (mod & KMOD_CTRL) m |= mod_ctrl;
  if (mod & KMOD_ALT) m |= mod_alt;
  if (mod & KMOD_CAPS) m |= mod_caps;
  if (mod & KMOD_GUI) m |= mod_gui;
  if (mod & KMOD_NUM) m |= mod_num;
  return m;
}

// SDL numbers the middle button 2 and the right one 3.
int button_of(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

// The characters that the desktop's keyboard translation gives for keys that SDL's text
// input leaves out; the edit fields take Backspace as a character.
const char* control_character(SDL_Keycode key) {
  switch (key) {
    case SDLK_BACKSPACE:
      return "\b";
    case SDLK_TAB:
      return "\t";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "\r";
    case SDLK_ESCAPE:
      return "\x1b";
    default:
      return nullptr;
  }
}

// Xlib's default answer to any protocol error is to end the process. Such errors reach us
// asynchronously for peers that went away, for example a program that asked for the
// clipboard and exited before the answer was written into its window: that must never
// end the player and lose the user's work. Reported once, then ignored.
int ignore_x_error(Display*, XErrorEvent* e) {
  static bool reported = false;
  if (!reported) {
    reported = true;
    std::fprintf(stderr, "X error %d (request %d) ignored\n", e->error_code, e->request_code);
  }
  return 0;
}

void keep_running_on_x_errors() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::string(driver) == "x11") XSetErrorHandler(ignore_x_error);
}

// Without a display SDL falls back to a driver that shows nothing: a window there is no
// window at all for the user, unless that driver was asked for by name.
bool invisible_driver() {
  const char* d = SDL_GetCurrentVideoDriver();
  if (!d) return true;
  const std::string driver = d;
  if (driver != "offscreen" && driver != "dummy") return false;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return !asked || driver != asked;
}

// Whether the window manager says it tells a window's frame before mapping it.
bool manager_tells_frame(Display* display) {
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", True);
  if (supported == 0 || request == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                         &type, &format, &count, &after, &data) != Success)
    return false;
  bool found = false;
  if (data && type == XA_ATOM && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    found = std::find(atoms, atoms + count, request) != atoms + count;
  }
  if (data) XFree(data);
  return found;
}

// Whether the window manager has put its answer on the window: the frame's four widths,
// zero for a manager that draws no frame (a tiling or undecorated one).
bool frame_extents_set(Display* display, ::Window window, Atom extents) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type,
                                       &format, &count, &after, &data) == Success;
  if (data) XFree(data);
  return read && type == XA_CARDINAL && format == 32 && count == 4;
}

// Asks the window manager for the frame it will put around the still hidden window, so
// that outer sizes and places (the initial size, the stored placement) can be turned
// into the client's before the window is shown, and a window closed and opened again
// keeps its size. Any answer will do, zero widths too; SDL takes the widths from the
// same property while it pumps its events. Without an answer in time the frame stays
// unknown until the window is mapped.
void learn_frame(SDL_Window* w, std::uint64_t& asked_for) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // Once for each X window: a renderer that needs another kind of window makes a new one.
  if (asked_for == info.info.x11.window) return;
  asked_for = info.info.x11.window;
  Display* display = info.info.x11.display;
  if (!manager_tells_frame(display)) return;
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = info.info.x11.window;
  e.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  e.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display);
  const std::uint64_t deadline = SDL_GetTicks64() + 500;
  for (;;) {
    // The reply comes after the property's change notice, which the pump then hands to
    // SDL; the events stay queued for the loop.
    const bool answered = frame_extents_set(display, info.info.x11.window, extents);
    SDL_PumpEvents();
    if (answered || SDL_GetTicks64() >= deadline) return;
    SDL_Delay(2);
  }
}

}  // namespace

cursor_shape cursor_from_number(int number) {
  if (number < 0 || number > 7) return cursor_shape::no;
  return static_cast<cursor_shape>(number);
}

unsigned modifier_state() { return modifiers_of(static_cast<std::uint16_t>(SDL_GetModState())); }

window::window(const window_options& options) {
  // A desktop window: the screen saver may run, a click that activates the window also
  // counts, a double click allows the few pixels of movement the desktop allows, and
  // closing the window is the program's to handle.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, "2");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string("no display: ") + SDL_GetError());
  if (invisible_driver()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("no display: no window system to show a window on");
  }
  keep_running_on_x_errors();
  wake_event_type();
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  if (options.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                             SDL_WINDOWPOS_UNDEFINED, initial_width, initial_height, flags);
  if (!window_) {
    const std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("the window cannot be created: " + reason);
  }
  window_id_ = SDL_GetWindowID(window_);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
    x_display_ = info.info.x11.display;
    x_window_ = info.info.x11.window;
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ >= 0) x_fd_ = ConnectionNumber(info.info.x11.display);
  }
  SDL_SetWindowMinimumSize(window_, min_client_width, min_client_height);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_StartTextInput();
  install_clipboard(make_desktop_clipboard());
}

window::~window() {
  destroy();
  for (auto*& c : cursors_) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  install_clipboard(nullptr);
  // With the window abandoned, SDL's teardown would destroy it and wait for its end too.
  if (!abandoned_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void window::show() {
  pointer_known_ = false;
  if (!window_) return;
  know_frame();
  fit_outer_size();
  SDL_ShowWindow(window_);
  // A frame the window manager did not tell before is known once the window is mapped.
  fit_outer_size();
}

void window::know_frame() {
  if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN)) return;
  const frame_borders b = borders();
  if (!b.top && !b.left && !b.bottom && !b.right) learn_frame(window_, frame_asked_for_);
}

void window::fit_outer_size() {
  // The initial size is the outer one.
  if (!fit_outer_size_) return;
  const frame_borders b = borders();
  if (!b.top && !b.left && !b.bottom && !b.right) return;
  fit_outer_size_ = false;
  SDL_SetWindowSize(window_, initial_width - b.left - b.right, initial_height - b.top - b.bottom);
}

void window::destroy() {
  if (!window_) return;
  SDL_CaptureMouse(SDL_FALSE);
  // A window that another program destroyed (on X anyone may) sends none of the events that
  // SDL's destruction waits for, without a limit: it is left to the process's end instead.
  XWindowAttributes attributes;
  if (x_display_ &&
      XGetWindowAttributes(static_cast<Display*>(x_display_), x_window_, &attributes) == 0)
    abandoned_ = true;
  else
    SDL_DestroyWindow(window_);
  window_ = nullptr;
}

bool window::minimised() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED);
}

bool window::maximised() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED);
}

bool window::foreground() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS);
}

bool window::under_pointer() const {
  // SDL gives the window the mouse focus while the window system says the pointer is in it.
  return window_ && SDL_GetMouseFocus() == window_;
}

bool window::next_event(window_event& event) {
  const bool pump = !just_drained_;
  just_drained_ = false;
  while (queue_.empty()) {
    SDL_Event e;
    if (pump) {
      if (!SDL_PollEvent(&e)) return false;
    } else if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) {
      return false;
    }
    translate(e);
  }
  event = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

namespace {

// The longest a wait leaves SDL's read of the connection aside: its upkeep (a focus change
// it holds back after a mode change, the screen saver's reset) runs with it.
constexpr std::uint64_t sdl_read_interval_ms = 250;
// The longest the pointer's place is taken from memory.
constexpr std::uint64_t pointer_keep_ms = 250;

}  // namespace

wait_result window::wait(std::uint32_t ms) {
  if (!queue_.empty()) return wait_result::input;
  if (woken_) {
    woken_ = false;
    return wait_result::woken;
  }
  const std::uint64_t deadline = SDL_GetTicks64() + ms;
  for (;;) {
    const std::uint64_t now = SDL_GetTicks64();
    const std::uint64_t left = deadline > now ? deadline - now : 0;
    SDL_Event e;
    if (x_fd_ >= 0) {
      // SDL's poll flushes the connection and reads it and SDL's queue empty: whatever comes
      // after makes one of the two descriptors readable. Nothing queued on either side, with
      // the connection flushed and read, leaves both as empty as SDL's poll would.
      auto* const display = static_cast<Display*>(x_display_);
      const bool quiet =
          now - sdl_read_at_ < sdl_read_interval_ms &&
          SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0 &&
          XEventsQueued(display, QueuedAfterFlush) == 0;
      if (!quiet) sdl_read_at_ = now;
      if (!quiet && SDL_PollEvent(&e)) {
        translate(e);
        if (!queue_.empty()) return wait_result::input;
        if (woken_) {
          woken_ = false;
          return wait_result::woken;
        }
        continue;
      }
      pollfd fds[2] = {{x_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      const int ready =
          left == 0 ? 0 : ::poll(fds, 2, static_cast<int>(std::min<std::uint64_t>(left, INT_MAX)));
      if (ready == 0) {
        just_drained_ = true;
        return wait_result::timeout;
      }
      if (ready > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
      }
      continue;
    }
    if (!SDL_WaitEventTimeout(&e, static_cast<int>(std::min<std::uint64_t>(left, INT_MAX)))) {
      just_drained_ = true;
      return wait_result::timeout;
    }
    translate(e);
    if (!queue_.empty()) return wait_result::input;
    if (woken_) {
      woken_ = false;
      return wait_result::woken;
    }
    // An event that is no input of the program (the pointer entering, a key map change).
    if (left == 0) return wait_result::timeout;
  }
}

void window::wake() {
  const std::uint32_t type = wake_event_type();
  if (type == static_cast<std::uint32_t>(-1) || wake_pending_.exchange(true)) return;
  SDL_Event e{};
  e.type = type;
  if (SDL_PushEvent(&e) != 1) {
    wake_pending_ = false;
    return;
  }
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
}

void window::post_quit(int code) {
  window_event e;
  e.type = window_event::kind::quit;
  e.code = code;
  push(std::move(e));
}

void window::translate(const SDL_Event& e) {
  pointer_known_ = false;
  using kind = window_event::kind;
  // Input of the program's other windows (a monitor output) is not the main window's;
  // events that name no window (captured input) are.
  const auto ours = [this](Uint32 id) { return id == 0 || id == window_id_; };
  if (e.type == wake_event_type()) {
    wake_pending_ = false;
    woken_ = true;
    return;
  }
  window_event out;
  switch (e.type) {
    case SDL_QUIT:  // a signal to end the program: close as the user would
      out.type = kind::close;
      push(std::move(out));
      return;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != window_id_) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          out.type = kind::close;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          out.type = kind::focus_lost;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          out.type = kind::exposed;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          out.type = kind::resized;
          out.width = e.window.data1;
          out.height = e.window.data2;
          // The size hint keeps a window manager from going below the minimum; without
          // one (or with one that ignores it) the window is put back at once.
          if (window_ && !fullscreen_ && !maximised() &&
              (out.width < min_client_width || out.height < min_client_height))
            SDL_SetWindowSize(window_, std::max<int>(out.width, min_client_width),
                              std::max<int>(out.height, min_client_height));
          break;
        }
        default:
          return;
      }
      push(std::move(out));
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (!ours(e.key.windowID)) return;
      out.type = e.type == SDL_KEYDOWN ? kind::key_down : kind::key_up;
      out.key = e.key.keysym.sym;
      out.scancode = e.key.keysym.scancode;
      out.modifiers = modifiers_of(e.key.keysym.mod);
      out.repeat = e.key.repeat != 0;
      const unsigned mods = out.modifiers;
      const SDL_Keycode key = e.key.keysym.sym;
      push(std::move(out));
      if (e.type == SDL_KEYDOWN && !(mods & (mod_ctrl | mod_alt)))
        if (const char* c = control_character(key)) {
          window_event text;
          text.type = kind::text;
          text.text = c;
          text.modifiers = mods;
          push(std::move(text));
        }
      return;
    }
    case SDL_TEXTINPUT:
      if (!ours(e.text.windowID)) return;
      out.type = kind::text;
      out.text = e.text.text;
      out.modifiers = modifier_state();
      push(std::move(out));
      return;
    case SDL_MOUSEMOTION:
      if (!ours(e.motion.windowID)) return;
      out.type = kind::mouse_move;
      out.x = e.motion.x;
      out.y = e.motion.y;
      out.modifiers = modifier_state();
      push(std::move(out));
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (!ours(e.button.windowID)) return;
      out.button = button_of(e.button.button);
      if (out.button < 0) return;
      out.type = e.type == SDL_MOUSEBUTTONDOWN ? kind::button_down : kind::button_up;
      out.x = e.button.x;
      out.y = e.button.y;
      out.double_click = e.type == SDL_MOUSEBUTTONDOWN && is_double_click(e.button.clicks);
      out.modifiers = modifier_state();
      push(std::move(out));
      return;
    case SDL_MOUSEWHEEL: {
      if (!ours(e.wheel.windowID)) return;
      const bool flipped = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
      out.type = kind::wheel;
      out.x = e.wheel.mouseX;
      out.y = e.wheel.mouseY;
      out.modifiers = modifier_state();
      const std::int32_t vertical = wheel_units(e.wheel.preciseY, e.wheel.y, flipped);
      const std::int32_t horizontal = wheel_units(e.wheel.preciseX, e.wheel.x, flipped);
      if (vertical) {
        window_event v = out;
        v.wheel_delta = vertical;
        v.wheel_axis = 1;
        push(std::move(v));
      }
      if (horizontal) {
        out.wheel_delta = horizontal;
        out.wheel_axis = 0;
        push(std::move(out));
      }
      return;
    }
    case SDL_DROPBEGIN:
      dropping_ = true;
      dropped_.clear();
      return;
    case SDL_DROPFILE:
      if (e.drop.file) {
        dropped_.emplace_back(e.drop.file);
        SDL_free(e.drop.file);
      }
      if (dropping_) return;
      [[fallthrough]];  // a drop without its begin and end comes as one file
    case SDL_DROPCOMPLETE: {
      dropping_ = false;
      if (dropped_.empty()) return;
      out.type = kind::drop_files;
      out.paths = std::move(dropped_);
      dropped_.clear();
      out.modifiers = modifier_state();
      const window_point p = cursor_client_point();
      out.x = p.x;
      out.y = p.y;
      push(std::move(out));
      return;
    }
    case SDL_DROPTEXT:
      if (e.drop.file) SDL_free(e.drop.file);
      return;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      out.type = kind::render_reset;
      push(std::move(out));
      return;
    default:
      return;
  }
}

void window::set_title(const std::string& title) {
  if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

window_size window::client_size() const {
  if (!window_ || minimised()) return {};
  window_size s;
  SDL_GetWindowSize(window_, &s.width, &s.height);
  return s;
}

window_point window::cursor_client_point() const {
  const std::uint64_t now = SDL_GetTicks64();
  if (pointer_known_ && now - pointer_asked_at_ < pointer_keep_ms) return pointer_;
  pointer_ = ask_cursor_client_point();
  pointer_known_ = true;
  pointer_asked_at_ = now;
  return pointer_;
}

window_point window::ask_cursor_client_point() const {
  window_point p;
  // Asked of the X server itself: SDL's global pointer is a copy that it refreshes only on
  // the input extension's raw motion, which not every pointer motion brings (synthetic
  // motion from other programs, some servers), so hover would follow an old place.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window_ && SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y,
                      &x, &y, &mask))
      return {x, y};
  }
  SDL_GetGlobalMouseState(&p.x, &p.y);
  if (window_) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    p.x -= x;
    p.y -= y;
  }
  return p;
}

window_point window::client_origin() const {
  window_point p;
  if (window_) SDL_GetWindowPosition(window_, &p.x, &p.y);
  return p;
}

window::frame_borders window::borders() const {
  frame_borders b;
  if (!window_ || SDL_GetWindowBordersSize(window_, &b.top, &b.left, &b.bottom, &b.right) != 0)
    return {};
  return b;
}

window_rect window::frame_rect() const {
  if (!window_) return {};
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  const frame_borders b = borders();
  return {x - b.left, y - b.top, x + w + b.right, y + h + b.bottom};
}

void window::set_frame_rect(const window_rect& rect) {
  pointer_known_ = false;  // the window moves under the pointer
  if (!window_) return;
  fit_outer_size_ = false;
  know_frame();
  const frame_borders b = borders();
  SDL_SetWindowSize(window_, std::max(1, rect.width() - b.left - b.right),
                    std::max(1, rect.height() - b.top - b.bottom));
  SDL_SetWindowPosition(window_, rect.left + b.left, rect.top + b.top);
}

void window::maximise() {
  pointer_known_ = false;
  if (window_) SDL_MaximizeWindow(window_);
}

void window::bring_to_front() {
  if (window_) SDL_RaiseWindow(window_);
}

void window::capture_mouse() {
  pointer_known_ = false;
  SDL_CaptureMouse(SDL_TRUE);
}

void window::release_mouse() {
  pointer_known_ = false;
  SDL_CaptureMouse(SDL_FALSE);
}

void window::set_cursor(cursor_shape shape) {
  static const SDL_SystemCursor system[9] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_SIZEALL,
      SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,    SDL_SYSTEM_CURSOR_SIZENWSE,
      SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO};
  const int i = static_cast<int>(shape);
  if (i < 0 || i > 8 || i == current_cursor_) return;
  if (!cursors_[i]) cursors_[i] = SDL_CreateSystemCursor(system[i]);
  if (!cursors_[i]) return;
  SDL_SetCursor(cursors_[i]);
  current_cursor_ = i;
}

bool window::toggle_fullscreen() {
  pointer_known_ = false;
  if (!window_) return false;
  if (!fullscreen_) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    const bool was_maximised = maximised();
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
    saved_client_ = {x, y, x + w, y + h};
    saved_maximised_ = was_maximised;
    fullscreen_ = true;
    return true;
  }
  SDL_SetWindowFullscreen(window_, 0);
  fullscreen_ = false;
  // SDL leaves the window at the monitor's size; the place it had comes back here.
  if (saved_maximised_) {
    SDL_MaximizeWindow(window_);
  } else {
    SDL_SetWindowSize(window_, saved_client_.width(), saved_client_.height());
    SDL_SetWindowPosition(window_, saved_client_.left, saved_client_.top);
  }
  return true;
}

bool window::is_always_on_top() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_ALWAYS_ON_TOP);
}

void window::toggle_always_on_top() {
  if (!window_ || fullscreen_) return;
  SDL_SetWindowAlwaysOnTop(window_, is_always_on_top() ? SDL_FALSE : SDL_TRUE);
}

bool window::can_resize_to_fit() const {
  return window_ && !fullscreen_ && !minimised() && !maximised();
}

void window::resize_client(int width, int height) {
  if (!can_resize_to_fit()) return;
  const frame_borders b = borders();
  const int outer_w = std::max(width, min_client_width) + b.left + b.right;
  const int outer_h = std::max(height, min_client_height) + b.top + b.bottom;
  const window_rect now = frame_rect();
  window_rect r;
  r.left = (now.left + now.right) / 2 - outer_w / 2;
  r.top = (now.top + now.bottom) / 2 - outer_h / 2;
  r.right = r.left + outer_w;
  r.bottom = r.top + outer_h;
  SDL_Rect monitor;
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &monitor) == 0) {
    if (r.left < monitor.x) {
      r.right += monitor.x - r.left;
      r.left = monitor.x;
    }
    if (r.top < monitor.y) {
      r.bottom += monitor.y - r.top;
      r.top = monitor.y;
    }
    r.right = std::min(r.right, monitor.x + monitor.w);
    r.bottom = std::min(r.bottom, monitor.y + monitor.h);
  }
  set_frame_rect(r);
}

std::vector<window_rect> window::display_work_areas() const {
  std::vector<window_rect> areas;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
    areas.push_back(window_rect{r.x, r.y, r.x + r.w, r.y + r.h});
  }
  return areas;
}

std::uint64_t window::x11_window_id() const {
  if (!window_) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<std::uint64_t>(info.info.x11.window);
}

// Shown by the dialog helper, a program of its own that holds only its pipes and ends
// with us; SDL's box would run in a forked copy of the player, with all its descriptors,
// that outlives it and blocks the loop meanwhile.
bool message_box(const window* owner, const std::string& title, const std::string& text,
                 message_kind kind) {
  const char* icon = kind == message_kind::error     ? "error"
                     : kind == message_kind::warning ? "warning"
                                                     : "information";
  return message_dialog(title, text, icon, owner ? owner->x11_window_id() : 0);
}

}  // namespace vkr::platform
