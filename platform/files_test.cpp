/*
 * Runs the file functions on real files in a scratch folder and checks error numbers, byte counts
 * and what is left on disk. Each test gets its own folder, made before the body and removed after
 * it, so nothing on disk carries over from one test to the next. Within a test the order matters:
 * a file is written and closed before it is read, and a rename decides what the later calls find.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace vkr::platform;

class files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number and the clock reading keep overlapping runs apart; in a shared folder one
    // TearDown would delete the other's files.
    dir_ = fs::temp_directory_path() /
           ("vkr_files_" + std::to_string(std::random_device{}()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(files, write_read_seek_and_size_with_a_non_ascii_name) {
  const std::string p = path("\xc3\xa9t\xc3\xa9.bin");
  file_handle out;
  ASSERT_EQ(out.open_write(p), 0);
  ASSERT_TRUE(out.write("0123456789", 10));
  ASSERT_EQ(out.close(), 0);

  file_handle in;
  ASSERT_EQ(in.open_read(p), 0);
  EXPECT_EQ(in.size(), 10);
  char buf[16] = {};
  EXPECT_EQ(in.read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // The first read left the position at 4, so two further is 6, and the 16-byte read that follows
  // finds just the four bytes at 6 to 9.
  EXPECT_EQ(in.seek(2, seek_origin::current), 6);
  EXPECT_EQ(in.read(buf, 16), 4);  // short only at the end
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(in.read(buf, 16), 0);
  EXPECT_EQ(in.seek(0, seek_origin::end), 10);
  EXPECT_EQ(in.seek(5, seek_origin::end), 15);  // past the end is allowed
  EXPECT_EQ(in.read(buf, 1), 0);
  EXPECT_EQ(in.seek(-1, seek_origin::begin), -1);
  EXPECT_EQ(in.last_error(), EINVAL);

  // Writing again replaces the contents.
  ASSERT_EQ(out.open_write(p), 0);
  // Two bytes over the old ten: the size of 2 checked below shows that opening for writing empties
  // the file instead of overwriting its start.
  ASSERT_TRUE(out.write("ab", 2));
  ASSERT_EQ(out.close(), 0);
  file_status st;
  ASSERT_EQ(stat_path(p, st), 0);
  EXPECT_TRUE(st.is_regular);
  EXPECT_FALSE(st.is_directory);
  EXPECT_EQ(st.size, 2);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_LE(std::abs(st.modified - now), 60);
}

TEST_F(files, backslashes_are_separators_and_errors_are_error_numbers) {
  fs::create_directories(dir_ / "sub");
  { std::ofstream(dir_ / "sub" / "a.txt") << "x"; }
  file_handle in;
  EXPECT_EQ(in.open_read(dir_.string() + "\\sub\\a.txt"), 0);
  EXPECT_EQ(file_handle().open_read(path("missing")), ENOENT);
  EXPECT_EQ(file_handle().open_read(path("sub")), EISDIR);
  // The explicit length 7 keeps the leading NUL in the string. Cut at that NUL, the path would
  // name the folder itself and give EISDIR, so EINVAL shows that the NUL was noticed.
  EXPECT_EQ(file_handle().open_read(path("sub") + std::string("\0/a.txt", 7)), EINVAL);
  file_status st;
  EXPECT_EQ(stat_path(path("sub"), st), 0);
  EXPECT_TRUE(st.is_directory);
  EXPECT_EQ(stat_path(path("missing"), st), ENOENT);

  std::FILE* f = open_stream(path("sub\\a.txt"), "rbS");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
  EXPECT_EQ(open_stream(path("sub"), "rb"), nullptr);
  EXPECT_EQ(open_stream(path("missing"), "rb"), nullptr);

  // A rename replaces the file of the new name.
  std::ofstream(path("sub/b.txt")) << "old";
  EXPECT_EQ(rename_path(path("sub/a.txt"), path("sub/b.txt")), 0);
  EXPECT_EQ(stat_path(path("sub/a.txt"), st), ENOENT);
  EXPECT_EQ(rename_path(path("sub/a.txt"), path("sub/c.txt")), ENOENT);
  EXPECT_EQ(remove_path(path("sub/b.txt")), 0);
  EXPECT_EQ(remove_path(path("sub/b.txt")), ENOENT);
}

TEST_F(files, list_folder_matches_without_case_and_sorts_folders_from_files) {
  fs::create_directories(dir_ / "shots");
  for (const char* n : {"a.EXR", "b.exr", "c.dpx", "[1].exr"}) std::ofstream(dir_ / n) << "x";
  fs::create_symlink(dir_ / "shots", dir_ / "link");

  std::vector<folder_entry> all;
  ASSERT_EQ(list_folder(dir_.string(), "*", all), 0);
  std::vector<std::string> folders, names;
  for (const auto& e : all) (e.is_folder ? folders : names).push_back(e.name);
  // Sorted because a directory has no fixed order; "[" comes before "a" in ASCII.
  std::sort(folders.begin(), folders.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folders, (std::vector<std::string>{".", "..", "link", "shots"}));
  EXPECT_EQ(names, (std::vector<std::string>{"[1].exr", "a.EXR", "b.exr", "c.dpx"}));

  std::vector<folder_entry> exr;
  ASSERT_EQ(list_folder(dir_.string(), "*.exr", exr), 0);
  // The three are a.EXR, despite its case, b.exr and [1].exr.
  EXPECT_EQ(exr.size(), 3u);

  // Starts with one entry to show that a failed listing leaves the caller's vector alone.
  std::vector<folder_entry> untouched(1);
  EXPECT_EQ(list_folder(path("missing"), "*", untouched), ENOENT);
  EXPECT_EQ(untouched.size(), 1u);
  std::string cwd;
  EXPECT_EQ(current_folder(cwd), 0);
  EXPECT_EQ(cwd, fs::current_path().string());
}

}  // namespace
