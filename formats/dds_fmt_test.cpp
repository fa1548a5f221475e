/*
 * Builds small texture files in memory, writes them to a temporary directory, and checks the
 * planes or the error that reading them gives. The header builder starts from a plain 32-bit
 * layout without alpha, and a helper turns it into a block-compressed file, so a case states just
 * what differs. Expected values are worked out by hand from the bit layouts. Many of the inputs
 * are also kept as seeds. The last test reads files made by ImageMagick, which guards against the
 * builder and the reader sharing a mistake, and it is skipped when that program cannot run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// Header fields and pixel data of one file. The defaults describe 2 x 1 pixels of 32 bits whose
// alpha flag is clear, so they read as "BGR". The data starts out empty, so a case that should
// decode must supply it.
struct dds_file {
  std::uint32_t width = 2, height = 1, flags = 0, pitch = 0;
  std::uint32_t pf_flags = 0x40, bits = 32;
  // In the order red, green, blue, as the header stores them.
  std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
  const char* code = "";
  bytes data;

  bytes build() const {
    // Zero-filled, so header fields not set below read as 0.
    bytes b(128, 0);
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    put_le32(b, 4, 124);
    put_le32(b, 8, flags);
    put_le32(b, 12, height);
    put_le32(b, 16, width);
    put_le32(b, 20, pitch);
    put_le32(b, 76, 32);
    put_le32(b, 80, pf_flags);
    // Stops at the terminator or after four characters, so no terminator is stored and a shorter
    // code is padded with zeros.
    for (int i = 0; i < 4 && code[i]; ++i) b[84 + i] = static_cast<std::uint8_t>(code[i]);
    put_le32(b, 88, bits);
    for (int i = 0; i < 3; ++i) put_le32(b, 92 + 4 * i, masks[i]);
    // Written for every layout, even 16-bit ones: the reader matches the three colour masks and
    // takes alpha from the flags.
    put_le32(b, 104, 0xFF000000);
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
};

// The pixel format flags hold the four-character-code bit alone, so the reader goes by the code
// and ignores the default bit count and masks.
dds_file compressed(const char* code, std::uint32_t w, std::uint32_t h, bytes data) {
  dds_file f;
  f.pf_flags = 0x4;
  f.code = code;
  f.width = w;
  f.height = h;
  f.data = std::move(data);
  return f;
}

// Pixel (x, y) of plane p.
int at(const img::image& i, int p, int x, int y) { return i.planes[p][y * i.width + x]; }

TEST(dds_read, uncompressed_layouts) {
  temp_dir dir;
  struct c {
    // One stored pixel and the plane values it should give. For "BGR" cases the fourth expected
    // value is a filler, since the check loop runs over the letters of the image.
    const char* what;
    std::uint32_t bits, r, g, b, pf_flags;
    bytes pixel;
    const char* letters;
    int bgra[4];
  };
  // Two-byte pixels are little-endian. {0x21, 0xF3} is 0xF321, whose nibbles from the low end are
  // 1, 2, 3, 15 and widen to 17, 34, 51, 255. {0x20, 0x00} in 5-6-5 is green 1, which widens to 4.
  const c cases[] = {
      {"x1555 alpha", 16, 0x7C00, 0x03E0, 0x1F, 0x41, {0x1F, 0x80}, "BGRA", {255, 0, 0, 255}},
      {"x1555", 16, 0x7C00, 0x03E0, 0x1F, 0x40, {0xE0, 0x03}, "BGR", {0, 255, 0, 0}},
      {"565 ignores alpha", 16, 0xF800, 0x07E0, 0x1F, 0x41, {0x20, 0x00}, "BGR", {0, 4, 0, 0}},
      {"4444", 16, 0x0F00, 0xF0, 0xF, 0x41, {0x21, 0xF3}, "BGRA", {17, 34, 51, 255}},
      {"bgr24", 24, 0xFF0000, 0xFF00, 0xFF, 0x40, {1, 2, 3}, "BGR", {1, 2, 3, 0}},
      {"rgb24", 24, 0xFF, 0xFF00, 0xFF0000, 0x40, {1, 2, 3}, "BGR", {3, 2, 1, 0}},
      {"bgra32", 32, 0xFF0000, 0xFF00, 0xFF, 0x41, {1, 2, 3, 4}, "BGRA", {1, 2, 3, 4}},
      {"rgba32 without alpha", 32, 0xFF, 0xFF00, 0xFF0000, 0x40, {1, 2, 3, 4}, "BGR", {3, 2, 1, 0}},
  };
  for (const auto& k : cases) {
    dds_file f;
    f.width = 1;
    f.bits = k.bits;
    f.masks[0] = k.r, f.masks[1] = k.g, f.masks[2] = k.b;
    f.pf_flags = k.pf_flags;
    f.data = k.pixel;
    img::testing::keep_seed("dds", std::string(k.what) + ".dds", f.build());
    const img::image i = read_file(dir, "dds", f.build());
    EXPECT_EQ(k.letters, letters(i)) << k.what;
    for (int p = 0; p < static_cast<int>(letters(i).size()); ++p)
      EXPECT_EQ(k.bgra[p], at(i, p, 0, 0)) << k.what << p;
  }
  // A pitch beyond the row is skipped; one smaller than the row is ignored.
  dds_file padded;
  padded.height = 2;
  padded.flags = 0x8;
  padded.pitch = 4 * 2 + 16;
  // Row 0 starts at byte 0 and row 1 at byte 24. The last 16 bytes are left out, so this also
  // covers missing padding after the final row.
  padded.data.assign(2 * 24 - 16, 0);
  for (int i = 0; i < 8; ++i) padded.data[i] = padded.data[24 + i] = static_cast<std::uint8_t>(i);
  const img::image a = read_file(dir, "dds", padded.build());
  // Index 2 is the first pixel of row 1 in a 2-pixel-wide plane. Both rows hold the same bytes, so
  // a reader that did not skip the padding would find 0 in the wrong place; the next check, for 4,
  // catches that.
  EXPECT_EQ(a.planes[0][0], a.planes[0][2]);
  EXPECT_EQ(4, at(a, 0, 1, 1));
  // Three is less than the 8 bytes of a row, so the rows are taken as packed and 16 bytes are
  // enough.
  padded.pitch = 3;
  padded.data.assign(16, 7);
  EXPECT_EQ(bytes(4, 7), read_file(dir, "dds", padded.build()).planes[2]);
  // A single row with a pitch of four gigabytes: the padding after the last row
  // may be missing, and must never be allocated. Kept as a fuzz seed, where an
  // allocation of that size fails the pass.
  padded.height = 1;
  // With one row the pitch is multiplied by zero in the length check, so 8 bytes of data pass it.
  padded.pitch = 0xFFFFFFF0u;
  padded.data.assign(8, 9);
  img::testing::keep_seed("dds", "huge pitch.dds", padded.build());
  EXPECT_EQ(bytes(2, 9), read_file(dir, "dds", padded.build()).planes[1]);
}

TEST(dds_read, block_compressed_encodings) {
  temp_dir dir;
  // DXT1, 5 x 3: two blocks, an 8 x 4 image. Block 0: red and blue, all index 2;
  // block 1: 0xFFFF twice, all index 3 (three-colour mode: transparent black).
  const bytes dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA,
                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  img::testing::keep_seed("dds", "dxt1.dds", compressed("DXT1", 5, 3, dxt1).build());
  const img::image a = read_file(dir, "dds", compressed("DXT1", 5, 3, dxt1).build());
  EXPECT_EQ("BGRA", letters(a));
  ASSERT_EQ(8, a.width);
  ASSERT_EQ(4, a.height);
  // Entry 2 lies a third of the way from red to blue: blue is 255 / 3 = 85 and red is 2 * 255 / 3
  // = 170.
  EXPECT_EQ(85, at(a, 0, 3, 3));
  EXPECT_EQ(0, at(a, 1, 3, 3));
  EXPECT_EQ(170, at(a, 2, 3, 3));
  EXPECT_EQ(255, at(a, 3, 3, 3));
  // Column 4 is the first pixel of the second block, so this also proves that blocks are placed
  // side by side.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(0, at(a, p, 4, 0)) << p;

  // DXT5 with a0 = 255, a1 = 0, and a0 = 0, a1 = 255: pixels 0..7 take indices 0..7.
  const bytes index_bits = {0x88, 0xC6, 0xFA, 0, 0, 0};  // 0,1,2,...,7 in 3-bit fields
  // The second pass uses the code DXT4 to show that it shares the DXT5 decoder, and swaps the
  // endpoints to reach the mode with fixed 0 and 255.
  for (int swap = 0; swap < 2; ++swap) {
    bytes block = {std::uint8_t(swap ? 0 : 255), std::uint8_t(swap ? 255 : 0)};
    block.insert(block.end(), index_bits.begin(), index_bits.end());
    block.insert(block.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    const char* code = swap ? "DXT4" : "DXT5";
    img::testing::keep_seed("dds", std::string(code) + ".dds",
                            compressed(code, 4, 4, block).build());
    const img::image i = read_file(dir, "dds", compressed(code, 4, 4, block).build());
    const bytes want =
        swap ? bytes{0, 255, 51, 102, 153, 204, 0, 255} : bytes{255, 0, 218, 182, 145, 109, 72, 36};
    EXPECT_EQ(want, bytes(i.planes[3].begin(), i.planes[3].begin() + 8)) << code;
  }
  // DXT3: nibble 0xF gives 255, 0x1 gives 17; colours in four-colour mode.
  bytes dxt3 = {0x1F, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x01};
  img::testing::keep_seed("dds", "dxt3.dds", compressed("DXT3", 4, 4, dxt3).build());
  // Read as DXT2, although the seed above is stored as DXT3: both codes must take the same path.
  const img::image b = read_file(dir, "dds", compressed("DXT2", 4, 4, dxt3).build());
  EXPECT_EQ(255, at(b, 3, 0, 0));
  EXPECT_EQ(17, at(b, 3, 1, 0));
  EXPECT_EQ(0, at(b, 3, 2, 0));
  EXPECT_EQ(255, at(b, 2, 0, 0));
  // The last byte of the block is the index byte of row 3, and its value 1 sets just the leftmost
  // pixel to entry 1.
  EXPECT_EQ(255, at(b, 0, 0, 3));  // index 1: blue
}

TEST(dds_read, bad_and_short_files_raise_io_errors) {
  temp_dir dir;
  struct c {
    const char* what;
    bytes file;
    std::string message;
  };
  // Starts from a file with ample data and changes one aspect, so the expected message can come
  // from that change alone.
  auto with = [](auto change) {
    dds_file f;
    f.data.assign(64, 1);
    change(f);
    return f.build();
  };
  // The size is patched after build(), which writes 124 itself. No pixel data is needed, as this
  // check comes before the length check.
  bytes header = dds_file{}.build();
  put_le32(header, 4, 100);
  const c cases[] = {
      {"header size", header, "Invalid header size"},
      {"height 0", with([](dds_file& f) { f.height = 0; }), "Invalid height"},
      {"width 0", with([](dds_file& f) { f.width = 0; }), "Invalid width"},
      {"DXT6", with([](dds_file& f) { f.pf_flags = 4, f.code = "DXT6"; }),
       "Unsupported compression"},
      {"ATI2", with([](dds_file& f) { f.pf_flags = 4, f.code = "ATI2"; }),
       "Unsupported compression"},
      {"palette", with([](dds_file& f) { f.pf_flags = 0x20; }), "Unsupported format"},
      {"8 bits", with([](dds_file& f) { f.bits = 8; }), "Unsupported bit count"},
      {"masks", with([](dds_file& f) { f.masks[0] = 0xFF00; }), "Unsupported format"},
  };
  for (const auto& k : cases) {
    const std::string path = dir.file("bad.dds");
    write_bytes(path, k.file);
    EXPECT_EQ(k.message, format_error(path)) << k.what;
  }
  img::image out;
  bytes sig = dds_file{}.build();
  sig[0] = 'X';
  write_bytes(dir.file("s.dds"), sig);
  EXPECT_THROW(img::import_image(out, dir.file("s.dds").c_str()), io::invalid_signature);
  // Cut data, and a small file claiming 16000 x 16000 pixels (within the picture-size budget).
  bytes cut = compressed("DXT5", 16, 16, bytes(256, 3)).build();
  // 16 x 16 pixels of DXT5 need 16 blocks of 16 bytes, so 156 of 256 bytes remain.
  cut.resize(cut.size() - 100);
  const bytes huge = compressed("DXT1", 16000, 16000, bytes(64, 0)).build();
  // The third file ends inside the header, after a valid signature.
  for (const bytes& b : {cut, huge, bytes(cut.begin(), cut.begin() + 100)}) {
    write_bytes(dir.file("short.dds"), b);
    EXPECT_THROW(img::import_image(out, dir.file("short.dds").c_str()), io::eof_error);
  }
}

TEST(dds_read, files_of_another_program_agree) {
  temp_dir dir;
  // Flat 4 x 4 blocks survive block compression exactly when their colour is
  // one 5-6-5 value; the uncompressed file keeps every pixel.
  const int w = 8, h = 4;
  std::string pam = "P7\nWIDTH 8\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The colour edge falls on a block boundary, so both blocks are flat. Full red and full
      // green are exact in 5-6-5 and widen back to 255.
      const bool left = x < 4;
      pam += {char(left ? 255 : 0), char(left ? 0 : 255), char(0), char(255)};
    }
  const std::string src = dir.file("in.pam");
  write_bytes(src, bytes(pam.begin(), pam.end()));
  for (const char* compression : {"None", "DXT1", "DXT5"}) {
    const std::string dst = dir.file(std::string(compression) + ".dds");
    const std::string cmd = std::string("convert-im6.q16 ") + src +
                            " -define dds:mipmaps=0 -define dds:compression=" + compression +
                            " DDS:" + dst + " 2>/dev/null";
    // A non-zero status from the shell skips the whole test, including the compressions still to
    // come.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "convert-im6.q16 is not installed";
    img::testing::keep_seed_file("dds", std::string("im_") + compression + ".dds", dst);
    img::image out;
    img::import_image(out, dst.c_str());
    ASSERT_EQ(w, out.width) << compression;
    ASSERT_EQ(h, out.height) << compression;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        EXPECT_EQ(x < 4 ? 255 : 0, at(out, 2, x, y)) << compression << x << y;
        EXPECT_EQ(x < 4 ? 0 : 255, at(out, 1, x, y)) << compression << x << y;
        EXPECT_EQ(0, at(out, 0, x, y)) << compression;
      }
  }
}

}  // namespace
