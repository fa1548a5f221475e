// The process-wide sound output ring and the arithmetic of writing ahead of its play
// position.
#include "audio/output_ring.h"

#include <algorithm>
#include <utility>

namespace {

const vkr::platform::audio_ring_format ring_format{48000, 2, 16, 192000};

struct output {
  audio_device_opener opener;
  std::unique_ptr<vkr::platform::audio_ring_device> device;
};

// Released at exit like any static, after the main loop has stopped writing.
output& the_output() {
  static output o;
  return o;
}

}  // namespace

void set_audio_device_opener(audio_device_opener opener) {
  the_output().opener = std::move(opener);
}

bool audio_output_open() {
  output& o = the_output();
  auto device = o.opener ? o.opener(ring_format) : vkr::platform::open_audio_device(ring_format);
  if (!device) return false;
  o.device = std::move(device);
  return true;
}

void audio_output_close() { the_output().device.reset(); }

bool audio_output_present() { return the_output().device != nullptr; }

std::uint32_t audio_ring_size() { return ring_format.ring_bytes; }

bool audio_output_positions(std::uint32_t& play, std::uint32_t& write) {
  play = write = 0;
  const auto& device = the_output().device;
  std::uint32_t p = 0;
  if (!device || !device->play_position(p) || p >= audio_ring_size()) return false;
  play = p;
  write = p + audio_write_lead;
  if (write >= audio_ring_size()) write -= audio_ring_size();
  return true;
}

void audio_output_write(double elapsed, std::uint32_t play, std::uint32_t write,
                        const std::uint8_t* data, std::size_t count) {
  const auto& device = the_output().device;
  const std::uint32_t size = audio_ring_size();
  if (!device || elapsed == 0.0 || !data || play >= size || write >= size) return;
  // The bytes from the write position forward to the play position.
  const std::uint32_t ahead = write < play ? play - write : play - write + size;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(ahead, count));
  device->write(write, data + (count - n), n);  // a refused write keeps what the ring held
}
