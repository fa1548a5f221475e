// Packed-archive serialisers of the image record, its timecodes and key code.
#include "foundation/image_archive.h"

#include <limits>
#include <stdexcept>
#include <typeindex>

#include "foundation/io_exception.h"

namespace img {

namespace {

// Every fixed array of the image record has this many entries, so it is both the sequence size
// written in front of each array and the size the reader demands there.
constexpr std::int32_t slots = 8;

[[noreturn]] void invalid_image() { throw io::invalid_format("(reader)", "Invalid image"); }

// Sequence headers hold an int32: a count of 2147483648 would come out negative, so anything above
// 2147483647 is refused before the header is written.
std::int32_t sequence_count(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw io::logic_error("(writer)", "Sequence too long");
  return static_cast<std::int32_t>(n);
}

// Only the upper bound is checked. Older versions pass, negative ones included, and the caller
// decides which fields they stored.
void check_version(std::int32_t version, std::int32_t newest) {
  if (version > newest) throw io::invalid_version("(reader)", "Invalid version");
}

void write_spans(io::archive_writer& out, const span_list& spans) {
  out.write_sequence_size(sequence_count(spans.size()));
  for (const auto& [first, second] : spans) {
    out.write_int32(first);
    out.write_int32(second);
  }
}

span_list read_spans(io::archive_reader& in) {
  // A pair takes eight bytes, two int32, so the count can be held against the bytes that remain
  // before the loop starts.
  const std::int32_t n = in.read_sequence_size();
  // Appended pair by pair: a source that cannot tell its size must not make
  // a forged count reserve memory.
  in.check_available(n, 8);
  span_list spans;
  for (std::int32_t i = 0; i < n; ++i) {
    // Read in a statement of its own: two reads among the arguments of one call could run in
    // either order and swap the columns.
    const std::int32_t first = in.read_int32();
    spans.emplace_back(first, in.read_int32());
  }
  return spans;
}

void write_metadata(io::archive_writer& out, const std::map<std::string, std::string>& metadata) {
  out.write_sequence_size(sequence_count(metadata.size()));
  // std::map orders std::string keys byte by byte, as unsigned values.
  for (const auto& [name, value] : metadata) {
    out.write_string(name);
    out.write_string(value);
  }
}

std::map<std::string, std::string> read_metadata(io::archive_reader& in) {
  const std::int32_t n = in.read_sequence_size();
  in.check_available(n, 16);  // two empty strings at least
  std::map<std::string, std::string> metadata;
  for (std::int32_t i = 0; i < n; ++i) {
    // The name needs its own statement too. In an assignment the right side is evaluated first, so
    // reading both strings in one expression would take the name for the value.
    std::string name = in.read_string();
    metadata[std::move(name)] = in.read_string();  // a repeated name keeps the last value
  }
  return metadata;
}

// Tests the fields against each other, which is possible only once all of them are read. Any
// mismatch ends in invalid_image.
void check_invariants(const image& im) {
  if (im.width < 0 || im.height < 0) invalid_image();
  for (int i = 0; i < slots; ++i) {
    if (im.channels[i] == 0) {
      if (!im.planes[i].empty()) invalid_image();
    } else {
      std::uint64_t size = 0;
      // plane_size reports a depth of 0 or an oversized plane as std::length_error; callers of the
      // reader expect the archive's own exception, so it is translated here.
      try {
        size = plane_size(im.bits[i], im.width, im.height);
      } catch (const std::length_error&) {
        invalid_image();
      }
      // Width 3, height 2 and 16 bits demand exactly 12 bytes; a longer plane is refused just as a
      // shorter one is.
      if (im.planes[i].size() != size) invalid_image();
    }
    // Applies to slots without a letter as well: a list is either absent or has one pair for each
    // row, so that a row number can index it.
    if (!im.spans[i].empty() && im.spans[i].size() != static_cast<std::size_t>(im.height))
      invalid_image();
    // Painters index rows by the spans: a column outside the row would reach past it.
    for (const auto& [first, end] : im.spans[i])
      if (first < 0 || end < 0 || first > im.width || end > im.width) invalid_image();
  }
}

}  // namespace

// The archive stores a class version once, so the second timecode of an image adds only its 16
// bytes of fields.
void write_timecode(io::archive_writer& out, const timecode& value) {
  out.write_version<timecode>(timecode_class_version);
  out.write_uint32(value.time_and_flags);
  out.write_uint32(value.user_data);
  out.write_int32(value.subframe);
  out.write_int32(value.subframe_count);
}

void read_timecode(io::archive_reader& in, timecode& value) {
  check_version(in.read_version<timecode>(), timecode_class_version);
  // Filled aside and assigned at the end: a read that throws halfway leaves value as it was.
  timecode t;
  t.time_and_flags = in.read_uint32();
  t.user_data = in.read_uint32();
  t.subframe = in.read_int32();
  t.subframe_count = in.read_int32();
  value = t;
}

void write_keycode(io::archive_writer& out, const keycode& value) {
  out.write_version<keycode>(keycode_class_version);
  out.write_int32(value.film_mfc_code());
  out.write_int32(value.film_type());
  out.write_int32(value.prefix());
  out.write_int32(value.count());
  out.write_int32(value.perf_offset());
  out.write_int32(value.perfs_per_frame());
  out.write_int32(value.perfs_per_count());
}

void read_keycode(io::archive_reader& in, keycode& value) {
  check_version(in.read_version<keycode>(), keycode_class_version);
  // The array fixes the order of the seven reads, which must match write_keycode; reads placed
  // directly in the constructor's arguments would have no fixed order.
  std::int32_t v[7];
  for (std::int32_t& x : v) x = in.read_int32();
  value = keycode(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}

// read_image_into takes the fields in this same order, so a change here needs a new
// image_class_version and a branch there. The invariants are not tested on writing: an
// inconsistent record is stored as it stands and refused when read.
void write_image(io::archive_writer& out, const image& value) {
  out.write_version<image>(image_class_version);
  out.write_sequence_size(slots);
  for (const char c : value.channels) out.write_char(static_cast<std::uint8_t>(c));
  out.write_sequence_size(slots);
  for (const std::uint8_t b : value.bits) out.write_char(b);
  out.write_int32(value.width);
  out.write_int32(value.height);
  out.write_sequence_size(slots);
  for (const std::int32_t v : value.center) out.write_int32(v);
  out.write_sequence_size(slots);
  for (const plane_data& p : value.planes) out.write_byte_vector(p);
  out.write_sequence_size(slots);
  for (const span_list& s : value.spans) write_spans(out, s);
  out.write_string(value.path);
  out.write_int32(value.modified_time);
  out.write_int32(value.frame_number);
  write_timecode(out, value.timecode);
  write_timecode(out, value.timecode2);
  write_keycode(out, value.keycode);
  out.write_int32(value.rate_numerator);
  out.write_int32(value.rate_denominator);
  write_metadata(out, value.metadata);
}

void read_image(io::archive_reader& in, image& value) {
  // All reading goes into a local image, and the swap, which cannot throw, comes last. An
  // exception before it leaves value untouched.
  image im;
  read_image_into(in, im);
  swap(value, im);
}

void read_image_into(io::archive_reader& in, image& im) {
  try {
    // Archives older than version 4 stored no class versions; for them this is the archive version
    // minus 4, so archive version 1 gives -3.
    const std::int32_t v = in.read_version<image>();
    check_version(v, image_class_version);
    // Every field is set below or reset here; the planes keep their storage.
    im.reset_attributes();
    for (auto& s : im.spans) s.clear();
    in.read_array_size(slots);
    for (char& c : im.channels) c = static_cast<char>(in.read_char());
    in.read_array_size(slots);
    for (std::uint8_t& b : im.bits) b = in.read_char();
    im.width = in.read_int32();
    im.height = in.read_int32();
    // Sizes are checked before the planes are read: a forged size then costs
    // nothing, and the plane counts are bounded by the bytes that remain.
    if (im.width < 0 || im.height < 0) invalid_image();
    in.read_array_size(slots);
    for (std::int32_t& c : im.center) c = in.read_int32();
    in.read_array_size(slots);
    for (plane_data& p : im.planes) in.read_plane(p);
    // Version -4 ends with the planes; its spans and path keep the empty values set above.
    if (v >= -3) {
      in.read_array_size(slots);
      for (span_list& s : im.spans) s = read_spans(in);
      im.path = in.read_string();
    }
    // Versions -1 and 0 both stop after this field, and the frame number starts with version 1.
    if (v >= -1) im.modified_time = in.read_int32();
    if (v >= 1) im.frame_number = in.read_int32();
    if (v == 1) {
      // The oldest numbered version kept the timecode and key code as text and
      // stopped there.
      im.timecode = timecode::parse(in.read_string());
      im.keycode = keycode::parse(in.read_string());
    } else if (v >= 2) {
      read_timecode(in, im.timecode);
      read_timecode(in, im.timecode2);
      read_keycode(in, im.keycode);
      im.rate_numerator = in.read_int32();
      im.rate_denominator = in.read_int32();
      if (v >= 3) im.metadata = read_metadata(in);
    }
    // Inside the try block, so a record that is complete but inconsistent empties the image like a
    // failed read.
    check_invariants(im);
  } catch (...) {
    // By now letters, size and planes may come from different pictures. Clearing restores a
    // consistent record before the original exception goes on.
    im.clear();
    throw;
  }
}

}  // namespace img
