// Targa files: uncompressed and run-length-encoded true-colour and grey files
// of 8, 15, 16, 24 and 32 bits are read; grey, 24- and 32-bit files written.
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "foundation/archive.h"
#include "foundation/buffered_stream.h"
#include "foundation/file_stream.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/swizzle.h"

namespace img {
namespace {

constexpr std::int64_t header_bytes = 18;
constexpr std::uint8_t top_first = 0x20;
constexpr std::uint8_t rle_type_bit = 0x08;

// Decodes one stored row of interleaved pixels into the planes of a row.
void split_row(const std::uint8_t* row, int depth, std::uint8_t* const* planes, std::size_t n) {
  switch (depth) {
    case 8:
      std::memcpy(planes[0], row, n);
      break;
    case 15:
    case 16:
      split_rgb555(row, planes[0], planes[1], planes[2], n);
      break;
    case 24:
      split_rgb(row, planes[0], planes[1], planes[2], n);
      break;
    default:
      split_rgba(row, planes[0], planes[1], planes[2], planes[3], n);
      break;
  }
}

// The packet in progress of a run-length stream; packets may cross row ends.
struct packet_state {
  std::size_t remaining = 0;
  bool run = false;
  std::uint8_t value[4] = {};
};

// Fills one row of width pixels of pixel_size bytes from the packet stream.
void decode_rle_row(io::binary_reader& in, packet_state& packet, std::uint8_t* row,
                    std::size_t width, std::size_t pixel_size) {
  read_kit::row_writer out(row, width * pixel_size);
  std::uint8_t literal[128 * 4];
  while (!out.full()) {
    if (packet.remaining == 0) {
      std::uint8_t header;
      read_kit::read_exact(in, &header, 1);
      packet.remaining = std::size_t{header & 0x7Fu} + 1;
      packet.run = (header & 0x80) != 0;
      if (packet.run) read_kit::read_exact(in, packet.value, static_cast<std::int64_t>(pixel_size));
    }
    const std::size_t n = std::min(packet.remaining, out.remaining() / pixel_size);
    if (packet.run) {
      out.run_of(packet.value, pixel_size, n);
    } else {
      read_kit::read_exact(in, literal, static_cast<std::int64_t>(n * pixel_size));
      out.literal(literal, n * pixel_size);
    }
    packet.remaining -= n;
  }
}

// Appends the run-length packets of one row of n pixels of size bytes.
void encode_rle_row(const std::uint8_t* row, std::size_t n, std::size_t size,
                    std::vector<std::uint8_t>& out) {
  const auto same = [&](std::size_t a, std::size_t b) {
    return std::memcmp(row + a * size, row + b * size, size) == 0;
  };
  std::size_t s = 0;
  while (s < n) {
    std::size_t r = 1;
    if (s + 1 < n) {
      while (r < 128 && s + r < n && same(s + r, s)) ++r;
    }
    if (r > 1) {
      out.push_back(static_cast<std::uint8_t>((r - 1) + 0x80));
      out.insert(out.end(), row + s * size, row + (s + 1) * size);
      s += r;
      continue;
    }
    // A raw packet stops before a pixel that starts a run. Four-byte pixels
    // look one pixel further ahead than the others; files rely on neither.
    const auto stop = [&](std::size_t at) {
      return size == 4 ? same(at, at + 1) : same(at, at - 1);
    };
    while (s + r + 1 < n && r < 128 && !stop(s + r)) ++r;
    if (s + r + 1 == n && r < 128) ++r;
    out.push_back(static_cast<std::uint8_t>(r - 1));
    out.insert(out.end(), row + s * size, row + (s + r) * size);
    s += r;
  }
}

class tga_fmt final : public format {
 public:
  const char* name() const override { return "tga"; }

  void read(image& out, const char* path, const layer&) const override {
    io::llfile file(path, false);
    const std::int64_t file_length = file.seek(0, io::file_end);
    file.seek(0, io::file_begin);
    io::buffered_reader in(file, 32768);
    io::archive_reader header(in);

    const std::uint8_t id_length = header.read_char();
    const std::uint8_t map_type = header.read_char();
    const std::uint8_t type = header.read_char();
    std::uint8_t ignored[5];
    header.read_bytes(ignored, 5);
    header.read_uint16();  // x origin
    header.read_uint16();  // y origin
    const std::int64_t width = header.read_uint16();
    const std::int64_t height = header.read_uint16();
    const int depth = header.read_char();
    const std::uint8_t descriptor = header.read_char();
    if (map_type != 0 || (type & 0xF6) != 2) throw io::invalid_format(path, "Unsupported variant");
    std::uint8_t id[255];
    header.read_bytes(id, id_length);

    const char* letters;
    std::int64_t pixel_size;
    switch (depth) {
      case 8:
        letters = "L";
        pixel_size = 1;
        break;
      case 15:
      case 16:
        letters = "BGR";
        pixel_size = 2;
        break;
      case 24:
        letters = "BGR";
        pixel_size = 3;
        break;
      case 32:
        letters = "BGRA";
        pixel_size = 4;
        break;
      default:
        throw io::invalid_format(path, "Unsupported bit depth");
    }

    // A file of 0 columns or rows is an empty picture. Otherwise the file must
    // be able to hold the pixels before their planes are made: all of them
    // stored, or at least one header and pixel per 128 when run-length encoded.
    const bool rle = (type & rle_type_bit) != 0;
    const std::int64_t position = header_bytes + id_length;
    if (width > 0 && height > 0) {
      read_kit::check_plane(path, width, height, 1);
      const std::int64_t pixels = width * height;
      const std::int64_t needed = rle ? (pixels + 127) / 128 * (1 + pixel_size)
                                      : read_kit::checked_mul(path, pixels, pixel_size);
      read_kit::check_available(path, file_length, position, needed);
    }

    out.create(letters, 8, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    out.set_path(path);
    out.center[0] = static_cast<std::int32_t>(width / 2);
    out.center[1] = static_cast<std::int32_t>(height / 2);
    if (width == 0 || height == 0) return;

    const auto n = static_cast<std::size_t>(width);
    const int plane_count = depth == 8 ? 1 : depth == 32 ? 4 : 3;
    std::vector<std::uint8_t> row(n * static_cast<std::size_t>(pixel_size));
    packet_state packet;
    for (std::int64_t i = 0; i < height; ++i) {
      const std::int64_t y = (descriptor & top_first) ? i : height - 1 - i;
      std::uint8_t* planes[4] = {};
      for (int p = 0; p < plane_count; ++p)
        planes[p] = out.planes[p].data() + static_cast<std::size_t>(y) * n;
      if (rle) {
        decode_rle_row(in, packet, row.data(), n, static_cast<std::size_t>(pixel_size));
      } else if (depth == 8) {
        // Grey rows go straight into the plane.
        read_kit::read_exact(in, planes[0], width);
        continue;
      } else {
        read_kit::read_exact(in, row.data(), static_cast<std::int64_t>(row.size()));
      }
      split_row(row.data(), depth, planes, n);
    }
  }

  void write(const image& picture, const char* path, const export_options& options) const override {
    int used[4];
    int n = written_planes(picture, path, used);
    if (options.exclude_alpha && (n == 2 || n == 4)) --n;

    // Grey and alpha are written as a 32-bit file with grey in all three colours.
    int source[4];
    int written;
    if (n == 2) {
      source[0] = source[1] = source[2] = used[0];
      source[3] = used[1];
      written = 4;
    } else {
      std::copy(used, used + n, source);
      written = n;
    }
    require_byte_planes(picture, path, source, written);
    const bool rle = options.compression == 2;
    const std::uint8_t type = rle ? (n == 1 ? 11 : 10) : (n == 1 ? 3 : 2);
    const std::uint8_t depth = static_cast<std::uint8_t>(written * 8);
    const std::uint8_t descriptor = written == 4 ? 0x28 : top_first;

    const std::int64_t width = std::max(picture.width, 0);
    const std::int64_t height = std::max(picture.height, 0);
    // The header holds 16-bit sizes: a larger picture would be written as a
    // file that reads back as another picture.
    if (width > 0xFFFF || height > 0xFFFF) throw io::logic_error(path, "Image too large");

    io::llfile file(path, true);
    {
      io::archive_writer header(file);
      header.write_char(0);
      header.write_char(0);
      header.write_char(type);
      const std::uint8_t zeros[5] = {};
      header.write_bytes(zeros, 5);
      header.write_uint16(0);
      header.write_uint16(0);
      header.write_uint16(static_cast<std::uint16_t>(width));
      header.write_uint16(static_cast<std::uint16_t>(height));
      header.write_char(depth);
      header.write_char(descriptor);
    }

    const auto w = static_cast<std::size_t>(width);
    const auto size = static_cast<std::size_t>(written);
    const auto interleave = [&](std::int64_t y, std::uint8_t* row) {
      const std::size_t at = static_cast<std::size_t>(y) * w;
      for (std::size_t p = 0; p < size; ++p) {
        const std::uint8_t* plane = picture.planes[source[p]].data() + at;
        for (std::size_t x = 0; x < w; ++x) row[x * size + p] = plane[x];
      }
    };
    if (!rle) {
      std::vector<std::uint8_t> pixels(w * static_cast<std::size_t>(height) * size);
      for (std::int64_t y = 0; y < height; ++y)
        interleave(y, pixels.data() + static_cast<std::size_t>(y) * w * size);
      file.write(pixels.data(), static_cast<std::int64_t>(pixels.size()));
    } else {
      io::buffered_writer buffered(file, 32768);
      std::vector<std::uint8_t> row(w * size);
      std::vector<std::uint8_t> packets;
      for (std::int64_t y = 0; y < height; ++y) {
        interleave(y, row.data());
        packets.clear();
        encode_rle_row(row.data(), w, size, packets);
        buffered.write(packets.data(), static_cast<std::int64_t>(packets.size()));
      }
      buffered.flush();
    }
    file.close();
  }
};

}  // namespace

const format& tga_format() {
  static const tga_fmt object;
  return object;
}

}  // namespace img
