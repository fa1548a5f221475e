/*
 * Builds IFF files byte by byte in memory and checks what the reader makes of them. The helpers
 * work from the inside out: chunk bodies are finished first and then wrapped by a group, because
 * each size field is taken from finished data. Two layouts are covered, CIMG with tiles at 4-byte
 * alignment and ILBM with bitplanes at 2-byte alignment. Readable files are compared plane by
 * plane, broken ones by the exact exception text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// A chunk padded to the alignment of its group.
bytes chunk(const char* id, const bytes& data, int align) {
  // The id must supply four characters; its terminating zero is not copied.
  bytes b(id, id + 4);
  // The size counts the data alone, without header or padding: three bytes at alignment 2 store
  // size 3 but occupy 8 + 3 + 1 = 12 bytes.
  push_be32(b, std::uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  while (b.size() % align) b.push_back(0);
  return b;
}
bytes group(const char* id, const char* type, const std::vector<bytes>& children, int align) {
  // The type counts towards the group's size, and so does the children's padding, since they
  // arrive already padded.
  bytes data(type, type + 4);
  for (const auto& c : children) data.insert(data.end(), c.begin(), c.end());
  return chunk(id, data, align);
}

// Packs 24 bytes. As the tests use the flags, 1 asks for colour, 2 for alpha and 4 for depth, so 7
// yields BGRAZ.
bytes tbhd(std::uint32_t w, std::uint32_t h, std::uint32_t flags, std::uint32_t compression = 1) {
  bytes b;
  push_be32(b, w), push_be32(b, h), push_be16(b, 0), push_be16(b, 0), push_be32(b, flags),
      push_be16(b, 0), push_be16(b, 0);
  push_be32(b, compression);
  return b;
}
// Corners are inclusive: (0, 0) to (2, 0) is three pixels wide and one high. Nothing is checked
// here, so a test can pass reversed corners or ones outside the image.
bytes tile(int x1, int y1, int x2, int y2, const bytes& data) {
  bytes b;
  push_be16(b, std::uint16_t(x1)), push_be16(b, std::uint16_t(y1)), push_be16(b, std::uint16_t(x2));
  push_be16(b, std::uint16_t(y2));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
bytes floats(std::initializer_list<float> v) {
  bytes b;
  for (float f : v) {
    // The bit pattern is copied out so that push_be32 can store it in big-endian order.
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    push_be32(b, u);
  }
  return b;
}

bytes cimg(const bytes& header, const std::vector<bytes>& tiles, std::vector<bytes> extra = {}) {
  std::vector<bytes> children{chunk("TBHD", header, 4)};
  // Extra chunks go ahead of the tile group, so a clip range is met before the depths it applies
  // to.
  children.insert(children.end(), extra.begin(), extra.end());
  children.push_back(group("FOR4", "TBMP", tiles, 4));
  return group("FOR4", "CIMG", children, 4);
}

// A 3x2 render: a raw tile for the bottom row, a run-length tile (shorter
// than raw) for the top row, a raw depth tile over all of it.
bytes render(const bytes& header) {
  // In coded data a byte with the top bit set repeats the next byte (low bits + 1) times;
  // otherwise that many literals follow. The coded tile holds alpha, blue, green and red in turn:
  // 0x82, 50 is three alphas of 50, then 0x00, 1 and 0x81, 2 give the blues 1, 2, 2. That makes 10
  // bytes against 12 raw.
  return cimg(
      header,
      {chunk("RGBA", tile(0, 0, 2, 0, {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}), 4),
       chunk("RGBA", tile(0, 1, 2, 1, {0x82, 50, 0x00, 1, 0x81, 2, 0x82, 3, 0x82, 4}), 4),
       chunk("ZBUF", tile(0, 0, 2, 1, floats({-1, -1.0f / 512, -1.0f / 1024, 0, 0, 0})), 4)});
}

// Packs 20 bytes, an even number, so the chunk needs no padding. The width and height are stored
// twice, at the start and at the end.
bytes bmhd(int w, int h, int planes, int mask, int compression) {
  bytes b;
  push_be16(b, std::uint16_t(w)), push_be16(b, std::uint16_t(h)), push_be16(b, 0), push_be16(b, 0);
  b.insert(b.end(), {std::uint8_t(planes), std::uint8_t(mask), std::uint8_t(compression), 0});
  push_be16(b, 0);
  b.insert(b.end(), {1, 1});
  push_be16(b, std::uint16_t(w)), push_be16(b, std::uint16_t(h));
  return b;
}

TEST(iff_read, cimg_tiles_raw_and_coded_with_depth) {
  temp_dir dir;
  // Depths are stored as -1/z, so render holds z = 1, 512 and 1024. The nearest becomes 255 and
  // the furthest 0; 512 gives (1024 - 512) / 1023 * 255, about 127.6, hence 128. Stored zeros come
  // out as 0.
  const bytes file = render(tbhd(3, 2, 7));
  img::testing::keep_seed("iff", "cimg.iff", file);
  const img::image a = read_file(dir, "iff", file);
  EXPECT_EQ("BGRAZ", letters(a));
  EXPECT_EQ(1, a.center[0]);
  // Tile rows run bottom up: the coded tile at y = 1 supplies the first three samples, the raw one
  // at y = 0 the last three. Raw pixels are stored alpha, blue, green, red, hence 10 in plane 3
  // and 11 in plane 0.
  EXPECT_EQ((bytes{50, 50, 50, 10, 20, 30}), a.planes[3]);
  EXPECT_EQ((bytes{1, 2, 2, 11, 21, 31}), a.planes[0]);
  EXPECT_EQ((bytes{3, 3, 3, 12, 22, 32}), a.planes[1]);
  EXPECT_EQ((bytes{4, 4, 4, 13, 23, 33}), a.planes[2]);
  // Tile row 0 lands in the last image row: z = 1 gives 255, 512 about half.
  EXPECT_EQ((bytes{0, 0, 0, 255, 128, 0}), a.planes[4]);

  // Depth only: black colour, no alpha plane; a clip range moves the depths.
  const bytes z = cimg(tbhd(1, 1, 4), {chunk("ZBUF", tile(0, 0, 0, 0, floats({-1.0f / 3})), 4)},
                       {chunk("CLPZ", floats({2, 4}), 4)});
  img::testing::keep_seed("iff", "depth.iff", z);
  const img::image d = read_file(dir, "iff", z);
  EXPECT_EQ("BGR", letters(d).substr(0, 3));
  // Depth keeps its slot 4 while the alpha slot stays empty, so channels are not packed together.
  EXPECT_EQ(0, d.channels[3]);
  EXPECT_EQ('Z', d.channels[4]);
  EXPECT_EQ((bytes{0}), d.planes[0]);
  EXPECT_EQ((bytes{127}), d.planes[4]);  // (4 - 3) / (4 - 2) = 0.5

  // A tile whose data is exactly the raw size is raw even with compression 1;
  // no alpha: B, G, R.
  const img::image c =
      read_file(dir, "iff", cimg(tbhd(1, 1, 1), {chunk("RGBA", tile(0, 0, 0, 0, {7, 8, 9}), 4)}));
  EXPECT_EQ("BGR", letters(c));
  EXPECT_EQ((bytes{7}), c.planes[0]);
  EXPECT_EQ((bytes{9}), c.planes[2]);
}

TEST(iff_read, ilbm_bitplanes_palette_and_true_colour) {
  temp_dir dir;
  bytes palette;
  for (int i = 0; i < 4; ++i)
    palette.insert(palette.end(),
                   {std::uint8_t(10 * i + 1), std::uint8_t(10 * i + 2), std::uint8_t(10 * i + 3)});
  // Pixels {1, 2, 3} and {0, 3, 1}; ByteRun1 with a run, literals and a no-op.
  const bytes body = {0x01, 0xA0, 0x00, 0xFF, 0x60, 0x80, 0x01, 0x60, 0x00, 0x01, 0x40, 0x00};
  // ANNO has the odd size 3: the reader must pass over the chunk and its padding byte to find the
  // palette.
  const bytes file =
      group("FORM", "ILBM",
            {chunk("BMHD", bmhd(3, 2, 2, 0, 1), 2), chunk("ANNO", {'o', 'd', 'd'}, 2),
             chunk("CMAP", palette, 2), chunk("BODY", body, 2)},
            2);
  img::testing::keep_seed("iff", "ilbm.iff", file);
  const img::image a = read_file(dir, "iff", file);
  EXPECT_EQ("BGR", letters(a));
  // Plane 0 holds the low bit. In the first row 0xA0 gives it 101, and 0xFF repeats 0x60 257 - 255
  // = 2 times, giving plane 1 011: indexes 1, 2, 3, reds 11, 21, 31. Rows run top down here,
  // unlike the tiles.
  EXPECT_EQ((bytes{11, 21, 31, 1, 31, 11}), a.planes[2]);
  EXPECT_EQ((bytes{13, 23, 33, 3, 33, 13}), a.planes[0]);

  // 32 planes uncompressed: red, green, blue, alpha, least significant plane first.
  const std::uint32_t value = 0x78563412;  // alpha 0x78, blue 0x56, green 0x34, red 0x12
  bytes raw;
  // A single pixel still takes two bytes per plane row and sits in the top bit of the first.
  for (int p = 0; p < 32; ++p) raw.insert(raw.end(), {std::uint8_t(value >> p & 1 ? 0x80 : 0), 0});
  const bytes rgba =
      group("FORM", "ILBM", {chunk("BMHD", bmhd(1, 1, 32, 0, 0), 2), chunk("BODY", raw, 2)}, 2);
  img::testing::keep_seed("iff", "ilbm32.iff", rgba);
  const img::image b = read_file(dir, "iff", rgba);
  EXPECT_EQ("BGRA", letters(b));
  EXPECT_EQ((bytes{0x12}), b.planes[2]);
  EXPECT_EQ((bytes{0x34}), b.planes[1]);
  EXPECT_EQ((bytes{0x56}), b.planes[0]);
  EXPECT_EQ((bytes{0x78}), b.planes[3]);

  // 8 planes, no palette: black. Width 321 takes 42 bytes a plane row.
  const bytes wide =
      group("FORM", "ILBM",
            {chunk("BMHD", bmhd(321, 1, 8, 0, 0), 2), chunk("BODY", bytes(8 * 42, 0xFF), 2)}, 2);
  const img::image c = read_file(dir, "iff", wide);
  EXPECT_EQ(bytes(321, 0), c.planes[2]);
}

TEST(iff_read, crafted_files_raise_clear_errors) {
  temp_dir dir;
  const auto ilbm = [](const bytes& header, const bytes& body) {
    return group("FORM", "ILBM", {chunk("BMHD", header, 2), chunk("BODY", body, 2)}, 2);
  };
  // The outer id, size and type take 12 bytes and the TBHD id 4 more, so its big-endian size
  // occupies bytes 16 to 19.
  bytes zero_chunk = render(tbhd(3, 2, 7));
  zero_chunk[12 + 4 + 3] = 0;  // TBHD size 0
  zero_chunk[12 + 4 + 3 - 3] = 0;
  bytes negative = render(tbhd(3, 2, 7));
  // The top bit turns the size into a negative number when read as signed 32 bits.
  negative[12 + 4] = 0x80;
  bytes cut = render(tbhd(3, 2, 7));
  // The last chunk, ZBUF, is 8 + 8 + 24 = 40 bytes long, so 10 remain: its header and two bytes of
  // data. The sizes before it still promise the whole.
  cut.resize(cut.size() - 30);
  struct c {
    const char* what;
    bytes file;
    std::string expected;
  };
  // Each case breaks one thing in an otherwise readable file. For instance, 0x82 asks for three
  // samples where the plane has two, 0x81 fills one of three colour planes and then the data ends,
  // and 0xFD repeats 257 - 253 = 4 bytes into a 2-byte row. The nine-plane file carries its full
  // 18 bytes, so only the plane count is at fault.
  const c cases[] = {
      {"signature", group("FORM", "ACBM", {}, 2), "io::invalid_signature: Invalid signature"},
      {"not iff", bytes(16, 'x'), "io::invalid_signature: Invalid signature"},
      {"alpha only", render(tbhd(3, 2, 2)),
       "io::invalid_format: Alpha-only images are not supported"},
      {"compression", render(tbhd(3, 2, 7, 2)), "io::invalid_format: Unsupported compression"},
      {"depth tile without depth plane", render(tbhd(3, 2, 3)),
       "io::invalid_format: Invalid tile data"},
      {"tile outside",
       cimg(tbhd(1, 1, 1), {chunk("RGBA", tile(0, 0, 1, 0, {1, 2, 3, 4, 5, 6}), 4)}),
       "io::invalid_format: Invalid tile data"},
      {"empty tile", cimg(tbhd(2, 2, 1), {chunk("RGBA", tile(1, 0, 0, 0, {}), 4)}),
       "io::invalid_format: Invalid tile data"},
      {"run past the plane", cimg(tbhd(2, 1, 1), {chunk("RGBA", tile(0, 0, 1, 0, {0x82, 1}), 4)}),
       "io::invalid_format: Corrupt run-length data"},
      {"coded tile cut short", cimg(tbhd(2, 1, 1), {chunk("RGBA", tile(0, 0, 1, 0, {0x81, 1}), 4)}),
       "io::eof_error: Unexpected end of file"},
      {"chunk of size 0", zero_chunk, "io::invalid_format: Invalid chunk size"},
      {"negative chunk size", negative, "io::invalid_format: Invalid chunk size"},
      {"file cut", cut, "io::eof_error: Unexpected end of file"},
      {"huge image", cimg(tbhd(16000, 16000, 1), {}), "io::eof_error: Unexpected end of file"},
      {"ilbm 0 width", ilbm(bmhd(0, 1, 1, 0, 0), {0, 0}),
       "io::invalid_format: Invalid image dimensions"},
      {"ilbm 9 planes", ilbm(bmhd(1, 1, 9, 0, 0), bytes(18, 0)),
       "io::invalid_format: Unsupported number of planes"},
      {"ilbm mask", ilbm(bmhd(1, 1, 1, 1, 0), {0, 0}), "io::invalid_format: Unsupported mask type"},
      {"ilbm compression", ilbm(bmhd(1, 1, 1, 0, 2), {0, 0}),
       "io::invalid_format: Unsupported compression"},
      {"ilbm run past the row", ilbm(bmhd(16, 1, 1, 0, 1), {0xFD, 1}),
       "io::invalid_format: Corrupt run-length data"},
      {"ilbm body short", ilbm(bmhd(16, 2, 1, 0, 0), {1, 2}),
       "io::eof_error: Unexpected end of file"},
      {"ilbm huge", ilbm(bmhd(16000, 16000, 24, 0, 1), {0x81, 0}),
       "io::eof_error: Unexpected end of file"},
  };
  for (const auto& k : cases) {
    // Stays in place if the read succeeds, so a file wrongly accepted fails the comparison with a
    // telling text.
    std::string got = "no exception";
    try {
      read_file(dir, "iff", k.file);
    } catch (const io::exception& e) {
      got = std::string(e.what()) + ": " + e.message();
    }
    EXPECT_EQ(k.expected, got) << k.what;
  }
}

}  // namespace
