// The cache's picture operations: reduction, display conversion, staleness and its
// own images.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "cache/cache_test_support.h"
#include "cache/frame_cache.h"
#include "color/transfer.h"
#include "formats/test_files.h"
#include "foundation/allocation.h"
#include "foundation/channel_view.h"
#include "foundation/image.h"

namespace {

using img::testing::temp_dir;

// A 5 x 3 picture whose planes of 8, 16 and 32 bits hold the sample index (plus a
// plane offset) in every sample.
img::image numbered() {
  img::image p;
  p.create("B", 8, 5, 3);
  p.channels[1] = 'H';
  p.bits[1] = 16;
  p.planes[1].resize(5 * 3 * 2);
  p.channels[2] = 'U';
  p.bits[2] = 32;
  p.planes[2].resize(5 * 3 * 4);
  for (std::uint32_t i = 0; i < 15; ++i) {
    p.planes[0][i] = static_cast<std::uint8_t>(i);
    const std::uint16_t h = static_cast<std::uint16_t>(1000 + i);
    std::memcpy(p.planes[1].data() + 2 * i, &h, 2);
    const std::uint32_t w = 0x01000000u * i + 7;
    std::memcpy(p.planes[2].data() + 4 * i, &w, 4);
  }
  p.center = {5, -3, 9, 9, 0, 0, 0, 0};
  return p;
}

TEST(CacheImages, ReductionKeepsTheTopLeftSamples) {
  const struct {
    std::int32_t resolution, width, height;
    std::vector<std::uint32_t> kept;  // old sample indices, rows first
    std::int32_t cx, cy;
  } cases[] = {
      {cache_half, 3, 2, {0, 2, 4, 10, 12, 14}, 2, -1},
      {cache_quarter, 2, 1, {0, 4}, 1, 0},
  };
  for (const auto& c : cases) {
    img::image p = numbered();
    downsample_image(p, c.resolution);
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    ASSERT_EQ(p.planes[0].size(), c.kept.size());
    ASSERT_EQ(p.planes[1].size(), 2 * c.kept.size());
    ASSERT_EQ(p.planes[2].size(), 4 * c.kept.size());
    for (std::size_t j = 0; j < c.kept.size(); ++j) {
      EXPECT_EQ(p.planes[0][j], c.kept[j]);
      std::uint16_t h;
      std::memcpy(&h, p.planes[1].data() + 2 * j, 2);
      EXPECT_EQ(h, 1000 + c.kept[j]);
      std::uint32_t w;
      std::memcpy(&w, p.planes[2].data() + 4 * j, 4);
      EXPECT_EQ(w, 0x01000000u * c.kept[j] + 7);
    }
    EXPECT_EQ(p.center[0], c.cx);
    EXPECT_EQ(p.center[1], c.cy);
    EXPECT_EQ(p.center[2], 9);  // only the centre is divided
    EXPECT_FALSE(p.channels[3]);
  }
}

TEST(CacheImages, ReductionOfEdgesAndSpans) {
  img::image empty;
  downsample_image(empty, cache_half);
  EXPECT_EQ(empty.width, 0);

  img::image one("BGRA", 8, 1, 1);
  one.planes[3][0] = 9;
  downsample_image(one, cache_quarter);
  EXPECT_EQ(one.width, 1);
  EXPECT_EQ(one.planes[3][0], 9);

  // Spans follow the kept columns: old column 2x at half size.
  img::image p("BGRA", 8, 8, 2);
  p.spans[3] = {{3, 7}, {0, 8}};
  downsample_image(p, cache_half);
  ASSERT_EQ(p.spans[3].size(), 1u);
  EXPECT_EQ(p.spans[3][0], (std::pair<std::int32_t, std::int32_t>{2, 4}));

  // A plane shorter than the picture is refused, and nothing changes.
  img::image bad("BG", 8, 4, 4);
  bad.planes[1].resize(3);
  EXPECT_THROW(downsample_image(bad, cache_half), std::invalid_argument);
  EXPECT_EQ(bad.width, 4);
  EXPECT_EQ(bad.planes[0].size(), 16u);
}

TEST(CacheImages, DisplayConversionLeavesTheSourceAlone) {
  img::image source = cache_test::fake_layer::picture(3, 5, 3);
  const img::image before = source;
  img::transfer graded;
  graded.set_gain(0, 150);
  for (int view : {vkr::view_rgb, vkr::view_r_color, vkr::view_alpha}) {
    img::image out;
    convert_for_display(out, source, graded, view);
    EXPECT_EQ(source, before) << view;
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.bits[0], 8);
  }
  img::image all, red;
  convert_for_display(all, source, graded, vkr::view_rgb);
  convert_for_display(red, source, graded, vkr::view_r_color);
  EXPECT_NE(all.planes[0], red.planes[0]);  // the view took blue away
}

TEST(CacheImages, StalenessByPathAndFileTime) {
  temp_dir dir;
  const std::string path = dir.file("a.tga");
  cache_test::write_frame(path, 1);
  img::image read;
  img::import_image(read, path.c_str());
  frame_key key;
  key.path = path;
  EXPECT_FALSE(cache_image_is_stale(read, key));
  key.path = path + "x";
  EXPECT_TRUE(cache_image_is_stale(read, key));  // another path
  key.path = path;
  namespace fs = std::filesystem;
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_TRUE(cache_image_is_stale(read, key));
  fs::remove(path);
  EXPECT_FALSE(cache_image_is_stale(read, key));  // a vanished file is never stale
}

TEST(CacheImages, CacheImagesAreRecognised) {
  EXPECT_TRUE(is_cache_image(new_cache_image()));
  EXPECT_TRUE(is_cache_image(new_cache_image(img::image("B", 8, 2, 2))));
  EXPECT_FALSE(is_cache_image(std::make_shared<img::image>()));
  EXPECT_FALSE(is_cache_image(nullptr));
}

}  // namespace

namespace {

// A picture of a frame that left the cache lends its planes to the next one the cache makes,
// which is in every other way a new image; small pictures and released ones are not kept.
TEST(CacheImages, PicturesOfFramesGoneAreMadeAgainAsNewOnes) {
  release_recycled_images();
  const std::uint8_t* storage = nullptr;
  {
    shared_image big = new_cache_image(img::image("BGRA", 8, 1024, 512));
    big->path = "/frames/a.0001.exr";
    big->frame_number = 7;
    big->center = {1, 2, 3, 4, 5, 6, 7, 8};
    big->metadata["k"] = "v";
    big->spans[3].assign(512, {1, 2});
    big->fill_bgra(9, 8, 7, 6);
    storage = big->planes[2].data();
  }
  shared_image again = new_cache_image();
  ASSERT_TRUE(is_cache_image(again));
  EXPECT_EQ(*again, img::image());
  bool lent = false;
  for (const auto& p : again->planes) lent = lent || p.capacity() == 1024 * 512;
  EXPECT_TRUE(lent);
  // Grown again by a reader, the planes are zero as in a new image, in the same storage.
  again->create("BGRA", 8, 1024, 512);
  EXPECT_EQ(*again, img::image("BGRA", 8, 1024, 512));
  bool reused = false;
  for (const auto& p : again->planes) reused = reused || p.data() == storage;
  EXPECT_TRUE(reused);
  // A copy made by the cache reuses a kept picture too, and equals its original.
  const img::image original("BGR", 16, 640, 480);
  again.reset();
  shared_image copy = new_cache_image(original);
  EXPECT_EQ(*copy, original);

  copy.reset();
  release_recycled_images();
  EXPECT_EQ(new_cache_image()->planes[0].capacity(), 0u);
  { shared_image small = new_cache_image(img::image("BGR", 8, 16, 16)); }
  EXPECT_EQ(new_cache_image()->planes[0].capacity(), 0u);
  set_recycled_image_limit(0);
  { shared_image big = new_cache_image(img::image("BGRA", 8, 1024, 512)); }
  EXPECT_EQ(new_cache_image()->planes[0].capacity(), 0u);
  set_recycled_image_limit(2 * frame_cache::worker_count);
  // A frame whose planes have blocks of their own is kept like any other: a new block costs
  // a fault for every 4 KiB where the kernel gives no huge pages, and on some virtual
  // machines a huge page costs more than the heap's pages.
  {
    lib::set_plane_storage(lib::plane_storage::blocks);
    shared_image hd = new_cache_image();
    hd->create_for_overwrite("BGRA", 16, 1920, 1080);
    lib::set_plane_storage(lib::plane_storage::automatic);
    storage = hd->planes[1].data();
    ASSERT_TRUE(lib::plane_has_block(storage, hd->planes[1].capacity()));
  }
  shared_image hd = new_cache_image();
  hd->create_for_overwrite("BGRA", 16, 1920, 1080);
  EXPECT_EQ(hd->planes[1].data(), storage);
  hd.reset();
  release_recycled_images();
  // The kept pictures are bounded in bytes too: four UHD frames of half RGBA fit, a fifth
  // does not (their pages are never touched here).
  {
    std::vector<shared_image> uhd;
    for (int i = 0; i < 6; ++i) {
      uhd.push_back(new_cache_image());
      uhd.back()->create_for_overwrite("BGRA", 16, 3840, 2160);
    }
  }
  EXPECT_EQ(recycled_image_count(), 4);
  release_recycled_images();
  EXPECT_EQ(recycled_image_count(), 0);
}

}  // namespace
