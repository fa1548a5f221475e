// The EXR reader: the first part's colour through the library's RGBA interface,
// or one named layer of one part channel by channel, into 16-bit half planes.
#include "formats/exr_fmt.h"

#include <OpenEXR/IexBaseExc.h>
#include <OpenEXR/IexErrnoExc.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfKeyCodeAttribute.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <OpenEXR/ImfVersion.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "formats/exr_attributes.h"
#include "formats/exr_check.h"
#include "formats/exr_io.h"
#include "formats/format_objects.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/swizzle.h"

namespace img {

namespace {

const exr_fmt the_exr_format;

// Rows and columns of the file that the image shows: the display window
// clipped to the data window; empty when they do not meet.
struct visible_area {
  int x0, x1, y0, y1;
  bool empty() const { return x0 > x1 || y0 > y1; }
};

visible_area intersect(const Imath::Box2i& d, const Imath::Box2i& w) {
  return {std::max(d.min.x, w.min.x), std::min(d.max.x, w.max.x), std::max(d.min.y, w.min.y),
          std::min(d.max.y, w.max.y)};
}

// Reads rows y0..y1 of the data window in bands whose buffers stay within the
// budget, so that a tall data window never becomes one huge allocation. A band
// is a multiple of 256 rows when it can be, so that chunks are decoded once.
template <class Read>
void for_each_band(int y0, int y1, std::int64_t row_bytes, Read&& read) {
  std::int64_t rows =
      std::max<std::int64_t>(1, exr_band_budget / std::max<std::int64_t>(1, row_bytes));
  if (rows >= 256) rows -= rows % 256;
  for (std::int64_t y = y0; y <= y1; y += rows)
    read(static_cast<int>(y), static_cast<int>(std::min<std::int64_t>(y1, y + rows - 1)));
}

// The address that the library indexes as base + x * x_stride + y * y_stride,
// for a buffer whose first sample is pixel (x0, y0) and whose rows hold width samples.
char* slice_base(void* buffer, int x0, int y0, std::int64_t width, std::int64_t sample) {
  return reinterpret_cast<char*>(reinterpret_cast<std::intptr_t>(buffer) -
                                 (std::int64_t(y0) * width + x0) * sample);
}

std::uint16_t* plane16(image& im, int i) {
  return reinterpret_cast<std::uint16_t*>(im.planes[i].data());
}

// Makes the image at the display window's size; when the data window does not
// cover it, the planes are cleared, so that a reused image keeps no old pixels.
void make_image(image& out, const char* path, const Imath::Box2i& d, const visible_area& a,
                int bits) {
  const int width = d.max.x - d.min.x + 1, height = d.max.y - d.min.y + 1;
  out.create("BGR", bits, width, height);
  if (a.empty() || a.x0 != d.min.x || a.x1 != d.max.x || a.y0 != d.min.y || a.y1 != d.max.y)
    for (int i = 0; i < 3; ++i) fill_plane(out.planes[i], 0);
  out.set_path(path);
  out.center[0] = width / 2;
  out.center[1] = height / 2;
}

void add_plane16(image& out, int i, char letter) {
  out.channels[i] = letter;
  out.bits[i] = 16;
  out.planes[i].assign(std::size_t(out.width) * out.height * 2, 0);
}

void exr_header_to_image(const Imf::Header& h, image& out) {
  int fps100 = 0;
  if (auto* a = h.findTypedAttribute<Imf::RationalAttribute>("framesPerSecond")) {
    const Imf::Rational& r = a->value();
    out.rate_numerator = r.n;
    out.rate_denominator = static_cast<std::int32_t>(r.d);
    // Rounded hundredths; a rate that cannot give them counts as none.
    if (r.d > 0 && r.d <= INT32_MAX) {
      std::int64_t d = r.d, v = (d / 2 + std::int64_t(r.n) * 100) / d;
      if (v >= INT32_MIN && v <= INT32_MAX) fps100 = static_cast<int>(v);
    }
  }
  if (auto* a = h.findTypedAttribute<Imf::TimeCodeAttribute>("timeCode")) {
    const Imf::TimeCode& t = a->value();
    const auto packing = fps100 == 5000 ? Imf::TimeCode::TV50_PACKING : Imf::TimeCode::TV60_PACKING;
    out.timecode = img::timecode(t.timeAndFlags(packing), t.userData());
    out.timecode.set_rate(fps100);
  }
  if (auto* a = h.findTypedAttribute<Imf::KeyCodeAttribute>("keyCode")) {
    const Imf::KeyCode& k = a->value();
    out.keycode = img::keycode(k.filmMfcCode(), k.filmType(), k.prefix(), k.count(), k.perfOffset(),
                               k.perfsPerFrame(), k.perfsPerCount());
  }
  for (auto it = h.begin(); it != h.end(); ++it)
    out.metadata[it.name()] = exr_attribute_text(it.attribute());
}

// ---- default read ------------------------------------------------------------

// Whether the colour of the channels is luminance/chroma, which only the RGBA interface
// turns into red, green and blue.
bool exr_is_not_rgba(const Imf::ChannelList& ch) {
  return ch.findChannel("Y") || ch.findChannel("RY") || ch.findChannel("BY");
}

// Whether the library reads the part as tiles. A scan-line file may carry a tile description,
// which the library ignores and which must not size the bands (fuzz finding).
bool read_as_tiles(const Imf::InputFile& in) {
  if (Imf::isTiled(in.version())) return true;
  const Imf::Header& h = in.header();
  return Imf::isMultiPart(in.version()) && h.hasType() && Imf::isTiled(h.type());
}

// Scan lines that the library compresses together (the rows of a tile in tiled files): a band
// of rows that is a multiple of them decodes every chunk once.
int rows_per_chunk(const Imf::Header& h, bool tiles) {
  if (tiles && h.hasTileDescription())
    return std::max(1, static_cast<int>(h.tileDescription().ySize));
  switch (h.compression()) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
      return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
      return 32;
    case Imf::DWAB_COMPRESSION:
      return 256;
    default:
      return 1;
  }
}

// Rows of a band of the direct road: whole chunks, about 4 MiB of band buffer, and at least
// two chunks for each of the library's workers so that they all decode at once; never more
// rows than the window has.
int band_rows(const Imf::InputFile& in, std::int64_t row_bytes) {
  const Imf::Header& h = in.header();
  const std::int64_t chunk = rows_per_chunk(h, read_as_tiles(in));
  std::int64_t chunks = std::max<std::int64_t>(
      1, (std::int64_t(1) << 22) / std::max<std::int64_t>(1, row_bytes * chunk));
  chunks = std::max<std::int64_t>(chunks, 2 * Imf::globalThreadCount());
  const std::int64_t limit =
      std::max<std::int64_t>(chunk, exr_band_budget / std::max<std::int64_t>(1, row_bytes));
  const std::int64_t window = std::int64_t(h.dataWindow().max.y) - h.dataWindow().min.y + 1;
  return static_cast<int>(std::clamp<std::int64_t>(std::min(chunks * chunk, window), 1, limit));
}

// Sets the bytes of a plane of `sample` bytes per pixel that the data window w leaves
// uncovered inside the display window d to 0; the rest is overwritten by the read.
void clear_uncovered(plane_data& plane, const Imath::Box2i& d, const Imath::Box2i& w,
                     std::size_t sample) {
  const std::size_t width = std::size_t(d.max.x - d.min.x + 1);
  const std::size_t row = width * sample;
  const std::size_t top = std::size_t(w.min.y - d.min.y),
                    bottom = std::size_t(w.max.y - d.min.y) + 1;
  const std::size_t left = std::size_t(w.min.x - d.min.x) * sample;
  const std::size_t right = std::size_t(w.max.x - d.min.x + 1) * sample;
  std::uint8_t* p = plane.data();
  std::memset(p, 0, top * row);
  std::memset(p + bottom * row, 0, plane.size() - bottom * row);
  if (left > 0 || right < row)
    for (std::size_t y = top; y < bottom; ++y) {
      std::memset(p + y * row, 0, left);
      std::memset(p + y * row + right, 0, row - right);
    }
}

// The direct road of the default read: a file whose colour is plain R, G, B (and A)
// channels, not luminance/chroma, and whose data window lies inside the display window is
// read without the RGBA interface's temporary image, Z with it. The RGBA interface would give
// the same halves (it fills missing colour with 0 and converts other types the same way).
// Half colour goes through band buffers of interleaved RGBA pixels, the layout that the
// library fills on its fast path, split into the planes while in the cache; float channels
// through float band buffers converted with the library's rounding; other channels straight
// into the planes. Returns false, having read nothing, for other files.
bool read_default_direct(image& out, const char* path, exr_input& file) {
  Imf::InputFile in(file.stream(), Imf::globalThreadCount());
  const Imf::Header& h = in.header();
  const Imath::Box2i d = h.displayWindow(), w = h.dataWindow();
  const Imf::ChannelList& ch = h.channels();
  if (exr_is_not_rgba(ch)) return false;
  if (w.min.x < d.min.x || w.min.y < d.min.y || w.max.x > d.max.x || w.max.y > d.max.y)
    return false;
  const int width = d.max.x - d.min.x + 1, height = d.max.y - d.min.y + 1;
  const Imf::Channel* alpha = ch.findChannel("A");
  const Imf::Channel* z = ch.findChannel("Z");
  // All planes at once, so that a reused image keeps the storage of each: the read
  // overwrites what the data window covers, and only the rest is cleared.
  out.create_like_for_overwrite({'B', 'G', 'R', alpha ? 'A' : '\0', z ? 'Z' : '\0'}, 16, width,
                                height);
  for (int p = 0; p < 5; ++p)
    if (out.channels[p]) clear_uncovered(out.planes[p], d, w, 2);
  out.set_path(path);
  out.center[0] = width / 2;
  out.center[1] = height / 2;
  exr_header_to_image(h, out);

  // The channels of the read, each with its plane.
  struct channel_plane {
    const char* name;
    int plane;
    const Imf::Channel* channel;
  };
  std::vector<channel_plane> all = {
      {"R", 2, ch.findChannel("R")}, {"G", 1, ch.findChannel("G")}, {"B", 0, ch.findChannel("B")}};
  if (alpha) all.push_back({"A", 3, alpha});
  if (z) all.push_back({"Z", 4, z});
  const bool colour_half = all[0].channel && all[1].channel && all[2].channel &&
                           std::all_of(all.begin(), all.begin() + (alpha ? 4 : 3),
                                       [](auto& c) { return c.channel->type == Imf::HALF; });
  const std::size_t interleaved = colour_half ? (alpha ? 4 : 3) : 0;

  const std::int64_t ww = std::int64_t(w.max.x) - w.min.x + 1, dw = width;
  const std::int64_t x0 = w.min.x - d.min.x;
  std::int64_t band_row_bytes = interleaved ? ww * 8 : 0;
  for (std::size_t i = interleaved; i < all.size(); ++i)
    if (all[i].channel && all[i].channel->type == Imf::FLOAT) band_row_bytes += ww * 4;
  const int rows = band_rows(in, std::max<std::int64_t>(band_row_bytes, ww * 2));
  std::unique_ptr<char[]> band(band_row_bytes ? new char[band_row_bytes * rows] : nullptr);

  for (int y0 = w.min.y; y0 <= w.max.y; y0 += rows) {
    const int y1 = static_cast<int>(std::min<std::int64_t>(w.max.y, std::int64_t(y0) + rows - 1));
    Imf::FrameBuffer fb;
    char* next = band.get();
    char* pixels = nullptr;
    if (interleaved) {
      pixels = next;
      next += ww * 8 * rows;
      // Without alpha the fourth sample is the library's fill, and dropped.
      static const char* const names[] = {"R", "G", "B", "A"};
      for (int c = 0; c < 4; ++c)
        fb.insert(names[c], Imf::Slice(Imf::HALF, slice_base(pixels, w.min.x, y0, ww, 8) + 2 * c, 8,
                                       8 * ww, 1, 1, 0.0));
    }
    std::vector<std::pair<const float*, int>> floats;  // band buffer, plane
    for (std::size_t i = interleaved; i < all.size(); ++i) {
      const channel_plane& c = all[i];
      if (c.channel && c.channel->type == Imf::FLOAT) {
        floats.push_back({reinterpret_cast<const float*>(next), c.plane});
        fb.insert(c.name, Imf::Slice(Imf::FLOAT, slice_base(next, w.min.x, y0, ww, 4), 4, 4 * ww, 1,
                                     1, 0.0));
        next += ww * 4 * rows;
      } else {
        fb.insert(
            c.name,
            Imf::Slice(Imf::HALF, slice_base(out.planes[c.plane].data(), d.min.x, d.min.y, dw, 2),
                       2, 2 * dw, 1, 1, 0.0));
      }
    }
    in.setFrameBuffer(fb);
    in.readPixels(y0, y1);
#pragma omp parallel for schedule(static)
    for (int y = y0; y <= y1; ++y) {
      const std::int64_t o = std::int64_t(y - d.min.y) * dw + x0;
      const std::int64_t r = std::int64_t(y - y0) * ww;
      if (pixels)
        split_rgba16(reinterpret_cast<const std::uint16_t*>(pixels) + 4 * r, plane16(out, 2) + o,
                     plane16(out, 1) + o, plane16(out, 0) + o,
                     interleaved == 4 ? plane16(out, 3) + o : nullptr, std::size_t(ww));
      for (const auto& [buffer, plane] : floats)
        row_float_to_half_exr(buffer + r, plane16(out, plane) + o, std::size_t(ww));
    }
  }
  return true;
}

void read_default(image& out, const char* path) {
  exr_input file(path);
  if (read_default_direct(out, path, file)) return;
  file.rewind();
  Imath::Box2i d, w;
  visible_area a{};
  std::int64_t ww = 0;
  bool has_z = false;
  {
    Imf::RgbaInputFile in(file.stream(), Imf::globalThreadCount());
    d = in.displayWindow();
    w = in.dataWindow();
    a = intersect(d, w);
    ww = std::int64_t(w.max.x) - w.min.x + 1;
    make_image(out, path, d, a, 16);
    const bool alpha = (in.channels() & Imf::WRITE_A) != 0;
    if (alpha) add_plane16(out, 3, 'A');
    exr_header_to_image(in.header(), out);
    has_z = in.header().channels().findChannel("Z") != nullptr;
    if (!a.empty()) {
      const int dw = out.width, n = a.x1 - a.x0 + 1;
      std::unique_ptr<Imf::Rgba[]> buffer;
      std::int64_t buffer_rows = 0;
      for_each_band(a.y0, a.y1, ww * 8, [&](int y0, int y1) {
        if (!buffer) {
          buffer_rows = y1 - y0 + 1;
          buffer.reset(new Imf::Rgba[ww * buffer_rows]);
        }
        in.setFrameBuffer(
            reinterpret_cast<Imf::Rgba*>(slice_base(buffer.get(), w.min.x, y0, ww, 8)), 1, ww);
        in.readPixels(y0, y1);
        std::uint16_t *b = plane16(out, 0), *g = plane16(out, 1), *r = plane16(out, 2),
                      *al = alpha ? plane16(out, 3) : nullptr;
#pragma omp parallel for schedule(static)
        for (int y = y0; y <= y1; ++y) {
          const Imf::Rgba* src = buffer.get() + (y - y0) * ww + (a.x0 - w.min.x);
          const std::int64_t o = std::int64_t(y - d.min.y) * dw + (a.x0 - d.min.x);
          for (int i = 0; i < n; ++i) {
            b[o + i] = src[i].b.bits();
            g[o + i] = src[i].g.bits();
            r[o + i] = src[i].r.bits();
          }
          if (al)
            for (int i = 0; i < n; ++i) al[o + i] = src[i].a.bits();
        }
      });
    }
  }
  if (!has_z) return;
  add_plane16(out, 4, 'Z');
  if (a.empty()) return;
  file.rewind();
  Imf::InputFile in(file.stream(), Imf::globalThreadCount());
  const int dw = out.width, n = a.x1 - a.x0 + 1;
  std::unique_ptr<std::uint16_t[]> buffer;
  for_each_band(a.y0, a.y1, ww * 2, [&](int y0, int y1) {
    if (!buffer) buffer.reset(new std::uint16_t[ww * (y1 - y0 + 1)]);
    Imf::FrameBuffer fb;
    fb.insert("Z", Imf::Slice(Imf::HALF, slice_base(buffer.get(), w.min.x, y0, ww, 2), 2, 2 * ww));
    in.setFrameBuffer(fb);
    in.readPixels(y0, y1);
    std::uint16_t* z = plane16(out, 4);
#pragma omp parallel for schedule(static)
    for (int y = y0; y <= y1; ++y)
      std::memcpy(z + std::int64_t(y - d.min.y) * dw + (a.x0 - d.min.x),
                  buffer.get() + (y - y0) * ww + (a.x0 - w.min.x), std::size_t(n) * 2);
  });
}

// ---- named layers ----------------------------------------------------------

[[noreturn]] void fail(const char* path, const char* message) {
  throw io::invalid_format(path, message);
}

bool has_name(const Imf::Header& h, std::string* name = nullptr) {
  auto* a = h.findTypedAttribute<Imf::StringAttribute>("name");
  if (a && name) *name = a->value();
  return a != nullptr;
}

// Picks the part of a "part:layer" selector; a ':' that names no part belongs
// to the layer name.
void exr_find_part(const Imf::MultiPartInputFile& file, int& part, std::string& layer_name) {
  const auto colon = layer_name.find(':');
  if (colon == std::string::npos) return;
  const std::string prefix = layer_name.substr(0, colon);
  for (int i = 0; i < file.parts(); ++i) {
    std::string name;
    if (has_name(file.header(i), &name) && name == prefix) {
      part = i;
      layer_name = layer_name.substr(colon + 1);
      return;
    }
  }
}

struct channel_ref {
  std::string name;
  const Imf::Channel* channel = nullptr;
};

channel_ref find(const Imf::ChannelList& list, const std::string& name) {
  return {name, list.findChannel(name)};
}

// Reads the data window rows of the visible area into one buffer per slice and
// hands each band to copy(y0, y1, buffers).
struct slice_request {
  std::string name;
  Imf::PixelType type;
};

template <class Copy>
void read_slices(Imf::InputPart& in, const Imath::Box2i& w, const visible_area& a,
                 const std::vector<slice_request>& slices, Copy&& copy) {
  if (a.empty()) return;
  const std::int64_t ww = std::int64_t(w.max.x) - w.min.x + 1;
  std::int64_t row_bytes = 0;
  for (const auto& s : slices) row_bytes += ww * (s.type == Imf::HALF ? 2 : 4);
  std::vector<std::unique_ptr<char[]>> buffers(slices.size());
  for_each_band(a.y0, a.y1, row_bytes, [&](int y0, int y1) {
    Imf::FrameBuffer fb;
    for (std::size_t i = 0; i < slices.size(); ++i) {
      const std::int64_t sample = slices[i].type == Imf::HALF ? 2 : 4;
      if (!buffers[i]) buffers[i].reset(new char[ww * (y1 - y0 + 1) * sample]);
      fb.insert(slices[i].name,
                Imf::Slice(slices[i].type, slice_base(buffers[i].get(), w.min.x, y0, ww, sample),
                           sample, sample * ww, 1, 1, 0.0));
    }
    in.setFrameBuffer(fb);
    in.readPixels(y0, y1);
    std::vector<const char*> rows(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) rows[i] = buffers[i].get();
    copy(y0, y1, ww, rows);
  });
}

// One row of samples of the slice type into a half plane row.
void copy_row(std::uint16_t* dst, const char* src, int n, Imf::PixelType type) {
  if (type == Imf::HALF) {
    std::memcpy(dst, src, std::size_t(n) * 2);
  } else {
    row_float_to_half_nearest(reinterpret_cast<const float*>(src), dst, std::size_t(n));
  }
}

void exr_check_layer_channel(const char* path, const Imf::Channel& c, Imf::PixelType& type,
                             bool& first) {
  if (c.xSampling != 1 || c.ySampling != 1) fail(path, "Unsupported sampling rate");
  if (c.type == Imf::UINT) fail(path, "Unsupported channel type within a layer");
  if (first) {
    type = c.type;
    first = false;
  } else if (c.type != type) {
    fail(path, "Channel type mismatch within a layer");
  }
}

// Three colour channels (first to red, second to green, third to blue; a missing
// one reads as 0) and an optional alpha.
void exr_read_channels(image& out, const char* path, Imf::InputPart& in,
                       const std::array<channel_ref, 3>& colour, const channel_ref* alpha) {
  Imf::PixelType type = Imf::HALF;
  bool first = true;
  for (const auto& c : colour)
    if (c.channel) exr_check_layer_channel(path, *c.channel, type, first);
  if (alpha && alpha->channel)
    exr_check_layer_channel(path, *alpha->channel, type, first);
  else
    alpha = nullptr;
  // Not one of the channels exists: there is nothing to give the pixels a type.
  if (first) fail(path, "Empty layer");

  const Imf::Header& h = in.header();
  const Imath::Box2i d = h.displayWindow(), w = h.dataWindow();
  const visible_area a = intersect(d, w);
  make_image(out, path, d, a, 16);
  if (alpha) add_plane16(out, 3, 'A');
  exr_header_to_image(h, out);

  std::vector<slice_request> slices;
  for (const auto& c : colour) slices.push_back({c.name, type});
  if (alpha) slices.push_back({alpha->name, type});
  const int dw = out.width, n = a.x1 - a.x0 + 1;
  const std::int64_t sample = type == Imf::HALF ? 2 : 4;
  read_slices(in, w, a, slices,
              [&](int y0, int y1, std::int64_t ww, const std::vector<const char*>& bufs) {
                // Slice 0 is red (plane 2), 1 green (plane 1), 2 blue (plane 0), 3 alpha.
                static constexpr int plane_of_slice[] = {2, 1, 0, 3};
#pragma omp parallel for schedule(static)
                for (int y = y0; y <= y1; ++y) {
                  const std::int64_t o = std::int64_t(y - d.min.y) * dw + (a.x0 - d.min.x);
                  const std::int64_t s = ((y - y0) * ww + (a.x0 - w.min.x)) * sample;
                  for (std::size_t i = 0; i < bufs.size(); ++i)
                    copy_row(plane16(out, plane_of_slice[i]) + o, bufs[i] + s, n, type);
                }
              });
}

void exr_read_channel(image& out, const char* path, Imf::InputPart& in, const channel_ref& c) {
  if (c.channel->xSampling != 1 || c.channel->ySampling != 1)
    fail(path, "Unsupported sampling rate");
  const Imf::PixelType type = c.channel->type;
  const Imf::Header& h = in.header();
  const Imath::Box2i d = h.displayWindow(), w = h.dataWindow();
  const visible_area a = intersect(d, w);
  make_image(out, path, d, a, type == Imf::UINT ? 8 : 16);
  exr_header_to_image(h, out);
  const int dw = out.width, n = a.x1 - a.x0 + 1;
  const std::int64_t sample = type == Imf::HALF ? 2 : 4;
  read_slices(in, w, a, {{c.name, type}},
              [&](int y0, int y1, std::int64_t ww, const std::vector<const char*>& bufs) {
#pragma omp parallel for schedule(static)
                for (int y = y0; y <= y1; ++y) {
                  const std::int64_t o = std::int64_t(y - d.min.y) * dw + (a.x0 - d.min.x);
                  const char* src = bufs[0] + ((y - y0) * ww + (a.x0 - w.min.x)) * sample;
                  if (type == Imf::UINT) {
                    const std::uint32_t* v = reinterpret_cast<const std::uint32_t*>(src);
                    std::uint8_t *b = out.planes[0].data() + o, *g = out.planes[1].data() + o,
                                 *r = out.planes[2].data() + o;
                    for (int i = 0; i < n; ++i) exr_uint_to_colour(v[i], r[i], g[i], b[i]);
                  } else {
                    copy_row(plane16(out, 0) + o, src, n, type);
                    std::memcpy(plane16(out, 1) + o, plane16(out, 0) + o, std::size_t(n) * 2);
                    std::memcpy(plane16(out, 2) + o, plane16(out, 0) + o, std::size_t(n) * 2);
                  }
                }
              });
}

void exr_read_layer(image& out, const char* path, const std::string& selector) {
  exr_input file(path);
  Imf::MultiPartInputFile multi(file.stream(), Imf::globalThreadCount(), true);
  int part = 0;
  std::string name = selector;
  exr_find_part(multi, part, name);
  Imf::InputPart in(multi, part);
  const Imf::ChannelList& ch = in.header().channels();

  if (name.empty()) {
    const channel_ref alpha = find(ch, "A");
    return exr_read_channels(out, path, in, {find(ch, "R"), find(ch, "G"), find(ch, "B")}, &alpha);
  }
  if (const channel_ref whole = find(ch, name); whole.channel)
    return exr_read_channel(out, path, in, whole);

  Imf::ChannelList::ConstIterator first, last;
  ch.channelsInLayer(name, first, last);
  if (first == last) fail(path, "Empty layer");
  if (auto second = first; ++second == last)
    return exr_read_channel(out, path, in, {first.name(), &first.channel()});

  const std::string p = name + ".";
  auto group = [&](const char* s1, const char* s2, const char* s3) {
    return std::array<channel_ref, 3>{find(ch, p + s1), find(ch, p + s2), find(ch, p + s3)};
  };
  auto any = [](const std::array<channel_ref, 3>& g) {
    return g[0].channel || g[1].channel || g[2].channel;
  };

  static constexpr const char* colour_groups[][4] = {
      {"R", "G", "B", "A"}, {"r", "g", "b", "a"}, {"red", "green", "blue", "alpha"}};
  for (const auto& s : colour_groups) {
    const auto g = group(s[0], s[1], s[2]);
    if (any(g)) {
      const channel_ref alpha = find(ch, p + s[3]);
      return exr_read_channels(out, path, in, g, &alpha);
    }
  }
  for (const auto& s : {std::array{"X", "Y", "Z"}, std::array{"x", "y", "z"}}) {
    const auto g = group(s[0], s[1], s[2]);
    if (g[0].channel || (g[1].channel && g[2].channel))
      return exr_read_channels(out, path, in, g, nullptr);
    if (g[1].channel) return exr_read_channel(out, path, in, g[1]);
    if (g[2].channel) return exr_read_channel(out, path, in, g[2]);
  }
  for (const auto& s :
       {std::array{"MX", "MY", "MZ"}, std::array{"U", "V", "W"}, std::array{"u", "v", "w"}}) {
    const auto g = group(s[0], s[1], s[2]);
    if (any(g)) return exr_read_channels(out, path, in, g, nullptr);
  }
  fail(path, "Unsupported layer");
}

}  // namespace

std::string exr_layer_of_channel(const std::string& channel) {
  const auto dot = channel.rfind('.');
  if (dot != std::string::npos) return channel.substr(0, dot);
  if (channel == "R" || channel == "G" || channel == "B" || channel == "A") return {};
  return channel;
}

void exr_uint_to_colour(unsigned v, unsigned char& red, unsigned char& green, unsigned char& blue) {
  unsigned r = 0, g = 0, b = 0;
  for (int k = 0; k < 8; ++k) {
    r |= ((v >> (3 * k)) & 1u) << (7 - k);
    g |= ((v >> (3 * k + 1)) & 1u) << (7 - k);
    b |= ((v >> (3 * k + 2)) & 1u) << (7 - k);
  }
  red = static_cast<unsigned char>(r);
  green = static_cast<unsigned char>(g);
  blue = static_cast<unsigned char>(b);
}

void set_exr_thread_count(int count) { Imf::setGlobalThreadCount(count); }

void exr_fmt::list_layers(const char* path, std::vector<layer>& layers) const {
  layers.clear();
  exr_guard(path, false, [&] {
    exr_input file(path);
    Imf::MultiPartInputFile multi(file.stream(), Imf::globalThreadCount(), true);
    for (int i = 0; i < multi.parts(); ++i) {
      const Imf::Header& h = multi.header(i);
      std::set<std::string> names;
      for (auto it = h.channels().begin(); it != h.channels().end(); ++it)
        if (it.channel().xSampling == 1 && it.channel().ySampling == 1)
          names.insert(exr_layer_of_channel(it.name()));
      // The default read already shows the first part's plain colour channels.
      if (i == 0) names.erase(std::string());
      std::string prefix;
      if (has_name(h, &prefix)) prefix += ':';
      int n = 0;
      for (const auto& name : names) layers.push_back({2, ++n, prefix + name});
    }
  });
}

void exr_fmt::read(image& out, const char* path, const layer& selection) const {
  exr_guard(path, false, [&] {
    if (selection.kind == 2)
      exr_read_layer(out, path, selection.name);
    else
      read_default(out, path);
  });
}

const format& exr_format() { return the_exr_format; }

}  // namespace img
