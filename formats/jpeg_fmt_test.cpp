/*
 * Exercises the JPEG codec through the general read and export calls, on named files and open
 * streams. Pixel checks compare two decodes of the same file closely, and a decode against its
 * source picture more loosely, since coding is lossy. Checks against ImageMagick are skipped when
 * it yields nothing, while the rest run without it. Damaged input is made by exporting a good
 * file, then cutting it or patching its frame header, and errors are compared as text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "formats/format.h"
#include "formats/magick_test.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// A smooth picture, so that lossy coding moves samples only a little.
bytes gradient(int w, int h, int channels) {
  // Samples are interleaved, channel fastest, which is the raw layout handed to the other program.
  bytes b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) b.push_back(std::uint8_t(40 + 9 * x + 7 * y + 50 * c));
  return b;
}

// Fills each plane the image has; a plane without samples is passed over, so the same loop serves
// every channel set. The 40 * c offset keeps planes distinct, so swapped channels show up as large
// differences.
img::image picture(const char* letters, int w, int h) {
  img::image p(letters, 8, w, h);
  for (int c = 0; c < 8; ++c)
    for (std::size_t i = 0; i < p.planes[c].size(); ++i)
      p.planes[c][i] = std::uint8_t(20 + 4 * (i % w) + 3 * (i / w) + 40 * c);
  return p;
}

TEST(jpeg_read, files_of_another_program_match_its_decode) {
  temp_dir dir;
  // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
  // used.
  const int w = 19, h = 11;
  const std::string grey = dir.file("grey.jpg"), rgb = dir.file("rgb.jpg"),
                    cmyk = dir.file("cmyk.jpg");
  // The first conversion doubles as the probe for the program: failure here skips the test, while
  // failure of the later ones is an error.
  if (!magick_from_raw(dir, gradient(w, h, 1), "gray", w, h, 8, "-quality 90", grey))
    GTEST_SKIP() << "convert-im6.q16 is not installed";
  ASSERT_TRUE(magick_from_raw(dir, gradient(w, h, 3), "rgb", w, h, 8, "-quality 85", rgb));
  ASSERT_TRUE(magick_from_raw(dir, gradient(w, h, 3), "rgb", w, h, 8, "-colorspace CMYK", cmyk));
  keep_seed_file("jpg", "grey.jpg", grey);
  keep_seed_file("jpg", "rgb.jpg", rgb);
  keep_seed_file("jpg", "cmyk.jpg", cmyk);

  const img::image g = read_image(grey);
  EXPECT_EQ("L", letters(g));
  EXPECT_EQ(8, g.bits[0]);
  ASSERT_EQ(w, g.width);
  ASSERT_EQ(h, g.height);
  // Half of 19 and of 11, rounded down.
  EXPECT_EQ(9, g.center[0]);
  EXPECT_EQ(5, g.center[1]);
  EXPECT_EQ(grey, g.path);
  EXPECT_NE(0, g.modified_time);
  // Both sides decode the same file, so the coding loss cancels out and only rounding between
  // decoders is left to tolerate.
  EXPECT_LE(max_difference(magick_decode(dir, grey, "gray"), g.planes[0]), 1);

  const img::image c = read_image(rgb);
  EXPECT_EQ("BGR", letters(c));
  // Planes are stored blue first, so the order 2, 1, 0 produces the red, green, blue samples of
  // the other decode.
  EXPECT_LE(max_difference(magick_decode(dir, rgb, "rgb"), interleave(c, {2, 1, 0})), 1);

  // A CMYK file decodes to four components, and the reader accepts only one or three.
  EXPECT_EQ("io::invalid_format: Invalid number of channels",
            message_of([&] { read_image(cmyk); }));
}

TEST(jpeg_write, pictures_read_back_here_and_in_another_program) {
  temp_dir dir;
  struct case_ {
    const char* letters;
    int width, height;
    const char* colourspace;  // as ImageMagick reports it
    std::vector<int> planes;  // our planes in the other program's sample order
  };
  const case_ cases[] = {
      {"BGR", 5, 3, "sRGB", {2, 1, 0}},
      {"BGRA", 17, 9, "sRGB", {2, 1, 0}},  // alpha is dropped
      {"L", 9, 17, "Gray", {0}},
      {"BGRAZ", 1, 1, "sRGB", {2, 1, 0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.letters);
    const std::string path = dir.file(std::string(k.letters) + ".jpg");
    const img::image p = picture(k.letters, k.width, k.height);
    img::export_options o;
    o.quality = 95;
    // No format is named, so the extension of the path has to select it.
    img::export_image(p, path.c_str(), nullptr, o);
    keep_seed_file("jpg", std::string(k.letters) + ".jpg", path);

    const img::image back = read_image(path);
    const bool grey = k.planes.size() == 1;
    EXPECT_EQ(grey ? "L" : "BGR", letters(back));
    EXPECT_EQ(k.width / 2, back.center[0]);
    EXPECT_EQ(k.height / 2, back.center[1]);
    // Measured against the source picture, so the loss at quality 95 counts; hence 8 here but 1
    // between two decoders below.
    EXPECT_LE(max_difference(interleave(p, k.planes), interleave(back, k.planes)), 8);

    const bytes theirs = magick_decode(dir, path, grey ? "gray" : "rgb");
    // An empty decode means there is nothing to compare with, so the remaining checks of this case
    // are left out.
    if (theirs.empty()) continue;
    EXPECT_LE(max_difference(theirs, interleave(back, k.planes)), 1);
    EXPECT_TRUE(magick(
        path + " -format '%[colorspace] %[jpeg:sampling-factor]' info:" + dir.file("info.txt")));
    const bytes info = read_bytes(dir.file("info.txt"));
    const std::string text(info.begin(), info.end());
    // The colourspace is printed first, so it must be found at position 0.
    EXPECT_EQ(0u, text.find(k.colourspace)) << text;
    if (!grey) {
      // Equal factors for all three components mean full-resolution colour. The library's default
      // would halve the colour planes; the encoder overrides it by setting the first component's
      // factors to 1.
      EXPECT_NE(std::string::npos, text.find("1x1,1x1,1x1")) << text;
    }
  }
}

TEST(jpeg_write, quality_reaches_the_library_which_limits_it) {
  temp_dir dir;
  const img::image p = picture("BGR", 64, 64);
  std::uintmax_t size[4];
  // The encoder passes the number on unchanged and libjpeg clamps it to 1..100, so -5 acts as 1
  // and 1000 as 100. The sizes must then rise strictly from each quality to the next.
  const int qualities[4] = {-5, 10, 95, 1000};
  for (int i = 0; i < 4; ++i) {
    const std::string path = dir.file("q" + std::to_string(i) + ".jpg");
    img::export_options o;
    o.quality = qualities[i];
    img::export_image(p, path.c_str(), nullptr, o);
    size[i] = std::filesystem::file_size(path);
  }
  EXPECT_LT(size[0], size[1]);
  EXPECT_LT(size[1], size[2]);
  EXPECT_LT(size[2], size[3]);
}

TEST(jpeg_errors, refusals_damage_and_failed_writes) {
  temp_dir dir;
  const std::string la = dir.file("la.jpg");
  EXPECT_EQ("io::invalid_format: JPEG does not support two channel images",
            message_of([&] { img::export_image(picture("LA", 2, 2), la.c_str()); }));
  // The picture is checked before the file is opened, so a refusal leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(la));
  EXPECT_EQ("io::invalid_format: Cannot export an empty image",
            message_of([&] { img::export_image(img::image(), la.c_str()); }));
  EXPECT_FALSE(std::filesystem::exists(la));
  EXPECT_EQ("io::open_error: No such file or directory",
            message_of([&] { read_image(dir.file("missing.jpg")); }));
  EXPECT_EQ("io::open_error: No such file or directory",
            message_of([&] { img::export_image(picture("L", 2, 2), "/nonexistent/dir/a.jpg"); }));

  // libjpeg's errors arrive as runtime errors with its message.
  const std::string empty = dir.file("empty.jpg");
  write_bytes(empty, {});
  EXPECT_EQ("runtime_error: Empty input file", message_of([&] { read_image(empty); }));
  const std::string text = dir.file("text.jpg");
  write_bytes(text, bytes(100, 'x'));
  EXPECT_EQ("runtime_error: Not a JPEG file: starts with 0x78 0x78",
            message_of([&] { read_image(text); }));

  // A file cut short completes with the library's warning; a cut header fails.
  const std::string whole = dir.file("whole.jpg");
  img::export_image(picture("BGR", 40, 40), whole.c_str());
  const bytes file = read_bytes(whole);
  const std::string half = dir.file("half.jpg");
  write_bytes(half, bytes(file.begin(), file.begin() + file.size() * 2 / 3));
  const img::image cut = read_image(half);
  EXPECT_EQ(40, cut.width);
  // This is the bottom right sample. Reading stops once the library reports the end of the data,
  // and later rows are never written.
  EXPECT_EQ(0, cut.planes[0].back());  // rows beyond the data stay black
  // A cut file that promises 30000 x 1000 pixels stops where its data ends.
  bytes big(file.begin(), file.begin() + file.size() / 2);
  for (std::size_t i = 0; i + 8 < big.size(); ++i)
    if (big[i] == 0xFF && big[i + 1] == 0xC0) {
      // After the marker come two length bytes and one for precision, then height at i + 5 and
      // width at i + 7: 0x03E8 is 1000 and 0x7530 is 30000.
      big[i + 5] = 0x03, big[i + 6] = 0xE8, big[i + 7] = 0x75, big[i + 8] = 0x30;
      break;
    }
  write_bytes(half, big);
  keep_seed("jpg", "cut_large.jpg", big);
  const img::image large = read_image(half);
  EXPECT_EQ(30000, large.width);
  EXPECT_EQ(0, large.planes[1].back());
  write_bytes(half, bytes(file.begin(), file.begin() + 40));
  // Only the prefix is compared, as the wording of the message belongs to libjpeg.
  EXPECT_EQ(0u, message_of([&] { read_image(half); }).find("runtime_error: "));

  // A full disk: libjpeg's destination reports the failed write.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(0u, message_of([&] {
                    // The device path has no extension, so the format must be named.
                    img::export_image(picture("BGR", 64, 64), "/dev/full", "jpg");
                  }).find("runtime_error: "));
  }
}

TEST(jpeg_errors, a_header_beyond_the_plane_limit_is_refused_before_decoding) {
  temp_dir dir;
  const std::string path = dir.file("big.jpg");
  img::export_image(picture("L", 8, 8), path.c_str());
  bytes file = read_bytes(path);
  // The frame header: FF C0, length, precision, then height and width.
  for (std::size_t i = 0; i + 8 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      // 65000 x 65000: within libjpeg's limit, beyond a plane's.
      file[i + 5] = file[i + 7] = 0xFD;
      // Each pair forms 0xFDE8 = 65000.
      file[i + 6] = file[i + 8] = 0xE8;
      break;
    }
  write_bytes(path, file);
  // The size is checked between reading the header and starting the decoder, so neither planes nor
  // library buffers are allocated for it.
  EXPECT_EQ("io::invalid_format: Image too large", message_of([&] { read_image(path); }));
}

TEST(jpeg_write, into_an_open_stream_as_into_a_named_file) {
  temp_dir dir;
  const img::image p = picture("BGR", 33, 17);
  const std::string named = dir.file("named.jpg");
  img::export_image(p, named.c_str());
  // The caller's stream stays open and positioned after the picture.
  const std::string streamed = dir.file("streamed.bin");
  std::FILE* out = std::fopen(streamed.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_GE(std::fputs("head", out), 0);
  // The name serves messages only; the last argument chooses the format.
  img::export_image(p, out, "frame", "jpeg");
  // Works only if the export neither closes the stream nor moves it from the end of the picture.
  ASSERT_GE(std::fputs("tail", out), 0);
  ASSERT_EQ(std::fclose(out), 0);
  bytes expected = {'h', 'e', 'a', 'd'};
  const bytes picture_bytes = read_bytes(named);
  expected.insert(expected.end(), picture_bytes.begin(), picture_bytes.end());
  expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
  // Both routes share one encoder, so the bytes between the two markers must be identical to the
  // named file.
  EXPECT_EQ(read_bytes(streamed), expected);

  // Refusals name the stream; a format that writes only files, or none named, refuses.
  out = std::fopen(streamed.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ("io::invalid_format: JPEG does not support two channel images",
            message_of([&] { img::export_image(picture("LA", 2, 2), out, "frame", "jpg"); }));
  EXPECT_EQ("io::logic_error: Unsupported functionality",
            message_of([&] { img::export_image(p, out, "frame", "png"); }));
  // A stream's name is not searched for an extension, so "frame.jpg" does not select JPEG.
  EXPECT_EQ("io::invalid_format: Unrecognized file type",
            message_of([&] { img::export_image(p, out, "frame.jpg", nullptr); }));
  std::fclose(out);
  // Opening for writing emptied the file, and none of the refusals may have put a byte into it.
  EXPECT_TRUE(read_bytes(streamed).empty());

  // A full disk under the stream: an error, and the stream's error indicator tells why.
  if (std::filesystem::exists("/dev/full")) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Opening the device works and writing fails. The failure may surface in libjpeg or in the
    // final flush, so any error is accepted.
    EXPECT_NE(message_of([&] { img::export_image(picture("BGR", 64, 64), full, "frame", "jpg"); }),
              "no error");
    // The export leaves the stream open with its indicator set, so the caller can still query it.
    EXPECT_NE(std::ferror(full), 0);
    std::fclose(full);
  }
}

TEST(jpeg_paths, non_ascii_names_round_trip) {
  temp_dir dir;
  // UTF-8 bytes with two- and three-byte characters and a space. A hex escape swallows every hex
  // digit after it, so the character following each one must not be such a digit.
  const std::string path = dir.file("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.jpeg");
  img::export_image(picture("L", 3, 2), path.c_str());
  EXPECT_EQ(3, read_image(path).width);
}

}  // namespace
