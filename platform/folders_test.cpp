/*
 * Checks the mapping from folder numbers to paths with a made-up environment, so the results do
 * not depend on the user's own folders. The fixture points HOME into a temporary tree and answers
 * variable lookups from a map, which the tests change between calls to reach the fallbacks. Tests
 * of creation and of the user-dirs file work on real folders in that tree, and the last test alone
 * uses the environment of the running process.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace vkr::platform;
namespace fs = std::filesystem;

// A made-up home below a fresh temporary folder.
struct folder_fixture : ::testing::Test {
  fs::path root;
  std::map<std::string, std::string> vars;
  folder_environment env;

  folder_fixture() {
    root = fs::temp_directory_path() /
           ("vkr_folders_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The process id can come round again, so leftovers of an earlier run that did not finish are
    // cleared first.
    fs::remove_all(root);
    fs::create_directories(root / "home");
    vars["HOME"] = (root / "home").string();
    // Looks in vars at each call, so a test can change a variable without rebuilding env. It
    // captures this, which ties env to the life of the fixture.
    env.variable = [this](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    // Serves as text and need not exist, since folders below the program folder are put together
    // without touching the disk.
    env.program_folder = "/opt/velkaro/bin/";
    env.account_home = (root / "account").string();
  }
  ~folder_fixture() override { fs::remove_all(root); }

  std::string folder(int id, bool create = false) {
    // The marker shows whether a failed call wrote to path: "false:unchanged" means it did not,
    // while "false:" with a folder means it left the base folder there.
    std::string path = "unchanged";
    if (!standard_folder(id, create, path, env)) return "false:" + path;
    return path;
  }
  std::string home() const { return (root / "home").string(); }
};

TEST_F(folder_fixture, the_numbered_folders_with_defaults) {
  const std::string h = home();
  const struct {
    int id;
    std::string path;
  } cases[] = {
      {0, "/opt/velkaro/bin/config/"},   {1, "/opt/velkaro/bin/user/"},
      {2, h + "/Documents/Velkaro/"},    {3, "/opt/velkaro/bin/httpdocs/"},
      {4, h + "/.local/state/velkaro/"}, {5, h + "/.config/velkaro/"},
      {6, h + "/.local/state/velkaro/"}, {7, h + "/.local/share/velkaro/"},
      {8, "/opt/velkaro/bin/"},          {9, "/tmp/"},
      {10, "/opt/velkaro/bin/LUTs/"},    {11, "/opt/velkaro/bin/scripts/after_save/"},
      {12, "false:unchanged"},           {-1, "false:unchanged"},
  };
  for (const auto& c : cases) EXPECT_EQ(folder(c.id), c.path) << c.id;
  // Asking without create makes nothing.
  EXPECT_FALSE(fs::exists(h + "/.local"));
  EXPECT_FALSE(fs::exists(h + "/.config"));
}

TEST_F(folder_fixture, xdg_variables_and_tmpdir_are_taken_when_absolute) {
  // The doubled slash shows that trailing slashes are reduced to one before the subfolder is
  // added.
  vars["XDG_CONFIG_HOME"] = "/cfg//";
  vars["XDG_STATE_HOME"] = "/state";
  vars["XDG_DATA_HOME"] = "relative/data";  // not absolute: ignored
  vars["TMPDIR"] = "/var/tmp/x/";
  EXPECT_EQ(folder(5), "/cfg/velkaro/");
  EXPECT_EQ(folder(4), "/state/velkaro/");
  EXPECT_EQ(folder(7), home() + "/.local/share/velkaro/");
  EXPECT_EQ(folder(9), "/var/tmp/x/");
  vars["TMPDIR"] = "tmp";
  EXPECT_EQ(folder(9), "/tmp/");
  vars["TMPDIR"] = "";
  EXPECT_EQ(folder(9), "/tmp/");
}

TEST_F(folder_fixture, home_falls_back_to_the_account_and_then_fails) {
  vars["HOME"] = "not/absolute";
  EXPECT_EQ(folder(5), (root / "account").string() + "/.config/velkaro/");
  env.account_home.clear();
  EXPECT_EQ(folder(5), "false:unchanged");
  // The documents folder has no variable of its own to fall back on, so it fails along with the
  // home.
  EXPECT_EQ(folder(2), "false:unchanged");
  // An XDG variable still serves without a home.
  vars["XDG_STATE_HOME"] = "/state";
  EXPECT_EQ(folder(6), "/state/velkaro/");
  // The program's folders need the program's path.
  env.program_folder.clear();
  EXPECT_EQ(folder(0), "false:unchanged");
  EXPECT_EQ(folder(8), "false:unchanged");
  // A relative program folder is refused in the same way as an empty one.
  env.program_folder = "bin/";
  EXPECT_EQ(folder(8), "false:unchanged");
}

TEST_F(folder_fixture, create_makes_private_folders_only_where_asked) {
  const std::string h = home();
  // The fresh home has no .local, so this call makes .local, .local/state and velkaro in turn. The
  // mode of the first is checked below as well, to cover the folders made on the way.
  EXPECT_EQ(folder(6, true), h + "/.local/state/velkaro/");
  struct stat st;
  ASSERT_EQ(::stat((h + "/.local/state/velkaro").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((h + "/.local").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Already there is no failure.
  EXPECT_EQ(folder(4, true), h + "/.local/state/velkaro/");
  EXPECT_EQ(folder(5, true), h + "/.config/velkaro/");
  EXPECT_TRUE(fs::is_directory(h + "/.config/velkaro"));
  // The documents folder is never made, even when asked.
  EXPECT_EQ(folder(2, true), h + "/Documents/Velkaro/");
  EXPECT_FALSE(fs::exists(h + "/Documents"));
  // create is ignored for the program's folders, so this succeeds without writing below /opt.
  EXPECT_EQ(folder(0, true), "/opt/velkaro/bin/config/");
}

TEST_F(folder_fixture, a_failed_creation_leaves_the_base_folder) {
  const std::string h = home();
  // With the base already there, the first creation step succeeds and the second meets the file
  // named velkaro. mkdir reports that as existing, and stat then shows that it is no folder.
  fs::create_directories(h + "/.local/share");
  std::ofstream(h + "/.local/share/velkaro") << "a file in the way";
  EXPECT_EQ(folder(7, true), "false:" + h + "/.local/share/");
  // A base that cannot be made at all.
  std::ofstream(h + "/.config") << "a file in the way";
  // Here the base itself fails, yet path holds it all the same because it is set before the first
  // creation step.
  EXPECT_EQ(folder(5, true), "false:" + h + "/.config/");
}

TEST_F(folder_fixture, documents_follow_the_user_dirs_file) {
  const std::string h = home();
  fs::create_directories(h + "/.config");
  // The accepted forms are a path below $HOME, an absolute path, $HOME alone and escaped quotes.
  // The relative, unclosed, commented and unrelated lines fall back to Documents in the home.
  const struct {
    std::string line;
    std::string path;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"", h + "/Papiere/Velkaro/"},
      {"  XDG_DOCUMENTS_DIR=\"/srv/docs/\"", "/srv/docs/Velkaro/"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", h + "/Velkaro/"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", h + "/My \"Docs\"/Velkaro/"},
      {"XDG_DOCUMENTS_DIR=\"relative\"", h + "/Documents/Velkaro/"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/unclosed", h + "/Documents/Velkaro/"},
      {"# XDG_DOCUMENTS_DIR=\"/commented\"", h + "/Documents/Velkaro/"},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"", h + "/Documents/Velkaro/"},
  };
  for (const auto& c : cases) {
    // The temporary stream empties the file of the previous case and closes at the end of the
    // statement, so the lookup that follows reads a complete file.
    std::ofstream(h + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                 << c.line << "\n";
    EXPECT_EQ(folder(2), c.path) << c.line;
  }
  // The file lies in XDG_CONFIG_HOME.
  vars["XDG_CONFIG_HOME"] = (root / "elsewhere").string();
  EXPECT_EQ(folder(2), h + "/Documents/Velkaro/");
}

TEST(folders, the_process_environment_knows_the_program) {
  std::string path;
  ASSERT_TRUE(standard_folder(folder_program, false, path));
  EXPECT_EQ(path.back(), '/');
  // Holds only while the test program has this file name, since the folder is that of the running
  // executable.
  EXPECT_TRUE(fs::exists(path + "vkr_platform_tests"));
  ASSERT_TRUE(standard_folder(folder_temporary, false, path));
  EXPECT_EQ(path.back(), '/');
}

}  // namespace
