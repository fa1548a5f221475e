// Texts of EXR header attributes: compact, braces around compound values,
// library enumerations by their library names.
#include "formats/exr_attributes.h"

#include <OpenEXR/ImfAttribute.h>
#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelListAttribute.h>
#include <OpenEXR/ImfChromaticitiesAttribute.h>
#include <OpenEXR/ImfCompressionAttribute.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfEnvmapAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfKeyCodeAttribute.h>
#include <OpenEXR/ImfLineOrderAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfPreviewImageAttribute.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfStringVectorAttribute.h>
#include <OpenEXR/ImfTileDescriptionAttribute.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <charconv>
#include <cstdio>
#include <iterator>

namespace img {
namespace {

// "%d", "%u" and "%.10g" in the "C" locale whatever the process locale is.
void append(std::string& out, int v) {
  char buf[16];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
void append(std::string& out, unsigned v) {
  char buf[16];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
void append(std::string& out, double v) {
  char buf[40];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10).ptr);
}
void append(std::string& out, float v) { append(out, static_cast<double>(v)); }

template <class V>
void append_vec2(std::string& out, const V& v) {
  out += '{';
  append(out, v.x);
  out += ',';
  append(out, v.y);
  out += '}';
}

template <class V>
void append_vec3(std::string& out, const V& v) {
  out += '{';
  append(out, v.x);
  out += ',';
  append(out, v.y);
  out += ',';
  append(out, v.z);
  out += '}';
}

template <class B>
void append_box(std::string& out, const B& b) {
  out += '{';
  append_vec2(out, b.min);
  out += ',';
  append_vec2(out, b.max);
  out += '}';
}

template <int N, class M>
void append_matrix(std::string& out, const M& m) {
  out += '{';
  for (int r = 0; r < N; ++r) {
    if (r) out += ',';
    out += '{';
    for (int c = 0; c < N; ++c) {
      if (c) out += ',';
      append(out, m[r][c]);
    }
    out += '}';
  }
  out += '}';
}

template <size_t N>
void append_enum(std::string& out, int value, const char* const (&names)[N]) {
  if (value >= 0 && static_cast<size_t>(value) < N)
    out += names[value];
  else
    append(out, value);
}

const char* const compression_names[] = {"NO_COMPRESSION",  "RLE_COMPRESSION",  "ZIPS_COMPRESSION",
                                         "ZIP_COMPRESSION", "PIZ_COMPRESSION",  "PXR24_COMPRESSION",
                                         "B44_COMPRESSION", "B44A_COMPRESSION", "DWAA_COMPRESSION",
                                         "DWAB_COMPRESSION"};
const char* const line_order_names[] = {"INCREASING_Y", "DECREASING_Y", "RANDOM_Y"};
const char* const pixel_type_names[] = {"UINT", "HALF", "FLOAT"};
const char* const level_mode_names[] = {"ONE_LEVEL", "MIPMAP_LEVELS", "RIPMAP_LEVELS"};
const char* const rounding_names[] = {"ROUND_DOWN", "ROUND_UP"};
const char* const envmap_names[] = {"ENVMAP_LATLONG", "ENVMAP_CUBE"};

void append_channel(std::string& out, const Imf::Channel& ch) {
  append_enum(out, static_cast<int>(ch.type), pixel_type_names);
  if (ch.xSampling != 1 || ch.ySampling != 1) {
    out += '/';
    append(out, ch.xSampling);
  }
  if (ch.ySampling != ch.xSampling) {
    out += ':';
    append(out, ch.ySampling);
  }
}

template <class T>
const T* as(const Imf::Attribute& a) {
  auto* t = dynamic_cast<const Imf::TypedAttribute<T>*>(&a);
  return t ? &t->value() : nullptr;
}

}  // namespace

std::string exr_attribute_text(const Imf::Attribute& a) {
  std::string out;
  if (auto* v = as<int>(a)) {
    append(out, *v);
  } else if (auto* v = as<float>(a)) {
    append(out, *v);
  } else if (auto* v = as<double>(a)) {
    append(out, *v);
  } else if (auto* v = as<std::string>(a)) {
    out = *v;
  } else if (auto* v = as<Imath::V2i>(a)) {
    append_vec2(out, *v);
  } else if (auto* v = as<Imath::V2f>(a)) {
    append_vec2(out, *v);
  } else if (auto* v = as<Imath::V2d>(a)) {
    append_vec2(out, *v);
  } else if (auto* v = as<Imath::V3i>(a)) {
    append_vec3(out, *v);
  } else if (auto* v = as<Imath::V3f>(a)) {
    append_vec3(out, *v);
  } else if (auto* v = as<Imath::V3d>(a)) {
    append_vec3(out, *v);
  } else if (auto* v = as<Imath::Box2i>(a)) {
    append_box(out, *v);
  } else if (auto* v = as<Imath::Box2f>(a)) {
    append_box(out, *v);
  } else if (auto* v = as<Imath::M33f>(a)) {
    append_matrix<3>(out, *v);
  } else if (auto* v = as<Imath::M33d>(a)) {
    append_matrix<3>(out, *v);
  } else if (auto* v = as<Imath::M44f>(a)) {
    append_matrix<4>(out, *v);
  } else if (auto* v = as<Imath::M44d>(a)) {
    append_matrix<4>(out, *v);
  } else if (auto* v = as<Imf::Rational>(a)) {
    append(out, v->n);
    out += '/';
    append(out, v->d);
  } else if (auto* v = as<Imf::Compression>(a)) {
    append_enum(out, static_cast<int>(*v), compression_names);
  } else if (auto* v = as<Imf::LineOrder>(a)) {
    append_enum(out, static_cast<int>(*v), line_order_names);
  } else if (auto* v = as<Imf::Envmap>(a)) {
    append_enum(out, static_cast<int>(*v), envmap_names);
  } else if (auto* v = as<Imf::ChannelList>(a)) {
    out += '{';
    for (auto it = v->begin(); it != v->end(); ++it) {
      if (it != v->begin()) out += ',';
      out += '{';
      out += it.name();
      out += ',';
      append_channel(out, it.channel());
      out += '}';
    }
    out += '}';
  } else if (auto* v = as<Imf::StringVector>(a)) {
    out += '{';
    for (size_t i = 0; i < v->size(); ++i) {
      if (i) out += ',';
      out += (*v)[i];
    }
    out += '}';
  } else if (auto* v = as<Imf::TimeCode>(a)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d df:%d cf:%d f/p:%d bgf0:%d bgf1:%d bgf2:%d",
                  v->hours(), v->minutes(), v->seconds(), v->frame(), int(v->dropFrame()),
                  int(v->colorFrame()), int(v->fieldPhase()), int(v->bgf0()), int(v->bgf1()),
                  int(v->bgf2()));
    out = buf;
  } else if (auto* v = as<Imf::KeyCode>(a)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02d %02d %06d %04d %02d ppf:%d ppc:%d", v->filmMfcCode(),
                  v->filmType(), v->prefix(), v->count(), v->perfOffset(), v->perfsPerFrame(),
                  v->perfsPerCount());
    out = buf;
  } else if (auto* v = as<Imf::Chromaticities>(a)) {
    out += '{';
    append_vec2(out, v->red);
    out += ',';
    append_vec2(out, v->green);
    out += ',';
    append_vec2(out, v->blue);
    out += ',';
    append_vec2(out, v->white);
    out += '}';
  } else if (auto* v = as<Imf::TileDescription>(a)) {
    out += '{';
    append(out, v->xSize);
    out += ',';
    append(out, v->ySize);
    out += ',';
    append_enum(out, static_cast<int>(v->mode), level_mode_names);
    out += ',';
    append_enum(out, static_cast<int>(v->roundingMode), rounding_names);
    out += '}';
  } else if (auto* v = as<Imf::PreviewImage>(a)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[preview image %ux%u]", v->width(), v->height());
    out = buf;
  } else {
    out = "[type ";
    out += a.typeName();
    out += ']';
  }
  return out;
}

}  // namespace img
