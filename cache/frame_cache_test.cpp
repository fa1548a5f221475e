// The frame cache: fetches of files and sources with their derived keys, staleness,
// display images that never write a cached picture, the list, the drops, errors and the
// allocation retry's eviction inside the cache's own operations.
#include "cache/frame_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <new>
#include <thread>

#include "cache/cache_test_support.h"
#include "color/lookup_table.h"
#include "color/transfer.h"
#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/allocation.h"
#include "foundation/channel_view.h"
#include "foundation/image.h"
#include "foundation/scratch_pool.h"

namespace {

using cache_test::fake_layer;
using cache_test::fake_services;
using cache_test::layer_log;
using img::testing::temp_dir;
namespace fs = std::filesystem;

class FrameCache : public ::testing::Test {
 protected:
  fake_services services;
  frame_cache cache{&services, 0};
  std::shared_ptr<layer_log> log = std::make_shared<layer_log>();
  fake_layer clip{&cache, 1, log};
  img::transfer plain;
  temp_dir dir;

  frame_key file_key(const std::string& path, std::int32_t resolution = cache_full) {
    return make_cache_request(path, {}, 0, {}, resolution, plain);
  }
  // Stores n fresh images under keys "k0", "k1", ... and touches them in order, so that
  // the last is at the front; returns them.
  std::vector<shared_image> fill(int n) {
    std::vector<shared_image> held;
    for (int i = 0; i < n; ++i) {
      held.push_back(new_cache_image(fake_layer::picture(i, 2, 2)));
      held.back()->path = "k" + std::to_string(i);
      cache.store(file_key(held.back()->path), held.back());
      cache.touch_image(held.back());
    }
    services.take_notes();
    return held;
  }
};

TEST_F(FrameCache, RewrittenFileIsReadAgainOnlyWithTheStaleCheck) {
  const std::string path = dir.file("f.0001.tga");
  cache_test::write_frame(path, 1);
  const img::format& tga = *img::find_format(path.c_str());
  const frame_key key = file_key(path);
  const shared_image first = cache.get_file_image(tga, key, true, plain);
  EXPECT_EQ(cache.get_file_image(tga, key, true, plain), first);  // unchanged file: cached

  cache_test::write_frame(path, 2);
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3));
  EXPECT_EQ(cache.get_file_image(tga, key, false, plain), first);
  cache.preload_file_image(key, plain);
  EXPECT_EQ(cache.find(key), first);
  const shared_image second = cache.get_file_image(tga, key, true, plain);
  EXPECT_NE(second, first);
  EXPECT_NE(second->planes[0], first->planes[0]);
  EXPECT_EQ(cache.find(key), second);

  fs::remove(path);  // a vanished file keeps its picture
  EXPECT_EQ(cache.get_file_image(tga, key, true, plain), second);
}

TEST_F(FrameCache, DerivedKeysFindTheirEntries) {
  // Sources count their decodes: a derived picture is made from the held base entry.
  const shared_image full = cache.get_source_image(clip.key(4), clip, 4, plain);
  ASSERT_TRUE(full);
  EXPECT_EQ(log->reads, 1);
  const shared_image half = cache.get_source_image(clip.key(4, cache_half), clip, 4, plain);
  EXPECT_EQ(log->reads, 1);
  ASSERT_EQ(half->width, 3);
  ASSERT_EQ(half->height, 2);
  const std::vector<std::uint8_t> kept{4 + 0, 4 + 2, 4 + 4, 4 + 10, 4 + 12, 4 + 14};
  EXPECT_EQ(half->planes[2], kept);
  EXPECT_EQ(half->path, "clip\\E,4");
  EXPECT_EQ(cache.find(clip.key(4, cache_half)), half);

  std::vector<std::uint16_t> lattice(img::table3d_size, 300);
  clip.transfer.set_lookup_table("look", img::lookup_table::from_table3d(lattice.data(), false));
  const frame_key graded = clip.key(4, cache_half);
  ASSERT_TRUE(graded.has_table3d);
  EXPECT_EQ(table_free_key(graded), make_cache_request(graded.path, {}, 0, {}, cache_half, plain));
  const shared_image tabled = cache.get_source_image(graded, clip, 4, clip.transfer);
  EXPECT_EQ(log->reads, 1);
  img::image expected;
  clip.transfer.apply_table3d(*half, expected);
  EXPECT_EQ(*tabled, expected);
  // Keys apart by the table alone hold pictures apart.
  EXPECT_NE(cache.find(graded), cache.find(table_free_key(graded)));
  frame_key flag_only = table_free_key(graded);
  flag_only.has_table3d = true;
  EXPECT_EQ(cache.find(flag_only), nullptr);
  frame_key other_sum = graded;
  other_sum.table3d_checksum ^= 1;
  EXPECT_EQ(cache.find(other_sum), nullptr);

  // Files: a half-size fetch reads the file once and keeps the exact samples.
  const std::string path = dir.file("g.tga");
  cache_test::write_frame(path, 3);
  const img::format& tga = *img::find_format(path.c_str());
  const shared_image file_full = cache.get_file_image(tga, file_key(path), false, plain);
  const shared_image file_half =
      cache.get_file_image(tga, file_key(path, cache_quarter), false, plain);
  ASSERT_EQ(file_half->width, 2);
  EXPECT_EQ(file_half->planes[1][1], file_full->planes[1][4]);
  fs::remove(path);  // would fail a second read
  EXPECT_EQ(cache.get_file_image(tga, file_key(path, cache_half), false, plain)->width, 3);
}

TEST_F(FrameCache, SourceFramesThatCannotBeDeliveredStoreNothing) {
  clip.missing = {5};
  shared_image out = std::make_shared<img::image>();
  cache.load_source_image(clip.key(5), clip, 5, plain, vkr::view_rgb, out);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(cache.contains(clip.key(5)));
  EXPECT_EQ(cache.get_source_image(clip.key(5, cache_half), clip, 5, plain), nullptr);
  EXPECT_EQ(cache.entry_count(), 0u);
  EXPECT_EQ(cache.lru_size(), 0u);

  // An R3D clip decodes reduced pictures itself.
  fake_layer r3d(&cache, 2, log, true);
  const shared_image reduced = cache.get_source_image(r3d.key(6, cache_quarter), r3d, 6, plain);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->metadata["decoded"], "reduced");
  EXPECT_EQ(reduced->width, 2);
  EXPECT_FALSE(cache.contains(r3d.key(6)));
}

TEST_F(FrameCache, ASourceFrameBeingMadeIsWaitedForNotMadeAgain) {
  // The first read of frame 7 holds until it is let go.
  std::promise<void> started_promise, go_promise;
  std::shared_future<void> started = started_promise.get_future(), go = go_promise.get_future();
  std::atomic<bool> first{true};
  log->on_read = [&](std::int32_t s) {
    if (s == 7 && first.exchange(false)) {
      started_promise.set_value();
      go.wait();
    }
  };
  const auto fetch_on_thread = [&](fake_layer layer, std::int32_t s, shared_image& out) {
    return std::thread([this, layer, s, &out]() mutable {
      out = cache.get_source_image(layer.key(s), layer, s, plain);
    });
  };
  const auto ends_within = [](std::atomic<bool>& ended, int ms) {
    for (int waited = 0; !ended && waited < ms; waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ended.load();
  };
  for (const bool maker_fails : {false, true}) {
    SCOPED_TRACE(maker_fails ? "the first fails" : "the first delivers");
    cache.clear();
    log->reads = 0;
    first = true;
    started_promise = {};
    go_promise = {};
    started = started_promise.get_future();
    go = go_promise.get_future();
    fake_layer maker = clip;
    if (maker_fails) maker.missing = {7};
    shared_image made, waited, other;
    std::thread a = fetch_on_thread(maker, 7, made);
    started.wait();
    std::atomic<bool> b_ended{false};
    std::thread b([&] {
      waited = cache.get_source_image(clip.key(7), clip, 7, plain);
      b_ended = true;
    });
    // Another frame is not held back meanwhile.
    std::thread c = fetch_on_thread(clip, 8, other);
    c.join();
    ASSERT_TRUE(other);
    EXPECT_FALSE(ends_within(b_ended, 200));
    EXPECT_EQ(log->reads, 1);  // frame 8; the held read of frame 7 counts once it goes on
    go_promise.set_value();
    a.join();
    b.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->frame_number, 7);
    if (maker_fails) {
      EXPECT_FALSE(made);
      EXPECT_EQ(log->reads, 3);  // the waiter made it itself
    } else {
      EXPECT_EQ(made, waited);
      EXPECT_EQ(log->reads, 2);
    }
  }
}

TEST_F(FrameCache, DisplayImagesNeverWriteACachedPicture) {
  // 8-bit, identity transfer, every channel: the cached picture itself.
  shared_image out;
  cache.fetch_source_image(clip.key(1), clip, 1, plain, vkr::view_rgb, out);
  const shared_image cached = cache.find(clip.key(1));
  ASSERT_TRUE(cached);
  EXPECT_EQ(out, cached);

  // Any conversion goes to a fresh image, never into the shared one.
  const img::image before = *cached;
  cache.fetch_source_image(clip.key(1), clip, 1, plain, vkr::view_r_color, out);
  EXPECT_NE(out, cached);
  EXPECT_EQ(*cached, before);
  // An image held only by the caller is reused.
  img::image* reused = out.get();
  cache.fetch_source_image(clip.key(2), clip, 2, plain, vkr::view_r_color, out);
  EXPECT_EQ(out.get(), reused);

  // The caller holds the cached picture alone once the list let it go; the index can
  // still hand it out, so it must not be converted into.
  cache.fetch_source_image(clip.key(3), clip, 3, plain, vkr::view_rgb, out);
  const frame_key three = clip.key(3);
  cache.clear();
  ASSERT_EQ(out.use_count(), 1);
  cache.store(three, out);
  const std::weak_ptr<img::image> stored = out;
  img::transfer graded;
  graded.set_gain(2, 150);
  cache.fetch_source_image(clip.key(4), clip, 4, graded, vkr::view_rgb, out);
  // Converted elsewhere: the stored picture was let go, not overwritten in place.
  EXPECT_TRUE(stored.expired());
  EXPECT_EQ(cache.find(three), nullptr);
}

TEST_F(FrameCache, DisplayCopiesServeTheirOwnerUntilTheirFrameLeaves) {
  img::transfer graded;
  graded.set_gain(-1, 150);
  display_owner layer = new_display_owner();
  const auto show = [&](std::int32_t s, int view, const display_owner& owner) {
    shared_image out;
    cache.fetch_source_image(clip.key(s), clip, s, graded, view, out, owner);
    return out;
  };
  const shared_image one = show(1, vkr::view_rgb, layer);
  const shared_image two = show(2, vkr::view_rgb, layer);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one, cache.find(clip.key(1)));
  EXPECT_EQ(show(1, vkr::view_rgb, layer), one) << "shown again without a conversion";
  EXPECT_EQ(*show(1, vkr::view_rgb, nullptr), *one) << "the same picture as converting";
  EXPECT_NE(show(1, vkr::view_rgb, nullptr), one) << "no owner: converted each time";
  const shared_image red = show(1, vkr::view_r_color, layer);
  EXPECT_NE(red, one) << "another view, another copy";
  EXPECT_EQ(show(1, vkr::view_r_color, layer), red);
  EXPECT_EQ(cache.display_copy_count(), 3u);

  // Another display (the layer renewed its owner) converts anew; the old copies go.
  const display_owner other = new_display_owner();
  EXPECT_NE(show(1, vkr::view_rgb, other), one);
  layer.reset();
  cache.drop_orphan_displays();
  EXPECT_EQ(cache.display_copy_count(), 1u);

  // The copies are cache memory: they go with their frame, whoever let it go.
  const std::weak_ptr<img::image> kept = show(2, vkr::view_rgb, other);
  const std::weak_ptr<img::image> kept_one = show(1, vkr::view_rgb, other);
  ASSERT_EQ(cache.display_copy_count(), 2u);
  cache.touch_image(cache.find(clip.key(1)));  // frame 2 is now the oldest
  cache.evict_one();
  EXPECT_EQ(cache.display_copy_count(), 1u);
  EXPECT_TRUE(kept.expired());
  cache.drop_file(cache.find(clip.key(1))->path);
  EXPECT_EQ(cache.display_copy_count(), 0u);
  EXPECT_TRUE(kept_one.expired());
  show(3, vkr::view_rgb, other);
  cache.clear();
  EXPECT_EQ(cache.display_copy_count(), 0u);
}

TEST_F(FrameCache, ListHoldsEachImageOnceMostRecentFirst) {
  const auto held = fill(3);
  cache.touch_image(held[0]);
  cache.touch_image(held[0]);
  EXPECT_EQ(cache.lru_snapshot(), (std::vector<shared_image>{held[0], held[2], held[1]}));
  cache.touch(file_key("k1"));
  EXPECT_EQ(cache.lru_snapshot(), (std::vector<shared_image>{held[1], held[0], held[2]}));
  cache.touch(file_key("none"));
  EXPECT_EQ(cache.lru_size(), 3u);
  EXPECT_EQ(services.take_notes(), (std::vector<std::string>{"k0", "k0"}));
  // Only touch_image notes the path; the list keeps images alive, the index does not.
  EXPECT_TRUE(services.take_notes().empty());
  cache.touch_image(held[2]);
  EXPECT_EQ(services.take_notes(), std::vector<std::string>{"k2"});
  std::weak_ptr<img::image> watch = held[2];
  cache.evict_one();
  cache.evict_one();
  cache.evict_one();
  EXPECT_EQ(services.take_notes(), (std::vector<std::string>{"k0", "k1", "k2"}));
  EXPECT_EQ(cache.find(file_key("k2")), held[2]);  // alive while the test holds it
  EXPECT_EQ(cache.lru_size(), 0u);
  cache.evict_one();  // nothing left: nothing noted
  EXPECT_TRUE(services.take_notes().empty());
  EXPECT_FALSE(watch.expired());
}

TEST_F(FrameCache, DropsAndClear) {
  const auto make = [&](const std::string& path) {
    shared_image image = new_cache_image(fake_layer::picture(0, 1, 1));
    image->set_path(path);
    cache.store(file_key(path), image);
    cache.touch_image(image);
    return image;
  };
  const std::string a = dir.file("a.tga"), b = dir.file("b.tga");
  cache_test::write_frame(a, 1);
  make(a);
  make(b);  // no file: never stale
  make(dir.file("sub/c.tga"));
  make("other/d.tga");
  services.take_notes();

  cache.drop_file("missing.tga");
  EXPECT_EQ(services.take_notes(), std::vector<std::string>{"missing.tga"});
  EXPECT_EQ(cache.lru_size(), 4u);

  const int repaints = services.repaints;
  cache.drop_stale(a);  // unchanged: stays
  EXPECT_EQ(cache.lru_size(), 4u);
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(4));
  cache.drop_stale(a);
  cache.drop_stale(b);
  EXPECT_EQ(cache.lru_size(), 3u);
  EXPECT_EQ(services.repaints, repaints + 3);

  const std::string folder = fs::path(a).parent_path().string();
  cache.drop_folder(folder + "/");  // not the subfolder
  EXPECT_EQ(cache.lru_size(), 2u);
  cache.drop_folder("other");
  EXPECT_EQ(cache.lru_size(), 1u);
  EXPECT_EQ(services.repaints, repaints + 5);

  cache.drop_file(dir.file("sub/c.tga"));
  EXPECT_EQ(cache.lru_size(), 0u);

  fill(5);
  cache.clear();
  EXPECT_EQ(cache.lru_size(), 0u);
  EXPECT_EQ(cache.entry_count(), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(cache.contains(file_key("k" + std::to_string(i))));
  EXPECT_EQ(services.repaints, repaints + 6);
}

// What a frame shown on the screen may be drawn from changes with every store, eviction and
// drop, and the count says so; a look-up or a touch changes nothing.
TEST_F(FrameCache, EveryChangeOfWhatItHoldsIsCounted) {
  std::vector<shared_image> held = fill(3);
  struct step {
    const char* what;
    std::function<void()> run;
    bool counted;
  } steps[] = {
      {"find", [&] { cache.find(file_key("k1")); }, false},
      {"touch", [&] { cache.touch(file_key("k1")); }, false},
      {"store", [&] { cache.store(file_key("k9"), new_cache_image()); }, true},
      {"evict the oldest", [&] { cache.evict_oldest(); }, true},
      {"drop a file", [&] { cache.drop_file("k2"); }, true},
      {"clear", [&] { cache.clear(); }, true},
  };
  for (const step& s : steps) {
    const std::uint64_t before = cache.changes();
    s.run();
    EXPECT_EQ(cache.changes() > before, s.counted) << s.what;
  }
}

TEST_F(FrameCache, ExpiredEntriesDoNotPileUp) {
  const shared_image kept = new_cache_image();
  cache.store(file_key("kept"), kept);
  for (int i = 0; i < 5000; ++i) cache.store(file_key(std::to_string(i)), new_cache_image());
  EXPECT_LT(cache.entry_count(), 1100u);
  EXPECT_EQ(cache.find(file_key("kept")), kept);
  EXPECT_THROW(cache.store(file_key("x"), std::make_shared<img::image>()), std::invalid_argument);
}

TEST_F(FrameCache, LoadFailuresGiveAnEmptyPicture) {
  shared_image out = std::make_shared<img::image>();
  cache.load_file_image(file_key(dir.file("a.unknown")), false, plain, vkr::view_rgb, out);
  EXPECT_EQ(out, nullptr);

  const std::string cut = dir.file("cut.tga");
  img::testing::write_bytes(cut, {0, 0, 2, 0, 0});
  out = std::make_shared<img::image>();
  cache.load_file_image(file_key(cut), false, plain, vkr::view_rgb, out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(cache.entry_count(), 0u);

  // Memory exhausted: two evictions per attempt while the list has frames, then empty.
  const std::string path = dir.file("ok.tga");
  cache_test::write_frame(path, 1);
  fill(3);
  const frame_key key = file_key(path);
  lib::fail_next_allocations(1 << 30);
  cache.load_file_image(key, false, plain, vkr::view_rgb, out);
  lib::fail_next_allocations(0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(cache.lru_size(), 0u);
  EXPECT_FALSE(cache.contains(file_key(path)));
  // With memory back the same load succeeds.
  cache.load_file_image(file_key(path), false, plain, vkr::view_rgb, out);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 5);
}

// The allocation retry's hook evicts from the test's cache.
std::atomic<frame_cache*> hooked{nullptr};
void evict_hooked() {
  if (frame_cache* c = hooked.load()) c->evict_oldest();
}

class ReentrantEviction : public FrameCache {
 protected:
  void SetUp() override {
    hooked = &cache;
    lib::set_eviction_hook(&evict_hooked);
  }
  void TearDown() override {
    lib::set_eviction_hook(nullptr);
    hooked = nullptr;
  }
};

TEST_F(ReentrantEviction, InsideAnInsertionIntoTheList) {
  const auto held = fill(3);  // front k2, k1, k0
  const shared_image fresh = new_cache_image();
  const int repaints = services.repaints;
  lib::fail_next_allocations(1);
  cache.touch_image(fresh);  // its list node fails once: k0 goes
  EXPECT_EQ(cache.lru_snapshot(), (std::vector<shared_image>{fresh, held[2], held[1]}));
  EXPECT_EQ(services.repaints, repaints + 1);
  // The index still matches the list.
  cache.touch_image(held[1]);
  cache.touch_image(held[0]);
  EXPECT_EQ(cache.lru_snapshot(), (std::vector<shared_image>{held[0], held[1], fresh, held[2]}));
}

TEST_F(ReentrantEviction, InsideTheMapAndThePaintLock) {
  const auto held = fill(3);
  const shared_image fresh = new_cache_image();
  lib::fail_next_allocations(1);
  cache.store(file_key("fresh"), fresh);  // the map's node fails once, under map_lock
  EXPECT_EQ(cache.find(file_key("fresh")), fresh);
  EXPECT_EQ(cache.lru_size(), 2u);

  // An allocation that fails while the paint lock is held evicts and asks for a repaint
  // on the same thread: the recursive paint lock lets it.
  services.while_noting = [] {
    lib::fail_next_allocations(1);
    std::string copy(100, 'x');
  };
  const int repaints = services.repaints;
  cache.touch_image(held[0]);
  services.while_noting = nullptr;
  EXPECT_EQ(services.repaints, repaints + 1);
  EXPECT_EQ(cache.lru_snapshot(), (std::vector<shared_image>{held[0], held[2]}));
}

TEST_F(FrameCache, PressureThresholds) {
  const struct {
    std::int32_t limit, load;
    std::size_t evicted;
  } cases[] = {
      {10, 90, 0},  {10, 91, 1}, {10, 95, 1},  {10, 96, 11}, {10, 100, 11},
      {50, 50, 0},  {50, 51, 1}, {50, 55, 1},  {50, 56, 11}, {50, 97, 11},
      {50, 96, 11}, {30, 75, 1}, {30, 76, 11}, {30, 70, 0},  {0, 100, 10},  // only the ten
      {5, 96, 1},   {5, 97, 11},  // below a limit of 9 the fixed threshold (> 96) decides
  };
  for (const auto& c : cases) {
    cache.clear();
    const auto held = fill(20);
    cache.set_memory_limit(c.limit);
    services.load = c.load;
    const int reads = services.load_reads;
    cache.touch_image(held[5]);
    EXPECT_EQ(20 - cache.lru_size(), c.evicted) << c.limit << " " << c.load;
    EXPECT_EQ(services.load_reads, reads + 1);
    services.load = 0;
  }
}

TEST_F(FrameCache, TrimsMeasureEveryPass) {
  services.load = 99;
  cache.trim();
  EXPECT_EQ(services.load_reads, 32);  // empty: measures, evicts nothing

  services.load = 0;
  fill(400);
  services.load = 96;
  cache.trim();  // 11 a pass
  EXPECT_EQ(cache.lru_size(), 400u - 352u);
  services.load = 52;
  cache.trim_to(50);  // one a pass above 50
  EXPECT_EQ(cache.lru_size(), 48u - 32u);
  cache.trim_to(40);
  EXPECT_EQ(cache.lru_size(), 16u);
}

// The scratch pictures of the renders go back in every trim, the frames only as the load
// asks; the pool's own bound stays.
TEST_F(FrameCache, TrimsEmptyTheScratchPicturePool) {
  const std::uint64_t bound = image_pool_limit();
  const auto pool_two = [] {
    for (int i = 0; i < 2; ++i) {
      img::image scratch("BGRA", 8, 64, 32);
      image_pool_put(scratch);
    }
    return image_pool_count();
  };
  image_pool_trim(0);
  const auto held = fill(3);
  services.load = 0;
  ASSERT_EQ(pool_two(), 2u);
  cache.trim();
  EXPECT_EQ(image_pool_count(), 0u);
  EXPECT_EQ(image_pool_bytes(), 0u);
  EXPECT_EQ(cache.lru_size(), 3u);  // nothing asked the frames to go
  ASSERT_EQ(pool_two(), 2u);
  services.load = 52;
  cache.trim_to(50);
  EXPECT_EQ(image_pool_count(), 0u);
  EXPECT_EQ(cache.lru_size(), 0u);
  EXPECT_EQ(image_pool_limit(), bound);
}

// Pictures of frames that leave without pressure (a dropped file) are kept for the next
// frames made; every eviction for memory pressure, however slight, and every trim, even one
// that evicts nothing, give them back to the system.
TEST_F(FrameCache, KeptPicturesGoBackWithEveryPressureAndTrim) {
  const auto keep_big = [&](const char* path) {
    shared_image big = new_cache_image(img::image("BGRA", 8, 1024, 512));
    big->path = path;
    cache.store(file_key(path), big);
    cache.touch_image(big);
  };
  const auto kept = [] { return recycled_image_count() > 0; };
  const auto dropped = [&] {
    keep_big("big");
    cache.drop_file("big");
    return kept();
  };
  const auto evict_at = [&](std::int32_t load) {
    keep_big("big");
    const shared_image small = new_cache_image(fake_layer::picture(0, 2, 2));
    services.load = load;
    cache.touch_image(small);  // the pressure check evicts the big frame
    services.load = 0;
    EXPECT_LE(cache.lru_size(), 1u) << load;
    const bool still = kept();
    cache.clear();
    return still;
  };
  release_recycled_images();
  services.load = 0;
  EXPECT_TRUE(dropped());
  EXPECT_FALSE(evict_at(91));
  ASSERT_TRUE(dropped());
  EXPECT_FALSE(evict_at(97));

  ASSERT_TRUE(dropped());
  cache.trim();  // the load asks nothing to go
  EXPECT_FALSE(kept());
  ASSERT_TRUE(dropped());
  keep_big("big1");
  services.load = 96;
  cache.trim();
  EXPECT_EQ(cache.lru_size(), 0u);
  EXPECT_FALSE(kept());
}

TEST(FrameCacheLoadReuse, OneReadingServesTheTouchesOfAFewMilliseconds) {
  fake_services services;
  frame_cache cache(&services, 60000);
  const shared_image image = new_cache_image();
  services.load = 95;
  cache.touch_image(image);  // measures, evicts
  EXPECT_EQ(cache.lru_size(), 0u);
  services.load = 10;
  cache.touch_image(image);  // the eviction changed the load: measures again
  EXPECT_EQ(services.load_reads, 2);
  for (int i = 0; i < 5; ++i) cache.touch_image(image);
  EXPECT_EQ(services.load_reads, 2);
  EXPECT_EQ(cache.lru_size(), 1u);
}

}  // namespace
