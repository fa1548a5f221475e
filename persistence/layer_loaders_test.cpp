// The real loaders behind the layer record: a stored block is made again, a bad one or a
// missing file leaves kind none with the kind it had as the previous kind.
#include "persistence/layer_loaders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "formats/read_kit.h"
#include "formats/test_files.h"
#include "foundation/archive.h"
#include "foundation/memory_stream.h"
#include "layers/track_info.h"
#include "sources/shm_context.h"

// Runs the loaders against real shared memory and real paths. Two tests go inward: stored bytes
// and a "shm:/" path go to restore_shared_memory, and a refusal must show as kind none, with the
// old kind kept in previous_kind where that is checked. The last test goes outward, writing the
// record of a block whose memory shrank after it was mapped. The process id in the names keeps
// concurrent runs from meeting in the system-wide shared memory namespace.
TEST(track_loaders, stored_blocks_and_missing_sources) {
  const track_loaders loaders;
  img::shm_frame_header h = img::make_shm_header(2, 2, img::shm_color_srgb);
  h.frame_number = 5;
  std::vector<std::uint8_t> bytes(img::shm_block_bytes(2, 2));
  img::write_shm_header(bytes.data(), h);

  track_info live;
  live.kind = track_info::st_shmem;
  live.path = "shm:/vkr_restore_" + std::to_string(::getpid());
  loaders.restore_shared_memory(live, bytes);
  ASSERT_TRUE(live.shared_memory);
  EXPECT_EQ(live.kind, track_info::st_shmem);
  EXPECT_EQ(live.shared_memory->frame_number(), 5);

  // The bytes are the same valid ones as above, so only the path can cause the refusal: the first
  // has the prefix but a slash inside its name, the second has no prefix.
  for (const std::string& path : {std::string("shm:/../etc"), std::string("nothing")}) {
    track_info bad;
    bad.kind = track_info::st_shmem;
    bad.path = path;
    loaders.restore_shared_memory(bad, bytes);
    EXPECT_EQ(bad.kind, track_info::st_none) << path;
    EXPECT_EQ(bad.previous_kind, track_info::st_shmem);
  }
  track_info garbage;
  garbage.kind = track_info::st_shmem;
  garbage.path = "shm:/vkr_restore_bad_" + std::to_string(::getpid());
  // Here the path has the accepted form and the three bytes are at fault.
  loaders.restore_shared_memory(garbage, {1, 2, 3});
  EXPECT_EQ(garbage.kind, track_info::st_none);

  track_info sound;
  sound.kind = track_info::st_wave;
  sound.path = "/nonexistent/a.wav";
  loaders.reopen(sound);
  EXPECT_EQ(sound.kind, track_info::st_none);
  EXPECT_EQ(sound.previous_kind, track_info::st_wave);
}

TEST(track_loaders, a_stored_block_above_the_picture_budget_is_not_made) {
  img::testing::scoped_environment budget(img::read_kit::max_pixels_variable, "100");
  // 11 by 10 is 110 pixels, just above the budget of 100.
  std::vector<std::uint8_t> bytes(img::shm_block_bytes(11, 10));
  img::write_shm_header(bytes.data(), img::make_shm_header(11, 10, img::shm_color_srgb));
  track_info stored;
  stored.kind = track_info::st_shmem;
  stored.path = "shm:/vkr_restore_large_" + std::to_string(::getpid());
  track_loaders{}.restore_shared_memory(stored, bytes);
  EXPECT_FALSE(stored.shared_memory);
  EXPECT_EQ(stored.kind, track_info::st_none);
  EXPECT_EQ(stored.previous_kind, track_info::st_shmem);
}

TEST(track_loaders, a_block_shrunk_by_its_writer_saves_what_is_left) {
  const std::string name = "vkr_shrunk_" + std::to_string(::getpid());
  std::vector<std::uint8_t> bytes(img::shm_block_bytes(64, 64));
  img::write_shm_header(bytes.data(), img::make_shm_header(64, 64, img::shm_color_srgb));
  // A block that another process writes: made here, mapped by the layer, then shrunk.
  const int fd = ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  track_info live;
  live.kind = track_info::st_shmem;
  live.path = "shm:/" + name;
  live.shared_memory = shmem_context::open(name);
  ASSERT_TRUE(live.shared_memory);
  // The mapping keeps its old length, but pages wholly past the new end of the object raise SIGBUS
  // when touched.
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  ::close(fd);
  ::shm_unlink(("/" + name).c_str());

  io::memory_writer out;
  io::archive_writer writer(out);
  write_track_info(writer, live);  // touching past the new end would fault
  // The bounds show that the surviving 4096 bytes were stored along with the record's other
  // members, and that the lost remainder was not padded back in.
  EXPECT_GT(out.bytes().size(), 4096u);
  EXPECT_LT(out.bytes().size(), bytes.size());
}
