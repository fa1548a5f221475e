// Switching a layer between the versions beside its source.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/test_files.h"
#include "layers/track_info.h"
#include "layers/wave_test_file.h"

using img::testing::temp_dir;
using img::testing::write_bytes;

TEST(LayerVersions, StillFoldersCycle) {
  temp_dir dir;
  // An empty name yields the folder with its closing separator, so the names below can be appended
  // directly.
  const std::string job = dir.file("");
  // The token sits one level above the image's folder, so the scan has to climb past beauty.
  // render_final shares the prefix but has no token and must not be listed.
  for (const char* folder :
       {"render_v001/beauty", "render_v002/beauty", "render_v010/beauty", "render_final/beauty"}) {
    std::filesystem::create_directories(job + folder);
    write_bytes(job + folder + "/img.exr", {1});
  }
  track_info l;
  l.kind = track_info::st_image;
  l.name = "img.exr";
  l.path = job + "render_v002/beauty/img.exr";
  l.source_frame_count = 1;
  // Starts as available so that the reset to unknown is visible after the switch.
  l.frame_states = {track_info::fs_available};
  l.scan_versions();
  ASSERT_EQ(l.versions, (std::vector<std::string>{"v001", "v002", "v010"}));

  l.next_version();
  EXPECT_EQ(l.version, "v010");
  EXPECT_EQ(l.path, job + "render_v010/beauty/img.exr");
  EXPECT_EQ(l.kind, track_info::st_image);  // stills are read by name, not reopened
  EXPECT_EQ(l.frame_states[0], track_info::fs_unknown);
  l.next_version();
  EXPECT_EQ(l.version, "v001");
  EXPECT_EQ(l.path, job + "render_v001/beauty/img.exr");
  l.previous_version();
  EXPECT_EQ(l.version, "v010");

  // a version not in the list: previous goes to the last entry, next to the first
  l.version = "v007";
  l.previous_version();
  EXPECT_EQ(l.version, "v010");
  l.version = "v007";
  l.next_version();
  EXPECT_EQ(l.version, "v001");
  const std::string before = l.path;
  l.switch_version("v001");  // the one shown: nothing happens
  EXPECT_EQ(l.path, before);
}

TEST(LayerVersions, FileVersionReopens) {
  temp_dir dir;
  const std::string clips = dir.file("");
  // 8000 samples at 8000 Hz last one second, which is 25 frames at the rate 2500 passed to
  // open_wave. The second file lasts two seconds and so gives 50, which shows that the switch read
  // the new file.
  layer_testing::write_wave(clips + "shot_v007.wav", 8000, 1, 8000);
  layer_testing::write_wave(clips + "shot_v009_alt.wav", 8000, 1, 16000);
  track_info l;
  ASSERT_TRUE(l.open_wave(clips + "shot_v007.wav", 2500));
  // Opening the file has already scanned for versions; the test makes no scan_versions call of its
  // own.
  EXPECT_EQ(l.versions, (std::vector<std::string>{"v007", "v009_alt"}));
  EXPECT_EQ(l.source_frame_count, 25);
  l.switch_version("v009_alt");
  EXPECT_EQ(l.path, clips + "shot_v009_alt.wav");
  // The name equalled the file name before the switch, so it follows the new file.
  EXPECT_EQ(l.name, "shot_v009_alt.wav");
  EXPECT_EQ(l.kind, track_info::st_wave);
  EXPECT_EQ(l.source_frame_count, 50);
  EXPECT_EQ(l.version, "v009_alt");

  // a version whose file is gone leaves kind none, ready for relocation
  l.switch_version("v008");
  EXPECT_EQ(l.path, clips + "shot_v008.wav");
  EXPECT_EQ(l.kind, track_info::st_none);
  EXPECT_EQ(l.previous_kind, track_info::st_wave);
}

// The folders are made up, so the new names can come only from rewriting the strings. The version
// is replaced in the folder, the pattern and both file names, while the frame numbers stay.
TEST(LayerVersions, SequenceFolderRewrittenWithoutListing) {
  track_info l;
  l.kind = track_info::st_sequence;
  l.path = "/job/render_v002/";
  l.pattern = "shot_v002.????.exr";
  l.file_names = {"shot_v002.0001.exr", "shot_v002.0002.exr"};
  l.source_frame_count = 2;
  l.frame_states = {track_info::fs_available, track_info::fs_failed};
  l.version = "v002";
  l.switch_version("v003");
  EXPECT_EQ(l.path, "/job/render_v003/");
  EXPECT_EQ(l.pattern, "shot_v003.????.exr");
  EXPECT_EQ(l.file_names, (std::vector<std::string>{"shot_v003.0001.exr", "shot_v003.0002.exr"}));
  // Available and failed states alike go back to 0, unknown.
  EXPECT_EQ(l.frame_states, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(l.kind, track_info::st_sequence);
}
