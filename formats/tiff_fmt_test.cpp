/*
 * Checks the reading and writing of TIFF files against outside references: ImageMagick's decode,
 * libtiff's own RGBA raster, and the tags libtiff reads back from a written file. Input files come
 * from ImageMagick, from libtiff calls driven by a table of fixtures, or from the exporter under
 * test. They go through import and are compared plane by plane, in B, G, R, A plane order. Some
 * fixtures are damaged after writing, so that falling back to the RGBA interface is tested as
 * well. Each test works in its own temporary directory, and a test that needs ImageMagick for its
 * input is skipped where that program is not installed.
 */
#include "formats/tiff_fmt.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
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

// Interleaved test samples, computed from pixel index and channel so that a swapped channel or a
// shifted pixel shows up. Pixel 1, channel 2 gives (37 + 182) % 256 = 219. At depth 16 the byte
// 255 - 219 = 36 follows, so the formula's value is the high byte for a reader told the data is
// big-endian.
bytes pattern(int w, int h, int channels, int depth = 8) {
  bytes b;
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < channels; ++c) {
      // 37 is odd, so within a channel 256 consecutive pixels take 256 different values.
      const int v = (i * 37 + c * 91) % 256;
      b.push_back(std::uint8_t(v));
      if (depth == 16) b.push_back(std::uint8_t(255 - v));
    }
  return b;
}

// Half-float planes are stored as bytes, two to a pixel, so i counts pixels and not bytes. The
// copy through memcpy avoids an unaligned or wrongly typed access.
std::uint16_t half_at(const img::image& p, int plane, std::size_t i) {
  std::uint16_t h;
  std::memcpy(&h, p.planes[plane].data() + 2 * i, 2);
  return h;
}

// The tags of a written file that the writers decide.
struct layout {
  // Photometric and extra start at -1 because 0 is a real value for both tags (min-is-white,
  // unspecified extra sample). A test can therefore tell a missing tag from one that holds 0.
  int samples = 0, bits = 0, photometric = -1, compression = 0, extra = -1, strips = 0,
      rows_per_strip = 0, orientation = 0, format = 0;
};

// Reads the tags back with libtiff. A file that does not open gives the untouched defaults, so the
// caller's comparison with 8 or 32 bits fails instead of the helper. Fields read with the
// Defaulted call get the TIFF default when the tag is missing; the others keep their starting
// value.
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
  // The array belongs to libtiff and goes with the handle, so its value is taken before TIFFClose.
  // A count other than one leaves extra at -1.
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
  // Makes a 16 x 16 picture with the same value in every sample, as one strip or one tile. The
  // arguments vary what decides whether the float path takes a file: the sample count, the
  // photometric tag and the tiling.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(nullptr, t);
  const int w = 16, h = 16;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // With two or four samples the last one is beyond the grey or RGB colours, so it is declared as
  // associated alpha.
  if (samples == 2 || samples == 4) {
    const std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (photometric)
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  // Sixteen rows of samples, enough for the whole 16 x 16 tile that TIFFWriteTile reads. The strip
  // branch passes the same buffer for each scan line and uses its first w * samples floats.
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

// Each case is raw samples that ImageMagick turns into a TIFF, which is then decoded twice, by the
// reader and by ImageMagick, and compared. The tolerance is 0 except for 16-bit samples, where the
// two reduce to 8 bits differently.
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
    // Without ImageMagick there is no input, and GTEST_SKIP returns from the whole test, so the
    // remaining cases are not tried either.
    if (!magick_from_raw(dir, k.source, k.layout, w, h, k.depth, k.options, path))
      GTEST_SKIP() << "convert-im6.q16 is not installed";
    keep_seed_file("tif", std::string(k.name) + ".tif", path);
    const img::image out = read_image(path);
    ASSERT_EQ("BGRA", letters(out));
    EXPECT_EQ(8, out.bits[0]);
    ASSERT_EQ(w, out.width);
    ASSERT_EQ(h, out.height);
    // The centre is half the size rounded down: 37 / 2 = 18 and 21 / 2 = 10.
    EXPECT_EQ(18, out.center[0]);
    EXPECT_EQ(10, out.center[1]);
    EXPECT_EQ(path, out.path);
    // These files have no alpha, so the reader has to fill that plane as opaque.
    EXPECT_EQ(bytes(std::size_t(w) * h, 255), out.planes[3]);
    // Their decode in display orientation.
    const bytes theirs = magick_decode(dir, path, "rgb", 8, "-auto-orient");
    // Planes lie in B, G, R order, so 2, 1, 0 interleaves them as the RGB bytes of the other
    // decode. The grey file is compared the same way, which requires its value in all three colour
    // planes.
    EXPECT_LE(max_difference(theirs, interleave(out, {2, 1, 0})), k.tolerance);
  }
  // Bottom-up: the file's last stored row is our top row.
  const img::image up = read_image(dir.file("bottomup.tif"));
  const bytes source = pattern(w, h, 3);
  // Row 20 of the source starts at pixel 20 * 37 = 740, whose red is 740 * 37 % 256 = 244. It has
  // to appear at the start of the red plane, and source pixel 0 at the start of the last row.
  EXPECT_EQ(source[3 * (h - 1) * w], up.planes[2][0]);
  EXPECT_EQ(source[0], up.planes[2][std::size_t(h - 1) * w]);
}

// The reader converts strip by strip (or by rows of tiles), directly or through libtiff's RGBA
// interface; every layout must give libtiff's own whole-image raster, also into an image that
// held a larger picture before.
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
  // The one image is reused for every file. It starts at 64 x 64 with four different fill values,
  // so a reader that kept the old size or left pixels unwritten would show up in the comparison.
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
    // The oriented call is needed because TIFFReadRGBAImage puts the bottom row first, while the
    // planes have the top row first. The last argument, 0, lets libtiff go on after a decoding
    // error.
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0));
    TIFFClose(tif);
    img::import_image(out, path.c_str());
    // Width and height are expected as stored even for left-bottom, an orientation that stands for
    // a picture turned on its side. The reader follows libtiff's raster here, which does not swap
    // the two.
    ASSERT_EQ(w, out.width);
    ASSERT_EQ(h, out.height);
    for (std::size_t i = 0; i < raster.size(); ++i) {
      const std::uint32_t v = raster[i];
      // libtiff packs a raster pixel with red in the low byte, then green, blue and alpha, so the
      // low byte is compared with plane 2 and bits 16 to 23 with plane 0.
      ASSERT_EQ(out.planes[2][i], v & 0xFF) << i;
      ASSERT_EQ(out.planes[1][i], (v >> 8) & 0xFF) << i;
      ASSERT_EQ(out.planes[0][i], (v >> 16) & 0xFF) << i;
      ASSERT_EQ(out.planes[3][i], v >> 24) << i;
    }
  }
}

// ---- The direct path against libtiff's RGBA interface ------------------------------------

using img::detail::tiff_path;

// A file that libtiff writes from a layout, with samples spread over the whole range.
struct fixture {
  // The table in direct_fixtures sets these fields with designated initialisers, which C++ accepts
  // in declaration order alone. Moving a field here breaks the rows that name it. A row states
  // what differs from the defaults: 37 x 21 pixels of 16-bit RGB in strips of 5 rows.
  std::string name;
  int width = 37, height = 21;
  int bits = 16;
  int photometric = PHOTOMETRIC_RGB;
  int colours = 3;                     // colour samples a pixel
  std::vector<std::uint16_t> extra{};  // ExtraSamples, one sample each
  bool separate = false;
  int tile = 0;  // square tiles of this size, else strips
  int rows_per_strip = 5;
  int compression = COMPRESSION_NONE;
  int predictor = PREDICTOR_NONE;
  int orientation = ORIENTATION_TOPLEFT;
  const char* mode = "w";  // "wb" writes a big-endian file
  int fill_order = FILLORDER_MSB2LSB;
  bool photometric_tag = true;
  bool ramp = false;  // samples count through every value instead of noise
  // The order matters: write_fixture treats past_the_end and everything after it as damage to the
  // directory. Scrambled overwrites stored data, past_the_end moves offsets behind the file's end,
  // short_count takes one byte off the byte counts, and long_count makes them run past the end.
  enum damage_kind { intact, scrambled, past_the_end, short_count, long_count };
  damage_kind damage = intact;
  // The path tiff_read_path has to report. Damaged fixtures still expect direct, because the path
  // is chosen by layout and a failed decode changes over later.
  tiff_path path = tiff_path::direct;
};

// Sample c of pixel i: noise, or for a ramp, the pixel index in colour samples and its row in
// the last sample, so that a 256 x 256 ramp holds every colour with every alpha.
std::uint32_t sample_value(const fixture& f, std::uint32_t i, int c, int samples) {
  // Holds for the depths used here, 4, 8 and 16 bits; a 32-bit depth would shift by the full width
  // of the type, which is undefined.
  const std::uint32_t mask = (1u << f.bits) - 1;
  // Pixel 1000 of an 8-bit RGBA ramp, 256 wide, gives 1000, 1085 and 1170 masked to 232, 61 and
  // 146, with alpha 1000 >> 8 = 3, its row. A 16-bit ramp of 65536 pixels takes its first sample
  // through every value. With one sample a pixel there is no last sample to set apart, so it
  // counts too.
  if (f.ramp) return (c == samples - 1 && samples > 1 ? i >> 8 : i + 85u * c) & mask;
  // The noise depends on nothing but pixel and sample index, so runs repeat exactly, and a
  // separate-plane file holds the same samples as its interleaved twin. The arithmetic is unsigned
  // and wraps by design.
  std::uint32_t h = i * 0x9E3779B1u + std::uint32_t(c) * 0x85EBCA77u + 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h & mask;
}

// Writes samples of bits bits (8, 16, or packed below 8) at sample index k of a row.
void put_sample(std::vector<std::uint8_t>& row, std::size_t k, int bits, std::uint32_t v) {
  // Sixteen-bit samples are stored in the machine's own byte order, as libtiff expects them from a
  // caller; it swaps them itself when the file has the other order.
  if (bits == 16) {
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(row.data() + 2 * k, &w, 2);
  } else if (bits == 8) {
    row[k] = static_cast<std::uint8_t>(v);
  } else {
    // Packs from the high bits down. With 4 bits, sample 2 starts at bit 8 and is shifted by 4
    // into the upper half of byte 1; sample 3 starts at bit 12 and stays in the lower half. The
    // bits are ORed in, so the row must start as zeros, v must fit its depth, and the depth must
    // divide 8.
    const std::size_t bit = k * bits;
    row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bits - bit % 8));
  }
}

// Writes the fixture as a valid file with libtiff, then reads its bytes back, applies the damage
// and stores them again. The gtest assertions inside return from this function alone, so a caller
// has to check for a fatal failure before it uses the file.
void write_fixture(const std::string& path, const fixture& f) {
  TIFF* t = TIFFOpen(path.c_str(), f.mode);
  ASSERT_NE(nullptr, t);
  const int samples = f.colours + int(f.extra.size());
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, f.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, f.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, f.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, f.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (!f.extra.empty())
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(f.extra.size()), f.extra.data());
  if (f.photometric_tag) TIFFSetField(t, TIFFTAG_PHOTOMETRIC, f.photometric);
  // One entry for each sample value, and libtiff reads that many from each of the three pointers
  // according to BitsPerSample, which is therefore set earlier. The products wrap at 16 bits:
  // entry 16 is 65584 - 65536 = 48.
  std::vector<std::uint16_t> map(std::size_t(1) << f.bits);
  if (f.photometric == PHOTOMETRIC_PALETTE) {
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = std::uint16_t(i * 4099);
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  }
  TIFFSetField(t, TIFFTAG_ORIENTATION, f.orientation);
  TIFFSetField(t, TIFFTAG_FILLORDER, f.fill_order);
  TIFFSetField(t, TIFFTAG_COMPRESSION, f.compression);
  // The predictor belongs to the LZW and deflate codecs, and the JPEG colour mode to the JPEG
  // codec. libtiff knows these tags once the compression is set, so they have to come after it.
  if (f.predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, f.predictor);
  if (f.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  const int per_plane = f.separate ? 1 : samples;
  // YCbCr is written as RGB and converted by libtiff's JPEG codec.
  const int given = f.photometric == PHOTOMETRIC_YCBCR ? 3 : per_plane;
  // Builds n pixels of row y from column x0, for one plane or with the samples interleaved.
  // Columns past the picture stay zero, as padding for tiles that overhang it. Values depend on
  // the position in the picture, so strips and tiles hold the same samples. The size is rounded up
  // to whole bytes plus 8 spare ones: 37 pixels of 4 bits are 148 bits, hence 19 + 8 bytes.
  const auto row_of = [&](int plane, int y, int x0, int n) {
    std::vector<std::uint8_t> row((std::size_t(n) * given * f.bits + 7) / 8 + 8, 0);
    for (int x = x0; x < std::min(x0 + n, f.width); ++x)
      for (int c = 0; c < given; ++c)
        put_sample(
            row, std::size_t(x - x0) * given + c, f.bits,
            sample_value(f, std::uint32_t(y) * f.width + x, f.separate ? plane : c, samples));
    return row;
  };
  // Separate files need one pass for each sample, in which the plane number selects the sample;
  // interleaved files need a single pass.
  for (int plane = 0; plane < (f.separate ? samples : 1); ++plane) {
    if (f.tile) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, f.tile);
      TIFFSetField(t, TIFFTAG_TILELENGTH, f.tile);
      for (int ty = 0; ty < f.height; ty += f.tile)
        for (int tx = 0; tx < f.width; tx += f.tile) {
          // A tile is always passed at full size, even where it overhangs the picture. In a 37 x
          // 21 file with tiles of 16, the second row of tiles covers rows 16 to 31, and rows 21 to
          // 31 are zeros.
          std::vector<std::uint8_t> tile;
          for (int y = ty; y < ty + f.tile; ++y) {
            const auto row = y < f.height ? row_of(plane, y, tx, f.tile)
                                          : std::vector<std::uint8_t>(f.tile * given * 2 + 8, 0);
            // Copies exactly the bytes of a tile row. The spare bytes at the end of the row buffer
            // must stay out, or each following row of the tile would be shifted.
            tile.insert(tile.end(), row.begin(),
                        row.begin() + (std::size_t(f.tile) * given * f.bits + 7) / 8);
          }
          ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, std::uint16_t(plane)), 0);
        }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.rows_per_strip);
      for (int y = 0; y < f.height; ++y) {
        // A new, writable row for each call, because libtiff may swap bytes in the caller's buffer
        // while it writes.
        auto row = row_of(plane, y, 0, f.width);
        ASSERT_GE(TIFFWriteScanline(t, row.data(), std::uint32_t(y), std::uint16_t(plane)), 0);
      }
    }
  }
  TIFFClose(t);
  // The damage needs the finished file: the directory with its offsets and byte counts is complete
  // once TIFFClose has returned.
  bytes file = read_bytes(path);
  if (f.damage == fixture::scrambled)
    for (std::size_t i = file.size() / 4; i < file.size() / 2; ++i) file[i] = std::uint8_t(i * 7);
  if (f.damage >= fixture::past_the_end) {
    // The directory of a little-endian file: the offsets (273, 324) or byte counts (279, 325)
    // of the strips or tiles, whose second half is changed.
    ASSERT_EQ('I', file[0]);
    const auto u16 = [&](std::size_t at) { return std::uint32_t(file[at] | file[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // Bytes 4 to 7 of the header hold the offset of the first directory. There a 2-byte entry
    // count is followed by entries of 12 bytes: tag, type, number of values, and the values or
    // their offset.
    const std::size_t directory = u32(4);
    const bool counts = f.damage != fixture::past_the_end;
    for (std::uint32_t e = 0; e < u16(directory); ++e) {
      const std::size_t entry = directory + 2 + 12 * e;
      const std::uint32_t tag = u16(entry), n = u32(entry + 4);
      if (tag != (counts ? 279u : 273u) && tag != (counts ? 325u : 324u)) continue;
      const std::size_t size = u16(entry + 2) == 3 ? 2 : 4;  // SHORT or LONG values
      // Values that fit in 4 bytes sit in the entry itself, and the code below would take them for
      // an offset. The default fixture has 21 rows in strips of 5, so 5 strips, and even as SHORT
      // values they need 10 bytes.
      ASSERT_GT(n * size, 4u);                               // held out of line
      // The first half of the strips or tiles stays good, so the direct read gets under way before
      // it meets a bad one. With 5 strips, numbers 2, 3 and 4 are changed.
      for (std::uint32_t k = n / 2; k < n; ++k) {
        const std::size_t at = u32(entry + 8) + size * k;
        std::uint32_t v = size == 2 ? u16(at) : u32(at);
        // A SHORT cannot hold every file size, so it gets its largest value, which is beyond the
        // end of the small fixtures damaged here. A LONG gets a position past the end that differs
        // from strip to strip.
        const std::uint32_t beyond = size == 2 ? 0xFFFF : std::uint32_t(file.size()) + 100 * k;
        v = f.damage == fixture::short_count ? v - 1 : beyond;
        for (std::size_t b = 0; b < size; ++b) file[at + b] = std::uint8_t(v >> (8 * b));
      }
    }
  }
  write_bytes(path, file);
}

// libtiff's own RGBA raster of the file, top row first, not stopping at errors, as the four
// planes of a "BGRA" picture; false where libtiff cannot convert it.
bool rgba_interface_planes(const std::string& path, std::vector<bytes>& planes) {
  // Gives the reference that the direct path is held to. When the file opens but cannot be
  // converted, the planes are still filled, so the caller has to look at the result before it
  // compares them.
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<std::uint32_t> raster(std::size_t(w) * h);
  const bool read = TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(t);
  planes.assign(4, bytes(raster.size()));
  for (std::size_t i = 0; i < raster.size(); ++i)
    for (int p = 0; p < 4; ++p)
      planes[p][i] = std::uint8_t(raster[i] >> (8 * (p == 3 ? 3 : 2 - p)));
  return read;
}

// The table behind the comparison of the two paths. A new layout for the direct path belongs here
// with its expected path; one it declines needs path set to rgba_interface, since direct is the
// default.
std::vector<fixture> direct_fixtures() {
  const auto assoc = std::vector<std::uint16_t>{EXTRASAMPLE_ASSOCALPHA};
  const auto unassoc = std::vector<std::uint16_t>{EXTRASAMPLE_UNASSALPHA};
  const auto unspecified = std::vector<std::uint16_t>{EXTRASAMPLE_UNSPECIFIED};
  // Names with "cut off" have tiles of 16 in a picture 37 wide, so the last column of tiles has
  // just 5 columns in use. For 16-bit grey, and for 8-bit grey with alpha, such files are expected
  // on the RGBA interface, while "grey16 tiles whole", 32 wide, is expected on the direct path.
  // Plain 8-bit grey is expected there even when cut off.
  std::vector<fixture> all = {
      {.name = "rgb16"},
      {.name = "rgb16 1x1", .width = 1, .height = 1},
      {.name = "rgb16 every value",
       .width = 256,
       .height = 256,
       .rows_per_strip = 16,
       .ramp = true},
      {.name = "rgb16 separate every value",
       .width = 256,
       .height = 256,
       .separate = true,
       .rows_per_strip = 16,
       .ramp = true},
      {.name = "rgba16 unassociated every value",
       .width = 256,
       .height = 256,
       .extra = {EXTRASAMPLE_UNASSALPHA},
       .rows_per_strip = 16,
       .ramp = true},
      // Files of several runs of reads, whose strips, tiles and planes cross the runs' ends.
      {.name = "rgb16 several runs", .width = 700, .height = 300, .rows_per_strip = 7},
      {.name = "rgb16 several runs separate",
       .width = 700,
       .height = 300,
       .separate = true,
       .rows_per_strip = 64},
      {.name = "rgb16 several runs tiles", .width = 700, .height = 300, .tile = 64},
      {.name = "rgb16 one strip", .width = 100, .height = 9, .rows_per_strip = 9},
      // libtiff cuts a large uncompressed strip into strips of about 8 KiB as it reads.
      {.name = "rgb16 one large strip", .width = 256, .height = 64, .rows_per_strip = 64},
      {.name = "rgb16 big-endian", .mode = "wb"},
      {.name = "rgb16 lzw", .compression = COMPRESSION_LZW},
      {.name = "rgb16 deflate predictor",
       .compression = COMPRESSION_ADOBE_DEFLATE,
       .predictor = PREDICTOR_HORIZONTAL},
      {.name = "rgb16 packbits big-endian", .compression = COMPRESSION_PACKBITS, .mode = "wb"},
      {.name = "rgb16 tiles", .tile = 16},
      {.name = "rgb16 tiles lzw", .tile = 16, .compression = COMPRESSION_LZW},
      {.name = "rgb16 separate", .separate = true},
      {.name = "rgb16 separate tiles", .separate = true, .tile = 16},
      {.name = "rgba16 associated", .extra = assoc},
      {.name = "rgba16 unassociated", .extra = unassoc},
      {.name = "rgba16 unassociated separate", .extra = unassoc, .separate = true},
      {.name = "rgba16 unspecified", .extra = unspecified},
      {.name = "rgba16 unassociated and one more", .extra = {EXTRASAMPLE_UNASSALPHA, 0}},
      {.name = "three samples without photometric: grey", .photometric_tag = false},
      {.name = "rgb8", .bits = 8},
      {.name = "rgb8 odd", .width = 33, .height = 3, .bits = 8, .rows_per_strip = 2},
      {.name = "rgb8 lzw predictor",
       .bits = 8,
       .compression = COMPRESSION_LZW,
       .predictor = PREDICTOR_HORIZONTAL},
      {.name = "rgb8 jpeg", .bits = 8, .rows_per_strip = 16, .compression = COMPRESSION_JPEG},
      {.name = "rgb8 tiles", .bits = 8, .tile = 16},
      {.name = "rgb8 separate", .bits = 8, .separate = true},
      {.name = "rgb8 reversed bit order", .bits = 8, .fill_order = FILLORDER_LSB2MSB},
      {.name = "rgba8 associated", .bits = 8, .extra = assoc},
      {.name = "rgba8 associated separate tiles",
       .bits = 8,
       .extra = assoc,
       .separate = true,
       .tile = 16},
      {.name = "rgba8 unassociated every pair",
       .width = 256,
       .height = 256,
       .bits = 8,
       .extra = unassoc,
       .rows_per_strip = 16,
       .ramp = true},
      {.name = "rgba8 unassociated separate", .bits = 8, .extra = unassoc, .separate = true},
      {.name = "rgb8 and one more", .bits = 8, .extra = {EXTRASAMPLE_UNSPECIFIED, 0}},
      {.name = "grey16", .photometric = PHOTOMETRIC_MINISBLACK, .colours = 1},
      {.name = "grey16 every value",
       .width = 256,
       .height = 256,
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .rows_per_strip = 7,
       .ramp = true},
      {.name = "grey16 with alpha",
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .extra = assoc},
      {.name = "grey16 tiles whole",
       .width = 32,
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .tile = 16},
      {.name = "grey16 separate unassociated",
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .extra = unassoc,
       .separate = true},
      {.name = "grey8", .bits = 8, .photometric = PHOTOMETRIC_MINISBLACK, .colours = 1},
      {.name = "grey8 tiles",
       .bits = 8,
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .tile = 16},
      {.name = "grey8 unassociated",
       .bits = 8,
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .extra = unassoc},
      {.name = "grey8 unspecified",
       .bits = 8,
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .extra = unspecified},
      {.name = "grey8 separate associated",
       .bits = 8,
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .extra = assoc,
       .separate = true},
      // Damage: the direct read stops and the RGBA interface reads the file as it does.
      {.name = "rgb16 lzw scrambled", .compression = COMPRESSION_LZW, .damage = fixture::scrambled},
      {.name = "rgb16 past the end", .damage = fixture::past_the_end},
      {.name = "rgb16 short strips", .damage = fixture::short_count},
      {.name = "rgb16 long strips", .damage = fixture::long_count},
      {.name = "rgb8 tiles past the end", .bits = 8, .tile = 16, .damage = fixture::past_the_end},
      {.name = "rgb8 tiles short", .bits = 8, .tile = 16, .damage = fixture::short_count},
      {.name = "rgba16 separate short",
       .extra = assoc,
       .separate = true,
       .damage = fixture::short_count},
      {.name = "rgba16 deflate short",
       .extra = assoc,
       .compression = COMPRESSION_ADOBE_DEFLATE,
       .damage = fixture::short_count},
      // Layouts that stay with the RGBA interface.
      {.name = "grey16 tiles cut off",
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .tile = 16,
       .path = tiff_path::rgba_interface},
      {.name = "grey8 alpha tiles cut off",
       .bits = 8,
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .extra = assoc,
       .tile = 16,
       .path = tiff_path::rgba_interface},
      {.name = "min-is-white",
       .bits = 8,
       .photometric = PHOTOMETRIC_MINISWHITE,
       .colours = 1,
       .path = tiff_path::rgba_interface},
      {.name = "palette",
       .bits = 8,
       .photometric = PHOTOMETRIC_PALETTE,
       .colours = 1,
       .path = tiff_path::rgba_interface},
      {.name = "grey4",
       .bits = 4,
       .photometric = PHOTOMETRIC_MINISBLACK,
       .colours = 1,
       .path = tiff_path::rgba_interface},
      {.name = "cmyk",
       .bits = 8,
       .photometric = PHOTOMETRIC_SEPARATED,
       .colours = 4,
       .path = tiff_path::rgba_interface},
      {.name = "ycbcr jpeg",
       .bits = 8,
       .photometric = PHOTOMETRIC_YCBCR,
       .rows_per_strip = 16,
       .compression = COMPRESSION_JPEG,
       .path = tiff_path::rgba_interface},
  };
  // Every orientation, in strips, tiles and separate planes, and through the RGBA interface.
  for (int o = ORIENTATION_TOPLEFT; o <= ORIENTATION_LEFTBOT; ++o) {
    // The orientation values run from 1 to 8, and each adds four fixtures, so this loop adds 32.
    const std::string n = " orientation " + std::to_string(o);
    all.push_back({.name = "min-is-white tiles" + n,
                   .bits = 8,
                   .photometric = PHOTOMETRIC_MINISWHITE,
                   .colours = 1,
                   .tile = 16,
                   .orientation = o,
                   .path = tiff_path::rgba_interface});
    all.push_back({.name = "rgb16" + n, .orientation = o});
    all.push_back(
        {.name = "rgba8 tiles" + n, .bits = 8, .extra = unassoc, .tile = 16, .orientation = o});
    all.push_back({.name = "grey16 separate" + n,
                   .photometric = PHOTOMETRIC_MINISBLACK,
                   .colours = 1,
                   .extra = assoc,
                   .separate = true,
                   .orientation = o});
  }
  return all;
}

// Each layout the direct path takes gives the RGBA interface's picture byte for byte, damaged
// files included, also into an image whose planes held a larger picture; the other layouts
// stay with the RGBA interface.
TEST(tiff_read, direct_path_gives_the_rgba_interface_picture) {
  temp_dir dir;
  int n = 0;
  for (const fixture& f : direct_fixtures()) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.file("direct" + std::to_string(n++) + ".tif");
    // A fatal assertion inside write_fixture ends that function and not this test. The wrapper
    // stops the test here, before it compares pictures from a half-written file.
    ASSERT_NO_FATAL_FAILURE(write_fixture(path, f));
    if (f.width * f.height < 4096)
      keep_seed_file("tif", "direct" + std::to_string(n) + ".tif", path);
    EXPECT_EQ(int(f.path), int(img::detail::tiff_read_path(path.c_str())));
    std::vector<bytes> theirs;
    const bool converted = rgba_interface_planes(path, theirs);
    // At 300 x 300 the old picture has more pixels than most fixtures, and the 700 x 300 ones make
    // it grow. The fill value shows up wherever the reader leaves a pixel untouched, including in
    // the alpha plane.
    img::image out("BGRA", 8, 300, 300);
    out.fill_bgra(0x5A, 0x5A, 0x5A, 0x5A);
    const std::string error = message_of([&] { img::import_image(out, path.c_str()); });
    // Where libtiff's own interface fails, the reader has to refuse the file too, and there is no
    // picture left to compare.
    if (!converted) {
      EXPECT_EQ("io::invalid_format: Unsupported TIFF variant", error);
      continue;
    }
    ASSERT_EQ("no error", error);
    ASSERT_EQ("BGRA", letters(out));
    ASSERT_EQ(f.width, out.width);
    ASSERT_EQ(f.height, out.height);
    for (int p = 0; p < 4; ++p) {
      // Looks for the first difference, so a failure names one pixel instead of printing whole
      // planes. Both iterators must reach their end, which also catches planes of different
      // length.
      const auto [ours, rgba] = std::mismatch(out.planes[p].begin(), out.planes[p].end(),
                                              theirs[p].begin(), theirs[p].end());
      EXPECT_TRUE(ours == out.planes[p].end() && rgba == theirs[p].end())
          << "plane " << p << " differs at pixel " << (ours - out.planes[p].begin()) << ": "
          << int(*ours) << " against " << int(*rgba);
    }
  }
}

// Starts from 8-bit samples that ImageMagick stores as 32-bit floats, value / 255, and expects
// 16-bit planes back. The tags are checked first, to be sure the file really is a float file
// before the reader is judged by it.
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
    // Three float samples come back as three planes, unlike the integer files above, which gain an
    // opaque alpha plane.
    ASSERT_EQ(samples == 4 ? "BGRA" : "BGR", letters(out));
    EXPECT_EQ(16, out.bits[0]);
    EXPECT_EQ(5, out.center[0]);
    EXPECT_EQ(3, out.center[1]);
    // Maps the file's R, G, B, A order to the planes. For values up to 1 a half is within about
    // 0.0005 of the float, even if it is cut off instead of rounded, so the tolerance of 0.001
    // leaves room for it.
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
  // Pixel 255 is the last of the 16 x 16, so the alpha plane is checked at its far end.
  EXPECT_EQ(0x3C00, half_at(out, 3, 255));
  struct refused {
    int samples;
    bool photometric, tiled;
  };
  // Each row breaks one condition of the float path: the photometric tag is missing, there are two
  // samples, or the file is tiled.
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

// Makes an 8-bit picture with a different pattern in each plane. The letters go into a zero-padded
// array of 8, so a longer string would overrun it. A zero letter stands for a channel that is not
// there, as in "BGR\0Z".
img::image picture(const std::string& letters, int w, int h) {
  std::array<char, 8> l{};
  std::copy(letters.begin(), letters.end(), l.begin());
  img::image p;
  p.create_like(l, 8, w, h);
  for (int c = 0; c < 8; ++c)
    for (std::size_t i = 0; i < p.planes[c].size(); ++i)
      p.planes[c][i] = std::uint8_t(i * 29 + c * 71);
  // Alpha in position 3 is made opaque, so that a program that divides colours by associated alpha
  // leaves them as they are. In "LA" the alpha is in position 1, and the caller has to fill it
  // itself.
  if (p.channels[3]) img::fill_plane(p.planes[3], 255);
  return p;
}

// Exports one picture for each set of letters, checks the tags of the file, then reads it back
// with the importer and with ImageMagick. The 300 rows make the writer use more than one strip,
// the last of them shorter.
TEST(tiff_write, letters_choose_samples_and_files_read_back) {
  temp_dir dir;
  struct case_ {
    std::string letters;
    bool exclude_alpha;
    int samples, photometric, extra;
    std::vector<int> planes;  // in file order
  };
  // The last row gives its length explicitly because the string contains a zero byte. Its Z
  // channel must not reach the file, which has three samples.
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
      // Grey comes back as colour, so the single plane written has to turn up in both red and
      // blue.
      EXPECT_EQ(p.planes[0], back.planes[2]);
      EXPECT_EQ(p.planes[0], back.planes[0]);
    }
    const bytes theirs = magick_decode(dir, path, k.samples >= 3 ? "rgb" : "gray");
    const std::vector<int> colour =
        k.samples >= 3 ? std::vector<int>{2, 1, 0} : std::vector<int>{0};
    // An empty decode is passed over, so the checks above still count on a machine without
    // ImageMagick.
    if (!theirs.empty()) {
      EXPECT_EQ(interleave(p, colour), theirs);
    }
  }
}

TEST(tiff_write, float_pictures_keep_their_values) {
  temp_dir dir;
  img::float_image f;
  f.create(9, 5, true);
  // The values reach 0.75 + 0.44 = 1.19 in the last plane, so clamping to 1 on the way would be
  // noticed.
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
    // The file keeps 32-bit floats and the reader narrows them to halves. The expected value is
    // therefore the source rounded by float_to_half, and the match has to be exact.
    for (int c = 0; c < (exclude ? 3 : 4); ++c)
      for (std::size_t i = 0; i < f.planes[c].size(); ++i)
        ASSERT_EQ(img::float_to_half(f.planes[c][i]), half_at(back, c, i)) << c << " " << i;
    // The other program reads red 0.5, divided by the associated alpha 0.75
    // when there is one.
    const bytes theirs = magick_decode(dir, path, "rgb");
    if (!theirs.empty()) {
      // Red is plane 2, which starts at 0.5: without alpha that is 127.5, so about 128. With alpha
      // 0.75 it is 0.5 / 0.75 * 255 = 170.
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
  // A correct little-endian signature whose directory offset, 0x7FFFFFFF, lies far behind the 8
  // bytes of the file. It passes the signature check, so the error has to be the later one.
  write_bytes(text, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F});
  EXPECT_EQ("io::invalid_format: Unsupported TIFF variant", message_of([&] { read_image(text); }));
  const std::string none = dir.file("none.tif");
  EXPECT_EQ("io::invalid_format: Cannot export an empty image",
            message_of([&] { img::export_image(img::image(), none.c_str()); }));
  EXPECT_EQ("io::invalid_format: Cannot export an empty image",
            message_of([&] { img::export_image(img::image("BGR", 8, 0, 4), none.c_str()); }));
  // Neither of the refused exports may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(none));
  EXPECT_EQ("io::open_error: No such file or directory",
            message_of([&] { img::export_image(picture("L", 2, 2), "/nonexistent/a.tif"); }));
  // On Linux each write to this device fails for lack of space. The name has no extension, so the
  // format is given explicitly. Finding the text at position 0 checks the kind of error and leaves
  // its wording open.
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
  // Overwrites from just after the 8-byte header to the middle of the file. The header still leads
  // to the directory, which libtiff puts behind the data, so the file opens and fails in decoding.
  std::fill(float_file.begin() + 8, float_file.begin() + float_file.size() / 2, 0xFF);
  write_bytes(cut, float_file);
  EXPECT_EQ("io::invalid_format: Unreadable scan line", message_of([&] { read_image(cut); }));

  // Dimensions beyond a plane are refused before the raster is allocated.
  TIFF* t = TIFFOpen(cut.c_str(), "w");
  // 60000 x 60000 is 3.6 billion pixels, more than a signed 32-bit count can hold, and an RGBA
  // raster of it would need 14.4 GB.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 60000);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 60000);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 60000);
  std::uint8_t zero = 0;
  // One raw byte stands in for the strip, so the file stays tiny while its tags claim the huge
  // size.
  TIFFWriteRawStrip(t, 0, &zero, 1);
  TIFFClose(t);
  EXPECT_EQ("io::invalid_format: Image too large", message_of([&] { read_image(cut); }));
}

// The name holds UTF-8 sequences of two and three bytes and a space, and has to work for both
// writing and reading. Since picture gives the same pixels at each call, the second call serves as
// the expected value; grey is read back from the red plane.
TEST(tiff_paths, non_ascii_names_round_trip) {
  temp_dir dir;
  const std::string path = dir.file("\xC3\xBC\xC3\xA9 \xE2\x82\xAC.ftif");
  img::export_image(picture("L", 3, 2), path.c_str());
  EXPECT_EQ(picture("L", 3, 2).planes[0], read_image(path).planes[2]);
}

}  // namespace

// libtiff's warnings about a file reach standard error once, whichever path reads it: a file
// that the direct path declines is opened a second time for the RGBA interface.
TEST(tiff_read, warnings_are_told_once_on_either_path) {
  temp_dir dir;
  struct row {
    const char* name;
    int bits;
    img::detail::tiff_path path;
  };
  for (const row r : {row{"8-bit grey", 8, img::detail::tiff_path::direct},
                      row{"4-bit grey", 4, img::detail::tiff_path::rgba_interface}}) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file(std::string("warn") + std::to_string(r.bits) + ".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(nullptr, t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, r.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // A tag that libtiff does not know: it warns as it reads the directory.
    static const TIFFFieldInfo private_tag = {65000, 1, 1, TIFF_LONG, FIELD_CUSTOM,
                                              1,     0, const_cast<char*>("private")};
    // The tag is made known to this one handle, so that it can be written. The reader opens the
    // file with a new handle that has no such entry, and so libtiff warns.
    ASSERT_EQ(0, TIFFMergeFieldInfo(t, &private_tag, 1));
    TIFFSetField(t, 65000, std::uint32_t{7});
    // Eight rows of 8 pixels take 8 * bits bytes: 64 at 8 bits and 32 at 4 bits.
    const bytes strip(std::size_t(8 * r.bits), 0x5A);
    TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(strip.data()), tmsize_t(strip.size()));
    TIFFClose(t);
    // Asked before the capture starts, so that anything libtiff prints for this extra look at the
    // file is not counted below.
    ASSERT_EQ(int(r.path), int(img::detail::tiff_read_path(path.c_str())));
    testing::internal::CaptureStderr();
    const std::string error = message_of([&] { read_image(path); });
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ("no error", error);
    // Counts how often the tag number appears in the captured text. A file opened twice that
    // warned each time would give 2, and a reader that silenced libtiff altogether would give 0.
    std::size_t count = 0;
    for (std::size_t at = told.find("65000"); at != std::string::npos;
         at = told.find("65000", at + 1))
      ++count;
    EXPECT_EQ(1u, count) << told;
  }
}
