// The switch in front of the external outputs, and what the viewer and the playback clock
// call on it: one output at a time is opened from a configuration, is handed every composed
// frame, and paces playback through the device event and its frame step. UI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "viewer/output/device_signal.h"
#include "viewer/output/ext_output_config.h"

namespace img {
struct image;
}

namespace vkr::output {

class output_graph;
class rtme_output;
class bluefish_output;
class monitor_output;

// The devices behind a switch: the process's own for the process's switch, others in tests.
struct ext_output_devices {
  output_graph* graph = nullptr;  // DeckLink, DV and AJA
  rtme_output* rtme = nullptr;
  bluefish_output* bluefish = nullptr;
  monitor_output* monitors = nullptr;
  // How the UI thread sits out the AJA card's last black frame.
  std::function<void(std::uint32_t ms)> sleep;
};

class ext_output_switch {
 public:
  // How long closing an AJA output waits after queuing its black frame.
  static constexpr std::uint32_t aja_close_hold_ms = 400;

  explicit ext_output_switch(ext_output_devices devices);
  ~ext_output_switch();
  ext_output_switch(const ext_output_switch&) = delete;
  ext_output_switch& operator=(const ext_output_switch&) = delete;

  bool running() const { return current_.type != ext_device_none; }
  ext_output_config current() const { return current_; }

  // What the device of the configuration's type would accept (ext_output_config::fit).
  void fit(ext_output_config& config) const;
  // Fits and starts the device; the configuration becomes what was started.
  bool start(ext_output_config& config);
  // start, and the result becomes the running configuration; a failure zeroes it. A running
  // output is closed first: one output runs at a time.
  bool open(ext_output_config& config);
  // Stops the running device (an AJA card first shows black) and zeroes the configuration.
  void close();
  // Keying of a running DeckLink or DV output: 0 switches it off, 1 internal, 2 external;
  // false for other outputs, other values, or when the renderer refuses.
  bool set_alpha(std::int32_t alpha);

  // Replaces the playback step's elapsed seconds by the device's pace: the DirectShow-style
  // outputs by the frames their push source delivered since the last step (a jump of two or
  // three frames counts one), the NewTek card by one frame. Others leave it as it is.
  void frame_step(double& elapsed);
  // The end-of-tick wait: until the device event, input (once the shell's message wait is
  // installed on device_event()) or ms; with the Bluefish card at most 1 ms.
  wait_result wait(std::uint32_t ms);
  // Hands the composed frame (8-bit planes B, G, R and an optional alpha) to the device.
  void send(const img::image& frame);

  device_signal& device_event() { return device_event_; }
  // The delivered count as the last frame step took it, and the one a frame was last
  // queued for; both -1 until the first output delivers, and kept across outputs.
  std::int32_t seen_frame_count() const { return seen_frame_count_; }
  std::int32_t sent_frame_count() const { return sent_frame_count_; }

 private:
  bool graph_type() const;
  void send_black_frame();

  ext_output_devices devices_;
  ext_output_config current_;
  device_signal device_event_;
  std::int32_t seen_frame_count_ = -1;
  std::int32_t sent_frame_count_ = -1;
};

// The process's switch over the process's devices, made at the first call.
ext_output_switch& process_ext_output();

// The calls of the viewer, the playback clock and the output command, on process_ext_output().
bool ext_output_running();
ext_output_config current_ext_output();
void close_ext_output();
bool set_ext_alpha(std::int32_t alpha);
void ext_output_frame_step(double& elapsed);
wait_result wait_ext_output(std::uint32_t ms);
void send_to_ext_output(const img::image& frame);

}  // namespace vkr::output
