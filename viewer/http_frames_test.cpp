#include "viewer/http_frames.h"

#include <gtest/gtest.h>

#include <memory>

#include "viewer/preview_area.h"

namespace vkr {
namespace {

TEST(http_frames, frames_are_the_composition_at_the_displayed_frame) {
  state st;
  st.set_back_color_index(state::back_color_blue);
  std::shared_ptr<ui::view_area> viewer = make_preview_area(st);
  const http::frame_renderer render = composition_frame_renderer(viewer, st);
  const struct {
    double frame;
    std::int32_t shown;
  } cases[] = {{0.0, 0}, {7.6, 7}, {250.0, 249}};  // the play head at the length: the last frame
  for (const auto& c : cases) {
    st.set_current_frame(c.frame);
    const auto picture = http::render_snapshot(40, 30, render);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->frame_number, c.shown) << c.frame;
    // Blue everywhere: none of the viewer's guides (the mask's safe area lies inside).
    for (std::size_t i = 0; i < 40 * 30; ++i) {
      ASSERT_EQ(picture->planes[0][i], 255) << i;
      ASSERT_EQ(picture->planes[2][i], 0) << i;
    }
  }
  // Without the viewer the server's black picture goes out.
  viewer.reset();
  const auto black = http::render_snapshot(4, 3, render);
  ASSERT_TRUE(black);
  EXPECT_EQ(black->planes[0], img::plane_data(12, 0));
}

}  // namespace
}  // namespace vkr
