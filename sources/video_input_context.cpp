// Capture devices through the media layer's device inputs.
#include "sources/video_input_context.h"

#include "foundation/image.h"
#include "sources/movie_kit.h"

namespace media = vkr::media;

// Lists capture devices as shared handles, finds one by name and turns its stream into BGR images.
// A search takes a fresh list each time; the context then opens a stream on the device, and
// copy_frame converts its frames using the size read once at opening.
std::vector<std::shared_ptr<video_input_device>> enumerate_video_inputs() {
  std::vector<std::shared_ptr<video_input_device>> out;
  for (media::capture_device& d : media::list_capture_devices())
    out.push_back(std::make_shared<video_input_device>(video_input_device{std::move(d)}));
  return out;
}

std::string video_input_device_name(const std::shared_ptr<video_input_device>& device) {
  return device ? device->device.name : std::string();
}

std::shared_ptr<video_input_device> open_video_input(const std::string& name) {
  // The first device wins when names repeat.
  for (const std::shared_ptr<video_input_device>& d : enumerate_video_inputs())
    if (video_input_device_name(d) == name) return d;
  return nullptr;
}

std::shared_ptr<video_input_context> video_input_context::open(
    const std::shared_ptr<video_input_device>& device) {
  // Accepts the null that open_video_input returns for an unknown name, so the two calls can be
  // chained.
  if (!device) return nullptr;
  std::shared_ptr<video_input_context> c(new video_input_context);
  try {
    c->stream_ = std::make_unique<media::capture_stream>(device->device);
  } catch (const media::error&) {
    return nullptr;
  }
  c->width_ = c->stream_->width();
  c->height_ = c->stream_->height();
  return c;
}

video_input_context::~video_input_context() = default;

// Without a new frame the conversion is skipped and the result is false.
bool video_input_context::copy_frame(img::image& image) {
  // A device that changed its format mid-stream is not shown until reopened.
  return stream_->take_frame(frame_) && frame_to_bgr(converter_, frame_, width_, height_, image);
}
