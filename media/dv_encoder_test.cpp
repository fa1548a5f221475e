// Tests of the DV encoder: a raw DV stream of a few frames reads back through the media
// layer with the standard's size, rate and the pictures in order, the right way up.
#include "media/dv_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "foundation/image.h"
#include "media/test_movies.h"
#include "media/video_decoder.h"

namespace {

using namespace vkr::media;
namespace t = vkr::media::test;

// Frame index's pattern as 32-bit B, G, R, X rows stored bottom-up.
std::vector<std::uint8_t> bottom_up_pattern(int index, int height) {
  const int w = dv_encoder::width;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(height - 1 - y) * w + x) * 4];
      t::pattern_pixel(index, x, y, w, height, p);
      p[3] = 0;
    }
  return pixels;
}

TEST(dv_encoder, pal_and_ntsc_streams_read_back_in_order) {
  struct standard {
    bool pal;
    int height;
    std::size_t bytes;
    rational rate;
  };
  for (const standard s :
       {standard{true, 576, 144000, {25, 1}}, standard{false, 480, 120000, {30000, 1001}}}) {
    SCOPED_TRACE(s.height);
    dv_encoder encoder(s.pal);
    EXPECT_EQ(encoder.height(), s.height);
    EXPECT_EQ(encoder.frame_bytes(), s.bytes);
    std::vector<std::uint8_t> stream;
    const int frames[] = {5, 9, 3};
    for (int index : frames) {
      const std::vector<std::uint8_t> pixels = bottom_up_pattern(index, s.height);
      const std::ptrdiff_t stride = -4 * dv_encoder::width;
      const auto& dv = encoder.encode(&pixels[pixels.size() + stride], stride);
      ASSERT_EQ(dv.size(), s.bytes);
      stream.insert(stream.end(), dv.begin(), dv.end());
    }
    const auto path = t::fixture_dir() / (s.pal ? "pal.dv" : "ntsc.dv");
    t::write_file(path, stream);

    video_decoder decoder(path.string());
    EXPECT_EQ(decoder.stream().codec_name, "dvvideo");
    EXPECT_EQ(decoder.stream().width, dv_encoder::width);
    EXPECT_EQ(decoder.stream().height, s.height);
    EXPECT_EQ(decoder.stream().frame_rate, s.rate);
    frame_converter converter;
    for (int n = 0; n < 3; ++n) {
      const decoded_frame* f = decoder.frame_at(decoder.index_time(n));
      ASSERT_NE(f, nullptr);
      img::image picture("BGR", 8, f->width(), f->height());
      converter.convert(*f, picture);
      // The index bands are in the top half, so a picture upside down reads wrong.
      EXPECT_EQ(t::pattern_index(picture), frames[n]);
    }
  }
}

}  // namespace
