/*
 * Builds SGI files byte by byte, imports them and compares the planes, or checks which error an
 * unusable file raises. The header helper makes the fixed 512 bytes, and rle_file adds the row
 * tables and packets behind it. The write test exports small pictures, inspects the file's bytes
 * at fixed places and imports the result again. The last test exchanges files with an external
 * converter in both directions, so an error that reader and writer share would still show.
 * Expected planes are top row first and blue first, while the file stores the bottom row and red
 * first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// Stores the 16-bit fields high byte first and checks none of the arguments, so a test can pass a
// value the reader must refuse. The bytes not set here stay zero.
bytes header(int storage, int bpc, int dim, int x, int y, int z) {
  bytes b(512, 0);
  put_be16(b, 0, 474);
  b[2] = static_cast<std::uint8_t>(storage);
  b[3] = static_cast<std::uint8_t>(bpc);
  put_be16(b, 4, static_cast<unsigned>(dim));
  put_be16(b, 6, static_cast<unsigned>(x));
  put_be16(b, 8, static_cast<unsigned>(y));
  put_be16(b, 10, static_cast<unsigned>(z));
  return b;
}

// A run-length file whose rows (channel after channel, bottom first) are the
// given packet strings; reversed stores them in reverse file order.
bytes rle_file(int bpc, int x, int y, int z, const std::vector<bytes>& rows,
               bool reversed = false) {
  bytes b = header(1, bpc, z == 1 ? 2 : 3, x, y, z);
  const std::size_t n = rows.size();
  // Reserves two tables of n 4-byte entries, offsets and then lengths, so packets start at 512 + 8
  // * n: at 528 for two rows.
  b.resize(512 + 8 * n, 0);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = reversed ? n - 1 - i : i;
  for (std::size_t i : order) {
    // The current size is the row's offset, so it must be stored before the packets are appended.
    // Entries are indexed by i, not by file order, which keeps the table in row order when the
    // data is reversed.
    put_be32(b, 512 + 4 * i, static_cast<std::uint32_t>(b.size()));
    // The reader skips this second table and finds the end of a row from its width and packets.
    put_be32(b, 512 + 4 * (n + i), static_cast<std::uint32_t>(rows[i].size()));
    b.insert(b.end(), rows[i].begin(), rows[i].end());
  }
  return b;
}

TEST(sgi_read, verbatim_one_and_two_byte_samples) {
  temp_dir dir;
  // 4 x 2 grey, file row 0 is the bottom of the picture.
  bytes g = header(0, 1, 2, 4, 2, 1);
  g.insert(g.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  img::testing::keep_seed("sgi", "grey.sgi", g);
  const img::image a = read_file(dir, "sgi", g);
  EXPECT_EQ("L", letters(a));
  // The last file row comes first in the plane, as the reader fills rows from the bottom up.
  EXPECT_EQ((bytes{5, 6, 7, 8, 1, 2, 3, 4}), a.planes[0]);
  EXPECT_EQ(2, a.center[0]);
  EXPECT_EQ(1, a.center[1]);

  // Two bytes a sample, four channels: high bytes kept, red to plane 2.
  bytes c = header(0, 2, 3, 1, 1, 4);
  // One sample per channel: 0x12 0x34 is red and gives 0x12. 0x33 0xFF must give 0x33, which shows
  // that the low byte is dropped, not rounded.
  c.insert(c.end(), {0x12, 0x34, 0x22, 0x00, 0x33, 0xFF, 0x44, 0x01});
  img::testing::keep_seed("sgi", "rgba16.sgi", c);
  const img::image b = read_file(dir, "rgb16", c);
  EXPECT_EQ("BGRA", letters(b));
  EXPECT_EQ(0x33, b.planes[0][0]);
  EXPECT_EQ(0x22, b.planes[1][0]);
  EXPECT_EQ(0x12, b.planes[2][0]);
  EXPECT_EQ(0x44, b.planes[3][0]);
}

TEST(sgi_read, run_length_rows_in_any_file_order) {
  temp_dir dir;
  // 0x03 0x10 is a run of three, 0x82 a literal of two; together they fill the width of 5.
  // Decoding stops at a full row, so the closing 0x00 stays unread and the move to the next row's
  // offset passes over it.
  const std::vector<bytes> rows = {{0x03, 0x10, 0x82, 0x20, 0x30, 0x00},
                                   {0x85, 1, 2, 3, 4, 5, 0x00}};
  // In reversed order row 0 lies at 535 and row 1 at 528, so the reader has to step back between
  // rows instead of skipping forward.
  for (bool reversed : {false, true}) {
    const bytes f = rle_file(1, 5, 2, 1, rows, reversed);
    if (!reversed) img::testing::keep_seed("sgi", "rle.sgi", f);
    const img::image a = read_file(dir, "sgi", f);
    EXPECT_EQ((bytes{1, 2, 3, 4, 5, 0x10, 0x10, 0x10, 0x20, 0x30}), a.planes[0]) << reversed;
  }
  // Two-byte run-length RGB: headers in the low byte of a word, high bytes kept.
  const std::vector<bytes> rgb = {
      {0, 0x02, 0xAB, 0xCD, 0, 0}, {0, 0x82, 0x11, 0, 0x22, 0, 0, 0}, {0x7F, 0x02, 0x99, 0x01}};
  // One row per channel. The third row's header word 0x7F02 has a nonzero high byte, which must
  // not change the count of 2; that row also has no closing packet, since its run already fills
  // the width.
  const bytes f2 = rle_file(2, 2, 1, 3, rgb);
  img::testing::keep_seed("sgi", "rle16.sgi", f2);
  const img::image b = read_file(dir, "sgi", f2);
  EXPECT_EQ("BGR", letters(b));
  EXPECT_EQ((bytes{0xAB, 0xAB}), b.planes[2]);
  EXPECT_EQ((bytes{0x11, 0x22}), b.planes[1]);
  EXPECT_EQ((bytes{0x99, 0x99}), b.planes[0]);
}

TEST(sgi_read, bad_and_crafted_files_raise_io_errors) {
  temp_dir dir;
  struct c {
    const char* what;
    bytes file;
    std::string message;
  };
  // Each header spoils one field and keeps those checked before it valid, so the message is
  // definite. The bare headers hold no samples, yet fail on format because the fields are checked
  // before the file length. In the last two cases a count of 3 meets a width of 2.
  const c cases[] = {
      {"storage 2", header(2, 1, 2, 1, 1, 1), "Invalid storage type"},
      {"3 bytes", header(0, 3, 2, 1, 1, 1), "Invalid/unsupported bit depth"},
      {"dimension 1", header(0, 1, 1, 1, 1, 1), "Unsupported number of dimensions"},
      {"two channels", header(0, 1, 3, 1, 1, 2), "Unsupported number of channels"},
      {"run past its row", rle_file(1, 2, 1, 1, {{0x03, 7, 0}}), "Corrupt run-length data"},
      {"literal past its row", rle_file(1, 2, 1, 1, {{0x83, 7, 7, 7, 0}}),
       "Corrupt run-length data"},
  };
  for (const auto& k : cases) {
    const std::string path = dir.file("bad.sgi");
    write_bytes(path, k.file);
    EXPECT_EQ(k.message, format_error(path)) << k.what;
  }
  img::image out;
  bytes sig = header(0, 1, 2, 1, 1, 1);
  // Changes the low byte of the magic number, so 474 reads as 256.
  sig[1] = 0;
  write_bytes(dir.file("sig.sgi"), sig);
  EXPECT_THROW(img::import_image(out, dir.file("sig.sgi").c_str()), io::invalid_signature);

  // Cut files, an offset beyond the end, and a 2 KB file claiming 65535 x
  // 65535 x 4 verbatim or run-length samples: end-of-file errors before any
  // plane is allocated.
  bytes verbatim = header(0, 1, 3, 10, 10, 3);
  verbatim.resize(512 + 300, 9);
  bytes cut = verbatim;
  // 812 bytes become 406, less than a header. The fields in the first 12 bytes still pass, and the
  // short header then raises the error.
  cut.resize(cut.size() / 2);
  bytes far = rle_file(1, 2, 1, 1, {{0x02, 7, 0}});
  put_be32(far, 512, 100000);
  // Claims 65535 * 4000 * 4 = 1,048,560,000 sample bytes, against 1,536 behind the header.
  bytes huge = header(0, 1, 3, 65535, 4000, 4);
  huge.resize(2048, 0);
  // 200 rows need 1,600 table bytes, so the tables would end at 2,112, past the 2,048 present.
  bytes huge_rle = header(1, 1, 3, 65535, 200, 1);
  huge_rle.resize(2048, 0);
  // The last file passes the table checks, since each row has the minimum of 2 bytes. It fails
  // while row 0 is decoded: the literal wants 5 bytes and 4 are left.
  for (const bytes& b :
       {cut, far, huge, huge_rle, bytes(rle_file(1, 5, 2, 1, {{0x85, 1, 2}, {0x85, 1}}))}) {
    write_bytes(dir.file("short.sgi"), b);
    EXPECT_THROW(img::import_image(out, dir.file("short.sgi").c_str()), io::eof_error);
  }
}

TEST(sgi_write, verbatim_one_byte_files_read_back) {
  temp_dir dir;
  img::image bgra("BGRA", 8, 3, 2);
  // Planes start at 0, 50, 100 and 150, so a swapped plane or row shows up as a wrong value.
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 6; ++i) bgra.planes[p][i] = static_cast<std::uint8_t>(p * 50 + i);
  struct c {
    const char* name;
    bool exclude;
    unsigned z;
  };
  for (const c k : {c{"a.sgi", false, 4}, c{"b.rgb16", true, 3}}) {
    const std::string path = dir.file(k.name);
    img::export_options o;
    o.exclude_alpha = k.exclude;
    img::export_image(bgra, path.c_str(), nullptr, o);
    const bytes f = read_bytes(path);
    ASSERT_EQ(512u + 6 * k.z, f.size());
    EXPECT_EQ(1, f[3]);
    EXPECT_EQ(0, f[2]);
    // Bytes 5 and 11 are the low halves of the big-endian dimension and channel count.
    EXPECT_EQ(3, f[5]);
    EXPECT_EQ(k.z, f[11]);
    // Red first, bottom row first: red (0, 1) = 100 + 3.
    EXPECT_EQ(103, f[512]);
    img::image back;
    img::import_image(back, path.c_str());
    EXPECT_EQ(k.z == 4 ? "BGRA" : "BGR", letters(back));
    // Export and import each flip the rows and exchange red with blue, so the planes return
    // unchanged; with alpha excluded three are compared.
    for (unsigned p = 0; p < k.z; ++p) EXPECT_EQ(bgra.planes[p], back.planes[p]) << p;
  }
  // Grey writes one channel of dimension 2; grey and alpha writes grey three times.
  for (int width : {1, 7}) {
    // Widths 1 and 7 would expose padding, as rows are stored without any.
    img::image grey("L", 8, width, 3);
    for (std::size_t i = 0; i < grey.planes[0].size(); ++i)
      grey.planes[0][i] = static_cast<std::uint8_t>(i * 13);
    const std::string path = dir.file("g.sgi");
    img::export_image(grey, path.c_str());
    const bytes f = read_bytes(path);
    EXPECT_EQ(2, f[5]);
    EXPECT_EQ(1, f[11]);
    img::image back;
    img::import_image(back, path.c_str());
    EXPECT_EQ(grey.planes[0], back.planes[0]);
  }
  img::image la("LA", 8, 2, 2);
  la.planes[0] = {1, 2, 3, 4};
  la.planes[1] = {9, 9, 9, 9};
  const std::string path = dir.file("la.sgi");
  img::export_image(la, path.c_str());
  img::image back;
  img::import_image(back, path.c_str());
  EXPECT_EQ("BGRA", letters(back));
  // The grey plane was written as red, green and blue alike, so the exchange on reading has no
  // visible effect.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(la.planes[0], back.planes[p]);
  EXPECT_EQ(la.planes[1], back.planes[3]);

  img::image none;
  EXPECT_THROW(img::export_image(none, dir.file("none.sgi").c_str()), io::logic_error);
  // The output file is opened after the whole content has been built, so a refused picture leaves
  // no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.sgi")));
}

// ImageMagick reads what we write, and we read what it writes, verbatim and
// run-length, 8 and 16 bits.
TEST(sgi_read, files_of_another_program_agree) {
  temp_dir dir;
  const int w = 7, h = 3;
  // The size in this text must match w and h.
  std::string ppm = "P6\n7 3\n255\n";
  for (int i = 0; i < w * h; ++i) ppm += {char(i * 10), char(100 + i), char(250 - i * 3)};
  const std::string src = dir.file("in.ppm");
  write_bytes(src, bytes(ppm.begin(), ppm.end()));
  struct c {
    const char* options;
    const char* name;
  };
  for (const c k :
       {c{"-compress None -depth 8", "v8.sgi"}, c{"-compress RLE -depth 8", "r8.sgi"},
        c{"-compress None -depth 16", "v16.sgi"}, c{"-compress RLE -depth 16", "r16.sgi"}}) {
    const std::string dst = dir.file(k.name);
    const std::string cmd =
        std::string("convert-im6.q16 ") + src + " " + k.options + " SGI:" + dst + " 2>/dev/null";
    // The skip leaves the whole test, including the export check below, so that part can insist on
    // the converter succeeding.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "convert-im6.q16 is not installed";
    img::testing::keep_seed_file("sgi", k.name, dst);
    img::image out;
    img::import_image(out, dst.c_str());
    ASSERT_EQ(w, out.width);
    ASSERT_EQ(h, out.height);
    for (int i = 0; i < w * h; ++i) {
      EXPECT_EQ(std::uint8_t(i * 10), out.planes[2][i]) << k.name << i;
      EXPECT_EQ(std::uint8_t(100 + i), out.planes[1][i]) << k.name << i;
      EXPECT_EQ(std::uint8_t(250 - i * 3), out.planes[0][i]) << k.name << i;
    }
  }
  img::image mine("BGR", 8, w, h);
  for (int i = 0; i < w * h; ++i) {
    mine.planes[0][i] = static_cast<std::uint8_t>(i);
    mine.planes[1][i] = static_cast<std::uint8_t>(2 * i);
    mine.planes[2][i] = static_cast<std::uint8_t>(3 * i);
  }
  const std::string ours = dir.file("ours.sgi"), back = dir.file("back.ppm");
  img::export_image(mine, ours.c_str());
  ASSERT_EQ(0, std::system(("convert-im6.q16 SGI:" + ours + " -depth 8 PPM:" + back).c_str()));
  const bytes p = read_bytes(back);
  ASSERT_GE(p.size(), std::size_t(3 * w * h));
  // The length of the PPM header is up to the converter, so the 63 pixel bytes are located from
  // the end. The size check above keeps this unsigned subtraction from wrapping.
  const std::size_t at = p.size() - 3 * w * h;
  for (int i = 0; i < w * h; ++i) {
    // PPM pixels are red first, so offset 0 must match plane 2 and offset 2 must match plane 0.
    EXPECT_EQ(3 * i, p[at + 3 * i]) << i;
    EXPECT_EQ(i, p[at + 3 * i + 2]) << i;
  }
}

}  // namespace
