// Monitor choice and the output window's frames.
#include "viewer/output/monitor_output.h"

#include <algorithm>

#include "foundation/image.h"
#include "viewer/output/frame_copy.h"

namespace vkr::output {
namespace {

// Chooses a monitor, keeps at most one window over it and copies the centre of frames into that
// window. The window system is reached through the functions in monitor_system, so another set can
// replace the desktop one, whose windows this adapter wraps. open() fills screen_, send() does
// nothing without it, and close() or the destructor releases it. The main window's display comes
// from one hook shared by the whole process.
class desktop_screen final : public monitor_screen {
 public:
  explicit desktop_screen(std::unique_ptr<platform::monitor_window> w) : window_(std::move(w)) {}
  std::int32_t width() const override { return window_->width(); }
  std::int32_t height() const override { return window_->height(); }
  bool restore() override { return window_->restore(); }
  platform::pixel_format format() const override { return window_->format(); }
  std::uint8_t* lock(std::int32_t& pitch) override { return window_->lock(pitch); }
  void unlock() override { window_->unlock(); }
  void present() override { window_->present(); }

 private:
  std::unique_ptr<platform::monitor_window> window_;
};

std::function<std::int32_t()>& main_window_display_hook() {
  // Built on first use, so the hook can be set at any time without depending on the initialisation
  // order of globals.
  static std::function<std::int32_t()> hook;
  return hook;
}

}  // namespace

void primary_first(std::vector<monitor_entry>& list) {
  for (std::size_t i = 1; i < list.size(); ++i)
    if (list[i].primary) {
      // Rotating just the range up to i puts entry i first and shifts the earlier ones back by
      // one: displays 7, 8, 9, 10 with 9 primary become 9, 7, 8, 10.
      std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i),
                  list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return;
    }
}

std::int32_t choose_monitor(const std::vector<monitor_entry>& list, std::int32_t number,
                            std::int32_t main_window_display) {
  const auto size = static_cast<std::int32_t>(list.size());
  if (number < 0 || number >= size) return -1;
  // Displays are compared, not list positions, since the list may have been reordered. The toggle
  // turns 1 into 0 but 2 into 3, which can pass the end, hence the second range check.
  if (main_window_display >= 0 && list[number].display == main_window_display) number ^= 1;
  return number < size ? number : -1;
}

void set_main_window_display(std::function<std::int32_t()> display) {
  main_window_display_hook() = std::move(display);
}

monitor_system desktop_monitor_system() {
  monitor_system s;
  s.list_monitors = [] {
    std::vector<monitor_entry> list;
    for (const platform::display_info& d : platform::list_displays())
      list.push_back({d.index, d.bounds, d.primary});
    return list;
  };
  s.main_window_display = [] {
    // The hook is looked up at each call, so one set after this system was built still takes
    // effect.
    const auto& hook = main_window_display_hook();
    return hook ? hook() : -1;
  };
  s.open_window = [](const monitor_entry& m) -> std::unique_ptr<monitor_screen> {
    auto w = platform::monitor_window::open(m.bounds);
    if (!w) return nullptr;
    return std::make_unique<desktop_screen>(std::move(w));
  };
  return s;
}

monitor_output::monitor_output(monitor_system system) : system_(std::move(system)) {}

monitor_output::~monitor_output() { close(); }

std::vector<monitor_entry> monitor_output::enum_monitors() const {
  std::vector<monitor_entry> list;
  // Without a list function the list stays empty and choose_monitor answers -1 for any number.
  if (system_.list_monitors) list = system_.list_monitors();
  primary_first(list);
  return list;
}

std::int32_t monitor_output::chosen(std::int32_t number, std::vector<monitor_entry>& list) const {
  // The caller gets the very list the index refers to; a fresh enumeration could differ in order
  // or length.
  list = enum_monitors();
  const std::int32_t main = system_.main_window_display ? system_.main_window_display() : -1;
  return choose_monitor(list, number, main);
}

bool monitor_output::fit(std::int32_t number, ext_output_config& config) const {
  std::vector<monitor_entry> list;
  const std::int32_t i = chosen(number, list);
  if (i < 0) return false;
  config.width = list[i].bounds.width;
  config.height = list[i].bounds.height;
  config.alpha = ext_alpha_none;
  return true;
}

bool monitor_output::open(std::int32_t number, ext_output_config& config) {
  std::vector<monitor_entry> list;
  const std::int32_t i = chosen(number, list);
  if (i < 0 || !system_.open_window) return false;
  // The old window goes before the new one is made, so a failed open_window leaves the output
  // closed. A number that chooses no monitor returns earlier and leaves the running window alone.
  close();
  screen_ = system_.open_window(list[i]);
  if (!screen_) return false;
  config.width = screen_->width();
  config.height = screen_->height();
  return true;
}

void monitor_output::send(const img::image& frame) {
  // The frame is checked before restore(), so an unreadable one does not touch the window.
  if (!screen_ || !has_bgr_planes(frame) || !screen_->restore()) return;
  const std::int32_t W = screen_->width(), H = screen_->height();
  std::int32_t pitch = 0;
  std::uint8_t* pixels = screen_->lock(pitch);
  if (!pixels) return;
  // The presenter's copy: the centre of the frame into the whole picture, refused for a
  // frame smaller than the picture either way.
  const platform::canvas_planes canvas{frame.planes[0].data(), frame.planes[1].data(),
                                       frame.planes[2].data(), frame.width, frame.height};
  const std::int32_t copied =
      platform::copy_to_surface(canvas, {pixels, pitch, W, H}, screen_->format());
  // Runs for a refused copy too, since the lock succeeded; only a result that is not negative is
  // presented, so a refusal presents nothing new.
  screen_->unlock();
  if (copied >= 0) screen_->present();
}

void monitor_output::close() { screen_.reset(); }

}  // namespace vkr::output
