// What the player state asks of the shell, the viewer and the frame cache. The program
// installs its own at start-up; tests and headless players use the defaults or a fake.
#pragma once

#include <cstdint>

class state_services {
 public:
  // An external output: what is asked of a device, or what a running one accepted. The
  // viewer's output record in the same order.
  struct output_config {
    std::int32_t device = 0;  // 0 none, 1 DeckLink, ... 7 AJA
    std::int32_t alpha = 0;   // key mode: 0 none, 1 internal, 2 external
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rate = 0;  // frames per second x 100

    friend bool operator==(const output_config&, const output_config&) = default;
  };

  virtual ~state_services() = default;

  // Whether the main window is in full-screen mode; asked at every call of a
  // full-screen-aware accessor.
  virtual bool is_fullscreen() const { return false; }

  // External output. Without a viewer there is never one running.
  virtual bool ext_output_running() const { return false; }
  // Starts the device of the record; the device may change the key mode, size and rate,
  // which it writes back. False when it cannot start.
  virtual bool open_ext_output(output_config& config) {
    (void)config;
    return false;
  }
  virtual void close_ext_output() {}
  // Switches the running device's key mode; false when none runs or it refuses the mode.
  virtual bool set_ext_alpha(std::int32_t mode) {
    (void)mode;
    return false;
  }
  // Replaces the elapsed seconds by the output's own frame clock where it has one.
  virtual void ext_output_frame_step(double& elapsed) { (void)elapsed; }

  // The process-wide frame cache; the defaults call it.
  virtual void cache_clear();
  virtual void preload_clear_queue();
  virtual std::int32_t cache_memory_limit();
  virtual void cache_trim_to(std::int32_t limit);
};
