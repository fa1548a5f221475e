// Texts of EXR header attributes, one case per attribute type.
#include "formats/exr_attributes.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelListAttribute.h>
#include <OpenEXR/ImfChromaticitiesAttribute.h>
#include <OpenEXR/ImfCompressionAttribute.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfEnvmapAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFloatVectorAttribute.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfKeyCodeAttribute.h>
#include <OpenEXR/ImfLineOrderAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfOpaqueAttribute.h>
#include <OpenEXR/ImfPreviewImageAttribute.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfStringVectorAttribute.h>
#include <OpenEXR/ImfTileDescriptionAttribute.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using img::exr_attribute_text;

struct text_case {
  std::shared_ptr<Imf::Attribute> attribute;
  const char* text;
};

template <class T>
std::shared_ptr<Imf::Attribute> attr(const T& value) {
  return std::make_shared<Imf::TypedAttribute<T>>(value);
}

TEST(exr_attribute_text, every_type) {
  Imf::ChannelList channels;
  channels.insert("R", Imf::Channel(Imf::HALF));
  channels.insert("A", Imf::Channel(Imf::FLOAT));
  channels.insert("id", Imf::Channel(Imf::UINT));
  channels.insert("c", Imf::Channel(Imf::HALF, 2, 2));
  channels.insert("x", Imf::Channel(Imf::HALF, 2, 1));
  channels.insert("y", Imf::Channel(Imf::HALF, 1, 2));
  Imf::TimeCode tc(1, 2, 3, 4, true);
  Imf::TimeCode flags(23, 59, 58, 29, false, true, true, true, true, true);
  Imf::Chromaticities chroma(Imath::V2f(0.64f, 0.33f), Imath::V2f(0.3f, 0.6f),
                             Imath::V2f(0.15f, 0.06f), Imath::V2f(0.3127f, 0.329f));
  const text_case cases[] = {
      {attr<int>(-7), "-7"},
      {attr<float>(0.1f), "0.1000000015"},
      {attr<float>(1.0f), "1"},
      {attr<float>(0.5f), "0.5"},
      {attr<float>(1e-20f), "9.999999683e-21"},
      {attr<double>(0.1), "0.1"},
      {attr<double>(1234567890123.0), "1.23456789e+12"},
      {attr<std::string>("a{b},c"), "a{b},c"},
      {attr(Imath::V2i(1, -2)), "{1,-2}"},
      {attr(Imath::V2f(0.5f, 2)), "{0.5,2}"},
      {attr(Imath::V2d(0.25, 3)), "{0.25,3}"},
      {attr(Imath::V3i(1, 2, 3)), "{1,2,3}"},
      {attr(Imath::V3f(1, 0.5f, -1)), "{1,0.5,-1}"},
      {attr(Imath::V3d(1, 2, 0.125)), "{1,2,0.125}"},
      {attr(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(1919, 1079))), "{{0,0},{1919,1079}}"},
      {attr(Imath::Box2f(Imath::V2f(-0.5f, 0), Imath::V2f(1, 2))), "{{-0.5,0},{1,2}}"},
      {attr(Imath::M33f()), "{{1,0,0},{0,1,0},{0,0,1}}"},
      {attr(Imath::M33d(1, 2, 3, 4, 5, 6, 7, 8, 9)), "{{1,2,3},{4,5,6},{7,8,9}}"},
      {attr(Imath::M44f()), "{{1,0,0,0},{0,1,0,0},{0,0,1,0},{0,0,0,1}}"},
      {attr(Imath::M44d(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)),
       "{{1,2,3,4},{5,6,7,8},{9,10,11,12},{13,14,15,16}}"},
      {attr(Imf::Rational(24, 1)), "24/1"},
      {attr(Imf::Rational(30000, 1001)), "30000/1001"},
      {attr(Imf::ZIP_COMPRESSION), "ZIP_COMPRESSION"},
      {attr(Imf::DWAB_COMPRESSION), "DWAB_COMPRESSION"},
      {attr(Imf::NO_COMPRESSION), "NO_COMPRESSION"},
      {attr(static_cast<Imf::Compression>(10)), "10"},
      {attr(Imf::INCREASING_Y), "INCREASING_Y"},
      {attr(Imf::RANDOM_Y), "RANDOM_Y"},
      {attr(static_cast<Imf::LineOrder>(3)), "3"},
      {attr(Imf::ENVMAP_CUBE), "ENVMAP_CUBE"},
      {attr(static_cast<Imf::Envmap>(2)), "2"},
      {attr(channels), "{{A,FLOAT},{R,HALF},{c,HALF/2},{id,UINT},{x,HALF/2:1},{y,HALF/1:2}}"},
      {attr(Imf::ChannelList()), "{}"},
      {attr(Imf::StringVector{"a", "b,c", ""}), "{a,b,c,}"},
      {attr(Imf::StringVector()), "{}"},
      {attr(tc), "01:02:03:04 df:1 cf:0 f/p:0 bgf0:0 bgf1:0 bgf2:0"},
      {attr(flags), "23:59:58:29 df:0 cf:1 f/p:1 bgf0:1 bgf1:1 bgf2:1"},
      {attr(Imf::KeyCode(1, 2, 3, 4, 5, 4, 64)), "01 02 000003 0004 05 ppf:4 ppc:64"},
      {attr(chroma),
       "{{0.6399999857,0.3300000131},{0.3000000119,0.6000000238},{0.150000006,0.05999999866},"
       "{0.3127000034,0.3289999962}}"},
      {attr(Imf::TileDescription(64, 32, Imf::MIPMAP_LEVELS, Imf::ROUND_UP)),
       "{64,32,MIPMAP_LEVELS,ROUND_UP}"},
      {attr(Imf::TileDescription(16, 16, Imf::ONE_LEVEL, Imf::ROUND_DOWN)),
       "{16,16,ONE_LEVEL,ROUND_DOWN}"},
      {attr(Imf::PreviewImage(100, 50)), "[preview image 100x50]"},
      {attr(Imf::FloatVector{1.0f}), "[type floatvector]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exr_attribute_text(*c.attribute), c.text) << c.attribute->typeName();
}

TEST(exr_attribute_text, opaque_attribute_of_unknown_type) {
  Imf::OpaqueAttribute opaque("mystery");
  EXPECT_EQ(exr_attribute_text(opaque), "[type mystery]");
}

TEST(exr_attribute_text, standard_header) {
  Imf::Header header(1920, 1080);
  Imf::ChannelList& ch = header.channels();
  for (const char* n : {"R", "G", "B", "A"}) ch.insert(n, Imf::Channel(Imf::HALF));
  EXPECT_EQ(exr_attribute_text(header["dataWindow"]), "{{0,0},{1919,1079}}");
  EXPECT_EQ(exr_attribute_text(header["displayWindow"]), "{{0,0},{1919,1079}}");
  EXPECT_EQ(exr_attribute_text(header["pixelAspectRatio"]), "1");
  EXPECT_EQ(exr_attribute_text(header["screenWindowCenter"]), "{0,0}");
  EXPECT_EQ(exr_attribute_text(header["screenWindowWidth"]), "1");
  EXPECT_EQ(exr_attribute_text(header["lineOrder"]), "INCREASING_Y");
  EXPECT_EQ(exr_attribute_text(header["compression"]), "ZIP_COMPRESSION");
  EXPECT_EQ(exr_attribute_text(header["channels"]), "{{A,HALF},{B,HALF},{G,HALF},{R,HALF}}");
}

}  // namespace
