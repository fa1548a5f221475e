/*
 * Writes synthetic frames to a temporary directory and imports them through the general import
 * call, so choosing the format is exercised along with the decoding. Uniform frames check that the
 * byte count alone yields width, height, centre and channel order, and a few altered bytes check
 * the range conversion and its clamping. The last test covers the failures: unknown sizes, a
 * missing file and an attempted export.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// A frame of pixel pairs U Y V Y with the same values everywhere.
bytes frame(std::size_t size, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  bytes b(size);
  // Writes whole groups of four bytes only; a remainder would stay zero, but the sizes used here
  // are all multiples of four.
  for (std::size_t i = 0; i + 3 < size; i += 4) {
    b[i] = u;
    b[i + 1] = y;
    b[i + 2] = v;
    b[i + 3] = y;
  }
  return b;
}

TEST(yuv_read, the_file_size_gives_the_resolution) {
  temp_dir dir;
  const std::string path = dir.file("f.yuv");
  struct c {
    std::size_t size;
    int width, height;
  };
  // 684288 bytes is not a whole number of 512-byte sectors.
  for (const c& k :
       {c{829440, 720, 576}, c{684288, 704, 486}, c{168960, 352, 240}, c{4147200, 1920, 1080}}) {
    // Y 235 with both chroma values at the neutral 128 is studio white, hence 255 in all three
    // planes below.
    write_bytes(path, frame(k.size, 235, 128, 128));
    img::image out;
    img::import_image(out, path.c_str());
    EXPECT_EQ(k.width, out.width);
    EXPECT_EQ(k.height, out.height);
    EXPECT_EQ(std::string("BGR"), std::string(out.channels.data()));
    EXPECT_EQ(k.width / 2, out.center[0]);
    EXPECT_EQ(path, out.path);
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(bytes(out.planes[p].size(), 255), out.planes[p]) << k.size;
  }
  img::testing::keep_seed("yuv", "small.yuv", frame(168960, 100, 90, 160));
}

TEST(yuv_read, pixels_convert_from_studio_range) {
  temp_dir dir;
  const std::string path = dir.file("f.yuv");
  bytes b = frame(168960, 16, 128, 128);
  // The last pair: Y 255 with U 255 saturates blue.
  b[168960 - 4] = 255;
  // Offsets from the end follow U Y V Y: -4 is U, -3 and -1 are the two Y. V at -2 stays 128.
  b[168960 - 3] = 255;
  b[168960 - 1] = 255;
  write_bytes(path, b);
  img::image out;
  img::import_image(out, path.c_str());
  EXPECT_EQ(0, out.planes[0][0]);
  EXPECT_EQ(0, out.planes[1][0]);
  EXPECT_EQ(0, out.planes[2][0]);
  EXPECT_EQ(255, out.planes[0].back());
}

TEST(yuv_read, other_sizes_missing_files_and_writes_fail) {
  temp_dir dir;
  const std::string path = dir.file("f.yuv");
  img::image out;
  // 829441 is one byte more than a known frame, which shows that the match is exact and not a
  // minimum.
  for (std::size_t size : {829441, 0, 100}) {
    write_bytes(path, bytes(size, 128));
    try {
      img::import_image(out, path.c_str());
      ADD_FAILURE() << size;
    } catch (const io::invalid_format& e) {
      EXPECT_STREQ("Unrecognized YUV resolution or format", e.message());
    }
  }
  EXPECT_THROW(img::import_image(out, dir.file("missing.yuv").c_str()), io::open_error);
  const std::string written = dir.file("w.yuv");
  EXPECT_THROW(img::export_image(img::image("BGR", 8, 2, 2), written.c_str()), io::logic_error);
  // The refused export must not leave even an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(written));
}

}  // namespace
