// Live video layers: the capture devices, found by name, and an opened device
// whose reader keeps the newest frame for the layer to fetch as a "BGR" image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/capture.h"
#include "media/video_decoder.h"

namespace img {
struct image;
}

struct video_input_device {
  vkr::media::capture_device device;
};

// The machine's capture devices in address order; empty when there are none.
std::vector<std::shared_ptr<video_input_device>> enumerate_video_inputs();
// The name the device gives itself; empty when it gives none.
std::string video_input_device_name(const std::shared_ptr<video_input_device>& device);
// The first device, in listing order, whose name equals name byte for byte;
// empty when none does. The list is made afresh at each call.
std::shared_ptr<video_input_device> open_video_input(const std::string& name);

class video_input_context {
 public:
  // Starts the device; empty when it cannot be opened.
  static std::shared_ptr<video_input_context> open(
      const std::shared_ptr<video_input_device>& device);
  // Stops the device's reader and waits for it.
  ~video_input_context();
  video_input_context(const video_input_context&) = delete;
  video_input_context& operator=(const video_input_context&) = delete;

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

  // Converts the newest frame delivered since the last fetch into image ("BGR",
  // 8 bits, centre at the middle) and answers true; false, with image
  // untouched, when no frame of the device's size arrived in between.
  bool copy_frame(img::image& image);

 private:
  video_input_context() = default;

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::unique_ptr<vkr::media::capture_stream> stream_;
  // Used only by the fetching thread.
  vkr::media::decoded_frame frame_;
  vkr::media::frame_converter converter_;
};
