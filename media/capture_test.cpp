#include "media/capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/image.h"
#include "media/video_decoder.h"

namespace {

using namespace vkr::media;
using namespace std::chrono_literals;

// FFmpeg's generated test picture stands in for a camera: paced to its rate, or
// as fast as it can be made.
capture_device test_source(bool paced) {
  return {"lavfi", paced ? "testsrc=size=64x48:rate=5,realtime" : "testsrc=size=32x16:rate=1000",
          "test source"};
}

bool wait_for_frame(capture_stream& stream, decoded_frame& frame) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (stream.take_frame(frame)) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST(capture_stream, a_frame_is_taken_once) {
  capture_stream stream(test_source(true));
  EXPECT_EQ(stream.width(), 64);
  EXPECT_EQ(stream.height(), 48);
  decoded_frame frame;
  ASSERT_TRUE(wait_for_frame(stream, frame));
  // Frames late at the start come in a burst; then they come at the rate.
  while (stream.take_frame(frame)) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(wait_for_frame(stream, frame));
  EXPECT_EQ(frame.width(), 64);
  decoded_frame second;
  EXPECT_FALSE(stream.take_frame(second));
  EXPECT_TRUE(second.empty());  // untouched

  img::image picture("BGR", 8, 64, 48);
  frame_converter converter;
  converter.convert(frame, picture);
  // The test picture is not black.
  int lit = 0;
  for (std::uint8_t v : picture.planes[2]) lit += v > 64;
  EXPECT_GT(lit, 100);
}

TEST(capture_stream, destruction_while_frames_arrive_stops_the_reader) {
  for (int round = 0; round < 4; ++round) {
    capture_stream stream(test_source(round % 2 == 1));
    decoded_frame frame;
    ASSERT_TRUE(wait_for_frame(stream, frame));
    // Takes race the reader's stores until the stream goes.
    for (int i = 0; i < 20; ++i) {
      stream.take_frame(frame);
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(stream.running());
  }
}

TEST(capture_stream, unusable_devices_throw) {
  for (const capture_device& d :
       {capture_device{"lavfi", "nosuchfilter", ""},
        capture_device{"video4linux2", "/dev/null", ""}, capture_device{"nosuchdevice", "x", ""}})
    EXPECT_THROW(capture_stream stream(d), error) << d.address;
}

TEST(capture_devices, listing_gives_addresses) {
  // The machine may have no camera at all; every listed device has an address.
  for (const capture_device& d : list_capture_devices()) {
    EXPECT_EQ(d.format, "video4linux2");
    EXPECT_FALSE(d.address.empty());
  }
}

}  // namespace
