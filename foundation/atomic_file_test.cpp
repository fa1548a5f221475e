/*
 * Checks on a real file system that a save either replaces a file completely or leaves it alone.
 * The fixture gives each test its own folder with one file holding "old contents"; a test then
 * saves through the io functions and looks at the contents, the permissions and the number of
 * folder entries. That number matters as much as the contents, since it reveals a temporary file
 * left behind. The failures come from a throwing writer, a missing commit, a missing folder and a
 * size limit on files.
 */
#include "foundation/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "foundation/io_exception.h"

namespace {

namespace fs = std::filesystem;

struct atomic_fixture : ::testing::Test {
  fs::path root;
  std::string path;

  atomic_fixture() {
    // The process id and the test name keep runs in parallel from sharing a folder.
    root = fs::temp_directory_path() /
           ("vkr_atomic_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    // The name holds a blank and a non-ASCII character, so each test also covers such paths.
    path = (root / "settings \xc3\xa9.dat").string();
    std::ofstream(path, std::ios::binary) << "old contents";
  }
  ~atomic_fixture() override { fs::remove_all(root); }

  static std::string text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(root), {}));
  }
};

TEST_F(atomic_fixture, a_save_replaces_the_file_and_keeps_its_permissions) {
  ::chmod(path.c_str(), 0640);
  io::save_text_file_atomically(path, [](std::ostream& out) { out << "new " << 42; });
  EXPECT_EQ(text(path), "new 42");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps only the permission bits, as st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), 1u);

  // A new file gets the permissions of the process's creation mask.
  const std::string fresh = (root / "fresh.bin").string();
  const mode_t mask = ::umask(022);
  io::save_file_atomically(fresh, [](io::binary_writer& out) { out.write("\x01\x02", 2); });
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(text(fresh), "\x01\x02");
}

TEST_F(atomic_fixture, a_writer_that_fails_leaves_the_old_file_whole) {
  EXPECT_THROW(io::save_file_atomically(path,
                                        [](io::binary_writer& out) {
                                          out.write("partial", 7);
                                          throw std::runtime_error("the writer failed");
                                        }),
               std::runtime_error);
  EXPECT_EQ(text(path), "old contents");
  EXPECT_EQ(entries(), 1u);
  // Not committed: nothing changes either.
  {
    io::atomic_file file(path);
    file.write("dropped", 7);
  }
  EXPECT_EQ(text(path), "old contents");
  EXPECT_EQ(entries(), 1u);
  EXPECT_THROW(io::atomic_file((root / "no folder" / "x").string()), io::open_error);
}

// The disk runs full in the middle of the save: a file-size limit makes the writes fail
// as ENOSPC would, without a special file system.
TEST_F(atomic_fixture, a_full_disk_leaves_the_old_file_whole) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; when it is ignored, the write over the limit fails with
  // an error instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    io::save_file_atomically(path, [](io::binary_writer& out) {
      const std::string block(1000, 'x');
      // 100 blocks of 1000 bytes make 100000, far over the 4096 allowed.
      for (int i = 0; i < 100; ++i) out.write(block.data(), 1000);
    });
  } catch (const io::write_error&) {
    threw = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  // Checked only after the limit and the handler are restored, so they do not affect later tests.
  EXPECT_TRUE(threw);
  EXPECT_EQ(text(path), "old contents");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(atomic_fixture, a_linked_file_is_replaced_and_the_link_stays) {
  const fs::path link = root / "link.dat";
  fs::create_symlink(path, link);
  io::save_text_file_atomically(link.string(), [](std::ostream& out) { out << "through"; });
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(text(path), "through");
  // Two entries are the target and the link.
  EXPECT_EQ(entries(), 2u);
}

}  // namespace
