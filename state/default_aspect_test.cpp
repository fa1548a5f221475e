/*
 * Takes one state through storing, replacing and forgetting a pixel aspect for a size. The steps
 * build on each other, so their order matters: each entry count includes what earlier steps left.
 * A size with nothing stored must answer 1.0.
 */
#include <gtest/gtest.h>

#include "state/state.h"

namespace {

TEST(default_aspect, stores_replaces_and_forgets_per_size) {
  vkr::state s;
  s.set_default_aspect(720, 576, 1.4);
  EXPECT_DOUBLE_EQ(s.default_aspect_for_size(720, 576), 1.4);
  s.set_default_aspect(720, 576, 1.5);
  EXPECT_DOUBLE_EQ(s.default_aspect_for_size(720, 576), 1.5);
  // No size: nothing changes.
  s.set_default_aspect(0, 576, 1.4);
  s.set_default_aspect(720, -1, 1.4);
  EXPECT_EQ(s.default_aspects().size(), 1u);
  s.set_default_aspect(720, 480, 1.0);  // none stored: nothing
  EXPECT_EQ(s.default_aspects().size(), 1u);
  s.set_default_aspect(720, 576, 1.0);
  EXPECT_TRUE(s.default_aspects().empty());
  s.set_default_aspect(720, 576, 0.9);
  s.set_default_aspect(720, 576, -2.0);
  EXPECT_DOUBLE_EQ(s.default_aspect_for_size(720, 576), 1.0);
  EXPECT_TRUE(s.default_aspects().empty());
}

}  // namespace
