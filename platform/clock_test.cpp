/*
 * Reads the clock on both sides of a 20 ms sleep and compares the difference.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(clock, sleep_advances_the_clock_by_at_least_the_sleep) {
  const auto before = vkr::platform::milliseconds();
  vkr::platform::sleep_ms(20);
  EXPECT_GE(vkr::platform::milliseconds() - before, 20u);
}

}  // namespace
