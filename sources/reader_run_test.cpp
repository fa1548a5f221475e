/*
 * Checks which worker requests a reader_run serves around the viewer's reads. The first test
 * replays tables of steps, each table on one reader_run, and feeds every served request back as a
 * read, so a step's result depends on those before it. The other two drive forget(), reading() and
 * read_failed() directly. Times in milliseconds are plain arguments, so nothing waits on a clock.
 */
#include "sources/reader_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// For a viewer's step, served and alone are not looked at.
struct step {
  std::int64_t time;
  bool viewer;  // a read by the viewer; else a worker's request, read when served
  std::uint64_t ms;
  bool served;         // for a worker's request
  bool alone = false;  // the worker's task was made for that frame alone
};

struct run_case {
  const char* name;
  std::int64_t frame_step;
  std::vector<step> steps;
};

TEST(reader_run, workers_continue_the_viewers_run_and_nothing_else_while_it_reads) {
  // With a step of 100 a frame continues the run up to 150 past the last one, so after 1000 the
  // request for 1100 is served and 1300 is not. The one-second limit is exclusive: a run last
  // renewed at 1850 ms still refuses 5000 at 2849 (999 ms later) and serves it at 2850.
  const run_case cases[] = {
      {"before the viewer reads, every request is served",
       100,
       {{5000, false, 0, true}, {200, false, 1, true}, {9000, false, 2, true}}},
      {"the frames after the viewer's, one after another",
       100,
       {{1000, true, 10, true},
        {1100, false, 11, true},
        {1200, false, 12, true},
        {1300, false, 13, true}}},
      {"rounded frame times still follow",
       1001,
       {{0, true, 10, true}, {1002, false, 11, true}, {2002, false, 12, true}}},
      {"far ahead, behind, and the viewer's own frame fail",
       100,
       {{1000, true, 10, true},
        {5000, false, 11, false},
        {900, false, 12, false},
        {1000, false, 13, false},
        {1300, false, 14, false},
        {1100, false, 15, true}}},
      {"a new read of the viewer starts a new run",
       100,
       {{1000, true, 10, true},
        {1100, false, 11, true},
        {1200, false, 12, true},
        {3000, true, 13, true},
        {1300, false, 14, false},
        {3100, false, 15, true}}},
      {"once the viewer has not read for a second, every request is served",
       100,
       {{1000, true, 10, true},
        {5000, false, 500, false},
        {5000, false, 1010, true},
        {200, false, 1011, true}}},
      {"workers that continue the run keep it on when the viewer finds its frames read",
       100,
       {{1000, true, 10, true},
        {1100, false, 900, true},
        {5000, false, 1800, false},
        {1200, false, 1850, true},
        {5000, false, 2849, false},
        {5000, false, 2850, true}}},
      {"a movie without a frame step: every request served",
       0,
       {{1000, true, 10, true}, {5000, false, 11, true}, {200, false, 12, true}}},
      {"frames asked for alone: all served before the viewer reads",
       100,
       {{5000, false, 0, true, true}, {200, false, 1, true, true}}},
      {"frames asked for alone: after it, only the run's next one, however long it is still",
       100,
       {{1000, true, 10, true},
        {5000, false, 11, false, true},
        {900, false, 5000, false, true},
        {1100, false, 5001, true, true},
        {1200, false, 60000, true, true},
        {5000, false, 60001, true}}},
  };
  for (const run_case& c : cases) {
    vkr::reader_run run(c.frame_step);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const step& s = c.steps[i];
      if (s.viewer) {
        run.read(s.time, true, s.ms);
        continue;
      }
      const bool served = s.alone ? run.serves_alone(s.time) : run.serves(s.time, s.ms);
      EXPECT_EQ(served, s.served) << c.name << ", step " << i;
      // A refused request must leave the run alone. Were the refused 5000 recorded after the
      // viewer's 1000, the run would end at 5000 and 1100 would no longer follow it.
      if (served) run.read(s.time, false, s.ms);
    }
  }
}

TEST(reader_run, a_replaced_reader_serves_every_request_until_the_viewer_reads_again) {
  vkr::reader_run run(100);
  run.read(1000, true, 10);
  EXPECT_FALSE(run.serves(5000, 11));
  run.forget();
  // Only 2 ms after the viewer's read, but forget() dropped the viewer, so no run is active.
  EXPECT_TRUE(run.serves(5000, 12));
  run.read(2000, true, 13);
  EXPECT_FALSE(run.serves(5000, 14));
  EXPECT_TRUE(run.serves(2100, 14));
}

TEST(reader_run, a_read_under_way_counts_as_made_until_it_fails) {
  vkr::reader_run run(100);
  run.read(1000, true, 10);
  run.reading(1100, false, 11);  // a worker's
  // last() answers from a copy in which the pending read is done; the stored run still ends at
  // 1000.
  EXPECT_EQ(run.last(), 1100);
  EXPECT_TRUE(run.serves(1200, 12));
  EXPECT_TRUE(run.serves_alone(1200));
  // The pending read already covers 1100, and a frame must lie after the run's last one.
  EXPECT_FALSE(run.serves(1100, 12));
  run.read_failed();
  // The failure only drops the pending read, so the run ends at 1000 again and 1100 is once more
  // the next frame.
  EXPECT_EQ(run.last(), 1000);
  EXPECT_FALSE(run.serves(1200, 13));
  EXPECT_TRUE(run.serves(1100, 13));
  // The viewer's jump under way starts its run already.
  run.reading(3000, true, 14);
  EXPECT_TRUE(run.serves(3100, 15));
  EXPECT_FALSE(run.serves(1100, 15));
  run.read(3000, true, 16);
  EXPECT_EQ(run.last(), 3000);
  EXPECT_TRUE(run.serves(3100, 17));
  // A replaced reader has nothing under way.
  run.reading(3100, false, 18);
  // Drops the viewer along with the pending read, so 9000 is served although the viewer read just
  // 3 ms earlier.
  run.forget();
  EXPECT_TRUE(run.serves(9000, 19));
}

}  // namespace
