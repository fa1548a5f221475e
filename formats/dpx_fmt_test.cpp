/*
 * Reading is tested on DPX and Cineon files assembled in memory: a header is filled in field by
 * field at fixed byte offsets, pixel words are appended in the chosen byte order, and the bytes go
 * through the reader. The resulting picture is compared with the codes that went in, or the
 * exception text with an expected message. Writing is tested the other way round, by exporting a
 * picture, checking single fields of the file at their offsets and importing it again. Most cases
 * start from one valid default file and change a field or two, so a failure points at the field
 * that was changed.
 */
#include "formats/dpx_fmt.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>

#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/float_image.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// A header under construction, in either byte order.
struct header {
  // The buffer starts as zeros, so a field that is not set reads as 0, and text shorter than its
  // field is already terminated. The setters do no bounds check; an offset plus its field length
  // must stay within the size given to the constructor.
  bytes b;
  bool big;
  header(std::size_t size, bool big_endian) : b(size, 0), big(big_endian) {}
  void u32(std::size_t at, std::uint32_t v) {
    // For 0x01020304 the first byte stored is 01 when big (shift 24) and 04 when little (shift 0).
    // Shifting the value makes the result independent of the byte order of the machine running the
    // tests.
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
  }
  void u16(std::size_t at, std::uint16_t v) {
    b[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    b[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(v);
  }
  void f32(std::size_t at, float v) { u32(at, std::bit_cast<std::uint32_t>(v)); }
  void text(std::size_t at, const char* s) { std::memcpy(b.data() + at, s, std::strlen(s)); }
  // All-ones bytes mark a field as undefined. The metadata test expects no entry for the fields
  // left that way, which a zero would not achieve.
  void ones(std::size_t at, std::size_t n) { std::memset(b.data() + at, 0xFF, n); }
};

// Packs three 10-bit codes with the first in the top bits and the two lowest bits zero: word(1, 2,
// 3) is 0x0040200C. The codes are not masked, so a value above 1023 would spill into its
// neighbour.
std::uint32_t word(std::uint32_t r, std::uint32_t g, std::uint32_t bl) {
  return r << 22 | g << 12 | bl << 2;
}

// A DPX file of the given shape; pixel rows are supplied as raw bytes.
struct dpx_file {
  bool big = true;
  // The default size matches the six words of the shared pixel data. A case that changes it
  // without supplying other pixels is testing a refusal.
  std::uint32_t width = 3, height = 2;
  // Descriptor 50 has three samples a pixel and 51 has four, the last being alpha.
  std::uint8_t descriptor = 50, bit_depth = 10;
  std::uint16_t packing = 1, encoding = 0, orientation = 0;
  // The film and television fields are placed at generic_size, not at a fixed offset, so changing
  // it moves them and also tells the reader where the generic header ends.
  std::uint32_t generic_size = 1664, industry_size = 384;
  std::uint32_t data_offset = 2048, padding = 0;
  // Leaves the element's own data offset at 0, so the reader has to use the one at byte 4 of the
  // header.
  bool zero_element_offset = false;
  // The television rate of -1 is not usable as a rate. Cases that want it to count set it to a
  // positive number and make the film rate 0 or undefined.
  float frame_rate = 24.0f, temporal_rate = -1.0f;
  std::uint32_t frame_position = 77;
  const char* edge_code = "0206041234561234";
  std::uint32_t time_code = 0x01020304, user_bits = 0xFFFFFFFF;

  // Pixels are appended right after data_offset header bytes, so the offset stored in the file is
  // true whatever its value. Their length is not checked against width and height, which lets the
  // damage tests claim more pixels than there are.
  bytes build(const bytes& pixels) const {
    header h(data_offset, big);
    h.text(0, big ? "SDPX" : "XPDS");
    h.u32(4, data_offset);
    h.text(8, "V2.0");
    h.u32(24, generic_size);
    h.u32(28, industry_size);
    h.u32(32, 0);
    h.text(36, "scan.dpx");
    h.text(160, "scanner");
    h.ones(660, 4);
    h.u16(768, orientation);
    h.u16(770, 1);
    h.u32(772, width);
    h.u32(776, height);
    h.u32(784, 64);
    h.ones(788, 4);
    h.u32(792, 940);
    h.f32(796, 2.047f);
    h.b[800] = descriptor;
    h.b[801] = 1;
    h.b[802] = 3;
    h.b[803] = bit_depth;
    h.u16(804, packing);
    h.u16(806, encoding);
    h.u32(808, zero_element_offset ? 0 : data_offset);
    h.u32(812, padding);
    h.ones(816, 4);
    h.text(820, "elem");
    h.ones(1408, 24);
    // Has to come after the 24 bytes of ones, which cover 1408 to 1431 and would otherwise wipe
    // out this width.
    h.u32(1424, 4096);
    h.text(1556, "dev");
    h.u32(1628, 1);
    h.u32(1632, 1);
    h.f32(1636, 24.5f);
    h.f32(1640, 18.25f);
    // The last field written below ends 308 bytes past generic_size, so the block is written only
    // if it fits before the pixels: 1664 + 308 = 1972 is within 2048. It comes after the generic
    // fields, so with a generic_size of 1636 the edge code replaces the scanned sizes stored at
    // 1636 and 1640.
    if (generic_size + 308 <= data_offset) {
      const std::size_t g = generic_size;
      if (edge_code)
        h.text(g, edge_code);
      else
        h.ones(g, 16);
      h.u32(g + 48, frame_position);
      h.ones(g + 52, 4);
      h.u32(g + 56, 1);
      h.f32(g + 60, frame_rate);
      h.ones(g + 64, 4);
      h.u32(g + 256, time_code);
      h.u32(g + 260, user_bits);
      h.b[g + 264] = 255;
      h.b[g + 265] = 1;
      h.b[g + 266] = 255;
      h.f32(g + 276, temporal_rate);
      h.ones(g + 280, 28);
    }
    bytes file = h.b;
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
  }
};

// Rows of 32-bit words in a byte order, each followed by padding bytes.
bytes words(const std::vector<std::uint32_t>& w, bool big, std::size_t per_row = 0,
            std::size_t padding = 0) {
  // A per_row of 0 means no padding at all. The padding byte is 0xEE and not zero, so a reader
  // that failed to skip it would produce visibly wrong codes.
  bytes out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    for (int k = 0; k < 4; ++k)
      out.push_back(static_cast<std::uint8_t>(w[i] >> (big ? 24 - 8 * k : 8 * k)));
    if (per_row && (i + 1) % per_row == 0) out.insert(out.end(), padding, 0xEE);
  }
  return out;
}

// Reinterprets the plane in the machine's own byte order, which suits pictures whose channel is
// 'u'. For 'U' the tests compare the raw bytes or swap them first. The plane size must be a
// multiple of 4.
std::vector<std::uint32_t> native_words(const img::image& i) {
  std::vector<std::uint32_t> w(i.planes[0].size() / 4);
  std::memcpy(w.data(), i.planes[0].data(), i.planes[0].size());
  return w;
}

// Returns the exception's what() and message joined by a colon, so one string checks both the kind
// of error and its text. A file that is accepted gives "read", which matches none of the expected
// errors. Exceptions of other types are not caught and fail the test.
std::string message_of(const temp_dir& dir, const bytes& file) {
  try {
    read_file(dir, "dpx", file);
  } catch (const io::exception& e) {
    return std::string(e.what()) + ": " + e.message();
  }
  return "read";
}

// Two rows of three pixels, all different, so swapped rows, pixels or channels show up. The codes
// include both ends of the range, 0 and 1023.
const std::vector<std::uint32_t> six = {word(1, 2, 3),  word(1023, 0, 512), word(5, 6, 7),
                                        word(8, 9, 10), word(11, 12, 13),   word(0, 1023, 0)};

TEST(dpx_read, both_byte_orders_give_the_same_codes) {
  temp_dir dir;
  dpx_file f;
  const bytes big_file = f.build(words(six, true));
  img::testing::keep_seed("dpx", "big.dpx", big_file);
  const img::image big = read_file(dir, "dpx", big_file);
  EXPECT_EQ('U', big.channels[0]);
  EXPECT_EQ(32, big.bits[0]);
  EXPECT_EQ(0, big.channels[1]);
  // "U": the plane holds the file's bytes as stored.
  EXPECT_EQ(words(six, true), big.planes[0]);

  f.big = false;
  const bytes little_file = f.build(words(six, false));
  img::testing::keep_seed("dpx", "little.dpx", little_file);
  const img::image little = read_file(dir, "dpx", little_file);
  EXPECT_EQ('u', little.channels[0]);
  EXPECT_EQ(six, native_words(little));
  // The header values are the same in both files, so a field read without regard to the byte order
  // would make the two maps differ.
  EXPECT_EQ(big.metadata, little.metadata);
  EXPECT_EQ(big.frame_number, little.frame_number);
  EXPECT_EQ(1, little.center[0]);
  EXPECT_EQ(1, little.center[1]);
}

TEST(dpx_read, header_fields_become_attributes_and_metadata) {
  temp_dir dir;
  const img::image i = read_file(dir, "dpx", dpx_file{}.build(words(six, true)));
  EXPECT_EQ(77, i.frame_number);
  EXPECT_EQ(2400, i.rate_numerator);
  EXPECT_EQ(100, i.rate_denominator);
  // The 16 digits of the edge code split as 02, 06, 04, 123456 and 1234. The third pair is the
  // offset, which is the fifth argument here.
  EXPECT_EQ(img::keycode(2, 6, 123456, 1234, 4, 4, 64), i.keycode);
  EXPECT_EQ(0x01020304u, i.timecode.time_and_flags);
  EXPECT_EQ(0xFFFFFFFFu, i.timecode.user_data);
  const std::map<std::string, std::string> expected = {
      {"dpx_version", "V2.0"},
      {"generic_header_size", "1664"},
      {"industry_header_size", "384"},
      {"user_header_size", "0"},
      {"image_filename", "scan.dpx"},
      {"creator", "scanner"},
      {"image_orientation", "0"},
      {"image_elements", "1"},
      {"image_width", "3"},
      {"image_height", "2"},
      {"e0_data_sign", "0"},
      {"e0_reference_low_code", "64"},
      {"e0_reference_high_code", "940"},
      {"e0_reference_high_quantity", "2.047000"},
      {"e0_descriptor", "50"},
      {"e0_transfer_characteristic", "1 (printing density)"},
      {"e0_colorimetric_specification", "3 (not applicable)"},
      {"e0_bit_depth", "10"},
      {"e0_packing", "1"},
      {"e0_encoding", "0"},
      {"e0_line_padding", "0"},
      {"e0_description", "elem"},
      {"source_width", "4096"},
      {"input_device_name", "dev"},
      {"pixel_aspect_x", "1"},
      {"pixel_aspect_y", "1"},
      {"scanned_size_x", "24.500000"},
      {"scanned_size_y", "18.250000"},
      {"film_edge_code", "0206041234561234"},
      {"frame_position", "77"},
      {"held_count", "1"},
      {"frame_rate", "24.000000"},
      {"smpte_time_code", "01:02:03:04"},
      {"tv_field_number", "1"},
      {"tv_horizontal_sampling_rate", "0.000000"},
      {"tv_vertical_sampling_rate", "0.000000"},
      {"tv_frame_rate", "-1.000000"},
  };
  // The two loops together prove the maps equal. This one catches wrong values and unexpected
  // keys, the next one catches missing keys, and both name the key in the failure.
  for (const auto& [key, value] : i.metadata)
    EXPECT_EQ(expected.count(key) ? expected.at(key) : "(absent)", value) << key;
  for (const auto& [key, value] : expected) EXPECT_EQ(1u, i.metadata.count(key)) << key;
  EXPECT_EQ(std::string("printing density"), img::dpx_transfer_name(1));
  EXPECT_EQ(std::string("PAL (ITU-R 624-4)"), img::dpx_transfer_name(10));
  EXPECT_EQ(std::string("reserved"), img::dpx_transfer_name(13));
  EXPECT_EQ(std::string("undefined"), img::dpx_transfer_name(255));
}

TEST(dpx_read, rates_headers_and_sizes_follow_the_generic_header) {
  temp_dir dir;
  struct c {
    const char* what;
    void (*change)(dpx_file&);
    void (*check)(const img::image&);
  };
  const c cases[] = {
      {"23.976", [](dpx_file& f) { f.frame_rate = 23.976f; },
       [](const img::image& i) {
         // 23.976 times 100 is 2397.6, so the numerator is rounded to the nearest integer and not
         // cut to 2397.
         EXPECT_EQ(2398, i.rate_numerator);
         EXPECT_EQ(100, i.rate_denominator);
       }},
      {"rate from the television header",
       [](dpx_file& f) {
         f.frame_rate = 0;
         f.temporal_rate = 25;
       },
       [](const img::image& i) { EXPECT_EQ(2500, i.rate_numerator); }},
      {"50 fields: the field flag gives the sub-frame",
       [](dpx_file& f) {
         // These bits are a NaN as a float and mean an undefined field. The reader must take the
         // television rate instead and leave frame_rate out of the metadata.
         f.frame_rate = std::bit_cast<float>(0xFFFFFFFFu);
         f.temporal_rate = 50;
         f.time_code = 0x80000001;
       },
       [](const img::image& i) {
         EXPECT_EQ(5000, i.rate_numerator);
         EXPECT_EQ(1, i.timecode.subframe);
         EXPECT_EQ(2, i.timecode.subframe_count);
         EXPECT_EQ(0, i.metadata.count("frame_rate"));
       }},
      {"a rate beyond 32 bits is none", [](dpx_file& f) { f.frame_rate = 1e30f; },
       [](const img::image& i) { EXPECT_EQ(0, i.rate_numerator); }},
      {"industry header 383 is skipped", [](dpx_file& f) { f.industry_size = 383; },
       [](const img::image& i) {
         // The film and television fields are still in the file, as the size does not affect what
         // build writes. The values here therefore show that a header one byte short of 384 is
         // ignored, and what each attribute holds when nothing sets it.
         EXPECT_EQ(-1, i.frame_number);
         EXPECT_FALSE(i.keycode.is_valid());
         EXPECT_EQ(0xFFFFFFFFu, i.timecode.time_and_flags);
         EXPECT_EQ(0, i.rate_numerator);
         EXPECT_EQ(0, i.rate_denominator);
         EXPECT_EQ(0, i.metadata.count("frame_position"));
       }},
      {"generic header 1636 has no scanned sizes", [](dpx_file& f) { f.generic_size = 1636; },
       [](const img::image& i) {
         // The scanned sizes start at 1636, exactly where this generic header ends. Those bytes
         // now belong to the edge code, while source_width at 1424 is still inside.
         EXPECT_EQ(0, i.metadata.count("scanned_size_x"));
         EXPECT_EQ("4096", i.metadata.at("source_width"));
         EXPECT_EQ(77, i.frame_number);
       }},
      {"generic header 1000 has no orientation header", [](dpx_file& f) { f.generic_size = 1000; },
       [](const img::image& i) {
         // The source width is still stored at 1424 but lies past the declared 1000 bytes, so it
         // must not be reported.
         EXPECT_EQ(0, i.metadata.count("source_width"));
         EXPECT_EQ(77, i.frame_number);
       }},
      {"film header beyond the first 2048 bytes",
       [](dpx_file& f) {
         // The data offset has to grow as well: the film fields end at 3000 + 308 = 3308, and the
         // default offset of 2048 would leave no room for them.
         f.generic_size = 3000;
         f.data_offset = 4096;
       },
       [](const img::image& i) { EXPECT_EQ(77, i.frame_number); }},
      {"no edge code", [](dpx_file& f) { f.edge_code = nullptr; },
       [](const img::image& i) { EXPECT_FALSE(i.keycode.is_valid()); }},
      {"header data offset when the element's is 0",
       [](dpx_file& f) { f.zero_element_offset = true; },
       [](const img::image& i) { EXPECT_EQ(3, i.width); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    dpx_file f;
    k.change(f);
    const img::image i = read_file(dir, "dpx", f.build(words(six, true)));
    // Every case changes only header fields, so the pixels must come out the same each time.
    EXPECT_EQ(words(six, true), i.planes[0]);
    k.check(i);
  }
}

TEST(dpx_read, orientation_padding_and_unaligned_offsets_give_the_same_picture) {
  temp_dir dir;
  // The same two rows in reverse order, expected for orientations 2 and 3.
  const std::vector<std::uint32_t> flipped = {six[3], six[4], six[5], six[0], six[1], six[2]};
  struct c {
    std::uint16_t orientation;
    std::uint32_t padding, offset;
    const std::vector<std::uint32_t>& expected;
  };
  const c cases[] = {{0, 0, 2048, six},     {1, 0, 2048, six},         {2, 0, 2048, flipped},
                     {3, 0, 2048, flipped}, {0, 8, 2048, six},         {2, 12, 2048, flipped},
                     {0, 0, 2100, six},     {0, 0xFFFFFFFF, 2048, six}};
  for (const auto& k : cases) {
    dpx_file f;
    f.big = false;
    f.orientation = k.orientation;
    f.padding = k.padding;
    f.data_offset = k.offset;
    // A line padding of 0xFFFFFFFF means undefined and counts as none, so no padding bytes are put
    // in the file.
    const std::size_t pad = k.padding == 0xFFFFFFFF ? 0 : k.padding;
    const img::image i = read_file(dir, "dpx", f.build(words(six, false, 3, pad)));
    EXPECT_EQ(k.expected, native_words(i)) << k.orientation << " " << k.padding << " " << k.offset;
  }
  // A 512-byte-aligned block takes the unbuffered read.
  dpx_file aligned;
  // 16 x 8 pixels of 4 bytes are exactly 512 bytes, and the offset of 2048 is a multiple of 512
  // too. Changing the size or offset would lose that alignment.
  aligned.width = 16;
  aligned.height = 8;
  std::vector<std::uint32_t> many(128);
  for (std::size_t n = 0; n < many.size(); ++n) many[n] = word(n, 1023 - n, n * 3 % 1024);
  EXPECT_EQ(words(many, true), read_file(dir, "dpx", aligned.build(words(many, true))).planes[0]);
}

TEST(dpx_read, rgba_and_deep_files_are_repacked_into_native_words) {
  temp_dir dir;
  // 10-bit RGBA, width 5: 20 samples in 7 words (28 bytes) a row.
  std::vector<std::uint32_t> samples;
  // Colour samples are pixel * 100 + channel and alpha is 1023, so an alpha value taken for a
  // colour is easy to spot.
  for (std::uint32_t c = 0; c < 5; ++c)
    for (std::uint32_t k = 0; k < 4; ++k) samples.push_back(k == 3 ? 1023 : c * 100 + k);
  // Fills the last word, since 20 samples take up 7 words with room for 21.
  samples.push_back(0);
  std::vector<std::uint32_t> packed;
  // Samples run on across pixel boundaries. The second word holds alpha of pixel 0 followed by red
  // and green of pixel 1, that is 1023, 100 and 101, and blue of pixel 1 starts the third word.
  for (std::size_t s = 0; s < samples.size(); s += 3)
    packed.push_back(word(samples[s], samples[s + 1], s + 2 < samples.size() ? samples[s + 2] : 0));
  ASSERT_EQ(7u, packed.size());
  for (bool big : {true, false}) {
    dpx_file f;
    f.big = big;
    f.width = 5;
    f.height = 1;
    f.descriptor = 51;
    const img::image i = read_file(dir, "dpx", f.build(words(packed, big)));
    EXPECT_EQ('u', i.channels[0]);
    EXPECT_EQ(0, i.channels[1]);
    for (std::uint32_t c = 0; c < 5; ++c)
      EXPECT_EQ(word(c * 100, c * 100 + 1, c * 100 + 2), native_words(i)[c]) << big;
  }
  // 16-bit (and 12-bit) samples keep their top ten bits; RGBA drops alpha.
  for (std::uint8_t depth : {16, 12}) {
    for (std::uint8_t descriptor : {50, 51}) {
      dpx_file f;
      // The 16-bit files are big-endian with packing 0 and the 12-bit ones little-endian with
      // packing 1, so both byte orders are covered. The result is in native words either way.
      f.big = depth == 16;
      f.width = 2;
      f.height = 1;
      f.bit_depth = depth;
      f.descriptor = descriptor;
      f.packing = depth == 16 ? 0 : 1;
      // Used here as a plain byte buffer for two pixels of three or four 16-bit samples, for the
      // sake of its byte-order-aware u16.
      header px(descriptor == 50 ? 12 : 16, f.big);
      // Dropping the low six bits gives 0xFFFF -> 1023, 0x0040 -> 1, 0x8000 -> 512 and 0x7FFF ->
      // 511. The last one shows that codes are cut and not rounded, as rounding would give 512.
      // The fourth value of each row is alpha and is left out of RGB files.
      const std::uint16_t units[] = {0xFFFF, 0x0040, 0x8000, 0x1234,
                                     0x0000, 0xFFC0, 0x7FFF, 0x4321};
      const int per = descriptor == 50 ? 3 : 4;
      for (int p = 0, at = 0; p < 2; ++p)
        for (int k = 0; k < per; ++k, at += 2) px.u16(at, units[p * 4 + k]);
      const bytes file = f.build(px.b);
      if (depth == 16) img::testing::keep_seed("dpx", "deep.dpx", file);
      const img::image i = read_file(dir, "dpx", file);
      EXPECT_EQ('u', i.channels[0]);
      EXPECT_EQ(word(1023, 1, 512), native_words(i)[0]);
      EXPECT_EQ(word(0, 1023, 511), native_words(i)[1]);
    }
  }
}

TEST(dpx_read, unsupported_and_damaged_files_raise_io_errors) {
  temp_dir dir;
  struct c {
    void (*change)(dpx_file&);
    const char* expected;
  };
  const c cases[] = {
      {[](dpx_file& f) { f.bit_depth = 8; }, "io::invalid_format: Unsupported bit depth"},
      {[](dpx_file& f) { f.descriptor = 6; }, "io::invalid_format: Unsupported descriptor"},
      {[](dpx_file& f) { f.packing = 0; }, "io::invalid_format: Unsupported packing type"},
      {[](dpx_file& f) { f.encoding = 1; }, "io::invalid_format: Unsupported encoding"},
      {[](dpx_file& f) { f.width = 0; }, "io::invalid_format: Invalid width"},
      {[](dpx_file& f) { f.height = 0; }, "io::invalid_format: Invalid height"},
      {[](dpx_file& f) { f.width = f.height = 0x80000000; }, "io::invalid_format: Invalid width"},
      {[](dpx_file& f) { f.width = f.height = 40000; }, "io::invalid_format: Image too large"},
      // Claims 12 MB of pixels in a 2 KB file: refused before anything is allocated.
      {[](dpx_file& f) { f.width = 2048, f.height = 1556; },
       "io::eof_error: Unexpected end of file"},
      {[](dpx_file& f) { f.data_offset = 0xFFFFFFF0; }, "io::eof_error: Unexpected end of file"},
      {[](dpx_file& f) { f.padding = 0x7FFFFFFF; }, "io::eof_error: Unexpected end of file"},
  };
  for (const auto& k : cases) {
    dpx_file f;
    k.change(f);
    // Building this file directly would allocate a header of nearly 4 GB. A normal file is built
    // instead and both copies of the offset, at 4 and 808, are overwritten with the big-endian
    // bytes of 0xFFFFFFF0.
    bytes file = f.data_offset > 100000 ? [&] {
      dpx_file small = f;
      small.data_offset = 2048;
      bytes b = small.build(words(six, true));
      b[4] = b[808] = 0xFF;
      b[5] = b[809] = 0xFF;
      b[6] = b[810] = 0xFF;
      b[7] = b[811] = 0xF0;
      return b;
    }()
                                        : f.build(words(six, true));
    EXPECT_EQ(k.expected, message_of(dir, file));
  }
  bytes half = dpx_file{}.build(words(six, true));
  // Leaves 14 of the 24 pixel bytes, so the header is complete and the failure has to come from
  // the pixel data.
  half.resize(half.size() - 10);
  EXPECT_EQ("io::eof_error: Unexpected end of file", message_of(dir, half));
  bytes header_only = dpx_file{}.build({});
  header_only.resize(1000);
  EXPECT_EQ("io::eof_error: Unexpected end of file", message_of(dir, header_only));
  EXPECT_EQ("io::invalid_signature: Invalid signature",
            message_of(dir, bytes{'S', 'D', 'P', 'Y', 0, 0, 0, 0}));
  // A file too short to hold a signature reports a bad signature, not an unexpected end of file.
  EXPECT_EQ("io::invalid_signature: Invalid signature", message_of(dir, bytes{'S'}));
  img::image out;
  EXPECT_THROW(img::import_image(out, dir.file("missing.dpx").c_str()), io::open_error);
}

// A Cineon file of 3 x 2 pixels.
bytes cineon(bool big, void (*change)(header&) = nullptr) {
  // The pixels start right after these 1112 bytes, and the same number is stored at offset 4.
  header h(1024 + 64 + 24, big);
  h.u32(0, 0x802A5FD7);  // in the file's byte order: D7 5F 2A 80 when little-endian
  h.u32(4, static_cast<std::uint32_t>(h.b.size()));
  h.b[193] = 3;
  // Each of the three channels has its own 28-byte record starting at 196, with the bit depth at
  // +2, the width at +4 and the height at +8. The error cases below alter a single record.
  for (int k = 0; k < 3; ++k) {
    h.b[196 + 28 * k + 2] = 10;
    h.u32(196 + 28 * k + 4, 3);
    h.u32(196 + 28 * k + 8, 2);
  }
  h.b[681] = 5;
  h.b[1026] = 7;
  h.u32(1028, 654321);
  h.u32(1032, 4321);
  h.u32(1068, 99);
  // Runs after the defaults so that a case can override any of them, and before the header is
  // copied into the file.
  if (change) change(h);
  bytes file = h.b;
  const bytes px = words(six, big);
  file.insert(file.end(), px.begin(), px.end());
  return file;
}

TEST(cineon_read, reads_codes_key_code_and_frame) {
  temp_dir dir;
  img::testing::keep_seed("dpx", "cineon.cin", cineon(true));
  const img::image big = read_file(dir, "cin", cineon(true));
  EXPECT_EQ('U', big.channels[0]);
  EXPECT_EQ(words(six, true), big.planes[0]);
  EXPECT_EQ(img::keycode(0, 0, 654321, 4321, 7, 4, 64), big.keycode);
  EXPECT_EQ(99, big.frame_number);
  EXPECT_TRUE(big.metadata.empty());
  EXPECT_EQ(0, big.rate_numerator);
  const img::image little = read_file(dir, "cin", cineon(false));
  EXPECT_EQ('u', little.channels[0]);
  EXPECT_EQ(six, native_words(little));
  // An offset of 100 makes the key code invalid but does not stop the picture from being read. The
  // file is passed with the name "dpx" here, and in the error cases below, yet is still read as
  // Cineon.
  const img::image no_key = read_file(dir, "dpx", cineon(true, [](header& h) { h.b[1026] = 100; }));
  EXPECT_FALSE(no_key.keycode.is_valid());

  struct c {
    void (*change)(header&);
    const char* expected;
  };
  const c cases[] = {
      {[](header& h) { h.b[193] = 4; }, "Unsupported number of channels"},
      {[](header& h) { h.b[196 + 28 + 2] = 8; }, "Unsupported bit depth"},
      {[](header& h) { h.u32(196 + 56 + 4, 4); }, "Unsupported variant"},
      {[](header& h) { h.b[680] = 1; }, "Unsupported interleave type"},
      {[](header& h) { h.b[681] = 2; }, "Unsupported packing type"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(std::string("io::invalid_format: ") + k.expected,
              message_of(dir, cineon(true, k.change)));
}

TEST(dpx_write, the_header_holds_the_fixed_layout_and_the_frame_identity) {
  temp_dir dir;
  img::image grey("L", 8, 1, 1);
  grey.planes[0][0] = 255;
  // With no frame number, rate or key code, the writer has to mark those fields with ones, which
  // the checks below look for.
  grey.frame_number = -1;
  const std::string path = dir.file("one.dpx");
  img::export_image(grey, path.c_str());
  bytes file = read_bytes(path);
  // 2048 header bytes and one 4-byte word for the single pixel.
  ASSERT_EQ(2052u, file.size());
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  EXPECT_EQ(0, std::memcmp(file.data(), "XPDS", 4));
  EXPECT_EQ(2048u, u32(4));
  EXPECT_EQ(2052u, u32(16));
  EXPECT_EQ(1664u, u32(24));
  EXPECT_EQ(384u, u32(28));
  // At most 99 characters of the path are stored, followed by a zero. The string built from the
  // file ends at that zero.
  EXPECT_EQ(path.substr(0, 99), std::string(reinterpret_cast<const char*>(file.data() + 36)));
  EXPECT_EQ(50, file[800]);
  EXPECT_EQ(10, file[803]);
  // This is 1664 + 48, the frame position that build sets in the read tests. 1724 and 1940 are the
  // film and television rates at + 60 and + 276.
  EXPECT_EQ(0xFFFFFFFFu, u32(1712));  // no frame number
  EXPECT_EQ(0xFFFFFFFFu, u32(1724));  // no rate
  EXPECT_EQ(0xFFFFFFFFu, u32(1940));
  EXPECT_EQ(bytes(16, 0xFF), bytes(file.begin() + 1664, file.begin() + 1680));
  EXPECT_EQ(word(685, 685, 685), u32(2048));

  // Frame identity: rate, key code (offset capped at 99), frame, timecode.
  img::image rgb("BGR", 8, 2, 1);
  // Planes follow the channel string, so plane 0 is blue. The second pixel has blue 255, green 0
  // and red 128.
  rgb.planes[0] = {0, 255};
  rgb.planes[1] = {0, 0};
  rgb.planes[2] = {0, 128};
  rgb.rate_numerator = 2400;
  rgb.rate_denominator = 100;
  rgb.frame_number = 86400;
  // The offset has only two digits in the edge code, so 110 cannot be stored as it is.
  rgb.keycode = img::keycode(1, 2, 345678, 9012, 110, 4, 64);
  rgb.timecode = img::timecode(0x10203012, 0xABCD);
  img::export_image(rgb, path.c_str());
  file = read_bytes(path);
  EXPECT_EQ(24.0f, std::bit_cast<float>(u32(1724)));
  EXPECT_EQ(24.0f, std::bit_cast<float>(u32(1940)));
  EXPECT_EQ(86400u, u32(1712));
  EXPECT_EQ(0x10203012u, u32(1920));
  EXPECT_EQ(0xABCDu, u32(1924));
  EXPECT_EQ(word(95, 95, 95), u32(2048));
  const std::uint32_t second = u32(2052);
  // Blue is in bits 2 to 11 and green in bits 12 to 21: sRGB 255 becomes code 685 and 0 becomes
  // 95.
  EXPECT_EQ(685u, second >> 2 & 0x3FF);
  EXPECT_EQ(95u, second >> 12 & 0x3FF);

  img::testing::keep_seed_file("dpx", "written.dpx", path);
  img::image back;
  img::import_image(back, path.c_str());
  EXPECT_EQ('u', back.channels[0]);
  EXPECT_EQ(86400, back.frame_number);
  EXPECT_EQ(2400, back.rate_numerator);
  EXPECT_EQ(100, back.rate_denominator);
  EXPECT_EQ(0x10203012u, back.timecode.time_and_flags);
  // The key code comes back with its offset as written.
  EXPECT_EQ(img::keycode(1, 2, 345678, 9012, 99, 4, 64), back.keycode);
  // Comparing the whole word also covers the red code of 128, which has no expected number above.
  EXPECT_EQ(second, native_words(back)[1]);
}

TEST(dpx_write, float_pictures_round_trip_as_log_codes) {
  temp_dir dir;
  img::float_image f;
  f.create(5, 3, true);
  // Linear 1.0 is code 685 and 0.0 is code 95. 1000.0 is held at the top code 1023, and -0.02 goes
  // below black to 0 instead of stopping at 95.
  const float values[] = {1.0f, 0.0f, 1000.0f, -0.02f, 0.18f};
  const std::uint32_t codes[] = {685, 95, 1023, 0, 467};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Each channel takes the values shifted by one more place, so a pixel has three different
      // codes and a channel mix-up shows. At x = 0 red, green and blue are 1.0, 0.0 and 1000.0,
      // giving 685, 95 and 1023.
      f.planes[2][y * 5 + x] = values[x];
      f.planes[1][y * 5 + x] = values[(x + 1) % 5];
      f.planes[0][y * 5 + x] = values[(x + 2) % 5];
    }
  f.frame_number = 12;
  // A non-ASCII folder and file name.
  const std::string folder = dir.file("pl\xc3\xa5tes");
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/f\xc3\xa9.dpx";
  img::find_format(path.c_str())->write_float(f, path.c_str(), {});
  img::image back;
  img::import_image(back, path.c_str());
  ASSERT_EQ(5, back.width);
  ASSERT_EQ(3, back.height);
  EXPECT_EQ(12, back.frame_number);
  const auto w = native_words(back);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(word(codes[x], codes[(x + 1) % 5], codes[(x + 2) % 5]), w[y * 5 + x]) << x;
}

TEST(dpx_write, empty_images_are_refused_before_the_file_exists) {
  temp_dir dir;
  const std::string path = dir.file("none.dpx");
  EXPECT_THROW(img::export_image(img::image{}, path.c_str()), io::invalid_format);
  EXPECT_FALSE(std::filesystem::exists(path));
  // A valid picture with a missing folder fails on opening the file, so the two refusals have
  // different exception types.
  EXPECT_THROW(img::export_image(img::image("BGR", 8, 1, 1), dir.file("no/such/dir.dpx").c_str()),
               io::open_error);
}

TEST(dpx_read, files_written_by_another_program_read_correctly) {
  temp_dir dir;
  // A PPM of 10-bit samples (maximum 1023, two bytes each) keeps the codes exact.
  const int w = 7, h = 3;
  auto sample = [](int i, int c) {
    // The three channels follow different sequences: pixel 0 has 0, 340 and 682. The sum stays
    // positive for all 21 pixels, so the remainder is between 0 and 1023.
    return (i * 97 + c * 341 + (c == 1 ? 1023 - i * 40 : 0)) % 1024;
  };
  std::string ppm = "P6\n7 3\n1023\n";
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) ppm += {char(sample(i, c) >> 8), char(sample(i, c) & 0xFF)};
  const std::string src = dir.file("in.ppm"), dst = dir.file("im.dpx");
  write_bytes(src, bytes(ppm.begin(), ppm.end()));
  const std::string cmd = "convert-im6.q16 " + src + " -depth 10 " + dst + " 2>/dev/null";
  // The shell returns a non-zero status if it cannot find the command, so the test is skipped and
  // not failed on such machines.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "convert-im6.q16 is not installed";
  img::testing::keep_seed_file("dpx", "imagemagick.dpx", dst);
  img::image out;
  img::import_image(out, dst.c_str());
  ASSERT_EQ(w, out.width);
  ASSERT_EQ(h, out.height);
  ASSERT_EQ('U', out.channels[0]);  // the other program writes big-endian files
  for (int i = 0; i < w * h; ++i) {
    std::uint32_t v;
    std::memcpy(&v, out.planes[0].data() + 4 * i, 4);
    // The plane keeps the file's big-endian bytes, so they are swapped to bring red to the top ten
    // bits on a little-endian machine.
    v = __builtin_bswap32(v);
    // The other program's 16-bit pipeline moves a code by a step or two.
    EXPECT_NEAR(sample(i, 0), int(v >> 22), 2) << i;
    EXPECT_NEAR(sample(i, 1), int(v >> 12 & 0x3FF), 2) << i;
    EXPECT_NEAR(sample(i, 2), int(v >> 2 & 0x3FF), 2) << i;
    EXPECT_EQ(0u, v & 3);
  }
}

}  // namespace
