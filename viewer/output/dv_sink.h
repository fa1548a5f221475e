// The DV output's device end: each picture DV-encoded and written, at the stream's pace,
// to the file or FIFO that stands in for the DV device.
#pragma once

#include <memory>
#include <string>

#include "platform/device_file.h"
#include "platform/threads.h"
#include "viewer/output/output_graph.h"

namespace vkr::media {
class dv_encoder;
}

namespace vkr::output {

// The DV device: the path that the environment variable VKR_DV_DEVICE names (a FIFO that a
// recorder program reads, or a file); empty when it is not set.
std::string find_dv_device();

class dv_sink final : public video_sink {
 public:
  // How long a write waits for a reader that does not keep up before the frame is dropped.
  static constexpr std::uint32_t write_wait_ms = 1000;

  // E_FAIL when the path is empty or cannot be opened for writing (a FIFO that no
  // program reads).
  static result create(const std::string& device, std::unique_ptr<video_sink>& sink);
  ~dv_sink() override;

  // Only 720 x 576 (PAL) and 720 x 480 (NTSC) pictures.
  result connect(const video_format& format) override;
  // Waits until the picture is due by its start time, then encodes and writes it. A reader
  // that has gone ends the stream.
  result render(const std::uint8_t* pixels, std::size_t size, const buffer_times& times) override;
  void stop() override { stopped_.set(); }

 private:
  dv_sink() = default;

  platform::device_file file_;
  std::unique_ptr<media::dv_encoder> encoder_;
  video_format format_;
  platform::event stopped_{platform::event::reset_mode::manual, false};
  bool clock_started_ = false;
  std::uint64_t clock_start_ms_ = 0;  // when the stream's time 0 was due
};

}  // namespace vkr::output
