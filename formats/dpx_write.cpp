// DPX writer: little-endian, 2048-byte header, one element of 10-bit RGB
// printing-density codes packed three to a 32-bit word.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/dpx_fmt.h"
#include "formats/format.h"
#include "foundation/file_stream.h"
#include "foundation/float_image.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace img {
namespace {

// The sRGB decoding curve and the printing-density log encoding. They belong
// to the colour library, which stands above the formats; these are the same
// formulas, used only to build the writer's codes.
double srgb_to_linear(double x) {
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

int linear_to_log_code(double value) {
  const double y = value * 0.9892022483767229 + 0.0107977516232771;
  if (!(y > 0.0)) return 0;
  const double c = 685.0 + 300.0 * std::log10(y);
  if (c < 0.0) return 0;
  return c >= 1023.0 ? 1023 : static_cast<int>(c);
}

std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r << 22 | g << 12 | b << 2;
}

// Little-endian field stores into the header buffer.
void put32(std::uint8_t* h, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* h, std::size_t at, std::uint16_t v) {
  h[at] = static_cast<std::uint8_t>(v);
  h[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void undefined(std::uint8_t* h, std::size_t at, std::size_t n) { std::memset(h + at, 0xFF, n); }

void write_rows(io::file& file, std::int32_t width, std::int32_t height,
                void (*fill)(const void*, std::int64_t, std::int32_t, std::uint32_t*),
                const void* source) {
  std::vector<std::uint32_t> row(static_cast<std::size_t>(std::max(width, 0)));
  for (std::int32_t y = 0; y < height; ++y) {
    fill(source, y, width, row.data());
    // Words go out in the machine's byte order, which is the file's (little-endian).
    file.write(row.data(), static_cast<std::int64_t>(row.size()) * 4);
  }
}

}  // namespace

void write_dpx_header(io::binary_writer& file, const std::string& path, std::int32_t width,
                      std::int32_t height, std::int32_t frame_number, const timecode& timecode,
                      const keycode& keycode, std::int32_t rate_numerator,
                      std::int32_t rate_denominator) {
  std::uint8_t h[2048] = {};
  put32(h, 0, 0x53445058);
  put32(h, 4, 2048);
  std::memcpy(h + 8, "V2.0", 4);
  const std::uint64_t file_size =
      std::uint64_t(std::max(width, 0)) * std::max(height, 0) * 4 + 2048;
  put32(h, 16, static_cast<std::uint32_t>(file_size));
  put32(h, 20, 1);
  put32(h, 24, 1664);
  put32(h, 28, 384);
  put32(h, 32, 0);
  std::memcpy(h + 36, path.data(), std::min<std::size_t>(path.size(), 99));
  undefined(h, 660, 4);
  put16(h, 768, 0);
  put16(h, 770, 1);
  put32(h, 772, static_cast<std::uint32_t>(width));
  put32(h, 776, static_cast<std::uint32_t>(height));
  put32(h, 780, 0);
  undefined(h, 784, 16);
  h[800] = 50;
  h[801] = 1;
  h[802] = 1;
  h[803] = 10;
  put16(h, 804, 1);
  put16(h, 806, 0);
  put32(h, 808, 2048);
  undefined(h, 1408, 24);
  undefined(h, 1620, 8);
  undefined(h, 1628, 8);
  undefined(h, 1636, 8);
  if (keycode.is_valid()) {
    char edge[40];
    std::snprintf(edge, sizeof edge, "%02d%02d%02d%06d%04d", keycode.film_mfc_code(),
                  keycode.film_type(), std::min(keycode.perf_offset(), 99), keycode.prefix(),
                  keycode.count());
    std::memcpy(h + 1664, edge, 16);
  } else {
    undefined(h, 1664, 16);
  }
  put32(h, 1712, static_cast<std::uint32_t>(frame_number));
  undefined(h, 1716, 4);
  put32(h, 1720, 1);
  if (rate_numerator > 0 && rate_denominator > 0) {
    const float rate = static_cast<float>(rate_numerator) / static_cast<float>(rate_denominator);
    put32(h, 1724, std::bit_cast<std::uint32_t>(rate));
    put32(h, 1940, std::bit_cast<std::uint32_t>(rate));
  } else {
    undefined(h, 1724, 4);
    undefined(h, 1940, 4);
  }
  undefined(h, 1728, 4);
  put32(h, 1920, timecode.time_and_flags);
  put32(h, 1924, timecode.user_data);
  undefined(h, 1928, 12);
  undefined(h, 1944, 28);
  file.write(h, sizeof h);
}

namespace detail {

void write_dpx(const image& picture, const char* path) {
  if (picture.channels[0] == 0) throw io::invalid_format(path, "Cannot export an empty image");
  const bool colour = picture.channels[1] != 0 && picture.channels[2] != 0;
  const int planes[3] = {0, 1, 2};
  require_byte_planes(picture, path, planes, colour ? 3 : 1);
  io::file file(path, "wb");
  write_dpx_header(file, path, picture.width, picture.height, picture.frame_number,
                   picture.timecode, picture.keycode, picture.rate_numerator,
                   picture.rate_denominator);
  struct source {
    const std::uint8_t* b;
    const std::uint8_t* g;
    const std::uint8_t* r;
    std::uint32_t codes[256];
  } s;
  for (int i = 0; i < 256; ++i)
    s.codes[i] = static_cast<std::uint32_t>(linear_to_log_code(srgb_to_linear(i / 255.0)));
  s.b = picture.planes[0].data();
  s.g = colour ? picture.planes[1].data() : s.b;
  s.r = colour ? picture.planes[2].data() : s.b;
  write_rows(
      file, picture.width, picture.height,
      [](const void* p, std::int64_t y, std::int32_t w, std::uint32_t* row) {
        const auto& s = *static_cast<const source*>(p);
        const std::int64_t at = y * w;
        for (std::int32_t x = 0; x < w; ++x)
          row[x] = pack(s.codes[s.r[at + x]], s.codes[s.g[at + x]], s.codes[s.b[at + x]]);
      },
      &s);
  // A failure to write the last buffered bytes must not pass as success.
  file.close();
}

void write_dpx(const float_image& picture, const char* path) {
  io::file file(path, "wb");
  write_dpx_header(file, path, picture.width, picture.height, picture.frame_number,
                   picture.timecode, picture.keycode, picture.rate_numerator,
                   picture.rate_denominator);
  write_rows(
      file, picture.width, picture.height,
      [](const void* p, std::int64_t y, std::int32_t w, std::uint32_t* row) {
        const auto& f = *static_cast<const float_image*>(p);
        const std::int64_t at = y * w;
        for (std::int32_t x = 0; x < w; ++x)
          row[x] =
              pack(linear_to_log_code(f.planes[2][at + x]), linear_to_log_code(f.planes[1][at + x]),
                   linear_to_log_code(f.planes[0][at + x]));
      },
      &picture);
  file.close();
}

}  // namespace detail
}  // namespace img
