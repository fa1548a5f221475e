// The real loaders behind the layer record: a stored block is made again, a bad one or a
// missing file leaves kind none with the kind it had as the previous kind.
#include "persistence/layer_loaders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "layers/track_info.h"
#include "sources/shm_context.h"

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
  loaders.restore_shared_memory(garbage, {1, 2, 3});
  EXPECT_EQ(garbage.kind, track_info::st_none);

  track_info sound;
  sound.kind = track_info::st_wave;
  sound.path = "/nonexistent/a.wav";
  loaders.reopen(sound);
  EXPECT_EQ(sound.kind, track_info::st_none);
  EXPECT_EQ(sound.previous_kind, track_info::st_wave);
}
