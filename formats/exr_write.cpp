// The EXR writer: one-part scan-line files of half R, G, B and optional A
// through the library's RGBA interface.
#include "formats/exr_write.h"

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfKeyCodeAttribute.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>

#include <cerrno>
#include <cmath>
#include <fstream>

#include "formats/exr_fmt.h"
#include "formats/exr_io.h"
#include "foundation/float_image.h"
#include "foundation/image.h"

namespace img {
namespace {

// Turns a picture's separate planes into one buffer of half-float RGBA pixels and writes it as a
// scan-line EXR file. Both entry points, for 8-bit and for float pictures, check sizes and planes
// first, because opening the file empties whatever stood at the path. Inside exr_guard they then
// build the header, add the frame attributes, fill the buffer row by row in parallel and pass it
// to write_file. Planes come in the order blue, green, red, alpha, while the buffer holds r, g, b,
// a.
Imf::Compression compression_of(int option) {
  switch (option) {
    case 1:
      return Imf::NO_COMPRESSION;
    case 2:
      return Imf::RLE_COMPRESSION;
    case 4:
      return Imf::B44A_COMPRESSION;
    case 5:
      return Imf::DWAA_COMPRESSION;
    case 6:
      return Imf::DWAB_COMPRESSION;
    // Options 0 and 3 land here, as does any number outside the list, negative ones included, so
    // an unknown setting still gives a lossless file.
    default:
      return Imf::ZIP_COMPRESSION;
  }
}

// The sRGB decoding curve, as the colour library defines it.
double srgb_to_linear(double x) {
  // The straight segment covers the darkest bytes: 10 / 255 = 0.0392 is divided by 12.92, while 11
  // / 255 = 0.0431 already takes the power branch.
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

// Writes the pixel buffer (width x height, rows top first) to the path. The
// library's destructor swallows errors of the last writes, so the stream's
// state is checked after it has gone.
void write_file(const char* path, const Imf::Header& header, bool alpha,
                const std::vector<Imf::Rgba>& pixels, int width, int height) {
  std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
  // errno is read at once, before another call can change it.
  if (!file) throw io::open_error(path, errno);
  {
    // Locals go in reverse order: out finishes the file through stream, and both are gone before
    // file is closed below.
    Imf::StdOFStream stream(file, path);
    Imf::RgbaOutputFile out(stream, header, alpha ? Imf::WRITE_RGBA : Imf::WRITE_RGB,
                            Imf::globalThreadCount());
    // Strides count pixels, not bytes: 1 to the next column, width to the next row. The data
    // window starts at (0, 0), so the buffer's first element is its base.
    out.setFrameBuffer(pixels.data(), 1, width);
    out.writePixels(height);
  }
  // Closing flushes what the stream still buffers, so a full disk may show only here; the state is
  // therefore tested after it.
  file.close();
  if (file.fail()) throw io::write_error(path, "Cannot write the file");
}

Imf::Header make_header(int width, int height, const export_options& options) {
  // The fixed values are a pixel aspect ratio of 1, a screen window centred on (0, 0) with width
  // 1, and rows from top to bottom.
  return Imf::Header(width, height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                     compression_of(options.compression));
}

}  // namespace

void exr_set_header_attributes(Imf::Header& header, const timecode& tc, const keycode& kc,
                               std::int32_t rate_numerator, std::int32_t rate_denominator) {
  bool fifty = false;
  // A rate such as 0/0 or -24/1 adds no attribute and leaves the timecode at TV60 packing.
  if (rate_numerator > 0 && rate_denominator > 0) {
    Imf::addFramesPerSecond(header, Imf::Rational(rate_numerator, rate_denominator));
    // Cross-multiplying avoids a division: 100/2 gives 100 == 50 * 2, which is fifty, and 2500/100
    // gives 2500 against 5000, which is not. The product needs 64 bits for large denominators.
    fifty = std::int64_t(rate_numerator) == 50 * std::int64_t(rate_denominator);
  }
  // A timecode or key code the library refuses only drops that attribute.
  if (tc.is_valid()) {
    try {
      // The packing tells the library which bits of the word are which flags, so the wrong one
      // would move the field flag.
      Imf::addTimeCode(
          header, Imf::TimeCode(tc.time_and_flags, tc.user_data,
                                fifty ? Imf::TimeCode::TV50_PACKING : Imf::TimeCode::TV60_PACKING));
    } catch (const std::exception&) {
    }
  }
  if (kc.is_valid()) {
    try {
      Imf::addKeyCode(header,
                      Imf::KeyCode(kc.film_mfc_code(), kc.film_type(), kc.prefix(), kc.count(),
                                   kc.perf_offset(), kc.perfs_per_frame(), kc.perfs_per_count()));
    } catch (const std::exception&) {
    }
  }
}

void exr_fmt::write(const image& picture, const char* path, const export_options& options) const {
  // Refused before the file is touched: no channels, no pixels, or planes that
  // are not the bytes this writer decodes.
  if (picture.channels[0] == 0 || picture.width <= 0 || picture.height <= 0)
    throw io::invalid_format(path, "Cannot export an empty image");
  // One missing colour plane is enough for grey: plane 0 then feeds red, green and blue, and a
  // second plane is ignored.
  const bool grey = picture.channels[1] == 0 || picture.channels[2] == 0;
  const bool alpha = picture.channels[3] != 0 && !options.exclude_alpha;
  // Widened before multiplying, as the product of two ints could overflow.
  const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
  // Only planes that will be read are checked, so a grey picture is judged by plane 0 alone.
  for (int i = 0; i < (grey ? 1 : 3); ++i)
    if (picture.bits[i] != 8 || picture.planes[i].size() < count)
      throw io::invalid_format(path, "Only 8-bit images can be exported");
  if (alpha && (picture.bits[3] != 8 || picture.planes[3].size() < count))
    throw io::invalid_format(path, "Only 8-bit images can be exported");

  exr_guard(path, true, [&] {
    Imf::Header header = make_header(picture.width, picture.height, options);
    exr_set_header_attributes(header, picture.timecode, picture.keycode, picture.rate_numerator,
                              picture.rate_denominator);
    // One table entry per byte value spares a power per pixel. Alpha is only scaled, not decoded:
    // 128 becomes about 0.502 as alpha but about 0.216 as colour.
    half colour[256], alpha_of[256];
    for (int n = 0; n < 256; ++n) {
      const double x = n / 255.0;
      colour[n] = half(static_cast<float>(srgb_to_linear(x)));
      alpha_of[n] = half(static_cast<float>(x));
    }
    std::vector<Imf::Rgba> pixels(count);
    const std::uint8_t* b = picture.planes[0].data();
    const std::uint8_t* g = grey ? b : picture.planes[1].data();
    const std::uint8_t* r = grey ? b : picture.planes[2].data();
    const std::uint8_t* a = alpha ? picture.planes[3].data() : nullptr;
    const int width = picture.width, height = picture.height;
#pragma omp parallel for schedule(static)
    // Each row fills its own stretch of pixels, so the threads share only data they read. The
    // buffer is allocated before the loop because an exception must not leave a parallel region.
    for (int y = 0; y < height; ++y) {
      const std::size_t o = std::size_t(y) * width;
      Imf::Rgba* p = pixels.data() + o;
      for (int x = 0; x < width; ++x) {
        p[x].r = colour[r[o + x]];
        p[x].g = colour[g[o + x]];
        p[x].b = colour[b[o + x]];
        // Without alpha the zero is only a filler, since write_file then asks for R, G and B
        // alone.
        p[x].a = a ? alpha_of[a[o + x]] : half(0.0f);
      }
    }
    write_file(path, header, alpha, pixels, width, height);
  });
}

void exr_fmt::write_float(const float_image& picture, const char* path,
                          const export_options& options) const {
  // A picture without pixels is refused like an empty 8-bit image, before the
  // file is touched; so are planes shorter than the picture.
  if (picture.width <= 0 || picture.height <= 0)
    throw io::invalid_format(path, "Cannot export an empty image");
  const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
  // All three colour planes are required; unlike write, there is no grey fallback.
  for (int i = 0; i < 3; ++i)
    if (picture.planes[i].size() < count) throw io::invalid_format(path, "Invalid float image");
  // An empty fourth plane means no alpha, while one that is too short is refused below unless
  // alpha is excluded.
  const bool alpha = !picture.planes[3].empty() && !options.exclude_alpha;
  if (alpha && picture.planes[3].size() < count)
    throw io::invalid_format(path, "Invalid float image");

  exr_guard(path, true, [&] {
    Imf::Header header = make_header(picture.width, picture.height, options);
    exr_set_header_attributes(header, picture.timecode, picture.keycode, picture.rate_numerator,
                              picture.rate_denominator);
    std::vector<Imf::Rgba> pixels(count);
    const float *b = picture.planes[0].data(), *g = picture.planes[1].data(),
                *r = picture.planes[2].data(), *a = alpha ? picture.planes[3].data() : nullptr;
    const int width = picture.width, height = picture.height;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
      const std::size_t o = std::size_t(y) * width;
      Imf::Rgba* p = pixels.data() + o;
      for (int x = 0; x < width; ++x) {
        // Values are stored without a decoding curve or clamping. Negative ones stay negative, and
        // those beyond the range of a half, such as 70000, become infinity.
        p[x].r = half(r[o + x]);
        p[x].g = half(g[o + x]);
        p[x].b = half(b[o + x]);
        p[x].a = a ? half(a[o + x]) : half(0.0f);
      }
    }
    write_file(path, header, alpha, pixels, width, height);
  });
}

}  // namespace img
