// Tests of the named shared-memory blocks.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vkr::platform {
namespace {

// The process id keeps parallel test runs apart and the serial keeps calls within one run apart; a
// repeated name would make create answer EEXIST.
std::string unique_name(const char* tag) {
  static int serial = 0;
  return std::string("vkr_test_") + tag + "_" + std::to_string(::getpid()) + "_" +
         std::to_string(serial++);
}

TEST(shared_memory, names) {
  for (const char* good : {"velkarofb_142530k", "a", "A-b.c_9", "..a"})
    EXPECT_TRUE(is_shared_memory_name(good)) << good;
  // The last literal is split because a hex escape takes in as many hex digits as follow it; the
  // non-ASCII letter is two bytes, both refused.
  for (const char* bad : {"", ".", "..", "a/b", "/a", "../etc", "a b", "a\\b", "n\xc3\xa4me"})
    EXPECT_FALSE(is_shared_memory_name(bad)) << bad;
  EXPECT_TRUE(is_shared_memory_name(std::string(250, 'x')));
  EXPECT_FALSE(is_shared_memory_name(std::string(251, 'x')));
  // The length is given because a plain literal would end at the zero byte and test the good name
  // "a".
  EXPECT_FALSE(is_shared_memory_name(std::string("a\0b", 3)));
  shared_memory block;
  EXPECT_EQ(block.create("../x", 16), EINVAL);
  EXPECT_EQ(block.open_read("a/b"), EINVAL);
  EXPECT_FALSE(block.is_open());
}

TEST(shared_memory, create_then_open_sees_the_bytes) {
  const std::string name = unique_name("rw");
  shared_memory writer;
  // 5000 is no multiple of a 4096-byte page, so the size checks would notice a size rounded up to
  // whole pages.
  ASSERT_EQ(writer.create(name, 5000), 0);
  ASSERT_TRUE(writer.is_open());
  EXPECT_EQ(writer.size(), 5000u);
  EXPECT_EQ(writer.name(), name);
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(writer.data()[i], 0) << i;
  // Bytes 4990 to 4999 are the block's last ten, which shows that the mapping reaches its end.
  std::memcpy(writer.data() + 4990, "0123456789", 10);

  shared_memory reader;
  ASSERT_EQ(reader.open_read(name), 0);
  EXPECT_EQ(reader.size(), 5000u);
  EXPECT_EQ(reader.readable_size(), 5000u);
  EXPECT_EQ(std::memcmp(reader.data() + 4990, "0123456789", 10), 0);
  // Rows written after the reader mapped the block show through.
  writer.data()[7] = 42;
  EXPECT_EQ(reader.data()[7], 42);

  EXPECT_EQ(writer.remove_name(), 0);
  // Both mappings are still open here, yet a new open by name already fails.
  EXPECT_EQ(shared_memory().open_read(name), ENOENT);
  // The memory lives on in both mappings after the name is gone.
  writer.data()[8] = 43;
  EXPECT_EQ(reader.data()[8], 43);
}

TEST(shared_memory, create_never_opens_an_existing_block) {
  const std::string name = unique_name("excl");
  shared_memory first;
  ASSERT_EQ(first.create(name, 100), 0);
  first.data()[0] = 9;
  shared_memory second;
  // The size differs on purpose: had this call opened and resized the older block, the reader
  // below would see 4000 instead of 100.
  EXPECT_EQ(second.create(name, 4000), EEXIST);
  EXPECT_FALSE(second.is_open());
  EXPECT_EQ(first.data()[0], 9);
  // The failed create left the older block and its name alone.
  shared_memory reader;
  ASSERT_EQ(reader.open_read(name), 0);
  EXPECT_EQ(reader.size(), 100u);
  EXPECT_EQ(first.remove_name(), 0);
}

TEST(shared_memory, sizes_and_missing_blocks) {
  shared_memory block;
  EXPECT_EQ(block.create(unique_name("zero"), 0), EINVAL);
  EXPECT_EQ(block.open_read(unique_name("missing")), ENOENT);
  EXPECT_EQ(shared_memory::remove_name(unique_name("missing")), ENOENT);
  EXPECT_EQ(block.readable_size(), 0u);

  // A block that exists but has no bytes yet (a writer between its open and its
  // sizing) cannot be mapped.
  const std::string name = unique_name("empty");
  const std::string path = "/" + name;
  // Made directly with shm_open, because create never leaves a block without bytes behind.
  const int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(block.open_read(name), EINVAL);
  ::close(fd);
  EXPECT_EQ(shared_memory::remove_name(name), 0);
}

TEST(shared_memory, readable_size_follows_a_shrunken_block) {
  const std::string name = unique_name("shrink");
  shared_memory writer;
  ASSERT_EQ(writer.create(name, 3 * 4096), 0);
  shared_memory reader;
  ASSERT_EQ(reader.open_read(name), 0);
  const std::string path = "/" + name;
  // The class offers no resizing, so the test shrinks the block through a descriptor of its own,
  // as a foreign writer would.
  const int fd = ::shm_open(path.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 1000), 0);
  ::close(fd);
  // The mapping keeps its recorded length of 12288 bytes while only 1000 are backed. The test asks
  // for sizes alone; touching the reader's later pages would raise SIGBUS.
  EXPECT_EQ(reader.size(), 3u * 4096);
  EXPECT_EQ(reader.readable_size(), 1000u);
  EXPECT_EQ(writer.remove_name(), 0);
}

TEST(shared_memory, read_copies_only_what_the_block_holds_now) {
  const std::string name = unique_name("read");
  shared_memory writer;
  ASSERT_EQ(writer.create(name, 3 * 4096), 0);
  // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats, so a copy from an
  // offset wrong by less than 256 shows up as a mismatch.
  for (int i = 0; i < 3 * 4096; ++i) writer.data()[i] = static_cast<std::uint8_t>(i * 7);
  shared_memory reader;
  ASSERT_EQ(reader.open_read(name), 0);
  const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // One page longer than the mapping, so that even after a full copy of 12288 bytes there is a
  // byte behind it to check.
  std::vector<std::uint8_t> out(4 * 4096, 0xEE);
  struct step {
    off_t block;  // the writer's size before the read
    // copied is what remains between offset and the nearer of the block's end and the mapping's
    // end, at most count. Cut to 1000 and read from 100, 900 of 4096 bytes come; grown to five
    // pages and asked for four, three come.
    std::uint64_t offset, count, copied;
  };
  // Shrunk below, inside and past the asked range, grown past the mapping, then gone.
  for (const step& s :
       {step{3 * 4096, 100, 4096, 4096}, step{1000, 100, 4096, 900}, step{1000, 1000, 10, 0},
        step{1000, 5000, 10, 0}, step{5 * 4096, 0, 4 * 4096, 3 * 4096}, step{0, 0, 16, 0}}) {
    ASSERT_EQ(::ftruncate(fd, s.block), 0);
    // Refilled for each step, or bytes left by an earlier, longer copy could hide a wrong one.
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(reader.read(s.offset, out.data(), s.count), s.copied) << s.block << " " << s.offset;
    for (std::uint64_t i = 0; i < s.copied; ++i)
      ASSERT_EQ(out[i], static_cast<std::uint8_t>((s.offset + i) * 7)) << i;
    // The first byte after the copy must be untouched, which catches a read that writes more than
    // it reports.
    EXPECT_EQ(out[s.copied], 0xEE);
    // Whole again for the next step.
    ASSERT_EQ(::ftruncate(fd, 3 * 4096), 0);
    // Shrinking dropped the tail and growing brings it back as zeros, so the pattern is written
    // anew. The block has to be whole first, as these writes go through the mapping.
    for (int i = 0; i < 3 * 4096; ++i) writer.data()[i] = static_cast<std::uint8_t>(i * 7);
  }
  ::close(fd);
  EXPECT_EQ(shared_memory().read(0, out.data(), 16), 0u);  // not open
  EXPECT_EQ(writer.remove_name(), 0);
}

TEST(shared_memory, move_hands_over_the_mapping) {
  const std::string name = unique_name("move");
  shared_memory a;
  ASSERT_EQ(a.create(name, 64), 0);
  shared_memory b = std::move(a);
  EXPECT_FALSE(a.is_open());
  ASSERT_TRUE(b.is_open());
  // Byte 63 is the last of the block; it is written through b and found again through a after the
  // move back.
  b.data()[63] = 1;
  a = std::move(b);
  EXPECT_TRUE(a.is_open());
  EXPECT_EQ(a.data()[63], 1);
  // This works only if the name travelled with both moves, and it has to precede close, which
  // clears the name.
  EXPECT_EQ(a.remove_name(), 0);
  a.close();
  EXPECT_FALSE(a.is_open());
}

}  // namespace
}  // namespace vkr::platform
