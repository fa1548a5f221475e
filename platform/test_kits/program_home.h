// A home of its own for a program that a test or a benchmark starts: its settings,
// placement and sockets stay inside it, and go with it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace vkr::testing {

struct program_home {
  std::filesystem::path root;

  explicit program_home(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    root = ::mkdtemp(pattern.data());
    for (const char* d : {"config", "state", "data", "run", "tmp"})
      std::filesystem::create_directories(root / d);
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  }
  ~program_home() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  program_home(const program_home&) = delete;
  program_home& operator=(const program_home&) = delete;

  // This process's environment without its display, home and folders and without the
  // variables beginning with one of drop; then the folders pointing here, the sound
  // going nowhere, add, and the display when one is given.
  std::vector<std::string> environment(const std::string& display,
                                       std::initializer_list<const char*> drop,
                                       std::initializer_list<const char*> add) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      bool keep = true;
      for (const char* own : {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_", "TMPDIR="})
        if (v.rfind(own, 0) == 0) keep = false;
      for (const char* d : drop)
        if (v.rfind(d, 0) == 0) keep = false;
      if (keep) env.push_back(v);
    }
    env.push_back("HOME=" + root.string());
    env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    env.push_back("XDG_STATE_HOME=" + (root / "state").string());
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    env.push_back("TMPDIR=" + (root / "tmp").string());
    env.push_back("SDL_AUDIODRIVER=dummy");
    for (const char* a : add) env.push_back(a);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
  }
};

}  // namespace vkr::testing
