// Displays and the monitor output window over SDL2's video subsystem.
#include "platform/monitor_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace vkr::platform {
namespace {

// SDL falls back to drivers that draw into memory when there is no display; those are
// no monitors to show a picture on.
bool real_display() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

// SDL counts starts of a subsystem, so this pairs with the main window's own start.
class video_use {
 public:
  video_use() : started_(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
  ~video_use() {
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  video_use(const video_use&) = delete;
  video_use& operator=(const video_use&) = delete;
  bool started() const { return started_; }

 private:
  bool started_;
};

}  // namespace

std::vector<display_info> list_displays() {
  std::vector<display_info> list;
  video_use video;
  if (!video.started() || !real_display()) return list;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    list.push_back({i, {r.x, r.y, r.w, r.h}, i == 0});
  }
  return list;
}

std::int32_t window_display_index(SDL_Window* window) {
  if (!window) return -1;
  const int i = SDL_GetWindowDisplayIndex(window);
  return i < 0 ? -1 : i;
}

std::unique_ptr<monitor_window> monitor_window::open(const display_bounds& bounds) {
  if (bounds.width <= 0 || bounds.height <= 0) return nullptr;
  std::unique_ptr<monitor_window> w(new monitor_window);
  w->video_started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (!w->video_started_ || !real_display()) return nullptr;
  const Uint32 flags =
      SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_SHOWN;
  w->window_ = SDL_CreateWindow("", bounds.x, bounds.y, bounds.width, bounds.height, flags);
  if (!w->window_) return nullptr;
  // No vertical-sync wait: presenting must not hold the UI thread.
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
  if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer_ || !w->restore()) return nullptr;
  return w;
}

monitor_window::~monitor_window() {
  drop_picture();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void monitor_window::drop_picture() {
  if (picture_) SDL_DestroyTexture(picture_);
  picture_ = nullptr;
}

bool monitor_window::restore() {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return false;
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (picture_ && w == width_ && h == height_) return true;
  drop_picture();
  // ARGB8888 holds the bytes B, G, R, A in memory on this little-endian machine.
  picture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!picture_) return false;
  width_ = w;
  height_ = h;
  return true;
}

std::uint8_t* monitor_window::lock(std::int32_t& pitch) {
  if (!picture_) return nullptr;
  void* pixels = nullptr;
  int p = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &p) != 0) {
    // A picture that cannot be locked is made anew by the next restore.
    drop_picture();
    return nullptr;
  }
  pitch = p;
  return static_cast<std::uint8_t*>(pixels);
}

void monitor_window::unlock() {
  if (picture_) SDL_UnlockTexture(picture_);
}

void monitor_window::present() {
  if (!picture_) return;
  SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace vkr::platform
