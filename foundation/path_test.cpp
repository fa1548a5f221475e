/*
 * Checks the path helpers on Windows and POSIX spellings: one table drives the splitter and its
 * four single-part accessors, and literal cases pin separator handling and path_full.
 */
#include "foundation/path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(path, split_table) {
  struct {
    std::string path, dir, stem, ext;
  } cases[] = {
      {"C:\\shots\\a.0001.exr", "C:\\shots\\", "a.0001", ".exr"},
      {"/mnt/x/b.dpx", "/mnt/x/", "b", ".dpx"},
      {"mixed/sub\\c", "mixed/sub\\", "c", ""},
      {"D:name.tif", "D:", "name", ".tif"},
      {"dir/", "dir/", "", ""},
      {".hidden", "", ".hidden", ""},
      {"..", "", "..", ""},
      {"file.", "", "file", "."},
      {"a.b.c", "", "a.b", ".c"},
      {"1:x", "", "1:x", ""},
  };
  for (const auto& c : cases) {
    std::string d, s, e;
    // d, s and e are outputs that together rebuild the path, since the directory keeps its
    // separator and the extension its dot.
    path_split(c.path, d, s, e);
    EXPECT_EQ(d, c.dir) << c.path;
    EXPECT_EQ(s, c.stem) << c.path;
    EXPECT_EQ(e, c.ext) << c.path;
    EXPECT_EQ(path_directory(c.path), c.dir);
    EXPECT_EQ(path_stem(c.path), c.stem);
    EXPECT_EQ(path_extension(c.path), c.ext);
    EXPECT_EQ(path_filename(c.path), c.stem + c.ext);
  }
}

TEST(path, separators) {
  EXPECT_EQ(path_with_separator("", '/'), "/");
  EXPECT_EQ(path_with_separator("a\\", '/'), "a\\");
  EXPECT_EQ(path_with_separator("a", '/'), "a/");
  EXPECT_EQ(path_add_backslash("a"), "a\\");
  // One call removes one trailing separator, so the first slash stays.
  EXPECT_EQ(path_strip_separator("a//"), "a/");
  EXPECT_EQ(path_strip_separator("a\\"), "a");
  EXPECT_EQ(path_strip_separator(""), "");
  EXPECT_EQ(path_to_backslashes("a/b\\c/"), "a\\b\\c\\");
}

TEST(path, full_resolves_against_the_current_folder) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(path_full("/a/./b/../c"), "/a/c");
  // The third ".." has nothing left to remove and stops at the root, which leaves /d.
  EXPECT_EQ(path_full("\\a\\b\\..\\..\\..\\d"), "/d");
  EXPECT_EQ(path_full("x/y.exr"), cwd + "/x/y.exr");
  EXPECT_EQ(path_full("/a/b/"), "/a/b/");
}

}  // namespace
