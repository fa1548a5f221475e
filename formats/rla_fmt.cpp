// RLA and RPF render files: run-length scan lines reached through an offset
// table. 8-bit colour reads as "BGR", float colour as one plane of packed
// 10-bit log codes "V"; the first matte channel becomes "A", depth "Z".
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "formats/seekable_reader.h"
#include "foundation/curves.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace img {
namespace {

constexpr std::int64_t header_bytes = 740;
// The float channel type of the header; every other type holds integer samples.
constexpr unsigned float_type = 4;

unsigned be16(const std::uint8_t* p) { return unsigned{p[0]} << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
float be_float(const std::uint8_t* p) { return std::bit_cast<float>(be32(p)); }

// A float sample a render could hold. Tiny magnitudes count as implausible
// too: a round value such as 1.0 or 0.5 read in the wrong byte order comes
// out as a denormal, never as a huge number.
bool plausible(std::uint32_t bits) {
  const float a = std::fabs(std::bit_cast<float>(bits));
  return std::isfinite(a) && a <= 1e6f && (a == 0 || a >= 1e-30f);
}

// Integer samples of 9 to 16 bits may take two bytes, which their data tell; wider
// ones are read one byte a sample.
bool two_byte(unsigned bits) { return bits > 8 && bits <= 16; }

struct tags {
  bool depth = false;   // "Z": a float depth channel outside the auxiliary count
  bool camera = false;  // "P": a camera block follows the offset table
};

// The upper-case letters after the first "(" of the program name, up to the
// end of its text or of the 64-byte field.
tags rla_program_tags(const std::uint8_t* field) {
  tags t;
  const auto* begin = reinterpret_cast<const char*>(field);
  const char* end = std::find(begin, begin + 64, '\0');
  const char* open = std::find(begin, end, '(');
  for (const char* p = open; p < end; ++p) {
    if (*p == 'Z') t.depth = true;
    if (*p == 'P') t.camera = true;
  }
  return t;
}

// The type and the bits of a channel group, 8 unless the header's bits field is taken.
struct channel_kind {
  unsigned type = 0;
  unsigned bits = 8;
};

struct layout {
  std::int64_t width = 0;
  std::int64_t height = 0;
  channel_kind colour;
  unsigned matte_count = 0;
  channel_kind matte;
  unsigned aux_count = 0;
  channel_kind aux;
  tags tag;
  int matte_plane = -1;
  int depth_plane = -1;
  float depth_range = 0;
};

// The shortest data of one channel: its count and, for run-length data, one
// two-byte packet per 128 samples of one byte (the shorter of the two sample
// sizes a channel of 9 to 16 bits may hold).
std::int64_t shortest_channel(const layout& l, channel_kind k) {
  if (k.type == float_type) return 2 + 4 * l.width;
  return 2 + (l.width + 127) / 128 * 2;
}

std::int64_t shortest_scanline(const layout& l) {
  std::int64_t n = 3 * shortest_channel(l, l.colour);
  if (l.matte_count) n += shortest_channel(l, l.matte);
  if (l.aux_count || l.tag.depth) {
    n += 2 * (std::int64_t{l.matte_count} - (l.matte_count ? 1 : 0));
    n += l.aux_count ? shortest_channel(l, l.aux) : 4 * shortest_channel(l, {});
  }
  return n;
}

class scanline_reader {
 public:
  scanline_reader(const char* path, read_kit::seekable_reader& file)
      : path_(path), file_(file), in_(file.stream()), scratch_(8192) {}

  // One channel's count and data as width bytes.
  void rla_decode_channel(std::uint8_t* row, std::int64_t width, channel_kind kind) {
    const std::size_t n = read_block();
    const std::uint8_t* s = scratch_.data();
    const auto w = static_cast<std::size_t>(width);
    if (kind.type == float_type) {
      // The block must hold a float for every pixel; reading on would take
      // bytes that are not the channel's.
      if (n < 4 * w) corrupt();
      judge(s, 4 * w);
      for (std::size_t i = 0; i < w; ++i) {
        const std::uint32_t bits = float_bits(s + 4 * i);
        const float v = std::bit_cast<float>(bits);
        row[i] = bits & 0x80000000u ? 0 : !(v < 1.0f) ? 255 : static_cast<std::uint8_t>(256.0f * v);
      }
      return;
    }
    // Writers differ in what a bits field of 9 to 16 means: some store two bytes
    // a sample, some one whatever the field says. Only data that decode to
    // exactly two bytes a pixel are taken as two-byte samples.
    if (!two_byte(kind.bits) || decoded_length(s, n, 2 * w) != 2 * w) {
      run_length_decode(s, n, row, w);
      return;
    }
    // Two-byte samples: the high bytes of the row, then its low bytes, scaled
    // from the bits field's range to 8 bits.
    wide_.resize(2 * w);
    run_length_decode(s, n, wide_.data(), 2 * w);
    const std::uint32_t top = (1u << kind.bits) - 1;
    for (std::size_t i = 0; i < w; ++i) {
      const std::uint32_t v = std::uint32_t{wide_[i]} << 8 | wide_[w + i];
      row[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (v * 255 + top / 2) / top));
    }
  }

  void rla_read_float_color(std::uint32_t* words, std::int64_t width) {
    const auto bytes = static_cast<std::size_t>(4 * width);
    if (scratch_.size() < bytes) scratch_.resize(bytes);
    for (int c = 0; c < 3; ++c) {
      // The 16-bit count cannot describe a wide row, so it is passed over.
      read_kit::read_exact(in_, nullptr, 2);
      read_kit::read_exact(in_, scratch_.data(), static_cast<std::int64_t>(bytes));
      judge(scratch_.data(), bytes);
      const int shift = 22 - 10 * c;
      for (std::int64_t i = 0; i < width; ++i) {
        const float v = std::bit_cast<float>(float_bits(scratch_.data() + 4 * i));
        const auto code = static_cast<std::uint32_t>(linear_to_log_code(v));
        words[i] = c == 0 ? code << shift : words[i] + (code << shift);
      }
    }
  }

  void rla_decode_depth(std::uint8_t* row, std::int64_t width, float range) {
    const auto w = static_cast<std::size_t>(width);
    depth_.resize(4 * w);
    for (std::size_t k = 0; k < 4; ++k) rla_decode_channel(depth_.data() + k * w, width, {});
    for (std::size_t i = 0; i < w; ++i) {
      const std::uint8_t b[4] = {depth_[i], depth_[w + i], depth_[2 * w + i], depth_[3 * w + i]};
      const float z = be_float(b);
      row[i] = fraction_to_byte(range == 0 ? -1.0f / z : 1.0f - z / range);
    }
  }

  void rla_read_scanline(image& out, std::int64_t r, const layout& l) {
    const auto at = static_cast<std::size_t>(r * l.width);
    if (l.colour.type == float_type) {
      auto* words = reinterpret_cast<std::uint32_t*>(out.planes[0].data()) + at;
      rla_read_float_color(words, l.width);
    } else {
      for (int p = 2; p >= 0; --p) rla_decode_channel(out.planes[p].data() + at, l.width, l.colour);
    }
    if (l.matte_count) rla_decode_channel(out.planes[l.matte_plane].data() + at, l.width, l.matte);
    if (!l.aux_count && !l.tag.depth) return;
    for (unsigned m = 1; m < l.matte_count; ++m) {
      std::uint8_t count[2];
      read_kit::read_exact(in_, count, 2);
      file_.move_to(file_.position() + be16(count));
    }
    std::uint8_t* depth = out.planes[l.depth_plane].data() + at;
    if (l.aux_count) {
      rla_decode_channel(depth, l.width, l.aux);
      for (std::int64_t i = 0; i < l.width; ++i)
        depth[i] = static_cast<std::uint8_t>(255 - depth[i]);
    } else {
      rla_decode_depth(depth, l.width, l.depth_range);
    }
  }

  // The scan line at offset into row r. Float samples are big-endian unless
  // the first scan line that tells the orders apart reads as implausible
  // big-endian and plausible little-endian; some writers store them so.
  void read_line(image& out, std::int64_t r, const layout& l, std::int64_t offset) {
    file_.move_to(offset);
    judged_.clear();
    rla_read_scanline(out, r, l);
    if (order_ != order::undecided || judged_.empty()) return;
    bool same = true, big = true, little = true;
    for (std::size_t i = 0; i + 4 <= judged_.size(); i += 4) {
      const std::uint32_t b = be32(judged_.data() + i), s = le32(judged_.data() + i);
      same = same && b == s;
      big = big && plausible(b);
      little = little && plausible(s);
    }
    if (same) return;  // zeros read alike in both orders: the next line decides
    order_ = !big && little ? order::little : order::big;
    if (order_ == order::little) {
      file_.move_to(offset);
      rla_read_scanline(out, r, l);
    }
  }

 private:
  enum class order { undecided, big, little };

  [[noreturn]] void corrupt() { throw io::invalid_format(path_, "Corrupt run-length data"); }

  // Run-length data of n bytes into exactly size bytes of out.
  void run_length_decode(const std::uint8_t* s, std::size_t n, std::uint8_t* row,
                         std::size_t size) {
    read_kit::row_writer out(row, size);
    std::size_t at = 0;
    while (!out.full()) {
      if (at >= n) corrupt();
      const auto c = static_cast<std::int8_t>(s[at++]);
      if (c >= 0) {
        if (at >= n || !out.run(s[at], std::size_t(c) + 1)) corrupt();
        ++at;
      } else {
        const std::size_t count = static_cast<std::size_t>(-int{c});
        if (count > n - at || !out.literal(s + at, count)) corrupt();
        at += count;
      }
    }
  }

  // The bytes that run-length data of n bytes decode to, when its packets use all of
  // it; limit + 1 once they pass limit, and for data that end inside a packet.
  static std::size_t decoded_length(const std::uint8_t* s, std::size_t n, std::size_t limit) {
    std::size_t at = 0, length = 0;
    while (at < n && length <= limit) {
      const auto c = static_cast<std::int8_t>(s[at++]);
      const std::size_t count = c >= 0 ? std::size_t(c) + 1 : static_cast<std::size_t>(-int{c});
      const std::size_t data = c >= 0 ? 1 : count;
      if (data > n - at) return limit + 1;
      at += data;
      length += count;
    }
    return std::min(length, limit + 1);
  }

  std::uint32_t float_bits(const std::uint8_t* p) const {
    return order_ == order::little ? le32(p) : be32(p);
  }

  // Keeps the raw float bytes of a scan line while the byte order is open.
  void judge(const std::uint8_t* p, std::size_t n) {
    if (order_ == order::undecided) judged_.insert(judged_.end(), p, p + n);
  }

  std::size_t read_block() {
    std::uint8_t count[2];
    read_kit::read_exact(in_, count, 2);
    const std::size_t n = be16(count);
    if (scratch_.size() < n) scratch_.resize(n);
    read_kit::read_exact(in_, scratch_.data(), static_cast<std::int64_t>(n));
    return n;
  }

  const char* path_;
  read_kit::seekable_reader& file_;
  io::buffered_reader& in_;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> depth_;
  std::vector<std::uint8_t> wide_;
  order order_ = order::undecided;
  std::vector<std::uint8_t> judged_;
};

void add_byte_plane(image& out, int index, char letter) {
  out.channels[index] = letter;
  out.bits[index] = 8;
  out.planes[index].assign(static_cast<std::size_t>(out.width) * out.height, 0);
}

class rla_fmt final : public format {
 public:
  const char* name() const override { return "rla"; }

  void read(image& out, const char* path, const layer&) const override {
    read_kit::seekable_reader file(path);
    io::buffered_reader& in = file.stream();
    std::uint8_t h[header_bytes];
    const std::int64_t got = read_kit::read_or_zero(in, h, header_bytes);
    unsigned f[14];
    for (int i = 0; i < 14; ++i) f[i] = be16(h + 2 * i);
    if (f[10] != 3) throw io::invalid_format(path, "Unsupported variant");
    const unsigned revision = f[13];
    if (revision != 0xFFFE && revision != 0xFFFD)
      throw io::invalid_format(path, "Invalid RLA/RPF file");
    if (got < header_bytes) throw io::eof_error(path);
    layout l;
    l.tag = rla_program_tags(h + 400);
    if (strnlen(reinterpret_cast<const char*>(h + 580), 32) != 3 || std::memcmp(h + 580, "rgb", 3))
      throw io::invalid_format(path, "Unsupported color space");
    const unsigned active_left = f[4], active_right = f[5], active_bottom = f[6], active_top = f[7];
    l.width = std::int64_t{active_right} - active_left + 1;
    if (l.width <= 0) throw io::invalid_format(path, "Invalid image width");
    const bool bottom_up = active_top > active_bottom;
    l.height = (bottom_up ? std::int64_t{active_top} - active_bottom
                          : std::int64_t{active_bottom} - active_top) +
               1;
    l.colour.type = f[9];
    l.matte_count = f[11];
    l.aux_count = f[12];
    l.matte.type = be16(h + 660);
    l.aux.type = be16(h + 664);
    // A float group reads four-byte floats whatever its bits field; in revision 0xFFFD
    // files a bits field of 32 makes a group float. An integer group keeps a bits field
    // of 9 to 16, whose channels are read by their data; any other is read one byte a
    // sample.
    const std::pair<channel_kind*, unsigned> groups[] = {
        {&l.colour, be16(h + 658)}, {&l.matte, be16(h + 662)}, {&l.aux, be16(h + 666)}};
    for (const auto& [k, bits] : groups) {
      if (revision == 0xFFFD && bits == 32) k->type = float_type;
      if (k->type != float_type && two_byte(bits)) k->bits = bits;
    }
    const bool is_float = l.colour.type == float_type;
    read_kit::check_plane(path, l.width, l.height, is_float ? 4 : 1);

    // The offset table, the camera block and the shortest encoding of every
    // scan line must be in the file before the planes are allocated.
    const std::int64_t table_bytes = 4 * l.height;
    read_kit::check_available(path, file.length(), header_bytes, table_bytes);
    std::vector<std::uint8_t> table(static_cast<std::size_t>(table_bytes));
    read_kit::read_exact(in, table.data(), table_bytes);
    if (l.tag.camera) {
      std::uint8_t camera[86];
      read_kit::read_or_zero(in, camera, sizeof camera);
      if ((camera[0] | camera[1] << 8) == 1000) {
        const std::uint32_t bits = std::uint32_t{camera[82]} | std::uint32_t{camera[83]} << 8 |
                                   std::uint32_t{camera[84]} << 16 |
                                   std::uint32_t{camera[85]} << 24;
        const float v = std::bit_cast<float>(bits);
        if (v < 0) l.depth_range = 2 * v;
      }
    }
    const std::int64_t shortest = shortest_scanline(l);
    for (std::int64_t i = 0; i < l.height; ++i)
      read_kit::check_available(path, file.length(), be32(table.data() + 4 * i), shortest);
    read_kit::check_available(path, file.length(), header_bytes + table_bytes,
                              read_kit::checked_mul(path, shortest, l.height));

    const auto w = static_cast<std::int32_t>(l.width), hgt = static_cast<std::int32_t>(l.height);
    out.create(is_float ? "V" : "BGR", is_float ? 32 : 8, w, hgt);
    const int first_extra = is_float ? 1 : 3;
    if (l.matte_count) add_byte_plane(out, l.matte_plane = first_extra, 'A');
    if (l.aux_count || l.tag.depth) add_byte_plane(out, l.depth_plane = first_extra + 1, 'Z');
    out.set_path(path);
    out.frame_number = static_cast<std::int32_t>(f[8]);
    out.center[0] =
        static_cast<std::int32_t>((f[0] + f[1]) / 2) - static_cast<std::int32_t>(active_left);
    out.center[1] = static_cast<std::int32_t>((f[2] + f[3]) / 2) -
                    static_cast<std::int32_t>(bottom_up ? active_bottom : active_top);

    // Entries are visited in ascending file order, judged by the first two.
    scanline_reader lines(path, file);
    const bool descending = l.height > 1 && be32(table.data()) > be32(table.data() + 4);
    for (std::int64_t k = 0; k < l.height; ++k) {
      const std::int64_t i = descending ? l.height - 1 - k : k;
      lines.read_line(out, bottom_up ? l.height - 1 - i : i, l, be32(table.data() + 4 * i));
    }
  }

  void write(const image&, const char* path, const export_options&) const override {
    write_unsupported(path);
  }
};

}  // namespace

const format& rla_format() {
  static const rla_fmt object;
  return object;
}

}  // namespace img
