/*
 * Checks the PNG reader and writer against ImageMagick and against each other. Raw samples built
 * here are turned into PNG files by the other program, and both decodes are compared sample by
 * sample; pictures built here are written, read back and, where a layout is given, also decoded by
 * the other program. Further tests damage files byte by byte and compare the exception text, which
 * separates the reader's own checks from libpng's errors. Files go into a temporary directory made
 * per test, and some are also handed over as seed files.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "formats/format.h"
#include "formats/magick_test.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// Interleaved samples that differ between neighbouring pixels and channels, so swapped channels or
// shifted rows show up: pixel 1, channel 2 gives 37 + 182 = 219. At depth 16 the low byte is the
// complement of the high one, so 0 is stored as 00 FF, which rounds to 1 in 8 bits but truncates
// to 0.
bytes pattern(int w, int h, int channels, int depth = 8) {
  bytes b;
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < channels; ++c) {
      const int v = (i * 37 + c * 91 + (c == 3 ? i * 50 : 0)) % 256;
      b.push_back(std::uint8_t(v));
      if (depth == 16) b.push_back(std::uint8_t(255 - v));  // low byte, big-endian
    }
  return b;
}

// The loop visits eight plane slots, and one without samples is passed over because its size is 0.
// Values depend on the plane as well as the position: sample 2 of plane 1 is 58 + 71 = 129.
img::image picture(const char* letters, int w, int h) {
  img::image p(letters, 8, w, h);
  for (int c = 0; c < 8; ++c)
    for (std::size_t i = 0; i < p.planes[c].size(); ++i)
      p.planes[c][i] = std::uint8_t(i * 29 + c * 71);
  return p;
}

// Bit depth and colour type from the header chunk.
std::pair<int, int> depth_and_type(const std::string& path) {
  // The 8 signature bytes, chunk length, chunk type, width and height fill offsets 0 to 23, which
  // puts the depth at 24 and the colour type at 25. A shorter file gives -1, -1, which matches no
  // expected pair.
  const bytes b = read_bytes(path);
  return b.size() > 25 ? std::pair<int, int>(b[24], b[25]) : std::pair<int, int>(-1, -1);
}

TEST(png_read, files_of_another_program_match_its_decode) {
  temp_dir dir;
  const int w = 13, h = 9;
  // Few colours with fully transparent ones, for a palette with a transparency chunk.
  bytes few;
  // Five colours repeat; the one with k = 2 is 120, 120, 90 with alpha 0, the others are opaque.
  for (int i = 0; i < w * h; ++i) {
    const int k = i % 5;
    few.insert(few.end(), {std::uint8_t(k * 60), std::uint8_t(200 - k * 40), 90,
                           std::uint8_t(k == 2 ? 0 : 255)});
  }
  bytes two_level;
  for (int i = 0; i < w * h; ++i) two_level.push_back(i % 3 ? 255 : 0);
  bytes grey_alpha;
  // Alpha falls from 255 to 139 over the 117 pixels, so it never wraps and differs in each one.
  for (int i = 0; i < w * h; ++i) {
    const std::uint8_t v = std::uint8_t(i * 17);
    grey_alpha.insert(grey_alpha.end(), {v, v, v, std::uint8_t(255 - i)});
  }
  struct case_ {
    const char* name;
    bytes source;
    const char* layout;
    int source_depth;
    const char* options;
    int bit_depth, colour_type;  // of the file the other program writes
    const char* letters;
  };
  // The options force the stored type, so that the rows reach different steps of the reader:
  // palette and one-bit expansion, dropping of 16-bit low bytes, and interlace passes. The layout
  // is pasted into the command before the colon, which is why "-endian MSB rgb" can carry an
  // option along.
  const case_ cases[] = {
      {"grey", pattern(w, h, 1), "gray", 8, "-define png:color-type=0", 8, 0, "L"},
      {"rgb", pattern(w, h, 3), "rgb", 8, "-define png:color-type=2", 8, 2, "BGR"},
      {"rgba", pattern(w, h, 4), "rgba", 8, "-define png:color-type=6", 8, 6, "BGRA"},
      {"interlaced", pattern(w, h, 3), "rgb", 8, "-define png:color-type=2 -interlace PNG", 8, 2,
       "BGR"},
      {"palette", few, "rgba", 8, "-define png:format=png8", 8, 3, "BGRA"},
      {"onebit", two_level, "gray", 8, "-define png:color-type=0 -define png:bit-depth=1", 1, 0,
       "L"},
      {"deep", pattern(w, h, 3, 16), "-endian MSB rgb", 16, "-define png:color-type=2", 16, 2,
       "BGR"},
      {"greyalpha", grey_alpha, "rgba", 8, "-define png:color-type=4", 8, 4, "BGRA"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.file(std::string(k.name) + ".png");
    // The skip returns from the whole test, so the remaining cases and the checks after the loop
    // do not run either.
    if (!magick_from_raw(dir, k.source, k.layout, w, h, k.source_depth, k.options, path))
      GTEST_SKIP() << "convert-im6.q16 is not installed";
    keep_seed_file("png", std::string(k.name) + ".png", path);
    // Confirms that the other program really stored the wanted type; otherwise a case could pass
    // without exercising its conversion.
    EXPECT_EQ(std::pair(k.bit_depth, k.colour_type), depth_and_type(path));

    const img::image out = read_image(path);
    ASSERT_EQ(k.letters, letters(out));
    EXPECT_EQ(8, out.bits[0]);
    ASSERT_EQ(w, out.width);
    // The centre is half the size in integer division: 13 / 2 = 6 and 9 / 2 = 4.
    EXPECT_EQ(6, out.center[0]);
    EXPECT_EQ(4, out.center[1]);
    EXPECT_EQ(path, out.path);
    const bool grey = out.channels[1] == 0;
    const bool alpha = out.channels[3] != 0;
    // Colour planes are held as blue, green, red, so 2, 1, 0 yields the red-first order of the
    // other decode.
    const std::vector<int> order = grey    ? std::vector<int>{0}
                                   : alpha ? std::vector<int>{2, 1, 0, 3}
                                           : std::vector<int>{2, 1, 0};
    bytes theirs = magick_decode(dir, path,
                                 grey    ? "gray"
                                 : alpha ? "rgba"
                                         : "rgb",
                                 k.bit_depth == 16 ? 16 : 8, "-endian MSB");
    if (k.bit_depth == 16) {
      // Ours keeps the high byte of every sample, where a rounding to 8 bits might not.
      bytes high;
      // With the most significant byte first, the high bytes are those at even offsets.
      for (std::size_t i = 0; i < theirs.size(); i += 2) high.push_back(theirs[i]);
      theirs = high;
    }
    EXPECT_EQ(theirs, interleave(out, order));
  }
  // The one-bit file holds only 0 and 255, and grey with alpha repeats grey.
  const img::image one = read_image(dir.file("onebit.png"));
  EXPECT_EQ(two_level, one.planes[0]);
  const img::image ga = read_image(dir.file("greyalpha.png"));
  EXPECT_EQ(ga.planes[0], ga.planes[1]);
  EXPECT_EQ(ga.planes[0], ga.planes[2]);
}

TEST(png_write, letters_and_alpha_choose_the_colour_type) {
  temp_dir dir;
  struct case_ {
    std::string letters;
    bool exclude_alpha;
    int colour_type;
    std::vector<int> planes;  // in file order
    const char* layout;       // of the other program's decode
  };
  // The empty layout of "LA" leaves out the comparison with the other program. The last case needs
  // the explicit length 5 to keep the zero inside the string: slot 3 has no letter, hence no alpha
  // is written, and the extra plane in slot 4 is ignored.
  const case_ cases[] = {
      {"BGRA", false, 6, {2, 1, 0, 3}, "rgba"},
      {"BGRA", true, 2, {2, 1, 0}, "rgb"},
      {"BGR", false, 2, {2, 1, 0}, "rgb"},
      {"L", false, 0, {0}, "gray"},
      {"LA", false, 4, {0, 1}, ""},
      {"LA", true, 0, {0}, "gray"},
      {std::string("BGR\0Z", 5), false, 2, {2, 1, 0}, "rgb"},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.letters + (k.exclude_alpha ? " without alpha" : ""));
    // Slots beyond the copied letters stay zero, which marks them as absent.
    std::array<char, 8> l{};
    std::copy(k.letters.begin(), k.letters.end(), l.begin());
    img::image p;
    p.create_like(l, 8, 17, 9);
    for (int c = 0; c < 8; ++c)
      for (std::size_t i = 0; i < p.planes[c].size(); ++i)
        p.planes[c][i] = std::uint8_t(i * 29 + c * 71);
    const std::string path = dir.file("w" + std::to_string(n++) + ".png");
    img::export_options o;
    o.exclude_alpha = k.exclude_alpha;
    img::export_image(p, path.c_str(), nullptr, o);
    keep_seed_file("png", "written" + std::to_string(n) + ".png", path);
    EXPECT_EQ(std::pair(8, k.colour_type), depth_and_type(path));

    const img::image back = read_image(path);
    const bytes file_order = interleave(p, k.planes);
    // Grey with alpha comes back as four planes, the grey repeated in 0 to 2 and the alpha in 3,
    // so the plane numbers used for writing do not fit the picture read.
    if (k.colour_type == 4) {
      EXPECT_EQ(p.planes[0], back.planes[2]);
      EXPECT_EQ(p.planes[1], back.planes[3]);
    } else {
      EXPECT_EQ(file_order, interleave(back, k.planes));
    }
    if (*k.layout) {
      EXPECT_EQ(file_order, magick_decode(dir, path, k.layout));
    }
  }
}

TEST(png_errors, signatures_damage_and_failed_writes) {
  temp_dir dir;
  const std::string short_file = dir.file("short.png");
  // Four correct bytes are still too few, as the reader wants all eight before it calls libpng.
  write_bytes(short_file, {0x89, 'P', 'N', 'G'});
  EXPECT_EQ("io::invalid_signature: Invalid signature",
            message_of([&] { read_image(short_file); }));
  const std::string jpeg = dir.file("jpeg.png");
  // The explicit format overrides the ending, giving a file long enough to hold a signature but
  // with the wrong one.
  img::export_image(picture("L", 4, 4), jpeg.c_str(), "jpg");
  EXPECT_EQ("io::invalid_signature: Invalid signature", message_of([&] { read_image(jpeg); }));
  EXPECT_EQ("io::open_error: No such file or directory",
            message_of([&] { read_image(dir.file("missing.png")); }));
  const std::string none = dir.file("none.png");
  EXPECT_EQ("io::invalid_format: Cannot export an empty image",
            message_of([&] { img::export_image(img::image(), none.c_str()); }));
  // The writer refuses an empty picture before it opens the path, so no file is left behind.
  EXPECT_FALSE(std::filesystem::exists(none));

  const std::string whole = dir.file("whole.png");
  img::export_image(picture("BGRA", 40, 30), whole.c_str());
  const bytes file = read_bytes(whole);
  // A cut file and a damaged header chunk are libpng errors.
  const std::string damaged = dir.file("damaged.png");
  write_bytes(damaged, bytes(file.begin(), file.begin() + file.size() / 2));
  // Only the start is compared, since the rest of the text is libpng's own.
  EXPECT_EQ(0u, message_of([&] { read_image(damaged); }).find("runtime_error: "));
  bytes crc = file;
  // Offset 20 is the top byte of the height. The stored CRC no longer fits, and libpng fails
  // before the reader's size check sees the altered height.
  crc[20] ^= 1;  // inside the header chunk
  write_bytes(damaged, crc);
  EXPECT_EQ("runtime_error: IHDR: CRC error", message_of([&] { read_image(damaged); }));
  bytes huge = file;
  // 1000000 x 1000000 with a valid CRC is still beyond a plane.
  for (int i : {16, 20}) huge[i] = 0x00, huge[i + 1] = 0x0F, huge[i + 2] = 0x42, huge[i + 3] = 0x40;
  // The CRC covers the 4 type bytes and 13 data bytes, offsets 12 to 28, and is stored big-endian
  // at 29. It has to be renewed here, or the CRC error would hide the size check.
  const std::uint32_t c = crc32(0, huge.data() + 12, 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = std::uint8_t(c >> (24 - 8 * i));
  write_bytes(damaged, huge);
  EXPECT_EQ("io::invalid_format: Image too large", message_of([&] { read_image(damaged); }));

  // A text chunk whose length promises 2 GB is skipped, not allocated: the
  // file ends inside it, which is libpng's read error.
  bytes text = file;
  // An end chunk is 12 bytes: length, type and CRC of 4 each, with no data. The rows before it
  // stay whole, so the failure arises in the closing png_read_end.
  text.resize(text.size() - 12);  // drop the end chunk
  text.insert(text.end(), {0x7E, 0, 0, 0, 't', 'E', 'X', 't', 'k', 0});
  write_bytes(damaged, text);
  keep_seed("png", "long_text.png", text);
  EXPECT_EQ("runtime_error: Read Error", message_of([&] { read_image(damaged); }));

  if (std::filesystem::exists("/dev/full")) {
    // Buffered rows fail when the file is flushed and closed.
    EXPECT_EQ("io::write_error: No space left on device",
              message_of([&] { img::export_image(picture("BGR", 64, 64), "/dev/full", "png"); }));
  }
}

TEST(png_paths, non_ascii_names_round_trip) {
  temp_dir dir;
  // The name mixes a three-byte character, a space and a two-byte character in UTF-8.
  const std::string path = dir.file("\xE5\x9B\xBE \xC3\xA9.png");
  img::export_image(picture("L", 3, 2), path.c_str());
  EXPECT_EQ(picture("L", 3, 2).planes[0], read_image(path).planes[0]);
}

}  // namespace
