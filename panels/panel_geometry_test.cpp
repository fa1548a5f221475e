// The property panel's placement on the canvas, its drag limits and its tab stepping.
#include "panels/panel_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PanelGeometry, PlacesByFractionsOfTheFreeRoom) {
  struct row {
    int w, h;
    bool info;
    double fx, fy;
    int left, top;
  };
  const std::vector<row> rows = {
      {1920, 1080 - 180, false, 1, 1, 1764, 470},
      {1920, 900, true, 1, 1, 1764, 453},  // the info bar takes 17 rows of the room
      {1920, 900, true, 0.5, 0.5, 882, 227},
      {1920, 900, false, 0, 0, 0, 0},
      {150, 300, false, 1, 1, 0, 0},  // too small: pinned to the left and top edges
      {157, 431, false, 1, 1, 1, 1},
  };
  for (const row& r : rows) {
    const panel::placement p = panel::place_panel(r.w, r.h, r.info, r.fx, r.fy);
    EXPECT_EQ(p.left, r.left) << r.w << "x" << r.h;
    EXPECT_EQ(p.top, r.top) << r.w << "x" << r.h;
  }
  const panel::placement p = panel::place_panel(1920, 900, false, 1, 1);
  EXPECT_EQ(p.centre_x(), 1842);
  EXPECT_EQ(p.centre_y(), 685);
}

TEST(PanelGeometry, DragFractionsStayInsideTheRoomAndRoundTrip) {
  const panel::fractions far = panel::fractions_at(1920, 900, false, 5000, -300);
  EXPECT_EQ(far.x, 1.0);
  EXPECT_EQ(far.y, 0.0);
  const panel::fractions mid = panel::fractions_at(1920, 900, false, 882, 235);
  const panel::placement back = panel::place_panel(1920, 900, false, mid.x, mid.y);
  EXPECT_EQ(back.left, 882);
  EXPECT_EQ(back.top, 235);
  const panel::fractions tiny = panel::fractions_at(100, 100, false, 40, 40);
  EXPECT_EQ(tiny.x, 0.0);
  EXPECT_EQ(tiny.y, 0.0);
}

TEST(PanelGeometry, BandsAndTabSteps) {
  const panel::placement p{100, 200};
  EXPECT_EQ(panel::zone_at(p, 101, 201), 1);
  EXPECT_EQ(panel::zone_at(p, 254, 218), 1);
  EXPECT_EQ(panel::zone_at(p, 255, 210), 0);  // the frame column
  EXPECT_EQ(panel::zone_at(p, 150, 219), 0);  // the separator under the title
  EXPECT_EQ(panel::zone_at(p, 150, 611), 2);
  EXPECT_EQ(panel::zone_at(p, 150, 628), 2);
  EXPECT_EQ(panel::zone_at(p, 150, 629), 0);
  EXPECT_EQ(panel::zone_at(p, 150, 400), 0);
  EXPECT_EQ(panel::next_tab(7), 0);
  EXPECT_EQ(panel::next_tab(3), 4);
  EXPECT_EQ(panel::previous_tab(0), 7);
  EXPECT_EQ(panel::previous_tab(5), 4);
}

}  // namespace
