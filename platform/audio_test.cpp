/*
 * Checks the audio ring's format rules, then the fake device's clock and wrapping writes by exact
 * byte offsets, then the SDL device on the null driver. The fake tests are deterministic because
 * the test sets the clock itself. The SDL test depends on a callback on another thread, so it
 * polls for movement and expects no exact position.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace vkr::platform;

// Tests never need a sound card: SDL's null driver plays into nothing at the pace
// of a real device.
void use_null_driver() { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }

TEST(audio, ring_formats_the_devices_play) {
  EXPECT_TRUE(audio_ring_format{}.valid());
  EXPECT_EQ(audio_ring_format{}.block_bytes(), 4u);
  EXPECT_FALSE((audio_ring_format{48000, 0, 16, 192000}.valid()));
  EXPECT_FALSE((audio_ring_format{0, 2, 16, 192000}.valid()));
  EXPECT_FALSE((audio_ring_format{48000, 2, 8, 192000}.valid()));
  // A frame is 4 bytes, and 192002 leaves 2 over.
  EXPECT_FALSE((audio_ring_format{48000, 2, 16, 192002}.valid()));
  EXPECT_FALSE((audio_ring_format{48000, 2, 16, 0}.valid()));
}

TEST(audio, fake_device_position_follows_its_clock_and_wraps) {
  fake_audio_device d;
  // Starts nonzero so that reading 0 proves the call stored a position.
  std::uint32_t p = 7;
  ASSERT_TRUE(d.play_position(p));
  EXPECT_EQ(p, 0u);
  // The default ring holds 48000 frames, one second: 2.25 s is frame 108000, which wraps to 12000,
  // byte 48000.
  const struct {
    double seconds;
    std::uint32_t position;
  } cases[] = {{0.5, 96000}, {0.9375, 180000}, {1.0, 0}, {2.25, 48000}, {1e-6, 0}, {-3.0, 0}};
  for (const auto& c : cases) {
    d.set_clock(c.seconds);
    ASSERT_TRUE(d.play_position(p));
    EXPECT_EQ(p, c.position) << c.seconds;
  }
  // The frame count is reduced modulo the ring before its cast to 32 bits, so even this time gives
  // a whole frame inside it.
  d.set_clock(1e300);
  d.play_position(p);
  EXPECT_TRUE(p < 192000 && p % 4 == 0) << p;
  d.set_clock(0.5 + 1.0 / 48000 * 0.5);  // half a frame on: still the same frame
  d.play_position(p);
  EXPECT_EQ(p, 96000u);

  d.fail_positions(true);
  EXPECT_FALSE(d.play_position(p));
  EXPECT_EQ(p, 0u);
}

TEST(audio, fake_device_writes_wrap_at_the_end_of_the_ring) {
  fake_audio_device d({48000, 2, 16, 16});
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6};
  // Four bytes fit from 12 to the end at 16; the other two land at 0.
  EXPECT_TRUE(d.write(12, bytes.data(), 6));
  EXPECT_EQ(d.ring(), (std::vector<std::uint8_t>{5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
  EXPECT_FALSE(d.write(16, bytes.data(), 1));  // offset outside the ring
  std::vector<std::uint8_t> big(17, 9);
  EXPECT_FALSE(d.write(0, big.data(), 17));
  d.fail_writes(true);
  EXPECT_FALSE(d.write(0, bytes.data(), 1));
  EXPECT_EQ(d.writes(), 1);
  EXPECT_EQ(d.ring()[0], 5);
}

TEST(audio, sdl_device_plays_the_ring_on_the_null_driver) {
  // Must precede the first open, since SDL picks its driver when the audio subsystem starts.
  use_null_driver();
  EXPECT_EQ(open_audio_device({}), nullptr);  // the null driver is no device for the player
  EXPECT_EQ(open_audio_device({48000, 2, 24, 192000}, true), nullptr);

  auto device = open_audio_device({}, true);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->format().ring_bytes, 192000u);
  std::vector<std::uint8_t> tone(192000, 0x11);
  // A count equal to the ring's size is allowed at any valid offset: 191900 bytes go to the end,
  // 100 to the start.
  EXPECT_TRUE(device->write(100, tone.data(), 192000));
  EXPECT_FALSE(device->write(192000, tone.data(), 4));

  std::uint32_t first = 0, now = 0;
  ASSERT_TRUE(device->play_position(first));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The cursor moves once per callback of 1024 frames, about 21 ms, so one sleep may see no
  // change.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(device->play_position(now));
    ASSERT_LT(now, 192000u);
    EXPECT_EQ(now % 4, 0u);
  } while (now == first && std::chrono::steady_clock::now() < give_up);
  EXPECT_NE(now, first);

  // Closed and opened again: a new silent ring from position 0.
  device.reset();
  device = open_audio_device({}, true);
  ASSERT_NE(device, nullptr);
}

}  // namespace
