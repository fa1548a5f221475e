#include "audio/output_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using vkr::platform::audio_ring_format;
using vkr::platform::fake_audio_device;

// Every test runs on fake devices that it reaches through last_.
class output_ring : public ::testing::Test {
 protected:
  void SetUp() override {
    set_audio_device_opener([this](const audio_ring_format& format) {
      ++opened_;
      auto device = std::make_unique<fake_audio_device>(format);
      last_ = device.get();
      return device;
    });
  }
  void TearDown() override {
    audio_output_close();
    set_audio_device_opener({});
  }

  // A mixed block whose bytes all differ from the silent ring's zeros.
  static std::vector<std::uint8_t> block() {
    std::vector<std::uint8_t> b(192000);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i % 251 + 1);
    return b;
  }

  fake_audio_device* last_ = nullptr;
  int opened_ = 0;
};

TEST_F(output_ring, positions_run_the_write_position_50_ms_ahead_and_wrap) {
  std::uint32_t play = 1, write = 1;
  EXPECT_FALSE(audio_output_positions(play, write));  // no output yet
  EXPECT_EQ(play + write, 0u);
  EXPECT_FALSE(audio_output_present());
  EXPECT_EQ(audio_ring_size(), 192000u);

  ASSERT_TRUE(audio_output_open());
  EXPECT_TRUE(audio_output_present());
  EXPECT_EQ(last_->format().ring_bytes, 192000u);
  EXPECT_EQ(last_->format().samples_per_second, 48000);
  const struct {
    std::uint32_t play, write;
  } cases[] = {{0, 9600},   {180000, 189600}, {182399, 191999},
               {182400, 0}, {185000, 2600},   {191996, 9596}};
  for (const auto& c : cases) {
    last_->set_play_position(c.play);
    ASSERT_TRUE(audio_output_positions(play, write));
    EXPECT_EQ(play, c.play);
    EXPECT_EQ(write, c.write) << c.play;
  }
  // The clock of the device: three quarters of a second in.
  last_->set_clock(2.75);
  ASSERT_TRUE(audio_output_positions(play, write));
  EXPECT_EQ(play, 144000u);

  last_->set_play_position(192000);  // a position outside the ring is no position
  EXPECT_FALSE(audio_output_positions(play, write));
  EXPECT_EQ(play + write, 0u);
  last_->set_play_position(4);
  last_->fail_positions(true);
  EXPECT_FALSE(audio_output_positions(play, write));
  EXPECT_EQ(play + write, 0u);
}

TEST_F(output_ring, writes_the_tail_of_the_block_from_the_write_to_the_play_position) {
  // The second case wraps: 2400 bytes to 189600-191999, 180000 to 0-179999.
  const std::vector<std::uint8_t> b = block();
  const struct {
    std::uint32_t write, play;
    double elapsed;
  } cases[] = {{2600, 185000, 0.02}, {189600, 180000, 0.02}, {9600, 0, 1e-300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "write " << c.write << ", play " << c.play);
    ASSERT_TRUE(audio_output_open());  // a new silent ring
    audio_output_write(c.elapsed, c.play, c.write, b.data(), b.size());
    const std::vector<std::uint8_t>& ring = last_->ring();
    // 182400 bytes ahead: block bytes 9600 on go to the write position on, wrapping;
    // the 9600 bytes being played stay.
    for (std::uint32_t j = 0; j < 192000; ++j) {
      const std::uint32_t p = (c.write + j) % 192000;
      if (j < 182400)
        ASSERT_EQ(ring[p], b[9600 + j]) << p;
      else
        ASSERT_EQ(ring[p], 0) << p;
    }
  }
}

TEST_F(output_ring, writes_no_more_than_the_block_and_nothing_without_time_or_ring) {
  const std::vector<std::uint8_t> b = block();
  audio_output_write(0.5, 0, 9600, b.data(), b.size());  // no output: ignored
  ASSERT_TRUE(audio_output_open());
  audio_output_write(0.0, 0, 9600, b.data(), b.size());  // no time passed
  audio_output_write(0.5, 192000, 9600, b.data(), b.size());
  audio_output_write(0.5, 0, 192000, b.data(), b.size());
  audio_output_write(0.5, 0, 9600, nullptr, b.size());
  EXPECT_EQ(last_->writes(), 0);

  // A short block goes whole to the write position.
  audio_output_write(0.5, 50000, 191000, b.data(), 3000);
  EXPECT_EQ(last_->ring()[191000], b[0]);
  EXPECT_EQ(last_->ring()[1999], b[2999]);
  EXPECT_EQ(last_->ring()[2000], 0);
  // Equal positions: the whole ring lies ahead.
  audio_output_write(0.5, 7, 7, b.data(), b.size());
  EXPECT_EQ(last_->ring()[7], b[0]);
  EXPECT_EQ(last_->ring()[6], b[191999]);
  // A refused write leaves the ring as it was.
  const std::vector<std::uint8_t> before = last_->ring();
  last_->fail_writes(true);
  audio_output_write(0.5, 0, 9600, std::vector<std::uint8_t>(192000, 0).data(), 192000);
  EXPECT_EQ(last_->ring(), before);
}

TEST_F(output_ring, toggling_twice_leaves_a_new_silent_playing_ring) {
  ASSERT_TRUE(audio_output_open());
  fake_audio_device* first = last_;
  const std::vector<std::uint8_t> b = block();
  audio_output_write(0.5, 0, 9600, b.data(), b.size());
  ASSERT_NE(first->ring()[9600], 0);

  audio_output_close();
  EXPECT_FALSE(audio_output_present());
  std::uint32_t play = 0, write = 0;
  EXPECT_FALSE(audio_output_positions(play, write));
  ASSERT_TRUE(audio_output_open());
  EXPECT_TRUE(audio_output_present());
  EXPECT_EQ(opened_, 2);
  EXPECT_EQ(last_->ring(), std::vector<std::uint8_t>(192000, 0));
  EXPECT_TRUE(audio_output_positions(play, write));

  // A device that cannot be opened keeps the one that plays.
  set_audio_device_opener([](const audio_ring_format&) { return nullptr; });
  EXPECT_FALSE(audio_output_open());
  EXPECT_TRUE(audio_output_present());
}

TEST_F(output_ring, without_a_sound_device_the_output_stays_absent) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // plays into nothing: no device for the player
  set_audio_device_opener({});
  EXPECT_FALSE(audio_output_open());
  EXPECT_FALSE(audio_output_present());
  std::uint32_t play = 1, write = 1;
  EXPECT_FALSE(audio_output_positions(play, write));
  EXPECT_EQ(play + write, 0u);
  const std::vector<std::uint8_t> b = block();
  audio_output_write(0.5, 0, 9600, b.data(), b.size());
}

}  // namespace
