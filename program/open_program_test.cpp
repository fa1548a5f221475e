// What the program opens from its command line, as a user starts it: forced sequences,
// folders, and where the transport's end puts the play head.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/format.h"
#include "foundation/image.h"
#include "program/program_test_kit.h"

namespace {

using namespace vkr::testing::program;
namespace fs = std::filesystem;

// Numbers the files from 1, so a count of 3 gives a_0001.png, a_0002.png and a_0003.png, each 4 by
// 3 pixels in one flat colour. The tests rely on these names to pass a single frame and have its
// neighbours found.
void write_frames(const fs::path& folder, int count) {
  fs::create_directories(folder);
  for (int f = 1; f <= count; ++f) {
    img::image picture("BGR", 8, 4, 3);
    picture.fill_bgra(40, 80, 120, 0);
    char name[32];
    std::snprintf(name, sizeof name, "a_%04d.png", f);
    img::export_image(picture, (folder / name).c_str());
  }
}

// Runs the program without a display on the arguments, then --exit; its output.
std::string run(const program_home& home, std::vector<std::string> args, const char* name) {
  args.push_back("--exit");
  // The empty display is what keeps the run without a window. The name selects NAME.out in the
  // home, which is truncated at each start, so two runs in one test take different names to keep
  // both outputs.
  const started s = start_program(home, args, "", name);
  EXPECT_GT(s.pid, 0);
  // wait_exit gives -1 for a program killed after 30 seconds or ended by a signal, so 0 means it
  // ended by itself. The output is read only after that, when it is complete.
  EXPECT_EQ(wait_exit(s, 30000), 0);
  return s.text();
}

TEST(open_program, a_forced_sequence_without_files_opens_one_entry) {
  program_home home;
  fs::create_directories(home.root / "empty");
  // Only the folder is made; the frame named here is never written.
  const std::string frame = (home.root / "empty" / "a_0001.png").string();
  const std::string out = run(home,
                              {frame, "--force_sequence", "--print_field=global:layer_count",
                               "--print_field=1:name", "--print_field=1:path"},
                              "forced");
  EXPECT_EQ(out.find("Path contains no images"), std::string::npos) << out;
  EXPECT_NE(out.find("global:layer_count=1"), std::string::npos) << out;
  // The path ends at the folder and its slash, without the frame's name.
  EXPECT_NE(out.find("1:path=" + (home.root / "empty").string() + "/\n"), std::string::npos) << out;

  // Once its files exist a forced sequence lists them all.
  write_frames(home.root / "shots", 3);
  // Starts from the middle frame: a length of 3 shows that the one before it is listed too.
  const std::string listed = run(home,
                                 {(home.root / "shots" / "a_0002.png").string(), "--force_sequence",
                                  "--print_field=global:layer_count", "--print_field=1:length"},
                                 "forced_existing");
  EXPECT_NE(listed.find("global:layer_count=1"), std::string::npos) << listed;
  EXPECT_NE(listed.find("1:length=3"), std::string::npos) << listed;
}

TEST(open_program, a_folder_opens_as_a_sequence_under_slashes) {
  program_home home;
  write_frames(home.root / "shots", 4);
  const std::string out =
      run(home, {(home.root / "shots").string(), "--print_field=1:path", "--print_field=1:length"},
          "folder");
  EXPECT_NE(out.find("1:path=" + (home.root / "shots").string() + "/\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1:length=4"), std::string::npos) << out;
  EXPECT_EQ(out.find('\\'), std::string::npos) << out;

  fs::create_directories(home.root / "nothing");
  const std::string empty = run(home, {(home.root / "nothing").string()}, "empty_folder");
  EXPECT_NE(empty.find("\"" + (home.root / "nothing").string() + "/*\""), std::string::npos)
      << empty;
  EXPECT_EQ(empty.find('\\'), std::string::npos) << empty;
}

TEST(open_program, the_end_goes_to_the_last_frame_of_the_work_area) {
  program_home home;
  write_frames(home.root / "shots", 48);
  const std::string first = (home.root / "shots" / "a_0001.png").string();
  const std::string out = run(home, {first, "--last_frame", "--print_field=global:frame"}, "end");
  // Frames count from 0 although the files count from 1, so 48 files end at 47. The newline keeps
  // a longer number such as 470 from matching.
  EXPECT_NE(out.find("global:frame=47\n"), std::string::npos) << out;

  // A work area of one frame: the end is its only frame.
  const std::string one = run(home,
                              {first, "--global:work_area_in=10", "--global:work_area_out=11",
                               "--last_frame", "--print_field=global:frame"},
                              "end_one");
  // The out point is exclusive: in 10 and out 11 leave frame 10 alone, and the end is out minus
  // one.
  EXPECT_NE(one.find("global:frame=10\n"), std::string::npos) << one;
}

}  // namespace
