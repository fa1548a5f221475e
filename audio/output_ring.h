// The player's sound output: one looping second of 48 kHz 16-bit stereo on the sound
// device, which the mixer rewrites ahead of the play position every tick and whose
// play position is the playback clock while sound plays. Only the main thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio.h"

// The write position runs this many bytes (50 ms) ahead of the play position.
constexpr std::uint32_t audio_write_lead = 9600;

// Opens the sound device on a silent playing ring, replacing an open one; false,
// with what was there kept, when there is no device.
bool audio_output_open();
// Closes the ring and the device.
void audio_output_close();
bool audio_output_present();
// 192000: one second.
std::uint32_t audio_ring_size();
// The play position and the write position audio_write_lead ahead of it, wrapping;
// false with both 0 when there is no output or its position cannot be read.
bool audio_output_positions(std::uint32_t& play, std::uint32_t& write);
// Copies the last bytes of a mixed block of count bytes into the ring, from the write
// position up to the play position: nothing without an output, when elapsed is
// exactly 0 (no time passed since the last write), or for a position outside the ring.
void audio_output_write(double elapsed, std::uint32_t play, std::uint32_t write,
                        const std::uint8_t* data, std::size_t count);

// Where audio_output_open gets its device: the platform's sound device unless a test
// puts a fake here; an empty opener restores that.
using audio_device_opener = std::function<std::unique_ptr<vkr::platform::audio_ring_device>(
    const vkr::platform::audio_ring_format&)>;
void set_audio_device_opener(audio_device_opener opener);
