/*
 * Runs the capture layer on generated lavfi sources, which go through the same open call as a real
 * device. Each streaming test opens a context, polls copy_frame until a picture arrives, and then
 * fetches again or destroys the context while the source still runs. Polling is needed because
 * frames arrive on the reader's own schedule and copy_frame answers false in between.
 */
#include "sources/video_input_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/image.h"

namespace {

using namespace std::chrono_literals;

// FFmpeg's generated test picture stands in for a camera.
std::shared_ptr<video_input_device> test_device(const char* graph) {
  return std::make_shared<video_input_device>(video_input_device{{"lavfi", graph, "Test camera"}});
}

// Gives up after 10 s, so a source that delivers nothing fails the test instead of hanging it. On
// true the frame has been consumed, and the next fetch needs a newer one.
bool wait_for_frame(video_input_context& c, img::image& picture) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (c.copy_frame(picture)) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST(video_input_context, a_frame_is_fetched_once_and_then_false_leaves_the_image) {
  std::shared_ptr<video_input_context> c =
      video_input_context::open(test_device("testsrc=size=64x48:rate=5,realtime"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->width(), 64);
  EXPECT_EQ(c->height(), 48);
  img::image picture;
  ASSERT_TRUE(wait_for_frame(*c, picture));
  // Frames late at the start come in a burst; then they come at the rate.
  while (c->copy_frame(picture)) std::this_thread::sleep_for(20ms);
  // The loop above ended on an empty fetch. At 5 frames a second the next picture is about 200 ms
  // away, so the fetch right after this one should find nothing.
  ASSERT_TRUE(wait_for_frame(*c, picture));
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.channels[0], 'B');
  EXPECT_EQ(picture.channels[3], 0);
  EXPECT_EQ(picture.center[0], 32);
  EXPECT_EQ(picture.center[1], 24);
  const img::image before = picture;
  EXPECT_FALSE(c->copy_frame(picture));
  EXPECT_EQ(picture, before);
}

TEST(video_input_context, destruction_while_streaming_stops_the_device) {
  // The first graph is not paced and floods the reader; the second is held to 25 frames a second,
  // so the reader may be waiting when it is stopped.
  for (const char* graph :
       {"testsrc=size=32x16:rate=1000", "testsrc=size=64x48:rate=25,realtime"}) {
    for (int round = 0; round < 3; ++round) {
      std::shared_ptr<video_input_context> c = video_input_context::open(test_device(graph));
      ASSERT_TRUE(c);
      img::image picture;
      ASSERT_TRUE(wait_for_frame(*c, picture));
      for (int i = 0; i < 10; ++i) {
        c->copy_frame(picture);
        std::this_thread::sleep_for(1ms);
      }
      c.reset();  // the reader is joined here, frames still arriving
    }
  }
}

TEST(video_input_context, devices_are_found_by_name) {
  // This machine may have no camera: every listed device is found again by its name.
  for (const std::shared_ptr<video_input_device>& d : enumerate_video_inputs()) {
    const std::string name = video_input_device_name(d);
    if (name.empty()) continue;
    std::shared_ptr<video_input_device> found = open_video_input(name);
    ASSERT_TRUE(found);
    // Names are compared, not pointers: two devices may share a name, and the list is made afresh.
    EXPECT_EQ(video_input_device_name(found), name);
  }
  EXPECT_FALSE(open_video_input("no such camera \xc3\xa9"));
  EXPECT_EQ(video_input_device_name(test_device("testsrc")), "Test camera");
  EXPECT_EQ(video_input_device_name(nullptr), "");
}

TEST(video_input_context, an_unusable_device_gives_an_empty_context) {
  EXPECT_FALSE(video_input_context::open(test_device("nosuchfilter")));
  EXPECT_FALSE(video_input_context::open(
      std::make_shared<video_input_device>(video_input_device{{"video4linux2", "/dev/null", ""}})));
  EXPECT_FALSE(video_input_context::open(nullptr));
}

}  // namespace
