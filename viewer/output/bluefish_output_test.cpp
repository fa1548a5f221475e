// Tests of the Bluefish output: the card's set-up and every way it can fail, the output
// thread at the card's vertical syncs, the staging copy, and stopping.
#include "viewer/output/bluefish_output.h"

#include <gtest/gtest.h>

#include "foundation/image.h"
#include "viewer/output/device_signal.h"
#include "viewer/output/test_kits/output_test_support.h"

namespace vkr::output {
namespace {

using testing::pattern_frame;

// Gives a test the library and a view into its recorded state. Both members open the same file,
// which the loader maps once, so state is the object that the card's functions write to. library
// is declared first and keeps the file loaded after the temporary handle used for state has
// closed.
struct fake_card {
  std::shared_ptr<const bluefish_library> library =
      std::make_shared<const bluefish_library>(platform::library::open_file(VKR_FAKE_BLUEFISH));
  fake_kit::bluefish_state* state = platform::library::open_file(VKR_FAKE_BLUEFISH)
                                        .entry<fake_bluefish_state_fn>("fake_bluefish_state")();
  explicit fake_card(std::uint32_t frame_bytes) {
    // The state belongs to the loaded library and outlives a single fake_card, so counts from an
    // earlier case must be cleared.
    state->reset();
    state->frame_bytes = frame_bytes;
  }
};

TEST(bluefish_output, every_failing_step_releases_the_card) {
  struct failure_case {
    const char* fail_at;
    bool other_mode;
    std::uint32_t frame_bytes;
    int buffers_released;
  };
  // Each row breaks one step of start_output, in the order of the set-up. A frame size of 0 comes
  // from a call that succeeds and must still be refused. Only the last row has a buffer to give
  // back, since the first was taken before the second failed.
  const failure_case cases[] = {
      {"attach", false, 1280 * 720 * 4, 0},  {"enable", false, 1280 * 720 * 4, 0},
      {"mode", false, 1280 * 720 * 4, 0},    {"", true, 1280 * 720 * 4, 0},
      {"size", false, 1280 * 720 * 4, 0},    {"", false, 0, 0},
      {"buffer2", false, 1280 * 720 * 4, 0}, {"buffer3", false, 1280 * 720 * 4, 1},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(std::string(c.fail_at) + (c.other_mode ? " other mode" : ""));
    fake_card card(c.frame_bytes);
    card.state->fail_at = c.fail_at;
    card.state->answer_other_mode = c.other_mode;
    bluefish_output out(card.library);
    ext_output_config config{ext_device_bluefish, 2, 1280, 720, 2400};
    EXPECT_FALSE(out.start(config, nullptr));
    EXPECT_FALSE(out.running());
    std::lock_guard<std::mutex> hold(card.state->lock);
    EXPECT_EQ(card.state->created, 1);
    EXPECT_EQ(card.state->destroyed, 1);
    EXPECT_EQ(card.state->enabled, 0);
    // Expected even when attach itself failed, because the session detaches any card with a
    // complete call table.
    EXPECT_EQ(card.state->detached, 1);
    EXPECT_EQ(static_cast<int>(card.state->released.size()), c.buffers_released);
  }
  // With no library file the start ends at complete(), before any card is created.
  bluefish_output missing(std::make_shared<const bluefish_library>(
      platform::library::open_file("/nonexistent/libBlueVelvet64.so")));
  EXPECT_FALSE(missing.start_output(17, nullptr));
  EXPECT_FALSE(missing.running());
}

TEST(bluefish_output, frames_go_to_the_card_at_its_syncs_through_two_buffers) {
  const int W = 1280, H = 720;
  // 3,686,400 bytes, exactly what send() needs to accept frames of this size.
  fake_card card(W * H * 4);
  bluefish_output out(card.library);
  device_signal wake;
  ext_output_config config{ext_device_bluefish, 1, 1280, 720, 2400};
  ASSERT_TRUE(out.start(config, &wake));
  // start() clears the alpha setting from 1 to 0 and moves the rate from 2400 to 2500.
  EXPECT_EQ(config, (ext_output_config{ext_device_bluefish, 0, 1280, 720, 2500}));
  {
    std::lock_guard<std::mutex> hold(card.state->lock);
    EXPECT_EQ(card.state->attached, 1);
    EXPECT_EQ(card.state->enabled, 1);
    EXPECT_EQ(card.state->mode, 17);
    EXPECT_EQ(card.state->mode_a, 6);
    EXPECT_EQ(card.state->mode_b, 1);
    EXPECT_EQ(card.state->mode_c, 0);
  }
  // A larger frame is cut to its centre, as B, G, R, 255 rows top-down.
  const img::image frame = pattern_frame(1920, 1080);
  // Sent before the sync is released, so the event is already set when the thread gets past the
  // sync and the first write carries this frame.
  out.send(frame);
  card.state->syncs.release();
  EXPECT_EQ(wake.wait(2000), wait_result::device);
  // The wake comes before the copy and the transfer, so it does not prove that the write has
  // happened; the count has to be polled.
  ASSERT_TRUE(fake_kit::eventually([&] { return card.state->writes == 1; }));
  {
    std::lock_guard<std::mutex> hold(card.state->lock);
    const auto& p = card.state->last_write;
    ASSERT_EQ(p.size(), static_cast<std::size_t>(W) * H * 4);
    // Samples every seventh row and fifth column, 103 x 256 pixels, and counts the mismatches, so
    // a broken copy gives one failure and not thousands.
    int wrong = 0;
    for (int y = 0; y < H; y += 7)
      for (int x = 0; x < W; x += 5) {
        const std::uint8_t* q = &p[(static_cast<std::size_t>(y) * W + x) * 4];
        // The offsets are the cut margins: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180.
        wrong += q[0] != testing::pattern_b(x + 320, y + 180) ||
                 q[1] != testing::pattern_g(x + 320, y + 180) ||
                 q[2] != testing::pattern_r(x + 320, y + 180) || q[3] != 255;
      }
    EXPECT_EQ(wrong, 0);
  }
  // With no new frame the last one goes again after the wait, into the other buffer.
  card.state->syncs.release();
  EXPECT_EQ(wake.wait(2000), wait_result::device);
  ASSERT_TRUE(fake_kit::eventually([&] { return card.state->writes == 2; }));
  {
    std::lock_guard<std::mutex> hold(card.state->lock);
    EXPECT_EQ(card.state->shown, (std::vector<int>{0, 1}));
    EXPECT_EQ(card.state->last_write[0], testing::pattern_b(320, 180));
  }
  // A smaller frame lands centred; the staging keeps the older frame around it.
  out.send(testing::flat_frame(640, 360, 1, 2, 3));
  card.state->syncs.release();
  ASSERT_TRUE(fake_kit::eventually([&] { return card.state->writes == 3; }));
  {
    std::lock_guard<std::mutex> hold(card.state->lock);
    const auto& p = card.state->last_write;
    // The small frame starts at column (1280 - 640) / 2 = 320, row (720 - 360) / 2 = 180. The row
    // above still shows the first frame, whose source pixel there is 320 + 320 = 640, 179 + 180 =
    // 359.
    EXPECT_EQ(p[(static_cast<std::size_t>(180) * W + 320) * 4], 1);
    EXPECT_EQ(p[(static_cast<std::size_t>(179) * W + 320) * 4], testing::pattern_b(640, 359));
  }
  out.stop();
  EXPECT_FALSE(out.running());
  // Locked only after stop() has returned, since stopping calls into the card.
  std::lock_guard<std::mutex> hold(card.state->lock);
  EXPECT_EQ(card.state->released.size(), 2u);
  EXPECT_EQ(card.state->enabled, 0);
  EXPECT_EQ(card.state->detached, 1);
  EXPECT_EQ(card.state->destroyed, 1);
}

TEST(bluefish_output, a_frame_larger_than_the_card_frame_is_not_copied) {
  fake_card card(100);  // far less than 720 x 576 x 4
  bluefish_output out(card.library);
  ext_output_config config{ext_device_bluefish, 0, 720, 576, 2500};
  // 100 bytes is neither zero nor above the limit, so the start succeeds and only send() notices
  // the mismatch.
  ASSERT_TRUE(out.start(config, nullptr));
  out.send(pattern_frame(720, 576));
  card.state->syncs.release();
  ASSERT_TRUE(fake_kit::eventually([&] { return card.state->writes == 1; }));
  std::lock_guard<std::mutex> hold(card.state->lock);
  // The staging buffer was filled with zeros at the start and send() left it alone, but it still
  // set the event, so those zeros are written.
  EXPECT_EQ(card.state->last_write, std::vector<std::uint8_t>(100, 0));
}

}  // namespace
}  // namespace vkr::output
