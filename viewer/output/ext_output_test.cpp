// Tests of the output switch: opening and its failures, the frame step that follows the
// device's delivered count, when frames are queued, keying while running, the AJA card's
// black frame at close, the end-of-tick wait, and a fake viewer's paint in front of it.
#include "viewer/output/ext_output.h"

#include <gtest/gtest.h>

#include "foundation/image.h"
#include "viewer/output/bluefish_output.h"
#include "viewer/output/monitor_output.h"
#include "viewer/output/output_graph.h"
#include "viewer/output/rtme_output.h"
#include "viewer/output/test_kits/output_test_support.h"

namespace vkr::output {
namespace {

using testing::memory_screen;
using testing::paced_sink;
using testing::test_keyer;

// A switch over test devices: a paced graph, libraries that are not there, and one fake
// secondary monitor.
struct test_outputs {
  paced_sink* sink = nullptr;
  test_keyer key;
  result graph_result = ok;
  std::vector<std::uint32_t> sleeps;
  std::function<void()> while_sleeping;
  memory_screen* screen = nullptr;
  output_graph graph{[this](graph_mode, std::unique_ptr<video_sink>& out) {
    if (!succeeded(graph_result)) return graph_result;
    auto s = std::make_unique<paced_sink>();
    s->key = &key;
    sink = s.get();
    out = std::move(s);
    return ok;
  }};
  rtme_output rtme{std::make_shared<const rtme_library>(
      platform::library::open_file("/nonexistent/libnewtekrtme.so"))};
  bluefish_output bluefish{std::make_shared<const bluefish_library>(
      platform::library::open_file("/nonexistent/libBlueVelvet64.so"))};
  monitor_output monitors{
      monitor_system{[] {
                       return std::vector<monitor_entry>{{0, {0, 0, 800, 600}, true},
                                                         {1, {800, 0, 1920, 1080}, false}};
                     },
                     [] { return 0; },
                     [this](const monitor_entry& m) -> std::unique_ptr<monitor_screen> {
                       auto s = std::make_unique<memory_screen>(m.bounds.width, m.bounds.height);
                       screen = s.get();
                       return s;
                     }}};
  ext_output_switch outputs{{&graph, &rtme, &bluefish, &monitors, [this](std::uint32_t ms) {
                               sleeps.push_back(ms);
                               if (while_sleeping) while_sleeping();
                             }}};

  // Lets the device take buffers until its delivered count is n.
  void deliver_to(int n) {
    // The stream rests with its newest buffer in the device's hands.
    ASSERT_TRUE(fake_kit::eventually(
        [&] { return sink->rendered >= 1 && sink->rendered == graph.frames_delivered(); }));
    ASSERT_TRUE(sink->step(n - graph.frames_delivered()));
    ASSERT_EQ(graph.frames_delivered(), n);
  }
};

TEST(ext_output, the_frame_step_follows_the_delivered_count) {
  test_outputs t;
  ext_output_config config{ext_device_decklink, 0, 720, 576, 2500};
  ASSERT_TRUE(t.outputs.open(config));
  EXPECT_TRUE(t.outputs.running());
  ASSERT_TRUE(fake_kit::eventually([&] { return t.sink->rendered == 1; }));
  // Before the device delivered anything nothing is queued.
  t.outputs.send(testing::flat_frame(720, 576, 5, 5, 5));
  EXPECT_EQ(t.outputs.sent_frame_count(), -1);

  t.deliver_to(10);
  double elapsed = 0.5;
  t.outputs.frame_step(elapsed);  // no count before: the tick keeps its time
  EXPECT_EQ(elapsed, 0.5);
  EXPECT_EQ(t.outputs.seen_frame_count(), 10);

  struct tick {
    int delivered;
    double elapsed;
    int seen;
  };
  for (const tick k : {tick{10, 0.0, 10}, tick{11, 0.04, 11}, tick{14, 0.04, 12},
                       tick{15, 0.04, 13}, tick{20, 0.28, 20}}) {
    SCOPED_TRACE(k.delivered);
    t.deliver_to(k.delivered);
    elapsed = 0.123;
    t.outputs.frame_step(elapsed);
    EXPECT_DOUBLE_EQ(elapsed, k.elapsed);
    EXPECT_EQ(t.outputs.seen_frame_count(), k.seen);
    // One frame queued per frame step, for the slot just seen.
    t.outputs.send(testing::flat_frame(720, 576, static_cast<std::uint8_t>(k.seen), 0, 0));
    t.outputs.send(testing::flat_frame(720, 576, 99, 0, 0));
    EXPECT_EQ(t.outputs.sent_frame_count(), k.seen);
  }
  const auto slots = t.graph.source()->queued_slots();
  ASSERT_FALSE(slots.empty());
  EXPECT_EQ(slots.back(), 20);
  t.deliver_to(21);
  EXPECT_EQ(t.sink->last_picture()[0], 20);

  // A new graph counts from 0 again: that tick keeps its time, and the count carries on.
  t.outputs.close();
  EXPECT_EQ(t.outputs.current(), ext_output_config{});
  ASSERT_TRUE(t.outputs.open(config));
  ASSERT_TRUE(fake_kit::eventually([&] { return t.sink->rendered == 1; }));
  elapsed = 0.25;
  t.outputs.frame_step(elapsed);
  EXPECT_EQ(elapsed, 0.25);
  EXPECT_EQ(t.outputs.seen_frame_count(), 1);
}

TEST(ext_output, failed_opens_zero_the_configuration_and_change_nothing_else) {
  struct open_case {
    std::int32_t type;
    const char* why;
  };
  for (const open_case c : {open_case{ext_device_decklink, "renderer missing"},
                            open_case{ext_device_aja_dshow, "renderer missing"},
                            open_case{ext_device_firewire, "no DV device"},
                            open_case{ext_device_vtoaster, "library missing"},
                            open_case{ext_device_bluefish, "library missing"},
                            open_case{ext_device_tertiary, "no third monitor"},
                            open_case{0, "no device"}, open_case{8, "unknown device"}}) {
    SCOPED_TRACE(c.why);
    test_outputs t;
    t.graph_result = e_not_registered;
    ext_output_config running{ext_device_secondary, 0, 1, 1, 2500};
    ASSERT_TRUE(t.outputs.open(running));
    ext_output_config config{c.type, 1, 1920, 1080, 2500};
    EXPECT_FALSE(t.outputs.open(config));
    EXPECT_FALSE(t.outputs.running());
    EXPECT_EQ(t.outputs.current(), ext_output_config{});
    EXPECT_FALSE(t.monitors.running());  // the one that ran was closed first
    EXPECT_EQ(t.outputs.seen_frame_count(), -1);
    EXPECT_FALSE(t.graph.running());
    EXPECT_FALSE(t.rtme.running());
    EXPECT_FALSE(t.bluefish.running());
    EXPECT_EQ(t.outputs.device_event().wait(0), wait_result::timeout);
  }
}

TEST(ext_output, keying_at_start_and_while_running) {
  test_outputs t;
  t.key.external_supported = e_fail;
  // External keying refused at start: the output runs without it.
  ext_output_config config{ext_device_decklink, ext_alpha_external, 1920, 1080, 2500};
  ASSERT_TRUE(t.outputs.open(config));
  EXPECT_EQ(config.alpha, 0);
  EXPECT_EQ(t.outputs.current().alpha, 0);
  EXPECT_FALSE(t.outputs.set_alpha(ext_alpha_external));
  EXPECT_EQ(t.outputs.current().alpha, 0);
  EXPECT_TRUE(t.outputs.set_alpha(ext_alpha_internal));
  EXPECT_EQ(t.outputs.current().alpha, 1);
  EXPECT_TRUE(t.graph.keying_on());
  EXPECT_FALSE(t.outputs.set_alpha(3));
  EXPECT_TRUE(t.outputs.set_alpha(ext_alpha_none));
  EXPECT_FALSE(t.graph.keying_on());
  t.outputs.close();
  EXPECT_FALSE(t.outputs.set_alpha(ext_alpha_none));  // nothing runs

  // Only DeckLink and DV switch keying; a monitor output refuses even "off".
  ext_output_config monitor{ext_device_secondary, 1, 1, 1, 2500};
  ASSERT_TRUE(t.outputs.open(monitor));
  EXPECT_FALSE(t.outputs.set_alpha(ext_alpha_internal));
  EXPECT_FALSE(t.outputs.set_alpha(ext_alpha_none));
  t.outputs.close();
  // The AJA renderer cannot key: the start falls back to none.
  t.key.supported = e_fail;
  ext_output_config aja{ext_device_aja_dshow, ext_alpha_internal, 1920, 1080, 2500};
  ASSERT_TRUE(t.outputs.open(aja));
  EXPECT_EQ(t.outputs.current().alpha, 0);
  EXPECT_FALSE(t.outputs.set_alpha(ext_alpha_none));
}

TEST(ext_output, closing_the_aja_output_shows_black_first) {
  test_outputs t;
  ext_output_config config{ext_device_aja_dshow, 0, 1920, 1080, 2500};
  ASSERT_TRUE(t.outputs.open(config));
  t.deliver_to(3);
  double elapsed = 0;
  t.outputs.frame_step(elapsed);
  t.outputs.send(testing::flat_frame(1920, 1080, 50, 60, 70));
  EXPECT_EQ(t.graph.source()->queued_slots(), std::vector<int>{3});
  t.deliver_to(4);
  EXPECT_EQ(t.sink->last_picture()[0], 50);
  // Closing queues a black frame for the next slot and holds the UI thread 400 ms while
  // the card shows it.
  std::vector<std::uint8_t> shown_while_held;
  t.while_sleeping = [&] {
    t.sink->step(1);
    shown_while_held = t.sink->last_picture();
  };
  t.outputs.close();
  EXPECT_EQ(t.sleeps, std::vector<std::uint32_t>{400});
  EXPECT_EQ(shown_while_held, std::vector<std::uint8_t>(1920 * 1080 * 4, 0));
  EXPECT_FALSE(t.graph.running());
}

TEST(ext_output, the_wait_ends_on_the_device_event_or_its_time) {
  test_outputs t;
  EXPECT_EQ(t.outputs.wait(5), wait_result::timeout);
  t.outputs.device_event().set();
  EXPECT_EQ(t.outputs.wait(1000), wait_result::device);
  // With the shell's message wait installed, input ends it too, and the device wakes it.
  int waits = 0;
  platform::event message;
  t.outputs.device_event().set_message_wait(
      [&](std::uint32_t ms) {
        ++waits;
        return message.wait_for(ms);
      },
      [&] { message.set(); });
  message.set();
  EXPECT_EQ(t.outputs.wait(1000), wait_result::input);
  std::thread device([&] { t.outputs.device_event().set(); });
  EXPECT_EQ(t.outputs.wait(5000), wait_result::device);
  device.join();
  // A set while nobody waits wakes nothing, so it cannot end a later wait early.
  t.outputs.wait(0);
  t.outputs.device_event().set();
  EXPECT_EQ(t.outputs.wait(5), wait_result::device);
  EXPECT_EQ(t.outputs.wait(5), wait_result::timeout);
  EXPECT_GE(waits, 2);
}

TEST(ext_output, the_newtek_card_steps_one_frame_a_tick_and_others_keep_the_time) {
  test_outputs t;
  double elapsed = 0.3;
  t.outputs.frame_step(elapsed);  // nothing runs
  EXPECT_EQ(elapsed, 0.3);
  ext_output_config monitor{ext_device_secondary, 0, 1, 1, 2500};
  ASSERT_TRUE(t.outputs.open(monitor));
  t.outputs.frame_step(elapsed);
  EXPECT_EQ(elapsed, 0.3);
  t.outputs.close();

  auto library = std::make_shared<const rtme_library>(platform::library::open_file(VKR_FAKE_RTME));
  platform::library::open_file(VKR_FAKE_RTME)
      .entry<fake_rtme_state_fn>("fake_rtme_state")()
      ->reset();
  rtme_output rtme(library);
  ext_output_switch outputs({nullptr, &rtme, nullptr, nullptr, nullptr});
  ext_output_config config{ext_device_vtoaster, 0, 720, 480, 2400};
  ASSERT_TRUE(outputs.open(config));
  EXPECT_EQ(outputs.current(), (ext_output_config{ext_device_vtoaster, 0, 720, 480, 2997}));
  outputs.frame_step(elapsed);
  EXPECT_DOUBLE_EQ(elapsed, 100.0 / 2997);
  EXPECT_EQ(outputs.wait(1), wait_result::timeout);  // the card never sets the event
}

TEST(ext_output, a_fake_viewer_hands_its_composed_picture_to_a_monitor) {
  test_outputs t;
  testing::fake_viewer viewer;
  img::image canvas("BGRAZ", 8, 800, 600);
  // Nothing runs: the canvas is composed and nothing is handed on.
  viewer.paint(canvas, testing::compose_pattern, t.outputs);
  EXPECT_EQ(viewer.output_image.width, 0);

  ext_output_config config{ext_device_secondary, 0, 1, 1, 2500};
  ASSERT_TRUE(t.outputs.open(config));
  EXPECT_EQ(config.width, 1920);
  viewer.paint(canvas, testing::compose_pattern, t.outputs);
  // The output is larger: the viewer composed at 1920 x 1080 and shows its centre.
  EXPECT_EQ(viewer.output_image.width, 1920);
  EXPECT_EQ(viewer.output_image.height, 1080);
  EXPECT_EQ(canvas.planes[1][0], testing::pattern_g(560, 240));
  ASSERT_NE(t.screen, nullptr);
  EXPECT_EQ(t.screen->presented, 1);
  EXPECT_EQ(t.screen->at(0, 0)[2], testing::pattern_r(0, 0));
  EXPECT_EQ(t.screen->at(1919, 1079)[0], testing::pattern_b(1919, 1079));
}

}  // namespace
}  // namespace vkr::output
