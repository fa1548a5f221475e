// The displays of the window system and the borderless output window that covers one of
// them, over SDL2. Kept apart from the main window and its presenter for now; the three
// are meant to share one SDL layer later.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/presenter.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace vkr::platform {

// A display's desktop rectangle in screen coordinates.
struct display_bounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const display_bounds&, const display_bounds&) = default;
};

struct display_info {
  std::int32_t index = 0;  // the window system's display number
  display_bounds bounds;
  bool primary = false;  // the window system lists its primary display first
};

// The displays in the window system's order; empty when there is no display.
std::vector<display_info> list_displays();

// The display that holds most of the window; -1 for none (or no window).
std::int32_t window_display_index(SDL_Window* window);

// A window without border or task-bar entry, kept above other windows, covering the
// given rectangle, with a renderer and a picture of its own. UI thread only.
class monitor_window {
 public:
  // Null when the window system is not there or refuses the window or its renderer.
  static std::unique_ptr<monitor_window> open(const display_bounds& bounds);
  ~monitor_window();
  monitor_window(const monitor_window&) = delete;
  monitor_window& operator=(const monitor_window&) = delete;

  // The picture's size: the window's drawable size as it was at the last restore.
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

  // Makes the picture usable again and gives it the window's current size; false when
  // that cannot be done now (the next frame tries again).
  bool restore();
  // The layout of the picture's pixels: 32 bits, bytes B, G, R, X.
  pixel_format format() const { return {32, 0xFF0000u, 0xFF00u, 0xFFu}; }
  // The picture's pixels for one frame, rows pitch bytes apart; null when they cannot be
  // had. unlock() after every successful lock.
  std::uint8_t* lock(std::int32_t& pitch);
  void unlock();
  // Shows the picture in the whole window, without waiting for the display.
  void present();

 private:
  monitor_window() = default;
  void drop_picture();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool video_started_ = false;
};

}  // namespace vkr::platform
