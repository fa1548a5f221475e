// Tests of the push source: the queue and its slots, which sample a buffer is filled from,
// the sample pool, the centred bottom-up copy, alpha, time stamps and the grey filler.
#include "viewer/output/stream32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "viewer/output/device_signal.h"
#include "viewer/output/frame_copy.h"
#include "viewer/output/test_kits/output_test_support.h"

namespace vkr::output {
namespace {

using testing::flat_frame;
using testing::pattern_frame;

video_format format_of(int w, int h, int rate) {
  video_format f;
  EXPECT_TRUE(make_video_format(w, h, rate, f));
  return f;
}

// Fills one buffer and answers its first byte (a flat frame's blue tells which it was).
std::uint8_t fill_one(stream32& s, buffer_times* times = nullptr) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(s.format().image_size));
  buffer_times t;
  EXPECT_EQ(s.fill_buffer(buffer.data(), buffer.size(), t), ok);
  if (times) *times = t;
  return buffer[0];
}

TEST(stream32, media_type_and_time_stamps) {
  const video_format pal = format_of(720, 576, 2500);
  EXPECT_EQ(pal.frame_duration, 400000);
  EXPECT_EQ(pal.image_size, 720 * 4 * 576);
  const video_format ntsc = format_of(720, 486, 2997);
  EXPECT_EQ(ntsc.frame_duration, 333667);
  video_format refused;
  EXPECT_FALSE(make_video_format(720, 486, 0, refused));
  EXPECT_FALSE(make_video_format(0, 486, 2500, refused));
  EXPECT_FALSE(make_video_format(20000, 486, 2500, refused));

  device_signal event;
  stream32 s(ntsc, &event, true);
  buffer_times t;
  for (int i = 0; i < 4; ++i) fill_one(s, &t);
  // Buffer 3 of a 29.97 stream.
  EXPECT_TRUE(t.stamped);
  EXPECT_EQ(t.start, 1001001);
  EXPECT_EQ(t.stop, 1001001 + 333667);
  EXPECT_TRUE(t.sync_point);
  EXPECT_EQ(s.delivered_count(), 4);
  EXPECT_EQ(event.wait(0), wait_result::device);  // set by every fill, taken once

  stream32 unstamped(ntsc, nullptr, false);
  fill_one(unstamped, &t);
  EXPECT_FALSE(t.stamped);
  // A buffer of no size is left alone and not counted.
  buffer_times none;
  std::uint8_t byte = 0;
  EXPECT_EQ(unstamped.fill_buffer(&byte, 0, none), ok);
  EXPECT_EQ(unstamped.delivered_count(), 1);
}

TEST(stream32, slots_are_queued_once_in_rising_order_and_sent_when_due) {
  struct fill_case {
    int fills_before;  // buffers filled before queuing: the next fill has c = this
    std::vector<int> queued;
    std::vector<int> left;  // queued slots after the fill
    int sent;               // the slot whose frame filled the buffer
  };
  const fill_case cases[] = {
      {7, {3, 6, 9}, {9}, 9}, {7, {3, 6}, {6}, 6},        // the last sample always stays
      {7, {7, 8}, {7, 8}, 7}, {0, {5, 5, 6}, {5, 6}, 5},  // the second 5 is ignored
      {2, {4}, {4}, 4},                                   // one sample is sent before it is due
  };
  for (const fill_case& c : cases) {
    SCOPED_TRACE(c.fills_before);
    stream32 s(format_of(8, 4, 2500), nullptr, true);
    for (int i = 0; i < c.fills_before; ++i) EXPECT_EQ(fill_one(s), 128);  // grey filler
    std::uint8_t blue = 10;
    for (int slot : c.queued)
      s.queue(slot, flat_frame(8, 4, static_cast<std::uint8_t>(blue + slot), 0, 0), false);
    std::vector<int> unique = c.queued;
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    EXPECT_EQ(s.queued_slots(), unique);
    EXPECT_EQ(fill_one(s), blue + c.sent);
    EXPECT_EQ(s.queued_slots(), c.left);
    EXPECT_EQ(s.pooled_samples(), unique.size() - c.left.size());
    // The front sample goes again until a newer one is due.
    EXPECT_EQ(
        fill_one(s),
        blue + (c.left.size() > 1 && c.left[1] <= c.fills_before + 1 ? c.left[1] : c.left[0]));
  }
}

TEST(stream32, the_pool_recycles_at_most_sixteen_samples) {
  stream32 s(format_of(4, 2, 2500), nullptr, true);
  for (int slot = 0; slot < 20; ++slot) s.queue(slot, flat_frame(4, 2, 1, 2, 3), false);
  for (int i = 0; i < 19; ++i) fill_one(s);
  fill_one(s);  // c = 19: the nineteen before the last go back
  EXPECT_EQ(s.queued_slots(), std::vector<int>{19});
  EXPECT_EQ(s.pooled_samples(), stream32::pool_limit);
  // A recycled sample keeps what it held outside the new frame's area.
  s.queue(30, flat_frame(2, 2, 200, 200, 200), false);
  EXPECT_EQ(s.pooled_samples(), stream32::pool_limit - 1);
}

TEST(stream32, frames_are_centred_bottom_up_with_or_without_alpha) {
  struct centre_case {
    int w, h;
    int target_x, target_y, source_x, source_y, columns, rows;
  };
  const centre_case cases[] = {
      {1920, 1080, 0, 0, 600, 252, 720, 576},  // the centre of a larger frame
      {640, 480, 40, 48, 0, 0, 640, 480},      // bars at the sides, above and below
      {721, 577, 0, 0, 0, 0, 720, 576},
      {1, 1, 360, 288, 0, 0, 1, 1},
  };
  for (const bool alpha : {false, true}) {
    for (const centre_case& c : cases) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (alpha ? " alpha" : ""));
      const centred_copy copy = centre_frame(c.w, c.h, 720, 576);
      EXPECT_EQ(copy.target_x, c.target_x);
      EXPECT_EQ(copy.target_y, c.target_y);
      EXPECT_EQ(copy.source_x, c.source_x);
      EXPECT_EQ(copy.source_y, c.source_y);
      EXPECT_EQ(copy.columns, c.columns);
      EXPECT_EQ(copy.rows, c.rows);

      stream32 s(format_of(720, 576, 2500), nullptr, true);
      s.queue(0, pattern_frame(c.w, c.h, true), alpha);
      std::vector<std::uint8_t> buffer(720 * 576 * 4);
      buffer_times t;
      ASSERT_EQ(s.fill_buffer(buffer.data(), buffer.size(), t), ok);
      int wrong = 0;
      for (int row = 0; row < 576; ++row)
        for (int x = 0; x < 720; ++x) {
          // Picture row r of a band of `rows` starting at target_y lies at memory row
          // target_y + rows - 1 - (r - target_y).
          const std::uint8_t* p = &buffer[(static_cast<std::size_t>(row) * 720 + x) * 4];
          const int r = c.target_y + c.rows - 1 - (row - c.target_y);
          const bool inside = row >= c.target_y && row < c.target_y + c.rows && x >= c.target_x &&
                              x < c.target_x + c.columns;
          std::uint8_t want[4] = {0, 0, 0, 0};
          if (inside) {
            const int fx = x - c.target_x + c.source_x, fy = r - c.target_y + c.source_y;
            want[0] = testing::pattern_b(fx, fy);
            want[1] = testing::pattern_g(fx, fy);
            want[2] = testing::pattern_r(fx, fy);
            want[3] = alpha ? testing::pattern_a(fx, fy) : 0;
          }
          wrong += std::memcmp(p, want, 4) != 0;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(stream32, unreadable_frames_are_not_queued) {
  stream32 s(format_of(8, 4, 2500), nullptr, true);
  img::image gray("L", 8, 8, 4);
  s.queue(0, gray, false);
  img::image cut = pattern_frame(8, 4);
  cut.planes[2].resize(5);
  s.queue(1, cut, false);
  img::image deep("BGR", 16, 8, 4);
  s.queue(2, deep, false);
  EXPECT_TRUE(s.queued_slots().empty());
  // A frame without a readable alpha plane goes without it.
  s.queue(3, pattern_frame(8, 4), true);
  EXPECT_EQ(s.queued_slots(), std::vector<int>{3});
  buffer_times t;
  EXPECT_EQ(s.fill_buffer(nullptr, 16, t), e_pointer);
}

}  // namespace
}  // namespace vkr::output
