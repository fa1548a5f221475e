/*
 * Checks the pool's order, the ownership of buffers, the byte accounting and the bound, and use
 * from several threads. The fixture empties the shared pool and restores its bound around each
 * test, so counts and totals can be compared as exact numbers. Tests build pictures whose pixels
 * and frame number carry one value, put them in and take them back, then use that value to learn
 * which picture came out. Because a put empties the caller's image and a take swaps, plane
 * addresses can show that the buffers themselves moved.
 */
#include "foundation/scratch_pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The pool is process-wide: every test starts from an empty pool and the
// default bound, and leaves it so.
class scratch_pool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before a test can change it, so that TearDown can put the same bound back.
    default_limit_ = image_pool_limit();
    image_pool_trim();
  }
  void TearDown() override {
    image_pool_trim();
    image_pool_set_limit(default_limit_);
  }

  static img::image picture(int width, int height, std::uint8_t value) {
    img::image p("BGRA", 8, width, height);
    p.fill_bgra(value, value, value, value);
    p.center = {width / 2, height / 2, 0, 0, 0, 0, 0, 0};
    p.frame_number = value;
    return p;
  }
  // Plane storage of a BGRA picture as the pool counts it.
  static std::uint64_t storage(int width, int height) {
    // Four one-byte channels; the pool counts capacity, so this matches only while planes are
    // allocated without spare room. For 64 x 32 it is 8192.
    return 4 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  }

 private:
  std::uint64_t default_limit_ = 0;
};

TEST_F(scratch_pool, takes_return_the_most_recent_first_without_copying) {
  img::image a = picture(64, 32, 1);
  img::image b = picture(16, 16, 2);
  const img::image a_copy = a;
  const img::image b_copy = b;
  const std::uint8_t* a_pixels = a.planes[0].data();
  const std::uint8_t* b_pixels = b.planes[0].data();

  image_pool_put(a);
  EXPECT_EQ(a, img::image());  // the caller's image is left empty
  image_pool_put(b);
  EXPECT_EQ(image_pool_count(), 2u);
  EXPECT_EQ(image_pool_bytes(), storage(64, 32) + storage(16, 16));

  img::image out;
  image_pool_take(out);
  EXPECT_EQ(out, b_copy);
  EXPECT_EQ(out.planes[0].data(), b_pixels);
  image_pool_take(out);  // what out held goes, not back into the pool
  EXPECT_EQ(out, a_copy);
  EXPECT_EQ(out.planes[0].data(), a_pixels);
  EXPECT_EQ(image_pool_count(), 0u);
  EXPECT_EQ(image_pool_bytes(), 0u);
}

TEST_F(scratch_pool, empty_pool_and_empty_images_change_nothing) {
  img::image kept = picture(8, 8, 3);
  const img::image kept_copy = kept;
  image_pool_take(kept);
  EXPECT_EQ(kept, kept_copy);

  for (img::image empty : {img::image(), img::image("BGRA", 8, 0, 5), img::image("BGR", 8, 5, 0)}) {
    const img::image empty_copy = empty;
    image_pool_put(empty);
    EXPECT_EQ(empty, empty_copy);
  }
  EXPECT_EQ(image_pool_count(), 0u);
}

TEST_F(scratch_pool, bound_releases_the_least_recently_returned) {
  // Room for 8192 bytes: the third put brings the total to 12288 and pushes out picture 1, the
  // entry at the back.
  image_pool_set_limit(2 * storage(32, 32));
  for (std::uint8_t v = 1; v <= 3; ++v) {
    img::image p = picture(32, 32, v);
    image_pool_put(p);
  }
  EXPECT_EQ(image_pool_count(), 2u);
  EXPECT_EQ(image_pool_bytes(), 2 * storage(32, 32));

  // A picture larger than the whole bound is released at once.
  img::image huge = picture(64, 64, 9);
  image_pool_put(huge);
  EXPECT_EQ(huge, img::image());
  EXPECT_EQ(image_pool_count(), 2u);

  img::image out;
  image_pool_take(out);
  EXPECT_EQ(out.frame_number, 3);
  image_pool_take(out);
  EXPECT_EQ(out.frame_number, 2);
  image_pool_take(out);
  EXPECT_EQ(out.frame_number, 2);  // picture 1 was released
}

TEST_F(scratch_pool, trim_and_a_lower_bound_give_memory_back) {
  for (std::uint8_t v = 1; v <= 4; ++v) {
    img::image p = picture(16, 16, v);
    image_pool_put(p);
  }
  // Of 4096 pooled bytes 2048 may stay, so pictures 4 and 3 survive; the bound of 1024 then drops
  // 3.
  image_pool_trim(2 * storage(16, 16));
  EXPECT_EQ(image_pool_count(), 2u);
  image_pool_set_limit(storage(16, 16));
  EXPECT_EQ(image_pool_count(), 1u);
  img::image out;
  image_pool_take(out);
  EXPECT_EQ(out.frame_number, 4);

  img::image p = picture(16, 16, 5);
  image_pool_put(p);
  image_pool_trim();
  EXPECT_EQ(image_pool_count(), 0u);
  EXPECT_EQ(image_pool_bytes(), 0u);
}

TEST_F(scratch_pool, threads_share_the_pool) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      img::image mine = picture(8 + t, 8, static_cast<std::uint8_t>(t));
      for (int i = 0; i < 500; ++i) {
        image_pool_put(mine);
        // The pool cannot be empty here: this thread has just put an image and holds none, and no
        // other thread has taken more than it put. The image may be another thread's.
        image_pool_take(mine);
        ASSERT_GT(mine.width, 0);
      }
      image_pool_put(mine);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(image_pool_count(), 4u);
}

}  // namespace
