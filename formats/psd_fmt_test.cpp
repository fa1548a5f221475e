/*
 * Checks the PSD reader and writer through files on disk. psd_file assembles a file field by
 * field, so a test can change one member and keep the rest valid; read_file passes the bytes to
 * the importer, and the planes or the exception are compared with fixed values. The write tests go
 * the other way: numbered makes a picture whose planes differ, export_image writes it, and the
 * file is checked as bytes and as a picture read back. Two tests compare with an external
 * converter and skip when its command fails. Planes are held blue first while files store red
 * first, so expected orders are reversed.
 */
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

// A PSD file: header, three sections and the image data given as channel
// rows of samples (8 or 16 bits), stored raw or PackBits-encoded.
struct psd_file {
  // The defaults describe an RGB file of 2 x 1 pixels, without image data until samples or data is
  // filled.
  std::string signature = "8BPS";
  std::uint16_t version = 1;
  std::uint16_t channels = 3;
  std::uint32_t width = 2;
  std::uint32_t height = 1;
  std::uint16_t bits = 8;
  std::uint16_t mode = 3;
  std::uint16_t compression = 0;
  bytes resources = {1, 2, 3};
  // Sample x of row y sits at y * width + x; with 8 bits just its low byte is written.
  std::vector<std::vector<std::uint16_t>> samples;  // one vector per channel
  bytes data;  // used as the image data instead of samples when not empty

  // Tests rely on the offsets: header 0 to 25, colour mode length 26 to 29, resource length 30 to
  // 33. With three resource bytes the compression word is at 45 and the image data starts at 47.
  bytes build() const {
    bytes b(signature.begin(), signature.end());
    push_be16(b, version);
    b.insert(b.end(), 6, 0);
    push_be16(b, channels);
    push_be32(b, height);
    push_be32(b, width);
    push_be16(b, bits);
    push_be16(b, mode);
    push_be32(b, 0);
    push_be32(b, static_cast<std::uint32_t>(resources.size()));
    b.insert(b.end(), resources.begin(), resources.end());
    // Filler instead of an empty section: a reader that did not skip it would take 9, 9 for the
    // compression method.
    push_be32(b, 4);
    b.insert(b.end(), {9, 9, 9, 9});
    push_be16(b, compression);
    // data replaces the row table as well as the rows, so a PackBits test that uses it must supply
    // the byte counts itself.
    if (!data.empty()) {
      b.insert(b.end(), data.begin(), data.end());
      return b;
    }
    // Rows are gathered first because the lengths of all rows of all channels must precede the
    // first row's bytes.
    std::vector<bytes> rows;
    for (const auto& channel : samples)
      // Headers that promise more than the samples given get just the samples.
      for (std::uint32_t y = 0; y < height && (y + 1) * std::uint64_t{width} <= channel.size();
           ++y) {
        bytes row;
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::uint16_t v = channel[y * width + x];
          if (bits == 16) row.push_back(static_cast<std::uint8_t>(v >> 8));
          row.push_back(static_cast<std::uint8_t>(v));
        }
        // Rows are encoded one by one, as the reader refuses a packet that runs on into the next
        // row.
        rows.push_back(compression ? packbits(row) : row);
      }
    if (compression)
      for (const auto& r : rows) push_be16(b, static_cast<std::uint16_t>(r.size()));
    for (const auto& r : rows) b.insert(b.end(), r.begin(), r.end());
    return b;
  }

  // Runs of three or more equal bytes as repeats, the rest as literals.
  static bytes packbits(const bytes& row) {
    bytes out;
    std::size_t i = 0;
    while (i < row.size()) {
      std::size_t run = 1;
      while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
      if (run >= 3) {
        // The header is 1 - run as a signed byte. Five equal bytes give 252, which is -4, and the
        // decoder repeats the value 1 + 4 = 5 times.
        out.push_back(static_cast<std::uint8_t>(257 - run));
        out.push_back(row[i]);
        i += run;
        continue;
      }
      // run is 1 or 2 here and opens a literal, which grows until it has 128 bytes, the row ends
      // or three equal bytes follow: 1, 7, 7, 7 gives a literal of one byte, then a run of three.
      std::size_t n = std::min<std::size_t>(run, 128);
      while (
          i + n < row.size() && n < 128 &&
          !(i + n + 2 < row.size() && row[i + n] == row[i + n + 1] && row[i + n] == row[i + n + 2]))
        ++n;
      out.push_back(static_cast<std::uint8_t>(n - 1));
      out.insert(out.end(), row.begin() + i, row.begin() + i + n);
      i += n;
    }
    return out;
  }
};

// Covers both depths with both compressions because the reader's paths differ: raw 8-bit channels
// are read whole, 8-bit PackBits rows are decoded straight into the plane, and 16-bit rows go
// through a scratch row.
TEST(psd_read, modes_depths_and_compressions_arrange_planes) {
  temp_dir dir;
  for (std::uint16_t compression : {0, 1}) {
    for (std::uint16_t bits : {8, 16}) {
      const std::string tag = std::to_string(bits) + (compression ? "_rle" : "_raw");
      // Samples of 16-bit files carry a low byte that must be dropped.
      const auto s = [&](std::uint16_t v) {
        // At 16 bits 200 becomes 0xC87F: the high byte gives 200 again, while the low byte would
        // give 127 for every sample.
        return static_cast<std::uint16_t>(bits == 16 ? v << 8 | 0x7F : v);
      };
      // RGB with alpha, 5 x 2, a run of equal samples in the red channel.
      psd_file rgba;
      rgba.bits = bits;
      rgba.compression = compression;
      rgba.channels = 4;
      rgba.width = 5;
      rgba.height = 2;
      for (int c = 0; c < 4; ++c) {
        std::vector<std::uint16_t> ch;
        // Red's first row is a single run of five; its second, 200, 6, 7, 8, 9, is a literal. The
        // other channels count up from 60, 120 and 180.
        for (int i = 0; i < 10; ++i) ch.push_back(s(c == 0 && i < 6 ? 200 : c * 60 + i));
        rgba.samples.push_back(ch);
      }
      const img::image a = read_file(dir, "psd", rgba.build(), ("rgba" + tag + ".psd").c_str());
      EXPECT_EQ("BGRA", letters(a, '_')) << tag;
      EXPECT_EQ(2, a.center[0]);
      EXPECT_EQ(1, a.center[1]);
      EXPECT_EQ((bytes{200, 200, 200, 200, 200, 200, 6, 7, 8, 9}), a.planes[2]) << tag;
      EXPECT_EQ((bytes{120, 121, 122, 123, 124, 125, 126, 127, 128, 129}), a.planes[0]) << tag;
      EXPECT_EQ((bytes{180, 181, 182, 183, 184, 185, 186, 187, 188, 189}), a.planes[3]) << tag;

      // Five channels: the fifth is never read.
      psd_file five = rgba;
      // With PackBits the row table still covers five channels, 5 * 2 rows * 2 bytes = 20 bytes.
      // Skipping the entries of just the four loaded channels would leave 4 bytes to be decoded as
      // pixels.
      five.channels = 5;
      five.samples.push_back(std::vector<std::uint16_t>(10, s(1)));
      EXPECT_EQ(a.planes, read_file(dir, "psd", five.build()).planes) << tag;

      // CMYK, stored inverted: no ink is white, black stored 0 is black, and
      // colours are scaled by black.
      psd_file cmyk;
      cmyk.bits = bits;
      cmyk.compression = compression;
      cmyk.mode = 4;
      cmyk.channels = 4;
      cmyk.width = 3;
      // Each column is a pixel. The third has black 255 and keeps red 51, green 102 and blue 255;
      // the second has black 0, which takes its full colours to 0.
      cmyk.samples = {{s(255), s(255), s(51)},
                      {s(255), s(255), s(102)},
                      {s(255), s(255), s(255)},
                      {s(255), s(0), s(255)}};
      const img::image k = read_file(dir, "psd", cmyk.build(), ("cmyk" + tag + ".psd").c_str());
      EXPECT_EQ("BGR", letters(k, '_')) << tag;
      // Black is multiplied into the colours, after which its plane must be released along with
      // its letter.
      EXPECT_TRUE(k.planes[3].empty());
      EXPECT_EQ((bytes{255, 0, 255}), k.planes[0]) << tag;
      EXPECT_EQ((bytes{255, 0, 102}), k.planes[1]) << tag;
      EXPECT_EQ((bytes{255, 0, 51}), k.planes[2]) << tag;

      // Grey, and grey with an extra channel as alpha.
      psd_file grey;
      grey.bits = bits;
      grey.compression = compression;
      grey.mode = 1;
      grey.channels = 1;
      grey.samples = {{s(10), s(20)}};
      const img::image g = read_file(dir, "psd", grey.build(), ("grey" + tag + ".psd").c_str());
      EXPECT_EQ("L", letters(g, '_'));
      EXPECT_EQ((bytes{10, 20}), g.planes[0]);
      // A second channel turns the result into BGRA: grey is copied to the three colour planes and
      // the extra channel lands in plane 3.
      grey.channels = 2;
      grey.samples.push_back({s(30), s(40)});
      const img::image ga = read_file(dir, "psd", grey.build());
      EXPECT_EQ("BGRA", letters(ga, '_'));
      for (int p = 0; p < 3; ++p) EXPECT_EQ((bytes{10, 20}), ga.planes[p]) << tag;
      EXPECT_EQ((bytes{30, 40}), ga.planes[3]) << tag;
    }
  }
}

TEST(psd_read, unsupported_damaged_and_short_files_raise_io_errors) {
  temp_dir dir;
  // Returns a valid raw file of 47 + 6 = 53 bytes after change has altered it.
  auto with = [](auto change) {
    psd_file f;
    f.samples = {{1, 2}, {3, 4}, {5, 6}};
    change(f);
    return f;
  };
  struct c {
    const char* what;
    psd_file file;
    std::string message;
  };
  // Messages are compared so that a refusal for the wrong reason fails too. The huge case has no
  // pixels behind its header, yet expects the size message, because the reader tests the pixel
  // limit before the file length.
  const c invalid[] = {
      {"1 bit, tested before the mode", with([](psd_file& f) {
         f.bits = 1;
         f.mode = 2;
       }),
       "Invalid/unsupported bit depth"},
      {"32 bits", with([](psd_file& f) { f.bits = 32; }), "Invalid/unsupported bit depth"},
      {"indexed", with([](psd_file& f) { f.mode = 2; }), "Unsupported variant"},
      {"duotone", with([](psd_file& f) { f.mode = 8; }), "Unsupported variant"},
      {"Lab", with([](psd_file& f) { f.mode = 9; }), "Unsupported variant"},
      {"no channels", with([](psd_file& f) { f.channels = 0; }), "Unsupported variant"},
      {"RGB of 2 channels", with([](psd_file& f) { f.channels = 2; }), "Unsupported variant"},
      {"CMYK of 3 channels", with([](psd_file& f) { f.mode = 4; }), "Unsupported variant"},
      {"zip", with([](psd_file& f) { f.compression = 2; }), "Unsupported compression method"},
      {"huge", with([](psd_file& f) { f.width = f.height = 100000; }), "Image too large"},
      {"no columns, too many rows", with([](psd_file& f) {
         f.width = 0;
         f.height = 0xD3000002;
         // Without data, build would enter its row loop, whose sample test holds for every y at
         // width 0: some 3.5 billion empty rows per channel.
         f.data = {0};
       }),
       "Image too large"},
      // A run past the end of its row is refused, not written past the row.
      {"run past the row", with([](psd_file& f) {
         f.compression = 1;
         f.channels = 3;
         // Three row lengths, then the packets; 0xFD is -3, a run of four for a row of two bytes.
         // The 14 bytes satisfy the minimum of 12 checked beforehand (6 for the table, 2 per row),
         // so the decoder itself has to refuse.
         f.data = {0, 2, 0, 2, 0, 2, 0xFD, 7, 0, 1, 2, 0, 1, 2};
       }),
       "Corrupt run-length data"},
  };
  for (const auto& k : invalid)
    EXPECT_EQ(k.message,
              failure<io::invalid_format>([&] { read_file(dir, "psd", k.file.build()); }))
        << k.what;
  for (const auto& bad :
       {with([](psd_file& f) { f.signature = "8BPX"; }), with([](psd_file& f) { f.version = 2; })})
    EXPECT_EQ("Invalid signature",
              failure<io::invalid_signature>([&] { read_file(dir, "psd", bad.build()); }));

  // Data that ends early, sections and sizes the file cannot hold.
  const bytes whole = with([](psd_file&) {}).build();
  EXPECT_THROW(read_file(dir, "psd", bytes(whole.begin(), whole.end() - 1)), io::eof_error);
  EXPECT_THROW(read_file(dir, "psd", bytes(whole.begin(), whole.begin() + 30)), io::eof_error);
  // Signature and version are intact, so the short header counts as an early end, not as an
  // invalid signature.
  EXPECT_THROW(read_file(dir, "psd", bytes(whole.begin(), whole.begin() + 20)), io::eof_error);
  bytes long_section = whole;
  long_section[30] = 0x7F;  // image resources of about 2 GB
  EXPECT_THROW(read_file(dir, "psd", long_section), io::eof_error);
  // This size must pass the pixel limit to reach the length check, which asks for 3 * 16000 *
  // 16000 = 768,000,000 bytes.
  EXPECT_THROW(read_file(dir, "psd", with([](psd_file& f) { f.width = f.height = 16000; }).build()),
               io::eof_error);
  psd_file cut = with([](psd_file& f) { f.compression = 1; });
  bytes rle = cut.build();
  // Table and rows take 6 + 3 * 3 = 15 bytes. The 14 left still meet the minimum of 12, so the end
  // is met while the last row is decoded.
  rle.pop_back();
  EXPECT_THROW(read_file(dir, "psd", rle), io::eof_error);
  img::image out;
  EXPECT_THROW(img::import_image(out, dir.file("missing.psd").c_str()), io::open_error);
}

// In channels, '_' marks a plane without a channel: "BGR__Z" uses planes 0, 1, 2 and 5. At most 8
// letters fit the array.
img::image numbered(const char* channels, int width, int height) {
  img::image picture;
  std::array<char, 8> l{};
  std::memcpy(l.data(), channels, std::strlen(channels));
  for (auto& c : l) c = c == '_' ? 0 : c;
  picture.create_like(l, 8, width, height);
  // At any index no two of the eight planes hold the same value, so a misplaced plane shows up.
  for (int p = 0; p < 8; ++p)
    for (std::size_t i = 0; i < picture.planes[p].size(); ++i)
      picture.planes[p][i] = static_cast<std::uint8_t>(i * 13 + p * 31);
  return picture;
}

TEST(psd_write, channels_follow_the_letters_and_read_back) {
  temp_dir dir;
  const std::string path = dir.file("w.psd");
  struct c {
    const char* channels;
    bool exclude_alpha;
    int count, mode;
    std::vector<int> order;  // planes of the file's channels
    // The file stores no letters: a fourth channel Z comes back as A, and LA comes back as BGRA.
    const char* back;        // letters read back
  };
  const c cases[] = {
      {"BGRA", false, 4, 3, {2, 1, 0, 3}, "BGRA"}, {"BGRA", true, 3, 3, {2, 1, 0}, "BGR"},
      {"BGR", false, 3, 3, {2, 1, 0}, "BGR"},      {"L", false, 1, 1, {0}, "L"},
      {"LA", false, 2, 1, {0, 1}, "BGRA"},         {"BGR__Z", false, 4, 3, {2, 1, 0, 5}, "BGRA"},
  };
  for (const auto& k : cases) {
    const img::image picture = numbered(k.channels, 3, 2);
    img::export_options options;
    options.exclude_alpha = k.exclude_alpha;
    img::export_image(picture, path.c_str(), nullptr, options);
    const bytes file = read_bytes(path);
    // 26 header bytes, three empty section lengths (12) and the compression word (2) make 40; each
    // 3 x 2 plane adds 6.
    ASSERT_EQ(40u + 6 * k.count, file.size()) << k.channels;
    EXPECT_EQ(k.count, file[13]) << k.channels;
    EXPECT_EQ(k.mode, file[25]) << k.channels;
    EXPECT_EQ(8, file[23]);
    for (int i = 0; i < k.count; ++i)
      EXPECT_EQ(picture.planes[k.order[i]],
                bytes(file.begin() + 40 + 6 * i, file.begin() + 46 + 6 * i))
          << k.channels << i;
    img::image back;
    img::import_image(back, path.c_str());
    EXPECT_EQ(k.back, letters(back, '_')) << k.channels;
    // back has blue in plane 0, while order lists red first, hence the exchange of 0 and 2.
    if (std::string(k.channels).starts_with("BGR")) {
      for (int p = 0; p < k.count; ++p)
        EXPECT_EQ(picture.planes[k.order[p == 0   ? 2
                                         : p == 2 ? 0
                                                  : p]],
                  back.planes[p])
            << k.channels << p;
    }
  }

  // A size but no channels: the refusal must come before the path is opened, or a useless file
  // would be left behind.
  img::image none;
  none.width = none.height = 2;
  const std::string never = dir.file("none.psd");
  EXPECT_EQ("Cannot export an empty image",
            failure<io::logic_error>([&] { img::export_image(none, never.c_str()); }));
  EXPECT_FALSE(std::filesystem::exists(never));
  EXPECT_THROW(img::export_image(numbered("L", 1, 1), dir.file("no/dir.psd").c_str()),
               io::open_error);
}

TEST(psd_read, files_written_by_another_program_match_its_own_decoding) {
  temp_dir dir;
  // A 9 x 4 picture of 16-bit samples as a PPM: the 8-bit files get their
  // high bytes, runs in every row give PackBits something to encode.
  const int w = 9, h = 4;
  std::string ppm = "P6\n9 4\n65535\n";
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) {
      // The constant columns are 0x8080, 0xA0A0 and 0xC0C0; with both bytes equal, taking the high
      // byte and rounding to 8 bits agree.
      const int v = i % w < 4 ? 0x8080 + c * 0x2020 : (i * 1931 + c * 7919) % 65536;
      ppm += {char(v >> 8), char(v & 0xFF)};
    }
  const std::string src = dir.file("in.ppm");
  write_bytes(src, bytes(ppm.begin(), ppm.end()));
  for (const char* depth : {"8", "16"}) {
    for (const char* compression : {"None", "RLE"}) {
      for (const char* space : {"sRGB", "Gray", "CMYK"}) {
        const std::string psd = dir.file("im.psd"), raw = dir.file("im.raw");
        const std::string made = std::string(space) + depth + compression;
        if (!magick(src + " -colorspace " + space + " -depth " + depth + " -compress " +
                    compression + " " + psd))
          GTEST_SKIP() << "convert-im6.q16 failed";
        img::testing::keep_seed_file("psd", "imagemagick_" + made + ".psd", psd);
        const bool grey = std::string(space) == "Gray";
        // The other program's 8-bit picture of the same file.
        ASSERT_TRUE(
            magick(psd + "[0] -colorspace sRGB -depth 8 " + (grey ? "gray:" : "rgb:") + raw));
        const bytes expected = read_bytes(raw);
        img::image out;
        img::import_image(out, psd.c_str());
        ASSERT_EQ(w, out.width) << made;
        ASSERT_EQ(h, out.height) << made;
        ASSERT_EQ(grey ? "L" : "BGR", letters(out, '_')) << made;
        const int n = grey ? 1 : 3;
        ASSERT_EQ(std::size_t(w * h * n), expected.size());
        // 16-bit samples keep their high byte here where the other program
        // rounds; CMYK products round differently: a step apart at most.
        const int tolerance = std::string(depth) == "16" || std::string(space) == "CMYK" ? 1 : 0;
        // expected is interleaved with red first, so its channel j belongs to plane 2 - j.
        for (int i = 0; i < w * h; ++i)
          for (int j = 0; j < n; ++j)
            EXPECT_NEAR(expected[n * i + j], out.planes[n == 1 ? 0 : 2 - j][i], tolerance)
                << made << " pixel " << i << " channel " << j;
      }
    }
  }
}

TEST(psd_write, files_read_back_through_another_program) {
  temp_dir dir;
  const std::string psd = dir.file("ours.psd"), raw = dir.file("ours.raw");
  for (const char* channels : {"BGR", "BGRA", "L"}) {
    const img::image picture = numbered(channels, 7, 3);
    img::export_image(picture, psd.c_str());
    const bool grey = std::string(channels) == "L";
    const bool alpha = std::string(channels) == "BGRA";
    const char* kind = grey ? "gray:" : alpha ? "rgba:" : "rgb:";
    if (!magick(psd + " -depth 8 " + kind + raw)) GTEST_SKIP() << "convert-im6.q16 failed";
    const bytes got = read_bytes(raw);
    const int n = grey ? 1 : alpha ? 4 : 3;
    // 7 x 3 = 21 pixels; alpha counts towards the size although its values are not compared.
    ASSERT_EQ(std::size_t(21 * n), got.size()) << channels;
    const int order[4] = {2, 1, 0, 3};
    // The other program takes the fourth channel of a file without layers for
    // a stored selection, not for transparency: it shows the colours opaque.
    for (int i = 0; i < 21; ++i)
      for (int j = 0; j < std::min(n, 3); ++j)
        EXPECT_EQ(picture.planes[grey ? 0 : order[j]][i], got[n * i + j])
            << channels << " pixel " << i << " channel " << j;
  }
}

}  // namespace
