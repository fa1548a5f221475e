// Sound output: a looping ring of PCM bytes of our own that the sound device plays,
// standing in for the platform's looping sound buffer with its play cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vkr::platform {

// The ring's PCM layout: signed little-endian samples, interleaved channels.
struct audio_ring_format {
  std::int32_t samples_per_second = 48000;
  std::int32_t channels = 2;
  std::int32_t bits_per_sample = 16;
  std::uint32_t ring_bytes = 192000;  // a whole number of frames

  std::uint32_t block_bytes() const;
  // False for a layout that the devices here do not play: a rate or channel count
  // of 0, samples of other than 16 bits, a ring that holds no whole number of frames.
  bool valid() const;
};

// A playing ring. It starts silent and loops until destroyed; the device reads it
// on a thread of its own while the owner writes the part ahead of the play
// position. Only the owner's thread calls these.
class audio_ring_device {
 public:
  virtual ~audio_ring_device() = default;
  virtual const audio_ring_format& format() const = 0;
  // The byte offset in the ring that the device reads next; false when it cannot
  // be read.
  virtual bool play_position(std::uint32_t& position) = 0;
  // Copies count bytes into the ring from offset on, wrapping at its end; false,
  // with nothing written, when offset or count lies outside the ring or the
  // device refuses.
  virtual bool write(std::uint32_t offset, const std::uint8_t* data, std::uint32_t count) = 0;
};

// Opens the default sound device on a silent ring of the format and starts it
// playing; null when there is no device or it refuses the format. The null driver
// (SDL_AUDIODRIVER=dummy, which plays into nothing) counts as no device unless
// accept_null_driver is set.
std::unique_ptr<audio_ring_device> open_audio_device(const audio_ring_format& format,
                                                     bool accept_null_driver = false);

// A device for tests: nothing plays, the play position follows a clock that the
// test sets, and the ring's bytes can be inspected.
class fake_audio_device final : public audio_ring_device {
 public:
  explicit fake_audio_device(const audio_ring_format& format = {});

  const audio_ring_format& format() const override { return format_; }
  bool play_position(std::uint32_t& position) override;
  bool write(std::uint32_t offset, const std::uint8_t* data, std::uint32_t count) override;

  // The clock: seconds since the ring started; the play position is the frame it
  // has reached, modulo the ring.
  void set_clock(double seconds);
  void set_play_position(std::uint32_t position);
  void fail_positions(bool fail) { fail_positions_ = fail; }
  void fail_writes(bool fail) { fail_writes_ = fail; }
  const std::vector<std::uint8_t>& ring() const { return ring_; }
  int writes() const { return writes_; }

 private:
  audio_ring_format format_;
  std::vector<std::uint8_t> ring_;
  std::uint32_t position_ = 0;
  bool fail_positions_ = false;
  bool fail_writes_ = false;
  int writes_ = 0;
};

}  // namespace vkr::platform
