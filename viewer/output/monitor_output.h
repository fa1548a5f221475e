// The monitor outputs: a borderless window kept above the others that covers the second or
// third monitor and shows the centre of each composed frame. The monitor that holds the main
// window is never used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/monitor_window.h"
#include "viewer/output/ext_output_config.h"

namespace img {
struct image;
}

namespace vkr::output {

struct monitor_entry {
  std::int32_t display = 0;  // the window system's display number
  platform::display_bounds bounds;
  bool primary = false;
};

// The first primary entry from index 1 on moves to the front; the others keep their order.
void primary_first(std::vector<monitor_entry>& list);

// The entry that monitor number (1 the second monitor, 2 the third) stands for: the number
// toggled in its lowest bit when the main window is on that entry's display; -1 when the
// list is too short.
std::int32_t choose_monitor(const std::vector<monitor_entry>& list, std::int32_t number,
                            std::int32_t main_window_display);

// The picture of an output window, as the window system's layer offers it.
class monitor_screen {
 public:
  virtual ~monitor_screen() = default;
  virtual std::int32_t width() const = 0;
  virtual std::int32_t height() const = 0;
  virtual bool restore() = 0;
  virtual platform::pixel_format format() const = 0;
  // Rows pitch bytes apart; null when not available. unlock() after every successful lock.
  virtual std::uint8_t* lock(std::int32_t& pitch) = 0;
  virtual void unlock() = 0;
  virtual void present() = 0;
};

// What the monitor output needs of the window system; the real one by default.
struct monitor_system {
  std::function<std::vector<monitor_entry>()> list_monitors;
  // The display of the main window, -1 when there is none.
  std::function<std::int32_t()> main_window_display;
  // A window over the entry's whole rectangle, or null.
  std::function<std::unique_ptr<monitor_screen>(const monitor_entry&)> open_window;
};
monitor_system desktop_monitor_system();

// Where the desktop system finds the main window's display: the shell sets this when its
// window exists (UI thread, before an output opens). Without it no monitor is excluded.
void set_main_window_display(std::function<std::int32_t()> display);

class monitor_output {
 public:
  explicit monitor_output(monitor_system system = desktop_monitor_system());
  ~monitor_output();
  monitor_output(const monitor_output&) = delete;
  monitor_output& operator=(const monitor_output&) = delete;

  // The list, primary first, built anew at each call.
  std::vector<monitor_entry> enum_monitors() const;
  // Size of the chosen monitor, no keying, rate unchanged; false and nothing changed when
  // there is no such monitor.
  bool fit(std::int32_t number, ext_output_config& config) const;
  // Opens the window over the chosen monitor (a previous one is closed); the configuration
  // takes the window picture's size.
  bool open(std::int32_t number, ext_output_config& config);
  // Shows the centre of the frame; a frame smaller than the picture, or one that cannot be
  // read, is skipped.
  void send(const img::image& frame);
  void close();
  bool running() const { return screen_ != nullptr; }

 private:
  std::int32_t chosen(std::int32_t number, std::vector<monitor_entry>& list) const;

  monitor_system system_;
  std::unique_ptr<monitor_screen> screen_;
};

}  // namespace vkr::output
