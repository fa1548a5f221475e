#include <gtest/gtest.h>

#include <filesystem>

#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// A bitmap file: header fields, an optional colour table and the given rows
// (already padded), stored in the order given.
struct bmp_file {
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint16_t planes = 1;
  std::uint32_t info_size = 40;
  std::uint32_t colours_used = 0;
  bytes table;
  std::uint32_t gap = 0;  // bytes between the table and the pixel rows
  bytes rows;

  bytes build() const {
    const std::uint32_t offset = 14 + info_size + static_cast<std::uint32_t>(table.size()) + gap;
    bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_le32(b, 2, offset + static_cast<std::uint32_t>(rows.size()));
    put_le32(b, 10, offset);
    put_le32(b, 14, info_size);
    put_le32(b, 18, static_cast<std::uint32_t>(width));
    put_le32(b, 22, static_cast<std::uint32_t>(height));
    put_le16(b, 26, planes);
    put_le16(b, 28, bits);
    put_le32(b, 30, compression);
    put_le32(b, 46, colours_used);
    std::copy(table.begin(), table.end(), b.begin() + 14 + info_size);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
  }
};

bytes plane(const img::image& i, int p) { return bytes(i.planes[p].begin(), i.planes[p].end()); }

TEST(bmp_read, every_depth_decodes_to_planes) {
  temp_dir dir;
  // 24-bit, 3 pixels wide: 9 bytes + 3 padding per row; bottom row first.
  bmp_file f24;
  f24.width = 3;
  f24.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  const img::image a = read_file(dir, "bmp", f24.build());
  img::testing::keep_seed("bmp", "24bit.bmp", f24.build());
  EXPECT_EQ("BGR", letters(a));
  EXPECT_EQ(3, a.width);
  EXPECT_EQ(2, a.height);
  EXPECT_EQ((bytes{11, 14, 17, 1, 4, 7}), plane(a, 0));
  EXPECT_EQ((bytes{13, 16, 19, 3, 6, 9}), plane(a, 2));
  EXPECT_EQ(1, a.center[0]);
  EXPECT_EQ(1, a.center[1]);

  // The same pixels stored top row first with a negative height.
  bmp_file top = f24;
  top.height = -2;
  top.rows = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  EXPECT_EQ(a.planes, read_file(dir, "bmp", top.build()).planes);

  // 8-bit, 1 pixel wide (4-byte rows), two table entries; index 5 reads as black.
  bmp_file f8;
  f8.bits = 8;
  f8.width = 1;
  f8.colours_used = 2;
  f8.table = {10, 20, 30, 0, 40, 50, 60, 0};
  f8.rows = {1, 9, 9, 9, 5, 9, 9, 9};
  img::testing::keep_seed("bmp", "8bit.bmp", f8.build());
  const img::image b = read_file(dir, "bmp", f8.build());
  EXPECT_EQ((bytes{0, 40}), plane(b, 0));
  EXPECT_EQ((bytes{0, 60}), plane(b, 2));

  // 16-bit 5-5-5 with a 108-byte info header and a gap before the rows.
  bmp_file f16;
  f16.bits = 16;
  f16.width = 1;
  f16.height = 1;
  f16.info_size = 108;
  f16.gap = 6;
  f16.rows = {0x1F, 0x7C, 0, 0};  // red 31, green 0, blue 31
  const img::image c = read_file(dir, "bmp", f16.build());
  EXPECT_EQ((bytes{255}), plane(c, 0));
  EXPECT_EQ((bytes{0}), plane(c, 1));
  EXPECT_EQ((bytes{255}), plane(c, 2));

  // 32-bit keeps its fourth bytes as alpha, zero meaning transparent.
  bmp_file f32;
  f32.bits = 32;
  f32.width = 2;
  f32.height = 1;
  f32.rows = {1, 2, 3, 0, 4, 5, 6, 0};
  img::testing::keep_seed("bmp", "32bit.bmp", f32.build());
  const img::image d = read_file(dir, "bmp", f32.build());
  EXPECT_EQ("BGRA", letters(d));
  EXPECT_EQ((bytes{0, 0}), plane(d, 3));
  EXPECT_EQ((bytes{3, 6}), plane(d, 2));
}

TEST(bmp_read, bad_headers_and_short_files_raise_io_errors) {
  temp_dir dir;
  struct c {
    const char* what;
    bmp_file file;
    std::string message;
  };
  auto with = [](auto change) {
    bmp_file f;
    f.rows.assign(16, 7);
    change(f);
    return f;
  };
  const c cases[] = {
      {"negative width", with([](bmp_file& f) { f.width = -5; }), "Invalid width"},
      {"zero height", with([](bmp_file& f) { f.height = 0; }), "Invalid height"},
      {"two planes", with([](bmp_file& f) { f.planes = 2; }), "Invalid number of planes"},
      {"4 bits", with([](bmp_file& f) { f.bits = 4; }), "Invalid/unsupported bit depth"},
      {"run-length", with([](bmp_file& f) { f.compression = 1; }), "Unsupported compression type"},
  };
  for (const auto& k : cases) {
    const std::string path = dir.file("bad.bmp");
    write_bytes(path, k.file.build());
    EXPECT_EQ(k.message, format_error(path)) << k.what;
  }

  bytes wrong = bmp_file{}.build();
  wrong[0] = 'X';
  img::image out;
  write_bytes(dir.file("sig.bmp"), wrong);
  EXPECT_THROW(img::import_image(out, dir.file("sig.bmp").c_str()), io::invalid_signature);

  // Cut to half its length; and a 2 KB file that claims 16000 x 16000 pixels
  // (within the picture-size budget): both refused before the plane is allocated.
  bmp_file big;
  big.width = 100;
  big.height = 20;
  big.rows.assign(6000, 1);
  bytes cut = big.build();
  cut.resize(cut.size() / 2);
  big.width = big.height = 16000;
  for (const bytes& b : {cut, big.build()}) {
    write_bytes(dir.file("short.bmp"), b);
    EXPECT_THROW(img::import_image(out, dir.file("short.bmp").c_str()), io::eof_error);
  }
  EXPECT_THROW(img::import_image(out, dir.file("missing.bmp").c_str()), io::open_error);
}

TEST(bmp_write, writes_24_bit_rows_bottom_up_and_reads_back) {
  temp_dir dir;
  img::image bgra("BGRA", 8, 3, 2);
  for (int i = 0; i < 6; ++i) {
    bgra.planes[0][i] = static_cast<std::uint8_t>(i);
    bgra.planes[1][i] = static_cast<std::uint8_t>(10 + i);
    bgra.planes[2][i] = static_cast<std::uint8_t>(20 + i);
    bgra.planes[3][i] = 99;
  }
  const std::string path = dir.file("out.dib");
  img::export_image(bgra, path.c_str());
  const bytes file = read_bytes(path);
  ASSERT_EQ(78u, file.size());
  EXPECT_EQ(24, file[28]);
  EXPECT_EQ(54, file[10]);
  // The bottom image row comes first: pixel (0, 1) = 3, 13, 23.
  EXPECT_EQ((bytes{3, 13, 23}), bytes(file.begin() + 54, file.begin() + 57));
  EXPECT_EQ(0, file[54 + 9]);  // padding
  img::image back;
  img::import_image(back, path.c_str());
  EXPECT_EQ("BGR", letters(back));
  for (int p = 0; p < 3; ++p) EXPECT_EQ(bgra.planes[p], back.planes[p]);

  // Grey pictures write their one plane as blue, green and red; widths that
  // need padding round-trip.
  for (int width : {1, 2, 5, 9}) {
    img::image grey("L", 8, width, 3);
    for (std::size_t i = 0; i < grey.planes[0].size(); ++i)
      grey.planes[0][i] = static_cast<std::uint8_t>(i * 17);
    img::export_image(grey, path.c_str());
    img::import_image(back, path.c_str());
    for (int p = 0; p < 3; ++p) EXPECT_EQ(grey.planes[0], back.planes[p]) << width;
  }
}

TEST(bmp_write, an_image_without_channels_is_refused_before_the_file_exists) {
  temp_dir dir;
  const std::string path = dir.file("empty.bmp");
  img::image none;
  none.width = none.height = 4;
  EXPECT_THROW(img::export_image(none, path.c_str()), io::logic_error);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(bmp_read, files_written_by_another_program_read_correctly) {
  temp_dir dir;
  // A 5 x 3 picture as a binary PPM, turned into a 24-bit bitmap by ImageMagick.
  const int w = 5, h = 3;
  std::string ppm = "P6\n5 3\n255\n";
  for (int i = 0; i < w * h; ++i) ppm += {char(i * 10), char(100 + i), char(250 - i * 3)};
  const std::string src = dir.file("in.ppm"), dst = dir.file("im.bmp");
  write_bytes(src, bytes(ppm.begin(), ppm.end()));
  const std::string cmd =
      "convert-im6.q16 " + src + " -type TrueColor BMP3:" + dst + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "convert-im6.q16 is not installed";
  img::testing::keep_seed_file("bmp", "imagemagick.bmp", dst);
  img::image out;
  img::import_image(out, dst.c_str());
  ASSERT_EQ(w, out.width);
  ASSERT_EQ(h, out.height);
  for (int i = 0; i < w * h; ++i) {
    EXPECT_EQ(std::uint8_t(i * 10), out.planes[2][i]) << i;
    EXPECT_EQ(std::uint8_t(100 + i), out.planes[1][i]) << i;
    EXPECT_EQ(std::uint8_t(250 - i * 3), out.planes[0][i]) << i;
  }
}

}  // namespace
