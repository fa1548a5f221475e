// The packed archive.
#include "foundation/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "foundation/io_exception.h"

namespace io {

namespace {

// Stored low byte first, so the number appears in the data as 4C 53 42 1A.
constexpr std::uint32_t header_signature = 0x1a42534c;  // "LSB" 0x1A
constexpr std::uint32_t sequence_marker = 0x1a5d6e5b;   // "[n]" 0x1A
// Written into each header, and on reading both the upper limit for a header's version and the
// base from which older archives' class versions are derived.
constexpr std::int32_t current_version = 4;

// Growth step for data whose size the source cannot vouch for: a forged
// count then costs at most about twice the bytes that really arrive.
constexpr std::int64_t first_chunk = 4096;
// Counted in elements, like first_chunk, not in bytes: for 32-bit values the largest step is 4
// MiB.
constexpr std::int64_t largest_chunk = 1 << 20;

template <class T>
void store_le(std::uint8_t* out, T value) {
  // Widening a negative value extends its sign, and the low sizeof(T) bytes are still its two's
  // complement form: an int32 of -2 goes out as FE FF FF FF.
  auto v = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i, v >>= 8) out[i] = static_cast<std::uint8_t>(v);
}

template <class T>
T load_le(const std::uint8_t* in) {
  std::uint64_t v = 0;
  // Runs from the most significant byte down. The test comes before the decrement, so the unsigned
  // index ends the loop at 0 instead of wrapping.
  for (std::size_t i = sizeof(T); i-- > 0;) v = (v << 8) | in[i];
  return static_cast<T>(v);
}

}  // namespace

// ---- writer

archive_writer::archive_writer(binary_writer& sink) : sink_(sink) {}

void archive_writer::put(const void* data, std::int64_t count) {
  // Writers never issue an empty write (a compressing sink refuses one).
  if (count > 0) sink_.write(data, count);
}

std::int32_t archive_writer::checked_count(std::size_t count) const {
  // Compared as size_t before narrowing; a count of 2^31 would otherwise turn negative.
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw logic_error(sink_.name(), "Sequence too long");
  return static_cast<std::int32_t>(count);
}

void archive_writer::write_header() {
  std::uint8_t b[8];
  store_le(b, header_signature);
  store_le(b + 4, current_version);
  put(b, 8);
}

void archive_writer::write_sequence_size(std::int32_t count) {
  if (count < 0) throw logic_error(sink_.name(), "Negative sequence size");
  std::uint8_t b[8];
  store_le(b, sequence_marker);
  store_le(b + 4, count);
  put(b, 8);
}

void archive_writer::write_version(std::type_index type, std::int32_t version) {
  // The search comes before any output, so a conflict leaves the stream as it was and a repeated
  // type adds no bytes.
  for (const auto& [known, v] : versions_)
    if (known == type) {
      if (v != version) throw std::logic_error("io::version_conflict");
      return;
    }
  write_int32(version);
  // Remembered only after the write returned: if the sink throws, the type does not count as
  // written.
  versions_.emplace_back(type, version);
}

void archive_writer::write_bool(bool value) { write_char(value ? 1 : 0); }

void archive_writer::write_char(std::uint8_t value) { put(&value, 1); }

void archive_writer::write_uint16(std::uint16_t value) {
  std::uint8_t b[2];
  store_le(b, value);
  put(b, 2);
}

void archive_writer::write_int32(std::int32_t value) {
  write_uint32(static_cast<std::uint32_t>(value));
}

void archive_writer::write_uint32(std::uint32_t value) {
  std::uint8_t b[4];
  store_le(b, value);
  put(b, 4);
}

void archive_writer::write_int64(std::int64_t value) {
  std::uint8_t b[8];
  store_le(b, value);
  put(b, 8);
}

void archive_writer::write_double(double value) {
  std::uint64_t bits;
  // Copies the bit pattern, so negative zero and NaN payloads survive. 1.5 is 0x3FF8000000000000
  // and is stored as six zero bytes, F8, 3F.
  std::memcpy(&bits, &value, 8);
  write_int64(static_cast<std::int64_t>(bits));
}

void archive_writer::write_wchar(char16_t value) { write_uint32(value); }

void archive_writer::write_bytes(const void* data, std::int64_t count) { put(data, count); }

void archive_writer::write_uint16_block(const std::uint16_t* data, std::int64_t count) {
  // The host is little-endian, like the archive: the values go as they lie.
  static_assert(std::endian::native == std::endian::little);
  // Counts of the block functions are in elements; put takes bytes.
  put(data, count * 2);
}

void archive_writer::write_uint32_block(const std::uint32_t* data, std::int64_t count) {
  // Relies on the same byte order as the 16-bit block, asserted there.
  put(data, count * 4);
}

void archive_writer::write_string(std::string_view text) {
  // The length is checked before the marker goes out, so text that is too long writes nothing.
  // Empty text still writes its eight bytes of marker and count.
  write_sequence_size(checked_count(text.size()));
  put(text.data(), static_cast<std::int64_t>(text.size()));
}

void archive_writer::write_wstring(std::u16string_view text) {
  write_sequence_size(checked_count(text.size()));
  // Each unit widens to four bytes, so the text cannot go out as one block. A character outside
  // the basic plane is two units and takes eight bytes.
  for (const char16_t c : text) write_wchar(c);
}

void archive_writer::write_byte_vector(std::span<const std::uint8_t> values) {
  write_sequence_size(checked_count(values.size()));
  write_bytes(values.data(), static_cast<std::int64_t>(values.size()));
}

void archive_writer::write_uint16_vector(const std::vector<std::uint16_t>& values) {
  write_sequence_size(checked_count(values.size()));
  write_uint16_block(values.data(), static_cast<std::int64_t>(values.size()));
}

void archive_writer::write_uint32_vector(const std::vector<std::uint32_t>& values) {
  write_sequence_size(checked_count(values.size()));
  write_uint32_block(values.data(), static_cast<std::int64_t>(values.size()));
}

// ---- reader

archive_reader::archive_reader(binary_reader& source) : source_(source) {}

void archive_reader::read(void* buffer, std::int64_t count) {
  // An empty read does not touch the source or the buffer, so the data pointer of an empty
  // container may be null.
  if (count <= 0) return;
  // A short read may already have changed part of the buffer when this throws.
  if (source_.read(buffer, count) != count) throw eof_error(source_.name());
}

void archive_reader::read_header() {
  if (read_uint32() != header_signature)
    throw invalid_signature(source_.name(), "Invalid signature");
  const std::int32_t version = read_int32();
  // The field is signed: FF FF FF FF reads as -1 and is refused by the first half of the test.
  if (version < 0 || version > current_version)
    throw invalid_version(source_.name(), "Invalid version");
  // From here on version_ sets the width of wide characters and decides whether class versions are
  // in the data at all. Reading a header after such fields would therefore misread them.
  version_ = version;
}

std::int32_t archive_reader::read_sequence_size() {
  if (read_uint32() != sequence_marker)
    throw invalid_signature(source_.name(), "Invalid signature");
  const std::int32_t count = read_int32();
  if (count < 0) throw invalid_count(source_.name(), "Negative sequence size");
  return count;
}

void archive_reader::read_array_size(std::int32_t count) {
  if (read_sequence_size() != count) throw invalid_array_size("(reader)", "Invalid array size");
}

std::int32_t archive_reader::read_version(std::type_index type) {
  // Negative for each older archive, for example 3 - 4 = -1, and nothing is remembered because the
  // result depends on the archive alone.
  if (version_ < current_version) return version_ - current_version;
  for (const auto& [known, v] : versions_)
    if (known == type) return v;
  // The first request for a type consumes four bytes, later ones none. Callers must therefore ask
  // at the same points as the writer did; a skipped or early request shifts every field after it.
  const std::int32_t version = read_int32();
  versions_.emplace_back(type, version);
  return version;
}

bool archive_reader::read_bool() { return read_char() != 0; }

std::uint8_t archive_reader::read_char() {
  std::uint8_t b;
  read(&b, 1);
  return b;
}

std::uint16_t archive_reader::read_uint16() {
  std::uint8_t b[2];
  read(b, 2);
  return load_le<std::uint16_t>(b);
}

std::int32_t archive_reader::read_int32() { return static_cast<std::int32_t>(read_uint32()); }

std::uint32_t archive_reader::read_uint32() {
  std::uint8_t b[4];
  read(b, 4);
  return load_le<std::uint32_t>(b);
}

std::int64_t archive_reader::read_int64() {
  std::uint8_t b[8];
  read(b, 8);
  return load_le<std::int64_t>(b);
}

double archive_reader::read_double() {
  const auto bits = static_cast<std::uint64_t>(read_int64());
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

char16_t archive_reader::read_wchar() {
  // Must agree with the unit size that read_wstring passes to check_available.
  if (version_ <= 0) return static_cast<char16_t>(read_uint16());
  return static_cast<char16_t>(read_uint32() & 0xFFFF);
}

void archive_reader::read_bytes(void* buffer, std::int64_t count) { read(buffer, count); }

void archive_reader::read_uint16_block(std::uint16_t* values, std::int64_t count) {
  read(values, count * 2);
}

void archive_reader::read_uint32_block(std::uint32_t* values, std::int64_t count) {
  read(values, count * 4);
}

void archive_reader::check_available(std::int64_t count, std::int64_t bytes_each) const {
  const std::int64_t left = source_.remaining();
  // A negative remainder means the source cannot tell its size. Dividing instead of multiplying
  // keeps a huge count from overflowing: with 10 bytes left and 4 bytes each, 10 / 4 = 2, so a
  // count of 3 is refused.
  if (left >= 0 && bytes_each > 0 && count > left / bytes_each) throw eof_error(source_.name());
}

// Fills a container the caller owns, which lets read_plane reuse storage; the overload without a
// parameter starts from an empty container and calls this one.
template <class Container>
void archive_reader::read_block(Container& values) {
  using T = typename Container::value_type;
  const std::int64_t count = read_sequence_size();
  // Refuses an impossible count before any resize, if the source knows its size. For a source that
  // does not, the chunked loop below limits the allocation instead.
  check_available(count, sizeof(T));
  // Storage that is there already, or a source that holds all of it: one
  // resize, nothing allocated for bytes that cannot come.
  if (source_.remaining() >= 0 || values.capacity() >= static_cast<std::size_t>(count)) {
    values.resize(static_cast<std::size_t>(count));
    read(values.data(), count * static_cast<std::int64_t>(sizeof(T)));
    return;
  }
  // From here size() is the number of elements requested so far, which the loop uses as its
  // position.
  values.clear();
  std::int64_t chunk = first_chunk;
  while (static_cast<std::int64_t>(values.size()) < count) {
    const std::size_t done = values.size();
    // The last step is cut to what is missing: 10000 elements arrive as 4096 and then 5904,
    // although the chunk has grown to 8192 by then.
    const std::int64_t n = std::min(count - static_cast<std::int64_t>(done), chunk);
    values.resize(done + static_cast<std::size_t>(n));
    // Throws as soon as the source runs dry, so later chunks are not allocated.
    read(values.data() + done, n * static_cast<std::int64_t>(sizeof(T)));
    chunk = std::min(chunk * 2, largest_chunk);
  }
}

template <class Container>
Container archive_reader::read_block() {
  Container values;
  read_block(values);
  return values;
}

std::string archive_reader::read_string() { return read_block<std::string>(); }

std::u16string archive_reader::read_wstring() {
  const std::int64_t count = read_sequence_size();
  // Version 0 stores two bytes per unit. Checking with four there would refuse a valid string near
  // the end of the data.
  check_available(count, version_ <= 0 ? 2 : 4);
  std::u16string text;
  // Appended one unit at a time, so storage grows only with what arrives.
  for (std::int64_t i = 0; i < count; ++i) text += read_wchar();
  return text;
}

std::vector<std::uint8_t> archive_reader::read_byte_vector() {
  return read_block<std::vector<std::uint8_t>>();
}

img::plane_data archive_reader::read_plane() { return read_block<img::plane_data>(); }

void archive_reader::read_plane(img::plane_data& values) { read_block(values); }

std::vector<std::uint16_t> archive_reader::read_uint16_vector() {
  return read_block<std::vector<std::uint16_t>>();
}

std::vector<std::uint32_t> archive_reader::read_uint32_vector() {
  return read_block<std::vector<std::uint32_t>>();
}

}  // namespace io
