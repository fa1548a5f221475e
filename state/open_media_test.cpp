// Opening media: the loader order by extension with recording loaders and the error
// report, then real folders of small PNG files: sequences, stills, forced sequences,
// frame ranges, rescans of a growing render and the recent-list hook.
#include "state/open_media.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/test_files.h"
#include "foundation/diagnostics.h"
#include "layers/track_info.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

using img::testing::temp_dir;
using vkr::loader_step;
using vkr::media_loader;

void write_png(const std::string& path) {
  img::image p("BGR", 8, 4, 3);
  p.fill_bgra(10, 20, 30, 255);
  img::export_image(p, path.c_str());
}

const char* loader_name(media_loader m) {
  static const char* names[] = {"shm",  "folder", "comp", "rtv", "cine",       "r3d",
                                "zova", "image",  "wave", "avi", "directshow", "movie"};
  return names[static_cast<int>(m)];
}

std::string chain_text(const std::vector<loader_step>& steps) {
  std::string t;
  for (const auto& s : steps) {
    if (!t.empty()) t += ' ';
    t += loader_name(s.loader);
    if (s.decides) t += '!';
  }
  return t;
}

TEST(OpenMedia, LoaderOrderByExtension) {
  temp_dir dir;
  const struct {
    std::string path;
    const char* chain;
  } rows[] = {
      {dir.file(""), "shm folder!"},
      {"/x/a.vkrcomp", "shm comp!"},
      {"/x/a.RTV", "shm rtv!"},
      {"/x/a.cine", "shm cine!"},
      {"/x/a.r3d", "shm r3d!"},
      {"/x/a.zova", "shm zova!"},
      {"/x/a_0001.png", "shm image!"},
      {"/x/a.wav", "shm wave avi directshow"},
      {"/x/a.mov", "shm avi movie directshow"},
      {"/x/a.MP4", "shm avi directshow movie"},
      {"/x/a.m4v", "shm avi directshow movie"},
      {"/x/a.avi", "shm avi directshow"},
      {"/x/a.mkv", "shm avi directshow"},
      {"shm:/block", "shm avi directshow"},
  };
  for (const auto& r : rows) EXPECT_EQ(chain_text(vkr::loader_chain(r.path)), r.chain) << r.path;
}

// Loaders that record their names; each fails unless named in succeed, and the movie
// loaders leave an error code.
struct recording_loaders {
  std::vector<std::string> calls;
  std::vector<std::string> succeed;
  vkr::media_loader_table table;

  recording_loaders() {
    for (std::size_t i = 0; i < vkr::media_loader_count; ++i) {
      const auto m = static_cast<media_loader>(i);
      table[m] = [this, m](vkr::open_request& r, track_info& l) {
        const std::string n = loader_name(m);
        calls.push_back(n);
        if (m == media_loader::avi) r.avi_code = 0x80040154;
        if (m == media_loader::directshow) r.directshow_code = 0x1234;
        if (m == media_loader::movie) r.movie_code = -43;
        const bool ok = std::find(succeed.begin(), succeed.end(), n) != succeed.end();
        if (ok) {
          l.kind = track_info::st_avi;
          l.source_frame_count = 3;
          l.frame_states.assign(3, 0);
          l.visible = true;
        }
        return ok;
      };
    }
  }
};

std::string joined(const std::vector<std::string>& v) {
  std::string t;
  for (const auto& s : v) t += (t.empty() ? "" : " ") + s;
  return t;
}

TEST(OpenMedia, ChainStopsAtTheFirstClaimAndReportsTheThreeCodes) {
  using testing::internal::CaptureStderr;
  using testing::internal::GetCapturedStderr;
  verbosity_scope loud;
  const struct {
    const char* path;
    std::vector<std::string> succeed;
    bool result;
    const char* calls;
    const char* report;
  } rows[] = {
      // A movie that the movie reader cannot open goes to DirectShow.
      {"/x/a.mov", {"directshow"}, true, "shm avi movie directshow", ""},
      {"/x/a.mov", {"avi"}, true, "shm avi", ""},
      // No step names the extension: AVI and DirectShow only, the movie code stays 0.
      {"/x/a.xyz",
       {},
       false,
       "shm avi directshow",
       "\"/x/a.xyz\": Open error 0x80040154, 0x00001234, 0\n"},
      {"/x/a.mp4",
       {},
       false,
       "shm avi directshow movie",
       "\"/x/a.mp4\": Open error 0x80040154, 0x00001234, -43\n"},
      // A sound that fails is tried as a movie.
      {"/x/a.wav", {"avi"}, true, "shm wave avi", ""},
      {"/x/a.r3d", {}, false, "shm r3d", ""},
      {"/x/a.vkrcomp", {}, false, "shm comp", ""},
      {"shm:/b", {"shm"}, true, "shm", ""},
  };
  for (const auto& r : rows) {
    recording_loaders loaders;
    loaders.succeed = r.succeed;
    vkr::state s;
    s.set_media_loaders(&loaders.table);
    CaptureStderr();
    const bool opened = s.open_layer(r.path, false, false, false);
    EXPECT_EQ(GetCapturedStderr(), r.report) << r.path;
    EXPECT_EQ(opened, r.result) << r.path;
    EXPECT_EQ(joined(loaders.calls), r.calls) << r.path;
    EXPECT_EQ(s.layer_count(), r.result ? 1u : 0u) << r.path;
  }
}

TEST(OpenMedia, LoadersGetTheStillLengthRateAndAlpha) {
  vkr::state s;
  s.set_fps(2997);
  s.set_default_alpha_type(2);
  vkr::media_loader_table t;
  vkr::open_request seen;
  for (auto& f : t.fn)
    f = [&](vkr::open_request& r, track_info&) {
      seen = r;
      return false;
    };
  s.set_media_loaders(&t);
  track_info l;
  EXPECT_FALSE(s.open_source("/x/a.r3d", true, l));
  EXPECT_EQ(seen.still_length, 30.0);
  EXPECT_EQ(seen.fps, 2997);
  EXPECT_EQ(seen.alpha, img::alpha_type::pm);
  EXPECT_TRUE(seen.still_image);
  s.set_fps(40);  // below half a frame a second: one second is 25 frames
  EXPECT_EQ(s.still_length(), 25.0);
}

// a_0001 .. a_0010.
struct sequence_folder {
  temp_dir dir;
  explicit sequence_folder(int frames = 10) {
    for (int i = 1; i <= frames; ++i) add(i);
  }
  void add(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "a_%04d.png", i);
    write_png(dir.file(name));
  }
  std::string file(const std::string& n) const { return dir.file(n); }
};

TEST(OpenMedia, RealFilesSequenceStillAndFolder) {
  sequence_folder f;
  {
    // One frame dropped on an empty player opens the sequence at that frame.
    vkr::state s;
    ASSERT_TRUE(s.open_layer(f.file("a_0007.png"), false, false, false));
    ASSERT_EQ(s.layer_count(), 1u);
    EXPECT_EQ(s.layer_at(0).kind, track_info::st_sequence);
    EXPECT_EQ(s.layer_at(0).source_frame_count, 10);
    EXPECT_EQ(s.current_frame(), 6.0);
    EXPECT_EQ(s.selected_layer_index(), 0u);
  }
  {
    // The still-image form opens only that file.
    vkr::state s;
    ASSERT_TRUE(s.open_layer(f.file("a_0005.png"), true, false, false));
    EXPECT_EQ(s.layer_at(0).kind, track_info::st_image);
    EXPECT_EQ(s.layer_at(0).length(), 25);
    EXPECT_EQ(s.current_frame(), 0.0);
    // The next file of the folder.
    EXPECT_TRUE(s.can_replace_with_neighbour());
    s.replace_with_neighbour_file(false);
    EXPECT_EQ(s.layer_at(0).name, "a_0006.png");
  }
  {
    vkr::state s;
    ASSERT_TRUE(s.open_layer(f.file(""), false, false, false));
    EXPECT_EQ(s.layer_at(0).kind, track_info::st_sequence);
    EXPECT_EQ(s.layer_at(0).file_names.size(), 10u);
    // A second layer placed after the first starts at its out frame.
    ASSERT_TRUE(s.open_layer(f.file("a_0003.png"), true, true, false));
    EXPECT_EQ(s.layer_count(), 2u);
    EXPECT_EQ(s.layer_at(0).start(), 10);
    EXPECT_EQ(s.length(), 35);
    EXPECT_EQ(s.work_area_out(), 35);
  }
  {
    vkr::state s;
    EXPECT_FALSE(s.open_layer(f.file("missing.xyz"), false, false, false));
    EXPECT_EQ(s.layer_count(), 0u);
  }
}

TEST(OpenMedia, ForcedSequenceAndFrameRange) {
  sequence_folder f(0);
  vkr::state s;
  EXPECT_FALSE(s.open_forced_sequence(f.file("nodigits.png")));
  // The render has not started: one entry, the given name.
  ASSERT_TRUE(s.open_forced_sequence(f.file("a_0001.png")));
  EXPECT_EQ(s.layer_at(0).file_names, std::vector<std::string>{"a_0001.png"});
  for (int i = 1; i <= 4; ++i) f.add(i);
  EXPECT_TRUE(s.can_rescan_sequence());
  s.rescan_selected_sequence();
  EXPECT_EQ(s.layer_at(0).file_names.size(), 4u);
  EXPECT_EQ(s.layer_at(0).source_frame_count, 4);
  EXPECT_EQ(s.layer_at(0).frame_states.size(), 4u);

  vkr::state r;
  ASSERT_TRUE(r.open_frame_range(f.file("a_0001.png"), "1-3,7"));
  EXPECT_EQ(r.layer_at(0).source_frame_count, 4);
  EXPECT_EQ(r.layer_at(0).range_spec, "1-3,7");
  EXPECT_FALSE(r.open_frame_range(f.file("a_0001.png"), "0-2000000000"));
  EXPECT_EQ(r.layer_count(), 1u);
  // A rescan lists only the files that exist and forgets the range.
  r.rescan_sequence(r.layer_at(0));
  EXPECT_EQ(r.layer_at(0).source_frame_count, 4);
  EXPECT_EQ(r.layer_at(0).range_spec, "");
}

TEST(OpenMedia, RescanOfAGrowingRenderMovesTheWorkAreaAndPlayHead) {
  sequence_folder f(5);
  state_testing::fake_layers layers;
  vkr::state s(nullptr, &layers);
  ASSERT_TRUE(s.open_layer(f.file("a_0001.png"), false, false, false));
  s.set_work_area_out(5);
  ASSERT_EQ(s.length(), 10);
  ASSERT_EQ(s.work_area_out(), 5);
  s.set_current_frame(4);
  for (int i = 6; i <= 12; ++i) f.add(i);
  s.rescan_selected_sequence();
  EXPECT_EQ(s.layer_at(0).source_frame_count, 12);
  EXPECT_EQ(s.length(), 12);  // the old end lay within the length
  EXPECT_EQ(s.work_area_out(), 12);
  EXPECT_EQ(s.current_frame(), 10.0);  // two frames before the new end
  EXPECT_EQ(layers.updated, std::vector<std::int32_t>{s.layer_at(0).id});

  // A play head elsewhere stays; a work area that ended elsewhere stays.
  s.set_work_area_out(8);
  s.set_current_frame(3);
  for (int i = 13; i <= 14; ++i) f.add(i);
  s.rescan_selected_sequence();
  EXPECT_EQ(s.work_area_out(), 8);
  EXPECT_EQ(s.current_frame(), 3.0);
  EXPECT_EQ(s.length(), 14);
}

TEST(OpenMedia, WatchedSequencesAreRescannedWhenTheirFolderChanges) {
  sequence_folder f(3);
  sequence_folder other(2);
  vkr::state s;
  ASSERT_TRUE(s.open_layer(f.file("a_0001.png"), false, false, false));
  ASSERT_TRUE(s.open_layer(other.file("a_0001.png"), false, false, false));
  s.layer_at(1).start_folder_watch();
  ASSERT_TRUE(s.layer_at(1).is_watching_folder());
  s.rescan_watched_sequences();  // nothing changed yet
  EXPECT_EQ(s.layer_at(1).source_frame_count, 3);
  f.add(4);
  other.add(3);  // not watched
  s.rescan_watched_sequences();
  EXPECT_EQ(s.layer_at(1).source_frame_count, 4);
  EXPECT_EQ(s.layer_at(0).source_frame_count, 2);
}

TEST(OpenMedia, RecentListRecordsOnlyWhatOpened) {
  sequence_folder f(2);
  std::vector<std::string> recorded;
  vkr::set_recent_item_hook([&](const std::string& list, const std::string& path, int flags) {
    recorded.push_back(list + " " + path + " " + std::to_string(flags));
  });
  vkr::state s;
  vkr::add_file_as_layer(s, f.file("a_0002.png"), true, false, false);
  vkr::add_file_as_layer(s, f.file("gone.xyz"), false, false, false);
  vkr::set_recent_item_hook(nullptr);
  vkr::add_file_as_layer(s, f.file("a_0001.png"), false, false, false);
  EXPECT_EQ(recorded, std::vector<std::string>{"add " + f.file("a_0002.png") + " 1"});
  EXPECT_EQ(s.layer_count(), 2u);
}

}  // namespace
