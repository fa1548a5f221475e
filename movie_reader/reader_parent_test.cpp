// The client's readers forked by the resident parent of their program: none before a
// forked reader's first picture, then every reader, replacements included, a child of ours
// that serves its movie, reports its pictures and is replaced as one started by its exec;
// a parent that is killed is bypassed and started anew after the next first picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "movie_reader/test_movies.h"
#include "platform/fork_server.h"
#include "sources/qt_context.h"

namespace {

using reader_start = qt_context::reader_start;

// Readers of a test pattern at 25 frames a second, 8 x 4 pixels; frame n is at movie time
// 24 n.
constexpr const char* small_pattern =
    "width=8\nheight=4\nduration=6000\ntime_scale=600\nframe_rate=25\n";

bool shows_frame(const img::image& image, int n) {
  return image.width == 8 && image.planes[2][0] == n;
}

long long ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
      .count();
}

std::string command_line(pid_t id) {
  std::ifstream in("/proc/" + std::to_string(id) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  for (char& c : all)
    if (c == '\0') c = ' ';
  while (!all.empty() && all.back() == ' ') all.pop_back();
  return all;
}

pid_t parent_of(pid_t id) {
  std::ifstream in("/proc/" + std::to_string(id) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  char state = 0;
  pid_t parent = -1;
  std::istringstream(stat.substr(end + 1)) >> state >> parent;
  return parent;
}

std::string name_of(pid_t id) {
  std::ifstream in("/proc/" + std::to_string(id) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The program's parent once it serves, within 20 s; -1 when it does not.
pid_t serving_parent(const std::string& program, pid_t other_than = -1) {
  for (const auto began = std::chrono::steady_clock::now(); ms_since(began) < 20000;) {
    const qt_context::reader_parent_state p = qt_context::reader_parent(program);
    if (p.id > 0 && p.id != other_than && p.ready) return p.id;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

void wait_while_starting(const qt_context& movie) {
  for (const auto began = std::chrono::steady_clock::now();
       movie.starting() && ms_since(began) < 10000;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(reader_parent, later_readers_are_forked_children_of_ours_that_read_report_and_are_replaced) {
  if (!vkr::platform::fork_server::available())
    GTEST_SKIP() << "this build starts every reader by its exec";
  const std::string program = vkr::testing::movhost_program();
  const vkr::testing::fixture_folder folder;
  const auto open = [&](const std::string& name, const std::string& lines, reader_start how) {
    std::int32_t error = 1;
    auto movie = qt_context::open_program(program, folder.pattern(name, small_pattern + lines),
                                          error, {}, how);
    EXPECT_EQ(error, 0) << name;
    return movie;
  };
  img::image image;

  // Readers that start by their exec never start a parent, nor does a forked one before its
  // first picture.
  auto by_exec = open("exec.txt", "", reader_start::exec);
  ASSERT_TRUE(by_exec);
  ASSERT_TRUE(qt_context::read_frame_at(by_exec, 0, image));
  auto first = open("first.txt", "", reader_start::forked);
  ASSERT_TRUE(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(qt_context::reader_parent(program).id, -1);
  // The first reader is started by its exec: its command line names the movie.
  EXPECT_NE(command_line(first->process_id()).find("first.txt"), std::string::npos);

  ASSERT_TRUE(qt_context::read_frame_at(first, 0, image));
  const pid_t parent = serving_parent(program);
  ASSERT_GT(parent, 0);
  EXPECT_EQ(parent_of(parent), ::getpid());
  EXPECT_EQ(name_of(parent).substr(name_of(parent).size() - 7), " parent") << name_of(parent);

  // Forked: a child of ours running the parent's image, without the movie on its command
  // line. Its pictures are reported: a frame that takes 3 s of slow work, a picture every
  // 100 ms, is not taken for a stuck reader.
  auto slow = open("slow.txt", "decode_work_ms=3000\nslow_from_frame=1\nwork_frames=30\n",
                   reader_start::forked);
  ASSERT_TRUE(slow);
  const pid_t forked = slow->process_id();
  EXPECT_EQ(parent_of(forked), ::getpid());
  EXPECT_EQ(command_line(forked), program);
  EXPECT_NE(name_of(forked), name_of(parent));
  ASSERT_TRUE(qt_context::read_frame_at(slow, 0, image) && shows_frame(image, 0));
  testing::internal::CaptureStderr();
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(qt_context::read_frame_at(slow, 24, image) && shows_frame(image, 1));
  EXPECT_GE(ms_since(asked), 3000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(slow->process_id(), forked);

  // One that stalls is killed and replaced by another forked reader.
  auto stalls = open("stalls.txt", "stall_at_frame=1\n", reader_start::forked);
  ASSERT_TRUE(stalls);
  const pid_t stalled = stalls->process_id();
  ASSERT_TRUE(qt_context::read_frame_at(stalls, 0, image));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(qt_context::read_frame_at(stalls, 24, image));
  wait_while_starting(*stalls);
  EXPECT_TRUE(qt_context::read_frame_at(stalls, 240, image) && shows_frame(image, 10));
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("The movie reader was started again"), std::string::npos) << told;
  const pid_t replacement = stalls->process_id();
  EXPECT_NE(replacement, stalled);
  EXPECT_EQ(parent_of(replacement), ::getpid());
  EXPECT_EQ(command_line(replacement), program);

  // A parent that is killed: the next reader starts by its exec, and its first picture
  // starts a new parent.
  ASSERT_EQ(::kill(parent, SIGKILL), 0);
  auto after = open("after.txt", "", reader_start::forked);
  ASSERT_TRUE(after);
  EXPECT_NE(command_line(after->process_id()).find("after.txt"), std::string::npos);
  EXPECT_EQ(parent_of(after->process_id()), ::getpid());
  EXPECT_NE(::kill(parent, 0), 0);  // reaped
  ASSERT_TRUE(qt_context::read_frame_at(after, 48, image) && shows_frame(image, 2));
  const pid_t second_parent = serving_parent(program, parent);
  EXPECT_GT(second_parent, 0);
  auto last = open("last.txt", "", reader_start::forked);
  ASSERT_TRUE(last);
  EXPECT_EQ(command_line(last->process_id()), program);
  EXPECT_TRUE(qt_context::read_frame_at(last, 72, image) && shows_frame(image, 3));
}

}  // namespace
