// The frame cache's notes reach the interface core's next paint.
#include "shell/ui/paint_services.h"

#include <gtest/gtest.h>

#include "foundation/repaint_requests.h"

// Wires a frame cache to the real services and checks that dropping a file notes its path without
// a repaint, while clearing asks for one.
TEST(paint_services, the_cache_notes_reach_the_repaint_requests) {
  // Requests outlive a test, so leftovers are taken out first.
  take_repaint_requests();
  ui::paint_services services;
  frame_cache cache(&services);
  cache.drop_file("/shots/a.0001.exr");
  auto taken = take_repaint_requests();
  EXPECT_FALSE(taken.repaint);
  EXPECT_EQ(taken.paths, (std::vector<std::string>{"/shots/a.0001.exr"}));
  cache.clear();
  EXPECT_TRUE(take_repaint_requests().repaint);
}
