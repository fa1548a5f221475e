// Live video from capture devices through FFmpeg's device inputs (video4linux2
// for cameras and capture cards): the list of devices, and a stream whose own
// reader thread keeps the newest decoded frame for whoever takes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/movie_file.h"

namespace vkr::media {

class decoded_frame;

struct capture_device {
  std::string format;   // FFmpeg's input device: "video4linux2", or "lavfi" for a test source
  std::string address;  // what the device input opens: "/dev/video0"
  std::string name;     // what the device calls itself; empty when it gives nothing
};

// The video4linux2 devices in the order of their addresses; empty when there
// are none or they cannot be listed.
std::vector<capture_device> list_capture_devices();

class capture_stream {
 public:
  // Opens the device and starts its reader. Throws error when the device cannot
  // be opened, has no video stream or no decoder, or gives no picture size.
  explicit capture_stream(const capture_device& device);
  // Stops the reader and waits for it: nothing of the stream runs afterwards.
  ~capture_stream();
  capture_stream(const capture_stream&) = delete;
  capture_stream& operator=(const capture_stream&) = delete;

  std::int32_t width() const;
  std::int32_t height() const;

  // Moves the newest frame that arrived since the last take into frame; false,
  // with frame untouched, when none did.
  bool take_frame(decoded_frame& frame);
  // Whether the reader still runs (it ends when the device ends or fails).
  bool running() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace vkr::media
