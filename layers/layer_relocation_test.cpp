// A layer taking over a freshly loaded source, and finding a moved source again: real small
// pictures and sounds written into a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/test_files.h"
#include "foundation/diagnostics.h"
#include "foundation/file_utils.h"
#include "layers/image_sequence.h"
#include "layers/layer_test_support.h"
#include "layers/track_info.h"
#include "layers/wave_test_file.h"
#include "sources/r3d_context.h"

namespace {

using img::testing::temp_dir;
using img::testing::write_bytes;
namespace fs = std::filesystem;

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  write_bytes(path, bytes);
}

void write_picture(const std::string& path, std::int32_t w, std::int32_t h) {
  fs::create_directories(fs::path(path).parent_path());
  img::image p("BGR", 8, w, h);
  p.fill_bgra(90, 120, 150, 0);
  img::export_image(p, path.c_str());
}

// Frames 1..n of f.NNNN.png, w x h.
void write_sequence(const std::string& folder, int n, std::int32_t w, std::int32_t h) {
  for (int i = 1; i <= n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f.%04d.png", i);
    write_picture(folder + name, w, h);
  }
}

template <class F>
std::string reported(F&& f) {
  verbosity_scope loud;
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// What the user set on a layer, which a new source must leave alone.
void edit(track_info& l) {
  l.start_frame = 12;
  l.in_fraction = 0.25;
  l.out_fraction = 0.75;
  l.position_x = -30;
  l.position_y = 44;
  l.opacity = 40;
  l.blend_mode = img::blend_type::add;
  l.crop_enabled = true;
  l.crop_width = 3;
  l.fade_in_frames = 2;
  l.group_id = 5;
  l.volume = 60;
  l.set_gamma(-1, 150);
}

void expect_edits_kept(const track_info& l) {
  EXPECT_EQ(l.start_frame, 12);
  EXPECT_EQ(l.in_fraction, 0.25);
  EXPECT_EQ(l.out_fraction, 0.75);
  EXPECT_EQ(l.position_x, -30);
  EXPECT_EQ(l.position_y, 44);
  EXPECT_EQ(l.opacity, 40);
  EXPECT_EQ(l.blend_mode, img::blend_type::add);
  EXPECT_TRUE(l.crop_enabled);
  EXPECT_EQ(l.crop_width, 3);
  EXPECT_EQ(l.fade_in_frames, 2);
  EXPECT_EQ(l.group_id, 5);
  EXPECT_EQ(l.volume, 60);
  EXPECT_EQ(l.transfer.gamma(0), 150);
  EXPECT_EQ(l.transfer.gamma(2), 150);
}

}  // namespace

TEST(LayerReplaceSource, StillToSequenceAndBack) {
  temp_dir dir;
  const std::string root = dir.file("");
  write_picture(root + "still.png", 4, 3);
  write_sequence(root + "seq/", 5, 6, 2);

  track_info l;
  ASSERT_TRUE(open_single_image(root + "still.png", l, 100.0, img::alpha_type::ignore));
  edit(l);
  const std::int32_t id = l.id;

  track_info seq;
  ASSERT_TRUE(
      scan_sequence(root + "seq/f.????.png", seq, 100.0, img::alpha_type::ignore, false, ""));
  ASSERT_TRUE(l.replace_source(seq));
  EXPECT_EQ(l.id, id);
  EXPECT_EQ(l.kind, track_info::st_sequence);
  EXPECT_EQ(l.path, seq.path);
  EXPECT_EQ(l.pattern, seq.pattern);
  EXPECT_EQ(l.file_names.size(), 5u);
  EXPECT_EQ(l.source_frame_count, 5);
  EXPECT_EQ(l.frame_states, std::vector<std::uint8_t>(5, track_info::fs_unknown));
  EXPECT_EQ(l.name, seq.name);
  EXPECT_EQ(l.width, 6);
  EXPECT_EQ(l.height, 2);
  EXPECT_EQ(l.length_scale, 1.0);  // the still's 100 frames give way to the sequence's own
  EXPECT_EQ(l.length(), 5);
  expect_edits_kept(l);

  l.start_folder_watch();
  ASSERT_TRUE(l.is_watching_folder());
  track_info still;
  ASSERT_TRUE(open_single_image(root + "still.png", still, 100.0, img::alpha_type::ignore));
  ASSERT_TRUE(l.replace_source(still));
  EXPECT_EQ(l.kind, track_info::st_image);
  EXPECT_EQ(l.path, root + "still.png");
  EXPECT_TRUE(l.pattern.empty());
  EXPECT_TRUE(l.file_names.empty());
  EXPECT_EQ(l.frame_states, std::vector<std::uint8_t>(1, track_info::fs_unknown));
  EXPECT_EQ(l.length(), 5);  // the sequence's length, not the still's 100
  EXPECT_FALSE(l.is_watching_folder());
  EXPECT_EQ(l.width, 4);
  expect_edits_kept(l);
}

TEST(LayerReplaceSource, LengthScaleByFrameCounts) {
  const struct {
    std::int32_t n;
    double scale;
    std::int32_t other_n;
    double other_scale;
    double expected;
  } cases[] = {
      {1, 100.0, 100, 1.0, 1.0},    // a still becomes a sequence
      {100, 1.0, 1, 100.0, 100.0},  // a sequence becomes a still of its length
      {100, 2.0, 1, 50.0, 100.0},   // the sequence's frame count, not its length
      {5, 3.0, 7, 1.0, 3.0},        // sequence to sequence: unchanged
      {1, 20.0, 1, 100.0, 20.0},    // still to still: unchanged
  };
  for (const auto& c : cases) {
    track_info l;
    l.kind = c.n == 1 ? track_info::st_image : track_info::st_sequence;
    l.source_frame_count = c.n;
    l.length_scale = c.scale;
    track_info other;
    other.kind = c.other_n == 1 ? track_info::st_image : track_info::st_sequence;
    other.source_frame_count = c.other_n;
    other.length_scale = c.other_scale;
    ASSERT_TRUE(l.replace_source(other));
    EXPECT_EQ(l.length_scale, c.expected) << c.n << " -> " << c.other_n;
  }
}

TEST(LayerReplaceSource, WithoutASourceNothingChanges) {
  temp_dir dir;
  const std::string root = dir.file("");
  write_picture(root + "still.png", 4, 3);
  track_info l;
  ASSERT_TRUE(open_single_image(root + "still.png", l, 100.0, img::alpha_type::ignore));
  edit(l);

  // What a failed open leaves: nothing matched, so the new layer holds no source.
  track_info failed;
  EXPECT_FALSE(
      scan_sequence(root + "gone/f.????.png", failed, 100.0, img::alpha_type::ignore, false, ""));
  track_info out_of_range;
  out_of_range.kind = track_info::kind_limit;
  out_of_range.path = root + "x.png";
  for (const track_info* other : {&failed, &out_of_range}) {
    const std::string text = reported([&] { EXPECT_FALSE(l.replace_source(*other)); });
    EXPECT_NE(text.find("no source to take over"), std::string::npos) << text;
    EXPECT_EQ(l.kind, track_info::st_image);
    EXPECT_EQ(l.path, root + "still.png");
    EXPECT_EQ(l.name, "still.png");
    EXPECT_EQ(l.width, 4);
    EXPECT_EQ(l.length_scale, 100.0);
    EXPECT_EQ(l.frame_states.size(), 1u);
    expect_edits_kept(l);
  }
}

TEST(LayerReplaceSource, AnR3dClipKeepsItsDecodeResolutionAndLook) {
  auto kit = std::make_shared<layer_testing::memory_r3d_kit>(4096, 2160);
  const struct {
    std::int32_t kind, previous;
    bool keeps;
  } cases[] = {
      {track_info::st_r3d, track_info::st_none, true},
      {track_info::st_none, track_info::st_r3d, true},  // a clip that failed to reopen
      {track_info::st_image, track_info::st_r3d, false},
  };
  for (const auto& c : cases) {
    track_info l;
    l.kind = c.kind;
    l.previous_kind = c.previous;
    l.source_frame_count = 1;
    l.r3d_resolution = 3;
    l.r3d_settings.kelvin = 3200;

    std::int32_t code = -1;
    track_info clip;
    clip.kind = track_info::st_r3d;
    clip.source_frame_count = 4;
    clip.r3d_source = r3d_context::create(kit, "B001.r3d", code);
    ASSERT_TRUE(clip.r3d_source);
    clip.width = 2048;
    clip.height = 1080;
    clip.r3d_settings.kelvin = 5600;
    ASSERT_TRUE(l.replace_source(clip));
    EXPECT_EQ(l.r3d_source, clip.r3d_source);
    if (c.keeps) {
      EXPECT_EQ(l.r3d_resolution, 3);
      EXPECT_EQ(l.width, 1024);  // the clip's size at the kept resolution
      EXPECT_EQ(l.height, 540);
      EXPECT_EQ(l.r3d_settings.kelvin, 3200);
    } else {
      EXPECT_EQ(l.r3d_resolution, 2);
      EXPECT_EQ(l.width, 2048);
      EXPECT_EQ(l.r3d_settings.kelvin, 5600);
    }
  }
}

TEST(LayerRelocate, SequenceFolderFoundNotFoundAndForced) {
  temp_dir dir;
  const std::string root = dir.file("");
  write_sequence(root + "a/shot/", 3, 4, 3);
  track_info l;
  ASSERT_TRUE(
      scan_sequence(root + "a/shot/f.????.png", l, 100.0, img::alpha_type::ignore, false, ""));
  edit(l);
  l.frame_states.assign(3, track_info::fs_available);
  l.start_folder_watch();
  ASSERT_TRUE(l.is_watching_folder());

  // The folder moved to another parent: found by its own name.
  fs::create_directories(root + "b");
  fs::rename(root + "a/shot", root + "b/shot");
  ASSERT_TRUE(l.relocate(root + "b/", false));
  EXPECT_EQ(l.path, root + "b/shot/");
  EXPECT_TRUE(is_file(l.source_file_path()));
  EXPECT_EQ(l.frame_states, std::vector<std::uint8_t>(3, track_info::fs_unknown));
  expect_edits_kept(l);

  // The folder exists: without force it stays, with force a copy elsewhere is taken.
  write_sequence(root + "copy/shot/", 3, 4, 3);
  EXPECT_EQ(reported([&] { EXPECT_FALSE(l.relocate(root + "copy/", false)); }), "");
  EXPECT_EQ(l.path, root + "b/shot/");
  ASSERT_TRUE(l.relocate(root + "copy/", true));
  EXPECT_EQ(l.path, root + "copy/shot/");
  // the watch follows the sequence to its new folder
  ASSERT_TRUE(l.is_watching_folder());
  l.poll_folder_watch();
  write_picture(root + "copy/shot/f.0004.png", 4, 3);
  EXPECT_TRUE(l.poll_folder_watch());

  // Files directly in the folder: found by the first file.
  write_sequence(root + "flat/", 1, 4, 3);
  ASSERT_TRUE(l.relocate(root + "flat/", true));
  EXPECT_EQ(l.path, root + "flat/");

  // Moved away and nowhere in the folder given: reported, and the layer stays as it was.
  fs::rename(root + "flat", root + "gone");
  fs::create_directories(root + "empty");
  const std::string text = reported([&] { EXPECT_FALSE(l.relocate(root + "empty/", false)); });
  EXPECT_NE(text.find("not found"), std::string::npos) << text;
  EXPECT_EQ(l.path, root + "flat/");
  EXPECT_EQ(l.file_names.size(), 3u);
}

TEST(LayerRelocate, FileKinds) {
  temp_dir dir;
  const std::string root = dir.file("");
  write_picture(root + "new/plates/a.png", 4, 3);
  write_file(root + "new/block", {1, 2, 3});

  // A still missing at its path, found inside the folder named like its own.
  track_info still;
  ASSERT_TRUE(open_single_image(root + "old/plates/a.png", still, 25.0, img::alpha_type::ignore));
  still.frame_states = {track_info::fs_failed};
  ASSERT_TRUE(still.relocate(root + "new/", false));
  EXPECT_EQ(still.path, root + "new/plates/a.png");
  EXPECT_EQ(still.kind, track_info::st_image);
  EXPECT_EQ(still.frame_states[0], track_info::fs_unknown);

  // A live block names no file, even when its layer failed to open and a file of that
  // name lies in the folder.
  for (const std::int32_t kind : {std::int32_t{track_info::st_shmem}, std::int32_t{0}}) {
    track_info block;
    block.kind = kind;
    block.previous_kind = track_info::st_shmem;
    block.path = "shm:/block";
    EXPECT_FALSE(block.relocate(root + "new/", true));
    EXPECT_EQ(block.path, "shm:/block");
  }
  track_info odd;
  odd.kind = 20;
  odd.path = root + "old/plates/a.png";
  EXPECT_FALSE(odd.relocate(root + "new/", true));
  EXPECT_EQ(odd.path, root + "old/plates/a.png");
}

TEST(LayerRelocate, AFailedSourceLoadsAgainWhereItWasMoved) {
  temp_dir dir;
  const std::string root = dir.file("");
  fs::create_directories(root + "old");
  layer_testing::write_wave(root + "old/take.wav", 8000, 1, 16000);
  track_info l;
  ASSERT_TRUE(l.open_wave(root + "old/take.wav", 2500));
  edit(l);
  l.name = "dialogue";

  // The file moves away and the reopen fails, as after reading a composition.
  fs::create_directories(root + "moved");
  fs::rename(root + "old/take.wav", root + "moved/take.wav");
  reported([&] { l.reopen(); });
  ASSERT_EQ(l.kind, track_info::st_none);
  ASSERT_EQ(l.previous_kind, track_info::st_wave);

  // Not there at all: nothing changes and nothing is said.
  fs::create_directories(root + "empty");
  std::string text = reported([&] { EXPECT_FALSE(l.relocate(root + "empty/", false)); });
  EXPECT_EQ(text, "");
  EXPECT_EQ(l.kind, track_info::st_none);
  EXPECT_EQ(l.path, root + "old/take.wav");

  // Found in a folder, but what lies there is no sound: the layer stays without a source,
  // under the new path.
  write_file(root + "broken/take.wav", {'R', 'I', 'F', 'F', 0, 0});
  reported([&] { EXPECT_FALSE(l.relocate(root + "broken/", false)); });
  EXPECT_EQ(l.kind, track_info::st_none);
  EXPECT_EQ(l.previous_kind, track_info::st_wave);
  EXPECT_EQ(l.path, root + "broken/take.wav");

  // The new path names a file, so only a forced relocation looks further.
  reported([&] { EXPECT_FALSE(l.relocate(root + "moved/", false)); });
  EXPECT_EQ(l.path, root + "broken/take.wav");
  ASSERT_TRUE(l.relocate(root + "moved/", true));
  EXPECT_EQ(l.kind, track_info::st_wave);
  EXPECT_EQ(l.path, root + "moved/take.wav");
  EXPECT_EQ(l.source_frame_count, 50);  // two seconds at 25 frames per second
  EXPECT_EQ(l.rate, 2500);
  ASSERT_NE(l.audio, nullptr);
  EXPECT_EQ(l.name, "take.wav");  // the loaded source names the layer
  EXPECT_EQ(l.previous_kind, track_info::st_wave);
  expect_edits_kept(l);
}
