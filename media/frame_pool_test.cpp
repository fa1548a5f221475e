#include "media/frame_pool.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/image.h"
#include "media/test_movies.h"
#include "media/video_decoder.h"

namespace {

using namespace vkr::media;
namespace t = vkr::media::test;

struct pool_case {
  const char* name;
  const char* file;
  int width, height;
  std::vector<std::string> video;
  bool exact;   // lossless, so every pixel is checked
  bool pooled;  // false: a format left to FFmpeg's own buffers
};

// Decoded in order and then from the end backwards (every step a seek and a
// fresh start of the decoder's threads), each picture is the frame asked for;
// and the buffers the pools made in the first round serve the later ones.
TEST(frame_pools, every_format_decodes_exactly_and_the_buffers_are_used_again) {
  const pool_case cases[] = {
      {"H.264 4:2:0, frame threads", "pool_h264.mov", 96, 64, t::h264_options(), false, true},
      {"ProRes 4:2:2 10-bit", "pool_prores.mov", 96, 64,
       {"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"}, false, true},
      // Rows off every alignment the decoder asks for.
      {"PNG RGB, odd size", "pool_png_odd.mov", 641, 5, {"-c:v", "png", "-pix_fmt", "rgb24"},
       true, true},
      {"FFV1 BGR0", "pool_ffv1.avi", 130, 33, {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, true, true},
      {"PNG with a palette", "pool_png_pal.mov", 64, 48, {"-c:v", "png", "-pix_fmt", "pal8"},
       false, false},
  };
  for (const pool_case& c : cases) {
    SCOPED_TRACE(c.name);
    t::movie_recipe r;
    r.frames = 12;
    r.width = c.width;
    r.height = c.height;
    r.video = c.video;
    const std::string path = t::make_movie(c.file, r);
    ASSERT_FALSE(path.empty());
    video_decoder decoder(path);
    frame_converter converter;
    const auto check = [&](int n) {
      const decoded_frame* f = decoder.frame_at(decoder.index_time(n));
      ASSERT_NE(f, nullptr) << n;
      img::image picture("BGRA", 8, c.width, c.height);
      converter.convert(*f, picture);
      if (c.exact) {
        EXPECT_TRUE(t::pattern_exact(picture, n)) << n;
      } else if (c.pooled) {
        EXPECT_EQ(t::pattern_index(picture), n);
      }
    };
    const auto round = [&] {
      for (int n = 0; n < r.frames; ++n) check(n);
      for (int n = r.frames - 1; n >= 0; --n) check(n);
    };
    round();
    const std::size_t made = decoder.picture_buffers_made();
    if (c.pooled) {
      EXPECT_GT(made, 0u);
    } else {
      EXPECT_EQ(made, 0u);
    }
    round();
    round();
    EXPECT_EQ(decoder.picture_buffers_made(), made);
  }
}

}  // namespace
