/*
 * Tests the run-length picture reader with files that pic_file assembles from a header, a packet
 * list and hand-written pixel bytes. Valid files are imported and compared plane by plane,
 * covering literals, short and long runs, and raw packets. Broken files go through failure, which
 * turns the exception into text for comparison with a table. The last check confirms that
 * exporting to this format is refused.
 */
#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// The encoding is 0 for raw and 2 for mixed run-length data; the mask selects the channels, such
// as 0xE0 for red, green and blue together.
struct pic_packet {
  std::uint8_t encoding, mask;
};

// A picture file: header, packets (chained but the last) and the pixel data.
bytes pic_file(int width, int height, const std::vector<pic_packet>& packets, const bytes& data,
               std::uint8_t bits = 8) {
  bytes b(104, 0);
  b[0] = 0x53, b[1] = 0x80, b[2] = 0xF6, b[3] = 0x34;
  b[88] = 'P', b[89] = 'I', b[90] = 'C', b[91] = 'T';
  // Sizes are stored high byte first in 16 bits: a width of 300 becomes 0x01, 0x2C.
  b[92] = std::uint8_t(width >> 8), b[93] = std::uint8_t(width);
  b[94] = std::uint8_t(height >> 8), b[95] = std::uint8_t(height);
  // The first byte of a packet tells the reader that another follows, so it is 1 for all but the
  // last.
  for (std::size_t i = 0; i < packets.size(); ++i)
    b.insert(b.end(),
             {std::uint8_t(i + 1 < packets.size()), bits, packets[i].encoding, packets[i].mask});
  // Pixel data must go row by row, and within a row in the order of the packets.
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

template <class E>
std::string failure(const temp_dir& dir, const bytes& file) {
  try {
    read_file(dir, "pic", file);
  } catch (const E& e) {
    // The expected type yields its name and detail; the handler below marks other exceptions, so
    // they cannot match an expected text.
    return std::string(e.what()) + ": " + e.message();
  } catch (const std::exception& e) {
    return std::string("other ") + e.what();
  }
  return "no exception";
}

TEST(xsi_pic_read, mixed_run_length_rgb_with_raw_alpha) {
  temp_dir dir;
  // Width 3, two rows. Row 0 RGB: a literal of 3 pixels; row 1: a run of 2
  // (0x81) and a literal of 1. Alpha uncompressed.
  const bytes file = pic_file(3, 2, {{2, 0xE0}, {0, 0x10}},
                              {0x02, 1,  2,  3,  4,    5,  6,  7,  8, 9,  // row 0 rgb
                               10,   11, 12,                              // row 0 alpha
                               0x81, 20, 21, 22, 0x00, 30, 31, 32,        // row 1 rgb
                               13,   14, 15});
  img::testing::keep_seed("pic", "rgb_alpha.pic", file);
  const img::image a = read_file(dir, "pic", file);
  EXPECT_EQ(std::string("BGRA"), std::string(a.channels.data(), 4));
  EXPECT_EQ(3, a.width);
  EXPECT_EQ(1, a.center[0]);
  // In row 1, 0x81 means 129 - 127 = 2 copies of 20, 21, 22, and 0x00 a literal of one pixel.
  EXPECT_EQ((bytes{1, 4, 7, 20, 20, 30}), a.planes[2]);
  EXPECT_EQ((bytes{2, 5, 8, 21, 21, 31}), a.planes[1]);
  EXPECT_EQ((bytes{3, 6, 9, 22, 22, 32}), a.planes[0]);
  EXPECT_EQ((bytes{10, 11, 12, 13, 14, 15}), a.planes[3]);

  // Separate one-channel packets; long runs: 0x80 with a count of 300, 0xFF (128).
  const int w = 300;
  // Each channel must fill exactly 300 values: 0x012C is 300, and 0xFF gives 255 - 127 = 128,
  // which with 0x00AC = 172 makes 300. The empty run still owns its value byte 7; left unread, it
  // would be taken as the start of a literal of 8.
  bytes d = {0x80, 0x01, 0x2C, 9,                           // red: 300 nines
             0xFF, 1,    0x80, 0x00, 0xAC, 2,               // green: 128 ones, 172 twos
             0x80, 0x00, 0x00, 7,    0x80, 0x01, 0x2C, 3};  // blue: empty run, then 300 threes
  const bytes sep = pic_file(w, 1, {{2, 0x80}, {2, 0x40}, {2, 0x20}}, d);
  img::testing::keep_seed("pic", "separate.pic", sep);
  const img::image b = read_file(dir, "pic", sep);
  // No packet carries alpha, so the channel string ends after BGR.
  EXPECT_EQ(0, b.channels[3]);
  EXPECT_EQ(bytes(w, 9), b.planes[2]);
  bytes g(128, 1);
  g.resize(w, 2);
  EXPECT_EQ(g, b.planes[1]);
  EXPECT_EQ(bytes(w, 3), b.planes[0]);
}

TEST(xsi_pic_read, bad_files_raise_clear_errors) {
  temp_dir dir;
  // Six bytes, far below the least a 16000x16000 picture needs: two coded packets take at least 2
  // + 2 bytes per row, 64000 in all.
  const bytes one_row = {0, 5, 0, 6, 0, 7};
  struct c {
    const char* what;
    bytes file;
    std::string expected;
  };
  bytes wrong_magic = pic_file(1, 1, {{0, 0xE0}}, {1, 2, 3});
  wrong_magic[0] = 0;
  bytes no_pict = pic_file(1, 1, {{0, 0xE0}}, {1, 2, 3});
  no_pict[90] = 'X';
  bytes cut_header = pic_file(1, 1, {{0, 0xE0}}, {1, 2, 3});
  // Keeps the first 4 signature bytes intact, so the error comes from the rest of the 104-byte
  // header and not from the signature check.
  cut_header.resize(100);
  // Overruns are judged against the row, not the picture: 0x82 is a run of 3 in a row of 2. The
  // literal case has a second row and enough bytes to pass the early size check, so the overrun
  // itself is what gets reported.
  const c cases[] = {
      {"magic", wrong_magic, "io::invalid_signature: Invalid signature"},
      {"pict", no_pict, "io::invalid_signature: Invalid signature"},
      {"zero width", pic_file(0, 1, {{0, 0xE0}}, {}), "io::invalid_format: Invalid width/height"},
      {"bits", pic_file(1, 1, {{0, 0xE0}}, {1, 2, 3}, 16),
       "io::invalid_format: Invalid/unsupported channel bit depth"},
      {"pure run-length", pic_file(1, 1, {{1, 0xE0}}, {1, 2, 3}),
       "io::invalid_format: Invalid/unsupported channel encoding"},
      {"mask", pic_file(1, 1, {{0, 0xF0}}, {1, 2, 3, 4}),
       "io::invalid_format: Invalid/unsupported channel code"},
      {"run crossing the row", pic_file(2, 1, {{2, 0x80}}, {0x82, 1}),
       "io::invalid_format: Scanline overrun"},
      {"long count crossing the row", pic_file(2, 1, {{2, 0x80}}, {0x80, 0, 3, 1}),
       "io::invalid_format: Scanline overrun"},
      {"literal crossing the row", pic_file(2, 2, {{2, 0x80}}, {0x02, 1, 2, 3, 0, 0}),
       "io::invalid_format: Scanline overrun"},
      {"ends in the last row", pic_file(2, 2, {{0, 0xE0}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
       "io::eof_error: Unexpected end of file"},
      {"header cut", cut_header, "io::eof_error: Unexpected end of file"},
      // A huge picture promised by a small file is refused before allocation.
      {"huge", pic_file(16000, 16000, {{2, 0xE0}, {2, 0x10}}, one_row),
       "io::eof_error: Unexpected end of file"},
      // Beyond the picture-size budget, whatever the file holds.
      {"beyond the budget", pic_file(65535, 65535, {{2, 0xE0}, {2, 0x10}}, one_row),
       "io::invalid_format: Image too large"},
  };
  // The label is printed with a mismatch to show which case failed.
  for (const auto& k : cases) EXPECT_EQ(k.expected, failure<io::exception>(dir, k.file)) << k.what;

  img::image picture("BGR", 8, 1, 1);
  try {
    img::export_image(picture, dir.file("x.pic").c_str());
    // Reached only if the export returns without throwing.
    ADD_FAILURE();
  } catch (const io::logic_error& e) {
    EXPECT_STREQ("Not implemented", e.message());
  }
}

}  // namespace
