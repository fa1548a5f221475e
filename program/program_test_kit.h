// What the program's tests share: a home of its own for each run, starting the real
// program and waiting for it, and on a display its window found, read back and closed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "formats/format.h"
#include "foundation/command_line.h"
#include "foundation/image.h"
#include "platform/dialog_protocol.h"
#include "platform/instance.h"
#include "platform/test_kits/private_display.h"
#include "platform/test_kits/program_home.h"
#include "shell/main/version.h"

// Last: Xlib's macros would rename the test framework's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Bool
#undef None

namespace vkr::testing::program {

namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

// A home of its own for each run, with the test's environment (its display dropped, the
// display given instead, if any). The dialogs and message boxes go to a stand-in for the
// dialog helper: it keeps each request in dialogs/ and declines it, at once or, while
// dialogs/hold exists, once that goes. No program test waits on a real box.
struct program_home : vkr::testing::program_home {
  program_home() : vkr::testing::program_home("velkaro-program") {
    fs::create_directories(root / "dialogs");
    dialog_helper("dialog-helper",
                  "while [ -e \"$d/hold\" ]; do sleep 0.05; done\n"
                  "printf 'result 6\\ncancel\\n'\n");
  }
  // A stand-in for the dialog helper in the home: it keeps the request in dialogs/, then
  // runs the rest of the script (the folder is $d). Its path.
  std::string dialog_helper(const std::string& name, const std::string& rest) const {
    const fs::path helper = root / name;
    std::ofstream(helper) << "#!/bin/sh\n"
                             "d='"
                          << (root / "dialogs").string()
                          << "'\n"
                             "cat > \"$d/$$.part\" && mv \"$d/$$.part\" \"$d/$$.request\"\n"
                          << rest;
    fs::permissions(helper, fs::perms::owner_all);
    return helper.string();
  }
  // helper: the program that shows the dialogs, the kit's stand-in when empty.
  std::vector<std::string> environment(const std::string& display,
                                       const std::string& helper = {}) const {
    const std::string chosen =
        "VKR_DIALOG_HELPER=" + (helper.empty() ? (root / "dialog-helper").string() : helper);
    return vkr::testing::program_home::environment(
        display,
        {"SDL_VIDEODRIVER=", "VKR_PRIVATE_DISPLAY=", "VKR_WITHOUT_DISPLAY=", "VKR_DIALOG_HELPER="},
        {"OMP_WAIT_POLICY=passive", chosen.c_str()});
  }
  // The requests the stand-in was sent, in no particular order.
  std::vector<vkr::platform::dialog_protocol::message> dialog_requests() const {
    std::vector<vkr::platform::dialog_protocol::message> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / "dialogs", ec)) {
      if (e.path().extension() != ".request") continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      vkr::platform::dialog_protocol::message m;
      if (vkr::platform::dialog_protocol::decode(bytes, m)) found.push_back(std::move(m));
    }
    return found;
  }
  // How many message boxes said the text.
  int boxes_saying(const std::string& text) const {
    int n = 0;
    for (const auto& m : dialog_requests())
      if (m.text("kind") == "message" && m.text("text") == text) ++n;
    return n;
  }
};

struct started {
  pid_t pid = -1;
  fs::path output;
  std::string text() const {
    std::ifstream in(output);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The program with the given environment; its output goes to NAME.out in the home.
inline started start_program_in(const program_home& home, const std::vector<std::string>& args,
                                const std::vector<std::string>& env, const std::string& name) {
  started s;
  s.output = home.root / (name + ".out");
  const int fd = ::open(s.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> argv{VKR_VELKARO};
  argv.insert(argv.end(), args.begin(), args.end());
  s.pid = vkr::testing::detail::spawn(argv, env, fd);
  if (fd >= 0) ::close(fd);
  return s;
}

inline started start_program(const program_home& home, const std::vector<std::string>& args,
                             const std::string& display, const std::string& name) {
  return start_program_in(home, args, home.environment(display), name);
}

// The exit code, or -1 when the program did not end by itself in time (it is killed).
inline int wait_exit(const started& s, std::uint32_t ms) {
  int status = 0;
  const std::uint64_t end = now_ms() + ms;
  while (now_ms() < end) {
    if (::waitpid(s.pid, &status, WNOHANG) == s.pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(5000);
  }
  vkr::testing::detail::stop(s.pid, false);
  return -1;
}

// How often part stands in text.
inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Polls until done is true; false when ms went by first.
inline bool wait_for(const std::function<bool()>& done, std::uint32_t ms) {
  const std::uint64_t end = now_ms() + ms;
  while (!done()) {
    if (now_ms() > end) return false;
    ::usleep(20000);
  }
  return true;
}

// The processes whose environment names the home: the player and whatever it started.
inline std::vector<pid_t> processes_of(const program_home& home) {
  const std::string mark = "HOME=" + home.root.string();
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0'))
      if (variable == mark) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
  }
  return found;
}

// The folder of the forwarding socket of a player started in the home on the display.
inline std::string instance_folder_of(const program_home& home, const std::string& display) {
  const std::vector<std::string> env = home.environment(display);
  vkr::platform::folder_environment lookup;
  lookup.variable = [&env](std::string_view name) -> std::optional<std::string> {
    for (const std::string& v : env)
      if (v.size() > name.size() && v.compare(0, name.size(), name) == 0 && v[name.size()] == '=')
        return v.substr(name.size() + 1);
    return std::nullopt;
  };
  std::string folder, why;
  return vkr::platform::instance_folder(folder, why, lookup) ? folder : std::string();
}

// A later start's line handed to the player in the bytes a later start sends ("VKR1", the
// length as a little-endian uint32, the line), on a connection that stays open until the
// answer is read: lines sent one after another are queued in that order.
class forwarded_line {
 public:
  forwarded_line(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"velkaro"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string line = join_command_line(argv);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder + "player.socket";
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address))
      return;
    std::string bytes = "VKR1";
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(line.size() >> (8 * i)));
    bytes += line;
    sent_ =
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  ~forwarded_line() {
    if (fd_ >= 0) ::close(fd_);
  }
  forwarded_line(const forwarded_line&) = delete;
  forwarded_line& operator=(const forwarded_line&) = delete;
  bool sent() const { return sent_; }
  // 'D' processed, 'Q' queued for later; 0 when the connection closed or nothing came in ms.
  char answer(std::uint32_t ms) {
    pollfd p{fd_, POLLIN, 0};
    char a = 0;
    if (fd_ < 0 || ::poll(&p, 1, static_cast<int>(ms)) != 1 || ::recv(fd_, &a, 1, 0) != 1) return 0;
    return a;
  }

 private:
  int fd_ = -1;
  bool sent_ = false;
};

// Windows come and go while the tree is walked.
inline int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The window of the program, found by its title; 0 while there is none.
inline Window find_window(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], title);
  if (children) XFree(children);
  return found;
}

struct shot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// A screenshot of the window as the X server shows it.
inline bool take_screenshot(Display* d, Window w, shot& s) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  XImage* im = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!im) return false;
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    if (!mask) return 0u;
    int shift = 0;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<unsigned>(((pixel >> shift) & mask) * 255 / mask);
  };
  s.width = a.width;
  s.height = a.height;
  s.rgb.resize(static_cast<std::size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(im, x, y);
      s.rgb[static_cast<std::size_t>(y) * a.width + x] = channel(p, im->red_mask) << 16 |
                                                         channel(p, im->green_mask) << 8 |
                                                         channel(p, im->blue_mask);
    }
  XDestroyImage(im);
  return true;
}

// The desktop's close box: the window manager's polite request.
inline void ask_to_close(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

struct running_player {
  program_home home;
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::string helper;  // of the dialogs; the kit's stand-in when empty
  Display* x = XOpenDisplay(nullptr);
  started program;
  running_player() { XSetErrorHandler(ignore_x_errors); }
  Window window = 0;
  ~running_player() {
    if (program.pid > 0 && ::waitpid(program.pid, nullptr, WNOHANG) == 0)
      vkr::testing::detail::stop(program.pid, false);
    if (x) XCloseDisplay(x);
  }
  // Starts the program and waits for its window to show the interface: the panel colour
  // below the viewer.
  std::string why;
  bool start(const std::vector<std::string>& args, shot& first) {
    if (!x) return false;
    program = start_program_in(home, args, home.environment(display, helper), "player");
    const std::uint64_t end = now_ms() + 30000;
    while (now_ms() < end) {
      // Looked for again each time: the renderer may make the window anew.
      window = find_window(x, DefaultRootWindow(x), vkr::app::product_title());
      if (window && take_screenshot(x, window, first) && first.height > 10 &&
          first.at(first.width / 2, first.height - 5) == 0x363A45)
        return true;
      ::usleep(50000);
    }
    why = "window " + std::to_string(window) + " " + std::to_string(first.width) + "x" +
          std::to_string(first.height) + "\n" + program.text();
    return false;
  }
  // Started with one layer, a small picture of its own home.
  bool start_with_plate(shot& first) {
    img::image picture("BGR", 8, 64, 48);
    picture.fill_bgra(40, 80, 120, 0);
    const std::string file = (home.root / "plate.png").string();
    img::export_image(picture, file.c_str());
    return start({"--transient", file}, first);
  }
  // The window made that size by the window manager, and its screenshot once it shows so.
  bool resize(int width, int height, shot& s) {
    const std::string line = "xdotool windowsize --sync " + std::to_string(window) + " " +
                             std::to_string(width) + " " + std::to_string(height);
    if (std::system(line.c_str()) != 0) return false;
    for (int tries = 0; tries < 100 && (s.width != width || s.height != height); ++tries) {
      ::usleep(50000);
      if (!take_screenshot(x, window, s)) return false;
    }
    return s.width == width && s.height == height;
  }
};

}  // namespace vkr::testing::program
