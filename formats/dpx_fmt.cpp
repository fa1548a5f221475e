// DPX and Cineon film-scan reader: one plane of 32-bit words holding three
// 10-bit log codes, plus the header fields as metadata, frame, key code, rate
// and timecode. The writer lives in dpx_write.cpp.
#include "formats/dpx_fmt.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "foundation/buffered_stream.h"
#include "foundation/file_stream.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "platform/direct_read.h"

namespace img {
namespace {

// The first four bytes are read as a big-endian number whatever the machine, so each format has
// two constants. The one that matches tells the byte order of the rest of the header and of the
// pixel words.
constexpr std::uint32_t dpx_big = 0x53445058;     // "SDPX"
constexpr std::uint32_t dpx_little = 0x58504453;  // "XPDS"
constexpr std::uint32_t cineon_big = 0x802A5FD7;
constexpr std::uint32_t cineon_little = 0xD75F2A80;

// The first 2048 bytes hold every field but the film and television headers,
// which follow the generic header wherever its size puts them.
constexpr std::size_t header_bytes = 2048;
// The last industry field read is the float at 304, which ends at byte 308. A field added past it
// needs a larger value here.
constexpr std::size_t industry_bytes = 308;

// Unbuffered reads of more than this are kept off network file systems.
constexpr std::uint64_t network_read_limit = 33523712;

// Fields of a header block in the file's byte order.
struct fields {
  // Borrowed, not owned: the block must outlive this view. Offsets are not checked, so a caller
  // keeps each one, plus the width of the field, inside the block it passed in.
  const std::uint8_t* bytes;
  bool big;

  std::uint8_t u8(std::size_t at) const { return bytes[at]; }
  std::uint16_t u16(std::size_t at) const {
    const unsigned a = bytes[at], b = bytes[at + 1];
    // Bytes 12 34 (hex) give 0x1234 in a big-endian file and 0x3412 in a little-endian one.
    return static_cast<std::uint16_t>(big ? a << 8 | b : b << 8 | a);
  }
  std::uint32_t u32(std::size_t at) const {
    // Copied through memcpy because a field or sample word may lie at an address not aligned for a
    // 32-bit load.
    std::uint32_t w;
    std::memcpy(&w, bytes + at, 4);
    return big ? __builtin_bswap32(w) : w;
  }
  float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }
};

// A rate in frames per second as numerator over 100; none for a rate that is
// not above 0 or too large for the record's 32-bit numerator.
bool rate_of(float rate, std::int32_t& numerator, std::int32_t& denominator) {
  // Written as a negated comparison so that a NaN, which compares false with everything, is
  // refused too. That covers a field of all one bits.
  if (!(rate > 0.0f)) return false;
  const float hundredths = rate * 100.0f + 0.5f;
  if (!(hundredths < 2147483648.0f)) return false;
  // The added 0.5 makes the cut to an integer round to the nearest hundredth: 23.976 becomes 2398
  // over 100. A rate below 0.005 still returns true but with numerator 0, so callers must test the
  // numerator as well.
  numerator = static_cast<std::int32_t>(hundredths);
  denominator = 100;
  return true;
}

// Writes header fields into a metadata map by the rules of their types.
struct metadata_writer {
  // Both members are references: the header view and the map have to live as long as the writer
  // does.
  const fields& f;
  std::map<std::string, std::string>& out;

  void read_dpx_text_field(const char* key, std::size_t at, std::size_t n) {
    // A field that starts with 0 or 0xFF counts as unset, and its key is left out of the map
    // altogether instead of being stored as an empty string.
    const std::uint8_t first = f.bytes[at];
    if (first == 0 || first == 0xFF) return;
    const auto* p = reinterpret_cast<const char*>(f.bytes + at);
    // The text ends at the first zero byte or after n bytes, so a field filled to its last byte
    // needs no terminator.
    out[key] = std::string(p, std::find(p, p + n, '\0'));
  }
  void store_dpx_uint_field(const char* key, std::uint32_t v) { out[key] = std::to_string(v); }
  void u32(const char* key, std::size_t at) {
    const std::uint32_t v = f.u32(at);
    // All one bits mark an unset field. The 16-bit version below has no such test, so a caller
    // that wants one makes it itself, as is done for image_elements.
    if (v != 0xFFFFFFFF) store_dpx_uint_field(key, v);
  }
  void u16(const char* key, std::size_t at) { store_dpx_uint_field(key, f.u16(at)); }
  void u8_unless_255(const char* key, std::size_t at) {
    if (f.u8(at) != 255) store_dpx_uint_field(key, f.u8(at));
  }
  void read_dpx_float_field(const char* key, std::size_t at) {
    if (f.u32(at) == 0xFFFFFFFF) return;
    // "%f" in the C locale whatever the process's locale is.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f.f32(at)),
                                 std::chars_format::fixed, 6);
    // to_chars writes no terminator, so the string is bounded by the returned end pointer. The
    // largest float takes 39 digits before the point, well within the buffer.
    out[key] = std::string(buf, r.ptr);
  }
  // A float field that is also a frame rate; false when it gives none.
  bool read_dpx_frame_rate_field(const char* key, std::size_t at, std::int32_t& numerator,
                                 std::int32_t& denominator) {
    read_dpx_float_field(key, at);
    // The rate comes from the raw field, not from the stored text. An unset field adds no key, and
    // its bits form a NaN, which rate_of refuses.
    return rate_of(f.f32(at), numerator, denominator);
  }
  void store_dpx_smpte_field(const char* key, std::size_t at) {
    const std::uint32_t v = f.u32(at);
    if (v == 0xFFFFFFFF) return;
    char buf[16];
    // Each byte holds two decimal digits, one per half, so printing in hexadecimal gives the time
    // directly: 0x01023304 becomes "01:02:33:04".
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X", v >> 24, (v >> 16) & 0xFF,
                  (v >> 8) & 0xFF, v & 0xFF);
    out[key] = buf;
  }
  void store_dpx_transfer_field(const char* key, unsigned code) {
    named(key, code, dpx_transfer_name(code));
  }
  // The colorimetric codes share the transfer names, except those that name no colorimetry.
  void store_dpx_colorimetric_field(const char* key, unsigned code) {
    // These are the linear, unspecified logarithmic and two depth entries of the name table. The
    // number itself is still stored, as in "2 (not applicable)".
    const bool not_applicable = code == 2 || code == 3 || code == 11 || code == 12;
    named(key, code, not_applicable ? "not applicable" : dpx_transfer_name(code));
  }

 private:
  void named(const char* key, unsigned code, const char* name) {
    out[key] = std::to_string(code) + " (" + name + ")";
  }
};

// What the header routines hand to the pixel read.
struct layout {
  // The defaults below matter: the Cineon header sets no bit depth, descriptor or orientation, so
  // its pixels take the path for packed 10-bit RGB stored top row first. Padding is in bytes and
  // lies between rows.
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t data_offset = 0;
  std::int64_t padding = 0;
  unsigned bit_depth = 10;
  unsigned descriptor = 50;
  unsigned orientation = 0;
  bool big = true;
};

// Reads one file into one image. The signature picks a header routine, which fills a layout,
// checks it and creates the image through create; only then does read_pixels fill the plane. A
// header routine must therefore complete the layout before it calls create.
class reader {
 public:
  // A file with random access (the film header and the pixels lie where the
  // header says), opened with the sequential-read hint.
  explicit reader(const char* path) : path_(path), file_(path, false) {
    // The length is taken once here, for create to compare with what the header claims; the second
    // seek returns to the start for the header read.
    length_ = file_.seek(0, io::file_end);
    file_.seek(0, io::file_begin);
  }

  void read(image& out) {
    std::uint8_t head[header_bytes];
    const std::int64_t got = read_kit::read_or_zero(file_, head, sizeof head);
    // Eight bytes cover the signature and the data offset behind it, which both formats keep at
    // byte 4.
    if (got < 8) throw io::invalid_signature(path_, "Invalid signature");
    const std::uint32_t magic = fields{head, true}.u32(0);
    layout l;
    if (magic == dpx_big || magic == dpx_little) {
      l.big = magic == dpx_big;
      read_dpx_header(head, out, l);
    } else if (magic == cineon_big || magic == cineon_little) {
      l.big = magic == cineon_big;
      read_cineon_header(head, out, l);
    } else {
      throw io::invalid_signature(path_, "Invalid signature");
    }
    out.set_path(path_);
    out.center[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(l.width) >> 1);
    out.center[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(l.height) >> 1);
    read_pixels(out, l);
  }

 private:
  // Checks the size and that the file holds the pixel rows before the plane is
  // allocated, then creates the image.
  void create(image& out, const layout& l, std::int64_t row_bytes, const char* letter) {
    // Four bytes per pixel whatever the file stores, since each pixel ends up as one 32-bit word
    // in memory.
    read_kit::check_plane(path_, l.width, l.height, 4);
    const std::int64_t rows = read_kit::checked_mul(path_, row_bytes, l.height);
    // No padding is counted after the last row, so a file that ends right there is accepted.
    // read_pixels skips padding by the same rule; the two must change together.
    const std::int64_t pads = read_kit::checked_mul(path_, l.padding, l.height - 1);
    read_kit::check_available(path_, length_, l.data_offset,
                              read_kit::checked_add(path_, rows, pads));
    // read_pixels writes every word of the plane.
    out.create_for_overwrite(letter, 32, static_cast<std::int32_t>(l.width),
                             static_cast<std::int32_t>(l.height));
  }

  static std::int64_t row_bytes_of(const layout& l) {
    // Four 10-bit samples per pixel run on across words, three to a word, and the row is rounded
    // up to a whole word: 5 pixels are 20 samples, (20 + 2) / 3 = 7 words, 28 bytes.
    if (l.bit_depth == 10) return l.descriptor == 50 ? l.width * 4 : (4 * l.width + 2) / 3 * 4;
    // 12-bit samples occupy 16 bits each just like 16-bit ones, so a pixel takes 6 bytes for three
    // samples and 8 for four.
    return l.width * (l.descriptor == 50 ? 6 : 8);
  }

  void read_dpx_header(const std::uint8_t* head, image& out, layout& l) {
    const fields f{head, l.big};
    // Fields are gathered in a local map until create has succeeded, so a header that is refused
    // leaves the caller's image as it was.
    std::map<std::string, std::string> meta;
    metadata_writer m{f, meta};
    const std::uint32_t header_offset = f.u32(4);
    m.read_dpx_text_field("dpx_version", 8, 8);
    const std::uint32_t generic_size = f.u32(24);
    const std::uint32_t industry_size = f.u32(28);
    m.u32("generic_header_size", 24);
    m.u32("industry_header_size", 28);
    m.u32("user_header_size", 32);
    m.read_dpx_text_field("image_filename", 36, 100);
    m.read_dpx_text_field("creation_date_time", 136, 24);
    m.read_dpx_text_field("creator", 160, 100);
    m.read_dpx_text_field("project_name", 260, 200);
    m.read_dpx_text_field("copyright", 460, 200);

    l.orientation = f.u16(768);
    m.u16("image_orientation", 768);
    if (f.u16(770) != 0xFFFF) m.u16("image_elements", 770);
    l.width = f.u32(772);
    l.height = f.u32(776);
    m.u32("image_width", 772);
    m.u32("image_height", 776);
    m.u32("e0_data_sign", 780);
    m.u32("e0_reference_low_code", 784);
    m.read_dpx_float_field("e0_reference_low_quantity", 788);
    m.u32("e0_reference_high_code", 792);
    m.read_dpx_float_field("e0_reference_high_quantity", 796);
    l.descriptor = f.u8(800);
    m.store_dpx_uint_field("e0_descriptor", l.descriptor);
    // 50 is three samples per pixel, 51 is four. row_bytes_of and both repack routines know just
    // these two.
    if (l.descriptor != 50 && l.descriptor != 51)
      throw io::invalid_format(path_, "Unsupported descriptor");
    m.store_dpx_transfer_field("e0_transfer_characteristic", f.u8(801));
    m.store_dpx_colorimetric_field("e0_colorimetric_specification", f.u8(802));
    l.bit_depth = f.u8(803);
    m.store_dpx_uint_field("e0_bit_depth", l.bit_depth);
    if (l.bit_depth != 10 && l.bit_depth != 12 && l.bit_depth != 16)
      throw io::invalid_format(path_, "Unsupported bit depth");
    m.u16("e0_packing", 804);
    // Packing 1 puts the unused bits at the low end of each word, which the shifts in the repack
    // routines count on. 16-bit samples fill their units, so the packing code does not matter for
    // them.
    if (f.u16(804) != 1 && l.bit_depth != 16)
      throw io::invalid_format(path_, "Unsupported packing type");
    m.u16("e0_encoding", 806);
    if (f.u16(806) != 0) throw io::invalid_format(path_, "Unsupported encoding");
    const std::uint32_t element_offset = f.u32(808);
    // An element that gives no offset of its own starts where the file header says the image data
    // does.
    l.data_offset = element_offset ? element_offset : header_offset;
    const std::uint32_t padding = f.u32(812);
    // An unset padding field means none. Taken as a number it would demand about 4 GiB between
    // rows.
    l.padding = padding == 0xFFFFFFFF ? 0 : padding;
    m.u32("e0_line_padding", 812);
    m.u32("e0_image_padding", 816);
    m.read_dpx_text_field("e0_description", 820, 32);

    // The letter records the byte order of the words in the plane: "U" for big-endian, "u" for
    // little-endian. Words copied unchanged keep the file's order, so no swap is done while
    // reading.
    create(out, l, row_bytes_of(l), l.big ? "U" : "u");
    out.metadata = std::move(meta);
    // From here on fields go through this writer. The first one still points at the local map,
    // which has been moved from and is dropped on return.
    metadata_writer im{f, out.metadata};

    // A generic header may be cut short, so fields are read only if it reaches past them:
    // pixel_aspect_y at 1632 ends at 1636, and scanned_size_y at 1640 ends at 1644.
    if (generic_size >= 1636) {
      im.u32("source_x_offset", 1408);
      im.u32("source_y_offset", 1412);
      im.read_dpx_float_field("source_x_center", 1416);
      im.read_dpx_float_field("source_y_center", 1420);
      im.u32("source_width", 1424);
      im.u32("source_height", 1428);
      im.read_dpx_text_field("source_image_filename", 1432, 100);
      im.read_dpx_text_field("source_image_date_time", 1532, 24);
      im.read_dpx_text_field("input_device_name", 1556, 32);
      im.read_dpx_text_field("input_device_serial_no", 1588, 32);
      im.u32("pixel_aspect_x", 1628);
      im.u32("pixel_aspect_y", 1632);
      if (generic_size >= 1644) {
        im.read_dpx_float_field("scanned_size_x", 1636);
        im.read_dpx_float_field("scanned_size_y", 1640);
      }
    }
    if (industry_size == 384) read_industry_headers(head, generic_size, l.big, out);
  }

  // The film and television headers start at the generic header size G.
  void read_industry_headers(const std::uint8_t* head, std::uint32_t g, bool big, image& out) {
    std::uint8_t block[industry_bytes] = {};
    // With a generic header of 1664 bytes the block ends at 1972 and is already in memory; up to
    // 1740 it still fits. Beyond that it is read from the file, which moves the file position, so
    // read_pixels must set its own.
    if (g + industry_bytes <= header_bytes) {
      std::memcpy(block, head + g, industry_bytes);
    } else {
      file_.seek(g, io::file_begin);
      read_kit::read_or_zero(file_, block, industry_bytes);
    }
    const fields f{block, big};
    metadata_writer m{f, out.metadata};

    m.read_dpx_text_field("film_edge_code", 0, 16);
    // One byte longer than the field, so that sscanf finds a terminator even when all 16
    // characters are used.
    char edge[17] = {};
    std::memcpy(edge, block, 16);
    int mfc, type, perf, prefix, count;
    // The widths add up to the 16 characters: "0123041234567890" gives 1, 23, 4, 123456 and 7890.
    // The key code is set only if all five numbers parse, and the perforation, third in the file,
    // is passed fifth.
    if (std::sscanf(edge, "%2d%2d%2d%6d%4d", &mfc, &type, &perf, &prefix, &count) == 5)
      out.keycode = keycode(mfc, type, prefix, count, perf, 4, 64);
    m.read_dpx_text_field("film_format", 16, 32);
    // An unset position of all one bits turns into -1 here, while the metadata line below leaves
    // its key out.
    out.frame_number = static_cast<std::int32_t>(f.u32(48));
    m.u32("frame_position", 48);
    m.u32("sequence_length", 52);
    m.u32("held_count", 56);
    std::int32_t n = 0, d = 0;
    if (m.read_dpx_frame_rate_field("frame_rate", 60, n, d)) {
      out.rate_numerator = n;
      out.rate_denominator = d;
    }
    m.read_dpx_float_field("shutter_angle", 64);
    m.read_dpx_text_field("frame_identification", 68, 32);
    m.read_dpx_text_field("slate_information", 100, 100);

    std::int32_t tn = 0, td = 0;
    // Read even when the film header gave a rate, so that its key is recorded; its value is used
    // only if the film rate is missing or rounds to 0. If neither gives one, the rate stays 0 over
    // 0.
    m.read_dpx_frame_rate_field("tv_frame_rate", 276, tn, td);
    if (out.rate_numerator < 1 || out.rate_denominator < 1) {
      out.rate_numerator = tn;
      out.rate_denominator = td;
    }
    out.timecode = timecode(f.u32(256), f.u32(260));
    if (out.rate_numerator > 0 && out.rate_denominator > 0) {
      const std::int64_t num = out.rate_numerator, den = out.rate_denominator;
      // The time code takes its rate in hundredths of a frame per second, rounded to nearest: 2398
      // over 100 gives (50 + 239800) / 100 = 2398.
      out.timecode.set_rate(static_cast<int>((den / 2 + num * 100) / den));
    }
    m.store_dpx_smpte_field("smpte_time_code", 256);
    m.store_dpx_smpte_field("smpte_user_bits", 260);
    m.u8_unless_255("tv_interlaced", 264);
    m.u8_unless_255("tv_field_number", 265);
    m.u8_unless_255("tv_video_standard", 266);
    m.read_dpx_float_field("tv_horizontal_sampling_rate", 268);
    m.read_dpx_float_field("tv_vertical_sampling_rate", 272);
    m.read_dpx_float_field("tv_time_offset", 280);
    m.read_dpx_float_field("tv_gamma", 284);
    m.read_dpx_float_field("tv_black_level", 288);
    m.read_dpx_float_field("tv_black_gain", 292);
    m.read_dpx_float_field("tv_breakpoint", 296);
    m.read_dpx_float_field("tv_white_level", 300);
    m.read_dpx_float_field("tv_integration_time", 304);
  }

  // Fills the layout from fixed offsets and stores no metadata map entries, only the key code and
  // the frame number.
  void read_cineon_header(const std::uint8_t* head, image& out, layout& l) {
    const fields f{head, l.big};
    l.data_offset = f.u32(4);
    if (f.u8(193) != 3) throw io::invalid_format(path_, "Unsupported number of channels");
    for (int k = 0; k < 3; ++k) {
      // One 28-byte record per channel, at 196, 224 and 252. The three must agree in size, since a
      // single word holds one sample of each.
      const std::size_t at = 196 + 28 * k;
      if (f.u8(at + 2) != 10) throw io::invalid_format(path_, "Unsupported bit depth");
      const std::int64_t w = f.u32(at + 4), h = f.u32(at + 8);
      if (k == 0) {
        l.width = w;
        l.height = h;
      } else if (w != l.width || h != l.height) {
        throw io::invalid_format(path_, "Unsupported variant");
      }
    }
    if (f.u8(680) != 0) throw io::invalid_format(path_, "Unsupported interleave type");
    const unsigned packing = f.u8(681);
    if (packing != 1 && packing != 3 && packing != 5)
      throw io::invalid_format(path_, "Unsupported packing type");
    l.padding = f.u32(684);
    create(out, l, l.width * 4, l.big ? "U" : "u");
    const unsigned perf = f.u8(1026);
    const std::uint32_t prefix = f.u32(1028), count = f.u32(1032);
    // The limits are the digits a film edge code has for these numbers: two, six and four. Unset
    // fields, all one bits, exceed them, and then no key code is set.
    if (perf <= 99 && prefix <= 999999 && count <= 9999)
      out.keycode =
          keycode(0, 0, static_cast<std::int32_t>(prefix), static_cast<std::int32_t>(count),
                  static_cast<std::int32_t>(perf), 4, 64);
    out.frame_number = static_cast<std::int32_t>(f.u32(1068));
  }

  // One read of the whole block straight into the plane; false sends the
  // caller to the ordinary read.
  bool read_unbuffered(std::uint64_t offset, void* dst, std::uint64_t count) {
    // Offset and size must both be whole 512-byte sectors. 2048 x 1556 pixels take 12746752 bytes,
    // 24896 sectors, and qualify; 1828 x 1332 take 9739584 bytes, which is no multiple, and go to
    // the ordinary read.
    if (offset % 512 || count % 512) return false;
    if (offset + count > network_read_limit && vkr::platform::is_network_path(path_)) return false;
    return vkr::platform::read_block(path_, offset, dst, count,
                                     vkr::platform::default_block_read_mode());
  }

  void read_pixels(image& out, const layout& l) {
    // This bit means that the rows are stored bottom up. It is the only orientation bit that
    // changes where rows are placed; the full code is kept in the metadata.
    const bool flip = (l.orientation & 2) != 0;
    const std::int64_t w = l.width, h = l.height;
    std::uint8_t* plane = out.planes[0].data();
    const std::int64_t plane_bytes = w * h * 4;
    // Three 10-bit samples in a word is already the layout of the plane, so such rows are copied
    // as they are. Without padding or a flip the whole picture is one block and is read in one go.
    const bool straight = l.bit_depth == 10 && l.descriptor == 50;
    if (straight && l.padding == 0 && !flip) {
      if (read_unbuffered(l.data_offset, plane, plane_bytes)) return;
      // Starts over from the first pixel, so anything a failed unbuffered read left in the plane
      // is overwritten.
      file_.seek(l.data_offset, io::file_begin);
      read_kit::read_exact(file_, plane, plane_bytes);
      return;
    }
    file_.seek(l.data_offset, io::file_begin);
    // Rows of a few kilobytes each: read them through a buffer.
    io::buffered_reader rows(file_, 32768);
    const std::int64_t row_bytes = row_bytes_of(l);
    // Straight rows are read directly into the plane and need no buffer; the others are unpacked
    // from here.
    std::vector<std::uint8_t> row(straight ? 0 : row_bytes);
    if (!straight) out.channels[0] = 'u';  // repacked words are native
    for (std::int64_t i = 0; i < h; ++i) {
      // When flipped, the first row read goes to the last row of the plane: with h = 1080, i = 0
      // lands in row 1079.
      std::uint8_t* dst = plane + (flip ? h - 1 - i : i) * w * 4;
      if (straight) {
        read_kit::read_exact(rows, dst, row_bytes);
      } else {
        read_kit::read_exact(rows, row.data(), row_bytes);
        if (l.bit_depth == 10)
          repack_rgba10(row.data(), dst, w, l.big);
        else
          repack_16(row.data(), dst, w, l.descriptor == 50 ? 3 : 4, l.big);
      }
      // Steps over the bytes between rows but not after the last one, where the file may end;
      // create checked for no more than that.
      if (l.padding && i + 1 < h) read_kit::read_fully(rows, nullptr, l.padding);
    }
  }

  // 10-bit RGBA: samples R, G, B, A run three to a word; alpha is dropped.
  static void repack_rgba10(const std::uint8_t* src, std::uint8_t* dst, std::int64_t w, bool big) {
    const fields f{src, big};
    auto sample = [&](std::int64_t s) {
      const std::uint32_t word = f.u32(static_cast<std::size_t>(s / 3 * 4));
      // The first sample of a word sits in its top ten bits and the low two are unused. Red of
      // pixel 1 is sample 4: word 1, shift 22 - 10 = 12.
      return (word >> (22 - 10 * (s % 3))) & 0x3FF;
    };
    for (std::int64_t c = 0; c < w; ++c) {
      const std::uint32_t word =
          sample(4 * c) << 22 | sample(4 * c + 1) << 12 | sample(4 * c + 2) << 2;
      std::memcpy(dst + 4 * c, &word, 4);
    }
  }

  // 12- and 16-bit samples as 16-bit units; the top ten bits of each are kept.
  static void repack_16(const std::uint8_t* src, std::uint8_t* dst, std::int64_t w, int units,
                        bool big) {
    const fields f{src, big};
    for (std::int64_t c = 0; c < w; ++c) {
      const std::size_t at = static_cast<std::size_t>(c * units * 2);
      // Shifts bind tighter than the ors and run left to right, so each sample loses its low six
      // bits before moving into place: a 12-bit maximum stored as 0xFFF0 becomes 0x3FF. With four
      // units per pixel the last one is never read.
      const std::uint32_t word = std::uint32_t{f.u16(at)} >> 6 << 22 |
                                 std::uint32_t{f.u16(at + 2)} >> 6 << 12 |
                                 std::uint32_t{f.u16(at + 4)} >> 6 << 2;
      std::memcpy(dst + 4 * c, &word, 4);
    }
  }

  const char* path_;
  io::llfile file_;
  std::int64_t length_ = 0;
};

// Holds no state: each read builds its own reader, so the one shared object can serve every call.
class dpx_fmt final : public format {
 public:
  void read(image& out, const char* path, const layer&) const override { reader(path).read(out); }
  const char* name() const override { return "dpx"; }
  void write(const image& picture, const char* path, const export_options&) const override {
    detail::write_dpx(picture, path);
  }
  bool prefers_float() const override { return true; }
  void write_float(const float_image& picture, const char* path,
                   const export_options&) const override {
    detail::write_dpx(picture, path);
  }
};

}  // namespace

// The table is indexed by the code, so the order of its entries is part of its meaning. Codes 13
// to 254 give "reserved" and 255 "undefined"; the result is never null and points to static text
// that the caller must not free.
const char* dpx_transfer_name(unsigned code) {
  static const char* const names[] = {"user defined",
                                      "printing density",
                                      "linear",
                                      "unspecified logarithmic",
                                      "unspecified video",
                                      "SMPTE 274M",
                                      "ITU-R 709-4",
                                      "ITU-R 601-5 B/G (625)",
                                      "ITU-R 601-5 M (525)",
                                      "NTSC (SMPTE 170M)",
                                      "PAL (ITU-R 624-4)",
                                      "linear depth",
                                      "homogeneous depth"};
  if (code < std::size(names)) return names[code];
  return code == 255 ? "undefined" : "reserved";
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const format& dpx_format() {
  static const dpx_fmt object;
  return object;
}

}  // namespace img
