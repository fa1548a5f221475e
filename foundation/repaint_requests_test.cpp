// Repaint requests: one exchange takes the flag and the paths, a repaint covers the paths, and
// requests from several threads all arrive.
#include "foundation/repaint_requests.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/allocation.h"

TEST(repaint_requests, one_exchange_takes_flag_and_paths_in_order) {
  take_repaint_requests();
  note_evicted_path("/a/1.exr");
  note_evicted_path("/a/2.exr");
  auto taken = take_repaint_requests();
  EXPECT_FALSE(taken.repaint);
  EXPECT_EQ(taken.paths, (std::vector<std::string>{"/a/1.exr", "/a/2.exr"}));
  taken = take_repaint_requests();
  EXPECT_FALSE(taken.repaint);
  EXPECT_TRUE(taken.paths.empty());

  note_evicted_path("/a/3.exr");
  request_repaint();
  taken = take_repaint_requests();
  EXPECT_TRUE(taken.repaint);
  EXPECT_FALSE(take_repaint_requests().repaint);
}

TEST(repaint_requests, pending_requests_are_seen_without_being_taken) {
  take_repaint_requests();
  EXPECT_FALSE(repaint_pending());
  note_evicted_path("/a/1.exr");
  EXPECT_TRUE(repaint_pending());
  EXPECT_TRUE(repaint_pending());  // still there
  EXPECT_EQ(take_repaint_requests().paths.size(), 1u);
  EXPECT_FALSE(repaint_pending());
  request_repaint();
  EXPECT_TRUE(repaint_pending());
  EXPECT_TRUE(take_repaint_requests().repaint);
  EXPECT_FALSE(repaint_pending());
}

TEST(repaint_requests, a_long_list_becomes_a_repaint) {
  take_repaint_requests();
  for (std::size_t i = 0; i <= max_noted_paths; ++i) note_evicted_path("/p");
  const auto taken = take_repaint_requests();
  EXPECT_TRUE(taken.repaint);
  EXPECT_TRUE(taken.paths.empty());
}

TEST(repaint_requests, threads_note_concurrently) {
  take_repaint_requests();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) note_evicted_path("/x");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(take_repaint_requests().paths.size(), 400u);
}

// An allocation that fails while a note is stored runs the eviction, which requests a repaint
// and notes its own path on the same thread, inside the lock.
TEST(repaint_requests, an_eviction_inside_a_note_turns_it_into_a_repaint) {
  take_repaint_requests();
  const auto previous = lib::get_eviction_hook();
  lib::set_eviction_hook([] {
    note_evicted_path("/evicted");
    request_repaint();
  });
  lib::fail_next_allocations(1);  // the list's first growth; the short path needs none
  note_evicted_path("/p");
  lib::fail_next_allocations(0);
  lib::set_eviction_hook(previous);
  const auto taken = take_repaint_requests();
  EXPECT_TRUE(taken.repaint);
  EXPECT_TRUE(taken.paths.empty());
}
