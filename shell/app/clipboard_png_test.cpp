/*
 * Checks PNG decoding both by direct call and through the clipboard's own image query. Each test
 * holds a png_clipboard, which sets up an in-memory clipboard with the decoder and clears both
 * afterwards. The input comes from png_bytes, which exports an image built in the test, so the
 * expected planes follow from the pixels set there. One test compares colour and grey planes, the
 * other feeds damaged bytes.
 */
#include "shell/app/clipboard_png.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/format.h"
#include "foundation/image.h"

namespace {

namespace fs = std::filesystem;
using vkr::platform::clipboard_picture;

std::vector<std::uint8_t> png_bytes(const img::image& picture) {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's file.
  const fs::path file =
      fs::temp_directory_path() / ("vkr_clipboard_png_" + std::to_string(::getpid()) + ".png");
  img::export_image(picture, file.c_str());
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  fs::remove(file);
  return bytes;
}

// The program's decoder on the in-memory clipboard, for the life of the object.
struct png_clipboard {
  png_clipboard() {
    vkr::platform::install_clipboard(nullptr);
    vkr::app::install_clipboard_png_reader();
  }
  // Takes the decoder off again so that later tests in this process don't inherit it.
  ~png_clipboard() {
    vkr::platform::install_clipboard_png_decoder(nullptr);
    vkr::platform::install_clipboard(nullptr);
  }
};

TEST(clipboard_png, pictures_on_the_clipboard_as_png_paste) {
  png_clipboard board;
  img::image colour("BGRA", 8, 3, 2);
  colour.fill_bgra(10, 20, 30, 40);
  colour.planes[2][5] = 250;  // red of the last pixel, bottom right
  img::image grey("L", 8, 2, 2);
  grey.planes[0] = {0, 60, 120, 255};
  // The cases refer to the images above instead of copying them, so both must outlive this array.
  const struct {
    const img::image& picture;
    int channels;
    std::vector<std::uint8_t> blue, red;
  } cases[] = {
      {colour, 4, {10, 10, 10, 10, 10, 10}, {30, 30, 30, 30, 30, 250}},
      {grey, 3, {0, 60, 120, 255}, {0, 60, 120, 255}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(vkr::platform::set_clipboard_data("image/png", png_bytes(c.picture)));
    EXPECT_TRUE(vkr::platform::clipboard_has_image());
    clipboard_picture p;
    ASSERT_TRUE(vkr::platform::get_clipboard_image(p)) << c.channels;
    EXPECT_EQ(p.width, c.picture.width);
    EXPECT_EQ(p.height, c.picture.height);
    EXPECT_EQ(p.channels, c.channels);
    EXPECT_EQ(p.planes[0], c.blue);
    EXPECT_EQ(p.planes[2], c.red);
    if (c.channels == 4) {
      EXPECT_EQ(p.planes[3], std::vector<std::uint8_t>(6, 40));
    }
  }
}

TEST(clipboard_png, damaged_pictures_paste_nothing) {
  png_clipboard board;
  img::image picture("BGR", 8, 16, 16);
  picture.fill_bgra(1, 2, 3, 0);
  const std::vector<std::uint8_t> whole = png_bytes(picture);
  // In order: no bytes, the 8-byte PNG signature alone, a file cut at half its length, and the
  // start of a GIF.
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {},
      std::vector<std::uint8_t>(whole.begin(), whole.begin() + 8),
      std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2),
      {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
  };
  for (const auto& bytes : damaged) {
    clipboard_picture p;
    // A marker value: if it is still 7 after the refusal, the decoder has not written to the
    // picture.
    p.width = 7;
    EXPECT_FALSE(vkr::app::decode_clipboard_png(bytes, p)) << bytes.size();
    EXPECT_EQ(p.width, 7);
    // Storing damaged bytes succeeds; only the request for an image fails.
    ASSERT_TRUE(vkr::platform::set_clipboard_data("image/png", bytes));
    EXPECT_FALSE(vkr::platform::get_clipboard_image(p)) << bytes.size();
  }
}

}  // namespace
