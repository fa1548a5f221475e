// The player on a desktop as a user meets it: its window under a window manager across
// starts, hover under real pointer motion while another window has the focus, second
// starts on two displays, and its answers read through a pipe while it runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/format.h"
#include "foundation/image.h"
#include "program/program_test_kit.h"

// After the kit, which brings Xlib.
#include <X11/Xatom.h>

namespace {

using namespace vkr::testing::program;
namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

struct box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const box&) const = default;
};

std::string text_of(const box& b) {
  return std::to_string(b.width) + "x" + std::to_string(b.height) + "+" + std::to_string(b.x) +
         "+" + std::to_string(b.y);
}

// The client area and the window manager's frame around it, in root coordinates.
struct placement_seen {
  box client, frame;
};

bool seen_placement(Display* d, Window w, placement_seen& seen) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  seen.client = {x, y, a.width, a.height};
  // The frame is the ancestor that is a child of the root.
  Window top = w;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, top, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes f;
  if (!XGetWindowAttributes(d, top, &f)) return false;
  seen.frame = {f.x, f.y, f.width + 2 * f.border_width, f.height + 2 * f.border_width};
  return true;
}

// Waits until the window manager has framed the window and left it alone for a moment.
bool settled_placement(Display* d, Window w, placement_seen& seen) {
  placement_seen last;
  int same = 0;
  const std::uint64_t end = now_ms() + 10000;
  while (now_ms() < end) {
    if (seen_placement(d, w, seen) && seen.frame.width > seen.client.width &&
        seen.client == last.client && seen.frame == last.frame) {
      if (++same == 5) return true;
    } else {
      same = 0;
    }
    last = seen;
    ::usleep(50000);
  }
  return false;
}

int run(const std::string& command) { return std::system(command.c_str()); }

TEST(desktop_program, the_window_comes_back_at_the_size_and_place_it_was_closed_at) {
  VKR_ON_PRIVATE_DESKTOP("1600x1200x24");
  running_player p;
  const fs::path stored = p.home.root / "state" / "velkaro" / "velkaro.window.xml";
  std::vector<placement_seen> opened, closed;
  // Opened and closed without change, twice; the third time moved and resized by the
  // user; each start comes back as the last one was closed.
  for (int start = 0; start < 4; ++start) {
    shot s;
    ASSERT_TRUE(p.start({}, s)) << p.why;
    placement_seen seen;
    ASSERT_TRUE(settled_placement(p.x, p.window, seen)) << "start " << start;
    opened.push_back(seen);
    if (start == 0) {
      // The initial size is the whole window's.
      EXPECT_EQ(seen.frame.width, 940);
      EXPECT_EQ(seen.frame.height, 800);
    }
    if (start == 2) {
      const std::string w = std::to_string(p.window);
      ASSERT_EQ(run("xdotool windowsize " + w + " 700 500 windowmove " + w + " 150 120"), 0);
      ASSERT_TRUE(settled_placement(p.x, p.window, seen));
      ASSERT_EQ(seen.client.width, 700);
    }
    closed.push_back(seen);
    ask_to_close(p.x, p.window);
    ASSERT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
    ASSERT_TRUE(fs::exists(stored));
  }
  for (int start = 1; start < 4; ++start) {
    const placement_seen& before = closed[start - 1];
    const placement_seen& now = opened[start];
    EXPECT_EQ(now.client, before.client) << "start " << start << ": client " << text_of(now.client)
                                         << " after " << text_of(before.client);
    EXPECT_EQ(now.frame, before.frame) << "start " << start << ": frame " << text_of(now.frame)
                                       << " after " << text_of(before.frame);
  }
}

// ---- a window manager that draws no frame

// A stand-in window manager, as a tiling or undecorated one is: it says that it tells a
// window's frame before the window is shown, answers every such request honestly with
// zero widths, maps and places what it is asked to, and notes for each window when its
// frame was asked for and when it was mapped.
class frameless_manager {
 public:
  explicit frameless_manager(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~frameless_manager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  frameless_manager(const frameless_manager&) = delete;
  frameless_manager& operator=(const frameless_manager&) = delete;

  bool start() {
    if (!d_) return false;
    request_ = XInternAtom(d_, "_NET_REQUEST_FRAME_EXTENTS", False);
    extents_ = XInternAtom(d_, "_NET_FRAME_EXTENTS", False);
    const Window root = DefaultRootWindow(d_);
    XSelectInput(d_, root, SubstructureRedirectMask | SubstructureNotifyMask);
    const Atom supported[] = {request_, extents_};
    XChangeProperty(d_, root, XInternAtom(d_, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(supported), 2);
    XSync(d_, False);
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // Milliseconds from the request for a window's frame to its map, for the first window
  // mapped after such a request; -1 while there is none.
  std::int64_t first_wait() {
    std::lock_guard lock(mutex_);
    return first_wait_;
  }

 private:
  void run() {
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        handle(e);
      }
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
  }

  void handle(const XEvent& e) {
    std::lock_guard lock(mutex_);
    if (e.type == ClientMessage && e.xclient.message_type == request_) {
      const long zero[4] = {0, 0, 0, 0};
      XChangeProperty(d_, e.xclient.window, extents_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(zero), 4);
      asked_.emplace(e.xclient.window, now_ms());
    } else if (e.type == MapRequest) {
      const auto asked = asked_.find(e.xmaprequest.window);
      if (first_wait_ < 0 && asked != asked_.end())
        first_wait_ = static_cast<std::int64_t>(now_ms() - asked->second);
      XMapWindow(d_, e.xmaprequest.window);
    } else if (e.type == ConfigureRequest) {
      const XConfigureRequestEvent& r = e.xconfigurerequest;
      XWindowChanges c{};
      c.x = r.x;
      c.y = r.y;
      c.width = r.width;
      c.height = r.height;
      c.border_width = r.border_width;
      c.sibling = r.above;
      c.stack_mode = r.detail;
      XConfigureWindow(d_, r.window, static_cast<unsigned>(r.value_mask), &c);
    }
    XFlush(d_);
  }

  Display* d_;
  Atom request_ = 0, extents_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<Window, std::uint64_t> asked_;
  std::int64_t first_wait_ = -1;
};

TEST(desktop_program, a_manager_that_answers_with_no_frame_does_not_hold_the_window_back) {
  VKR_ON_PRIVATE_DISPLAY("1600x1200x24");
  running_player p;
  frameless_manager manager(p.display);
  ASSERT_TRUE(manager.start());
  shot s;
  ASSERT_TRUE(p.start({"--transient"}, s)) << p.why;
  // The answer came at once; waiting for borders that never come held the map back by
  // half a second.
  EXPECT_GE(manager.first_wait(), 0) << "the frame was never asked for";
  EXPECT_LT(manager.first_wait(), 400);
  // With no frame the window's initial size is all client area.
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(p.x, p.window, &a));
  EXPECT_EQ(a.width, 940);
  EXPECT_EQ(a.height, 800);
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
}

// ---- hover

// A window of the test's own that takes the focus, as another program's would.
struct focus_thief {
  Display* d;
  Window w = 0;
  explicit focus_thief(Display* display) : d(display) {
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 150, 0, 0, 0xffffff);
    XStoreName(d, w, "focus thief");
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = 1300;
    hints.y = 900;
    XSetWMNormalHints(d, w, &hints);
    XMapRaised(d, w);
    XMoveWindow(d, w, 1300, 900);
    XFlush(d);
  }
  ~focus_thief() {
    XDestroyWindow(d, w);
    XFlush(d);
  }
  bool take_focus() {
    const std::uint64_t end = now_ms() + 10000;
    while (now_ms() < end) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(d, &focused, &revert);
        if (focused == w) return true;
      }
      ::usleep(50000);
    }
    return false;
  }
};

// The pixels of the region that differ between two shots, as a bounding box; empty when
// none does.
box changed_region(const shot& a, const shot& b, const box& region) {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int y = std::max(0, region.y); y < std::min(a.height, region.y + region.height); ++y)
    for (int x = std::max(0, region.x); x < std::min(a.width, region.x + region.width); ++x)
      if (a.at(x, y) != b.at(x, y)) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool empty(const box& b) { return b.width == 0; }

// Polls screenshots until the predicate holds; the last shot stays in s.
template <class Pred>
bool shot_until(running_player& p, shot& s, std::uint32_t ms, Pred holds) {
  const std::uint64_t end = now_ms() + ms;
  while (now_ms() < end) {
    if (take_screenshot(p.x, p.window, s) && holds(s)) return true;
    ::usleep(50000);
  }
  return false;
}

void move_pointer_to(running_player& p, int x, int y) {
  ASSERT_EQ(run("xdotool mousemove --window " + std::to_string(p.window) + " " + std::to_string(x) +
                " " + std::to_string(y)),
            0);
}

// Out of the player's window, onto the test's own.
void move_pointer_away() { ASSERT_EQ(run("xdotool mousemove 1450 1000"), 0); }

// Starts the program, with the extra environment, and waits until its window is shown and
// drawn.
bool start_showing(running_player& p, const std::vector<std::string>& args,
                   const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> env = p.home.environment(p.display);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  p.program = start_program_in(p.home, args, env, "player");
  const std::uint64_t end = now_ms() + 30000;
  shot s;
  while (now_ms() < end) {
    p.window = find_window(p.x, DefaultRootWindow(p.x), vkr::app::product_title());
    if (p.window && take_screenshot(p.x, p.window, s) && s.height > 10) {
      ::usleep(1000000);
      return true;
    }
    ::usleep(50000);
  }
  return false;
}

TEST(desktop_program, the_full_screen_bar_and_its_tooltip_follow_the_pointer_while_stopped) {
  VKR_ON_PRIVATE_DESKTOP("1600x1200x24");
  running_player p;
  focus_thief other(p.x);
  shot s;
  // Without the timeline strip the panel colour is not at the bottom: waited for here.
  ASSERT_TRUE(start_showing(p, {"--transient", "--toggle_timeline", "--toggle_spb_enabled"}))
      << p.program.text();
  ASSERT_TRUE(other.take_focus());
  move_pointer_away();
  shot away;
  ::usleep(500000);
  ASSERT_TRUE(take_screenshot(p.x, p.window, away));
  // Everything but the info bar at the bottom, whose figures change by themselves.
  const box picture{0, 0, away.width, away.height - 24};
  // The bar's buttons lie 32 to 54 pixels above the info bar, within 240 pixels of the
  // middle.
  const box bar_rows{away.width / 2 - 200, away.height - 90, 400, 66};

  // Into the bar's zone: the bar comes up with playback stopped.
  move_pointer_to(p, away.width / 2 + 100, away.height - 60);
  EXPECT_TRUE(shot_until(p, s, 5000, [&](const shot& now) {
    return !empty(changed_region(away, now, bar_rows));
  })) << "the bar did not come up";
  // Up into the picture: the bar goes, and the picture's tooltip comes beside the pointer.
  const int tx = away.width / 2 - 200, ty = away.height / 2 - 200;
  move_pointer_to(p, tx, ty);
  box tooltip;
  EXPECT_TRUE(shot_until(p, s, 5000,
                         [&](const shot& now) {
                           tooltip = changed_region(away, now, picture);
                           return empty(changed_region(away, now, bar_rows)) && !empty(tooltip) &&
                                  tooltip.x >= tx && tooltip.y >= ty;
                         }))
      << "bar or tooltip stayed: " << text_of(changed_region(away, s, picture));
  // Down into the zone again, and out of the window: nothing of the hover stays.
  move_pointer_to(p, away.width / 2 - 100, away.height - 40);
  EXPECT_TRUE(shot_until(p, s, 5000, [&](const shot& now) {
    return !empty(changed_region(away, now, bar_rows));
  })) << "the bar did not come up again";
  move_pointer_away();
  EXPECT_TRUE(shot_until(
      p, s, 5000, [&](const shot& now) { return empty(changed_region(away, now, picture)); }))
      << "left behind: " << text_of(changed_region(away, s, picture));
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
}

TEST(desktop_program, the_pixel_tooltip_follows_the_pointer_over_the_picture) {
  VKR_ON_PRIVATE_DESKTOP("1600x1200x24");
  running_player p;
  focus_thief other(p.x);
  fs::create_directories(p.home.root / "shots");
  img::image picture("BGR", 8, 640, 400);
  picture.fill_bgra(40, 80, 120, 0);
  const fs::path file = p.home.root / "shots" / "grey_0001.png";
  img::export_image(picture, file.c_str());
  shot s;
  ASSERT_TRUE(p.start({"--transient", file.string()}, s)) << p.why;
  ASSERT_TRUE(other.take_focus());
  move_pointer_away();
  ::usleep(500000);
  shot away;
  ASSERT_TRUE(take_screenshot(p.x, p.window, away));
  // The picture above the timeline strip, whose info bar's figures change by themselves.
  const box viewer{0, 0, away.width, away.height - 200};

  // Resting at a point of the picture: the pixel tooltip comes beside it.
  const int ax = away.width / 2 - 150, ay = away.height / 2 - 150;
  move_pointer_to(p, ax, ay);
  box first;
  EXPECT_TRUE(shot_until(p, s, 6000, [&](const shot& now) {
    first = changed_region(away, now, viewer);
    return !empty(first);
  })) << "no pixel tooltip";
  EXPECT_GE(first.x, ax);
  EXPECT_GE(first.y, ay);

  // Far from there it comes again beside the new point, and nothing stays at the old one.
  const int bx = ax + 200, by = ay + 200;
  move_pointer_to(p, bx, by);
  box second;
  EXPECT_TRUE(shot_until(p, s, 6000,
                         [&](const shot& now) {
                           second = changed_region(away, now, viewer);
                           return !empty(second) && second.x >= bx && second.y >= by;
                         }))
      << "the tooltip stayed at " << text_of(second) << " (first " << text_of(first) << ")";

  move_pointer_away();
  EXPECT_TRUE(shot_until(p, s, 5000,
                         [&](const shot& now) { return empty(changed_region(away, now, viewer)); }))
      << "left behind: " << text_of(changed_region(away, s, viewer));
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
}

// CPU time the process has used, all its threads together, in microseconds (the
// scheduler's own nanosecond count, finer than the clock ticks of its stat).
std::uint64_t cpu_microseconds(pid_t pid) {
  std::uint64_t ns = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    std::uint64_t on_cpu = 0;
    if (in >> on_cpu) ns += on_cpu;
  }
  return ns / 1000;
}

std::uint64_t cpu_over(pid_t pid, std::uint32_t ms) {
  const std::uint64_t before = cpu_microseconds(pid);
  ::usleep(ms * 1000);
  return cpu_microseconds(pid) - before;
}

TEST(desktop_program, an_idle_player_under_a_resting_pointer_sleeps_as_when_the_pointer_is_away) {
  VKR_ON_PRIVATE_DESKTOP("1600x1200x24");
  running_player p;
  focus_thief other(p.x);
  ASSERT_TRUE(start_showing(p, {"--transient"})) << p.program.text();
  ASSERT_TRUE(other.take_focus());
  move_pointer_away();
  ::usleep(1500000);
  const std::uint64_t away = cpu_over(p.program.pid, 6000);
  // Resting on the viewer, where the tooltip comes after 600 ms and then stays.
  move_pointer_to(p, 300, 300);
  ::usleep(1500000);
  const std::uint64_t resting = cpu_over(p.program.pid, 6000);
  // Both are a few milliseconds: a few more either way are the scheduler's, where a window
  // that draws under the pointer costs hundreds.
  constexpr std::uint64_t noise_us = 10000;
  EXPECT_LE(resting, 2 * away + noise_us) << "CPU in 6 s: " << resting << " us resting on the window, " << away
                               << " us with the pointer away";
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
}

// ---- a stopped window draws only what changed

// A window of the whole screen over the player, which uncovers it when it goes.
struct cover {
  Display* d;
  Window w = 0;
  explicit cover(Display* display) : d(display) {
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1600, 1200, 0, 0, 0x00ff00);
    XStoreName(d, w, "cover");
    XMapRaised(d, w);
    XSync(d, False);
  }
  ~cover() {
    XDestroyWindow(d, w);
    XSync(d, False);
  }
};

// Starts the player on a plain picture with VKR_RENDER_CHECK set.
bool start_checking_renders(running_player& p) {
  img::image picture("BGR", 8, 640, 400);
  picture.fill_bgra(40, 80, 120, 0);
  const std::string file = (p.home.root / "plate.png").string();
  img::export_image(picture, file.c_str());
  return start_showing(p, {"--transient", file}, {"VKR_RENDER_CHECK=1"});
}

// The player renders nothing in a tick that finds nothing changed; with VKR_RENDER_CHECK it
// renders every tick all the same and says when such a tick's picture differs from the one on
// the screen. Each change a user meets runs here: hover and its tooltip, the pointer gone,
// the focus gone and back, a resize, an uncovering, the zoom in the info bar, the memory load
// in it; the screen then matches a full render at every tick, and after the uncovering the
// window shows again what it showed before.
TEST(desktop_program, a_stopped_window_that_renders_only_changes_shows_what_a_full_render_shows) {
  VKR_ON_PRIVATE_DESKTOP("1600x1200x24");
  running_player p;
  ASSERT_TRUE(start_checking_renders(p)) << p.program.text();
  const std::string window = std::to_string(p.window);
  ASSERT_EQ(run("xdotool windowactivate --sync " + window), 0);
  move_pointer_away();
  ::usleep(800000);
  shot s;
  ASSERT_TRUE(take_screenshot(p.x, p.window, s));
  const int w = s.width, h = s.height;
  // Over the transport bar's buttons, at rest until the tooltip has come, and along them.
  for (int x = w / 2 - 150; x <= w / 2 + 150; x += 50) {
    move_pointer_to(p, x, h - 60);
    ::usleep(250000);
  }
  ::usleep(1500000);
  // Over the picture, where the pixel tooltip comes; then away.
  move_pointer_to(p, w / 2 - 100, h / 3);
  ::usleep(1500000);
  move_pointer_away();
  ::usleep(800000);
  // The focus to another window and back.
  {
    focus_thief other(p.x);
    ASSERT_TRUE(other.take_focus());
    ::usleep(800000);
  }
  ASSERT_EQ(run("xdotool windowactivate --sync " + window), 0);
  ::usleep(800000);
  // The zoom, which the info bar shows, by the wheel over the picture.
  move_pointer_to(p, w / 2, h / 3);
  ASSERT_EQ(run("xdotool click 4"), 0);
  ::usleep(800000);
  move_pointer_away();
  ::usleep(800000);
  // A resize, then covered and uncovered.
  ASSERT_TRUE(p.resize(1000, 760, s));
  ::usleep(800000);
  shot before, after;
  ASSERT_TRUE(take_screenshot(p.x, p.window, before));
  {
    cover over(p.x);
    ::usleep(800000);
  }
  // The info bar's memory figure may change meanwhile: it is left out of the comparison.
  const box above_info_bar{0, 0, before.width, before.height - 230};
  EXPECT_TRUE(shot_until(p, after, 3000,
                         [&](const shot& now) {
                           return now.width == before.width &&
                                  empty(changed_region(before, now, above_info_bar));
                         }))
      << "after the uncovering: " << text_of(changed_region(before, after, above_info_bar));
  // The memory load, which the info bar shows: a gigabyte taken and given back.
  {
    std::vector<char> taken(std::size_t(1) << 30);
    for (std::size_t i = 0; i < taken.size(); i += 4096) taken[i] = 1;
    ::usleep(1500000);
  }
  ::usleep(1500000);
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  EXPECT_EQ(count_of(p.program.text(), "render check:"), 0u) << p.program.text();
}

// A stopped window tells a repainted canvas without reading it at every tick: a stroke, its
// undo and its redo from a second start (which come with no event to the window), and a
// cleared canvas, each show at once, and every tick's screen matches a full render.
TEST(desktop_program, a_canvas_changed_from_a_second_start_shows_while_stopped) {
  VKR_ON_PRIVATE_DESKTOP("1600x1200x24");
  running_player p;
  ASSERT_TRUE(start_checking_renders(p)) << p.program.text();
  const auto second = [&](const char* command) {
    const started s = start_program(p.home, {"--attach", command}, p.display, "second");
    EXPECT_EQ(wait_exit(s, 20000), 0) << command << ": " << s.text();
  };
  second("--new_brush_layer");
  ASSERT_EQ(run("xdotool windowactivate --sync " + std::to_string(p.window)), 0);
  move_pointer_away();
  ::usleep(800000);
  shot blank;
  ASSERT_TRUE(take_screenshot(p.x, p.window, blank));
  const box view{0, 0, blank.width, blank.height / 2};
  move_pointer_to(p, blank.width / 2 - 60, blank.height / 4);
  ASSERT_EQ(run("xdotool mousedown 1 sleep 0.1 mousemove_relative 40 0 sleep 0.1 "
                "mousemove_relative 40 0 sleep 0.1 mouseup 1"),
            0);
  move_pointer_away();
  ::usleep(800000);
  shot painted, now;
  ASSERT_TRUE(take_screenshot(p.x, p.window, painted));
  ASSERT_FALSE(empty(changed_region(blank, painted, view))) << "the stroke shows";
  const auto shows = [&](const shot& expected) {
    return shot_until(p, now, 3000, [&](const shot& s) {
      return s.width == expected.width && empty(changed_region(expected, s, view));
    });
  };
  const struct {
    const char* command;
    const shot& expected;
  } steps[] = {{"--undo", blank}, {"--undo", painted}, {"--clear_canvas", blank}};
  for (const auto& step : steps) {
    second(step.command);
    EXPECT_TRUE(shows(step.expected))
        << step.command << ": " << text_of(changed_region(step.expected, now, view));
  }
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  EXPECT_EQ(count_of(p.program.text(), "render check:"), 0u) << p.program.text();
}

// On a display that renders OpenGL on the processors only (this virtual one), the player
// makes no OpenGL context, whose rasteriser would keep a thread a processor for its life.
TEST(desktop_program, a_player_on_a_display_without_direct_rendering_starts_no_opengl_threads) {
  VKR_ON_PRIVATE_DESKTOP("1600x1200x24");
  running_player p;
  ASSERT_TRUE(start_showing(p, {"--transient"})) << p.program.text();
  std::vector<std::string> threads;
  std::error_code ec;
  for (const auto& task :
       fs::directory_iterator("/proc/" + std::to_string(p.program.pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    threads.push_back(name);
  }
  EXPECT_GT(threads.size(), 0u);
  for (const std::string& name : threads) EXPECT_EQ(name.rfind("llvmpipe", 0), std::string::npos);
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
}

// ---- the menu bar's highlight

// The pointer to a point given in the window's client coordinates, also outside the client
// area (the window manager's title bar above it).
void move_pointer_near(running_player& p, int x, int y) {
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(p.x, p.window, DefaultRootWindow(p.x), x, y, &rx, &ry, &child);
  ASSERT_EQ(run("xdotool mousemove " + std::to_string(rx) + " " + std::to_string(ry)), 0);
}

TEST(desktop_program, the_menu_bar_highlight_goes_with_the_pointer) {
  VKR_ON_PRIVATE_DESKTOP("1600x1200x24");
  running_player p;
  shot plain, s;
  ASSERT_TRUE(p.start({"--transient"}, plain)) << p.why;
  move_pointer_away();
  ASSERT_TRUE(shot_until(p, plain, 5000, [](const shot&) { return true; }));
  const box strip{0, 0, plain.width, 20};
  // The highlighted title under the pointer at (x, 10); empty when none shows.
  const auto title_at = [&](int x) {
    move_pointer_to(p, x, 10);
    box title;
    shot_until(p, s, 5000, [&](const shot& now) {
      title = changed_region(plain, now, strip);
      return !empty(title) && title.x <= x && x < title.x + title.width;
    });
    return title;
  };
  // The fourth title is the Play menu, whose ninth item goes to the first frame.
  std::vector<box> titles;
  for (int x = 5; titles.size() < 4; x = titles.back().x + titles.back().width + 5) {
    titles.push_back(title_at(x));
    ASSERT_FALSE(empty(titles.back())) << "no highlight on the title at " << x;
  }
  const box& play = titles[3];
  const std::string drag_title_bar =
      "xdotool mousedown 1 sleep 0.2 mousemove_relative 40 30 sleep 0.2 mouseup 1";
  // Each starts from the title at x highlighted.
  const struct {
    const char* how;
    int x;
    std::function<void()> leave;
  } ways[] = {
      {"the pointer left through the title bar", 5, [&] { move_pointer_near(p, 10, -8); }},
      {"a title-bar drag", 5,
       [&] {
         move_pointer_near(p, 200, -8);
         ASSERT_EQ(run(drag_title_bar), 0);
       }},
      {"an item chosen by mouse", play.x + 5,
       [&] {
         ASSERT_EQ(run("xdotool click 1"), 0);  // opens the Play menu
         ::usleep(300000);
         move_pointer_to(p, play.x + 30, 20 + 2 + 4 * 20 + 7 + 2 * 20 + 7 + 10);
         ::usleep(300000);
         ASSERT_EQ(run("xdotool click 1"), 0);
       }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.how);
    ASSERT_FALSE(empty(title_at(w.x))) << "no highlight to begin with";
    w.leave();
    EXPECT_TRUE(shot_until(
        p, s, 5000, [&](const shot& now) { return empty(changed_region(plain, now, strip)); }))
        << "the highlight stayed at " << text_of(changed_region(plain, s, strip));
  }
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
}

// ---- second starts and standard output

// The program with its standard output and error on a pipe; the pipe's reading end in fd.
started start_on_pipe(const program_home& home, const std::vector<std::string>& args,
                      const std::string& display, int& fd) {
  int out[2];
  started s;
  if (::pipe2(out, O_CLOEXEC) != 0) return s;
  std::vector<std::string> argv{VKR_VELKARO};
  argv.insert(argv.end(), args.begin(), args.end());
  s.pid = vkr::testing::detail::spawn(argv, home.environment(display), out[1]);
  ::close(out[1]);
  fd = out[0];
  return s;
}

// Reads the pipe until the text has come or the time is up; what was read.
std::string read_until(int fd, const std::string& wanted, std::uint32_t ms) {
  std::string text;
  const std::uint64_t end = now_ms() + ms;
  while (now_ms() < end && text.find(wanted) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

bool still_running(const started& s) { return ::waitpid(s.pid, nullptr, WNOHANG) == 0; }

TEST(desktop_program, a_running_players_answers_reach_a_pipe_before_it_exits) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  int fd = -1;
  p.program = start_on_pipe(p.home, {"--transient", "--global:fps=17"}, p.display, fd);
  ASSERT_GE(fd, 0);
  const std::uint64_t end = now_ms() + 30000;
  while (now_ms() < end && !find_window(p.x, DefaultRootWindow(p.x), vkr::app::product_title()))
    ::usleep(50000);
  const started second =
      start_program(p.home, {"--attach", "--print_field=global:fps"}, p.display, "second");
  EXPECT_EQ(wait_exit(second, 20000), 0) << second.text();
  const std::string answer = read_until(fd, "global:fps=17\n", 20000);
  EXPECT_NE(answer.find("global:fps=17\n"), std::string::npos) << answer;
  EXPECT_TRUE(still_running(p.program));
  const started last = start_program(p.home, {"--attach", "--exit"}, p.display, "last");
  EXPECT_EQ(wait_exit(last, 20000), 0) << last.text();
  EXPECT_EQ(wait_exit(p.program, 20000), 0);
  ::close(fd);
}

TEST(desktop_program, a_second_start_reaches_the_player_on_its_own_display) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  vkr::testing::xvfb_server other_server;
  std::string why;
  ASSERT_TRUE(other_server.start("1280x1024x24", why)) << why;
  // One user, one home, two displays with a player each.
  program_home home;
  const std::string displays[2] = {std::getenv("DISPLAY"), other_server.display()};
  started players[2];
  for (int i = 0; i < 2; ++i)
    players[i] =
        start_program(home, {"--transient", "--global:fps=" + std::to_string(11 * (i + 1))},
                      displays[i], "player" + std::to_string(i));
  XSetErrorHandler(ignore_x_errors);
  for (int i = 0; i < 2; ++i) {
    Display* d = XOpenDisplay(displays[i].c_str());
    ASSERT_NE(d, nullptr);
    const std::uint64_t end = now_ms() + 30000;
    while (now_ms() < end && !find_window(d, DefaultRootWindow(d), vkr::app::product_title()))
      ::usleep(50000);
    XCloseDisplay(d);
  }
  for (int i = 0; i < 2; ++i) {
    const started second = start_program(home, {"--attach", "--print_field=global:fps", "--exit"},
                                         displays[i], "second" + std::to_string(i));
    EXPECT_EQ(wait_exit(second, 20000), 0) << second.text();
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(wait_exit(players[i], 20000), 0) << players[i].text();
    const std::string out = players[i].text();
    const std::string own = "global:fps=" + std::to_string(11 * (i + 1));
    const std::string other = "global:fps=" + std::to_string(11 * (2 - i));
    EXPECT_NE(out.find(own), std::string::npos) << displays[i] << ":\n" << out;
    EXPECT_EQ(out.find(other), std::string::npos) << displays[i] << ":\n" << out;
  }
}

TEST(desktop_program, a_start_that_cannot_listen_for_others_says_why_once) {
  program_home home;
  // A private runtime folder so deep that no socket path fits in it.
  const fs::path deep = home.root / "run" / std::string(120, 'd');
  fs::create_directories(deep);
  ::chmod(deep.c_str(), 0700);
  std::vector<std::string> env = home.environment("");
  for (std::string& v : env)
    if (v.rfind("XDG_RUNTIME_DIR=", 0) == 0) v = "XDG_RUNTIME_DIR=" + deep.string();
  const started s = start_program_in(home, {"--exit"}, env, "deep");
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 30000), 0);
  const std::string out = s.text();
  const std::string said = "Cannot listen for other starts: \"" + deep.string() + "/velkaro/";
  const std::size_t at = out.find(said);
  EXPECT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find("is too long for a socket"), std::string::npos) << out;
  EXPECT_EQ(out.find("Cannot listen", at + 1), std::string::npos) << out;
}

}  // namespace
