// Sound output over SDL2: the device's callback reads our ring and advances the play
// position; the fake stands in for it in tests.
#include "platform/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vkr::platform {
namespace {

// Copies count bytes into the ring from offset on, the part past its end to its start.
void copy_into_ring(std::vector<std::uint8_t>& ring, std::uint32_t offset, const std::uint8_t* data,
                    std::uint32_t count) {
  const std::uint32_t first =
      std::min<std::uint32_t>(count, static_cast<std::uint32_t>(ring.size()) - offset);
  std::memcpy(ring.data() + offset, data, first);
  std::memcpy(ring.data(), data + first, count - first);
}

bool fits_ring(const audio_ring_format& format, std::uint32_t offset, std::uint32_t count) {
  return offset < format.ring_bytes && count <= format.ring_bytes;
}

// Frames the callback asks for at a time: 4096 bytes of 16-bit stereo, well inside
// the 50 ms that the writer stays ahead of the play position.
constexpr Uint16 callback_frames = 1024;

class sdl_audio_device final : public audio_ring_device {
 public:
  explicit sdl_audio_device(const audio_ring_format& format)
      : format_(format), ring_(format.ring_bytes) {}
  ~sdl_audio_device() override {
    // Closing waits for a running callback, so the ring outlives every read of it.
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  sdl_audio_device(const sdl_audio_device&) = delete;
  sdl_audio_device& operator=(const sdl_audio_device&) = delete;

  bool open(bool accept_null_driver) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    subsystem_ = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || (!accept_null_driver && std::strcmp(driver, "dummy") == 0)) return false;
    SDL_AudioSpec want{};
    want.freq = format_.samples_per_second;
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format_.channels);
    want.samples = callback_frames;
    want.callback = &sdl_audio_device::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants, so the
    // callback always sees our own layout.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) return false;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  const audio_ring_format& format() const override { return format_; }

  bool play_position(std::uint32_t& position) override {
    position = cursor_.load(std::memory_order_acquire);
    return true;
  }

  bool write(std::uint32_t offset, const std::uint8_t* data, std::uint32_t count) override {
    if (!fits_ring(format_, offset, count)) return false;
    std::lock_guard<std::mutex> hold(lock_);
    copy_into_ring(ring_, offset, data, count);
    return true;
  }

 private:
  // SDL's audio thread: hands the device the ring's bytes from the cursor on.
  static void SDLCALL fill(void* user, Uint8* stream, int length) {
    auto* self = static_cast<sdl_audio_device*>(user);
    std::lock_guard<std::mutex> hold(self->lock_);
    const std::uint32_t size = static_cast<std::uint32_t>(self->ring_.size());
    std::uint32_t cursor = self->cursor_.load(std::memory_order_relaxed);
    std::uint32_t left = length > 0 ? static_cast<std::uint32_t>(length) : 0;
    while (left > 0) {
      const std::uint32_t n = std::min(left, size - cursor);
      std::memcpy(stream, self->ring_.data() + cursor, n);
      stream += n;
      left -= n;
      cursor = (cursor + n) % size;
    }
    self->cursor_.store(cursor, std::memory_order_release);
  }

  const audio_ring_format format_;
  // The ring's bytes, between the callback that reads them and write().
  std::mutex lock_;
  std::vector<std::uint8_t> ring_;
  // Where the callback reads next; written only by the callback.
  std::atomic<std::uint32_t> cursor_{0};
  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
};

}  // namespace

std::uint32_t audio_ring_format::block_bytes() const {
  return channels > 0 && bits_per_sample > 0
             ? static_cast<std::uint32_t>(channels) * (bits_per_sample / 8)
             : 0;
}

bool audio_ring_format::valid() const {
  return samples_per_second > 0 && channels > 0 && channels <= 8 && bits_per_sample == 16 &&
         ring_bytes > 0 && ring_bytes % block_bytes() == 0;
}

std::unique_ptr<audio_ring_device> open_audio_device(const audio_ring_format& format,
                                                     bool accept_null_driver) {
  if (!format.valid()) return nullptr;
  auto device = std::make_unique<sdl_audio_device>(format);
  if (!device->open(accept_null_driver)) return nullptr;
  return device;
}

fake_audio_device::fake_audio_device(const audio_ring_format& format)
    : format_(format), ring_(format.ring_bytes) {}

bool fake_audio_device::play_position(std::uint32_t& position) {
  position = fail_positions_ ? 0 : position_;
  return !fail_positions_;
}

bool fake_audio_device::write(std::uint32_t offset, const std::uint8_t* data, std::uint32_t count) {
  if (fail_writes_ || !fits_ring(format_, offset, count)) return false;
  copy_into_ring(ring_, offset, data, count);
  ++writes_;
  return true;
}

void fake_audio_device::set_clock(double seconds) {
  const std::uint32_t block = format_.block_bytes();
  if (!block || !(seconds > 0) || !std::isfinite(seconds)) {
    position_ = 0;
    return;
  }
  const double frames =
      std::fmod(std::floor(seconds * format_.samples_per_second), format_.ring_bytes / block);
  position_ = static_cast<std::uint32_t>(frames) * block;
}

void fake_audio_device::set_play_position(std::uint32_t position) { position_ = position; }

}  // namespace vkr::platform
