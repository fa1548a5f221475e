// Layers made without a file, embedding and expanding, and stereo partners found by image
// layer and by left/right words in temporary folders.
#include "state/special_layers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/test_files.h"
#include "foundation/string_table.h"
#include "layers/track_info.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

using img::testing::temp_dir;

// Checks how layers come into a state without being opened from a file, and how a layer finds its
// other eye. The stereo tests go from the word search on plain strings, to partner paths on disk,
// to whole layers in a vkr::state. Each test builds its own state and temporary folder, so no
// layers carry over between tests. Expected layer positions count from the top of the stack, where
// index 0 is the layer added last.
void write_png(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  img::image p("BGR", 8, 4, 3);
  p.fill_bgra(10, 20, 30, 255);
  img::export_image(p, path.c_str());
}

// The one byte written is no picture, which is enough here because the partner path search needs
// only a file of the right name to exist.
void touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "x";
}

// Dots, slashes and underscores count as word borders, letters and digits do not. In
// "plate_left_left.exr" the two words start at 6 and 11, and the last one is wanted, so the row
// expects 11.
TEST(StereoWords, RfindWordAndRightmostReplacement) {
  const struct {
    const char* text;
    const char* word;
    std::ptrdiff_t at;  // -1 none
  } finds[] = {
      {"plate_left_left.exr", "left", 11},
      {"Leftover.exr", "Left", -1},
      {"leftover.exr", "left", -1},
      {"cam.L.0001", "L", 4},
      {"left", "left", 0},
      {"xleft", "left", -1},
      {"left9", "left", -1},
      {"", "left", -1},
  };
  for (const auto& f : finds) {
    const auto p = vkr::rfind_word(f.text, f.word);
    // A missing result is folded into -1 so that found and not found share one column of the
    // table.
    EXPECT_EQ(p ? static_cast<std::ptrdiff_t>(*p) : -1, f.at) << f.text;
  }
  const struct {
    const char* text;
    int n;
    const char* result;
  } replaces[] = {
      {"shots/left/plate_left.exr", 1, "shots/left/plate_right.exr"},
      {"shots/left/plate_left.exr", 2, "shots/right/plate_right.exr"},
      {"shots/left/plate_left.exr", 9, "shots/right/plate_right.exr"},
      {"shots/left/plate_left.exr", 0, "shots/left/plate_left.exr"},
      {"cam_L_LF.exr", 1, "cam_L_RT.exr"},
      {"Leftover.exr", 3, "Leftover.exr"},
  };
  // The count is an upper limit: 9 gives the same text as 2 because the path holds just two left
  // words. In "cam_L_LF.exr" the rightmost word is LF at 6, not the L at 4, so one replacement
  // yields RT and leaves the L alone.
  for (const auto& r : replaces) {
    std::string t = r.text;
    vkr::replace_rightmost_words(t, vkr::stereo_left_tokens, vkr::stereo_right_tokens, r.n);
    EXPECT_EQ(t, r.result) << r.text << " " << r.n;
  }
}

// Both Leftover.exr and Rightover.exr exist, so a plain text replacement would pair them. The last
// check holds only because "Left" must stand alone as a word.
TEST(StereoWords, PartnerPathsInAFolder) {
  temp_dir dir;
  touch(dir.file("plate_L.mov"));
  touch(dir.file("plate_R.mov"));
  touch(dir.file("shots/left/plate_left.exr"));
  touch(dir.file("shots/right/plate_right.exr"));
  touch(dir.file("Leftover.exr"));
  touch(dir.file("Rightover.exr"));

  auto p = vkr::find_stereo_partner_path(dir.file("plate_L.mov"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->own_view, 0);
  EXPECT_EQ(p->partner_path, dir.file("plate_R.mov"));
  EXPECT_EQ(p->partner_view, 1);
  EXPECT_EQ(p->replacements, 1);

  // This name has no left word to replace, so the match comes from the second direction, right to
  // left, and the file reports itself as view 1.
  p = vkr::find_stereo_partner_path(dir.file("plate_R.mov"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->own_view, 1);
  EXPECT_EQ(p->partner_path, dir.file("plate_L.mov"));

  // The first replacement (plate_right in the left folder) names no file, the second does.
  p = vkr::find_stereo_partner_path(dir.file("shots/left/plate_left.exr"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->partner_path, dir.file("shots/right/plate_right.exr"));
  EXPECT_EQ(p->replacements, 2);

  EXPECT_FALSE(vkr::find_stereo_partner_path(dir.file("Leftover.exr")));
}

TEST(StereoPairs, ByImageLayerName) {
  // Builds an image layer by hand. An empty shown name matches none of the names, so image_layer
  // keeps its default, which stands for the whole image.
  auto layer_with = [](std::vector<std::string> names, const std::string& shown) {
    track_info l;
    l.kind = track_info::st_image;
    for (std::size_t i = 0; i < names.size(); ++i)
      l.image_layers.push_back({2, static_cast<std::int32_t>(i), names[i]});
    for (const auto& il : l.image_layers)
      if (il.name == shown) l.image_layer = il;
    return l;
  };
  // Each row gives the state of both tracks after the call. With "left" and "depth" and the whole
  // image shown, the layer keeps the whole image and becomes the right eye, while the copy takes
  // "left". A shown "beauty" counts as the left eye once "beauty.right" exists, though its own
  // name has no left word.
  const struct {
    std::vector<std::string> names;
    const char* shown;  // "" the whole image
    bool found;
    const char* layer_shows;
    target_view_type layer_view;
    const char* copy_shows;
    target_view_type copy_view;
  } rows[] = {
      {{"left", "right"}, "", true, "left", tv_left, "right", tv_right},
      {{"left", "right"}, "right", true, "right", tv_right, "left", tv_left},
      {{"beauty.left", "beauty.right"},
       "beauty.left",
       true,
       "beauty.left",
       tv_left,
       "beauty.right",
       tv_right},
      {{"beauty.left", "beauty.right"},
       "beauty.right",
       true,
       "beauty.right",
       tv_right,
       "beauty.left",
       tv_left},
      {{"beauty", "beauty.right"}, "beauty", true, "beauty", tv_left, "beauty.right", tv_right},
      {{"left", "depth"}, "", true, "", tv_right, "left", tv_left},
      {{"diffuse", "depth"}, "", false, "", tv_both, "", tv_both},
  };
  for (const auto& r : rows) {
    track_info l = layer_with(r.names, r.shown);
    // The copy starts equal to the layer, so the last row also proves that a failed search leaves
    // both at tv_both and on the whole image.
    track_info c = l;
    EXPECT_EQ(vkr::stereo_partner_by_image_layer(l, c), r.found) << r.shown;
    EXPECT_EQ(l.image_layer.name, r.layer_shows) << r.shown;
    EXPECT_EQ(l.target_view, r.layer_view) << r.shown;
    EXPECT_EQ(c.image_layer.name, r.copy_shows) << r.shown;
    EXPECT_EQ(c.target_view, r.copy_view) << r.shown;
  }
  // Only images and sequences, and only with image layers.
  track_info movie = layer_with({"left", "right"}, "");
  // The names would pair up, so the refusal can come only from the kind.
  movie.kind = track_info::st_quicktime;
  track_info c = movie;
  EXPECT_FALSE(vkr::stereo_partner_by_image_layer(movie, c));
}

TEST(StereoPairs, AddOtherViewOfAFileAndOfASequence) {
  temp_dir dir;
  write_png(dir.file("plate_L.png"));
  write_png(dir.file("plate_R.png"));
  {
    vkr::state s;
    ASSERT_TRUE(s.open_layer(dir.file("plate_L.png"), true, false, false));
    ASSERT_TRUE(s.can_add_other_stereo_view());
    // The id is taken before the partner is added, because the new layer goes in at index 0 and
    // pushes the original down to index 1.
    const std::int32_t id = s.layer_at(0).id;
    s.add_other_stereo_view();
    ASSERT_EQ(s.layer_count(), 2u);
    EXPECT_EQ(s.layer_at(0).name, "plate_R.png");
    EXPECT_EQ(s.layer_at(0).path, dir.file("plate_R.png"));
    EXPECT_EQ(s.layer_at(0).target_view, tv_right);
    EXPECT_NE(s.layer_at(0).id, id);
    EXPECT_EQ(s.layer_at(1).id, id);
    EXPECT_EQ(s.layer_at(1).target_view, tv_left);
    EXPECT_EQ(s.selected_layer_index(), 0u);
    EXPECT_EQ(s.layer_rows_shown(), 2);
  }
  // A right-eye sequence: the folder, the name, the file names and the pattern follow.
  for (int i = 1; i <= 3; ++i) {
    write_png(dir.file("cam_right/cam_right.000" + std::to_string(i) + ".png"));
    write_png(dir.file("cam_left/cam_left.000" + std::to_string(i) + ".png"));
  }
  {
    vkr::state s;
    // With the last argument true, open_layer adds the other eye by itself: two layers are
    // expected with no call to add_other_stereo_view.
    ASSERT_TRUE(s.open_layer(dir.file("cam_right/cam_right.0001.png"), false, false, true));
    ASSERT_EQ(s.layer_count(), 2u);
    const track_info& left = s.layer_at(0);
    EXPECT_EQ(left.path, dir.file("cam_left/"));
    EXPECT_EQ(left.pattern, "cam_left.????.png");
    EXPECT_EQ(left.file_names.front(), "cam_left.0001.png");
    EXPECT_EQ(left.name, "cam_left.####.png");
    EXPECT_EQ(left.target_view, tv_left);
    EXPECT_EQ(s.layer_at(1).target_view, tv_right);
  }
  {
    // No partner: nothing changes.
    write_png(dir.file("Leftover.png"));
    vkr::state s;
    // The same request for a partner still succeeds as an open when none is found, leaving one
    // layer with its view unset.
    ASSERT_TRUE(s.open_layer(dir.file("Leftover.png"), true, false, true));
    EXPECT_EQ(s.layer_count(), 1u);
    EXPECT_EQ(s.layer_at(0).target_view, tv_both);
  }
}

TEST(SpecialLayers, AdjustmentAndBrushTakeTheGeometryBelow) {
  temp_dir texts;
  std::ofstream(texts.file("messages.txt")) << "ti_adjustment_name=Adjustment {1}\n";
  // The table must be loaded before the layer is made, since the new layer's name is built from
  // this text with {1} replaced by its id.
  load_string_table(texts.file("messages.txt"));
  vkr::state s;
  s.set_length(100, false);
  // With no layer below to copy from, the size falls back to 720 by 576 and the length to the 100
  // frames of the state.
  ASSERT_TRUE(s.new_adjustment_layer());
  const track_info& a = s.layer_at(0);
  EXPECT_EQ(a.kind, track_info::st_adjustment);
  EXPECT_EQ(a.width, 720);
  EXPECT_EQ(a.height, 576);
  EXPECT_EQ(a.length(), 100);
  EXPECT_EQ(a.name, "Adjustment " + std::to_string(a.id));
  EXPECT_EQ(s.selected_layer_index(), 0u);

  // The values differ from the defaults checked above, so a field that is not copied shows up. The
  // brush canvas centre is half the size: 1920 / 2 = 960 and 1080 / 2 = 540.
  track_info movie = state_testing::timed_layer(0, 100);
  movie.kind = track_info::st_quicktime;
  movie.width = 1920;
  movie.height = 1080;
  movie.position_x = 12;
  movie.position_y = -4;
  movie.scale_x = 50;
  movie.pixel_aspect = 2.0;
  s.add_layer(movie, false);
  ASSERT_TRUE(s.new_brush_layer());
  const track_info& b = s.layer_at(0);
  EXPECT_EQ(b.kind, track_info::st_brush);
  EXPECT_EQ(b.alpha_mode, img::alpha_type::pm);
  EXPECT_EQ(b.width, 1920);
  EXPECT_EQ(b.position_x, 12);
  EXPECT_EQ(b.position_y, -4);
  EXPECT_EQ(b.scale_x, 50);
  EXPECT_EQ(b.pixel_aspect, 2.0);
  EXPECT_EQ(b.canvas.width, 1920);
  EXPECT_EQ(b.canvas.center[0], 960);
  EXPECT_EQ(b.canvas.center[1], 540);

  // A selected text layer at the bottom is skipped and nothing below qualifies.
  vkr::state t;
  ASSERT_TRUE(t.add_default_text_layer(u"hello"));
  EXPECT_EQ(t.layer_at(0).kind, track_info::st_text);
  EXPECT_EQ(t.layer_at(0).width, 360);
  EXPECT_EQ(t.layer_at(0).text(), u"hello");
  // Had the text layer been used as the source, the canvas would be 360 wide instead of 720.
  ASSERT_TRUE(t.new_brush_layer());
  EXPECT_EQ(t.layer_at(0).canvas.width, 720);
  EXPECT_EQ(t.layer_at(0).canvas.height, 576);

  // A brush sequence gets one source frame for each frame of the state, and its first canvas plane
  // starts out empty.
  ASSERT_TRUE(t.new_brush_sequence_layer());
  EXPECT_EQ(t.layer_at(0).source_frame_count, t.length());
  EXPECT_EQ(t.layer_at(0).length(), t.length());
  EXPECT_TRUE(t.layer_at(0).canvas.planes[0].empty());
}

TEST(SpecialLayers, VideoInputThatDoesNotOpenAddsNothing) {
  vkr::state s;
  EXPECT_FALSE(s.add_video_input_layer(nullptr));
  EXPECT_EQ(s.layer_count(), 0u);
}

// Stands in for the system clipboard. Clearing has makes it report no picture and leaves the
// caller's image untouched.
class fake_clipboard : public vkr::clipboard_image_source {
 public:
  bool has = true;
  bool get_image(img::image& p) override {
    if (!has) return false;
    p = img::image("BGRA", 8, 8, 6);
    p.path = "clip.png";
    return true;
  }
};

TEST(SpecialLayers, ClipboardPictureLastsOneSecond) {
  // Rates are in hundredths of a frame per second: 2997 is 29.97 and rounds to 30 frames. A rate
  // of 40 would round to 0 frames, and 25 is expected in its place.
  const struct {
    std::int32_t fps;
    std::int32_t frames;
  } rows[] = {{2997, 30}, {2500, 25}, {40, 25}, {6000, 60}};
  for (const auto& r : rows) {
    vkr::state s;
    s.set_fps(r.fps);
    fake_clipboard clip;
    ASSERT_TRUE(vkr::paste_clipboard_picture(s, clip));
    const track_info& l = s.layer_at(0);
    EXPECT_EQ(l.kind, track_info::st_clipboard_image);
    EXPECT_EQ(l.length(), r.frames) << r.fps;
    EXPECT_EQ(l.width, 8);
    EXPECT_EQ(l.path, "clip.png");
    ASSERT_TRUE(l.picture);
    EXPECT_EQ(l.picture->height, 6);
  }
  vkr::state s;
  fake_clipboard empty;
  empty.has = false;
  EXPECT_FALSE(vkr::paste_clipboard_picture(s, empty));
  EXPECT_EQ(s.layer_count(), 0u);
}

TEST(SpecialLayers, ExpandIntoLayersAndEmbed) {
  temp_dir dir;
  write_png(dir.file("still.png"));
  vkr::state s;
  s.add_layer(state_testing::timed_layer(0, 10), false);
  ASSERT_TRUE(s.open_layer(dir.file("still.png"), true, false, false));
  track_info multi = s.layer_at(0);
  multi.image_layers = {{2, 0, "diffuse"}, {2, 1, "specular"}, {2, 2, "depth"}};
  s.add_layer(multi, false);
  s.add_layer(state_testing::timed_layer(0, 10), false);
  s.add_layer(state_testing::timed_layer(0, 10), false);
  // The stack from the top is now timed, timed, multi, still, timed, so index 2 is the layer with
  // three image layers.
  s.select_layer(2);
  ASSERT_TRUE(s.can_expand_into_layers());
  const std::int32_t id = multi.id;
  s.expand_into_layers();
  // One of five layers is replaced by three: 5 - 1 + 3 = 7. They take indices 2 to 4 in the order
  // of image_layers and push the still from 3 to 5.
  ASSERT_EQ(s.layer_count(), 7u);
  const char* names[] = {"diffuse", "specular", "depth"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.layer_at(2 + i).image_layer.name, names[i]);
    EXPECT_NE(s.layer_at(2 + i).id, id);
  }
  EXPECT_EQ(s.selected_layer_index(), 2u);
  EXPECT_FALSE(s.can_expand_into_layers());  // it shows one image layer now

  // The image on layer 5 becomes an in-memory still.
  s.select_layer(5);
  ASSERT_TRUE(s.can_embed_layer());
  // Embedding puts the name in brackets and changes the kind, after which the layer cannot be
  // embedded again.
  s.embed_layer();
  EXPECT_EQ(s.layer_at(5).kind, track_info::st_clipboard_image);
  EXPECT_EQ(s.layer_at(5).name, "[still.png]");
  EXPECT_FALSE(s.can_embed_layer());
}

}  // namespace
