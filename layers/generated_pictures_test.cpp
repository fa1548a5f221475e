// Pictures the layer makes: text with its anchor and box and its reuse, brush canvases made
// and cleared, adjustment areas, in-memory stills, shared-memory and capture frames, and
// stepping an image layer through its folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cache/frame_cache.h"
#include "color/fake_font.h"
#include "formats/format.h"
#include "formats/read_kit.h"
#include "formats/test_files.h"
#include "foundation/file_utils.h"
#include "layers/layer_state.h"
#include "layers/text_fields.h"
#include "layers/track_info.h"
#include "platform/shared_memory.h"
#include "sources/shm_context.h"
#include "sources/shm_frame_block.h"
#include "sources/video_input_context.h"

namespace {

using img::testing::temp_dir;

// Stands in for the state a layer asks while it renders or steps. step_to_neighbour_file reads the
// resolution, the caching switch and the display frame from here, whereas the direct frame_image
// calls below pass the first two as arguments, so changing resolution alone affects stepping and
// not those fetches.
class fake_state : public layer_state {
 public:
  double frame = 0;
  std::int32_t resolution = cache_full;
  bool caching_off = false;
  double display_frame() const override { return frame; }
  std::int32_t cache_resolution() const override { return resolution; }
  bool caching_disabled() const override { return caching_off; }
};

// Builds a layer by setting its fields, without opening a source. frame_states gets one entry per
// source frame because canvas_at and clear_canvas skip an index past its end, which would leave
// their state changes unseen. n must not be negative: the cast would turn it into a huge size.
track_info generated(std::int32_t kind, std::int32_t w, std::int32_t h, std::int32_t n = 1) {
  track_info l;
  l.kind = kind;
  l.width = w;
  l.height = h;
  l.source_frame_count = n;
  l.frame_states.assign(static_cast<std::size_t>(n), track_info::fs_unknown);
  l.visible = true;
  return l;
}

// Rows of a plane as '#' (255), '+' (partly) and '.' (0).
std::string plane_map(const img::image& im, int p) {
  std::string s;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      // Planes are read as rows of exactly width bytes, with no padding between them.
      const auto v = im.planes[p][static_cast<std::size_t>(y) * im.width + x];
      s += v == 255 ? '#' : v ? '+' : '.';
    }
    s += '\n';
  }
  return s;
}

// The expander counts its calls and adds a suffix that the test changes, as a clock field
// would change.
struct counting_fields {
  // The installed function captures this object's address, so the object must stay where it is and
  // outlive the fetches that expand text. The destructor uninstalls it, or the next expansion
  // would call into a dead object.
  int calls = 0;
  std::u16string suffix;
  counting_fields() {
    set_text_field_expander([this](std::u16string_view text, const layer_state&, double) {
      ++calls;
      return std::u16string(text) + suffix;
    });
  }
  ~counting_fields() { set_text_field_expander(nullptr); }
};

// The frame cache is emptied on both sides of each test, so frames loaded by one test cannot
// answer a fetch in another.
class GeneratedPictures : public testing::Test {
 protected:
  void SetUp() override { cache_clear(); }
  void TearDown() override { cache_clear(); }
  fake_state state;
};

// ---- text

TEST_F(GeneratedPictures, TextIsAnchoredAndBoxedByItsAlignment) {
  test::fixed_fonts fonts;
  // "abcde" measures 50 x 20 with the fixed face: a box of 58 x 22.
  const struct {
    // The box is half-open: x0 and y0 are inside, x1 and y1 outside. It reaches 4 pixels past the
    // text at each side and 1 above and below, and the ink starts 2 right of and 4 below the
    // text's corner. Right-aligned at 96, text 50 wide starts at x 46, so the box spans 42 to 100
    // and the ink starts at 48.
    int align_x, align_y;
    math::rect box;
    int ink_left, ink_top;  // the first inked pixel of the text
  } cases[] = {
      {2, 0, {42, 0, 100, 22}, 48, 5},  // right, top: anchored at (96, 1)
      {0, 0, {0, 0, 58, 22}, 6, 5},     // left: anchored at x 4
      {1, 1, {21, 9, 79, 31}, 27, 14},  // centre, middle: (50, 20)
      {0, 2, {0, 19, 58, 41}, 6, 24},   // bottom: anchored at y 40
  };
  for (const auto& c : cases) {
    track_info l = generated(track_info::st_text, 100, 41);
    l.layer_text = u"abcde";
    l.layer_text_attr.align_x = c.align_x;
    l.layer_text_attr.align_y = c.align_y;
    l.layer_text_attr.back_enabled = true;
    // These colours are given as alpha, red, green, blue, whereas the picture's planes run blue,
    // green, red, alpha. That is why the checks below look for red in plane 2 and blue in plane 0.
    l.layer_text_attr.back_color = {255, 0, 0, 255};  // opaque blue
    l.layer_text_attr.color = {255, 255, 0, 0};       // opaque red
    const img::image* p = l.frame_image(0, cache_full, false, state);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(std::string(p->channels.data(), 4), "BGRA");
    EXPECT_EQ(p->center[0], 50);
    // The centre comes from integer division: 41 / 2 gives 20.
    EXPECT_EQ(p->center[1], 20);
    std::string expected;
    for (int y = 0; y < 41; ++y) {
      for (int x = 0; x < 100; ++x)
        expected += x >= c.box.x0 && x < c.box.x1 && y >= c.box.y0 && y < c.box.y1 ? '#' : '.';
      expected += '\n';
    }
    // Text and box are both opaque, so the alpha plane shows the plain box with no trace of the
    // glyphs; a partly covered pixel would print '+' and fail the comparison.
    EXPECT_EQ(plane_map(*p, 3), expected) << c.align_x << "," << c.align_y;
    // The glyph block of the first letter is red over the blue box.
    const std::size_t ink = static_cast<std::size_t>(c.ink_top) * 100 + c.ink_left;
    EXPECT_EQ(p->planes[2][ink], 255) << c.align_x << "," << c.align_y;
    EXPECT_EQ(p->planes[0][ink], 0);
    // With the pixel before it still blue, the ink is shown to start exactly at ink_left and not
    // earlier.
    EXPECT_EQ(p->planes[0][ink - 1], 255) << "box left of the glyph";
  }
}

// render_text expands the fields first and then compares the result and the picture's size with
// what it holds. The expander's count therefore rises at each fetch, while the font engine's list
// of drawn strings grows only on a real rendering.
TEST_F(GeneratedPictures, TextIsRenderedAgainOnlyWhenItsExpansionOrSizeChanges) {
  test::fixed_fonts fonts;
  counting_fields fields;
  track_info l = generated(track_info::st_text, 60, 20);
  l.layer_text = u"ab";
  const img::image* first = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(first, nullptr);
  const std::size_t drawn = fonts.engine->drawn.size();
  EXPECT_GT(drawn, 0u);
  // The same address comes back because render_text returns before it touches the held picture.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(l.frame_image(0, cache_full, false, state), first);
  EXPECT_EQ(fonts.engine->drawn.size(), drawn) << "the same text is drawn once";
  // One call for the first fetch and three for the loop.
  EXPECT_EQ(fields.calls, 4) << "fields are expanded at every fetch";
  EXPECT_EQ(l.expanded_text, u"ab");

  fields.suffix = u"c";
  const img::image* changed = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(changed, nullptr);
  // The addresses are not compared here, since a new rendering may reuse the same image object;
  // the engine's list is what proves the redraw.
  EXPECT_GT(fonts.engine->drawn.size(), drawn);
  EXPECT_EQ(fonts.engine->drawn.back(), u"abc");
  EXPECT_EQ(l.expanded_text, u"abc");

  const std::size_t again = fonts.engine->drawn.size();
  // The expansion is still "abc", so the new width, 80 against the picture's 60, is the reason to
  // draw again.
  l.set_dimensions(80, 20);
  const img::image* wider = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(wider, nullptr);
  EXPECT_EQ(wider->width, 80);
  EXPECT_GT(fonts.engine->drawn.size(), again);
}

TEST_F(GeneratedPictures, TextWithoutFieldsAndAFailedRenderingShowNothing) {
  test::fixed_fonts fonts;
  // Without an installed expander the text shows as written.
  track_info l = generated(track_info::st_text, 40, 20);
  l.layer_text = u"{frame}";
  ASSERT_NE(l.frame_image(0, cache_full, false, state), nullptr);
  EXPECT_EQ(l.expanded_text, u"{frame}");

  // A size no picture can have: nothing, and the next fetch tries again.
  track_info bad = generated(track_info::st_text, -5, 20);
  bad.layer_text = u"x";
  EXPECT_EQ(bad.frame_image(0, cache_full, false, state), nullptr);
  // A failed rendering must leave no picture behind, or a later fetch with the same size and text
  // could take it for a finished one.
  EXPECT_FALSE(bad.current_image);
  // The width is written directly, without the setter, so the retry depends on the failed fetch
  // having left no picture.
  bad.width = 30;
  EXPECT_NE(bad.frame_image(0, cache_full, false, state), nullptr);
  // Narrower than the margins: every word on a line of its own, and no failure.
  bad.set_dimensions(3, 20);
  EXPECT_NE(bad.frame_image(0, cache_full, false, state), nullptr);
  // Outside the layer: nothing.
  EXPECT_EQ(bad.frame_image(3, cache_full, false, state), nullptr);
}

TEST_F(GeneratedPictures, TextIsColourCorrected) {
  test::fixed_fonts fonts;
  track_info l = generated(track_info::st_text, 40, 20);
  l.layer_text = u"a";
  l.layer_text_attr.align_x = 0;
  l.layer_text_attr.align_y = 0;
  l.layer_text_attr.color = {255, 200, 200, 200};
  l.set_gain(-1, 50);
  const img::image* p = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(p, nullptr);
  // Row 5, column 6 of a picture 40 wide, index 206: the first inked pixel for left and top
  // alignment, as in the table of the anchoring test.
  const std::size_t ink = 5 * 40 + 6;
  // The correction runs over the finished picture, text and alpha together, and must leave the
  // alpha as it was.
  EXPECT_EQ(p->planes[3][ink], 255);
  EXPECT_LT(p->planes[2][ink], 200) << "a lower gain darkens the text";
  EXPECT_GT(p->planes[2][ink], 0);
}

// ---- canvases

TEST_F(GeneratedPictures, BrushSequenceCanvasesAreMadeOnFirstPaintAndCleared) {
  track_info l = generated(track_info::st_brush_sequence, 6, 4, 3);
  // A fetch looks the canvas up without adding one; canvas_at is what creates it, so merely
  // viewing a frame does not mark it as available.
  EXPECT_EQ(l.frame_image(1, cache_full, false, state), nullptr) << "no canvas yet";

  img::image* canvas = l.canvas_at(1);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(std::string(canvas->channels.data(), 4), "BGRA");
  EXPECT_EQ(canvas->width, 6);
  EXPECT_EQ(canvas->height, 4);
  EXPECT_EQ(canvas->center[0], 3);
  EXPECT_EQ(canvas->center[1], 2);
  EXPECT_EQ(plane_map(*canvas, 3), "......\n......\n......\n......\n");
  EXPECT_EQ(l.frame_states[1], track_info::fs_available);
  EXPECT_EQ(l.canvas_at(1), canvas) << "the same canvas";

  // Paint, then the state releases the pictures: the next fetch shows the paint.
  canvas->planes[2][7] = 255;
  canvas->planes[3][7] = 255;
  // A held picture stamped with this frame would be returned without another look at the canvas,
  // so paint shows after the pictures are released.
  l.release_images();
  const img::image* shown = l.frame_image(1, cache_full, false, state);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->planes[2][7], 255);
  EXPECT_EQ(shown->planes[3][7], 255);
  EXPECT_EQ(shown->planes[2][6], 0);
  EXPECT_EQ(l.frame_image(1, cache_full, false, state), shown) << "made once per frame";
  EXPECT_EQ(l.frame_image(0, cache_full, false, state), nullptr) << "frame 0 has no canvas";

  // The fetch of frame 0 released the picture of frame 1. It is made again here so that
  // clear_canvas meets a held picture carrying the cleared frame's stamp and has to release it.
  l.frame_image(1, cache_full, false, state);
  l.clear_canvas(1);
  EXPECT_EQ(l.frame_states[1], track_info::fs_missing);
  EXPECT_EQ(l.canvases.count(1), 0u);
  EXPECT_EQ(l.frame_image(1, cache_full, false, state), nullptr);
  l.clear_canvas(1);  // nothing to clear
  l.clear_canvas(9);  // outside the layer

  EXPECT_EQ(l.canvas_at(3), nullptr) << "outside the layer";
  EXPECT_EQ(l.canvas_at(-1), nullptr);
}

TEST_F(GeneratedPictures, BrushLayersPaintTheirOneCanvas) {
  track_info l = generated(track_info::st_brush, 4, 2);
  // Unlike a sequence's canvas, the single canvas is handed out as it is, even with no size; the
  // test creates it itself before painting.
  EXPECT_EQ(l.canvas_at(0), &l.canvas);
  EXPECT_EQ(l.frame_image(0, cache_full, false, state), nullptr) << "an empty canvas";
  l.canvas.create("BGRA", 8, 4, 2);
  // The values are blue 1, green 2, red 3, so plane 2 must read 3.
  l.canvas.fill_bgra(1, 2, 3, 255);
  const img::image* p = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->planes[2][0], 3);

  track_info other = generated(track_info::st_image, 4, 2);
  EXPECT_EQ(other.canvas_at(0), nullptr);
  other.clear_canvas(0);
}

// ---- adjustment and stills

TEST_F(GeneratedPictures, AdjustmentLayersGiveTheirArea) {
  track_info l = generated(track_info::st_adjustment, 1920, 1080);
  const img::image* p = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p->channels.data(), 3), "BGR");
  // Three channels leave the fourth slot zero. The pixel values are not checked because the
  // picture serves for its area alone.
  EXPECT_EQ(p->channels[3], 0);
  EXPECT_EQ(p->width, 1920);
  EXPECT_EQ(p->height, 1080);
}

TEST_F(GeneratedPictures, InMemoryStillsAreConvertedOnceAndKeyed) {
  track_info l = generated(track_info::st_clipboard_image, 2, 2);
  EXPECT_EQ(l.frame_image(0, cache_full, false, state), nullptr) << "no picture";
  auto still = std::make_shared<img::image>("BGR", 8, 2, 2);
  // Only the blue plane is set: the top row stays black and the bottom row has blue 200, which
  // gives the key below one row to remove and one to keep.
  still->planes[0] = {0, 0, 200, 200};
  l.picture = still;
  const img::image* p = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, still.get());
  EXPECT_EQ(p->planes[0][2], 200);
  // The source is changed in place to show that the fetch returns the held conversion and does not
  // read the source again.
  still->planes[0][2] = 7;
  EXPECT_EQ(l.frame_image(0, cache_full, false, state), p);
  EXPECT_EQ(p->planes[0][2], 200) << "held until a setter releases it";

  // Black is keyed out.
  l.primary_key.enabled = true;
  // Setting the key's flag directly releases nothing, so without this call the unkeyed picture
  // would be returned.
  l.release_images();
  const img::image* keyed = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(keyed, nullptr);
  // The source has no alpha; keying has to add the channel.
  ASSERT_EQ(keyed->channels[3], 'A');
  EXPECT_EQ(keyed->planes[3][0], 0);
  EXPECT_EQ(keyed->planes[3][3], 255);
}

// ---- live pictures

TEST_F(GeneratedPictures, SharedMemoryFramesAreCopiedAtEveryFetch) {
  vkr::platform::shared_memory block;
  // The process number keeps test runs going on at the same time from sharing one block.
  const std::string name = "vkr_generated_test_" + std::to_string(::getpid());
  ASSERT_EQ(block.create(name, img::shm_block_bytes(2, 1)), 0);
  // A failed ASSERT leaves the function at once, so the name is removed by a destructor, which
  // runs on that path too.
  struct remover {
    std::string n;
    ~remover() { vkr::platform::shared_memory::remove_name(n); }
  } remove{name};
  const img::shm_frame_header h = img::make_shm_header(2, 1, img::shm_color_srgb);
  img::write_shm_header(block.data(), h);
  // Writes both pixels as grey, 4 bytes each from pixel_offset, and their alpha as one byte each
  // from alpha_offset.
  auto put = [&](double v0, double v1) {
    img::shm_detail::store32(block.data() + h.pixel_offset, img::shm_pack_pixel(v0, v0, v0));
    img::shm_detail::store32(block.data() + h.pixel_offset + 4, img::shm_pack_pixel(v1, v1, v1));
    block.data()[h.alpha_offset] = block.data()[h.alpha_offset + 1] = 255;
  };
  put(0.0, 1.0);
  track_info l = generated(track_info::st_shmem, 2, 1);
  l.shared_memory = shmem_context::open(name);
  ASSERT_TRUE(l.shared_memory);
  const img::image* first = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(first, nullptr);
  // The shown values depend on the colour conversion, so they are taken from the first fetch and
  // compared after the swap instead of being written as numbers.
  const std::uint8_t dark = first->planes[1][0];
  const std::uint8_t light = first->planes[1][1];
  EXPECT_LT(dark, light);

  put(1.0, 0.0);  // the render goes on
  const img::image* second = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->planes[1][0], light);
  EXPECT_EQ(second->planes[1][1], dark);

  // Keyed on black: the dark pixel goes.
  l.primary_key.enabled = true;
  const img::image* keyed = l.frame_image(0, cache_full, false, state);
  ASSERT_NE(keyed, nullptr);
  EXPECT_EQ(keyed->planes[3][1], 0);
  EXPECT_EQ(keyed->planes[3][0], 255);

  {
    // A picture above the budget in force at this fetch: nothing, until it is within again.
    img::testing::scoped_environment budget(img::read_kit::max_pixels_variable, "1");
    EXPECT_EQ(l.frame_image(0, cache_full, false, state), nullptr);
  }
  EXPECT_NE(l.frame_image(0, cache_full, false, state), nullptr);

  // A header that no longer holds: nothing.
  block.data()[0] ^= 0xff;
  EXPECT_EQ(l.frame_image(0, cache_full, false, state), nullptr);
}

TEST_F(GeneratedPictures, CaptureFramesAreShownOnceTheDeviceDeliversOne) {
  track_info l;
  // The lavfi test source generates frames in software, so no camera has to be present.
  ASSERT_TRUE(l.attach_video_input(std::make_shared<video_input_device>(video_input_device{
                                       {"lavfi", "testsrc=size=32x24:rate=25", "Test camera"}}),
                                   "Camera", 25));
  const img::image* p = nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Fetches return null until the device has delivered its first frame. The time limit turns a
  // device that never delivers into a failed test instead of a hang.
  while (!(p = l.frame_image(0, cache_full, false, state)) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->width, 32);
  EXPECT_EQ(p->height, 24);
  // Between frames of the device the picture stays.
  EXPECT_NE(l.frame_image(0, cache_full, false, state), nullptr);

  // This layer has the capture kind but no device attached.
  track_info unopened = generated(track_info::st_video, 32, 24);
  EXPECT_EQ(unopened.frame_image(0, cache_full, false, state), nullptr);
}

// ---- neighbour files

void write_png(const std::string& path, int w, int h, bool alpha) {
  img::image p(alpha ? "BGRA" : "BGR", 8, w, h);
  p.fill_bgra(9, 9, 9, 128);
  img::export_image(p, path.c_str());
}

// The three pictures have different widths, so the layer's width tells which file was loaded, and
// only b.png carries alpha. Stepping takes the directory listing unsorted, so the expected order
// is read from the same listing.
TEST_F(GeneratedPictures, ImageLayersStepThroughTheImagesOfTheirFolder) {
  temp_dir dir;
  write_png(dir.file("a.png"), 4, 3, false);
  write_png(dir.file("b.png"), 6, 2, true);
  write_png(dir.file("c.png"), 8, 1, false);
  img::testing::write_bytes(dir.file("notes.txt"), {'x'});
  // The folder's own order, as the layer sees it.
  std::vector<std::string> order;
  list_directory(dir.file(""), "*", &order, nullptr);
  std::erase_if(order, [](const std::string& n) { return n == "notes.txt"; });
  ASSERT_EQ(order.size(), 3u);

  track_info l = generated(track_info::st_image, 0, 0);
  l.path = dir.file(order[0]);
  l.name = order[0];
  for (std::size_t i = 1; i <= 3; ++i) {
    l.step_to_neighbour_file(false, state, img::alpha_type::pm);
    // With three files the indices run 1, 2, 0, so the third step wraps from the last to the
    // first.
    const std::string& expected = order[i % 3];
    EXPECT_EQ(l.name, expected);
    EXPECT_EQ(l.path, dir.file(expected));
    ASSERT_NE(l.current_image, nullptr);
    EXPECT_EQ(l.width, expected == "a.png" ? 4 : expected == "b.png" ? 6 : 8);
  }
  EXPECT_EQ(l.alpha_mode, img::alpha_type::pm) << "b.png has alpha";
  // The layer stands at order[0] again, so one step back must wrap. The other alpha type is passed
  // to show that it is taken over only while the mode is ignore.
  l.step_to_neighbour_file(true, state, img::alpha_type::normal);
  EXPECT_EQ(l.name, order[2]) << "back from the first wraps to the last";
  EXPECT_EQ(l.alpha_mode, img::alpha_type::pm) << "a layer that uses alpha keeps its type";

  // At half cache resolution the layer keeps the file's size.
  l.path = dir.file("b.png");
  state.resolution = cache_half;
  // One step back and one forward return to b.png wherever the listing puts it, this time loaded
  // at half size: 6 / 2 gives a picture 3 wide, and 3 times the factor 2 gives the layer 6 again.
  l.step_to_neighbour_file(true, state, img::alpha_type::pm);
  l.step_to_neighbour_file(false, state, img::alpha_type::pm);
  EXPECT_EQ(l.name, "b.png");
  EXPECT_EQ(l.current_image->width, 3);
  EXPECT_EQ(l.width, 6) << "not the reduced picture's 3";

  // A file that is not in the folder any more goes to the first (or the last) entry; a
  // folder whose only image is the layer's reloads it.
  temp_dir alone;
  write_png(alone.file("only.png"), 2, 2, false);
  // The size starts at 9 by 9, so a width of 2 afterwards proves the file was loaded although the
  // path did not change.
  track_info one = generated(track_info::st_image, 9, 9);
  one.path = alone.file("only.png");
  one.step_to_neighbour_file(false, state, img::alpha_type::pm);
  EXPECT_EQ(one.path, alone.file("only.png"));
  EXPECT_EQ(one.width, 2);
  // The picture has no alpha, so the type passed in is not taken over.
  EXPECT_EQ(one.alpha_mode, img::alpha_type::ignore);

  // Not an image layer, or a folder without images: nothing.
  temp_dir empty;
  track_info none = generated(track_info::st_image, 9, 9);
  none.path = empty.file("x.png");
  none.step_to_neighbour_file(false, state, img::alpha_type::pm);
  EXPECT_EQ(none.path, empty.file("x.png"));
  // The folder does hold images here, so it is the kind alone that stops the step.
  track_info sequence = generated(track_info::st_sequence, 9, 9);
  sequence.path = dir.file("a.png");
  sequence.step_to_neighbour_file(false, state, img::alpha_type::pm);
  EXPECT_EQ(sequence.path, dir.file("a.png"));
}

}  // namespace
