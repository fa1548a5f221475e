// Layered-image (PSD) files: the merged picture of grey, RGB and CMYK files of
// 8 or 16 bits, raw or PackBits, is read as 8-bit planes; flat 8-bit files are
// written.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "foundation/buffered_stream.h"
#include "foundation/file_stream.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/row_kernels.h"
#include "platform/files.h"

namespace img {
namespace {

constexpr int mode_grey = 1;
constexpr int mode_rgb = 3;
constexpr int mode_cmyk = 4;
// The image record's sizes are signed 32-bit.
constexpr std::int64_t max_side = 0x7FFFFFFF;

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// Produces exactly count bytes of PackBits data from the stream. A run or
// literal that would pass the end of the row is corrupt data, as is a stream
// that ends first (io::eof_error).
void packbits_decode(io::binary_reader& source, std::uint8_t* destination, std::size_t count) {
  read_kit::row_writer out(destination, count);
  std::uint8_t bytes[128];
  while (!out.full()) {
    std::uint8_t h;
    read_kit::read_exact(source, &h, 1);
    const auto header = static_cast<std::int8_t>(h);
    bool whole = true;
    if (header >= 0) {
      const std::size_t n = static_cast<std::size_t>(header) + 1;
      read_kit::read_exact(source, bytes, static_cast<std::int64_t>(n));
      whole = out.literal(bytes, n);
    } else if (header != -128) {
      read_kit::read_exact(source, bytes, 1);
      whole = out.run(bytes[0], static_cast<std::size_t>(1 - header));
    }
    if (!whole) throw io::invalid_format(source.name(), "Corrupt run-length data");
  }
}

// The most significant byte of each of n big-endian 16-bit samples.
void high_bytes(const std::uint8_t* samples, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = samples[2 * i];
}

class psd_fmt final : public format {
 public:
  const char* name() const override { return "psd"; }

  void read(image& out, const char* path, const layer&) const override {
    io::file file(path, "rbS");
    vkr::platform::file_status status;
    const std::int64_t file_length = vkr::platform::stat_path(path, status) == 0 ? status.size : 0;
    io::buffered_reader in(file, 32768);

    std::uint8_t h[26];
    const std::int64_t got = read_kit::read_or_zero(in, h, sizeof h);
    if (got < 6 || std::memcmp(h, "8BPS", 4) != 0 || be16(h + 4) != 1)
      throw io::invalid_signature(path, "Invalid signature");
    if (got < static_cast<std::int64_t>(sizeof h)) throw io::eof_error(path);
    const int channels = be16(h + 12);
    const std::int64_t height = be32(h + 14);
    const std::int64_t width = be32(h + 18);
    const int bits = be16(h + 22);
    const int mode = be16(h + 24);
    if (bits != 8 && bits != 16) throw io::invalid_format(path, "Invalid/unsupported bit depth");
    if ((mode != mode_grey && mode != mode_rgb && mode != mode_cmyk) || channels == 0 ||
        (mode == mode_rgb && channels < 3) || (mode == mode_cmyk && channels != 4))
      throw io::invalid_format(path, "Unsupported variant");

    // Colour mode data, image resources, layers and masks: skipped by length,
    // which must lie inside the file.
    std::int64_t position = sizeof h;
    for (int section = 0; section < 3; ++section) {
      std::uint8_t length[4];
      read_kit::read_exact(in, length, 4);
      position += 4;
      read_kit::check_available(path, file_length, position, be32(length));
      in.read_through(nullptr, be32(length));
      position += be32(length);
    }
    std::uint8_t word[2];
    read_kit::read_exact(in, word, 2);
    position += 2;
    const int compression = be16(word);
    if (compression != 0 && compression != 1)
      throw io::invalid_format(path, "Unsupported compression method");

    // Only the first four channels are loaded; the file must hold them (raw),
    // or their row table and at least two bytes per 128 of each row (PackBits)
    // before the planes are made. A file of 0 rows or columns is empty.
    const int n = std::min(channels, 4);
    const std::int64_t sample_bytes = bits / 8;
    if (width == 0 || height == 0) {
      if (std::max(width, height) > max_side) throw io::invalid_format(path, "Image too large");
    } else {
      read_kit::check_plane(path, width, height, 1);
      const std::int64_t row_bytes = width * sample_bytes;
      const std::int64_t needed =
          compression == 0
              ? read_kit::checked_mul(path, n * height, row_bytes)
              : read_kit::checked_add(
                    path, std::int64_t{channels} * height * 2,
                    read_kit::checked_mul(path, n * height, (row_bytes + 127) / 128 * 2));
      read_kit::check_available(path, file_length, position, needed);
    }

    static const char* const letters[] = {"L", "BGRA", "BGR", "BGRA"};
    out.create(letters[n - 1], 8, static_cast<std::int32_t>(width),
               static_cast<std::int32_t>(height));
    out.set_path(path);
    out.center[0] = static_cast<std::int32_t>(width / 2);
    out.center[1] = static_cast<std::int32_t>(height / 2);
    if (width == 0 || height == 0) return;

    const auto w = static_cast<std::size_t>(width);
    const auto plane_bytes = w * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> scratch(bits == 16 ? 2 * w : 0);
    if (compression == 1) {
      // The per-row byte counts are not needed: rows are decoded one after another.
      read_kit::read_exact(in, nullptr, std::int64_t{channels} * height * 2);
    }
    for (int k = 0; k < n; ++k) {
      std::uint8_t* plane = out.planes[k].data();
      if (compression == 0 && bits == 8) {
        read_kit::read_exact(in, plane, static_cast<std::int64_t>(plane_bytes));
        continue;
      }
      for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = plane + static_cast<std::size_t>(y) * w;
        if (compression == 0) {
          read_kit::read_exact(in, scratch.data(), static_cast<std::int64_t>(scratch.size()));
        } else if (bits == 8) {
          packbits_decode(in, row, w);
          continue;
        } else {
          packbits_decode(in, scratch.data(), scratch.size());
        }
        high_bytes(scratch.data(), row, w);
      }
    }

    if (mode == mode_cmyk) {
      // Stored ink values are inverted (255 = no ink), so each product of a
      // colour and black is the amount of the opposite primary.
      std::swap(out.planes[0], out.planes[2]);
      for (int p = 0; p < 3; ++p)
        row_multiply(out.planes[p].data(), out.planes[3].data(), out.planes[p].data(), plane_bytes);
      out.channels[3] = 0;
      out.bits[3] = 0;
      plane_data().swap(out.planes[3]);
    } else if (mode == mode_rgb) {
      std::swap(out.planes[0], out.planes[2]);
    } else if (n == 2) {
      std::swap(out.planes[1], out.planes[3]);
      assign_plane(out.planes[1], out.planes[0]);
      assign_plane(out.planes[2], out.planes[0]);
    }
  }

  void write(const image& picture, const char* path, const export_options& options) const override {
    int list[8];
    int n = 0;
    for (int i = 0; i < 8; ++i)
      if (picture.channels[i] && !(options.exclude_alpha && picture.channels[i] == 'A'))
        list[n++] = i;
    if (n == 0) throw io::logic_error(path, "Cannot export an empty image");
    if (n >= 3) {
      for (int i = 0; i < n; ++i) {
        const char c = picture.channels[list[i]];
        const int to = c == 'R' ? 0 : c == 'G' ? 1 : c == 'B' ? 2 : -1;
        if (to >= 0) std::swap(list[i], list[to]);
      }
    }
    require_byte_planes(picture, path, list, n);

    const std::uint32_t width = static_cast<std::uint32_t>(std::max(picture.width, 0));
    const std::uint32_t height = static_cast<std::uint32_t>(std::max(picture.height, 0));
    std::uint8_t h[40] = {'8', 'B', 'P', 'S'};
    put16(h + 4, 1);
    put16(h + 12, static_cast<std::uint16_t>(n));
    put32(h + 14, height);
    put32(h + 18, width);
    put16(h + 22, 8);
    put16(h + 24, n >= 3 ? mode_rgb : mode_grey);
    // Three empty sections and compression 0 make up the rest, all zero.

    io::file file(path, "wb");
    file.write(h, sizeof h);
    const auto plane_bytes = static_cast<std::int64_t>(std::uint64_t{width} * height);
    for (int i = 0; i < n; ++i) file.write(picture.planes[list[i]].data(), plane_bytes);
    file.close();
  }
};

}  // namespace

const format& psd_format() {
  static const psd_fmt object;
  return object;
}

}  // namespace img
