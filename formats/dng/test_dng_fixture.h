// Test-only: DNG fixture files described by a few fields, written with the
// test TIFF builder.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/dng/test_dng_writer.h"

namespace img::dng::testing {

// Turns a plain description of a raw image into the bytes of a complete file. A test sets the
// fields it cares about, and build_dng writes them as tags through a tiff_builder, leaving out
// most optional tags whose field is empty or zero. Camera-wide values go to the first directory,
// while the image layout and samples go to the raw one, which may be the same directory.
// opcode_list_builder prepares the byte lists for the three opcode fields.
struct dng_fixture {
  std::uint32_t width = 8, height = 6;
  bool cfa = false;  // Bayer RGGB; else linear raw
  std::uint32_t linear_samples = 3;
  std::uint32_t compression = 1;  // 1 uncompressed, 7 lossless JPEG
  std::uint32_t bits = 16;
  // Needs width x height x samples per pixel values, unless raw_data replaces them: component c of
  // pixel (x, y) is at (y * width + x) * samples + c.
  std::vector<std::uint16_t> samples;  // interleaved, rows top first
  std::vector<double> black_level;     // empty: none
  std::uint32_t rows_per_strip = 0;    // 0: the height, one strip
  std::uint32_t white_level = 65535;
  std::vector<double> color_matrix;  // colours x 3; empty: none
  std::vector<double> forward_matrix;
  std::vector<double> color_matrix2;  // with illuminant2
  std::uint32_t illuminant1 = 21, illuminant2 = 17;
  std::vector<std::uint32_t> active_area;  // top, left, bottom, right
  std::vector<double> crop_origin, crop_size;
  std::vector<double> as_shot_neutral;
  std::vector<double> as_shot_white_xy;
  double baseline_exposure = 0;
  std::uint32_t orientation = 0;              // 0: no tag
  std::array<double, 2> default_scale{0, 0};  // 0: no tag
  // Numerator and denominator, written as they are; a denominator of 0 leaves the tag out.
  std::array<std::int32_t, 2> frame_rate{0, 0};
  std::vector<std::uint8_t> time_codes;  // 8 bytes each
  std::array<std::uint32_t, 3> hue_sat_dims{};
  std::vector<float> hue_sat_data;
  std::array<std::uint32_t, 3> look_dims{};
  std::vector<float> look_data;
  std::uint32_t look_encoding = 0;
  std::vector<std::uint8_t> opcodes1, opcodes2, opcodes3;
  std::vector<std::uint8_t> digest;
  std::vector<std::uint8_t> new_digest;
  std::vector<std::uint32_t> linearization;  // empty: no table
  bool big_endian = false;
  bool raw_in_sub_ifd = true;
  bool dng_version = true;
  // Raw data as given (compressed by the test) in place of the samples.
  std::vector<std::uint8_t> raw_data;
  std::uint32_t predictor = 0, sample_format = 0;
  // Tiles of this size (16-bit samples, uncompressed or lossless JPEG); 0: one strip.
  std::uint32_t tile_width = 0, tile_length = 0;
  // Samples stored plane by plane (8- or 16-bit, uncompressed or lossless JPEG;
  // strips of rows_per_strip, or tiles).
  bool planar = false;
};

// The storage layout is chosen in a fixed order: planar first, then tiles, then a single block of
// pixel data. Compression values other than 7 only change the tag, so data compressed in another
// way has to come in through raw_data.
inline std::vector<std::uint8_t> build_dng(const dng_fixture& f) {
  tiff_builder t(f.big_endian);
  const int ifd0 = t.add_ifd();
  // Without a sub-directory this index stays that of IFD0, and both groups of tags land in one
  // directory.
  int raw = ifd0;
  if (f.raw_in_sub_ifd) {
    // IFD0 holds a 1x1 RGB preview, as camera files do.
    t.longs(ifd0, 254, {1});
    t.longs(ifd0, 256, {1});
    t.longs(ifd0, 257, {1});
    t.shorts(ifd0, 258, {8, 8, 8});
    t.shorts(ifd0, 259, {1});
    t.shorts(ifd0, 262, {2});
    t.shorts(ifd0, 277, {3});
    t.data(ifd0, {{128, 128, 128}});
    raw = t.add_ifd();
    // The link is stored as a directory index; its file offset is filled in by build().
    t.sub_ifds(ifd0, {raw});
  }
  if (f.dng_version) t.bytes(ifd0, 50706, {1, 4, 0, 0});
  t.ascii(ifd0, 50708, "Test Camera");
  if (!f.color_matrix.empty()) {
    t.rationals(ifd0, 50721, f.color_matrix);
    t.shorts(ifd0, 50778, {f.illuminant1});
  }
  if (!f.color_matrix2.empty()) {
    t.rationals(ifd0, 50722, f.color_matrix2);
    t.shorts(ifd0, 50779, {f.illuminant2});
  }
  if (!f.forward_matrix.empty()) t.rationals(ifd0, 50964, f.forward_matrix);
  // Passing false selects the unsigned rational type; the matrices above keep the signed one
  // because their entries may be negative.
  if (!f.as_shot_neutral.empty()) t.rationals(ifd0, 50728, f.as_shot_neutral, false);
  if (!f.as_shot_white_xy.empty()) t.rationals(ifd0, 50729, f.as_shot_white_xy, false);
  if (f.baseline_exposure != 0) t.rationals(ifd0, 50730, {f.baseline_exposure});
  if (f.orientation) t.shorts(ifd0, 274, {f.orientation});
  // Uses ratios rather than rationals so that a rate such as 30000/1001 is stored exactly, not
  // rounded to millionths.
  if (f.frame_rate[1] != 0) t.ratios(ifd0, 51044, {{f.frame_rate[0], f.frame_rate[1]}});
  if (!f.time_codes.empty()) t.bytes(ifd0, 51043, f.time_codes);
  if (!f.hue_sat_data.empty()) {
    t.longs(ifd0, 50937, {f.hue_sat_dims[0], f.hue_sat_dims[1], f.hue_sat_dims[2]});
    t.floats(ifd0, 50938, f.hue_sat_data);
  }
  if (!f.look_data.empty()) {
    t.longs(ifd0, 50981, {f.look_dims[0], f.look_dims[1], f.look_dims[2]});
    t.floats(ifd0, 50982, f.look_data);
    if (f.look_encoding) t.longs(ifd0, 51108, {f.look_encoding});
  }
  if (!f.digest.empty()) t.bytes(ifd0, 50972, f.digest);
  if (!f.new_digest.empty()) t.bytes(ifd0, 51111, f.new_digest);

  // A CFA image has one sample per pixel whatever linear_samples says. Tags that hold a value per
  // sample repeat it this many times, so three 16-bit samples give 16, 16, 16.
  const std::uint32_t spp = f.cfa ? 1 : f.linear_samples;
  t.longs(raw, 254, {0});
  t.longs(raw, 256, {f.width});
  t.longs(raw, 257, {f.height});
  t.shorts(raw, 258, std::vector<std::uint32_t>(spp, f.bits));
  t.shorts(raw, 259, {f.compression});
  t.shorts(raw, 262, {f.cfa ? 32803u : 34892u});
  t.shorts(raw, 277, {spp});
  t.longs(raw, 278, {f.rows_per_strip ? f.rows_per_strip : f.height});
  if (f.cfa) {
    t.shorts(raw, 33421, {2, 2});
    // Read by rows, the 2x2 pattern is 0 1 over 1 2: red and green, then green and blue.
    t.bytes(raw, 33422, {0, 1, 1, 2});
    t.bytes(raw, 50710, {0, 1, 2});
    t.shorts(raw, 50711, {1});
  }
  if (!f.black_level.empty()) t.rationals(raw, 50714, f.black_level, false);
  if (!f.linearization.empty()) t.shorts(raw, 50712, f.linearization);
  t.longs(raw, 50717, std::vector<std::uint32_t>(spp, f.white_level));
  if (f.default_scale[0] > 0)
    t.rationals(raw, 50718, {f.default_scale[0], f.default_scale[1]}, false);
  if (!f.active_area.empty()) t.longs(raw, 50829, f.active_area);
  if (!f.crop_origin.empty()) t.rationals(raw, 50719, f.crop_origin, false);
  if (!f.crop_size.empty()) t.rationals(raw, 50720, f.crop_size, false);
  // Type 7 marks the list as undefined bytes, so the file's byte order does not apply to its
  // contents.
  if (!f.opcodes1.empty()) t.bytes(raw, 51008, f.opcodes1, 7);
  if (!f.opcodes2.empty()) t.bytes(raw, 51009, f.opcodes2, 7);
  if (!f.opcodes3.empty()) t.bytes(raw, 51022, f.opcodes3, 7);

  if (f.predictor) t.shorts(raw, 317, {f.predictor});
  if (f.sample_format) t.shorts(raw, 339, std::vector<std::uint32_t>(spp, f.sample_format));
  std::vector<std::uint8_t> pixels;
  if (f.planar) {
    t.shorts(raw, 284, {2});
    // Pieces of one plane, each a rectangle of the image (padded with zeros
    // past its edges), plane after plane.
    const bool tiles = f.tile_width != 0;
    const std::uint32_t pw = tiles ? f.tile_width : f.width;
    // Strips use rows_per_strip, or the whole height when it is 0.
    const std::uint32_t ph = tiles ? f.tile_length : f.rows_per_strip ? f.rows_per_strip : f.height;
    if (tiles) {
      // Tile dimensions replace the rows-per-strip tag written earlier, so the directory describes
      // one layout only.
      t.at(raw).tags.erase(278);
      t.longs(raw, 322, {f.tile_width});
      t.longs(raw, 323, {f.tile_length});
    }
    std::vector<std::vector<std::uint8_t>> pieces;
    // The plane is the outermost loop, so all pieces of plane 0 come before those of plane 1.
    // Three planes of an 8x6 image in 4x4 tiles make 3 x 2 x 2 = 12 pieces.
    for (std::uint32_t c = 0; c < spp; ++c)
      for (std::uint32_t ty = 0; ty < f.height; ty += ph)
        for (std::uint32_t tx = 0; tx < f.width; tx += pw) {
          // The last strip is cut to the rows left: height 6 with 4 rows per strip gives strips of
          // 4 and 2 rows. Tiles keep their full length.
          const std::uint32_t rows = tiles ? ph : std::min(ph, f.height - ty);
          std::vector<std::uint16_t> s;
          for (std::uint32_t y = ty; y < ty + rows; ++y)
            for (std::uint32_t x = tx; x < tx + pw; ++x)
              s.push_back(y < f.height && x < f.width ? f.samples[(y * f.width + x) * spp + c] : 0);
          std::vector<std::uint8_t> b;
          // Each piece is a JPEG stream of its own with one component, since it holds a single
          // plane.
          if (f.compression == 7)
            b = encode_lossless_jpeg(s, pw, rows, 1, f.bits);
          else
            for (std::uint16_t v : s) f.bits == 8 ? b.push_back(std::uint8_t(v)) : t.word(b, v, 2);
          pieces.push_back(b);
        }
    t.data(raw, pieces, tiles);
    return t.build();
  }
  if (f.tile_width) {
    t.at(raw).tags.erase(278);
    t.longs(raw, 322, {f.tile_width});
    t.longs(raw, 323, {f.tile_length});
    std::vector<std::vector<std::uint8_t>> tiles;
    // An 8x6 image in 4x4 tiles gives four tiles, left to right and then down; the lower two end
    // in two rows of zeros.
    for (std::uint32_t ty = 0; ty < f.height; ty += f.tile_length)
      for (std::uint32_t tx = 0; tx < f.width; tx += f.tile_width) {
        // Edge tiles are stored whole, padded with zeros.
        std::vector<std::uint16_t> s;
        // The bounds test comes before the sample lookup, so positions past the image never index
        // samples.
        for (std::uint32_t y = ty; y < ty + f.tile_length; ++y)
          for (std::uint32_t x = tx; x < tx + f.tile_width; ++x)
            for (std::uint32_t c = 0; c < spp; ++c)
              s.push_back(y < f.height && x < f.width ? f.samples[(y * f.width + x) * spp + c] : 0);
        std::vector<std::uint8_t> b;
        if (f.compression == 7)
          b = encode_lossless_jpeg(s, f.tile_width, f.tile_length, spp, f.bits);
        else
          for (std::uint16_t v : s) t.word(b, v, 2);
        tiles.push_back(b);
      }
    t.data(raw, tiles, true);
    return t.build();
  }
  if (!f.raw_data.empty()) {
    pixels = f.raw_data;
  } else if (f.compression == 7) {
    // Bayer rows as two interleaved components of half the width, as cameras write them.
    const bool pairs = f.cfa && f.width % 2 == 0;
    pixels = encode_lossless_jpeg(f.samples, pairs ? f.width / 2 : f.width, f.height,
                                  pairs ? 2 : spp, f.bits);
  } else if (f.bits == 16) {
    for (std::uint16_t s : f.samples) t.word(pixels, s, 2);
  } else if (f.bits == 8) {
    for (std::uint16_t s : f.samples) pixels.push_back(std::uint8_t(s));
  } else {
    // Packed, most significant bit first, rows starting on a byte.
    const std::size_t row = std::size_t(f.width) * spp;
    for (std::uint32_t y = 0; y < f.height; ++y) {
      // Starting the accumulator afresh for each row keeps rows from sharing a byte.
      std::uint32_t acc = 0;
      int n = 0;
      for (std::size_t i = 0; i < row; ++i)
        for (int k = int(f.bits) - 1; k >= 0; --k) {
          acc = acc << 1 | ((f.samples[y * row + i] >> k) & 1);
          if (++n == 8) {
            pixels.push_back(std::uint8_t(acc));
            acc = 0;
            n = 0;
          }
        }
      // Moves the leftover bits to the top of the last byte. Three 12-bit samples are 36 bits:
      // four full bytes, then 4 bits followed by 4 zero bits.
      if (n) pixels.push_back(std::uint8_t(acc << (8 - n)));
    }
  }
  t.data(raw, {pixels});
  return t.build();
}

// Opcode list bytes (big-endian).
struct opcode_list_builder {
  // Starts with a count of zero, so a builder with nothing added still yields a non-empty list.
  std::vector<std::uint8_t> bytes = {0, 0, 0, 0};
  void u32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int k = 3; k >= 0; --k) v.push_back(std::uint8_t(x >> (8 * k)));
  }
  void add(std::uint32_t id, std::uint32_t flags, const std::vector<std::uint8_t>& params,
           std::uint32_t version = 0x01030000) {
    u32(bytes, id);
    u32(bytes, version);
    u32(bytes, flags);
    u32(bytes, std::uint32_t(params.size()));
    bytes.insert(bytes.end(), params.begin(), params.end());
    // The count lives only in the first four bytes, so it is read back, raised by one and
    // rewritten after each append.
    const std::uint32_t count =
        (std::uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]) + 1;
    for (int k = 0; k < 4; ++k) bytes[k] = std::uint8_t(count >> (8 * (3 - k)));
  }
};

}  // namespace img::dng::testing
