// Which layers can follow their folder, and which frames a path dropped from the cache names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "layers/track_info.h"

namespace {

// Builds a layer whose frames are all marked available, so that a frame reset to unknown stands
// out.
track_info layer_of(std::int32_t kind, const std::string& path, std::int32_t n) {
  track_info l;
  l.kind = kind;
  l.path = path;
  l.source_frame_count = n;
  l.frame_states.assign(static_cast<std::size_t>(n), track_info::fs_available);
  return l;
}

// One digit for each frame, in source order: 2022 means that frame 1 alone was reset.
std::string states(const track_info& l) {
  std::string text;
  for (auto s : l.frame_states) text += static_cast<char>('0' + s);
  return text;
}

}  // namespace

TEST(LayerWatch, WhoCanWatch) {
  track_info l = layer_of(track_info::st_sequence, "/r/seq/", 3);
  EXPECT_FALSE(l.can_watch_folder());  // no pattern
  l.pattern = "f.????.exr";
  EXPECT_TRUE(l.can_watch_folder());
  l.range_spec = "1-3";
  EXPECT_FALSE(l.can_watch_folder());
  l.range_spec.clear();
  l.kind = track_info::st_image;
  EXPECT_FALSE(l.can_watch_folder());
  // The start is refused without an error for a still, and no watch is left behind.
  l.start_folder_watch();
  EXPECT_FALSE(l.is_watching_folder());
}

TEST(LayerWatch, CopiesShareTheWatch) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that overlap from sharing a folder.
  const fs::path dir = fs::temp_directory_path() / ("vkr_lwatch_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  track_info l = layer_of(track_info::st_sequence, dir.string() + "/", 1);
  l.pattern = "f.????.exr";
  l.toggle_folder_watch();
  ASSERT_TRUE(l.is_watching_folder());
  // The copy holds the same watch as the original. Stopping it lets go of the copy's hold only, so
  // the original goes on watching.
  track_info copy = l;
  EXPECT_TRUE(copy.is_watching_folder());
  copy.stop_folder_watch();
  EXPECT_TRUE(l.is_watching_folder());
  std::ofstream(dir / "f.0002.exr") << "x";
  EXPECT_TRUE(l.poll_folder_watch());
  // The first poll used up the change, so a second one reports nothing until the folder changes
  // again.
  EXPECT_FALSE(l.poll_folder_watch());
  l.toggle_folder_watch();
  EXPECT_FALSE(l.is_watching_folder());
  fs::remove_all(dir);
}

TEST(LayerWatch, DroppedPathsToFrames) {
  // One drop against one layer. The rows cover matching names, other folders, a wrong or
  // lower-case letter, frames past the end, and numbers that are absent or too large.
  struct row {
    std::int32_t kind;
    const char* layer_path;
    const char* dropped;
    const char* expected;  // frame states after the drop; 2 in cache, 0 not looked up
  };
  const row rows[] = {
      {track_info::st_image, "/r/a.exr", "/r/a.exr", "0"},
      {track_info::st_image, "/r/a.exr", "/r/b.exr", "2"},
      {track_info::st_sequence, "/r/seq/", "/r/seq/f2.exr", "2022"},
      {track_info::st_sequence, "/r/seq", "/r/seq/f2.exr", "2022"},
      {track_info::st_sequence, "/r/seq/", "/r/seq/sub/f2.exr", "2222"},
      {track_info::st_avi, "/m/clip.avi", "/m/clip.avi/A,3", "2220"},
      {track_info::st_avi, "/m/clip.avi", "/m/clip.avi/A,12", "2222"},
      {track_info::st_quicktime, "/m/clip.avi", "/m/clip.avi/A,1", "2222"},
      {track_info::st_r3d, "/m/c.r3d", "/m/c.r3d\\E,1", "2022"},
      {track_info::st_zova, "/m/c.zova", "/m/c.zova/I,0", "0222"},
      {track_info::st_rtv, "/m/c.rtv", "/m/c.rtv/R,2", "2202"},
      {track_info::st_ph_cine, "/m/c.cine", "/m/c.cine/P,1", "2022"},
      {track_info::st_avi, "/m/clip.avi", "/m/clip.avi/a,1", "2222"},
      {track_info::st_avi, "/m/clip.avi", "/m/clip.avi/A1", "2222"},
      {track_info::st_avi, "/m/clip.avi", "/m/clip.avi/A,", "2222"},
      {track_info::st_avi, "/m/clip.avi", "/m/clip.avi/A,99999999999999999999999", "2222"},
      {track_info::st_wave, "/m/a.wav", "/m/a.wav", "2222"},
      {track_info::st_none, "/m/a.exr", "/m/a.exr", "2222"},
  };
  for (const row& r : rows) {
    // The expected text also sets the layer's length: four digits make a layer of four frames, so
    // A,12 lies past its end.
    track_info l =
        layer_of(r.kind, r.layer_path, static_cast<std::int32_t>(std::strlen(r.expected)));
    // The names are deliberately out of order. f2.exr is at position 1, so dropping it gives 2022;
    // a reset by the number in the name would give 2202.
    if (r.kind == track_info::st_sequence) l.file_names = {"f0.exr", "f2.exr", "f1.exr", "f3.exr"};
    l.mark_changed_frames(r.dropped);
    EXPECT_EQ(states(l), r.expected) << r.kind << " " << r.dropped;
  }

  // DirectShow names count 100-ns units, beyond 32 bits for later frames of long movies
  track_info movie = layer_of(track_info::st_directshow, "/m/long.mp4", 6000);
  movie.frame_duration = 400000;  // 25 fps
  // 5400 * 400000 is 2160000000, just above the 32-bit limit of 2147483647. The 64-bit factor
  // keeps the product itself from overflowing.
  movie.mark_changed_frames("/m/long.mp4/D," + std::to_string(std::int64_t{5400} * 400000));
  EXPECT_EQ(movie.frame_states[5400], track_info::fs_unknown);
  // The frame before stays available, so the division did not land one frame early or reset a run.
  EXPECT_EQ(movie.frame_states[5399], track_info::fs_available);
}
