// Softimage PIC reader: 8-bit colour and alpha channels in chained channel
// packets per scanline, each uncompressed or in mixed run-length coding.
#include <cstring>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "foundation/buffered_stream.h"
#include "foundation/file_stream.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/swizzle.h"

namespace img {
namespace {

constexpr std::uint8_t magic[4] = {0x53, 0x80, 0xF6, 0x34};
constexpr std::uint8_t pict[4] = {'P', 'I', 'C', 'T'};
// Marks the packet of red, green and blue together in the packet list.
constexpr int rgb_packet = -1;

struct packet {
  int plane;  // 0 blue .. 3 alpha, or rgb_packet
  bool coded;
};

std::uint8_t next_byte(io::binary_reader& in) {
  std::uint8_t b;
  read_kit::read_exact(in, &b, 1);
  return b;
}

// One scanline of mixed run-length values of value_size bytes into width values.
void read_mixed_rle(io::binary_reader& in, std::uint8_t* out, std::size_t width,
                    std::size_t value_size) {
  read_kit::row_writer row(out, width * value_size);
  std::uint8_t value[3];
  std::uint8_t literal[128 * 3];
  while (!row.full()) {
    const std::uint8_t c = next_byte(in);
    std::size_t count;
    if (c < 128) {
      count = std::size_t{c} + 1;
    } else if (c == 128) {
      std::uint8_t n[2];
      read_kit::read_exact(in, n, 2);
      count = std::size_t{n[0]} << 8 | n[1];
    } else {
      count = std::size_t{c} - 127;
    }
    if (count * value_size > row.remaining())
      throw io::invalid_format(in.name(), "Scanline overrun");
    if (c < 128) {
      read_kit::read_exact(in, literal, static_cast<std::int64_t>(count * value_size));
      row.literal(literal, count * value_size);
    } else {
      // The value is read even for a count of 0: it is part of the group.
      read_kit::read_exact(in, value, static_cast<std::int64_t>(value_size));
      row.run_of(value, value_size, count);
    }
  }
}

// One scanline of a one-channel packet, and of the packet of red, green and blue together.
void read_mixed_rle_channel(io::binary_reader& in, std::uint8_t* out, std::size_t width) {
  read_mixed_rle(in, out, width, 1);
}
void read_mixed_rle_rgb(io::binary_reader& in, std::uint8_t* out, std::size_t width) {
  read_mixed_rle(in, out, width, 3);
}

class xsi_pic_fmt final : public format {
 public:
  const char* name() const override { return "pic"; }

  void read(image& out, const char* path, const layer&) const override {
    io::llfile file(path, false);
    const std::int64_t file_length = file.seek(0, io::file_end);
    file.seek(0, io::file_begin);
    io::buffered_reader in(file, 32768);

    std::uint8_t head[104];
    read_kit::read_exact(in, head, 4);
    if (std::memcmp(head, magic, 4) != 0) throw io::invalid_signature(path, "Invalid signature");
    read_kit::read_exact(in, head + 4, 100);
    if (std::memcmp(head + 88, pict, 4) != 0)
      throw io::invalid_signature(path, "Invalid signature");
    const int width = head[92] << 8 | head[93];
    const int height = head[94] << 8 | head[95];
    if (width == 0 || height == 0) throw io::invalid_format(path, "Invalid width/height");
    read_kit::check_plane(path, width, height, 1);

    std::vector<packet> packets;
    bool alpha = false;
    // The least the pixel data can take per scanline, to check the file
    // against the image's size before the planes are allocated: a coded
    // scanline takes at least a count and a value byte per 65535 values.
    std::int64_t least_per_row = 0;
    for (bool chained = true; chained;) {
      std::uint8_t p[4];
      read_kit::read_exact(in, p, 4);
      if (p[1] != 8) throw io::invalid_format(path, "Invalid/unsupported channel bit depth");
      if (p[2] != 0 && p[2] != 2)
        throw io::invalid_format(path, "Invalid/unsupported channel encoding");
      int plane;
      switch (p[3]) {
        case 0x20:
          plane = 0;
          break;
        case 0x40:
          plane = 1;
          break;
        case 0x80:
          plane = 2;
          break;
        case 0x10:
          plane = 3;
          break;
        case 0xE0:
          plane = rgb_packet;
          break;
        default:
          throw io::invalid_format(path, "Invalid/unsupported channel code");
      }
      alpha = alpha || plane == 3;
      packets.push_back({plane, p[2] == 2});
      const std::int64_t value_size = plane == rgb_packet ? 3 : 1;
      least_per_row += p[2] == 2 ? (width + 65534) / 65535 * 2 : width * value_size;
      chained = p[0] != 0;
    }
    const std::int64_t position = 104 + 4 * static_cast<std::int64_t>(packets.size());
    read_kit::check_available(path, file_length, position,
                              read_kit::checked_mul(path, least_per_row, height));

    out.create(alpha ? "BGRA" : "BGR", 8, width, height);
    out.set_path(path);
    out.center[0] = width / 2;
    out.center[1] = height / 2;

    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> rgb(w * 3);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      const std::size_t at = y * w;
      for (const packet& p : packets) {
        if (p.plane == rgb_packet) {
          if (p.coded)
            read_mixed_rle_rgb(in, rgb.data(), w);
          else
            read_kit::read_exact(in, rgb.data(), static_cast<std::int64_t>(w * 3));
          split_rgb(rgb.data(), out.planes[2].data() + at, out.planes[1].data() + at,
                    out.planes[0].data() + at, w);
        } else {
          std::uint8_t* row = out.planes[p.plane].data() + at;
          if (p.coded)
            read_mixed_rle_channel(in, row, w);
          else
            read_kit::read_exact(in, row, static_cast<std::int64_t>(w));
        }
      }
    }
  }

  void write(const image&, const char* path, const export_options&) const override {
    throw io::logic_error(path ? path : "", "Not implemented");
  }
};

}  // namespace

const format& xsi_pic_format() {
  static const xsi_pic_fmt object;
  return object;
}

}  // namespace img
