// The mask picture: the composition at 100 % cut to the mask, whatever the viewer shows.
#include "viewer/mask_picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "formats/format.h"
#include "state/open_media.h"
#include "viewer/compose_test_support.h"

namespace vkr {
namespace {

using bytes = std::vector<std::uint8_t>;
using test::fake_compose_state;

// A 40 x 20 layer of one colour, seen zoomed, panned and with the grid and a channel view.
fake_compose_state zoomed_state(int position_x = 0) {
  fake_compose_state s;
  s.add_layer(test::picture("BGR", 40, 20, {{10}, {20}, {30}}), position_x, 0);
  s.zx = s.zy = 2;
  s.pan = {7, 3};
  s.grid = true;
  s.mask = 2;
  s.back = 2;  // green
  return s;
}

TEST(mask_picture, is_the_composition_at_the_mask_size) {
  // Smaller than the layer: all of it is the layer.
  fake_compose_state s = zoomed_state();
  s.mask_sz = {20, 10};
  img::image p;
  std::string why;
  ASSERT_TRUE(compose_mask_picture(s, 0, p, why)) << why;
  ASSERT_EQ(p.width, 20);
  ASSERT_EQ(p.height, 10);
  EXPECT_EQ(p.channels[3], 0);
  EXPECT_EQ(p.planes[0], bytes(200, 10));
  EXPECT_EQ(p.planes[1], bytes(200, 20));
  EXPECT_EQ(p.planes[2], bytes(200, 30));
  ASSERT_TRUE(compose_mask_picture(s, 4, p, why)) << why;
  EXPECT_EQ(p.frame_number, 4);

  // Larger than the layer, which sits 5 to the right: the background around it.
  s = zoomed_state(5);
  s.mask_sz = {80, 40};
  ASSERT_TRUE(compose_mask_picture(s, 0, p, why)) << why;
  ASSERT_EQ(p.width, 80);
  ASSERT_EQ(p.height, 40);
  // Columns 25..64, rows 10..29.
  bytes inside(80, 0), outside(80, 0);
  for (int x = 25; x < 65; ++x) inside[std::size_t(x)] = 10;
  EXPECT_EQ(test::row(p, 0, 10), inside);
  EXPECT_EQ(test::row(p, 0, 29), inside);
  EXPECT_EQ(test::row(p, 0, 9), outside);
  EXPECT_EQ(test::row(p, 0, 30), outside);
  EXPECT_EQ(test::row(p, 1, 0), bytes(80, 255));  // green background
  EXPECT_EQ(p.planes[1][std::size_t(15 * 80 + 30)], 20);
}

TEST(mask_picture, keeps_alpha_over_a_transparent_background) {
  fake_compose_state s = zoomed_state();
  s.back = 6;
  s.mask_sz = {48, 20};
  img::image p;
  std::string why;
  ASSERT_TRUE(compose_mask_picture(s, 0, p, why)) << why;
  ASSERT_EQ(p.channels[3], 'A');
  // No checkerboard: clear outside, the layer's straight colour inside.
  bytes alpha(48, 0), blue(48, 0);
  for (int x = 4; x < 44; ++x) alpha[std::size_t(x)] = 255, blue[std::size_t(x)] = 10;
  EXPECT_EQ(test::row(p, 3, 5), alpha);
  EXPECT_EQ(test::row(p, 0, 5), blue);
}

TEST(mask_picture, reports_when_nothing_is_composed) {
  fake_compose_state s;
  s.layers.clear();
  img::image p;
  std::string why;
  EXPECT_FALSE(compose_mask_picture(s, 0, p, why));
  EXPECT_NE(why.find("no layers"), std::string::npos) << why;
  s = zoomed_state();
  s.mask_sz = {0, 10};
  why.clear();
  EXPECT_FALSE(compose_mask_picture(s, 0, p, why));
  EXPECT_FALSE(why.empty());
  s.mask_sz = {65536, 32768};
  why.clear();
  EXPECT_FALSE(compose_mask_picture(s, 0, p, why));
  EXPECT_NE(why.find("too large"), std::string::npos) << why;
}

TEST(mask_picture, reads_the_player_state_layers) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vkr_mask_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  img::image still("BGR", 8, 32, 24);
  still.fill_bgra(200, 100, 50, 255);
  const std::string file = (dir / "still.png").string();
  img::export_image(still, file.c_str());
  state s;
  add_file_as_layer(s, file, true, false, false);
  ASSERT_EQ(s.layer_count(), 1u);
  s.set_mask_size(64, 16);
  s.set_zoom(3);
  img::image p;
  std::string why;
  ASSERT_TRUE(compose_mask_picture(s, s.display_frame(), p, why)) << why;
  ASSERT_EQ(p.width, 64);
  ASSERT_EQ(p.height, 16);
  EXPECT_EQ(p.planes[0][std::size_t(8 * 64 + 32)], 200);
  EXPECT_EQ(p.planes[2][std::size_t(8 * 64 + 32)], 50);
  EXPECT_EQ(p.planes[0][std::size_t(8 * 64 + 2)], 0);  // the black background beside it
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vkr
