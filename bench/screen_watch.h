// What the on-screen benchmarks share: a home of their own for the programs they start, the
// programs started and stopped, and the screen of a private X server read back.
#pragma once

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/test_kits/program_home.h"
#include "platform/test_kits/xvfb_server.h"

// Last: Xlib's macros would rename other headers' names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench {

namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

// A home of its own for each program started; no wait policy named, so that each program
// runs its own.
struct program_home : vkr::testing::program_home {
  program_home() : vkr::testing::program_home("velkaro-bench") {}
  std::vector<std::string> environment(const std::string& display) const {
    return vkr::testing::program_home::environment(display, {"OMP_", "GOMP_", "SDL_"}, {});
  }
};

// A started program, stopped by the destructor; its output goes to a file of the home.
class running_program {
 public:
  running_program(const program_home& home, const std::vector<std::string>& argv,
                  const std::string& display, const std::string& name) {
    const fs::path log = home.root / (name + ".log");
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = vkr::testing::detail::spawn(argv, home.environment(display), fd);
    if (fd >= 0) ::close(fd);
  }
  ~running_program() { stop(); }
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void stop() {
    if (pid_ > 0) vkr::testing::detail::stop(pid_, true);
    pid_ = -1;
  }
  // Waits for the program to end by itself, killing it after the time.
  void wait(std::uint32_t ms) {
    if (pid_ > 0) vkr::testing::detail::wait_until(pid_, vkr::testing::detail::now_ms() + ms);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The screen of a display, read back.
class screen {
 public:
  explicit screen(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (d_) {
      XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
      width_ = DisplayWidth(d_, DefaultScreen(d_));
      height_ = DisplayHeight(d_, DefaultScreen(d_));
    }
  }
  ~screen() {
    if (d_) XCloseDisplay(d_);
  }
  screen(const screen&) = delete;
  screen& operator=(const screen&) = delete;
  bool open() const { return d_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  // 0xRRGGBB of the pixels of a rectangle of the screen, rows top first; empty on failure.
  std::vector<std::uint32_t> read(int x, int y, int w, int h) {
    std::vector<std::uint32_t> rgb;
    XImage* im =
        XGetImage(d_, DefaultRootWindow(d_), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!im) return rgb;
    rgb.resize(std::size_t(w) * h);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        rgb[std::size_t(j) * w + i] = std::uint32_t(XGetPixel(im, i, j)) & 0xffffff;
    XDestroyImage(im);
    return rgb;
  }

 private:
  Display* d_ = nullptr;
  int width_ = 0, height_ = 0;
};

// Starts the benchmark's private X server with a screen that holds an HD window; says why
// not on the standard error.
inline bool start_server(vkr::testing::xvfb_server& x) {
  std::string why;
  if (x.start("1920x1200x24", why)) return true;
  std::fprintf(stderr, "no X server: %s\n", why.c_str());
  return false;
}

// The pictures of these benchmarks are magenta, with the frame's code in green.
inline bool is_marked(std::uint32_t rgb) { return (rgb >> 16 & 255) > 190 && (rgb & 255) > 190; }

// A 1920x1080 half RGBA PIZ sequence plate.1001.exr, plate.1002.exr, ... in dir, each pixel
// given by the frame's number and a noise in [0, 1]; returns the first frame's path.
inline std::string write_marked_sequence(const fs::path& dir, int frames,
                                         const std::function<Imf::Rgba(int, float)>& pixel) {
  constexpr int width = 1920, height = 1080;
  std::vector<Imf::Rgba> pixels(std::size_t(width) * height);
  std::uint32_t noise = 1;
  for (int f = 0; f < frames; ++f) {
    for (auto& p : pixels) {
      noise = noise * 1664525u + 1013904223u;
      p = pixel(f, float(noise >> 24) / 255.f);
    }
    Imf::Header header(width, height);
    header.compression() = Imf::PIZ_COMPRESSION;
    const std::string path = (dir / ("plate." + std::to_string(1001 + f) + ".exr")).string();
    Imf::RgbaOutputFile out(path.c_str(), header, Imf::WRITE_RGBA);
    out.setFrameBuffer(pixels.data(), 1, width);
    out.writePixels(height);
  }
  return (dir / "plate.1001.exr").string();
}

}  // namespace bench
