/*
 * Checks the built-in interface image pack against a hand-kept table of names and sizes, and
 * writes sheets of its pictures for a person to judge. The pack is read in two ways: once per
 * suite into the store that named_image searches, and directly from its bytes where the order or a
 * repeated name matters. The tests compare both readings with the table, then check pixel rules
 * such as premultiplied colour. The rest is a small compositor that lays the pictures on plain
 * surfaces, as a contact sheet and as mock-up bars, and exports them as PNG files.
 */
#include "resources/interface_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/format.h"
#include "foundation/archive.h"
#include "foundation/compressed_stream.h"
#include "foundation/image_archive.h"
#include "foundation/image_pack.h"
#include "foundation/memory_stream.h"

namespace {

struct size {
  int width, height;
};

// Every name and size the interface asks of the pack: a family base with its
// states (the first state without suffix stands for the bare base).
std::map<std::string, size> expected_pictures() {
  std::map<std::string, size> all;
  // Enters each base with each state at one size: "key" with the four states below gives key.tga,
  // key_over.tga, key_pressed.tga and key_pressed_over.tga. A name entered twice would silently
  // overwrite its size, which the count of 212 in the first test would reveal.
  auto family = [&](std::initializer_list<const char*> bases,
                    std::initializer_list<const char*> states, size s) {
    for (const char* base : bases)
      for (const char* state : states) all[std::string(base) + state + ".tga"] = s;
  };
  const auto four = {"", "_over", "_pressed", "_pressed_over"};
  family({"a",
          "audio",
          "b",
          "bg",
          "button_metadata",
          "button_stereo",
          "button_stereo_l",
          "button_stereo_r",
          "ext",
          "g",
          "grid",
          "info",
          "l",
          "properties",
          "r",
          "safe",
          "server",
          "transp_bg",
          "vsync",
          "z"},
         four, {17, 17});
  family({"button"}, four, {80, 24});
  family({"fs_button"}, four, {52, 19});
  family({"key"}, four, {39, 17});
  family({"quality_full", "quality_half", "quality_quarter"}, {"", "_over", "_pressed_over"},
         {17, 17});
  family({"fps_fixed", "fps_free"}, {"", "_over", "_pressed"}, {46, 9});
  family({"fps"}, {"", "_over"}, {46, 19});
  family({"button_panel_next", "button_panel_previous", "button_x"},
         {"", "_disabled", "_over", "_pressed"}, {11, 11});
  const auto five = {"_disabled", "_off", "_off_over", "_on", "_on_over"};
  family({"checkbox"}, five, {11, 11});
  // Two calls for one family, since the off states are 9 wide and the others 10. split_scale below
  // is divided for the same reason.
  family({"panel_lock2"}, {"_off", "_off_over"}, {9, 21});
  family({"panel_lock2"}, {"_on", "_on_over", "_disabled"}, {10, 21});
  family({"panel_lock3"}, {"_off", "_off_over"}, {9, 42});
  family({"panel_lock3"}, {"_on", "_on_over", "_disabled"}, {10, 42});
  family({"split_color"}, five, {7, 7});
  family({"split_scale"}, {"_off", "_off_over", "_disabled"}, {7, 3});
  family({"split_scale"}, {"_on", "_on_over"}, {3, 3});
  const auto two = {"", "_pressed"};
  family({"first_frame", "last_frame"}, two, {27, 11});
  family({"next_frame", "prev_frame"}, two, {17, 11});
  family({"play_back", "play_forward"}, two, {12, 11});
  family({"pause"}, two, {8, 11});
  family({"loop"}, two, {36, 15});
  family({"ping-pong"}, two, {39, 6});
  family({"play_once"}, two, {37, 6});
  family({"fs_first_frame", "fs_last_frame"}, two, {23, 9});
  family({"fs_next_frame", "fs_prev_frame"}, two, {15, 9});
  family({"fs_play_back", "fs_play_forward"}, two, {10, 9});
  family({"fs_loop"}, two, {32, 13});
  family({"fs_ping-pong", "fs_play_once"}, two, {32, 4});
  family({"scroll_down", "scroll_up"}, two, {9, 8});
  family({"data_overlay"}, two, {43, 17});
  family({"tm_handle_left", "tm_handle_right"}, {"", "_drag"}, {5, 13});
  family({"adjustment_placeholder"}, {""}, {100, 100});
  family({"timeline_bg", "work_area_bg"}, {""}, {100, 17});
  family({"time", "work_area"}, {""}, {41, 20});
  family({"velkaro_logo"}, {""}, {192, 46});
  family({"velkaro_logo_64"}, {""}, {202, 46});
  family({"visible"}, {""}, {18, 12});
  family({"transfer"}, {""}, {16, 10});
  family({"audible"}, {""}, {13, 12});
  family({"small_icon_aspect"}, {""}, {10, 7});
  family({"small_icon_layer"}, {""}, {8, 7});
  family({"small_icon_mask"}, {""}, {9, 9});
  family({"small_icon_ram"}, {""}, {7, 7});
  family({"small_icon_volume"}, {""}, {6, 7});
  family({"small_icon_zoom"}, {""}, {9, 9});
  family({"color_spot"}, {""}, {15, 15});
  family({"panel_title"}, {""}, {1, 18});
  return all;
}

// The names in the built-in pack, in its order.
std::vector<std::string> names_in_pack() {
  // Walks the packed bytes itself, because a lookup by name can show neither the order nor a
  // duplicate. The reading order is fixed: header, number of pictures, then a name and an image
  // for each.
  const std::span<const std::uint8_t> bytes = interface_image_pack();
  io::memory_reader source(bytes.data(), bytes.data() + bytes.size());
  io::unpacker unpacked(source);
  io::archive_reader in(unpacked);
  in.read_header();
  std::vector<std::string> names(static_cast<std::size_t>(in.read_sequence_size()));
  for (std::string& name : names) {
    name = in.read_string();
    // The image is of no use here but has to be read, as the next name starts only after it.
    img::image skipped;
    img::read_image(in, skipped);
  }
  return names;
}

class interface_images : public ::testing::Test {
 protected:
  // GoogleTest runs this once, ahead of the suite's first test. Everything below that calls
  // named_image depends on it, and several helpers dereference the result unchecked.
  static void SetUpTestSuite() {
    const std::span<const std::uint8_t> bytes = interface_image_pack();
    io::memory_reader source(bytes.data(), bytes.data() + bytes.size());
    load_image_pack(source);
  }
};

TEST_F(interface_images, pack_holds_every_name_at_its_size) {
  const std::map<std::string, size> expected = expected_pictures();
  // Guards the table itself, so that an entry lost or overwritten in it is not mistaken for a
  // change in the pack.
  ASSERT_EQ(expected.size(), 212u);
  const std::vector<std::string> names = names_in_pack();
  // The set drops repeats, so the sizes differ as soon as one name occurs twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
      << "a name stands twice";
  // Comparing whole sets catches a name missing from the pack as well as one the table does not
  // know.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), [&] {
    std::set<std::string> keys;
    for (const auto& [name, s] : expected) keys.insert(name);
    return keys;
  }());
  for (const auto& [name, s] : expected) {
    SCOPED_TRACE(name);
    const img::image* p = named_image(name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, s.width);
    EXPECT_EQ(p->height, s.height);
    // Channel letters fill the array from the front and end at the first zero; if there is none,
    // find returns the end and all of them are taken.
    const std::string letters(p->channels.data(),
                              std::find(p->channels.begin(), p->channels.end(), 0));
    EXPECT_EQ(letters, name == "color_spot.tga" ? "L" : name == "panel_title.tga" ? "BGR" : "BGRA");
    // All eight channel slots are checked: a used one must have 8 bits, an unused one 0.
    for (int c = 0; c < 8; ++c) EXPECT_EQ(p->bits[c], p->channels[c] ? 8 : 0);
    // Placed by their centre, except the colour spot's swatch, which the spot
    // places by its corner.
    if (name == "color_spot.tga") {
      EXPECT_EQ(p->center[0], 0);
      EXPECT_EQ(p->center[1], 0);
    } else {
      // Integer division, as in the generator's with_planes: a picture 17 wide has its centre at
      // 8.
      EXPECT_EQ(p->center[0], s.width / 2);
      EXPECT_EQ(p->center[1], s.height / 2);
    }
  }
  EXPECT_EQ(named_image("button_over.tga")->width, 80);
  // Lookup is case-sensitive: a capital B must find nothing.
  EXPECT_EQ(named_image("Button_over.tga"), nullptr);
}

TEST_F(interface_images, pictures_are_premultiplied_and_not_blank) {
  for (const auto& [name, s] : expected_pictures()) {
    SCOPED_TRACE(name);
    const img::image& p = *named_image(name);
    // Only a picture with a fourth channel has alpha to compare with. For "L" and "BGR" the first
    // plane alone decides whether a pixel counts as drawn.
    const int alpha = p.channels[3] ? 3 : -1;
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < p.planes[0].size(); ++i) {
      if (alpha >= 0) {
        const std::uint8_t a = p.planes[alpha][i];
        // Premultiplied colour cannot exceed its alpha; paint below adds the colour unscaled and
        // relies on this.
        for (int c = 0; c < 3; ++c) ASSERT_LE(p.planes[c][i], a);
        drawn += a > 0;
      } else {
        drawn += p.planes[0][i] > 0;
      }
    }
    EXPECT_GT(drawn, 0u);
  }
  // Bands painted row by row are the same across every column.
  for (const char* band : {"timeline_bg.tga", "work_area_bg.tga"}) {
    const img::image& p = *named_image(band);
    // Each pixel is compared with column 0 of its own row, so rows may differ from one another but
    // columns may not.
    for (int y = 0; y < p.height; ++y)
      for (int x = 1; x < p.width; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(p.planes[c][y * p.width + x], p.planes[c][y * p.width]) << band;
  }
}

// What the pictures look like where they are drawn, for a person to look at:
// each picture on the surface it lies on, and the bars put together.

using bgr = std::array<std::uint8_t, 3>;
// The order is blue, green, red, matching the planes, so this is red 54, green 58, blue 69.
constexpr bgr panel_background{69, 58, 54};
constexpr bgr property_panel{46, 29, 7};

img::image surface(int width, int height, bgr colour) {
  img::image p("BGR", 8, width, height);
  p.fill_bgra(colour[0], colour[1], colour[2], 255);
  return p;
}

// Composites the premultiplied sprite with its top-left corner at (x, y); a
// one-plane mask is painted in white.
void paint(img::image& canvas, const img::image& sprite, int x, int y) {
  // A missing second channel marks a mask, whose single plane then serves as both alpha and
  // colour.
  const bool mask = sprite.channels[1] == 0;
  for (int j = 0; j < sprite.height; ++j)
    for (int i = 0; i < sprite.width; ++i) {
      const int cx = x + i, cy = y + j;
      // Parts of a sprite beyond the canvas are skipped, so callers may place pictures across an
      // edge.
      if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
      const std::size_t at = static_cast<std::size_t>(j * sprite.width + i);
      const std::size_t out = static_cast<std::size_t>(cy * canvas.width + cx);
      // Alpha comes from the mask itself, from plane 3 when there is one, or is 255, in which case
      // a BGR picture replaces what lies below.
      const int a = mask ? sprite.planes[0][at] : sprite.channels[3] ? sprite.planes[3][at] : 255;
      for (int c = 0; c < 3; ++c) {
        // The sprite's colour is already multiplied by alpha, so only the background is scaled.
        // With s = 100, a = 128 and a background of 69, 69 * 127 / 255 gives 34 and the result is
        // 134.
        const int s = mask ? a : sprite.planes[c][at];
        canvas.planes[c][out] =
            static_cast<std::uint8_t>(std::min(255, s + canvas.planes[c][out] * (255 - a) / 255));
      }
    }
}

// Places the named picture by its centre point, as the interface does.
void place(img::image& canvas, const std::string& name, int x, int y) {
  const img::image& p = *named_image(name + ".tga");
  // A button 17 wide has its centre at 8, so placing it at x = 480 starts it in column 472.
  paint(canvas, p, x - p.center[0], y - p.center[1]);
}

// Repeats each pixel as a scale x scale block without smoothing, so single pixels stay countable:
// at scale 3, columns 0 to 2 all read source column 0. The source needs its three colour planes.
img::image enlarged(const img::image& p, int scale) {
  img::image out("BGR", 8, p.width * scale, p.height * scale);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c)
        out.planes[c][static_cast<std::size_t>(y * out.width + x)] =
            p.planes[c][static_cast<std::size_t>(y / scale * p.width + x / scale)];
  return out;
}

// Every picture of the pack in its order, the states of one family side by side.
img::image contact_sheet() {
  auto base_of = [](std::string name) {
    name = name.substr(0, name.size() - 4);
    // Longer endings must come before the shorter ones they contain. With "_over" tried first,
    // key_pressed_over would yield key_pressed and be taken for a family of its own.
    for (const std::string s : {"_pressed_over", "_off_over", "_on_over", "_over", "_pressed",
                                "_disabled", "_off", "_on", "_drag"})
      if (name.size() > s.size() && name.ends_with(s))
        return name.substr(0, name.size() - s.size());
    return name;
  };
  struct placed {
    const img::image* picture;
    int x, y;
    bool panel;  // lies on the property panel's navy
  };
  const int pad = 4, row_limit = 620;
  // Positions are collected first and painted later, because the sheet's size is known only after
  // the last picture has been placed.
  std::vector<placed> layout;
  int x = pad, y = pad, row_height = 0, width = 0;
  std::string previous;
  for (const std::string& name : names_in_pack()) {
    const img::image* p = named_image(name);
    const std::string base = base_of(name);
    // Two more than the picture, for a border of one pixel on each side.
    const int w = p->width + 2, h = p->height + 2;
    // A new family starts a new row once it would pass half the limit, 310, while further states
    // of the same family run on to 620. At x = 300 with w = 19, a new base wraps but another state
    // of the current one stays. The test for x > pad avoids leaving an empty row.
    if ((base != previous && x + w > row_limit / 2 && x > pad) || x + w > row_limit) {
      x = pad;
      y += row_height + pad;
      row_height = 0;
    }
    const bool panel = base.starts_with("checkbox") || base.starts_with("panel_lock") ||
                       base.starts_with("split_") || base.starts_with("button_panel") ||
                       base == "button_x" || base == "color_spot" || base == "panel_title";
    layout.push_back({p, x, y, panel});
    x += w + pad / 2;
    row_height = std::max(row_height, h);
    // x already includes the gap after the picture, so this holds the widest row with its trailing
    // gap.
    width = std::max(width, x);
    previous = base;
  }
  img::image sheet = surface(width + pad, y + row_height + pad, panel_background);
  for (const placed& item : layout) {
    // The tile goes down first and shows as the border, and through the transparent pixels, of the
    // picture painted one pixel further in.
    const img::image tile = surface(item.picture->width + 2, item.picture->height + 2,
                                    item.panel ? property_panel : panel_background);
    paint(sheet, tile, item.x, item.y);
    paint(sheet, *item.picture, item.x + 1, item.y + 1);
  }
  return sheet;
}

// The main and the full-screen transport bar and the option bar as the
// interface lays them out (one button playing, some options on, one hovered).
img::image bars() {
  img::image canvas = surface(960, 130, panel_background);
  const int cx = 480;
  const char* faces[] = {"first_frame", "prev_frame", "play_back", "play_forward",
                         "next_frame",  "last_frame", "loop"};
  // Buttons 80 wide at a pitch of 81 leave a gap of one pixel, and k - 3 puts the fourth,
  // play_forward, in the middle at 480. Each face is placed after its button so that it lies on
  // top.
  for (int k = 0; k < 7; ++k) {
    const bool playing = k == 3;
    place(canvas,
          std::string("button") + (playing  ? "_pressed"
                                   : k == 5 ? "_over"
                                            : ""),
          cx + (k - 3) * 81, 19);
    place(canvas, std::string(faces[k]) + (playing ? "_pressed" : ""), cx + (k - 3) * 81, 19);
  }
  // The x values are offsets from the middle of the canvas, so -416 lands at 64.
  const struct {
    int x;
    const char* name;
  } options[] = {{-416, "button_stereo"},
                 {-392, "r_pressed"},
                 {-374, "g"},
                 {-356, "b"},
                 {-338, "a_over"},
                 {-320, "l"},
                 {-302, "z"},
                 {300, "properties_pressed"},
                 {323, "button_metadata"},
                 {346, "safe"},
                 {364, "grid_pressed"},
                 {382, "transp_bg"},
                 {400, "vsync"},
                 {418, "quality_half"},
                 {441, "server"},
                 {459, "ext"}};
  for (const auto& o : options) place(canvas, o.name, cx + o.x, 55);
  // A plain block in place of a video picture. It has to be painted before the full-screen
  // buttons, which lie over it.
  img::image video = surface(400, 40, {40, 70, 110});
  paint(canvas, video, cx - 200, 80);
  for (int k = 0; k < 7; ++k) {
    // The full-screen buttons are 52 wide at a pitch of 55, and the seven of them span columns 289
    // to 670, inside the block's 280 to 679.
    place(canvas, std::string("fs_button") + (k == 3 ? "_pressed" : ""), cx + (k - 3) * 55, 100);
    place(canvas, std::string("fs_") + faces[k] + (k == 3 ? "_pressed" : ""), cx + (k - 3) * 55,
          100);
  }
  return canvas;
}

// Asserts only that the files exist; how the pictures look is left to the reader. The names are
// relative, so the files land in the working directory, and the absolute paths are printed to make
// them easy to find.
TEST_F(interface_images, contact_sheet_is_written) {
  const img::image sheet = contact_sheet();
  const std::pair<std::string, img::image> files[] = {
      {"interface_images_contact_sheet.png", enlarged(sheet, 3)},
      {"interface_images_actual_size.png", sheet},
      {"interface_images_bars.png", enlarged(bars(), 2)},
  };
  for (const auto& [file, picture] : files) {
    img::export_image(picture, file.c_str());
    const std::filesystem::path path = std::filesystem::absolute(file);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::cout << "contact sheet: " << path.string() << '\n';
  }
}

}  // namespace
