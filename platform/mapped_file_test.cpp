// Whole-file mappings: the bytes of the file, an empty file refused, and a mapping that
// outlives its stream.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(MappedFile, HoldsTheFileBytesAfterTheStreamCloses) {
  const fs::path path = fs::temp_directory_path() / ("vkr_map_" + std::to_string(getpid()));
  // Not a multiple of the page size, so the last page is only partly filled by the file.
  std::vector<unsigned char> bytes(100003);
  // The cast keeps the low eight bits: i = 9 gives 279, stored as 23.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(out);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);

  vkr::platform::mapped_file map;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(in);
  // One byte below the file's size is refused and the exact size accepted, so the limit is
  // inclusive.
  EXPECT_EQ(map.map(in, 100002), EFBIG);
  ASSERT_EQ(map.map(in, 100003), 0);
  std::fclose(in);
  ASSERT_EQ(map.size(), static_cast<std::int64_t>(bytes.size()));
  // Read only after fclose, which proves that the mapping does not need the stream.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), map.data()));

  vkr::platform::mapped_file moved = std::move(map);
  EXPECT_EQ(map.data(), nullptr);
  EXPECT_EQ(moved.data()[100002], bytes[100002]);
  moved.unmap();
  EXPECT_EQ(moved.size(), 0);

  std::FILE* empty = std::fopen(path.c_str(), "wb");  // now empty
  ASSERT_TRUE(empty);
  // The stream is open for writing only, yet the size is checked before mmap, so EINVAL comes from
  // the empty file.
  EXPECT_EQ(moved.map(empty, 1000), EINVAL);
  std::fclose(empty);
  EXPECT_EQ(moved.map(nullptr, 1000), EBADF);
  fs::remove(path);
}

}  // namespace
