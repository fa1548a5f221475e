// Folder change notification: writes, renames and removals are seen once, polling never
// blocks, and folders that cannot be watched give an empty watch.
#include "platform/folder_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using vkr::platform::folder_watch_changed;
using vkr::platform::open_folder_watch;

namespace {

struct watched_folder {
  fs::path dir = fs::temp_directory_path() / ("vkr_watch_" + std::to_string(::getpid()));
  watched_folder() { fs::create_directories(dir); }
  ~watched_folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write(const std::string& name) { std::ofstream(dir / name) << "x"; }
};

}  // namespace

TEST(FolderWatch, SeesChangesOnce) {
  watched_folder folder;
  std::shared_ptr<void> watch = open_folder_watch(folder.dir.string());
  ASSERT_TRUE(watch);
  EXPECT_FALSE(folder_watch_changed(watch));

  folder.write("f.0001.exr");
  EXPECT_TRUE(folder_watch_changed(watch));
  EXPECT_FALSE(folder_watch_changed(watch));

  fs::rename(folder.dir / "f.0001.exr", folder.dir / "f.0002.exr");
  EXPECT_TRUE(folder_watch_changed(watch));

  // a subfolder's files are not watched
  fs::create_directories(folder.dir / "sub");
  EXPECT_TRUE(folder_watch_changed(watch));
  std::ofstream(folder.dir / "sub" / "a") << "x";
  EXPECT_FALSE(folder_watch_changed(watch));

  // copies share the watch: one change, seen by whichever polls first
  std::shared_ptr<void> copy = watch;
  folder.write("f.0003.exr");
  EXPECT_TRUE(folder_watch_changed(copy));
  EXPECT_FALSE(folder_watch_changed(watch));

  // the folder goes: seen once, then quiet
  fs::remove_all(folder.dir);
  EXPECT_TRUE(folder_watch_changed(watch));
  EXPECT_FALSE(folder_watch_changed(watch));
}

TEST(FolderWatch, UnwatchableFolders) {
  watched_folder folder;
  folder.write("file");
  for (const std::string& path :
       {(folder.dir / "missing").string(), (folder.dir / "file").string(), std::string()})
    EXPECT_FALSE(open_folder_watch(path)) << path;
  std::shared_ptr<void> none;
  EXPECT_FALSE(folder_watch_changed(none));
  // backslashes separate too
  std::string mixed = folder.dir.string();
  mixed.replace(mixed.rfind('/'), 1, "\\");
  EXPECT_TRUE(open_folder_watch(mixed));
}
