// Tests of the output graphs: streaming paced by the device, keying through the renderer,
// the renderer library bound by name, and the DV device on a file or FIFO.
#include "viewer/output/output_graph.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "foundation/image.h"
#include "media/video_decoder.h"
#include "viewer/output/device_signal.h"
#include "viewer/output/dv_sink.h"
#include "viewer/output/renderer_sink.h"
#include "viewer/output/test_kits/output_test_support.h"

namespace vkr::output {
namespace {

using testing::flat_frame;
using testing::paced_sink;
using testing::test_keyer;

// A graph whose every mode makes a paced sink that the test holds.
struct paced_graph {
  // Points into the sink that the graph owns, so it is good only between a successful open and the
  // close.
  paced_sink* sink = nullptr;
  graph_mode mode = graph_mode::decklink;
  result factory_result = ok;
  // While this stays null, enable_keying on the graph answers e_fail.
  test_keyer* key = nullptr;
  // The lambda keeps this, and graph is declared last so that it is destroyed first, while the
  // fields the lambda writes are still there.
  output_graph graph{[this](graph_mode m, std::unique_ptr<video_sink>& out) {
    // Noted before the failure return, so a test can see which mode was asked for even when no
    // sink is made.
    mode = m;
    if (!succeeded(factory_result)) return factory_result;
    auto s = std::make_unique<paced_sink>();
    s->key = key;
    sink = s.get();
    out = std::move(s);
    return ok;
  }};
};

// Follows the delivered count through 1, 2 and 5: one buffer goes out after open, step(1) brings
// the second and step(3) three more.
TEST(output_graph, the_device_paces_the_stream_and_sees_the_queued_frames) {
  paced_graph g;
  device_signal event;
  ASSERT_EQ(g.graph.open(graph_mode::decklink, 8, 4, 2500, &event, true), ok);
  ASSERT_TRUE(g.graph.running());
  // Four bytes a pixel: 8 x 4 x 4 = 128 bytes.
  EXPECT_EQ(g.sink->format.image_size, 8 * 4 * 4);
  // The first buffer is filled and rendered on the streaming thread, so the test waits for it
  // before it reads any count.
  ASSERT_TRUE(fake_kit::eventually([&] { return g.sink->rendered == 1; }));
  EXPECT_EQ(g.graph.frames_delivered(), 1);
  EXPECT_EQ(event.wait(1000), wait_result::device);
  EXPECT_EQ(g.sink->last_picture()[0], 128);  // nothing queued yet: grey

  // The first buffer is already out, so the second is the earliest that can show this frame.
  g.graph.send(1, flat_frame(8, 4, 77, 0, 0));
  ASSERT_TRUE(g.sink->step(1));
  EXPECT_EQ(g.graph.frames_delivered(), 2);
  EXPECT_EQ(g.sink->last_picture()[0], 77);
  // A rate of 2500 is 25 frames a second, so a picture lasts 10,000,000 / 25 = 400000 units of 100
  // ns and the second one starts there.
  EXPECT_EQ(g.sink->times.start, 400000);
  // Three buffers later the same frame is still shown.
  ASSERT_TRUE(g.sink->step(3));
  EXPECT_EQ(g.graph.frames_delivered(), 5);
  EXPECT_EQ(g.sink->last_picture()[0], 77);

  g.graph.close();  // ends the render that waits
  EXPECT_FALSE(g.graph.running());
  EXPECT_EQ(g.graph.frames_delivered(), -1);
  g.graph.send(9, flat_frame(8, 4, 1, 2, 3));  // nothing without a graph
}

// The factory's failure code must come back from open unchanged, and what open had built by then
// must be gone again.
TEST(output_graph, build_failures_leave_no_graph) {
  for (const result failure : {e_not_registered, e_fail}) {
    paced_graph g;
    g.factory_result = failure;
    EXPECT_EQ(g.graph.open(graph_mode::aja, 8, 4, 2500, nullptr, true), failure);
    EXPECT_EQ(g.mode, graph_mode::aja);
    EXPECT_FALSE(g.graph.running());
    EXPECT_EQ(g.graph.frames_delivered(), -1);
  }
  paced_graph refused;
  refused.factory_result = ok;
  // A rate of 0 makes no video format, so open returns before it asks the factory for a sink.
  EXPECT_EQ(refused.graph.open(graph_mode::decklink, 8, 4, 0, nullptr, true), e_invalid_argument);
  EXPECT_FALSE(refused.graph.running());
}

TEST(output_graph, keying_through_the_renderer) {
  // The first three results are what the keyer will answer, external is the kind of keying asked
  // for, and the last two fields are what enable_keying and keying_on should then give.
  struct keying_case {
    result supported, external_supported, on_result;
    bool external;
    result want;
    bool keying_on;
  };
  // In the last row both support answers are ok but turning blending on fails: that code is
  // returned, keying_on stays false and the level is not set.
  const keying_case cases[] = {
      {ok, ok, ok, false, ok, true},          {ok, ok, ok, true, ok, true},
      {ok, e_fail, ok, true, e_fail, false},  // external keying refused
      {ok, e_fail, ok, false, ok, true},      // internal needs no external support
      {e_fail, ok, ok, false, e_fail, false}, {ok, ok, e_unexpected, false, e_unexpected, false},
  };
  for (const keying_case& c : cases) {
    // Declared before the graph, so that the keyer is still there when close calls
    // alpha_blending_off on it.
    test_keyer key;
    key.supported = c.supported;
    key.external_supported = c.external_supported;
    key.on_result = c.on_result;
    paced_graph g;
    g.key = &key;
    ASSERT_EQ(g.graph.open(graph_mode::decklink, 8, 4, 2500, nullptr, true), ok);
    EXPECT_EQ(g.graph.enable_keying(c.external), c.want);
    EXPECT_EQ(g.graph.keying_on(), c.keying_on);
    // The level is set to 255 only after blending went on; in the other rows it keeps its starting
    // value of -1.
    EXPECT_EQ(key.level, c.keying_on ? 255 : -1);
    EXPECT_EQ(key.blending, c.keying_on);
    if (c.keying_on) {
      EXPECT_EQ(key.blending_external, c.external);
      // While keying is on the frame's alpha goes into the fourth bytes. The device's own
      // grey frame comes first: the frame sent before it would be taken for that one.
      ASSERT_TRUE(fake_kit::eventually([&] { return g.sink->rendered == 1; }));
      img::image frame = testing::pattern_frame(8, 4, true);
      // send reads the keying flag as it queues, so keying has to be on before this call for the
      // frame's alpha to count.
      g.graph.send(1, frame);
      ASSERT_TRUE(g.sink->step(1));
      const auto picture = g.sink->last_picture();
      EXPECT_EQ(picture[3], testing::pattern_a(0, 3));  // bottom-up: row 3 first
      g.graph.disable_keying();
      EXPECT_FALSE(g.graph.keying_on());
      EXPECT_FALSE(key.blending);
    }
    g.graph.close();
    // This holds for the rows where keying never went on as well, since close turns blending off
    // whatever keying_on says.
    EXPECT_FALSE(key.blending);
  }
  paced_graph no_keyer;  // AJA and DV
  ASSERT_EQ(no_keyer.graph.open(graph_mode::aja, 8, 4, 2500, nullptr, true), ok);
  EXPECT_EQ(no_keyer.graph.enable_keying(false), e_fail);
  EXPECT_FALSE(no_keyer.graph.keying_on());
}

// Opens the fake renderer by its file path, apart from the libraries that process_renderer_library
// keeps for the process.
platform::library fake_renderer_library() {
  return platform::library::open_file(VKR_FAKE_RENDERER);
}

// A library that did not load still makes an object, but its entry points are null. create finds
// it not usable and answers e_not_registered, which open passes on to its caller.
TEST(renderer_sink, a_missing_library_is_a_device_that_is_not_registered) {
  auto none = std::make_shared<const renderer_library>(
      platform::library::open_file("/nonexistent/libDeckLinkRenderer.so"));
  EXPECT_FALSE(none->usable());
  std::unique_ptr<video_sink> sink;
  EXPECT_EQ(renderer_sink::create(none, sink), e_not_registered);
  // create returns before it touches its sink argument.
  EXPECT_EQ(sink, nullptr);
  output_graph graph(
      [&](graph_mode, std::unique_ptr<video_sink>& s) { return renderer_sink::create(none, s); });
  EXPECT_EQ(graph.open(graph_mode::decklink, 720, 486, 2997, nullptr, true), e_not_registered);
  EXPECT_FALSE(graph.running());
  // The process's own libraries are looked up under these names and are not installed here.
  EXPECT_EQ(platform::library::file_name("DeckLinkRenderer.dll"), "libDeckLinkRenderer.so");
  // The name's stem goes in upper case between VKR_ and _LIBRARY.
  EXPECT_EQ(platform::library::environment_variable("AJARenderer.dll"), "VKR_AJARENDERER_LIBRARY");
  // The dv mode has no renderer library, so nothing is loaded for it.
  EXPECT_EQ(process_renderer_library(graph_mode::dv), nullptr);
}

// Runs the whole path through a real shared library and reads back from the fake's state what
// arrived: the format, the pictures, the keying calls and the close.
TEST(renderer_sink, pictures_and_keying_reach_the_library) {
  auto library = std::make_shared<const renderer_library>(fake_renderer_library());
  ASSERT_TRUE(library->usable());
  ASSERT_TRUE(library->can_key());
  // The handle opened here is gone after the statement; library holds the same file open, which
  // keeps the state in memory for the rest of the test.
  auto* state = platform::library::open_file(VKR_FAKE_RENDERER)
                    .entry<fake_renderer_state_fn>("fake_renderer_state")();
  state->reset();
  {
    // The fake's open now gives a failure status, which connect hands on as it is.
    state->open_status = e_fail;
    output_graph refused([&](graph_mode, std::unique_ptr<video_sink>& s) {
      return renderer_sink::create(library, s);
    });
    EXPECT_EQ(refused.open(graph_mode::decklink, 720, 486, 2997, nullptr, true), e_fail);
    state->open_status = 0;
  }
  output_graph graph([&](graph_mode, std::unique_ptr<video_sink>& s) {
    return renderer_sink::create(library, s);
  });
  device_signal event;
  ASSERT_EQ(graph.open(graph_mode::decklink, 720, 486, 2997, &event, true), ok);
  {
    // The streaming thread is calling into the library meanwhile, so the state is read under its
    // lock.
    std::lock_guard<std::mutex> hold(state->lock);
    EXPECT_EQ(state->width, 720);
    EXPECT_EQ(state->height, 486);
    // A rate of 2997 is 29.97 frames a second, and 10,000,000 / 29.97 is about 333667.
    EXPECT_EQ(state->frame_duration, 333667);
    EXPECT_EQ(state->image_size, 720 * 486 * 4);
  }
  ASSERT_TRUE(fake_kit::eventually([&] { return graph.frames_delivered() > 2; }));
  // No test step holds this stream back, so the slot is worked out from the count as it stands at
  // this moment.
  graph.send(graph.frames_delivered() + 1, flat_frame(720, 486, 9, 8, 7));
  ASSERT_TRUE(fake_kit::eventually([&] {
    std::lock_guard<std::mutex> hold(state->lock);
    // Pixels are stored B, G, R, so the first byte of the picture is the flat frame's 9.
    return !state->last_picture.empty() && state->last_picture[0] == 9;
  }));
  state->external_keying_supported = e_fail;
  // The refusal must leave the renderer fit for use: internal keying is switched on right after
  // it.
  EXPECT_EQ(graph.enable_keying(true), e_fail);
  EXPECT_EQ(graph.enable_keying(false), ok);
  {
    std::lock_guard<std::mutex> hold(state->lock);
    EXPECT_TRUE(state->blending);
    EXPECT_FALSE(state->blending_external);
    EXPECT_EQ(state->alpha_level, 255);
  }
  graph.close();
  std::lock_guard<std::mutex> hold(state->lock);
  EXPECT_FALSE(state->blending);  // keying goes off with the graph
  // One open and one close: the attempt that was refused adds to neither.
  EXPECT_EQ(state->opened, 1);
  EXPECT_EQ(state->closed, 1);
}

// Gives each test a folder of its own, named by process id and test name so that runs side by side
// do not meet, and removes it with its contents afterwards.
class dv_device_test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vkr_dv_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  output_graph dv_graph(const std::string& device) {
    // device is captured by copy because the lambda runs at open, after dv_graph has returned. The
    // graph cannot be copied or moved; returning it works because it is built directly in the
    // caller's variable.
    return output_graph([device](graph_mode m, std::unique_ptr<video_sink>& s) {
      EXPECT_EQ(m, graph_mode::dv);
      return dv_sink::create(device, s);
    });
  }
  std::filesystem::path folder_;
};

// Covers three refusals that each reach the caller of open as e_fail: no device, a FIFO that
// nobody reads, and a picture size that DV does not have.
TEST_F(dv_device_test, no_device_or_a_fifo_without_reader_fails) {
  output_graph none = dv_graph("");
  EXPECT_EQ(none.open(graph_mode::dv, 720, 576, 2500, nullptr, true), e_fail);
  const std::string fifo = (folder_ / "dv.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No process has the FIFO open for reading; open must come back with a failure and not wait for
  // a reader.
  output_graph unread = dv_graph(fifo);
  EXPECT_EQ(unread.open(graph_mode::dv, 720, 576, 2500, nullptr, true), e_fail);
  EXPECT_FALSE(unread.running());
  // Only the two DV picture sizes connect.
  output_graph odd = dv_graph((folder_ / "odd.dv").string());
  // The renderer test above connects this size, but DV at 29.97 frames a second has 480 rows, not
  // 486.
  EXPECT_EQ(odd.open(graph_mode::dv, 720, 486, 2997, nullptr, true), e_fail);
  EXPECT_FALSE(odd.running());
  ::unsetenv("VKR_DV_DEVICE");
  EXPECT_EQ(find_dv_device(), "");
  ::setenv("VKR_DV_DEVICE", fifo.c_str(), 1);
  EXPECT_EQ(find_dv_device(), fifo);
  ::unsetenv("VKR_DV_DEVICE");
}

TEST_F(dv_device_test, a_file_receives_a_dv_stream_at_the_frame_rate) {
  struct standard {
    int height, rate;
    std::size_t frame_bytes;
  };
  // A DV frame has a fixed size: 12 sequences of 150 blocks of 80 bytes make 144000 for 576 rows,
  // and 10 sequences make 120000 for 480.
  for (const standard s : {standard{576, 2500, 144000}, standard{480, 2997, 120000}}) {
    SCOPED_TRACE(s.height);
    const std::string path = (folder_ / ("out" + std::to_string(s.height) + ".dv")).string();
    output_graph graph = dv_graph(path);
    // Taken before open, so the measured time covers the whole life of the stream.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(graph.open(graph_mode::dv, 720, s.height, s.rate, nullptr, true), ok);
    graph.send(1, flat_frame(720, s.height, 240, 16, 16));
    // Paced like a device: about one frame a frame period, not as fast as it can. A busy
    // machine may stall the writer, so the bound follows the time that really passed.
    ASSERT_TRUE(fake_kit::eventually([&] { return graph.frames_delivered() >= 4; }));
    // The count is read before the clock, so a delay between the two can only loosen the bound.
    const auto delivered = graph.frames_delivered();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // With 0.2 s passed at a rate of 2500 the bound is 0.2 x 25 + 3 = 8 frames.
    EXPECT_LE(delivered, seconds * s.rate / 100.0 + 3) << seconds << " s";
    // The file is measured and decoded only after the close, when nothing writes to it any more.
    graph.close();
    const auto bytes = std::filesystem::file_size(path);
    // Four buffers were filled, but the last may not have reached the file when the graph was
    // closed, so only three are required.
    ASSERT_GE(bytes, 3 * s.frame_bytes);
    // A remainder would mean that the stop had cut a frame short.
    EXPECT_EQ(bytes % s.frame_bytes, 0u);
    media::video_decoder decoder(path);
    EXPECT_EQ(decoder.stream().codec_name, "dvvideo");
    EXPECT_EQ(decoder.stream().height, s.height);
  }
}

TEST_F(dv_device_test, a_fifo_reader_gets_frames_and_its_going_away_ends_the_stream) {
  const std::string fifo = (folder_ / "dv.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader comes first because the sink refuses a FIFO without one, and it does not block
  // because no writer exists yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  output_graph graph = dv_graph(fifo);
  ASSERT_EQ(graph.open(graph_mode::dv, 720, 576, 2500, nullptr, true), ok);
  std::vector<std::uint8_t> got;
  std::vector<std::uint8_t> chunk(65536);
  ASSERT_TRUE(fake_kit::eventually([&] {
    // A read that finds nothing is tried again until one whole 576-row frame has come in; a single
    // read may return just a part of it.
    const ssize_t n = ::read(reader, chunk.data(), chunk.size());
    if (n > 0) got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    return got.size() >= 144000;
  }));
  ::close(reader);
  // The stream ends by itself; the delivered count stops.
  std::int32_t last = -2;
  // A failing render makes the streaming thread return. The count passes as stopped when it is
  // equal 100 ms apart and equal to the round before; a live stream at 25 frames a second would
  // add two or three in that time.
  EXPECT_TRUE(fake_kit::eventually(
      [&] {
        const std::int32_t n = graph.frames_delivered();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool still = n == graph.frames_delivered() && n == last;
        last = n;
        return still;
      },
      4000));
  // The thread has returned but is still joinable, so close goes through its stop and join as
  // usual.
  graph.close();
}

}  // namespace
}  // namespace vkr::output
