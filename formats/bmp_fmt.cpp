// Windows bitmaps: uncompressed 8-bit (colour table), 16-bit 5-5-5, 24- and
// 32-bit files are read; uncompressed 24-bit files are written.
#include <cstdlib>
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

// Reads and writes BMP files through the single object that bmp_format hands out. Reading checks
// the 54 header bytes, then moves forward through the rest of the info header, the colour table
// and any gap, counting the position so that the pixel data can be held against the file's length
// before the image is created. Rows are then unpacked one by one into separate planes, blue first.
// Writing builds the whole file in memory and opens the path only when that is done. Both
// directions take the padded row length from row_size_of.
constexpr std::int64_t file_header_bytes = 14;
constexpr std::int64_t info_header_bytes = 40;

// Putting the bytes together one by one works for any host byte order and alignment. Each is
// widened before its shift, so a top byte of 0x80 or more does not run into the sign bit of an
// int.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Rows are padded to a multiple of four bytes: five 24-bit pixels take 15 bytes and are stored in
// 16. Four-byte pixels need no padding. The default case also takes any other depth, so callers
// must check the depth first.
std::int64_t row_size_of(std::int64_t width, unsigned bits) {
  switch (bits) {
    case 8:
      return (width + 3) & ~std::int64_t{3};
    case 16:
      return (2 * width + 3) & ~std::int64_t{3};
    case 24:
      return (3 * width + 3) & ~std::int64_t{3};
    default:
      return 4 * width;
  }
}

class bmp_fmt final : public format {
 public:
  const char* name() const override { return "bmp"; }

  void read(image& out, const char* path, const layer&) const override {
    io::llfile file(path, false);
    const std::int64_t file_length = file.seek(0, io::file_end);
    // The length was found by seeking to the end, so the file has to be rewound before the
    // buffered reader starts.
    file.seek(0, io::file_begin);
    io::buffered_reader in(file, 32768);

    std::uint8_t h[54];
    const std::int64_t got = read_kit::read_or_zero(in, h, sizeof h);
    // The signature is checked before the header's length, so a short file of another kind is
    // reported as a wrong signature and not as a cut-off bitmap. 0x4D42 is "BM" read low byte
    // first.
    if (got < 2 || le16(h) != 0x4D42) throw io::invalid_signature(path, "Invalid signature");
    if (got < static_cast<std::int64_t>(sizeof h)) throw io::eof_error(path);
    const std::uint32_t pixel_offset = le32(h + 10);
    const std::uint32_t info_size = le32(h + 14);
    const std::int64_t width = static_cast<std::int32_t>(le32(h + 18));
    // A negative height marks rows stored from the top down. Holding it in 64 bits lets even the
    // lowest 32-bit value be made positive below.
    const std::int64_t file_height = static_cast<std::int32_t>(le32(h + 22));
    if (width <= 0) throw io::invalid_format(path, "Invalid width");
    if (file_height == 0) throw io::invalid_format(path, "Invalid height");
    if (le16(h + 26) != 1) throw io::invalid_format(path, "Invalid number of planes");
    const unsigned bits = le16(h + 28);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
      throw io::invalid_format(path, "Invalid/unsupported bit depth");
    if (le32(h + 30) != 0) throw io::invalid_format(path, "Unsupported compression type");
    const std::uint32_t colours_used = le32(h + 46);

    std::int64_t position = file_header_bytes + info_size;
    // The 54 bytes already read include 40 of the info header, so only the excess is skipped: for
    // a header of 124 bytes that is 84, and the position becomes 138.
    if (info_size > info_header_bytes) read_kit::read_fully(in, nullptr, info_size - 40);

    // Indices are bytes, so only the first 256 entries can be used; a larger
    // declared table is skipped rather than allocated.
    std::uint8_t table[256 * 4] = {};
    if (bits == 8) {
      // A count of zero stands for the full 256 entries. With 300 declared, 256 are kept, 176
      // bytes are skipped and the position moves on by 1200. Indices past a shorter table find
      // zeros and come out black.
      const std::int64_t entries = colours_used ? colours_used : 256;
      const std::int64_t kept = std::min<std::int64_t>(entries, 256);
      read_kit::read_or_zero(in, table, kept * 4);
      if (entries > kept) read_kit::read_fully(in, nullptr, (entries - kept) * 4);
      position += entries * 4;
    }
    // The stream is only moved forward; an offset at or before the current position changes
    // nothing.
    if (pixel_offset > position) {
      read_kit::read_fully(in, nullptr, pixel_offset - position);
      position = pixel_offset;
    }

    const std::int64_t height = std::llabs(file_height);
    // These checks come before the image is created, so the size a header claims is tested before
    // memory is taken for it.
    read_kit::check_plane(path, width, height, 1);
    const std::int64_t row_size = row_size_of(width, bits);
    read_kit::check_available(path, file_length, position,
                              read_kit::checked_mul(path, row_size, height));

    // Only 32-bit files get a fourth plane, the one the default branch of the switch below fills.
    out.create(bits == 32 ? "BGRA" : "BGR", 8, static_cast<std::int32_t>(width),
               static_cast<std::int32_t>(height));
    out.set_path(path);
    out.center[0] = static_cast<std::int32_t>(width / 2);
    out.center[1] = static_cast<std::int32_t>(height / 2);

    std::vector<std::uint8_t> row(static_cast<std::size_t>(row_size));
    const auto count = static_cast<std::size_t>(width);
    for (std::int64_t r = 0; r < height; ++r) {
      read_kit::read_exact(in, row.data(), row_size);
      // With a positive height the first stored row is the bottom one: for three rows, r = 0 goes
      // to y = 2.
      const std::int64_t y = file_height < 0 ? r : height - 1 - r;
      const std::size_t at = static_cast<std::size_t>(y * width);
      std::uint8_t* b = out.planes[0].data() + at;
      std::uint8_t* g = out.planes[1].data() + at;
      std::uint8_t* rd = out.planes[2].data() + at;
      switch (bits) {
        case 8:
          for (std::size_t x = 0; x < count; ++x) {
            // Entries are four bytes, blue, green, red and one that is not used. The highest
            // index, 255, starts at byte 1020, still inside the table.
            const std::uint8_t* e = table + 4 * row[x];
            b[x] = e[0];
            g[x] = e[1];
            rd[x] = e[2];
          }
          break;
        case 16:
          split_rgb555(row.data(), b, g, rd, count);
          break;
        case 24:
          split_rgb(row.data(), b, g, rd, count);
          break;
        default:
          split_rgba(row.data(), b, g, rd, out.planes[3].data() + at, count);
          break;
      }
    }
  }

  void write(const image& picture, const char* path, const export_options&) const override {
    int used[4];
    const int n = written_planes(picture, path, used);
    // The sources are in file order: blue, green, red. With fewer than three planes the first one
    // serves for all three, which gives a grey picture; a fourth plane is not written.
    const int src[3] = {used[0], n >= 3 ? used[1] : used[0], n >= 3 ? used[2] : used[0]};
    require_byte_planes(picture, path, src, 3);

    const std::int64_t width = std::max(picture.width, 0);
    const std::int64_t height = std::max(picture.height, 0);
    const std::int64_t row_size = row_size_of(width, 24);
    const std::int64_t pixel_bytes = row_size * height;
    // The header's 32-bit sizes cannot describe a larger file.
    if (54 + pixel_bytes > 0xFFFFFFFFll) throw io::logic_error(path, "Image too large");
    // The vector starts out zeroed, so the header fields not set below, the compression type among
    // them, and the padding at the end of each row are already zero.
    std::vector<std::uint8_t> file_bytes(static_cast<std::size_t>(54 + pixel_bytes));
    std::uint8_t* h = file_bytes.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<std::uint32_t>(54 + pixel_bytes));
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, static_cast<std::uint32_t>(width));
    put32(h + 22, static_cast<std::uint32_t>(height));
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, static_cast<std::uint32_t>(pixel_bytes));
    const std::uint8_t* b = picture.planes[src[0]].data();
    const std::uint8_t* g = picture.planes[src[1]].data();
    const std::uint8_t* r = picture.planes[src[2]].data();
    for (std::int64_t y = 0; y < height; ++y) {
      // The header's positive height promises rows from the bottom up, so picture row 0 goes into
      // the last row of the file.
      std::uint8_t* out = h + 54 + (height - 1 - y) * row_size;
      const std::int64_t at = y * width;
      for (std::int64_t x = 0; x < width; ++x) {
        out[3 * x] = b[at + x];
        out[3 * x + 1] = g[at + x];
        out[3 * x + 2] = r[at + x];
      }
    }
    io::llfile file(path, true);
    file.write(file_bytes.data(), static_cast<std::int64_t>(file_bytes.size()));
    file.close();
  }
};

}  // namespace

const format& bmp_format() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const bmp_fmt object;
  return object;
}

}  // namespace img
