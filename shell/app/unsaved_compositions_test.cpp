#include "shell/app/unsaved_compositions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/diagnostics.h"
#include "shell/app/instance_commands.h"

namespace vkr::app {
namespace {

namespace fs = std::filesystem;

TEST(unsaved_compositions, keeps_newest_first_within_the_limit) {
  const fs::path folder = fs::temp_directory_path() / ("vkr_unsaved_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  // The "unsaved" folder does not exist yet; the first keep has to make it.
  unsaved_compositions list(folder.string() + "/unsaved/", 2);
  // Makes a writer that owns its text. The stream's state after the output becomes the result, so
  // a file that cannot be opened gives false.
  const auto writer = [](const std::string& text) {
    return [text](const std::string& path) { return bool(std::ofstream(path) << text); };
  };
  ASSERT_TRUE(list.keep("unnamed.vkrcomp", writer("one")));
  ASSERT_TRUE(list.keep("/p/shot.vkrcomp", writer("two")));
  // A copy, since the next keep changes the list. Index 1 is the older of two, the copy with
  // "one", which the third keep pushes out.
  const std::string first_path = list.entries()[1].path;
  ASSERT_TRUE(list.keep("unnamed.vkrcomp", writer("three")));
  ASSERT_EQ(list.entries().size(), 2u);
  EXPECT_EQ(list.entries()[0].name, "unnamed.vkrcomp");
  // The entry shows the name as it was given, folder included, although the file on disk uses only
  // its last part.
  EXPECT_EQ(list.entries()[1].name, "/p/shot.vkrcomp");
  EXPECT_NE(list.entries()[0].path, list.entries()[1].path);
  EXPECT_FALSE(fs::exists(first_path));
  std::ifstream kept(list.entries()[0].path);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "three");

  // A failed write lists nothing and leaves no file.
  EXPECT_FALSE(list.keep("x.vkrcomp", [](const std::string& path) {
    // The temporary stream closes at the end of this statement, so a real file exists when the
    // writer reports failure.
    std::ofstream(path) << "partial";
    return false;
  }));
  EXPECT_EQ(list.entries().size(), 2u);
  // Counts the files themselves: neither the displaced copy nor the partial one may remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "unsaved"), fs::directory_iterator{}), 2);

  // Copied because forget erases the entry that holds the string, and the path is needed
  // afterwards.
  const std::string gone = list.entries()[0].path;
  list.forget(gone);
  EXPECT_EQ(list.entries().size(), 1u);
  EXPECT_FALSE(fs::exists(gone));
  fs::remove_all(folder);
}

TEST(instance_commands, new_copy_runs_the_program_itself) {
  command_registry commands(
      [](std::string_view key) { return std::u16string(key.begin(), key.end()); });
  std::string started;
  // Starts at a value other than 0, so the check for no arguments fails if the start function is
  // not called.
  std::size_t argument_count = 99;
  register_instance_commands(
      commands, [&](const std::string& program, const std::vector<std::string>& arguments) {
        started = program;
        argument_count = arguments.size();
        return 0;
      });
  EXPECT_TRUE(commands.execute_command("launch_new_instance"));
  // On Linux this link leads to the running executable, here the test program.
  EXPECT_EQ(started, fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(argument_count, 0u);
  for (const char* name : {"attach", "use_existing_window", "attach_nf"})
    EXPECT_TRUE(commands.execute_command(name)) << name;

  // Registering again puts a start function in place whose result, 2, stands for a failed start.
  register_instance_commands(commands,
                             [](const std::string&, const std::vector<std::string>&) { return 2; });
  // Raised for the message to be printed, and lowered again below so that later tests are not
  // affected.
  raise_verbosity();
  ::testing::internal::CaptureStderr();
  commands.execute_command("launch_new_instance");
  const std::string err = ::testing::internal::GetCapturedStderr();
  lower_verbosity();
  EXPECT_NE(err.find("Cannot start a new copy"), std::string::npos) << err;
}

}  // namespace
}  // namespace vkr::app
