// The packed archive: the positional little-endian encoding of the system's
// own files and of the movie reader's payloads. Per-type serializers read and
// write their fields in a fixed order; a class version is stored once per
// archive and type, before the type's first object.
//
// Encoding: header "LSB" 0x1A + int32 archive version (4); a sequence size is
// "[n]" 0x1A + int32 count; a string is a sequence size and its bytes (UTF-16
// strings: one wide character per code unit); a vector, list, map or set is a
// sequence size and the elements in order; a fixed-size array of N elements a
// sequence size of N and the elements.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/binary_stream.h"
#include "foundation/plane_data.h"

namespace io {

class archive_writer {
 public:
  // Writes nothing until asked; the sink is not owned.
  explicit archive_writer(binary_writer& sink);

  void write_header();
  // A negative count, which no reader would take, throws io::logic_error.
  void write_sequence_size(std::int32_t count);
  // Writes the type's class version before its first object only; asked for
  // another version of a type already written: std::logic_error
  // "io::version_conflict", nothing written.
  void write_version(std::type_index type, std::int32_t version);
  template <class T>
  void write_version(std::int32_t version) {
    write_version(std::type_index(typeid(T)), version);
  }

  void write_bool(bool value);
  void write_char(std::uint8_t value);
  void write_uint16(std::uint16_t value);
  void write_int32(std::int32_t value);
  void write_uint32(std::uint32_t value);
  void write_int64(std::int64_t value);
  void write_double(double value);   // its eight IEEE 754 bytes
  void write_wchar(char16_t value);  // four bytes, zero-extended
  void write_bytes(const void* data, std::int64_t count);
  void write_uint16_block(const std::uint16_t* data, std::int64_t count);
  void write_uint32_block(const std::uint32_t* data, std::int64_t count);

  // Sequence size and contents; more than 2^31 - 1 units throws
  // io::logic_error rather than storing a wrong count.
  void write_string(std::string_view text);
  void write_wstring(std::u16string_view text);
  void write_byte_vector(std::span<const std::uint8_t> values);
  void write_uint16_vector(const std::vector<std::uint16_t>& values);
  void write_uint32_vector(const std::vector<std::uint32_t>& values);

 private:
  void put(const void* data, std::int64_t count);
  std::int32_t checked_count(std::size_t count) const;

  binary_writer& sink_;
  // The classes met so far: a few dozen at most, looked up at every record.
  std::vector<std::pair<std::type_index, std::int32_t>> versions_;
};

// Reads what archive_writer wrote. Every item must be complete: data that
// ends inside one throws io::eof_error. After any exception the reader is
// abandoned. Counts read from the data are checked against what the source
// can still deliver before anything is allocated for them; per-type readers
// never reserve a stored count themselves, they append element by element or
// call check_available first.
class archive_reader {
 public:
  // Archive version 4 until a header says otherwise; reads nothing yet.
  explicit archive_reader(binary_reader& source);

  // Exactly count bytes, else io::eof_error (source's name).
  void read(void* buffer, std::int64_t count);
  // Signature (io::invalid_signature "Invalid signature") and an archive
  // version 0 to 4 (io::invalid_version "Invalid version").
  void read_header();
  // Marker (io::invalid_signature) and a count that is not negative
  // (io::invalid_count "Negative sequence size").
  std::int32_t read_sequence_size();
  // A sequence size that must equal count: io::invalid_array_size with the
  // name "(reader)" and "Invalid array size" otherwise.
  void read_array_size(std::int32_t count);
  // Archives below version 4 give archive version - 4 for every type and
  // read nothing; otherwise the number is read at the type's first object.
  std::int32_t read_version(std::type_index type);
  template <class T>
  std::int32_t read_version() {
    return read_version(std::type_index(typeid(T)));
  }
  std::int32_t archive_version() const { return version_; }

  bool read_bool();
  std::uint8_t read_char();
  std::uint16_t read_uint16();
  std::int32_t read_int32();
  std::uint32_t read_uint32();
  std::int64_t read_int64();
  double read_double();
  // Two bytes in archives of version 0, four (low 16 bits kept) otherwise.
  char16_t read_wchar();
  void read_bytes(void* buffer, std::int64_t count);
  void read_uint16_block(std::uint16_t* values, std::int64_t count);
  void read_uint32_block(std::uint32_t* values, std::int64_t count);

  std::string read_string();
  std::u16string read_wstring();
  std::vector<std::uint8_t> read_byte_vector();
  // The same into a picture plane, whose storage has an allocator of its own.
  img::plane_data read_plane();
  // The same into values, whose storage is reused: bytes read into memory
  // already in use do not pay the first touch of fresh pages. After an
  // exception values holds some of the bytes.
  void read_plane(img::plane_data& values);
  std::vector<std::uint16_t> read_uint16_vector();
  std::vector<std::uint32_t> read_uint32_vector();

  // io::eof_error when the source tells that it holds fewer than
  // count × bytes_each bytes; nothing when it cannot tell.
  void check_available(std::int64_t count, std::int64_t bytes_each) const;

 private:
  template <class Container>
  Container read_block();
  template <class Container>
  void read_block(Container& values);

  binary_reader& source_;
  std::int32_t version_ = 4;
  std::vector<std::pair<std::type_index, std::int32_t>> versions_;
};

}  // namespace io
