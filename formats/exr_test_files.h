// Test helpers for the EXR format: a temporary folder and fixture files made
// with the library's own writers.
#pragma once

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledOutputPart.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/test_files.h"

namespace exr_test {

using img::testing::temp_dir;

// One channel of a fixture: its name, type and sampling, and the value of each
// pixel (x, y) of the data window, in the file's coordinates.
struct channel_spec {
  std::string name;
  Imf::PixelType type = Imf::HALF;
  std::function<float(int x, int y)> value;
  int x_sampling = 1, y_sampling = 1;
};

struct part_spec {
  std::string name;  // empty: no "name" attribute
  Imath::Box2i display{Imath::V2i(0, 0), Imath::V2i(7, 5)};
  Imath::Box2i data{Imath::V2i(0, 0), Imath::V2i(7, 5)};
  std::vector<channel_spec> channels;
  Imf::Compression compression = Imf::ZIP_COMPRESSION;
  bool tiled = false;
  std::function<void(Imf::Header&)> edit;  // extra attributes
};

// A value that differs per channel and pixel and is exact in half.
inline std::function<float(int, int)> ramp(float base) {
  return [base](int x, int y) { return base + x * 0.125f + y * 0.25f; };
}

// Writes the parts as one file: a single-part file for one unnamed part, else
// a multi-part file. Each fixture also seeds the fuzz corpus.
inline void write_parts_only(const std::string& path, const std::vector<part_spec>& parts) {
  std::vector<Imf::Header> headers;
  for (const auto& p : parts) {
    Imf::Header h(p.display, p.data, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                  p.compression);
    if (!p.name.empty()) h.setName(p.name);
    for (const auto& c : p.channels)
      h.channels().insert(c.name, Imf::Channel(c.type, c.x_sampling, c.y_sampling));
    if (p.tiled) {
      h.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
      h.setType(Imf::TILEDIMAGE);
    } else {
      h.setType(Imf::SCANLINEIMAGE);
    }
    if (p.edit) p.edit(h);
    headers.push_back(h);
  }
  Imf::MultiPartOutputFile file(path.c_str(), headers.data(), static_cast<int>(headers.size()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& p = parts[i];
    const int w = p.data.max.x - p.data.min.x + 1, h = p.data.max.y - p.data.min.y + 1;
    std::vector<std::vector<char>> store;
    Imf::FrameBuffer fb;
    for (const auto& c : p.channels) {
      const int cw = w / c.x_sampling, ch = h / c.y_sampling;
      const std::size_t sample = c.type == Imf::HALF ? 2 : 4;
      store.emplace_back(std::size_t(cw) * ch * sample);
      char* base = store.back().data();
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
          const float v = c.value(p.data.min.x + x * c.x_sampling, p.data.min.y + y * c.y_sampling);
          char* at = base + (std::size_t(y) * cw + x) * sample;
          if (c.type == Imf::HALF) {
            const half hv(v);
            std::memcpy(at, &hv, 2);
          } else if (c.type == Imf::FLOAT) {
            std::memcpy(at, &v, 4);
          } else {
            const unsigned u = static_cast<unsigned>(v);
            std::memcpy(at, &u, 4);
          }
        }
      char* origin = base - (p.data.min.x / c.x_sampling) * std::ptrdiff_t(sample) -
                     (p.data.min.y / c.y_sampling) * std::ptrdiff_t(sample) * cw;
      fb.insert(c.name, Imf::Slice(c.type, origin, sample, std::ptrdiff_t(sample) * cw,
                                   c.x_sampling, c.y_sampling));
    }
    if (p.tiled) {
      Imf::TiledOutputPart out(file, static_cast<int>(i));
      out.setFrameBuffer(fb);
      out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    } else {
      Imf::OutputPart out(file, static_cast<int>(i));
      out.setFrameBuffer(fb);
      out.writePixels(h);
    }
  }
}

inline void write_parts(const std::string& path, const std::vector<part_spec>& parts) {
  write_parts_only(path, parts);
  img::testing::keep_seed_file("exr", path.substr(path.find_last_of('/') + 1), path);
}

}  // namespace exr_test
