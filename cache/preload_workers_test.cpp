// Preload workers: ranges and steps, four tasks at once, cancelling by layer, tight
// memory, stopping; and a stress run of workers, fetches and evictions together.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <random>
#include <set>
#include <thread>

#include "cache/cache_test_support.h"
#include "cache/frame_cache.h"
#include "foundation/allocation.h"
#include "foundation/channel_view.h"

namespace {

using cache_test::fake_layer;
using cache_test::fake_services;
using cache_test::layer_log;
using namespace std::chrono_literals;

// Waits until the condition holds, at most five seconds; whether it held.
template <class Condition>
bool eventually(Condition done) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class PreloadWorkers : public ::testing::Test {
 protected:
  fake_services services;
  frame_cache cache{&services, 0};
  std::shared_ptr<layer_log> log = std::make_shared<layer_log>();

  bool idle() { return cache.queued_tasks() == 0 && cache.running_tasks() == 0; }
};

TEST_F(PreloadWorkers, RangeAndStep) {
  const struct {
    std::int32_t first, last, step;
    std::vector<std::int32_t> frames;
    bool alone;  // a task of one frame
  } cases[] = {
      {10, 13, 1, {10, 11, 12}, false},
      {10, 11, 4, {10}, true},
      {10, 19, 4, {10, 14, 18}, false},
      {12, 10, 1, {12}, true},      // the first frame even at or beyond the end
      {5, 8, 0, {5, 6, 7}, false},  // a step below 1 is 1
      {2147483646, 2147483647, 5, {2147483646}, true},
  };
  std::int32_t id = 1;
  for (const auto& c : cases) {
    fake_layer layer(&cache, id, log);
    cache.preload_start(layer, c.first, c.last, c.step);
    ASSERT_TRUE(eventually([&] { return idle(); }));
    EXPECT_EQ(log->frames_of(id), c.frames) << c.first << " " << c.last << " " << c.step;
    const auto alone = [&] {
      std::lock_guard l(log->lock);
      return std::count(log->alone.begin(), log->alone.end(), id);
    }();
    EXPECT_EQ(alone, c.alone ? 1 : 0) << c.first << " " << c.last << " " << c.step;
    ++id;
  }
  // The tasks ran on copies without pictures, and loaded into the cache.
  EXPECT_EQ(log->clones, static_cast<int>(std::size(cases)));
  fake_layer probe(&cache, 1, log);
  EXPECT_TRUE(cache.contains(probe.key(11)));
}

TEST_F(PreloadWorkers, CopiesHoldNoPicturesAndUseThePreloadResolution) {
  fake_layer layer(&cache, 7, log);
  cache.preload_set_resolution(cache_half);
  cache.preload_start(layer, 0, 2, 1);
  ASSERT_TRUE(eventually([&] { return idle() && log->size() == 2; }));
  EXPECT_TRUE(layer.holds_images);  // the caller's layer keeps its own
  EXPECT_TRUE(cache.contains(layer.key(1, cache_half)));
  EXPECT_FALSE(cache.contains(layer.key(1, cache_full)));
  EXPECT_EQ(log->frames_with_pictures, 0);
  EXPECT_EQ(log->clones, 1);
}

TEST_F(PreloadWorkers, FourInterleavedTasksRunAtOnce) {
  // Every frame waits until four frames are loading at the same time.
  std::mutex m;
  std::condition_variable cv;
  int loading = 0, most = 0;
  log->on_preload = [&](std::int32_t, std::int32_t) {
    std::unique_lock l(m);
    most = std::max(most, ++loading);
    cv.notify_all();
    cv.wait_for(l, 2s, [&] { return most >= frame_cache::worker_count; });
    --loading;
  };
  fake_layer layer(&cache, 3, log);
  for (int k = 0; k < 4; ++k) cache.preload_start(layer, k, 16, 4);
  ASSERT_TRUE(eventually([&] { return idle() && log->size() == 16; }));
  EXPECT_EQ(most, 4);
  std::vector<std::int32_t> frames = log->frames_of(3);
  std::sort(frames.begin(), frames.end());
  for (int f = 0; f < 16; ++f) EXPECT_EQ(frames[f], f);
}

TEST_F(PreloadWorkers, CancelTouchesOnlyThatLayer) {
  std::atomic<bool> slow{true};
  std::atomic<std::size_t> started_one{0};
  log->on_preload = [&](std::int32_t id, std::int32_t) {
    if (id == 1) ++started_one;
    if (slow) std::this_thread::sleep_for(1ms);
  };
  fake_layer one(&cache, 1, log), two(&cache, 2, log);
  // Six long tasks: four run, two wait in the queue (one of each layer).
  for (int k = 0; k < 3; ++k) {
    cache.preload_start(one, 0, 1 << 30, 1);
    cache.preload_start(two, 1000 * k, 1 << 30, 1);
  }
  ASSERT_TRUE(eventually([&] { return cache.running_tasks() == 4; }));
  EXPECT_EQ(cache.queued_tasks(), 2u);
  cache.preload_cancel_layer(one);
  EXPECT_LE(cache.queued_tasks(), 1u);  // layer 2's task waits for a freed worker
  EXPECT_TRUE(eventually([&] { return cache.queued_tasks() == 0; }));
  // Frames of layer 1 already loading finish, however late a busy machine runs them; then it
  // loads nothing more.
  EXPECT_TRUE(eventually([&] { return log->frames_of(1).size() == started_one; }));
  std::this_thread::sleep_for(30ms);
  const std::size_t one_after = log->frames_of(1).size();
  const std::size_t two_after = log->frames_of(2).size();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(log->frames_of(1).size(), one_after);
  EXPECT_GT(log->frames_of(2).size(), two_after);
  EXPECT_EQ(cache.running_tasks(), 3u);
  cache.preload_clear_queue();
  EXPECT_TRUE(eventually([&] { return cache.running_tasks() == 0; }));
  slow = false;
}

TEST_F(PreloadWorkers, TightMemoryEmptiesTheQueue) {
  services.load = 90;  // at 100 - limit: tight
  fake_layer layer(&cache, 4, log);
  for (int k = 0; k < 6; ++k) cache.preload_start(layer, 0, 100, 1);
  ASSERT_TRUE(eventually([&] { return idle(); }));
  EXPECT_EQ(log->size(), 0u);
  // New tasks are taken again once memory is back.
  services.load = 89;
  cache.preload_start(layer, 0, 3, 1);
  ASSERT_TRUE(eventually([&] { return idle() && log->size() == 3; }));
}

TEST_F(PreloadWorkers, StopAndStartAfterStop) {
  {
    frame_cache unused(&services, 0);
    const auto begin = std::chrono::steady_clock::now();
    unused.preload_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 100ms);  // never started
  }
  fake_layer layer(&cache, 5, log);
  cache.preload_start(layer, 0, 2, 1);
  ASSERT_TRUE(eventually([&] { return idle() && log->size() == 2; }));
  cache.preload_stop();
  cache.preload_start(layer, 10, 20, 1);
  EXPECT_EQ(cache.queued_tasks(), 0u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(log->size(), 2u);
  EXPECT_EQ(log->clones, 1);
}

TEST_F(PreloadWorkers, ClearEmptiesTheQueueAndTheCache) {
  std::atomic<bool> hold{true};
  log->on_preload = [&](std::int32_t, std::int32_t) {
    while (hold) std::this_thread::sleep_for(1ms);
  };
  fake_layer layer(&cache, 6, log);
  for (int k = 0; k < 6; ++k) cache.preload_start(layer, 0, 100, 1);
  ASSERT_TRUE(eventually([&] { return cache.running_tasks() == 4; }));
  cache.clear();
  EXPECT_EQ(cache.queued_tasks(), 0u);
  EXPECT_EQ(cache.running_tasks(), 0u);
  hold = false;
  ASSERT_TRUE(eventually([&] { return log->size() == 4; }));  // the four loading ones
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(log->size(), 4u);
}

// Four workers preloading, two threads fetching and touching, forced evictions from the
// load, the idle trim, drops and allocation failures inside the cache's locks and the
// paint lock; a paint pass takes the noted paths. Run under ThreadSanitizer by
// scripts/tsan.
std::atomic<frame_cache*> stressed{nullptr};
void evict_stressed() {
  if (frame_cache* c = stressed.load()) c->evict_oldest();
}

TEST(PreloadStress, WorkersFetchesAndEvictionsTogether) {
  fake_services services;
  frame_cache cache(&services, 1);
  stressed = &cache;
  lib::set_eviction_hook(&evict_stressed);
  auto log = std::make_shared<layer_log>();
  std::atomic<bool> done{false};
  std::atomic<int> fetched{0};
  // Every few notes one allocation under the paint lock fails.
  std::atomic<int> notes{0};
  services.while_noting = [&] {
    if (++notes % 7 == 0) {
      lib::fail_next_allocations(1);
      std::string s(64, 'n');
    }
  };

  const auto fetcher = [&](int seed) {
    std::mt19937 rng(seed);
    fake_layer layer(&cache, 100 + seed, log);
    shared_image out;
    while (!done) {
      const std::int32_t s = static_cast<std::int32_t>(rng() % 64);
      const std::int32_t res = static_cast<std::int32_t>(rng() % 3);
      if (rng() % 5 == 0) lib::fail_next_allocations(1 + static_cast<int>(rng() % 3));
      cache.load_source_image(layer.key(s, res), layer, s, layer.transfer,
                              rng() % 2 ? vkr::view_rgb : vkr::view_r_color, out);
      lib::fail_next_allocations(0);
      if (out) ++fetched;
      cache.touch(layer.key(static_cast<std::int32_t>(rng() % 64)));
    }
  };
  std::thread a(fetcher, 1), b(fetcher, 2);
  std::thread paint([&] {
    fake_layer probe(&cache, 100, log);
    while (!done) {
      for (const std::string& path : services.take_notes())
        if (path.size() > 8) (void)cache.contains(probe.key(path.back() - '0'));
      std::this_thread::sleep_for(1ms);
    }
  });

  fake_layer one(&cache, 1, log), two(&cache, 2, log);
  std::mt19937 rng(3);
  const auto end = std::chrono::steady_clock::now() + 700ms;
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    for (int k = 0; k < 4; ++k) cache.preload_start(round % 2 ? one : two, k, 64, 4);
    // The load swings across the thresholds: evictions and emptied queues.
    services.load = static_cast<std::int32_t>(84 + rng() % 12);
    std::this_thread::sleep_for(3ms);
    switch (round % 6) {
      case 0:
        cache.preload_cancel_layer(one);
        break;
      case 1:
        cache.trim();
        break;
      case 2:
        cache.drop_file("clip\\E,3");
        break;
      case 3:
        cache.set_memory_limit(static_cast<std::int32_t>(5 + rng() % 5));
        break;
      case 4:
        cache.preload_set_resolution(static_cast<std::int32_t>(rng() % 3));
        break;
      default:
        if (round % 24 == 5) cache.clear();
        break;
    }
  }
  done = true;
  a.join();
  b.join();
  paint.join();
  cache.preload_stop();
  lib::set_eviction_hook(nullptr);
  stressed = nullptr;

  EXPECT_GT(fetched.load(), 0);
  EXPECT_GT(log->size(), 0u);
  // The list and its index still agree: every image once.
  const std::vector<shared_image> listed = cache.lru_snapshot();
  std::set<const img::image*> distinct;
  for (const auto& image : listed) distinct.insert(image.get());
  EXPECT_EQ(distinct.size(), listed.size());
  services.load = 0;
  for (const auto& image : listed) cache.touch_image(image);
  EXPECT_EQ(cache.lru_size(), listed.size());
}

}  // namespace
