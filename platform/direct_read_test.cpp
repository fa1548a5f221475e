/*
 * Writes files of known bytes to the temporary folder and compares what the block reads return
 * with the copy held in memory. Each test makes its own file, which is removed when the test's
 * scope ends. The requests mix aligned and unaligned offsets, lengths and destinations, so that
 * the direct mode takes both its straight path and its bounce buffer. Failures are checked by the
 * false answer alone, not by what the destination then holds.
 */
#include "platform/direct_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vkr::platform::block_read_mode;

struct temp_file {
  fs::path path;
  std::vector<std::uint8_t> bytes;
  explicit temp_file(std::size_t size) {
    path = fs::temp_directory_path() / ("vkr_direct_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(std::random_device{}()));
    bytes.resize(size);
    // The i >> 9 term shifts the pattern by one every 512 bytes; i * 7 alone repeats every 256, so
    // a read from the wrong block would compare equal. Byte 0 is 0 and byte 4096 is 8.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any test reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
  }
  ~temp_file() { fs::remove(path); }
};

TEST(direct_read, both_modes_read_exact_bytes_at_any_offset_into_any_buffer) {
  temp_file f(3 * 4096 * 1024 + 1234);
  struct request {
    std::uint64_t offset;
    std::size_t count;
    std::size_t dst_shift;  // 0: aligned destination
  };
  // With an aligned destination, offset 4096 and 4096 * 3 + 17 bytes, three blocks go straight in
  // and the last 17 bytes are bounced. Offset 2048 starts mid-block, so the whole request is
  // bounced: the read begins at 0 and skips 2048 bytes.
  const request cases[] = {
      {0, 4096, 0},       {2048, 100000, 0}, {2048, 100000, 16},      {0, f.bytes.size(), 0},
      {8192, 9 << 20, 0}, {1, 5, 3},         {4096, 4096 * 3 + 17, 0}};
  for (auto mode : {block_read_mode::direct, block_read_mode::sequential}) {
    for (const auto& c : cases) {
      auto buf = vkr::platform::allocate_aligned(c.count + c.dst_shift);
      std::uint8_t* dst = buf.get() + c.dst_shift;
      const bool ok = vkr::platform::read_block(f.path.string(), c.offset, dst, c.count, mode);
      if (!ok && mode == block_read_mode::direct) continue;  // file system without O_DIRECT
      ASSERT_TRUE(ok) << c.offset << " " << c.count;
      EXPECT_EQ(0, std::memcmp(dst, f.bytes.data() + c.offset, c.count))
          << int(mode) << " " << c.offset << " " << c.count << " " << c.dst_shift;
    }
  }
}

TEST(direct_read, short_files_and_missing_files_answer_false) {
  temp_file f(5000);
  std::vector<std::uint8_t> dst(8192);
  for (auto mode : {block_read_mode::direct, block_read_mode::sequential}) {
    // One byte more than the file holds; the request at 4096 below finds only 904 of its 4096
    // bytes.
    EXPECT_FALSE(vkr::platform::read_block(f.path.string(), 0, dst.data(), 5001, mode));
    EXPECT_FALSE(vkr::platform::read_block(f.path.string(), 4096, dst.data(), 4096, mode));
    EXPECT_FALSE(vkr::platform::read_block("/nonexistent/vkr/file", 0, dst.data(), 10, mode));
  }
}

// Reads of an open stream's file at offsets give its bytes and leave the stream reading on
// from where it was, its buffer included; a read past the end answers false.
TEST(direct_read, stream_reads_at_offsets_leave_the_stream_as_it_was) {
  temp_file f(300000);
  std::FILE* stream = std::fopen(f.path.c_str(), "rb");
  ASSERT_NE(nullptr, stream);
  std::vector<std::uint8_t> head(10), dst(200000);
  // Fills the stream's buffer and moves its position to 10, the state that the reads below must
  // leave alone.
  ASSERT_EQ(10u, std::fread(head.data(), 1, 10, stream));
  for (const auto& [offset, count] : {std::pair<std::size_t, std::size_t>{0, 1},
                                     {5, 4096},
                                     {4097, 200000},
                                     {299999, 1},
                                     {100000, 200000}}) {
    ASSERT_TRUE(vkr::platform::read_stream_at(stream, offset, dst.data(), count)) << offset;
    EXPECT_EQ(0, std::memcmp(dst.data(), f.bytes.data() + offset, count)) << offset;
  }
  EXPECT_FALSE(vkr::platform::read_stream_at(stream, 299999, dst.data(), 2));
  EXPECT_FALSE(vkr::platform::read_stream_at(stream, 400000, dst.data(), 1));
  EXPECT_FALSE(vkr::platform::read_stream_at(nullptr, 0, dst.data(), 1));
  std::vector<std::uint8_t> next(10);
  // Continues at byte 10, because pread does not move the descriptor's offset and the stream's
  // buffer is not touched.
  ASSERT_EQ(10u, std::fread(next.data(), 1, 10, stream));
  EXPECT_EQ(0, std::memcmp(next.data(), f.bytes.data() + 10, 10));
  std::fclose(stream);
}

TEST(direct_read, local_folders_are_not_network_paths) {
  EXPECT_FALSE(vkr::platform::is_network_path(fs::temp_directory_path().string()));
  EXPECT_FALSE(vkr::platform::is_network_path("/nonexistent/vkr/file"));
}

}  // namespace
