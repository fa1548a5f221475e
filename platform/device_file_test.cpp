// Tests of the device stream file: FIFOs with and without a reader, slow and vanished
// readers, plain files and folders.
#include "platform/device_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vkr::platform {
namespace {

class device_file_test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vkr_device_file_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string fifo() {
    const std::string path = (folder_ / "dv-ütf.fifo").string();
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  std::filesystem::path folder_;
};

TEST_F(device_file_test, fifo_without_reader_fails_at_once) {
  device_file f;
  EXPECT_EQ(f.open(fifo()), ENXIO);
  EXPECT_FALSE(f.is_open());
}

TEST_F(device_file_test, fifo_reader_receives_the_bytes) {
  const std::string path = fifo();
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  device_file f;
  ASSERT_EQ(f.open(path), 0);
  const std::vector<unsigned char> data = {1, 2, 3, 4, 5};
  EXPECT_EQ(f.write(data.data(), 5, 100), 0);
  unsigned char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  EXPECT_EQ(got[4], 5);
  ::close(reader);
}

TEST_F(device_file_test, slow_and_vanished_readers_end_the_write) {
  const std::string path = fifo();
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  device_file f;
  ASSERT_EQ(f.open(path), 0);
  // More than a pipe holds, and nobody reads: the bounded wait gives up.
  const std::vector<unsigned char> frame(4 << 20, 7);
  EXPECT_EQ(f.write(frame.data(), static_cast<std::int64_t>(frame.size()), 30), ETIMEDOUT);
  // The reader goes away: the write reports it and the process lives on.
  ::close(reader);
  EXPECT_EQ(f.write(frame.data(), 16, 30), EPIPE);
  EXPECT_EQ(f.write(frame.data(), 16, 30), EPIPE);
}

TEST_F(device_file_test, plain_files_are_emptied_and_folders_refused) {
  const std::string file = (folder_ / "out.dv").string();
  std::ofstream(file) << "old contents";
  device_file f;
  ASSERT_EQ(f.open(file), 0);
  EXPECT_EQ(f.write("ab", 2, 10), 0);
  f.close();
  EXPECT_EQ(std::filesystem::file_size(file), 2u);
  EXPECT_EQ(f.open(folder_.string()), EISDIR);
  EXPECT_EQ(f.open(""), EINVAL);
  EXPECT_EQ(f.write("ab", 2, 10), EBADF);
}

}  // namespace
}  // namespace vkr::platform
