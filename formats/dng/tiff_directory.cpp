// TIFF directory parsing with every offset, count and type checked against the file.
#include "formats/dng/tiff_directory.h"

#include <algorithm>
#include <cstring>

#include "formats/dng/dng_error.h"

namespace img::dng {

namespace {

// More directories than any real file has means a crafted file.
constexpr std::size_t max_ifds = 256;
// The main chain is depth 0, so directories down to depth 4 are recorded but a SubIFDs tag found
// at depth 4 is not followed. This bounds the recursion of parse_ifd.
constexpr int max_sub_ifd_depth = 4;
constexpr std::uint16_t tag_sub_ifds = 330;

}  // namespace

void memory_stream::read(void* data, std::uint64_t count, std::uint64_t offset) {
  // Testing offset first keeps the subtraction from wrapping, and offset + count is never formed
  // because it could overflow. With size 10 and offset 8, a count of 3 exceeds the 2 bytes left
  // and fails.
  if (offset > size_ || count > size_ - offset) fail(error_code::end_of_file, "read past end");
  if (count) std::memcpy(data, data_ + offset, count);
}

unsigned tiff_type_size(std::uint16_t type) {
  switch (type) {
    case t_byte:
    case t_ascii:
    case t_sbyte:
    case t_undefined:
      return 1;
    case t_short:
    case t_sshort:
      return 2;
    case t_long:
    case t_slong:
    case t_float:
    case t_ifd:
      return 4;
    case t_rational:
    case t_srational:
    case t_double:
      return 8;
    default:
      return 0;
  }
}

// The first match wins when a tag is repeated. The pointer refers into entries, so it is valid
// only while that vector is unchanged.
const tiff_entry* tiff_ifd::find(std::uint16_t tag) const {
  for (const tiff_entry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::uint16_t tiff_file::u16(const std::uint8_t* p) const {
  return big_endian_ ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}

std::uint32_t tiff_file::u32(const std::uint8_t* p) const {
  return big_endian_ ? be32(p)
                     : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                           std::uint32_t(p[1]) << 8 | p[0];
}

// Keeps a pointer to s, which must outlive this object because the typed reads fetch values from
// it later. The byte order has to be settled before the first u16 or u32 call.
tiff_file::tiff_file(stream& s) : stream_(&s) {
  length_ = s.length();
  // This minimum also keeps length_ - 2 in parse_ifd from wrapping.
  if (length_ < 8) bad_format("file shorter than a TIFF header");
  std::uint8_t header[8];
  s.read(header, 8, 0);
  if (header[0] == 'I' && header[1] == 'I')
    big_endian_ = false;
  else if (header[0] == 'M' && header[1] == 'M')
    big_endian_ = true;
  else
    bad_format("no TIFF byte order mark");
  if (u16(header + 2) != 42) bad_format("not a TIFF file");
  parse_ifd(u32(header + 4), -1, 0, true);
  if (ifds_.empty()) bad_format("no IFD");
}

// Walks the main chain in a loop and enters SubIFDs by recursion, with follow_chain false so that
// their own next offset is ignored. An offset of 0 ends the chain, or skips that SubIFD.
void tiff_file::parse_ifd(std::uint64_t offset, int parent, int depth, bool follow_chain) {
  while (offset != 0) {
    if (offset < 8 || offset > length_ - 2) bad_format("IFD offset outside the file");
    // visited_ is shared by the chain and all SubIFDs, so a directory named twice is refused even
    // without a true cycle.
    if (std::find(visited_.begin(), visited_.end(), offset) != visited_.end())
      bad_format("IFD loop");
    if (ifds_.size() >= max_ifds) bad_format("too many IFDs");
    visited_.push_back(offset);

    std::uint8_t count_bytes[2];
    stream_->read(count_bytes, 2, offset);
    const std::uint64_t n = u16(count_bytes);
    // Each entry takes 12 bytes and the next-IFD offset 4. As n has 16 bits, the table is at most
    // 65535 * 12 + 4 = 786424 bytes.
    const std::uint64_t table = n * 12 + 4;
    if (table > length_ - offset - 2) bad_format("IFD entries run past the end");
    std::vector<std::uint8_t> bytes(table);
    stream_->read(bytes.data(), table, offset + 2);

    tiff_ifd ifd;
    ifd.offset = offset;
    ifd.parent = parent;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t* p = bytes.data() + i * 12;
      tiff_entry e;
      e.tag = u16(p);
      e.type = u16(p + 2);
      e.count = u32(p + 4);
      const unsigned size = tiff_type_size(e.type);
      // Entries of a type TIFF does not define are skipped, as readers must.
      if (size == 0) continue;
      // Computed in 64 bits, since 8 bytes times a 32-bit count can exceed 32 bits.
      const std::uint64_t total = std::uint64_t(size) * e.count;
      if (total <= 4) {
        // Two SHORTs (4 bytes) sit in the entry's own value field, 8 bytes into it; three (6
        // bytes) need an offset. For an IFD at 8, entry 1 has its field at 8 + 2 + 12 + 8 = 30.
        e.data_offset = offset + 2 + i * 12 + 8;
      } else {
        e.data_offset = u32(p + 8);
        if (e.data_offset > length_ || total > length_ - e.data_offset)
          bad_format("tag values outside the file");
      }
      ifd.entries.push_back(e);
    }
    const std::uint64_t next = u32(bytes.data() + n * 12);
    // An index, not a reference, identifies this IFD: the recursive calls below append to ifds_
    // and may reallocate it. For the same reason the offsets are copied out before recursing.
    const int index = int(ifds_.size());
    ifds_.push_back(std::move(ifd));

    // SubIFDs hold the raw image of most DNG files.
    if (depth < max_sub_ifd_depth) {
      if (const tiff_entry* sub = ifds_[index].find(tag_sub_ifds)) {
        std::vector<std::uint32_t> offsets;
        if (uints(*sub, offsets))
          for (std::uint32_t o : offsets) parse_ifd(o, index, depth + 1, false);
      }
    }
    if (!follow_chain) break;
    offset = next;
  }
}

// Returns the bytes in file order. For a parsed entry the allocation cannot exceed the file
// length, as parse_ifd has checked the range.
std::vector<std::uint8_t> tiff_file::raw(const tiff_entry& e) const {
  std::vector<std::uint8_t> out(std::uint64_t(tiff_type_size(e.type)) * e.count);
  stream_->read(out.data(), out.size(), e.data_offset);
  return out;
}

// Signed types are refused too, so a negative value never turns into a large unsigned one.
bool tiff_file::uints(const tiff_entry& e, std::vector<std::uint32_t>& out) const {
  if (e.type != t_byte && e.type != t_short && e.type != t_long && e.type != t_ifd) return false;
  const std::vector<std::uint8_t> b = raw(e);
  out.resize(e.count);
  for (std::uint32_t i = 0; i < e.count; ++i) {
    if (e.type == t_byte)
      out[i] = b[i];
    else if (e.type == t_short)
      out[i] = u16(&b[i * 2]);
    else
      out[i] = u32(&b[i * 4]);
  }
  return true;
}

bool tiff_file::reals(const tiff_entry& e, std::vector<double>& out) const {
  if (e.type == t_ascii || e.type == t_undefined) return false;
  const std::vector<std::uint8_t> b = raw(e);
  out.resize(e.count);
  for (std::uint32_t i = 0; i < e.count; ++i) {
    switch (e.type) {
      case t_byte:
        out[i] = b[i];
        break;
      case t_sbyte:
        out[i] = std::int8_t(b[i]);
        break;
      case t_short:
        out[i] = u16(&b[i * 2]);
        break;
      case t_sshort:
        // The cast restores the sign: 0xFFFE becomes -2, where u16 alone would give 65534.
        out[i] = std::int16_t(u16(&b[i * 2]));
        break;
      case t_long:
      case t_ifd:
        out[i] = u32(&b[i * 4]);
        break;
      case t_slong:
        out[i] = std::int32_t(u32(&b[i * 4]));
        break;
      case t_rational: {
        const std::uint32_t d = u32(&b[i * 8 + 4]);
        // A zero denominator gives 0.0 instead of infinity or NaN. The numerator is made double
        // first, so 1/2 gives 0.5 and not 0.
        out[i] = d ? double(u32(&b[i * 8])) / d : 0.0;
        break;
      }
      case t_srational: {
        const std::int32_t d = std::int32_t(u32(&b[i * 8 + 4]));
        out[i] = d ? double(std::int32_t(u32(&b[i * 8]))) / d : 0.0;
        break;
      }
      case t_float: {
        // u32 puts the bits in host order, then memcpy reinterprets them as a float without
        // breaking the aliasing rules.
        const std::uint32_t w = u32(&b[i * 4]);
        float f;
        std::memcpy(&f, &w, 4);
        out[i] = f;
        break;
      }
      case t_double: {
        // The high word comes first in a big-endian file and second in a little-endian one; u32
        // orders the bytes within each word.
        const std::uint64_t w = std::uint64_t(u32(&b[i * 8 + (big_endian_ ? 0 : 4)])) << 32 |
                                u32(&b[i * 8 + (big_endian_ ? 4 : 0)]);
        double d;
        std::memcpy(&d, &w, 8);
        out[i] = d;
        break;
      }
    }
  }
  return true;
}

bool tiff_file::bytes(const tiff_entry& e, std::vector<std::uint8_t>& out) const {
  if (tiff_type_size(e.type) != 1) return false;
  out = raw(e);
  return true;
}

bool tiff_file::text(const tiff_entry& e, std::string& out) const {
  if (e.type != t_ascii && e.type != t_byte) return false;
  const std::vector<std::uint8_t> b = raw(e);
  // Stops at the first NUL, so "ab", NUL, "cd" gives "ab"; without a NUL all the bytes are taken.
  out.assign(b.begin(), std::find(b.begin(), b.end(), 0));
  return true;
}

}  // namespace img::dng
