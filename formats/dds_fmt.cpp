// DirectDraw Surface textures: the main image of seven uncompressed 16-, 24-
// and 32-bit layouts and of the block-compressed DXT1 to DXT5 encodings, read
// to 8-bit "BGR" or "BGRA". Mip-maps, cube faces and volume slices are ignored.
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

// The 4-byte signature plus the 124-byte header whose size read() checks. Pixel data starts right
// behind it.
constexpr std::int64_t header_bytes = 128;

// Assembled byte by byte, so host byte order and alignment do not matter. The bytes are widened
// before the shift, because 0x80 << 24 would overflow a promoted int.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
unsigned le16(const std::uint8_t* p) { return unsigned{p[0]} | unsigned{p[1]} << 8; }

// Bit widths widened to 8 bits by repeating their top bits.
std::uint8_t from5(unsigned v) { return static_cast<std::uint8_t>(v * 8 + v / 4); }
// The two top bits fill the low gap, so 0 stays 0 and 63 gives 252 + 3 = 255.
std::uint8_t from6(unsigned v) { return static_cast<std::uint8_t>(v * 4 + v / 16); }
// Multiplying by 17 repeats the nibble: 0xA becomes 0xAA and 15 becomes 255.
std::uint8_t from4(unsigned v) { return static_cast<std::uint8_t>(v * 17); }

// The dxt kinds go to decode_block_row, the others to decode_pixel_row. DXT2 and DXT4 have no
// entry, since read() maps them to dxt3 and dxt5.
enum class kind { x1555, r565, a4444, bgr24, rgb24, bgra32, rgba32, dxt1, dxt3, dxt5 };

// The destination of one block row or pixel row: four planes and the row stride.
struct planes {
  // In the order blue, green, red, alpha. The alpha pointer is null for an image without that
  // plane; decode_block_row does not test for this, so block kinds need all four.
  std::uint8_t* p[4];
  std::size_t stride;
};

// The colour part of a block: 16 pixels of b, g, r, a.
void decode_colour(const std::uint8_t* block, std::uint8_t px[16][4]) {
  const unsigned c0 = le16(block), c1 = le16(block + 2);
  std::uint8_t c[4][4];
  for (int i = 0; i < 2; ++i) {
    const unsigned v = i ? c1 : c0;
    c[i][0] = from5(v & 31);
    c[i][1] = from6((v >> 5) & 63);
    c[i][2] = from5(v >> 11);
    c[i][3] = 255;
  }
  for (int k = 0; k < 3; ++k) {
    // The order of the endpoints chooses the mode. With c0 above c1, entries 2 and 3 lie one and
    // two thirds of the way to c1; otherwise entry 2 is the midpoint and entry 3 is transparent
    // black.
    if (c0 > c1) {
      c[2][k] = static_cast<std::uint8_t>((2 * c[0][k] + c[1][k]) / 3);
      c[3][k] = static_cast<std::uint8_t>((c[0][k] + 2 * c[1][k]) / 3);
    } else {
      c[2][k] = static_cast<std::uint8_t>((c[0][k] + c[1][k]) / 2);
      c[3][k] = 0;
    }
  }
  c[2][3] = 255;
  c[3][3] = c0 > c1 ? 255 : 0;
  // One index byte per row, two bits per pixel, leftmost pixel in the lowest bits: 0xE4 selects
  // entries 0, 1, 2, 3 from left to right.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      std::memcpy(px[4 * row + col], c[(block[4 + row] >> (2 * col)) & 3], 4);
}

// One 16-bit word per row, four bits per pixel from the low end. It must run after decode_colour,
// whose copy overwrites the alpha byte too.
void explicit_alpha(const std::uint8_t* block, std::uint8_t px[16][4]) {
  for (int row = 0; row < 4; ++row) {
    const unsigned w = le16(block + 2 * row);
    for (int col = 0; col < 4; ++col) px[4 * row + col][3] = from4((w >> (4 * col)) & 15);
  }
}

void interpolated_alpha(const std::uint8_t* block, std::uint8_t px[16][4]) {
  const unsigned a0 = block[0], a1 = block[1];
  unsigned t[8] = {a0, a1};
  // With a0 above a1 there are six steps between them; otherwise four steps, then fixed 0 and 255.
  // Divisions truncate: 255 and 0 give 6 * 255 / 7 = 218 at index 2.
  if (a0 > a1) {
    for (unsigned i = 1; i < 7; ++i) t[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (unsigned i = 1; i < 5; ++i) t[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    t[6] = 0;
    t[7] = 255;
  }
  // Sixteen three-bit indices fill 48 bits and some cross a byte boundary (pixel 2 takes bits 6 to
  // 8), so the six bytes are joined first.
  std::uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t{block[2 + i]} << (8 * i);
  for (int p = 0; p < 16; ++p) px[p][3] = static_cast<std::uint8_t>(t[(bits >> (3 * p)) & 7]);
}

// One block row of width / 4 blocks into the four pixel rows of the planes.
void decode_block_row(kind k, const std::uint8_t* data, std::size_t width, const planes& out) {
  const std::size_t block_bytes = k == kind::dxt1 ? 8 : 16;
  std::uint8_t px[16][4];
  for (std::size_t b = 0; b < width / 4; ++b) {
    const std::uint8_t* block = data + b * block_bytes;
    if (k == kind::dxt1) {
      decode_colour(block, px);
    } else {
      decode_colour(block + 8, px);
      if (k == kind::dxt3)
        explicit_alpha(block, px);
      else
        interpolated_alpha(block, px);
    }
    for (int row = 0; row < 4; ++row)
      for (int ch = 0; ch < 4; ++ch) {
        // 4 * b is the column of the block's left edge. Whole blocks are written, which is why
        // read() rounds the width up to a multiple of four.
        std::uint8_t* dst = out.p[ch] + row * out.stride + 4 * b;
        for (int col = 0; col < 4; ++col) dst[col] = px[4 * row + col][ch];
      }
  }
}

void decode_pixel_row(kind k, const std::uint8_t* s, std::size_t n, const planes& out) {
  std::uint8_t *b = out.p[0], *g = out.p[1], *r = out.p[2], *a = out.p[3];
  switch (k) {
    case kind::x1555:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned v = le16(s + 2 * i);
        b[i] = from5(v & 31);
        g[i] = from5((v >> 5) & 31);
        r[i] = from5((v >> 10) & 31);
        if (a) a[i] = v & 0x8000 ? 255 : 0;
      }
      break;
    case kind::r565:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned v = le16(s + 2 * i);
        b[i] = from5(v & 31);
        g[i] = from6((v >> 5) & 63);
        r[i] = from5(v >> 11);
      }
      break;
    case kind::a4444:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned v = le16(s + 2 * i);
        b[i] = from4(v & 15);
        g[i] = from4((v >> 4) & 15);
        r[i] = from4((v >> 8) & 15);
        if (a) a[i] = from4(v >> 12);
      }
      break;
    // The plane arguments follow the byte order of the file, so exchanging blue and red is what
    // separates the two 24-bit layouts.
    case kind::bgr24:
      split_rgb(s, b, g, r, n);
      break;
    case kind::rgb24:
      split_rgb(s, r, g, b, n);
      break;
    case kind::bgra32:
      if (a)
        split_rgba(s, b, g, r, a, n);
      else
        split_rgbx(s, b, g, r, n);
      break;
    case kind::rgba32:
      if (a)
        split_rgba(s, r, g, b, a, n);
      else
        split_rgbx(s, r, g, b, n);
      break;
    default:
      break;
  }
}

// The uncompressed layout of a bit count and masks; false when none matches.
bool uncompressed_kind(std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                       kind& k) {
  struct row {
    std::uint32_t bits, r, g, b;
    kind k;
  };
  // Masks apply to the little-endian pixel value: a red mask of 0xFF0000 means that red is the
  // third byte in the file and blue the first.
  static constexpr row table[] = {
      {16, 0x7C00, 0x03E0, 0x001F, kind::x1555},  {16, 0xF800, 0x07E0, 0x001F, kind::r565},
      {16, 0x0F00, 0x00F0, 0x000F, kind::a4444},  {24, 0xFF0000, 0xFF00, 0xFF, kind::bgr24},
      {24, 0xFF, 0xFF00, 0xFF0000, kind::rgb24},  {32, 0xFF0000, 0xFF00, 0xFF, kind::bgra32},
      {32, 0xFF, 0xFF00, 0xFF0000, kind::rgba32},
  };
  for (const row& t : table)
    if (t.bits == bits && t.r == r && t.g == g && t.b == b) {
      k = t.k;
      return true;
    }
  return false;
}

class dds_fmt final : public format {
 public:
  const char* name() const override { return "dds"; }

  // Checks the header, chooses a kind, makes sure the file is long enough, then decodes unit by
  // unit, a unit being one pixel row or one row of blocks. The image is not touched before those
  // checks have passed.
  void read(image& out, const char* path, const layer&) const override {
    io::llfile file(path, false);
    const std::int64_t file_length = file.seek(0, io::file_end);
    file.seek(0, io::file_begin);
    io::buffered_reader in(file, 32768);

    std::uint8_t h[header_bytes];
    const std::int64_t got = read_kit::read_or_zero(in, h, header_bytes);
    // Fewer than four bytes count as a wrong signature; a good signature with an incomplete header
    // counts as a truncated file.
    if (got < 4 || le32(h) != 0x20534444) throw io::invalid_signature(path, "Invalid signature");
    if (got < header_bytes) throw io::eof_error(path);
    if (le32(h + 4) != 124) throw io::invalid_format(path, "Invalid header size");
    const std::uint32_t flags = le32(h + 8);
    // Held in 64 bits, since rounding up or multiplying a large 32-bit field would wrap.
    std::int64_t height = le32(h + 12);
    if (height == 0) throw io::invalid_format(path, "Invalid height");
    std::int64_t width = le32(h + 16);
    if (width == 0) throw io::invalid_format(path, "Invalid width");
    const std::uint32_t pitch = le32(h + 20);
    if (le32(h + 76) != 32) throw io::invalid_format(path, "Invalid pixel format size");
    const std::uint32_t pf_flags = le32(h + 80);
    const std::uint8_t* code = h + 84;
    const std::uint32_t bit_count = le32(h + 88);

    kind k;
    bool alpha = true;
    std::int64_t rows_per_read = 1;
    std::int64_t read_size = 0;  // bytes read for one unit
    std::int64_t used_size = 0;  // of which decoded
    if (pf_flags & 0x4) {
      if (std::memcmp(code, "DXT", 3) != 0 || code[3] < '1' || code[3] > '5')
        throw io::invalid_format(path, "Unsupported compression");
      // The paired codes share one bit layout, so they share a decoder. Premultiplied colours are
      // passed on as stored.
      k = code[3] == '1' ? kind::dxt1 : code[3] <= '3' ? kind::dxt3 : kind::dxt5;
      // Blocks are stored whole, so the image takes the rounded size: 5 x 3 becomes 8 x 4.
      width = (width + 3) / 4 * 4;
      height = (height + 3) / 4 * 4;
      rows_per_read = 4;
      read_size = used_size = (k == kind::dxt1 ? 2 : 4) * width;
    } else {
      if (!(pf_flags & 0x40)) throw io::invalid_format(path, "Unsupported format");
      if (bit_count != 16 && bit_count != 24 && bit_count != 32)
        throw io::invalid_format(path, "Unsupported bit count");
      if (!uncompressed_kind(bit_count, le32(h + 92), le32(h + 96), le32(h + 100), k))
        throw io::invalid_format(path, "Unsupported format");
      alpha = (pf_flags & 0x1) && k != kind::r565 && k != kind::bgr24 && k != kind::rgb24;
      used_size = width * (bit_count / 8);
      // Two 32-bit pixels use 8 bytes: a flagged pitch of 24 is obeyed, one of 3 falls back to 8.
      read_size = (flags & 0x8) && pitch >= used_size ? pitch : used_size;
    }

    // The pixel data must be in the file before its planes are allocated; the
    // padding after the last row may be missing.
    read_kit::check_plane(path, width, height, 1);
    const std::int64_t units = height / rows_per_read;
    // The last unit counts without its padding: two rows of 8 used bytes with a pitch of 24 need
    // 24 + 8 = 32. The height is not zero here, so units - 1 is not negative.
    read_kit::check_available(
        path, file_length, header_bytes,
        read_kit::checked_add(path, read_kit::checked_mul(path, read_size, units - 1), used_size));

    out.create(alpha ? "BGRA" : "BGR", 8, static_cast<std::int32_t>(width),
               static_cast<std::int32_t>(height));
    out.set_path(path);
    out.center[0] = static_cast<std::int32_t>(width / 2);
    out.center[1] = static_cast<std::int32_t>(height / 2);

    // Only the decoded bytes are kept: the pitch comes from the file and may be huge.
    std::vector<std::uint8_t> unit(static_cast<std::size_t>(used_size));
    const auto w = static_cast<std::size_t>(width);
    for (std::int64_t u = 0; u < units; ++u) {
      read_kit::read_exact(in, unit.data(), used_size);
      // Padding is consumed without being stored, and the result is ignored because the last row
      // may lack it.
      if (read_size > used_size) read_kit::read_fully(in, nullptr, read_size - used_size);
      // Planes have no row padding, so the offset is rows times width: the second block row of an
      // 8-pixel-wide image starts at 1 * 4 * 8 = 32.
      const std::size_t at = static_cast<std::size_t>(u * rows_per_read) * w;
      const planes dst{{out.planes[0].data() + at, out.planes[1].data() + at,
                        out.planes[2].data() + at, alpha ? out.planes[3].data() + at : nullptr},
                       w};
      if (rows_per_read == 4)
        decode_block_row(k, unit.data(), w, dst);
      else
        decode_pixel_row(k, unit.data(), w, dst);
    }
  }

  void write(const image&, const char* path, const export_options&) const override {
    write_unsupported(path);
  }
};

}  // namespace

// The object is built on the first call and then shared, so callers must not delete it.
const format& dds_format() {
  static const dds_fmt object;
  return object;
}

}  // namespace img
