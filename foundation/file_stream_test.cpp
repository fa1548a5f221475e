/*
 * Writes small files through both stream classes, reads them back through one shared template, and
 * checks the exceptions for missing files, bad seeks and a full device. Each test works in its own
 * temporary directory, created before it and deleted after it. The shared template fixes what the
 * two classes have in common: short reads at the end, and skips that may pass it.
 */
#include "foundation/file_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/io_exception.h"

namespace {

namespace fs = std::filesystem;

class file_stream : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number and a clock reading keep test processes running at the same time out of each
    // other's directory.
    dir_ = fs::temp_directory_path() /
           ("vkr_file_stream_" + std::to_string(std::random_device{}()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// Expects a file holding "abcdefg". The extra arguments go to the constructor after the path: a
// mode string for io::file, false for io::llfile.
template <class Stream, class... Open>
void check_write_skip_read(const std::string& p, Open... read_mode) {
  char buf[8] = {};
  Stream in(p, read_mode...);
  EXPECT_STREQ(in.name(), p.c_str());
  EXPECT_EQ(in.read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(in.read(buf, 0), 0);
  // Passes over "de", so the next read finds only "fg" and returns 2 of the 8 bytes asked for.
  EXPECT_EQ(in.read(nullptr, 2), 2);  // skip
  EXPECT_EQ(in.read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "fg");
  EXPECT_EQ(in.read(buf, 8), 0);
  EXPECT_EQ(in.read(nullptr, 100), 100);  // skipping past the end succeeds
  EXPECT_EQ(in.read(buf, 1), 0);
}

TEST_F(file_stream, file_writes_replaces_skips_and_reads) {
  const std::string p = path("\xc3\xa9t\xc3\xa9.bin");
  {
    io::file out(p, "wb");
    // Longer than the second text, so bytes left over from a file that was not emptied would show
    // up in the read-back.
    out.write("zzzzzzzzzzzz", 12);
    out.close();
  }
  {
    io::file out(p, "wb");  // replaces
    out.write("abcdefg", 7);
    out.flush();
    out.close();
    out.close();
  }
  check_write_skip_read<io::file>(p, "rbS");
  try {
    io::file missing(path("none"), "rb");
    FAIL();
  } catch (const io::open_error& e) {
    EXPECT_EQ(e.name(), path("none"));
    EXPECT_STREQ(e.message(), "No such file or directory");
  }
}

TEST_F(file_stream, llfile_writes_replaces_seeks_and_reads) {
  const std::string p = path("ll.bin");
  {
    io::llfile out(p, true);
    // Not closed explicitly: the end of the block has to release the file before it is opened
    // again.
    out.write("zzzzzzzzzzzz", 12);
  }
  {
    io::llfile out(p, true);
    out.write("abcdefg", 7);
    out.close();
  }
  check_write_skip_read<io::llfile>(p, false);

  io::llfile in(p, false);
  // The end offset is the length, 7, and 3 back from it is 4. The two failing seeks must leave the
  // position there, because read_exact then takes exactly the 3 remaining bytes.
  EXPECT_EQ(in.seek(0, io::file_end), 7);
  EXPECT_EQ(in.seek(-3, io::file_current), 4);
  EXPECT_EQ(in.tell(), 4);
  EXPECT_EQ(in.try_seek(-1, io::file_begin), -1);
  EXPECT_THROW(in.seek(-10, io::file_current), io::seek_error);
  char buf[4];
  EXPECT_EQ(in.read_exact(buf, 3), 3);
  try {
    in.read_exact(buf, 1);
    FAIL();
  } catch (const io::eof_error& e) {
    EXPECT_STREQ(e.message(), "Unexpected end of file");
  }
  try {
    io::llfile missing(path("none"), false);
    FAIL();
  } catch (const io::open_error& e) {
    EXPECT_STREQ(e.message(), "CreateFile");
  }
  // A directory must be refused at the open, not at the first read.
  EXPECT_THROW(io::llfile(dir_.string(), false), io::open_error);
}

// /dev/full can be opened, but writes to it fail as on a full disk.
TEST_F(file_stream, a_failed_write_is_reported_by_flush_or_close) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  {
    io::file out("/dev/full", "wb");
    out.write("x", 1);  // waits in the runtime library's buffer
    // The destructor then closes the stream without reporting anything.
    EXPECT_THROW(out.flush(), io::write_error);
  }
  {
    io::file out("/dev/full", "wb");
    out.write("x", 1);
    EXPECT_THROW(out.close(), io::write_error);
  }
  // This class has no buffer of its own, so the failure already appears in write.
  io::llfile out("/dev/full", true);
  try {
    out.write("x", 1);
    FAIL();
  } catch (const io::write_error& e) {
    EXPECT_STREQ(e.message(), "WriteFile");
  }
}

}  // namespace
