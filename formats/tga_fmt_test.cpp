#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "formats/format.h"
#include "formats/magick_test.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// A Targa file: the 18-byte header, an identification field and the pixel data.
struct tga_file {
  std::uint8_t map_type = 0;
  std::uint8_t type = 2;
  std::uint16_t width = 2;
  std::uint16_t height = 2;
  std::uint8_t depth = 24;
  std::uint8_t descriptor = 0;
  bytes id;
  bytes data;

  bytes build() const {
    bytes b(18, 0);
    b[0] = static_cast<std::uint8_t>(id.size());
    b[1] = map_type;
    b[2] = type;
    b[12] = static_cast<std::uint8_t>(width);
    b[13] = static_cast<std::uint8_t>(width >> 8);
    b[14] = static_cast<std::uint8_t>(height);
    b[15] = static_cast<std::uint8_t>(height >> 8);
    b[16] = depth;
    b[17] = descriptor;
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
};

TEST(tga_read, every_depth_decodes_to_planes_in_row_order) {
  temp_dir dir;
  // 24-bit, bottom row first, after a 3-byte identification field.
  tga_file f24;
  f24.id = {'a', 'b', 'c'};
  f24.data = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};
  const img::image a = read_file(dir, "tga", f24.build(), "24bit.tga");
  EXPECT_EQ("BGR", letters(a));
  EXPECT_EQ(2, a.width);
  EXPECT_EQ(2, a.height);
  EXPECT_EQ((bytes{11, 14, 1, 4}), a.planes[0]);
  EXPECT_EQ((bytes{13, 16, 3, 6}), a.planes[2]);
  EXPECT_EQ(1, a.center[0]);
  EXPECT_EQ(1, a.center[1]);
  // The same stored rows marked top row first read mirrored.
  tga_file top = f24;
  top.descriptor = 0x20;
  EXPECT_EQ((bytes{1, 4, 11, 14}), read_file(dir, "tga", top.build()).planes[0]);

  // 8-bit grey (type 3), 3 x 1.
  tga_file grey;
  grey.type = 3;
  grey.depth = 8;
  grey.width = 3;
  grey.height = 1;
  grey.data = {7, 8, 9};
  const img::image g = read_file(dir, "tga", grey.build(), "grey.tga");
  EXPECT_EQ("L", letters(g));
  EXPECT_EQ((bytes{7, 8, 9}), g.planes[0]);

  // 16- and 15-bit words: 0x7FFF is white, 0x8000 black, 0x001F full blue.
  for (std::uint8_t depth : {15, 16}) {
    tga_file f16;
    f16.depth = depth;
    f16.width = 3;
    f16.height = 1;
    f16.data = {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00};
    const img::image c = read_file(dir, "tga", f16.build(), "16bit.tga");
    EXPECT_EQ("BGR", letters(c));
    EXPECT_EQ((bytes{255, 0, 255}), c.planes[0]);
    EXPECT_EQ((bytes{255, 0, 0}), c.planes[1]);
    EXPECT_EQ((bytes{255, 0, 0}), c.planes[2]);
  }

  // 32-bit keeps the fourth byte as alpha.
  tga_file f32;
  f32.depth = 32;
  f32.width = 1;
  f32.height = 1;
  f32.data = {1, 2, 3, 4};
  const img::image d = read_file(dir, "tga", f32.build(), "32bit.tga");
  EXPECT_EQ("BGRA", letters(d));
  EXPECT_EQ((bytes{4}), d.planes[3]);
}

TEST(tga_read, run_length_packets_continue_across_row_ends) {
  temp_dir dir;
  // 4 x 3 grey, top row first. A raw packet of 2, a run of 6 that covers the
  // last 2 pixels of row 0 and all of row 1, then raw packets of 2 and 4 in
  // row 2: the pixels of the last one beyond the picture are dropped.
  tga_file f;
  f.type = 11;
  f.depth = 8;
  f.width = 4;
  f.height = 3;
  f.descriptor = 0x20;
  f.data = {0x01, 1, 2, 0x85, 9, 0x01, 3, 4, 0x03, 5, 6, 7, 8};
  const img::image a = read_file(dir, "tga", f.build(), "rle_grey.tga");
  EXPECT_EQ((bytes{1, 2, 9, 9, 9, 9, 9, 9, 3, 4, 5, 6}), a.planes[0]);

  // 24-bit, bottom row first: a raw packet of three pixels crosses the row end.
  tga_file c;
  c.type = 10;
  c.width = 2;
  c.height = 2;
  c.data = {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80, 10, 11, 12};
  const img::image b = read_file(dir, "tga", c.build(), "rle_24.tga");
  EXPECT_EQ((bytes{7, 10, 1, 4}), b.planes[0]);
  EXPECT_EQ((bytes{9, 12, 3, 6}), b.planes[2]);

  // A 32-bit run keeps all four bytes.
  tga_file r;
  r.type = 10;
  r.depth = 32;
  r.width = 3;
  r.height = 1;
  r.data = {0x82, 1, 2, 3, 4};
  const img::image rgba = read_file(dir, "tga", r.build(), "rle_32.tga");
  EXPECT_EQ((bytes{4, 4, 4}), rgba.planes[3]);
  EXPECT_EQ((bytes{2, 2, 2}), rgba.planes[1]);
}

TEST(tga_read, unsupported_damaged_and_short_files_raise_io_errors) {
  temp_dir dir;
  auto with = [](auto change) {
    tga_file f;
    f.data.assign(12, 7);
    change(f);
    return f;
  };
  struct c {
    const char* what;
    tga_file file;
    std::string message;
  };
  const c invalid[] = {
      {"colour-mapped", with([](tga_file& f) { f.type = 1; }), "Unsupported variant"},
      {"run-length colour-mapped", with([](tga_file& f) { f.type = 9; }), "Unsupported variant"},
      {"colour map present", with([](tga_file& f) { f.map_type = 1; }), "Unsupported variant"},
      {"12 bits", with([](tga_file& f) { f.depth = 12; }), "Unsupported bit depth"},
  };
  for (const auto& k : invalid) {
    EXPECT_EQ(k.message,
              failure<io::invalid_format>([&] { read_file(dir, "tga", k.file.build()); }))
        << k.what;
  }

  // Data that ends early, and sizes the file cannot hold, are io::eof_error
  // (the latter before any plane is made).
  const bytes whole = with([](tga_file&) {}).build();
  const c short_files[] = {
      {"half the pixels", with([](tga_file& f) { f.data.resize(6); }), ""},
      {"16000 x 16000", with([](tga_file& f) { f.width = f.height = 16000; }), ""},
      {"rle cut in a packet", with([](tga_file& f) {
         f.type = 10;
         f.data = {0x03, 1, 2, 3, 4, 5};
       }),
       ""},
  };
  for (const auto& k : short_files)
    EXPECT_THROW(read_file(dir, "tga", k.file.build()), io::eof_error) << k.what;
  EXPECT_THROW(read_file(dir, "tga", bytes(whole.begin(), whole.begin() + 10)), io::eof_error);
  EXPECT_THROW(read_file(dir, "tga", bytes{}), io::eof_error);
  EXPECT_EQ("Image too large", failure<io::invalid_format>([&] {
              read_file(dir, "tga", with([](tga_file& f) { f.width = f.height = 0xFFFF; }).build());
            }));
  img::image out;
  EXPECT_THROW(img::import_image(out, dir.file("missing.tga").c_str()), io::open_error);
}

img::image numbered(const char* channels, int width, int height) {
  img::image picture(channels, 8, width, height);
  for (int p = 0; p < 8; ++p)
    for (std::size_t i = 0; i < picture.planes[p].size(); ++i)
      picture.planes[p][i] = static_cast<std::uint8_t>(i * 7 + p * 50 + (i % 3 == 0 ? 0 : i / 2));
  return picture;
}

TEST(tga_write, header_fields_follow_the_channels_and_options) {
  temp_dir dir;
  const std::string path = dir.file("w.tga");
  struct c {
    const char* channels;
    bool exclude_alpha;
    int compression;
    int type, depth, descriptor;
  };
  const c cases[] = {
      {"BGRA", false, 0, 2, 32, 0x28},  {"BGRA", true, 0, 2, 24, 0x20},
      {"BGRA", false, 2, 10, 32, 0x28}, {"BGR", false, 0, 2, 24, 0x20},
      {"L", false, 0, 3, 8, 0x20},      {"L", false, 2, 11, 8, 0x20},
      {"LA", false, 0, 2, 32, 0x28},    {"LA", true, 2, 11, 8, 0x20},
  };
  for (const auto& k : cases) {
    const img::image picture = numbered(k.channels, 3, 2);
    img::export_options options;
    options.exclude_alpha = k.exclude_alpha;
    options.compression = k.compression;
    img::export_image(picture, path.c_str(), nullptr, options);
    const bytes file = read_bytes(path);
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(k.type, file[2]) << k.channels;
    EXPECT_EQ(k.depth, file[16]) << k.channels;
    EXPECT_EQ(k.descriptor, file[17]) << k.channels;
    EXPECT_EQ((bytes{3, 0, 2, 0}), bytes(file.begin() + 12, file.begin() + 16));
    img::image back;
    img::import_image(back, path.c_str());
    if (std::string(k.channels) == "LA" && !k.exclude_alpha) {
      // Grey and alpha come back as equal blue, green and red with alpha.
      for (int p = 0; p < 3; ++p) EXPECT_EQ(picture.planes[0], back.planes[p]);
      EXPECT_EQ(picture.planes[1], back.planes[3]);
    } else {
      const int planes = k.depth / 8;
      for (int p = 0; p < planes; ++p) EXPECT_EQ(picture.planes[p], back.planes[p]) << p;
      EXPECT_EQ(planes, static_cast<int>(letters(back).size()));
    }
  }
}

TEST(tga_write, run_length_packets_stay_inside_rows) {
  temp_dir dir;
  const std::string path = dir.file("rle.tga");
  img::export_options rle;
  rle.compression = 2;
  auto packets = [&](const img::image& picture) {
    img::export_image(picture, path.c_str(), nullptr, rle);
    const bytes file = read_bytes(path);
    return bytes(file.begin() + 18, file.end());
  };
  const std::uint8_t A = 10, B = 20, C = 30;
  img::image grey("L", 8, 5, 1);
  grey.planes[0] = {A, B, C, C, C};
  EXPECT_EQ((bytes{0x02, A, B, C, 0x81, C}), packets(grey));

  // As four-byte pixels a raw packet stops one pixel earlier.
  img::image bgra("BGRA", 8, 5, 1);
  for (int p = 0; p < 4; ++p) bgra.planes[p] = {A, B, C, C, C};
  EXPECT_EQ((bytes{0x01, A, A, A, A, B, B, B, B, 0x82, C, C, C, C}), packets(bgra));

  img::image one("L", 8, 1, 1);
  one.planes[0] = {A};
  EXPECT_EQ((bytes{0x00, A}), packets(one));

  img::image wide("L", 8, 300, 2);
  img::fill_plane(wide.planes[0], B);
  EXPECT_EQ((bytes{0xFF, B, 0xFF, B, 0xAB, B, 0xFF, B, 0xFF, B, 0xAB, B}), packets(wide));

  // Rows of every kind of content round-trip at widths that break run logic.
  for (int width : {1, 2, 3, 129, 130, 257}) {
    for (const char* channels : {"L", "BGR", "BGRA"}) {
      img::image picture = numbered(channels, width, 3);
      for (int p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < picture.planes[p].size(); ++i)
          if ((i / 5) % 2) picture.planes[p][i] = 99;  // runs of 5 between raw stretches
      img::export_image(picture, path.c_str(), nullptr, rle);
      img::testing::keep_seed_file("tga", std::string("rle_") + channels + ".tga", path);
      img::image back;
      img::import_image(back, path.c_str());
      EXPECT_EQ(picture.planes, back.planes) << width << channels;
    }
  }
}

TEST(tga_write, refuses_empty_and_oversized_pictures_before_the_file_exists) {
  temp_dir dir;
  const std::string path = dir.file("none.tga");
  img::image none;
  none.width = none.height = 4;
  EXPECT_EQ("Cannot export an empty image",
            failure<io::logic_error>([&] { img::export_image(none, path.c_str()); }));
  // The header's 16-bit size fields cannot describe 65536 columns.
  EXPECT_EQ("Image too large", failure<io::logic_error>([&] {
              img::export_image(img::image("L", 8, 65536, 1), path.c_str());
            }));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(img::export_image(img::image("L", 8, 1, 1), dir.file("no/dir.tga").c_str()),
               io::open_error);
}

// Runs ImageMagick; false when it is not there or fails.
// A 7 x 3 picture as a binary PPM with distinct, repeating and varied pixels.
std::string write_ppm(const temp_dir& dir) {
  std::string ppm = "P6\n7 3\n255\n";
  for (int i = 0; i < 21; ++i) {
    const int v = i < 7 ? 40 : i * 11;  // the first row is one run
    ppm += {char(v), char(200 - i * 3), char(i * 9 % 256)};
  }
  const std::string path = dir.file("in.ppm");
  write_bytes(path, bytes(ppm.begin(), ppm.end()));
  return path;
}

TEST(tga_read, files_written_by_another_program_match_its_own_decoding) {
  temp_dir dir;
  const std::string ppm = write_ppm(dir);
  struct c {
    const char* options;
    const char* raw;  // ImageMagick's raw output of the same file
    int planes;
  };
  const c cases[] = {
      {"-compress None", "rgb", 3},
      {"-orient TopLeft -compress None", "rgb", 3},
      {"-compress RLE", "rgb", 3},
      {"-colorspace Gray -compress None", "gray", 1},
      {"-colorspace Gray -compress RLE", "gray", 1},
      {"-alpha set -channel A -fx 0.5 +channel -compress RLE", "rgba", 4},
  };
  for (const auto& k : cases) {
    const std::string tga = dir.file("im.tga"), raw = dir.file("im.raw");
    if (!magick(ppm + " " + k.options + " " + tga)) GTEST_SKIP() << "convert-im6.q16 failed";
    // The other program keeps rows in stored order and records the file's
    // orientation, which -auto-orient applies: that is the picture it shows.
    ASSERT_TRUE(magick(tga + " -auto-orient -depth 8 " + k.raw + ":" + raw));
    img::testing::keep_seed_file("tga", std::string("imagemagick_") + k.raw + ".tga", tga);
    const bytes expected = read_bytes(raw);
    img::image out;
    img::import_image(out, tga.c_str());
    ASSERT_EQ(7, out.width);
    ASSERT_EQ(3, out.height);
    ASSERT_EQ(std::size_t{21} * k.planes, expected.size());
    // Raw output is interleaved red, green, blue(, alpha); planes are blue first.
    for (int i = 0; i < 21; ++i) {
      if (k.planes == 1) {
        EXPECT_EQ(expected[i], out.planes[0][i]) << k.options << i;
        continue;
      }
      EXPECT_EQ(expected[k.planes * i], out.planes[2][i]) << k.options << i;
      EXPECT_EQ(expected[k.planes * i + 1], out.planes[1][i]) << k.options << i;
      EXPECT_EQ(expected[k.planes * i + 2], out.planes[0][i]) << k.options << i;
      if (k.planes == 4) {
        EXPECT_EQ(expected[4 * i + 3], out.planes[3][i]) << k.options << i;
      }
    }
  }
}

TEST(tga_write, files_read_back_through_another_program) {
  temp_dir dir;
  const std::string tga = dir.file("ours.tga"), raw = dir.file("ours.raw");
  struct c {
    const char* channels;
    int compression;
    const char* raw;
  };
  const c cases[] = {{"BGR", 0, "rgb"},   {"BGR", 2, "rgb"}, {"BGRA", 2, "rgba"},
                     {"BGRA", 0, "rgba"}, {"L", 0, "gray"},  {"L", 2, "gray"}};
  for (const auto& k : cases) {
    img::image picture = numbered(k.channels, 9, 4);
    for (std::size_t i = 0; i < 12; ++i)
      for (auto& plane : picture.planes)
        if (!plane.empty()) plane[i] = 5;  // a run across the first row's end
    img::export_options options;
    options.compression = k.compression;
    img::export_image(picture, tga.c_str(), nullptr, options);
    if (!magick(tga + " -auto-orient -depth 8 " + k.raw + ":" + raw))
      GTEST_SKIP() << "convert-im6.q16 failed";
    const bytes got = read_bytes(raw);
    const int n = static_cast<int>(std::strlen(k.channels));
    ASSERT_EQ(std::size_t{36} * n, got.size()) << k.channels;
    const int order[4] = {2, 1, 0, 3};  // red, green, blue, alpha
    for (int i = 0; i < 36; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_EQ(picture.planes[n == 1 ? 0 : order[j]][i], got[n * i + j])
            << k.channels << k.compression << " pixel " << i;
  }
}

}  // namespace
