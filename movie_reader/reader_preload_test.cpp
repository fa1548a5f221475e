// Preloads of a movie layer read through the movie reader: while the viewer plays, the
// workers read the frames after the viewer's, in order, in place of the far ones that the
// schedule asks for (a frame asked for alone, whether the viewer plays or not), and a frame
// that a worker is reading is waited for, not read again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "cache/frame_cache.h"
#include "layers/layer_state.h"
#include "layers/track_info.h"
#include "movie_reader/test_movies.h"
#include "sources/qt_context.h"

namespace {

// The player state as the viewer's fetch reads it: the frame shown is 1.
class shown_frame : public layer_state {
 public:
  double display_frame() const override { return 1; }
  std::int32_t cache_resolution() const override { return cache_full; }
  bool caching_disabled() const override { return false; }
};

// 100 frames at 25 a second, frame n at movie time 24 n; each decode takes decode_ms and
// adds a line to movie.txt.decodes.
std::shared_ptr<qt_context> pattern_movie(const vkr::testing::fixture_folder& folder,
                                          int decode_ms) {
  const std::string path =
      folder.pattern("movie.txt",
                     "width=8\nheight=4\nduration=2400\ntime_scale=600\nframe_rate=25\n"
                     "decode_log=1\ndecode_ms=" +
                         std::to_string(decode_ms) + "\n");
  std::int32_t error = 1;
  return qt_context::open_program(vkr::testing::movhost_program(), path, error);
}

int lines_of(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// The source frames of the layer that the process-wide cache holds.
std::vector<std::int32_t> cached(track_info& l) {
  l.reset_frame_states();
  std::vector<std::int32_t> held;
  for (std::int32_t s = 0; s < l.source_frame_count; ++s)
    if (l.frame_cached_at(s, cache_full) == track_info::fs_available) held.push_back(s);
  return held;
}

// A thread of its own that the frame cache takes for one of its preload workers.
std::thread as_worker(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    frame_cache::mark_preload_worker();
    body();
  });
}

class reader_preload : public ::testing::Test {
 protected:
  void SetUp() override { cache_clear(); }
  void TearDown() override { cache_clear(); }
  vkr::testing::fixture_folder folder_;
};

TEST_F(reader_preload, workers_read_the_frames_after_the_viewers_in_place_of_far_ones) {
  track_info l;
  ASSERT_TRUE(l.attach_movie(pattern_movie(folder_, 0), "/m/take.mov", 2500));
  ASSERT_EQ(l.source_frame_count, 100);
  img::image shown;
  ASSERT_TRUE(l.read_movie_frame(10, shown));  // the viewer, playing from frame 10
  const auto on_worker = [](std::function<void()> body) { as_worker(std::move(body)).join(); };
  // Far frames, behind and ahead, as the schedule asks for them: the run's next ones come.
  on_worker([&] {
    for (const std::int32_t s : {90, 3, 60, 99}) l.preload_frame(s, cache_full);
  });
  EXPECT_EQ(cached(l), (std::vector<std::int32_t>{11, 12, 13, 14}));
  // The viewer jumps: the workers follow it from there.
  ASSERT_TRUE(l.read_movie_frame(50, shown));
  on_worker([&] { l.preload_frame(20, cache_full); });
  EXPECT_EQ(cached(l), (std::vector<std::int32_t>{11, 12, 13, 14, 51}));
  // At the end of the movie there is nothing after the run to read.
  ASSERT_TRUE(l.read_movie_frame(99, shown));
  on_worker([&] { l.preload_frame(20, cache_full); });
  EXPECT_EQ(cached(l).size(), 5u);
}

TEST_F(reader_preload, a_frame_asked_for_alone_continues_the_viewers_run_even_when_it_is_still) {
  track_info l;
  ASSERT_TRUE(l.attach_movie(pattern_movie(folder_, 0), "/m/take.mov", 2500));
  img::image shown;
  ASSERT_TRUE(l.read_movie_frame(10, shown));
  // The viewer stopped on frame 10 longer ago than a run lasts.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  as_worker([&] {
    l.preload_frame(90, cache_full, true);   // the schedule around the play head
    l.preload_frame(60, cache_full, false);  // a run of frames from 60 on
  }).join();
  EXPECT_EQ(cached(l), (std::vector<std::int32_t>{11, 60}));
}

TEST_F(reader_preload, a_worker_asks_for_the_frame_after_the_one_under_way_and_waits_its_turn) {
  track_info l;
  ASSERT_TRUE(l.attach_movie(pattern_movie(folder_, 300), "/m/take.mov", 2500));
  img::image shown;
  ASSERT_TRUE(l.read_movie_frame(10, shown));
  const auto worker = [&l](std::int32_t s) {
    return as_worker([&l, s] {
      track_info copy = l;
      copy.preload_frame(s, cache_full, true);
    });
  };
  std::thread a = worker(90);  // reads 11
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::thread b = worker(60);  // 11 is under way: 12, next
  a.join();
  b.join();
  EXPECT_EQ(cached(l), (std::vector<std::int32_t>{11, 12}));
}

TEST_F(reader_preload, a_frame_a_worker_is_reading_is_waited_for_by_the_viewer) {
  track_info l;
  ASSERT_TRUE(l.attach_movie(pattern_movie(folder_, 300), "/m/take.mov", 2500));
  img::image shown;
  ASSERT_TRUE(l.read_movie_frame(0, shown));
  // A worker, on its own copy of the layer as the preload tasks have, asks for frame 1.
  track_info copy = l;
  std::thread worker = as_worker([&] { copy.preload_frame(1, cache_full); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The viewer shows the frame that the worker is reading: one decode, shared.
  const img::image* viewer = l.load_frame(1, cache_full, false, shown_frame{}, 1);
  worker.join();
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->planes[2][0], 1);
  EXPECT_EQ(lines_of(folder_.file("movie.txt.decodes")), 2);
}

}  // namespace
