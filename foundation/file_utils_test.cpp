/*
 * Checks the path queries, opening, deletion and pattern listing against a small directory built
 * afresh for each test. Its entries are chosen to be awkward: a folder named like an image, an
 * upper-case extension and a name outside ASCII. Paths that do not exist are tried as well, since
 * these functions answer them with a return value or ignore them.
 */
#include "foundation/file_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

class file_utils : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vkr_file_utils_" + std::to_string(std::random_device{}()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Also creates the parent directory. The folder's name matches "*.exr", so only its type can
    // keep it out of a list of files.
    fs::create_directories(dir_ / "sub.exr");
    for (const char* n : {"A.EXR", "b.exr", "c.dpx", "\xc3\xa9t\xc3\xa9.exr"})
      std::ofstream(dir_ / n) << "x";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(file_utils, queries_and_open_by_utf8_path) {
  const std::string f = (dir_ / "\xc3\xa9t\xc3\xa9.exr").string();
  EXPECT_TRUE(is_file(f));
  EXPECT_FALSE(is_directory(f));
  EXPECT_TRUE(is_directory((dir_ / "sub.exr").string()));
  EXPECT_FALSE(is_file((dir_ / "sub.exr").string()));
  EXPECT_FALSE(is_file((dir_ / "none").string()));
  EXPECT_EQ(file_time((dir_ / "none").string()), 0);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A minute of slack covers coarse file times and a slow run.
  EXPECT_LE(std::abs(file_time(f) - now), 60);

  std::FILE* in = fopen_utf8(f, "rbS");
  ASSERT_NE(in, nullptr);
  std::fclose(in);
  EXPECT_EQ(fopen_utf8((dir_ / "none").string(), "rb"), nullptr);
  remove_file(f);
  EXPECT_FALSE(is_file(f));
  remove_file(f);  // already gone: ignored
  sleep_ms(0);
  // Taken as unsigned, -5 would be a wait of weeks, so a missing guard would hang the test here.
  sleep_ms(-5);
}

TEST_F(file_utils, list_directory_by_pattern) {
  std::vector<std::string> files, folders;
  ASSERT_EQ(list_directory(dir_.string(), "*", &files, &folders), 0);
  // The listing comes in file-system order, so it is sorted before comparing; bytes compare as
  // unsigned, which puts the accented name last.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(files, (std::vector<std::string>{"A.EXR", "b.exr", "c.dpx", "\xc3\xa9t\xc3\xa9.exr"}));
  EXPECT_EQ(folders, (std::vector<std::string>{".", "..", "sub.exr"}));

  std::vector<std::string> exr;
  // The trailing backslash must work as a separator. The null folder list drops "sub.exr" although
  // it matches, and "A.EXR" matches because case is ignored.
  ASSERT_EQ(list_directory(dir_.string() + "\\", "*.exr", &exr, nullptr), 0);
  std::sort(exr.begin(), exr.end());
  EXPECT_EQ(exr, (std::vector<std::string>{"A.EXR", "b.exr", "\xc3\xa9t\xc3\xa9.exr"}));

  // One vector serves as both lists, so an entry added to either on failure would change its size.
  std::vector<std::string> kept{"x"};
  EXPECT_NE(list_directory((dir_ / "none").string(), "*", &kept, &kept), 0);
  EXPECT_EQ(kept.size(), 1u);
}

}  // namespace
