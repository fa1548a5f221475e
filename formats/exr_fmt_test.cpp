// The EXR reader over fixtures made with the library: parts, layers, windows,
// channel types, header attributes, and damaged or crafted files.
#include "formats/exr_fmt.h"

// Fixtures name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelListAttribute.h>
#include <OpenEXR/ImfChromaticitiesAttribute.h>
#include <OpenEXR/ImfCompressionAttribute.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfEnvmapAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFloatVectorAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfKeyCodeAttribute.h>
#include <OpenEXR/ImfLineOrderAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfPreviewImageAttribute.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringVectorAttribute.h>
#include <OpenEXR/ImfTileDescriptionAttribute.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "formats/exr_test_files.h"
#include "formats/format_objects.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using exr_test::channel_spec;
using exr_test::part_spec;
using exr_test::ramp;

const img::format& exr() { return img::exr_format(); }

float at(const img::image& im, int plane, int x, int y) {
  half h;
  std::memcpy(&h, im.planes[plane].data() + (std::size_t(y) * im.width + x) * 2, 2);
  return h;
}

std::vector<img::layer> layers_of(const std::string& path) {
  std::vector<img::layer> list{{7, 7, "stale"}};
  exr().list_layers(path.c_str(), list);
  return list;
}

img::image read(const std::string& path, const std::string& layer_name = std::string(),
                int kind = 2) {
  img::image im;
  exr().read(im, path.c_str(), img::layer{kind, 1, layer_name});
  return im;
}

std::string read_error(const std::string& path, const std::string& layer_name) {
  try {
    read(path, layer_name);
  } catch (const io::invalid_format& e) {
    return e.message();
  }
  return "no error";
}

channel_spec ch(const char* name, float base, Imf::PixelType type = Imf::HALF) {
  return {name, type, ramp(base)};
}

class exr_read : public ::testing::Test {
 protected:
  exr_test::temp_dir dir;
};

TEST(exr_names, layer_of_channel) {
  const std::pair<const char*, const char*> cases[] = {{"diffuse.R", "diffuse"},
                                                       {"a.b.R", "a.b"},
                                                       {".R", ""},
                                                       {"R", ""},
                                                       {"G", ""},
                                                       {"B", ""},
                                                       {"A", ""},
                                                       {"Z", "Z"},
                                                       {"Y", "Y"},
                                                       {"RY", "RY"},
                                                       {"depth", "depth"},
                                                       {"r", "r"}};
  for (const auto& [channel, layer] : cases)
    EXPECT_EQ(img::exr_layer_of_channel(channel), layer) << channel;
}

TEST(exr_names, uint_false_colour) {
  struct {
    unsigned v;
    int r, g, b;
  } cases[] = {{0, 0, 0, 0},
               {1, 128, 0, 0},
               {2, 0, 128, 0},
               {4, 0, 0, 128},
               {7, 128, 128, 128},
               {8, 64, 0, 0},
               {0xFFFFFF, 255, 255, 255},
               {0xFF000001, 128, 0, 0},
               {1u << 21, 1, 0, 0},
               {1u << 23, 0, 0, 1}};
  for (const auto& c : cases) {
    unsigned char r, g, b;
    img::exr_uint_to_colour(c.v, r, g, b);
    EXPECT_EQ(r, c.r) << c.v;
    EXPECT_EQ(g, c.g) << c.v;
    EXPECT_EQ(b, c.b) << c.v;
  }
}

TEST_F(exr_read, single_part_layers_and_default_read) {
  const std::string path = dir.file("single.exr");
  exr_test::write_parts(path, {{.channels = {ch("A", 0.5f), ch("B", 3), ch("G", 2), ch("R", 1),
                                             ch("Z", 10, Imf::FLOAT), ch("diffuse.B", 6),
                                             ch("diffuse.G", 5), ch("diffuse.R", 4)}}});
  const auto list = layers_of(path);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (img::layer{2, 1, "Z"}));
  EXPECT_EQ(list[1], (img::layer{2, 2, "diffuse"}));

  img::image im = read(path, "", 0);
  EXPECT_EQ(std::string(im.channels.data(), 5), "BGRAZ");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(im.bits[i], 16);
  EXPECT_EQ(im.width, 8);
  EXPECT_EQ(im.height, 6);
  EXPECT_EQ(im.center[0], 4);
  EXPECT_EQ(im.center[1], 3);
  EXPECT_EQ(im.path, path);
  EXPECT_NE(im.modified_time, 0);
  EXPECT_EQ(at(im, 0, 3, 2), 3 + 3 * 0.125f + 0.5f);
  EXPECT_EQ(at(im, 1, 3, 2), 2 + 3 * 0.125f + 0.5f);
  EXPECT_EQ(at(im, 2, 7, 5), 1 + 7 * 0.125f + 1.25f);
  EXPECT_EQ(at(im, 3, 0, 0), 0.5f);
  EXPECT_EQ(at(im, 4, 1, 1), 10.375f);
  EXPECT_EQ(im.metadata.at("channels"),
            "{{A,HALF},{B,HALF},{G,HALF},{R,HALF},{Z,FLOAT},{diffuse.B,HALF},{diffuse.G,HALF},"
            "{diffuse.R,HALF}}");
  EXPECT_EQ(im.metadata.at("dataWindow"), "{{0,0},{7,5}}");
  EXPECT_EQ(im.metadata.at("compression"), "ZIP_COMPRESSION");

  img::image layer = read(path, "diffuse");
  EXPECT_EQ(std::string(layer.channels.data()), "BGR");
  EXPECT_EQ(at(layer, 0, 2, 1), 6 + 0.25f + 0.25f);
  EXPECT_EQ(at(layer, 2, 2, 1), 4 + 0.25f + 0.25f);

  img::image z = read(path, "Z");  // a FLOAT channel alone reads as grey halves
  EXPECT_EQ(std::string(z.channels.data()), "BGR");
  for (int p = 0; p < 3; ++p) EXPECT_EQ(at(z, p, 1, 1), 10.375f);
}

TEST_F(exr_read, default_read_without_alpha_has_three_planes) {
  const std::string path = dir.file("rgb.exr");
  exr_test::write_parts(path, {{.channels = {ch("B", 3), ch("G", 2), ch("R", 1)}}});
  img::image im = read(path, "", 0);
  EXPECT_EQ(std::string(im.channels.data()), "BGR");
  EXPECT_TRUE(im.planes[3].empty());
  EXPECT_TRUE(layers_of(path).empty());
}

TEST_F(exr_read, multi_part_layers) {
  const std::string two = dir.file("two.exr");
  exr_test::write_parts(
      two, {{.name = "beauty", .channels = {ch("R", 1), ch("G", 2), ch("B", 3)}},
            {.name = "normals", .channels = {ch("N.X", 4), ch("N.Y", 5), ch("N.Z", 6)}}});
  EXPECT_EQ(layers_of(two), (std::vector<img::layer>{{2, 1, "normals:N"}}));
  img::image n = read(two, "normals:N");
  EXPECT_EQ(at(n, 2, 1, 0), 4.125f);  // X to red
  EXPECT_EQ(at(n, 1, 1, 0), 5.125f);
  EXPECT_EQ(at(n, 0, 1, 0), 6.125f);
  // The default read shows the first part.
  EXPECT_EQ(at(read(two, "", 0), 2, 0, 0), 1.0f);

  const std::string extra = dir.file("extra.exr");
  exr_test::write_parts(extra,
                        {{.name = "beauty", .channels = {ch("R", 1), ch("G", 2), ch("B", 3)}},
                         {.name = "extra", .channels = {ch("R", 7), ch("G", 8), ch("B", 9)}}});
  EXPECT_EQ(layers_of(extra), (std::vector<img::layer>{{2, 1, "extra:"}}));
  img::image e = read(extra, "extra:");
  EXPECT_EQ(at(e, 2, 0, 0), 7.0f);
  EXPECT_EQ(at(e, 0, 0, 0), 9.0f);
  EXPECT_TRUE(e.planes[3].empty());
  // "beauty:" selects the first part's plain channels.
  EXPECT_EQ(at(read(extra, "beauty:"), 2, 0, 0), 1.0f);

  // Stereo views as parts.
  const std::string stereo = dir.file("stereo.exr");
  exr_test::write_parts(stereo, {{.name = "left",
                                  .channels = {ch("R", 1), ch("G", 2), ch("B", 3)},
                                  .edit = [](Imf::Header& h) { h.setView("left"); }},
                                 {.name = "right",
                                  .channels = {ch("R", 4), ch("G", 5), ch("B", 6)},
                                  .edit = [](Imf::Header& h) { h.setView("right"); }}});
  EXPECT_EQ(layers_of(stereo), (std::vector<img::layer>{{2, 1, "right:"}}));
  EXPECT_EQ(at(read(stereo, "right:"), 2, 0, 0), 4.0f);
  EXPECT_EQ(read(stereo, "right:").metadata.at("view"), "right");
  EXPECT_EQ(at(read(stereo, "", 0), 2, 0, 0), 1.0f);

  const std::string four = dir.file("four.exr");
  exr_test::write_parts(four, {{.name = "a", .channels = {ch("p.R", 1), ch("q.R", 2)}},
                               {.name = "b", .channels = {ch("s.R", 1), ch("t.R", 2)}}});
  EXPECT_EQ(layers_of(four),
            (std::vector<img::layer>{{2, 1, "a:p"}, {2, 2, "a:q"}, {2, 1, "b:s"}, {2, 2, "b:t"}}));
}

TEST_F(exr_read, windows) {
  // The display window is larger than the data window and starts elsewhere; the data window
  // passes its right edge, or lies inside it.
  const std::string path = dir.file("window.exr");
  for (const int right : {12, 8}) {
    exr_test::write_parts(path, {{.display = {Imath::V2i(-2, -1), Imath::V2i(9, 8)},
                                  .data = {Imath::V2i(1, 2), Imath::V2i(right, 4)},
                                  .channels = {ch("R", 1), ch("G", 2), ch("B", 3), ch("A", 4)}}});
    // A reused image must not keep pixels outside the data window.
    img::image im;
    im.create("BGRAZ", 16, 12, 10);
    for (auto& p : im.planes) std::fill(p.begin(), p.end(), 0x3C);
    exr().read(im, path.c_str(), img::layer{});
    ASSERT_EQ(im.width, 12);
    ASSERT_EQ(im.height, 10);
    EXPECT_EQ(std::string(im.channels.data()), "BGRA");
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        const int fx = x - 2, fy = y - 1;
        const bool inside = fx >= 1 && fx <= std::min(9, right) && fy >= 2 && fy <= 4;
        EXPECT_EQ(at(im, 2, x, y), inside ? 1 + fx * 0.125f + fy * 0.25f : 0.0f)
            << x << "," << y << " " << right;
        EXPECT_EQ(at(im, 3, x, y), inside ? 4 + fx * 0.125f + fy * 0.25f : 0.0f)
            << x << "," << y << " " << right;
      }
  }
  img::image layer = read(path, "");
  EXPECT_EQ(std::string(layer.channels.data()), "BGRA");
  EXPECT_EQ(at(layer, 0, 3, 3), 3 + 0.125f + 0.5f);
  EXPECT_EQ(at(layer, 0, 0, 0), 0.0f);

  // A data window beside the display window: nothing is written, no error.
  const std::string apart = dir.file("apart.exr");
  exr_test::write_parts(apart, {{.display = {Imath::V2i(0, 0), Imath::V2i(3, 3)},
                                 .data = {Imath::V2i(10, 10), Imath::V2i(13, 13)},
                                 .channels = {ch("R", 1), ch("G", 2), ch("B", 3)}}});
  for (int kind : {0, 2}) {
    img::image a = read(apart, "", kind);
    EXPECT_EQ(a.width, 4);
    for (int p = 0; p < 3; ++p)
      for (auto byte : a.planes[p]) ASSERT_EQ(byte, 0);
  }
}

TEST_F(exr_read, tiled_and_luminance_files) {
  const std::string tiled = dir.file("tiled.exr");
  exr_test::write_parts(tiled, {{.data = {Imath::V2i(0, 0), Imath::V2i(9, 6)},
                                 .channels = {ch("R", 1), ch("G", 2), ch("B", 3), ch("n.R", 5)},
                                 .tiled = true}});
  img::image t = read(tiled, "", 0);
  EXPECT_EQ(t.width, 8);
  EXPECT_EQ(at(t, 2, 7, 5), 1 + 7 * 0.125f + 1.25f);
  EXPECT_EQ(read(tiled, "n").metadata.at("tiles"), "{4,4,ONE_LEVEL,ROUND_DOWN}");

  // Luminance/chroma: the RGBA interface turns it into RGB.
  const std::string yc = dir.file("yc.exr");
  {
    Imf::RgbaOutputFile out(yc.c_str(), 4, 4, Imf::WRITE_YC);
    std::vector<Imf::Rgba> px(16, Imf::Rgba(0.5f, 0.5f, 0.5f, 1));
    out.setFrameBuffer(px.data(), 1, 4);
    out.writePixels(4);
  }
  img::testing::keep_seed_file("exr", "yc.exr", yc);
  img::image g = read(yc, "", 0);
  EXPECT_EQ(std::string(g.channels.data()), "BGR");
  EXPECT_NEAR(at(g, 1, 2, 2), 0.5f, 0.01f);
  EXPECT_NEAR(at(g, 2, 2, 2), 0.5f, 0.01f);
}

TEST_F(exr_read, default_read_matches_the_rgba_interface) {
  // Float colour, missing green, a data window inside the display window.
  const std::string path = dir.file("float.exr");
  exr_test::write_parts(
      path, {{.display = {Imath::V2i(0, 0), Imath::V2i(9, 7)},
              .data = {Imath::V2i(2, 1), Imath::V2i(6, 5)},
              .channels = {{"R", Imf::FLOAT, [](int x, int y) { return 0.1f * x + 1e-4f * y; }},
                           {"B", Imf::FLOAT, [](int x, int) { return 70000.0f * x; }}}}});
  Imf::RgbaInputFile in(path.c_str());
  std::vector<Imf::Rgba> px(5 * 5);
  in.setFrameBuffer(px.data() - (1 * 5 + 2), 1, 5);
  in.readPixels(1, 5);
  const img::image im = read(path, "", 0);
  for (int y = 1; y <= 5; ++y)
    for (int x = 2; x <= 6; ++x) {
      const Imf::Rgba& p = px[(y - 1) * 5 + (x - 2)];
      EXPECT_EQ(half(at(im, 2, x, y)).bits(), p.r.bits());
      EXPECT_EQ(half(at(im, 1, x, y)).bits(), p.g.bits());
      EXPECT_EQ(half(at(im, 0, x, y)).bits(), p.b.bits());
    }
  EXPECT_EQ(at(im, 2, 0, 0), 0.0f);
}

// The library asks its stream for the offset table entry by entry, for each chunk's header
// and then for its data: rows of 8,000 bytes (below the size read past the stream's buffer),
// 8,800 bytes and 72,000 bytes (more than the buffer holds), stored and compressed, read by
// both roads into one reused image, as the library reads them itself.
TEST_F(exr_read, chunks_of_every_size_against_the_stream_buffer) {
  const std::string path = dir.file("rows.exr");
  img::image im;
  for (const int width : {1000, 1100, 9000})
    for (const auto compression : {Imf::NO_COMPRESSION, Imf::ZIP_COMPRESSION}) {
      const int height = 37;
      const auto value = [width](float base) {
        return [width, base](int x, int y) { return base + float((x * 7 + y * width) % 4093) / 8; };
      };
      exr_test::write_parts_only(path,
                                 {{.display = {Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1)},
                                   .data = {Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1)},
                                   .channels = {{"R", Imf::HALF, value(1)},
                                                {"G", Imf::HALF, value(2)},
                                                {"B", Imf::HALF, value(3)},
                                                {"A", Imf::HALF, value(4)}},
                                   .compression = compression}});
      Imf::RgbaInputFile in(path.c_str());
      std::vector<Imf::Rgba> px(std::size_t(width) * height);
      in.setFrameBuffer(px.data(), 1, width);
      in.readPixels(0, height - 1);
      for (int kind : {0, 2}) {
        exr().read(im, path.c_str(), img::layer{kind, 1, ""});
        ASSERT_EQ(im.width, width);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const Imf::Rgba& p = px[std::size_t(y) * width + x];
            wrong += half(at(im, 2, x, y)).bits() != p.r.bits();
            wrong += half(at(im, 1, x, y)).bits() != p.g.bits();
            wrong += half(at(im, 0, x, y)).bits() != p.b.bits();
            wrong += half(at(im, 3, x, y)).bits() != p.a.bits();
          }
        EXPECT_EQ(wrong, 0) << width << " " << compression << " " << kind;
      }
    }
}

TEST_F(exr_read, named_layer_rules) {
  const std::string path = dir.file("layers.exr");
  std::vector<channel_spec> c = {ch("depth.Y", 2),
                                 ch("depth.Z", 3),
                                 ch("zonly.Z", 4),
                                 ch("low.r", 1),
                                 ch("low.b", 3),
                                 ch("low.a", 0.25f),
                                 ch("long.red", 1),
                                 ch("long.green", 2),
                                 ch("long.blue", 3),
                                 ch("long.alpha", 0.5f),
                                 ch("f.R", 1, Imf::FLOAT),
                                 ch("f.G", 2, Imf::FLOAT),
                                 ch("f.B", 3, Imf::FLOAT),
                                 ch("mix.R", 1),
                                 ch("mix.G", 2, Imf::FLOAT),
                                 ch("uv.u", 1),
                                 ch("uv.v", 2),
                                 ch("odd.p", 1),
                                 ch("odd.q", 2),
                                 ch("x:y", 8),
                                 ch("m.MZ", 6),
                                 ch("m.MX", 5),
                                 {"id.n", Imf::UINT, [](int x, int) { return float(x); }},
                                 {"whole", Imf::UINT, [](int, int) { return 7.0f; }},
                                 {"sub.R", Imf::HALF, ramp(1), 2, 2},
                                 {"sub.G", Imf::HALF, ramp(1), 2, 2}};
  exr_test::write_parts(path, {{.channels = c}});

  img::image d = read(path, "depth");  // missing X reads as 0
  EXPECT_EQ(at(d, 2, 1, 1), 0.0f);
  EXPECT_EQ(at(d, 1, 1, 1), 2.375f);
  EXPECT_EQ(at(d, 0, 1, 1), 3.375f);
  img::image z = read(path, "zonly");
  for (int p = 0; p < 3; ++p) EXPECT_EQ(at(z, p, 0, 0), 4.0f);

  img::image low = read(path, "low");
  EXPECT_EQ(std::string(low.channels.data()), "BGRA");
  EXPECT_EQ(at(low, 2, 0, 0), 1.0f);
  EXPECT_EQ(at(low, 1, 0, 0), 0.0f);
  EXPECT_EQ(at(low, 3, 0, 0), 0.25f);
  img::image lng = read(path, "long");
  EXPECT_EQ(at(lng, 1, 0, 0), 2.0f);
  EXPECT_EQ(at(lng, 3, 0, 0), 0.5f);

  img::image f = read(path, "f");  // float channels become halves
  EXPECT_EQ(f.bits[0], 16);
  EXPECT_EQ(at(f, 0, 2, 0), 3.25f);
  img::image uv = read(path, "uv");
  EXPECT_EQ(std::string(uv.channels.data()), "BGR");
  EXPECT_EQ(at(uv, 1, 0, 0), 2.0f);
  img::image m = read(path, "m");
  EXPECT_EQ(at(m, 2, 0, 0), 5.0f);
  EXPECT_EQ(at(m, 0, 0, 0), 6.0f);
  EXPECT_EQ(at(read(path, "x:y"), 0, 0, 0), 8.0f);  // no part is named "x"

  for (const char* name : {"id", "whole"}) {
    img::image u = read(path, name);
    EXPECT_EQ(u.bits[0], 8) << name;
    unsigned char r, g, b;
    img::exr_uint_to_colour(name[0] == 'i' ? 5 : 7, r, g, b);
    const std::size_t i = name[0] == 'i' ? 5 : 3;
    EXPECT_EQ(u.planes[2][i], r);
    EXPECT_EQ(u.planes[1][i], g);
    EXPECT_EQ(u.planes[0][i], b);
  }

  EXPECT_EQ(read_error(path, "mix"), "Channel type mismatch within a layer");
  EXPECT_EQ(read_error(path, "odd"), "Unsupported layer");
  EXPECT_EQ(read_error(path, "nothing"), "Empty layer");
  EXPECT_EQ(read_error(path, "sub"), "Unsupported sampling rate");
  EXPECT_EQ(read_error(path, ""), "Empty layer");  // no plain R, G, B or A
  // Subsampled channels are never listed.
  for (const auto& l : layers_of(path)) EXPECT_NE(l.name, "sub");

  const std::string uint_rgb = dir.file("uint.exr");
  exr_test::write_parts(uint_rgb, {{.channels = {ch("R", 1, Imf::UINT), ch("G", 1)}}});
  EXPECT_EQ(read_error(uint_rgb, ""), "Unsupported channel type within a layer");
}

TEST_F(exr_read, header_attributes) {
  struct {
    Imf::Rational rate;
    int rate100;
    unsigned word;  // in the packing of the rate
    int subframe, subframe_count;
  } cases[] = {{Imf::Rational(50, 1), 5000, 0x81020304u, 1, 2},
               {Imf::Rational(25, 1), 2500, 0x01028304u, 0, 1},
               {Imf::Rational(30000, 1001), 2997, 0x01020344u, 0, 1},
               {Imf::Rational(60, 1), 6000, 0x01028304u, 1, 2}};
  for (const auto& c : cases) {
    const std::string path = dir.file("attr.exr");
    exr_test::write_parts(
        path, {{.channels = {ch("R", 1), ch("G", 1), ch("B", 1)}, .edit = [&](Imf::Header& h) {
                  Imf::addFramesPerSecond(h, c.rate);
                  Imf::addTimeCode(h,
                                   Imf::TimeCode(c.word, 0x12345678,
                                                 c.rate100 == 5000 ? Imf::TimeCode::TV50_PACKING
                                                                   : Imf::TimeCode::TV60_PACKING));
                  Imf::addKeyCode(h, Imf::KeyCode(1, 2, 3, 4, 5, 4, 64));
                  h.insert("owner.note", Imf::StringAttribute("a{b}"));
                }}});
    for (int kind : {0, 2}) {
      img::image im = read(path, "", kind);
      EXPECT_EQ(im.rate_numerator, c.rate.n);
      EXPECT_EQ(im.rate_denominator, int(c.rate.d));
      EXPECT_EQ(im.timecode.time_and_flags, c.word) << c.rate100;
      EXPECT_EQ(im.timecode.user_data, 0x12345678u);
      EXPECT_EQ(im.timecode.subframe, c.subframe) << c.rate100;
      EXPECT_EQ(im.timecode.subframe_count, c.subframe_count) << c.rate100;
      EXPECT_EQ(im.keycode, img::keycode(1, 2, 3, 4, 5, 4, 64));
      EXPECT_EQ(im.metadata.at("keyCode"), "01 02 000003 0004 05 ppf:4 ppc:64");
      EXPECT_EQ(im.metadata.at("owner.note"), "a{b}");
      EXPECT_EQ(im.frame_number, -1);
    }
  }
}

TEST_F(exr_read, every_attribute_type_from_a_file) {
  const std::string path = dir.file("attributes.exr");
  Imf::ChannelList list;
  list.insert("x", Imf::Channel(Imf::HALF, 2, 1));
  list.insert("y", Imf::Channel(Imf::UINT));
  const std::pair<std::shared_ptr<Imf::Attribute>, const char*> cases[] = {
      {std::make_shared<Imf::IntAttribute>(-7), "-7"},
      {std::make_shared<Imf::FloatAttribute>(0.1f), "0.1000000015"},
      {std::make_shared<Imf::DoubleAttribute>(0.1), "0.1"},
      {std::make_shared<Imf::StringAttribute>("a,b"), "a,b"},
      {std::make_shared<Imf::V2iAttribute>(Imath::V2i(1, 2)), "{1,2}"},
      {std::make_shared<Imf::V2fAttribute>(Imath::V2f(0.5f, 1)), "{0.5,1}"},
      {std::make_shared<Imf::V2dAttribute>(Imath::V2d(0.25, 1)), "{0.25,1}"},
      {std::make_shared<Imf::V3iAttribute>(Imath::V3i(1, 2, 3)), "{1,2,3}"},
      {std::make_shared<Imf::V3fAttribute>(Imath::V3f(1, 2, 0.5f)), "{1,2,0.5}"},
      {std::make_shared<Imf::V3dAttribute>(Imath::V3d(1, 2, 4)), "{1,2,4}"},
      {std::make_shared<Imf::Box2iAttribute>(Imath::Box2i(Imath::V2i(0, 1), Imath::V2i(2, 3))),
       "{{0,1},{2,3}}"},
      {std::make_shared<Imf::Box2fAttribute>(Imath::Box2f(Imath::V2f(0, 1), Imath::V2f(2, 3))),
       "{{0,1},{2,3}}"},
      {std::make_shared<Imf::M33fAttribute>(Imath::M33f()), "{{1,0,0},{0,1,0},{0,0,1}}"},
      {std::make_shared<Imf::M33dAttribute>(Imath::M33d()), "{{1,0,0},{0,1,0},{0,0,1}}"},
      {std::make_shared<Imf::M44fAttribute>(Imath::M44f()),
       "{{1,0,0,0},{0,1,0,0},{0,0,1,0},{0,0,0,1}}"},
      {std::make_shared<Imf::M44dAttribute>(Imath::M44d()),
       "{{1,0,0,0},{0,1,0,0},{0,0,1,0},{0,0,0,1}}"},
      {std::make_shared<Imf::RationalAttribute>(Imf::Rational(30000, 1001)), "30000/1001"},
      {std::make_shared<Imf::CompressionAttribute>(Imf::DWAA_COMPRESSION), "DWAA_COMPRESSION"},
      {std::make_shared<Imf::LineOrderAttribute>(Imf::DECREASING_Y), "DECREASING_Y"},
      {std::make_shared<Imf::EnvmapAttribute>(Imf::ENVMAP_LATLONG), "ENVMAP_LATLONG"},
      {std::make_shared<Imf::ChannelListAttribute>(list), "{{x,HALF/2:1},{y,UINT}}"},
      {std::make_shared<Imf::StringVectorAttribute>(Imf::StringVector{"p", "q"}), "{p,q}"},
      {std::make_shared<Imf::TimeCodeAttribute>(Imf::TimeCode(1, 2, 3, 4, true)),
       "01:02:03:04 df:1 cf:0 f/p:0 bgf0:0 bgf1:0 bgf2:0"},
      {std::make_shared<Imf::KeyCodeAttribute>(Imf::KeyCode(1, 2, 3, 4, 5, 4, 64)),
       "01 02 000003 0004 05 ppf:4 ppc:64"},
      {std::make_shared<Imf::ChromaticitiesAttribute>(Imf::Chromaticities()),
       "{{0.6399999857,0.3300000131},{0.3000000119,0.6000000238},{0.150000006,0.05999999866},"
       "{0.3127000034,0.3289999962}}"},
      {std::make_shared<Imf::TileDescriptionAttribute>(
           Imf::TileDescription(8, 4, Imf::RIPMAP_LEVELS)),
       "{8,4,RIPMAP_LEVELS,ROUND_DOWN}"},
      {std::make_shared<Imf::PreviewImageAttribute>(Imf::PreviewImage(10, 5)),
       "[preview image 10x5]"},
      {std::make_shared<Imf::FloatVectorAttribute>(Imf::FloatVector{1, 2}), "[type floatvector]"},
  };
  exr_test::write_parts(
      path, {{.channels = {ch("R", 1), ch("G", 1), ch("B", 1)}, .edit = [&](Imf::Header& h) {
                for (std::size_t i = 0; i < std::size(cases); ++i)
                  h.insert("owner.a" + std::to_string(i), *cases[i].first);
              }}});
  for (int kind : {0, 2}) {
    const img::image im = read(path, "", kind);
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(im.metadata.at("owner.a" + std::to_string(i)), cases[i].second) << i;
    EXPECT_EQ(im.metadata.at("displayWindow"), "{{0,0},{7,5}}");
    EXPECT_EQ(im.metadata.at("lineOrder"), "INCREASING_Y");
  }
}

// ---- damaged and crafted files --------------------------------------------

std::vector<char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

// Every read of the file ends in an io:: exception.
void expect_io_error(const std::string& path) {
  for (int kind : {0, 2}) {
    img::image im;
    EXPECT_THROW(exr().read(im, path.c_str(), img::layer{kind, 1, ""}), io::exception) << kind;
  }
  // Listing reads only the headers: it may succeed, or fail as io:: too.
  std::vector<img::layer> list;
  try {
    exr().list_layers(path.c_str(), list);
  } catch (const io::exception&) {
  }
}

// A minimal scan-line header with the given windows; no pixel data follows.
std::vector<char> crafted_header(Imath::Box2i display, Imath::Box2i data,
                                 std::int32_t extra_size = -1, const char* extra_type = "opaque",
                                 std::vector<std::uint32_t> extra_words = {}) {
  std::vector<char> b;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
  };
  auto str = [&](const char* s) { b.insert(b.end(), s, s + std::strlen(s) + 1); };
  auto box = [&](const Imath::Box2i& x) { u32(x.min.x), u32(x.min.y), u32(x.max.x), u32(x.max.y); };
  u32(20000630), u32(2);
  str("channels"), str("chlist"), u32(19), str("R"), u32(1), u32(0), u32(1), u32(1), b.push_back(0);
  str("compression"), str("compression"), u32(1), b.push_back(0);
  str("dataWindow"), str("box2i"), u32(16), box(data);
  str("displayWindow"), str("box2i"), u32(16), box(display);
  str("lineOrder"), str("lineOrder"), u32(1), b.push_back(0);
  str("pixelAspectRatio"), str("float"), u32(4), u32(0x3F800000);
  str("screenWindowCenter"), str("v2f"), u32(8), u32(0), u32(0);
  str("screenWindowWidth"), str("float"), u32(4), u32(0x3F800000);
  if (extra_size >= 0) {
    str("blob"), str(extra_type), u32(extra_size);
    for (auto w : extra_words) u32(w);
  }
  b.push_back(0);
  return b;
}

// The header with zip compression (16 rows a chunk) in place of none.
std::vector<char> zip_compressed(std::vector<char> header) {
  const char tag[] = "compression\0compression";
  const auto at = std::search(header.begin(), header.end(), tag, tag + sizeof tag);
  at[sizeof tag + 4] = 3;  // after the attribute's type and its size
  return header;
}

// A deep scan-line file of one sample a pixel, written by the library: R 0.5, A 1 and Z 2
// (the library flattens only deep data with depth).
void write_deep(const std::string& path, int width, int height) {
  Imf::Header h(width, height);
  h.setType(Imf::DEEPSCANLINE);
  h.compression() = Imf::ZIPS_COMPRESSION;
  h.channels().insert("R", Imf::Channel(Imf::HALF));
  h.channels().insert("A", Imf::Channel(Imf::HALF));
  h.channels().insert("Z", Imf::Channel(Imf::FLOAT));
  const std::size_t n = std::size_t(width) * height;
  std::vector<unsigned> counts(n, 1);
  std::vector<half> r(n, half(0.5f)), a(n, half(1.0f));
  std::vector<float> z(n, 2.0f);
  std::vector<half*> rp(n), ap(n);
  std::vector<float*> zp(n);
  for (std::size_t i = 0; i < n; ++i) rp[i] = &r[i], ap[i] = &a[i], zp[i] = &z[i];
  Imf::DeepFrameBuffer fb;
  fb.insertSampleCountSlice(
      Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, 4 * width));
  fb.insert("R", Imf::DeepSlice(Imf::HALF, reinterpret_cast<char*>(rp.data()), sizeof(half*),
                                sizeof(half*) * width, 2));
  fb.insert("A", Imf::DeepSlice(Imf::HALF, reinterpret_cast<char*>(ap.data()), sizeof(half*),
                                sizeof(half*) * width, 2));
  fb.insert("Z", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(zp.data()), sizeof(float*),
                                sizeof(float*) * width, 4));
  Imf::DeepScanLineOutputFile out(path.c_str(), h);
  out.setFrameBuffer(fb);
  out.writePixels(height);
}

// The crafted header of one channel as a single-part deep scan-line header, or left flat, with
// the zero offset table of its uncompressed chunks and no chunks.
std::vector<char> crafted_table(Imath::Box2i display, Imath::Box2i data, bool deep) {
  std::vector<char> b = crafted_header(display, data);
  b.pop_back();  // the end of the header
  auto str = [&](const char* s) { b.insert(b.end(), s, s + std::strlen(s) + 1); };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
  };
  if (deep) {
    b[5] |= 0x08;  // the version word's flag of deep data
    str("type"), str("string"), u32(12);
    b.insert(b.end(), {'d', 'e', 'e', 'p', 's', 'c', 'a', 'n', 'l', 'i', 'n', 'e'});
    str("version"), str("int"), u32(4), u32(1);
  }
  b.push_back(0);
  b.resize(b.size() + 8 * std::size_t(data.max.y - data.min.y + 1), 0);
  return b;
}

// The library flattens a deep part through tables of a sample count and a pointer per channel
// for each pixel; a small damaged file whose window makes those tables larger than the
// picture budget allows is refused by the header check, before the library builds them.
TEST_F(exr_read, deep_parts_whose_sample_tables_pass_the_budget_are_refused) {
  const std::string path = dir.file("deep.exr");
  const Imath::Box2i small(Imath::V2i(0, 0), Imath::V2i(3, 3));
  const Imath::Box2i side_16384(Imath::V2i(0, 0), Imath::V2i(16383, 16383));
  const auto message = [&](int kind) -> std::string {
    img::image im;
    try {
      exr().read(im, path.c_str(), img::layer{kind, 1, ""});
    } catch (const io::invalid_format& e) {
      EXPECT_STREQ(e.name(), path.c_str());
      return e.message();
    } catch (const io::exception& e) {
      return e.message();
    }
    return "read";
  };
  // A data window of 2^28 pixels, at the default budget: a flat part passes the check (and
  // fails in the library for want of chunks), a deep part of one channel does not.
  put(path, crafted_table(small, side_16384, false));
  for (int kind : {0, 2}) EXPECT_NE("Image too large", message(kind)) << kind;
  put(path, crafted_table(small, side_16384, true));
  for (int kind : {0, 2}) EXPECT_EQ("Image too large", message(kind)) << kind;

  // A real deep file of 8 x 6 pixels and three channels needs 48 x 4 table entries.
  write_deep(path, 8, 6);
  img::testing::keep_seed_file("exr", "deep.exr", path);
  for (const auto& [budget, expected] :
       {std::pair{"192", "read"}, std::pair{"191", "Image too large"}}) {
    const img::testing::scoped_environment limit("VKR_MAX_PIXELS", budget);
    for (int kind : {0, 2}) EXPECT_EQ(expected, message(kind)) << budget << " " << kind;
  }
  const img::image flattened = read(path, "", 0);
  EXPECT_EQ(0.5f, at(flattened, 2, 7, 5));
  // A flat file of the same size reads within the lower budget.
  exr_test::write_parts(path, {{.display = {Imath::V2i(0, 0), Imath::V2i(7, 5)},
                                .data = {Imath::V2i(0, 0), Imath::V2i(7, 5)},
                                .channels = {ch("R", 1), ch("A", 2)}}});
  const img::testing::scoped_environment limit("VKR_MAX_PIXELS", "48");
  for (int kind : {0, 2}) EXPECT_EQ("read", message(kind)) << kind;
}

TEST_F(exr_read, damaged_and_crafted_files_give_io_errors) {
  const std::string good = dir.file("good.exr");
  exr_test::write_parts(good, {{.display = {Imath::V2i(0, 0), Imath::V2i(63, 63)},
                                .data = {Imath::V2i(0, 0), Imath::V2i(63, 63)},
                                .channels = {ch("R", 1), ch("G", 2), ch("B", 3)},
                                .compression = Imf::PIZ_COMPRESSION}});
  const auto bytes = bytes_of(good);
  const std::string bad = dir.file("bad.exr");
  for (std::size_t cut : {bytes.size() / 2, bytes.size() - 1, std::size_t(40), std::size_t(7)}) {
    put(bad, std::vector<char>(bytes.begin(), bytes.begin() + cut));
    expect_io_error(bad);
  }
  // Garbage in the pixel data.
  auto noisy = bytes;
  for (std::size_t i = bytes.size() / 2; i < bytes.size(); i += 7) noisy[i] ^= 0x5A;
  put(bad, noisy);
  expect_io_error(bad);

  put(bad, {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0});
  img::image im;
  EXPECT_THROW(exr().read(im, bad.c_str(), img::layer{}), io::invalid_signature);
  EXPECT_THROW(exr().read(im, dir.file("missing.exr").c_str(), img::layer{}), io::open_error);

  const Imath::Box2i small(Imath::V2i(0, 0), Imath::V2i(3, 3));
  struct {
    std::vector<char> file;
    const char* message;
  } crafted[] = {
      // A display window whose planes no image can hold, from a file of 300 bytes.
      {crafted_header({Imath::V2i(0, 0), Imath::V2i(99999, 99999)}, small), "Image too large"},
      {crafted_header({Imath::V2i(5, 0), Imath::V2i(0, 3)}, small), "Invalid display window"},
      {crafted_header(small, {Imath::V2i(0, 5), Imath::V2i(3, 0)}), "Invalid data window"},
      // Thirty million scan lines need an offset table far beyond the file.
      {crafted_header(small, {Imath::V2i(0, 0), Imath::V2i(3, 30000000)}),
       "Chunk table beyond the end of the file"},
      {crafted_header(small, {Imath::V2i(0, 0), Imath::V2i(40000000, 3)}), "Data window too wide"},
      // Two rows whose chunk of 16 zip-compressed rows needs a line buffer of 160 MB (fuzz
      // finding).
      {zip_compressed(crafted_header(small, {Imath::V2i(0, 0), Imath::V2i(4999999, 1)})),
       "Data window too wide"},
      {crafted_header(small, small, 0x7FFFFFF0), "Attribute size beyond the end of the file"},
      // A preview of a million pixels in an attribute of 8 bytes.
      {crafted_header(small, small, 8, "preview", {1000, 1000}), "Invalid preview image size"},
      // Sides whose product times four passes 64 bits (fuzz finding).
      {crafted_header(small, small, 8, "preview", {0xFFFFFFF0u, 0xFFFFFFF0u}),
       "Invalid preview image size"},
      // A text of a billion bytes inside a list of 8 bytes.
      {crafted_header(small, small, 8, "stringvector", {1000000000, 0}), "Invalid attribute size"},
      // A fixed-size value declared longer: the library would read on out of step.
      {crafted_header(small, small, 8, "int", {1, 2}), "Invalid attribute size"},
      // A box of another name, then a text of two gigabytes: the box must be
      // stepped over, or the text's size goes unchecked to the library.
      {crafted_header(small, small, 16, "box2i",
                      {0, 0, 3, 3, 0x64636261, 0x68676665, 0x72747300, 0x00676e69, 0x7FFFFFF0}),
       "Attribute size beyond the end of the file"},
  };
  for (const auto& c : crafted) {
    put(bad, c.file);
    for (int kind : {0, 2}) {
      try {
        exr().read(im, bad.c_str(), img::layer{kind, 1, ""});
        ADD_FAILURE() << c.message;
      } catch (const io::invalid_format& e) {
        EXPECT_STREQ(e.message(), c.message);
        EXPECT_STREQ(e.name(), bad.c_str());
      }
    }
  }
  // A tiled header whose one tile is two million times the window: the library would size
  // its buffers by the tile (fuzz finding).
  {
    std::vector<char> tiled = crafted_header(small, small);
    tiled[5] = 0x02;  // the tiled flag of the version word
    tiled.pop_back();
    const auto add = [&](std::initializer_list<std::uint32_t> words) {
      for (auto v : words)
        for (int i = 0; i < 4; ++i) tiled.push_back(char(v >> (8 * i)));
    };
    for (const char* t : {"tiles", "tiledesc"})
      tiled.insert(tiled.end(), t, t + std::strlen(t) + 1);
    add({9, 8388612, 4});
    tiled.push_back(0);  // one level, rounding down
    tiled.push_back(0);  // the end of the header
    add({0, 0});         // the one chunk's offset
    put(bad, tiled);
    try {
      exr().read(im, bad.c_str(), img::layer{});
      ADD_FAILURE() << "a huge tile was read";
    } catch (const io::invalid_format& e) {
      EXPECT_STREQ(e.message(), "Invalid tile description");
    }
  }
  // The same minimal header with its offset table but no chunks: the library's
  // own error arrives as io::invalid_format.
  auto table = crafted_header(small, small);
  table.resize(table.size() + 4 * 8, 0);
  put(bad, table);
  expect_io_error(bad);
}

// A scan-line file may carry a tile description, which the library ignores. A huge one (here
// 2^31 - 1 rows a tile) once sized the bands of the direct road: hundreds of gigabytes asked
// for a picture of 32 x 40 (fuzz finding). The file must read as it does without it.
TEST_F(exr_read, a_stray_tile_description_in_a_scan_line_file_is_ignored) {
  const auto write = [&](const std::string& path, const char* attribute) {
    exr_test::write_parts_only(
        path, {{.display = {Imath::V2i(0, 0), Imath::V2i(31, 39)},
                .data = {Imath::V2i(0, 0), Imath::V2i(31, 39)},
                .channels = {ch("R", 1), ch("G", 2), ch("B", 3), ch("A", 0.5f, Imf::FLOAT)},
                .edit = [&](Imf::Header& h) {
                  h.insert(attribute, Imf::TileDescriptionAttribute(
                                          Imf::TileDescription(32, 0x7FFFFFFF, Imf::ONE_LEVEL)));
                }}});
  };
  const std::string plain = dir.file("plain.exr"), stray = dir.file("stray.exr");
  write(plain, "tilez");
  // The same bytes but for the name, so that every offset stays where it was.
  write(stray, "tilez");
  auto bytes = bytes_of(stray);
  const auto at_name = std::search(bytes.begin(), bytes.end(), "tilez", "tilez" + 5);
  ASSERT_NE(at_name, bytes.end());
  at_name[4] = 's';
  put(stray, bytes);
  img::testing::keep_seed_file("exr", "stray_tiles.exr", stray);

  const img::image expected = read(plain, "", 0), im = read(stray, "", 0);
  ASSERT_EQ(im.width, 32);
  ASSERT_EQ(im.height, 40);
  for (int p : {0, 1, 2, 3}) {
    ASSERT_TRUE(im.channels[p]) << p;
    EXPECT_TRUE(std::equal(im.planes[p].data(), im.planes[p].data() + im.planes[p].size(),
                           expected.planes[p].data()))
        << p;
  }
}

}  // namespace
