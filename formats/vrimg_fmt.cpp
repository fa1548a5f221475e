// vrimg reader: a renderer's tagged multi-channel frame buffer. The default view
// is the colour channel with its alpha and depth as half floats; any single
// channel can be chosen as a layer, integer identifier channels as 8-bit colours.
#include <zlib.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "foundation/buffered_stream.h"
#include "foundation/file_stream.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace img {
namespace {

// A file is a 32-byte header followed by blocks. A block opens with a 40-byte tag record holding
// its id at offset 0 and its size at offset 4, the record itself included; the fields from offset
// 8 on depend on the id.
constexpr std::int64_t header_bytes = 32;
constexpr std::int64_t tag_bytes = 40;
constexpr std::int64_t record_bytes = 80;
constexpr std::size_t name_bytes = 64;

enum : std::uint32_t {
  tag_resolution = 256,
  tag_float3 = 258,
  tag_float2 = 259,
  tag_float1 = 260,
  tag_integer = 261,
  tag_channels = 262,
  tag_end = 263,
  tag_float4 = 270,
};
enum : std::int32_t { type_integer = 4, type_colour_alpha = 6 };
enum : std::int32_t { role_depth = 117, role_alpha = 125, role_colour = 126 };

// No channel: outside every 32-bit index a file can name.
constexpr std::int64_t none = std::numeric_limits<std::int64_t>::min();

// The largest inflation zlib can give: a resolution whose pixels (4 bytes of
// one component each) the whole file could not cover even inflated is refused
// before planes are allocated.
constexpr std::int64_t max_zlib_ratio = 1032;

// Assembles the value byte by byte, so neither host byte order nor alignment matters. The widening
// to 32 bits comes before the shift, since a byte of 128 or more shifted by 24 would overflow a
// signed int.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::int32_t sle32(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)); }

// A file through a 32 KiB buffer with its position and length known, so that
// block sizes are checked against the file before anything is allocated.
class source {
 public:
  // The length is taken and the file rewound before the first read through in_, so that position_
  // and the buffered reader both start from offset 0.
  explicit source(const char* path) : path_(path), file_(path, false), in_(file_, 0x8000) {
    length_ = file_.seek(0, io::file_end);
    file_.seek(0, io::file_begin);
  }
  // Returns fewer than n bytes at the end of the file instead of throwing, which lets reader::read
  // tell a clean end from a cut-off tag. position_ counts the bytes handed out, not those buffered
  // ahead, and require and skip depend on that.
  std::int64_t read(void* buffer, std::int64_t n) {
    const std::int64_t got = read_kit::read_fully(in_, buffer, n);
    position_ += got;
    return got;
  }
  void exact(void* buffer, std::int64_t n) {
    if (read(buffer, n) != n) throw io::eof_error(path_);
  }
  // The availability check comes first, so a block size that runs past the end is refused before
  // the data is read through.
  void skip(std::int64_t n) {
    read_kit::check_available(path_, length_, position_, n);
    exact(nullptr, n);
  }
  void require(std::int64_t n) const { read_kit::check_available(path_, length_, position_, n); }
  std::int64_t length() const { return length_; }

 private:
  const char* path_;
  io::llfile file_;
  io::buffered_reader in_;
  std::int64_t length_ = 0;
  std::int64_t position_ = 0;
};

// Must be the first read on a source, as it leaves the stream on the first tag record. Bit 0 of
// the word at offset 20 says whether the pixel blocks are compressed; the channel list is read as
// plain bytes either way.
void open_header(source& in, const char* path, bool& compressed) {
  std::uint8_t h[header_bytes];
  in.exact(h, header_bytes);
  if (std::memcmp(h, "PMVR", 4) != 0) throw io::invalid_signature(path, "Invalid signature");
  compressed = (le32(h + 20) & 1) != 0;
}

// Block data bytes after the tag record; a block smaller than its own record
// cannot be skipped or read.
std::int64_t data_bytes(const char* path, const std::uint8_t* tag) {
  const std::int64_t size = le32(tag + 4);
  if (size < tag_bytes) throw io::invalid_format(path, "Invalid block size");
  return size - tag_bytes;
}

// One 80-byte entry of the channel list: index at offset 0, type at 4, role at 8 and a 64-byte
// name field at 16. Data blocks refer to a channel by its index, not by its place in the list.
struct channel_record {
  std::int32_t index;
  std::int32_t type;
  std::int32_t role;
  std::string name;
};

// Checks the channel list's tag and reads its records.
std::vector<channel_record> read_channel_list(source& in, const char* path,
                                              const std::uint8_t* tag) {
  const std::int64_t n = sle32(tag + 8);
  if (sle32(tag + 12) != record_bytes)
    throw io::invalid_version(path, "Unrecognized channel information");
  // The size field and the record count must agree: three records need 3 * 80 + 40 = 280. This
  // also limits n to what a 32-bit size can describe, and the require below ties it to the file
  // before memory is reserved.
  if (n < 0 || static_cast<std::int64_t>(le32(tag + 4)) != n * record_bytes + tag_bytes)
    throw io::invalid_format(path, "Unrecognized channel information");
  in.require(n * record_bytes);
  std::vector<channel_record> records;
  records.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    std::uint8_t r[record_bytes];
    in.exact(r, record_bytes);
    const auto* name = reinterpret_cast<const char*>(r + 16);
    const std::size_t length = strnlen(name, name_bytes);
    // The name needs a terminating zero within its field, so 63 bytes is the longest accepted.
    if (length == name_bytes) throw io::invalid_format(path, "Unrecognized channel information");
    records.push_back({sle32(r), sle32(r + 4), sle32(r + 8), std::string(name, length)});
  }
  return records;
}

// The value of an alpha or depth pixel: binomial weights over its components.
float combine(const float* v, int c) {
  switch (c) {
    case 1:
      return v[0];
    case 2:
      return (v[0] + v[1]) * 0.5f;
    case 3:
      return (v[0] + 2.0f * v[1] + v[2]) * 0.25f;
    default:
      return (v[0] + 3.0f * v[1] + 3.0f * v[2] + v[3]) * 0.125f;
  }
}

// Spreads an identifier's low 24 bits over the colours so that neighbouring
// identifiers look very different: bit 3k goes to bit 7 - k of red, 3k + 1 of
// green, 3k + 2 of blue.
void spread_identifier(std::uint32_t v, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
  unsigned rr = 0, gg = 0, bb = 0;
  for (int k = 0; k < 8; ++k) {
    rr |= ((v >> (3 * k)) & 1u) << (7 - k);
    gg |= ((v >> (3 * k + 1)) & 1u) << (7 - k);
    bb |= ((v >> (3 * k + 2)) & 1u) << (7 - k);
  }
  r = static_cast<std::uint8_t>(rr);
  g = static_cast<std::uint8_t>(gg);
  b = static_cast<std::uint8_t>(bb);
}

// Decodes one file into one image. The tag loop in read sends blocks to their handlers,
// channel_list settles which channel indices are wanted, and the block handlers then copy matching
// rectangles into the planes and skip the others.
class reader {
 public:
  reader(const char* path, const layer& selection) : path_(path), in_(path) {
    // With kind 0, colour_ stays at none and channel_list picks the channels by role. Otherwise
    // the chosen index is kept, and alpha_ and depth_ stay at none.
    if (selection.kind != 0) colour_ = selection.index;
  }

  // A branch that goes round the loop again must leave the stream just behind its block's data,
  // because the next 40 bytes are taken as a tag record.
  void read(image& out) {
    open_header(in_, path_, compressed_);
    bool have_resolution = false;
    bool have_channels = false;
    for (;;) {
      std::uint8_t tag[tag_bytes];
      const std::int64_t got = in_.read(tag, tag_bytes);
      // A file that stops exactly between blocks is accepted without an end tag once the
      // resolution is known. A partly read tag is an error.
      if (got == 0 && have_resolution) return;
      if (got < tag_bytes) throw io::eof_error(path_);
      const std::uint32_t id = le32(tag);
      switch (id) {
        case tag_end:
          return;
        case tag_resolution: {
          // A second resolution would drop the planes the channel list added
          // while its channels stay selected.
          if (have_resolution) throw io::invalid_format(path_, "Invalid tag order");
          const std::int32_t w = sle32(tag + 8), h = sle32(tag + 12);
          if (w <= 0 || h <= 0) throw io::invalid_format(path_, "Invalid resolution");
          read_kit::check_plane(path_, w, h, 2);
          const std::int64_t pixels = std::int64_t{w} * h;
          // The limit is 1032 / 4 = 258 pixels per byte of file. A 1000-byte file may declare 600
          // x 400 = 240000 pixels, but 600 x 500 = 300000 is over its 258000.
          if (pixels > read_kit::checked_mul(path_, in_.length(), max_zlib_ratio / 4))
            throw io::eof_error(path_);
          have_resolution = true;
          // The planes start as 16-bit halves because the channel types are not known yet;
          // channel_list replaces them if the colour channel holds integers. No data is skipped
          // here, as width and height lie inside the tag record.
          create(out, "BGR", 16, w, h);
          break;
        }
        case tag_channels:
          if (!have_resolution || have_channels)
            throw io::invalid_format(path_, "Invalid tag order");
          have_channels = true;
          channel_list(out, tag);
          break;
        case tag_float1:
        case tag_float2:
        case tag_float3:
        case tag_float4:
          float_block(out, tag,
                      id == tag_float1   ? 1
                      : id == tag_float2 ? 2
                      : id == tag_float3 ? 3
                                         : 4);
          break;
        case tag_integer:
          integer_block(out, tag);
          break;
        default:
          in_.skip(data_bytes(path_, tag));
          break;
      }
    }
  }

 private:
  void create(image& out, const char* letters, int bits, std::int32_t w, std::int32_t h) {
    out.create(letters, bits, w, h);
    out.set_path(path_);
    out.center[0] = w / 2;
    out.center[1] = h / 2;
  }

  // Runs after the resolution, whose width and height it takes from the image. It fixes the sample
  // size and adds the alpha and depth planes that the block handlers write to.
  void channel_list(image& out, const std::uint8_t* tag) {
    const bool by_role = colour_ == none;
    std::int64_t colour_type = -1;
    const auto records = read_channel_list(in_, path_, tag);
    for (const auto& r : records) {
      if (by_role) {
        // When several records share a role, the last one wins. Integer alpha and depth channels
        // are passed over because integer_block writes nothing but the colour channel, so their
        // planes would stay zero.
        if (r.role == role_colour) colour_ = r.index;
        if (r.role == role_alpha && r.type != type_integer) alpha_ = r.index;
        if (r.role == role_depth && r.type != type_integer) depth_ = r.index;
      }
    }
    // A separate pass, since the colour index is not final until the roles of all records have
    // been seen. An index absent from the list leaves the type at -1, and the image keeps its half
    // planes.
    for (const auto& r : records)
      if (r.index == colour_) colour_type = r.type;
    const std::int32_t w = out.width, h = out.height;
    if (colour_type == type_integer) {
      // Creating the image again swaps the 16-bit planes for 8-bit ones. Alpha and depth are
      // cleared along with it, so that their float blocks are skipped rather than refused by
      // float_block.
      create(out, "BGR", 8, w, h);
      integer_ = true;
      alpha_ = depth_ = none;
      return;
    }
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2;
    // The alpha plane has two possible sources: a channel of its own, or the fourth component of
    // the colour channel. Pixels that no block covers stay zero.
    if (alpha_ != none || colour_type == type_colour_alpha) {
      out.channels[3] = 'A';
      out.bits[3] = 16;
      out.planes[3].assign(plane, 0);
    }
    if (depth_ != none) {
      out.channels[4] = 'Z';
      out.bits[4] = 16;
      out.planes[4].assign(plane, 0);
    }
  }

  // A rectangle of one channel in image pixels. The 64-bit fields keep x + w and y + h from
  // overflowing, whatever 32-bit values the file holds.
  struct block {
    std::int64_t x, y, w, h;
    std::int32_t channel;
  };

  // Checks a data block's position and size; answers its data bytes.
  block check_block(const image& out, const std::uint8_t* tag, int components, std::int64_t& stored,
                    std::int64_t& unpacked) {
    const block b{sle32(tag + 12), sle32(tag + 16), sle32(tag + 20), sle32(tag + 24),
                  sle32(tag + 36)};
    if (b.x < 0 || b.y < 0 || b.w <= 0 || b.h <= 0 || b.x + b.w > out.width ||
        b.y + b.h > out.height)
      throw io::invalid_format(path_, "Invalid image data position");
    stored = data_bytes(path_, tag);
    unpacked = 4 * components * b.w * b.h;
    // Uncompressed data must match the rectangle exactly: 10 x 20 pixels of three components take
    // 4 * 3 * 10 * 20 = 2400 bytes. A compressed size can't be predicted, so it need only be
    // non-zero; load checks the inflated size.
    if (compressed_ ? stored < 1 : stored != unpacked)
      throw io::invalid_format(path_, "Invalid image data size");
    return b;
  }

  // The block's values, inflated when the file is compressed.
  void load(std::vector<std::uint8_t>& data, std::int64_t stored, std::int64_t unpacked) {
    // Checked before the buffers are sized, so that a false block size can't cause a large
    // allocation.
    in_.require(stored);
    data.resize(static_cast<std::size_t>(unpacked));
    if (!compressed_) {
      in_.exact(data.data(), stored);
      return;
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(stored));
    in_.exact(packed.data(), stored);
    uLongf size = static_cast<uLongf>(unpacked);
    // uncompress takes the buffer's capacity in size and returns the bytes written there. Data
    // that inflates to too little still gives Z_OK, hence the second test; without it, the tail of
    // data could hold values of an earlier block.
    if (uncompress(data.data(), &size, packed.data(), static_cast<uLong>(stored)) != Z_OK ||
        size != static_cast<uLongf>(unpacked))
      throw io::invalid_format(path_, "Invalid compressed data");
  }

  void float_block(image& out, const std::uint8_t* tag, int c) {
    std::int64_t stored, unpacked;
    const block b = check_block(out, tag, c, stored, unpacked);
    // One channel can match more than one target, so these are separate flags rather than a
    // choice. An index equal to none can't match, as block channels are 32-bit.
    const bool to_colour = b.channel == colour_, to_alpha = b.channel == alpha_,
               to_depth = b.channel == depth_;
    if (!to_colour && !to_alpha && !to_depth) {
      in_.skip(stored);
      return;
    }
    // Float samples cannot go into the 8-bit planes of an identifier channel.
    if (integer_) throw io::invalid_format(path_, "Invalid image data");
    load(data_, stored, unpacked);
    const bool has_alpha = out.channels[3] != 0;
    const std::size_t width = static_cast<std::size_t>(out.width);
    // The planes are in B, G, R order while the file stores red first. The alpha and depth planes
    // may be unallocated, so ap and zp are used only behind the channel letter tests below.
    auto* bp = reinterpret_cast<std::uint16_t*>(out.planes[0].data());
    auto* gp = reinterpret_cast<std::uint16_t*>(out.planes[1].data());
    auto* rp = reinterpret_cast<std::uint16_t*>(out.planes[2].data());
    auto* ap = reinterpret_cast<std::uint16_t*>(out.planes[3].data());
    auto* zp = reinterpret_cast<std::uint16_t*>(out.planes[4].data());
    const std::uint8_t* src = data_.data();
    for (std::int64_t j = 0; j < b.h; ++j) {
      // In an image 100 pixels wide, a block at x 10, y 5 has its row j = 2 start at 7 * 100 + 10
      // = 710.
      const std::size_t row =
          static_cast<std::size_t>(b.y + j) * width + static_cast<std::size_t>(b.x);
      for (std::int64_t i = 0; i < b.w; ++i, src += 4 * c) {
        float v[4] = {0, 0, 0, 0};
        for (int k = 0; k < c; ++k) v[k] = std::bit_cast<float>(le32(src + 4 * k));
        const std::size_t at = row + static_cast<std::size_t>(i);
        if (to_colour) {
          // A single component is copied to all three colours, giving grey. With two, blue repeats
          // the first.
          rp[at] = float_to_half(v[0]);
          gp[at] = float_to_half(c > 1 ? v[1] : v[0]);
          bp[at] = float_to_half(c > 2 ? v[2] : v[0]);
          if (c == 4 && has_alpha) ap[at] = float_to_half(v[3]);
        }
        if (to_alpha && has_alpha) ap[at] = float_to_half(combine(v, c));
        if (to_depth && out.channels[4]) zp[at] = float_to_half(combine(v, c));
      }
    }
  }

  // The counterpart of float_block for identifiers, one 32-bit value per pixel. Only the colour
  // channel is matched, because channel_list keeps integer channels out of alpha_ and depth_.
  void integer_block(image& out, const std::uint8_t* tag) {
    std::int64_t stored, unpacked;
    const block b = check_block(out, tag, 1, stored, unpacked);
    if (b.channel != colour_) {
      in_.skip(stored);
      return;
    }
    // Identifiers fill 8-bit planes only; the half planes of a float channel
    // have another sample size.
    if (!integer_) throw io::invalid_format(path_, "Invalid image data");
    load(data_, stored, unpacked);
    const std::size_t width = static_cast<std::size_t>(out.width);
    const std::uint8_t* src = data_.data();
    for (std::int64_t j = 0; j < b.h; ++j) {
      const std::size_t row =
          static_cast<std::size_t>(b.y + j) * width + static_cast<std::size_t>(b.x);
      for (std::int64_t i = 0; i < b.w; ++i, src += 4) {
        const std::size_t at = row + static_cast<std::size_t>(i);
        // Planes 2, 1 and 0 are red, green and blue, matching the parameter order of
        // spread_identifier.
        spread_identifier(le32(src), out.planes[2][at], out.planes[1][at], out.planes[0][at]);
      }
    }
  }

  const char* path_;
  source in_;
  bool compressed_ = false;
  // Set by channel_list when the planes are 8-bit. The block handlers test it before writing,
  // since a half written to such a plane would run past its end.
  bool integer_ = false;
  std::int64_t colour_ = none;
  std::int64_t alpha_ = none;
  std::int64_t depth_ = none;
  // Kept between blocks so that its memory is reused; load resizes it for the block at hand.
  std::vector<std::uint8_t> data_;
};

// Holds no state: read builds a new reader for each call, so the single shared object can serve
// them all.
class vrimg_fmt final : public format {
 public:
  const char* name() const override { return "vrimg"; }

  void read(image& out, const char* path, const layer& selection) const override {
    reader(path, selection).read(out);
  }

  // Stops at the channel list and decodes no pixels. An end tag before it gives an empty list,
  // while a file that ends before either tag throws, unlike in reader::read.
  void list_layers(const char* path, std::vector<layer>& layers) const override {
    source in(path);
    bool compressed;
    open_header(in, path, compressed);
    layers.clear();
    for (;;) {
      std::uint8_t tag[tag_bytes];
      in.exact(tag, tag_bytes);
      const std::uint32_t id = le32(tag);
      if (id == tag_end) return;
      if (id == tag_channels) {
        for (auto& r : read_channel_list(in, path, tag))
          layers.push_back({1, r.index, std::move(r.name)});
        return;
      }
      // A resolution block has no data after its tag record, and read doesn't skip any there
      // either.
      if (id != tag_resolution) in.skip(data_bytes(path, tag));
    }
  }

  void write(const image&, const char* path, const export_options&) const override {
    write_unsupported(path);
  }
};

}  // namespace

const format& vrimg_format() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const vrimg_fmt object;
  return object;
}

}  // namespace img
