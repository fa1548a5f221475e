// The DV device sink: clocked like a renderer, encoding through the media layer.
#include "viewer/output/dv_sink.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "media/dv_encoder.h"
#include "media/movie_file.h"
#include "platform/clock.h"

namespace vkr::output {

std::string find_dv_device() {
  const char* path = std::getenv("VKR_DV_DEVICE");
  return path ? std::string(path) : std::string();
}

result dv_sink::create(const std::string& device, std::unique_ptr<video_sink>& sink) {
  if (device.empty()) return e_fail;
  std::unique_ptr<dv_sink> s(new (std::nothrow) dv_sink);
  if (!s) return e_out_of_memory;
  if (s->file_.open(device) != 0) return e_fail;
  sink = std::move(s);
  return ok;
}

dv_sink::~dv_sink() = default;

result dv_sink::connect(const video_format& format) {
  if (format.width != media::dv_encoder::width || (format.height != 576 && format.height != 480))
    return e_fail;
  try {
    encoder_ = std::make_unique<media::dv_encoder>(format.height > 575);
  } catch (const media::error&) {
    return e_fail;
  } catch (const std::bad_alloc&) {
    return e_out_of_memory;
  }
  format_ = format;
  return ok;
}

result dv_sink::render(const std::uint8_t* pixels, std::size_t size, const buffer_times& times) {
  if (!encoder_) return e_unexpected;
  if (size < static_cast<std::size_t>(format_.image_size)) return e_invalid_argument;
  // A device shows each picture at its time: the first sets the clock, and one that is
  // more than a second late (a reader that stalled) restarts it instead of a burst.
  const std::uint64_t start_ms = static_cast<std::uint64_t>(times.start / 10000);
  std::uint64_t now = platform::milliseconds();
  if (!clock_started_ || now > clock_start_ms_ + start_ms + 1000) {
    clock_started_ = true;
    clock_start_ms_ = now - std::min(now, start_ms);
  }
  const std::uint64_t due = clock_start_ms_ + start_ms;
  if (due > now && stopped_.wait_for(static_cast<std::uint32_t>(due - now))) return ok;
  if (stopped_.wait_for(0)) return ok;

  const std::ptrdiff_t stride = -std::ptrdiff_t{format_.width} * 4;
  const std::uint8_t* top =
      pixels + static_cast<std::size_t>(format_.height - 1) * format_.width * 4;
  try {
    const std::vector<std::uint8_t>& dv = encoder_->encode(top, stride);
    const int written = file_.write(dv.data(), static_cast<std::int64_t>(dv.size()), write_wait_ms);
    // A slow reader loses this frame; one that has gone ends the output's stream.
    if (written != 0 && written != ETIMEDOUT) return e_fail;
  } catch (const media::error&) {
    return e_fail;
  }
  return ok;
}

}  // namespace vkr::output
