#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "formats/format.h"
#include "formats/magick_test.h"
#include "foundation/float_image.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

bytes pattern(int w, int h, int channels, int depth = 8) {
  bytes b;
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < channels; ++c) {
      const int v = (i * 37 + c * 91) % 256;
      b.push_back(std::uint8_t(v));
      if (depth == 16) b.push_back(std::uint8_t(255 - v));
    }
  return b;
}

std::uint16_t half_at(const img::image& p, int plane, std::size_t i) {
  std::uint16_t h;
  std::memcpy(&h, p.planes[plane].data() + 2 * i, 2);
  return h;
}

// The tags of a written file that the writers decide.
struct layout {
  int samples = 0, bits = 0, photometric = -1, compression = 0, extra = -1, strips = 0,
      rows_per_strip = 0, orientation = 0, format = 0;
};

layout layout_of(const std::string& path) {
  layout l;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return l;
  std::uint16_t v = 0;
  if (TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &v)) l.samples = v;
  if (TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &v)) l.bits = v;
  if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &v)) l.photometric = v;
  if (TIFFGetField(t, TIFFTAG_COMPRESSION, &v)) l.compression = v;
  if (TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &v)) l.orientation = v;
  if (TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &v)) l.format = v;
  std::uint16_t n = 0;
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &n, &extra) && n == 1) l.extra = extra[0];
  std::uint32_t rows = 0;
  if (TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows)) l.rows_per_strip = int(rows);
  l.strips = int(TIFFNumberOfStrips(t));
  TIFFClose(t);
  return l;
}

// A float file made with libtiff itself, for the cases the other program does not write.
void write_float_file(const std::string& path, int samples, bool photometric, bool tiled,
                      float value) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(nullptr, t);
  const int w = 16, h = 16;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (samples == 2 || samples == 4) {
    const std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (photometric)
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  std::vector<float> row(std::size_t(w) * samples * 16, value);
  if (tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    TIFFWriteTile(t, row.data(), 0, 0, 0, 0);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
}

TEST(tiff_read, files_of_another_program_match_its_decode) {
  temp_dir dir;
  const int w = 37, h = 21;
  struct case_ {
    const char* name;
    bytes source;
    const char* layout;
    int depth;
    const char* options;
    int tolerance;
  };
  const case_ cases[] = {
      {"rgb8", pattern(w, h, 3), "rgb", 8, "-compress LZW", 0},
      {"grey8", pattern(w, h, 1), "gray", 8, "", 0},
      // libtiff keeps the high byte of a 16-bit sample, the other program rounds.
      {"rgb16", pattern(w, h, 3, 16), "-endian MSB rgb", 16, "-depth 16", 1},
      {"tiled", pattern(w, h, 3), "rgb", 8, "-define tiff:tile-geometry=16x16", 0},
      {"tiledlzw", pattern(w, h, 3), "rgb", 8, "-define tiff:tile-geometry=16x16 -compress LZW", 0},
      {"bottomup", pattern(w, h, 3), "rgb", 8, "-orient bottom-left", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.file(std::string(k.name) + ".tif");
    if (!magick_from_raw(dir, k.source, k.layout, w, h, k.depth, k.options, path))
      GTEST_SKIP() << "convert-im6.q16 is not installed";
    keep_seed_file("tif", std::string(k.name) + ".tif", path);
    const img::image out = read_image(path);
    ASSERT_EQ("BGRA", letters(out));
    EXPECT_EQ(8, out.bits[0]);
    ASSERT_EQ(w, out.width);
    ASSERT_EQ(h, out.height);
    EXPECT_EQ(18, out.center[0]);
    EXPECT_EQ(10, out.center[1]);
    EXPECT_EQ(path, out.path);
    EXPECT_EQ(bytes(std::size_t(w) * h, 255), out.planes[3]);
    // Their decode in display orientation.
    const bytes theirs = magick_decode(dir, path, "rgb", 8, "-auto-orient");
    EXPECT_LE(max_difference(theirs, interleave(out, {2, 1, 0})), k.tolerance);
  }
  // Bottom-up: the file's last stored row is our top row.
  const img::image up = read_image(dir.file("bottomup.tif"));
  const bytes source = pattern(w, h, 3);
  EXPECT_EQ(source[3 * (h - 1) * w], up.planes[2][0]);
  EXPECT_EQ(source[0], up.planes[2][std::size_t(h - 1) * w]);
}

// The reader converts strip by strip (or by rows of tiles) through libtiff's RGBA interface;
// every layout must give libtiff's own whole-image raster, also into an image that held a
// larger picture before.
TEST(tiff_read, bands_equal_the_whole_raster_of_the_rgba_interface) {
  temp_dir dir;
  const int w = 37, h = 21;
  const char* options[] = {
      "-define tiff:rows-per-strip=5 -compress LZW",
      "-define tiff:rows-per-strip=4 -orient bottom-left",
      "-define tiff:tile-geometry=16x16 -orient bottom-left",
      "-define tiff:tile-geometry=16x32 -depth 16",
      "-define tiff:rows-per-strip=3 -orient top-right",
      "-define tiff:rows-per-strip=6 -interlace plane",
      "-define tiff:tile-geometry=16x16 -interlace plane -orient bottom-right",
      "-define tiff:rows-per-strip=2 -orient left-bottom",
  };
  img::image out("BGRA", 8, 64, 64);
  out.fill_bgra(1, 2, 3, 4);
  int n = 0;
  for (const char* o : options) {
    SCOPED_TRACE(o);
    const std::string path = dir.file("band" + std::to_string(n++) + ".tif");
    if (!magick_from_raw(dir, pattern(w, h, 3), "rgb", w, h, 8, o, path))
      GTEST_SKIP() << "convert-im6.q16 is not installed";
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(tif);
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0));
    TIFFClose(tif);
    img::import_image(out, path.c_str());
    ASSERT_EQ(w, out.width);
    ASSERT_EQ(h, out.height);
    for (std::size_t i = 0; i < raster.size(); ++i) {
      const std::uint32_t v = raster[i];
      ASSERT_EQ(out.planes[2][i], v & 0xFF) << i;
      ASSERT_EQ(out.planes[1][i], (v >> 8) & 0xFF) << i;
      ASSERT_EQ(out.planes[0][i], (v >> 16) & 0xFF) << i;
      ASSERT_EQ(out.planes[3][i], v >> 24) << i;
    }
  }
}

TEST(tiff_read, float_strip_files_become_half_floats) {
  temp_dir dir;
  const int w = 11, h = 7;
  for (int samples : {3, 4}) {
    SCOPED_TRACE(samples);
    const std::string path = dir.file("float" + std::to_string(samples) + ".tif");
    const bytes source = pattern(w, h, samples);
    if (!magick_from_raw(dir, source, samples == 4 ? "rgba" : "rgb", w, h, 8,
                         "-define quantum:format=floating-point -depth 32 -compress LZW", path))
      GTEST_SKIP() << "convert-im6.q16 is not installed";
    keep_seed_file("tif", "float" + std::to_string(samples) + ".tif", path);
    const layout l = layout_of(path);
    ASSERT_EQ(32, l.bits);
    ASSERT_EQ(SAMPLEFORMAT_IEEEFP, l.format);
    const img::image out = read_image(path);
    ASSERT_EQ(samples == 4 ? "BGRA" : "BGR", letters(out));
    EXPECT_EQ(16, out.bits[0]);
    EXPECT_EQ(5, out.center[0]);
    EXPECT_EQ(3, out.center[1]);
    const int plane_of[4] = {2, 1, 0, 3};
    for (int i = 0; i < w * h; ++i)
      for (int c = 0; c < samples; ++c)
        ASSERT_NEAR(source[i * samples + c] / 255.0,
                    img::half_to_float(half_at(out, plane_of[c], i)), 1e-3)
            << i << " " << c;
  }

  // 1.0 is the half 0x3C00; files that do not qualify go through the RGBA
  // interface, which cannot take 32-bit floats.
  const std::string one = dir.file("one.tif");
  write_float_file(one, 4, true, false, 1.0f);
  const img::image out = read_image(one);
  EXPECT_EQ("BGRA", letters(out));
  EXPECT_EQ(0x3C00, half_at(out, 0, 0));
  EXPECT_EQ(0x3C00, half_at(out, 3, 255));
  struct refused {
    int samples;
    bool photometric, tiled;
  };
  for (const refused r :
       {refused{3, false, false}, refused{2, true, false}, refused{3, true, true}}) {
    SCOPED_TRACE(std::to_string(r.samples) + (r.photometric ? " photometric" : "") +
                 (r.tiled ? " tiled" : ""));
    const std::string path = dir.file("refused.tif");
    write_float_file(path, r.samples, r.photometric, r.tiled, 0.5f);
    EXPECT_EQ("io::invalid_format: Unsupported TIFF variant",
              message_of([&] { read_image(path); }));
  }
}

img::image picture(const std::string& letters, int w, int h) {
  std::array<char, 8> l{};
  std::copy(letters.begin(), letters.end(), l.begin());
  img::image p;
  p.create_like(l, 8, w, h);
  for (int c = 0; c < 8; ++c)
    for (std::size_t i = 0; i < p.planes[c].size(); ++i)
      p.planes[c][i] = std::uint8_t(i * 29 + c * 71);
  if (p.channels[3]) img::fill_plane(p.planes[3], 255);
  return p;
}

TEST(tiff_write, letters_choose_samples_and_files_read_back) {
  temp_dir dir;
  struct case_ {
    std::string letters;
    bool exclude_alpha;
    int samples, photometric, extra;
    std::vector<int> planes;  // in file order
  };
  const case_ cases[] = {
      {"BGRA", false, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, {2, 1, 0, 3}},
      {"BGRA", true, 3, PHOTOMETRIC_RGB, -1, {2, 1, 0}},
      {"BGR", false, 3, PHOTOMETRIC_RGB, -1, {2, 1, 0}},
      {"L", false, 1, PHOTOMETRIC_MINISBLACK, -1, {0}},
      {"LA", false, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_ASSOCALPHA, {0, 1}},
      {std::string("BGR\0Z", 5), false, 3, PHOTOMETRIC_RGB, -1, {2, 1, 0}},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.letters + (k.exclude_alpha ? " without alpha" : ""));
    img::image p = picture(k.letters, 19, 300);
    if (k.letters == "LA") img::fill_plane(p.planes[1], 255);
    const std::string path = dir.file("w" + std::to_string(n++) + ".tiff");
    img::export_options o;
    o.exclude_alpha = k.exclude_alpha;
    img::export_image(p, path.c_str(), nullptr, o);
    if (n <= 2) keep_seed_file("tif", "written" + std::to_string(n) + ".tif", path);
    const layout l = layout_of(path);
    EXPECT_EQ(k.samples, l.samples);
    EXPECT_EQ(8, l.bits);
    EXPECT_EQ(k.photometric, l.photometric);
    EXPECT_EQ(k.extra, l.extra);
    EXPECT_EQ(COMPRESSION_LZW, l.compression);
    EXPECT_EQ(ORIENTATION_TOPLEFT, l.orientation);
    EXPECT_EQ(128, l.rows_per_strip);
    EXPECT_EQ(3, l.strips);  // 128, 128 and 44 rows

    const img::image back = read_image(path);
    if (k.samples >= 3) {
      EXPECT_EQ(interleave(p, {2, 1, 0}), interleave(back, {2, 1, 0}));
    } else {
      EXPECT_EQ(p.planes[0], back.planes[2]);
      EXPECT_EQ(p.planes[0], back.planes[0]);
    }
    const bytes theirs = magick_decode(dir, path, k.samples >= 3 ? "rgb" : "gray");
    const std::vector<int> colour =
        k.samples >= 3 ? std::vector<int>{2, 1, 0} : std::vector<int>{0};
    if (!theirs.empty()) {
      EXPECT_EQ(interleave(p, colour), theirs);
    }
  }
}

TEST(tiff_write, float_pictures_keep_their_values) {
  temp_dir dir;
  img::float_image f;
  f.create(9, 5, true);
  for (int c = 0; c < 4; ++c)
    for (std::size_t i = 0; i < f.planes[c].size(); ++i) f.planes[c][i] = 0.25f * c + 0.01f * i;
  for (bool exclude : {false, true}) {
    SCOPED_TRACE(exclude);
    const std::string path = dir.file(exclude ? "f3.tif" : "f4.tif");
    img::export_options o;
    o.exclude_alpha = exclude;
    img::find_format(path.c_str())->write_float(f, path.c_str(), o);
    keep_seed_file("tif", exclude ? "f3.tif" : "f4.tif", path);
    const layout l = layout_of(path);
    EXPECT_EQ(exclude ? 3 : 4, l.samples);
    EXPECT_EQ(32, l.bits);
    EXPECT_EQ(SAMPLEFORMAT_IEEEFP, l.format);
    EXPECT_EQ(exclude ? -1 : EXTRASAMPLE_ASSOCALPHA, l.extra);
    const img::image back = read_image(path);
    ASSERT_EQ(exclude ? "BGR" : "BGRA", letters(back));
    for (int c = 0; c < (exclude ? 3 : 4); ++c)
      for (std::size_t i = 0; i < f.planes[c].size(); ++i)
        ASSERT_EQ(img::float_to_half(f.planes[c][i]), half_at(back, c, i)) << c << " " << i;
    // The other program reads red 0.5, divided by the associated alpha 0.75
    // when there is one.
    const bytes theirs = magick_decode(dir, path, "rgb");
    if (!theirs.empty()) {
      EXPECT_NEAR(exclude ? 128 : 170, theirs[0], 1);
    }
  }
  EXPECT_EQ("io::invalid_format: Cannot export an empty image", message_of([&] {
              img::find_format("a.tif")->write_float(img::float_image(), dir.file("e.tif").c_str(),
                                                     {});
            }));
}

TEST(tiff_errors, refusals_damage_and_failed_writes) {
  temp_dir dir;
  EXPECT_EQ("io::open_error: No such file or directory",
            message_of([&] { read_image(dir.file("missing.tif")); }));
  const std::string text = dir.file("text.tif");
  write_bytes(text, bytes(64, 'x'));
  EXPECT_EQ("io::invalid_signature: Invalid signature", message_of([&] { read_image(text); }));
  write_bytes(text, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F});
  EXPECT_EQ("io::invalid_format: Unsupported TIFF variant", message_of([&] { read_image(text); }));
  const std::string none = dir.file("none.tif");
  EXPECT_EQ("io::invalid_format: Cannot export an empty image",
            message_of([&] { img::export_image(img::image(), none.c_str()); }));
  EXPECT_EQ("io::invalid_format: Cannot export an empty image",
            message_of([&] { img::export_image(img::image("BGR", 8, 0, 4), none.c_str()); }));
  EXPECT_FALSE(std::filesystem::exists(none));
  EXPECT_EQ("io::open_error: No such file or directory",
            message_of([&] { img::export_image(picture("L", 2, 2), "/nonexistent/a.tif"); }));
  if (std::filesystem::exists("/dev/full")) {
    // libtiff refuses the device's offsets or the flush fails: either way an error.
    EXPECT_EQ(0u, message_of([&] {
                    img::export_image(picture("BGR", 64, 64), "/dev/full", "tif");
                  }).find("io::write_error: "));
  }

  // Damaged compressed data in a float file is an error, not a picture of
  // whatever the buffer held.
  const std::string cut = dir.file("cut.tif");
  img::float_image f;
  f.create(40, 300, false);
  for (std::size_t i = 0; i < f.planes[0].size(); ++i) f.planes[0][i] = 0.001f * i;
  img::find_format(cut.c_str())->write_float(f, cut.c_str(), {});
  bytes float_file = read_bytes(cut);
  std::fill(float_file.begin() + 8, float_file.begin() + float_file.size() / 2, 0xFF);
  write_bytes(cut, float_file);
  EXPECT_EQ("io::invalid_format: Unreadable scan line", message_of([&] { read_image(cut); }));

  // Dimensions beyond a plane are refused before the raster is allocated.
  TIFF* t = TIFFOpen(cut.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 60000);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 60000);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 60000);
  std::uint8_t zero = 0;
  TIFFWriteRawStrip(t, 0, &zero, 1);
  TIFFClose(t);
  EXPECT_EQ("io::invalid_format: Image too large", message_of([&] { read_image(cut); }));
}

TEST(tiff_paths, non_ascii_names_round_trip) {
  temp_dir dir;
  const std::string path = dir.file("\xC3\xBC\xC3\xA9 \xE2\x82\xAC.ftif");
  img::export_image(picture("L", 3, 2), path.c_str());
  EXPECT_EQ(picture("L", 3, 2).planes[0], read_image(path).planes[2]);
}

}  // namespace
