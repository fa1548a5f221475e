// The EXR writer: header, compression, channel choice, the sRGB decoding
// tables, frame attributes and refusals, checked with the library's reader.
#include "formats/exr_write.h"

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfKeyCodeAttribute.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/exr_fmt.h"
#include "formats/exr_test_files.h"
#include "formats/format_objects.h"
#include "foundation/float_image.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

// Writes small pictures through the format object into a temporary folder and compares what comes
// back with values computed here. Most checks read the file with the library's own classes, so
// that a mistake shared by this system's writer and reader cannot hide; a few go through the
// system's reader to prove the round trip. The fixture supplies the folder and one output path,
// which successive cases in a test overwrite.
const img::format& exr() { return img::exr_format(); }

// A picture whose bytes differ per plane and pixel.
img::image picture(const char* channels, int width = 5, int height = 3) {
  // Bytes wrap at 256: in plane 0, pixel 36 holds 252 and pixel 37 holds 259 - 256 = 3. Planes
  // without storage are passed over by the inner loop.
  img::image im(channels, 8, width, height);
  for (int p = 0; p < 8; ++p)
    for (std::size_t i = 0; i < im.planes[p].size(); ++i)
      im.planes[p][i] = std::uint8_t(40 * p + 7 * i);
  return im;
}

// The header and pixels of a file, copied out so that they outlive the library's reader. Pixel (x,
// y) is at y * width + x.
struct read_back {
  Imf::Header header;
  std::vector<Imf::Rgba> pixels;
  int width = 0;
};

// Takes the data window to start at (0, 0), as the writer makes it, so the size is the maximum
// plus one: 36 gives a width of 37. The vector gets its full size before its address goes to the
// library.
read_back read_rgba(const std::string& path) {
  Imf::RgbaInputFile in(path.c_str());
  read_back r{in.header(), {}, 0};
  const Imath::Box2i w = in.dataWindow();
  r.width = w.max.x + 1;
  r.pixels.resize(std::size_t(r.width) * (w.max.y + 1));
  in.setFrameBuffer(r.pixels.data(), 1, r.width);
  in.readPixels(0, w.max.y);
  return r;
}

// The expected colour for a byte, rounded in the writer's steps from double to float to half. The
// result can therefore be compared for equality, with no tolerance.
float decoded(int byte) {
  const double x = byte / 255.0;
  return half(float(x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4)));
}

class exr_write : public ::testing::Test {
 protected:
  exr_test::temp_dir dir;
  // Initialized from dir, so it must stay declared after it.
  std::string path = dir.file("out.exr");
};

TEST_F(exr_write, header_and_compression) {
  // The first four options have no compression of their own and must all fall back to ZIP.
  const std::pair<int, Imf::Compression> cases[] = {
      {0, Imf::ZIP_COMPRESSION},  {3, Imf::ZIP_COMPRESSION},  {7, Imf::ZIP_COMPRESSION},
      {-1, Imf::ZIP_COMPRESSION}, {1, Imf::NO_COMPRESSION},   {2, Imf::RLE_COMPRESSION},
      {4, Imf::B44A_COMPRESSION}, {5, Imf::DWAA_COMPRESSION}, {6, Imf::DWAB_COMPRESSION}};
  const img::image im = picture("BGRA", 37, 19);
  for (const auto& [option, compression] : cases) {
    img::export_options o;
    o.compression = option;
    exr().write(im, path.c_str(), o);
    const read_back r = read_rgba(path);
    EXPECT_EQ(r.header.compression(), compression) << option;
    EXPECT_EQ(r.header.dataWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(36, 18)));
    EXPECT_EQ(r.header.displayWindow(), r.header.dataWindow());
    EXPECT_EQ(r.header.lineOrder(), Imf::INCREASING_Y);
    EXPECT_EQ(r.header.pixelAspectRatio(), 1.0f);
    EXPECT_EQ(r.header.screenWindowWidth(), 1.0f);
    EXPECT_EQ(r.header.screenWindowCenter(), Imath::V2f(0, 0));
    EXPECT_EQ(r.header.channels().findChannel("A")->type, Imf::HALF);
    // No rate was set on this picture, so the attribute must be absent rather than hold a zero
    // rate.
    EXPECT_EQ(r.header.find("framesPerSecond"), r.header.end());
    // Lossless compressions give the table values back exactly.
    if (option != 4 && option != 5 && option != 6)
      for (int i : {0, 1, 100, 37 * 19 - 1}) {
        // The last index, 37 * 19 - 1 = 702, is the bottom right pixel, which would expose a wrong
        // stride or a lost row.
        EXPECT_EQ(float(r.pixels[i].b), decoded(im.planes[0][i])) << option;
        EXPECT_EQ(float(r.pixels[i].r), decoded(im.planes[2][i])) << option;
        EXPECT_EQ(float(r.pixels[i].a), half(float(im.planes[3][i] / 255.0)));
      }
  }
}

// Bytes 10 and 11 lie on either side of the curve's threshold of 0.04045, at 0.0392 and 0.0431, so
// each branch is tested next to the switch. Bytes 0 and 255 fix the ends at exactly 0 and 1.
TEST_F(exr_write, conversion_tables) {
  img::image im("BGRA", 8, 5, 1);
  const int bytes[] = {0, 10, 11, 128, 255};
  for (int i = 0; i < 5; ++i)
    for (int p = 0; p < 4; ++p) im.planes[p][i] = bytes[i];
  exr().write(im, path.c_str(), {});
  const read_back r = read_rgba(path);
  // The expected values are spelled out rather than taken from decoded; the literal for 128 checks
  // the curve independently of any formula.
  const float colour[] = {0.0f, half(float(10 / 255.0 / 12.92)),
                          half(float(std::pow((11 / 255.0 + 0.055) / 1.055, 2.4))),
                          half(0.2158605f), 1.0f};
  const float alpha[] = {0.0f, half(float(10 / 255.0)), half(float(11 / 255.0)), half(0.5019608f),
                         1.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(float(r.pixels[i].g), colour[i]) << bytes[i];
    EXPECT_EQ(float(r.pixels[i].a), alpha[i]) << bytes[i];
  }
}

// The second case has two planes and still counts as grey, so its second plane must not reach the
// file. The last two differ only in the option, which must drop an alpha that the picture has.
TEST_F(exr_write, channel_choice) {
  struct {
    const char* channels;
    bool exclude_alpha;
    bool grey;
    bool alpha;
  } cases[] = {{"L", false, true, false},
               {"BG", false, true, false},
               {"BGR", false, false, false},
               {"BGRA", false, false, true},
               {"BGRA", true, false, false}};
  for (const auto& c : cases) {
    const img::image im = picture(c.channels);
    img::export_options o;
    o.exclude_alpha = c.exclude_alpha;
    exr().write(im, path.c_str(), o);
    const read_back r = read_rgba(path);
    EXPECT_EQ(r.header.channels().findChannel("A") != nullptr, c.alpha) << c.channels;
    EXPECT_NE(r.header.channels().findChannel("R"), nullptr);
    // The default picture is 5 x 3, hence 15 pixels.
    for (int i = 0; i < 15; ++i) {
      // In a grey file all three channels repeat plane 0; otherwise red comes from plane 2 and
      // green from plane 1.
      const int red_plane = c.grey ? 0 : 2, green_plane = c.grey ? 0 : 1;
      EXPECT_EQ(float(r.pixels[i].r), decoded(im.planes[red_plane][i])) << c.channels;
      EXPECT_EQ(float(r.pixels[i].g), decoded(im.planes[green_plane][i])) << c.channels;
      EXPECT_EQ(float(r.pixels[i].b), decoded(im.planes[0][i])) << c.channels;
    }
  }
}

// 100/2 is exactly fifty and takes TV50 packing although it is not written as 50/1, while 2500/100
// is twenty-five despite its large numerator. The last two rates are not written, yet their
// timecode and key code still must be.
TEST_F(exr_write, frame_attributes) {
  struct {
    int numerator, denominator;
    bool rate_written, tv50;
  } cases[] = {{50, 1, true, true},  {25, 1, true, false}, {2500, 100, true, false},
               {100, 2, true, true}, {0, 0, false, false}, {-24, 1, false, false}};
  for (const auto& c : cases) {
    img::image im = picture("BGR");
    im.rate_numerator = c.numerator;
    im.rate_denominator = c.denominator;
    // Hours 10, field flag set in the packing of the rate.
    const std::uint32_t word = 0x10203012u | (c.tv50 ? 0x80000000u : 0x8000u);
    im.timecode = img::timecode(word, 0xCAFEu);
    im.keycode = img::keycode(1, 2, 345678, 9012, 3, 4, 64);
    exr().write(im, path.c_str(), {});
    Imf::InputFile in(path.c_str());
    const Imf::Header& h = in.header();
    auto* rate = h.findTypedAttribute<Imf::RationalAttribute>("framesPerSecond");
    ASSERT_EQ(rate != nullptr, c.rate_written) << c.numerator;
    if (rate) {
      // The fraction is stored as given, not reduced: 100/2 comes back as 100 and 2.
      EXPECT_EQ(rate->value().n, c.numerator);
      EXPECT_EQ(int(rate->value().d), c.denominator);
    }
    auto* tc = h.findTypedAttribute<Imf::TimeCodeAttribute>("timeCode");
    ASSERT_NE(tc, nullptr);
    // This catches a wrong packing: the flag is at bit 31 for TV50 and bit 15 for TV60, and under
    // the other packing that bit has a different meaning.
    EXPECT_TRUE(tc->value().fieldPhase()) << c.numerator;
    EXPECT_EQ(tc->value().hours(), 10);
    EXPECT_EQ(tc->value().userData(), 0xCAFEu);
    auto* kc = h.findTypedAttribute<Imf::KeyCodeAttribute>("keyCode");
    ASSERT_NE(kc, nullptr);
    EXPECT_EQ(kc->value().prefix(), 345678);

    // Read back at the same rate, the timecode keeps its word.
    if (c.rate_written) {
      img::image back;
      exr().read(back, path.c_str(), img::layer{});
      EXPECT_EQ(back.timecode.time_and_flags, word) << c.numerator;
      EXPECT_EQ(back.keycode, im.keycode);
    }
  }
}

// The timecode is left at its default. Neither key code may make the export fail: write returns
// normally and only the attribute is missing.
TEST_F(exr_write, invalid_timecode_and_keycode_are_left_out) {
  for (const img::keycode& kc : {img::keycode(), img::keycode(1, 2, 3, 4, 5, 4, 19)}) {
    img::image im = picture("BGR");
    im.keycode = kc;
    exr().write(im, path.c_str(), {});
    Imf::InputFile in(path.c_str());
    EXPECT_EQ(in.header().find("timeCode"), in.header().end());
    EXPECT_EQ(in.header().find("keyCode"), in.header().end());
  }
}

TEST_F(exr_write, refusals_touch_no_file) {
  // One case for each reason: no channels at all, a width of zero, and planes of 16 bits, which
  // pass the size check and fail on the depth.
  const std::pair<img::image, const char*> cases[] = {
      {img::image(), "Cannot export an empty image"},
      {img::image("BGR", 8, 0, 4), "Cannot export an empty image"},
      {img::image("BGR", 16, 4, 4), "Only 8-bit images can be exported"},
  };
  for (const auto& [im, message] : cases) {
    try {
      exr().write(im, path.c_str(), {});
      // Reached only when write did not throw.
      ADD_FAILURE() << message;
    } catch (const io::invalid_format& e) {
      EXPECT_STREQ(e.message(), message);
      EXPECT_STREQ(e.name(), path.c_str());
    }
    // The path is never written in this test, so a file here would mean that the output was opened
    // before the checks.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // This picture passes the checks and fails on opening instead; the error must leave exr_guard
  // with its type unchanged, not as invalid_format.
  EXPECT_THROW(exr().write(picture("BGR"), dir.file("no/such/folder.exr").c_str(), {}),
               io::open_error);
}

TEST_F(exr_write, round_trip_through_the_reader_with_a_non_ascii_path) {
  // The escapes are UTF-8 for one two-byte and one three-byte character.
  const std::string p = dir.file("bild_\xC3\xA4\xE2\x82\xAC.exr");
  img::image im = picture("BGRA", 9, 7);
  exr().write(im, p.c_str(), {});
  img::testing::keep_seed_file("exr", "written.exr", p);
  img::image back;
  exr().read(back, p.c_str(), img::layer{});
  EXPECT_EQ(std::string(back.channels.data()), "BGRA");
  EXPECT_EQ(back.width, 9);
  EXPECT_EQ(back.path, p);
  // A 9 x 7 picture has 63 pixels, so 62 is the last.
  for (int i : {0, 30, 62}) {
    half h;
    // The reader's planes are raw bytes with two per half, so sample i starts at byte 2 * i;
    // copying avoids reading a half through a byte pointer.
    std::memcpy(&h, back.planes[2].data() + 2 * i, 2);
    EXPECT_EQ(float(h), decoded(im.planes[2][i]));
  }
}

TEST_F(exr_write, float_picture_as_halves) {
  for (bool with_alpha : {false, true}) {
    img::float_image f;
    f.create(3, 2, with_alpha);
    // Chosen for the edges of a half: 1e-5 is below its smallest normal value, 70000 is above its
    // largest, -2.5 must keep its sign, and 0.1 has to be rounded.
    const float values[] = {0.0f, 0.25f, 1e-5f, 70000.0f, -2.5f, 0.1f};
    for (int i = 0; i < 6; ++i) {
      f.planes[0][i] = values[i];
      f.planes[1][i] = values[5 - i];
      f.planes[2][i] = values[i] * 2;
      if (with_alpha) f.planes[3][i] = 0.5f;
    }
    f.rate_numerator = 24;
    f.rate_denominator = 1;
    exr().write_float(f, path.c_str(), {});
    const read_back r = read_rgba(path);
    EXPECT_EQ(r.header.channels().findChannel("A") != nullptr, with_alpha);
    EXPECT_NE(r.header.find("framesPerSecond"), r.header.end());
    for (int i = 0; i < 6; ++i) {
      // Bit patterns are compared, so rounding, signs and infinities must all match exactly.
      EXPECT_EQ(r.pixels[i].b.bits(), half(values[i]).bits());
      EXPECT_EQ(r.pixels[i].g.bits(), half(values[5 - i]).bits());
      EXPECT_EQ(r.pixels[i].r.bits(), half(values[i] * 2).bits());
    }
    EXPECT_TRUE(r.pixels[3].b.isInfinity());  // too large for a half
    // Also run for the picture without alpha, where excluding it must change nothing.
    img::export_options no_alpha;
    no_alpha.exclude_alpha = true;
    exr().write_float(f, path.c_str(), no_alpha);
    EXPECT_EQ(read_rgba(path).header.channels().findChannel("A"), nullptr);
  }
  // A float picture that was never created has no pixels and must be refused before a file
  // appears.
  img::float_image empty;
  EXPECT_THROW(exr().write_float(empty, dir.file("empty.exr").c_str(), {}), io::invalid_format);
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.exr")));
}

}  // namespace
