// TIFF structure of a DNG file: the byte source, the image file directories
// (IFD0, its chain and SubIFDs) and checked access to the tag values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace img::dng {

// Random-access byte source. read() delivers exactly count bytes or throws.
class stream {
 public:
  virtual ~stream() = default;
  virtual std::uint64_t length() = 0;
  virtual void read(void* data, std::uint64_t count, std::uint64_t offset) = 0;
};

// A stream over bytes that the caller keeps alive; reading past the end is
// end_of_file, as a short file is.
class memory_stream : public stream {
 public:
  memory_stream(const void* data, std::uint64_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::uint64_t length() override { return size_; }
  void read(void* data, std::uint64_t count, std::uint64_t offset) override;

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
};

enum tiff_type : std::uint16_t {
  t_byte = 1,
  t_ascii = 2,
  t_short = 3,
  t_long = 4,
  t_rational = 5,
  t_sbyte = 6,
  t_undefined = 7,
  t_sshort = 8,
  t_slong = 9,
  t_srational = 10,
  t_float = 11,
  t_double = 12,
  t_ifd = 13,
};

// Bytes of one value of a type; 0 for a type TIFF does not define.
unsigned tiff_type_size(std::uint16_t type);

struct tiff_entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  // Where the values start in the file (inside the entry when they fit in 4
  // bytes); the parser has checked that count values lie inside the file.
  std::uint64_t data_offset = 0;
};

struct tiff_ifd {
  std::uint64_t offset = 0;
  // Index of the IFD whose SubIFDs tag named this one; -1 for the main chain.
  int parent = -1;
  std::vector<tiff_entry> entries;
  const tiff_entry* find(std::uint16_t tag) const;
};

// The parsed directory structure. Loops, offsets outside the file, entry
// tables that run past the end and values outside the file are bad_format.
class tiff_file {
 public:
  explicit tiff_file(stream& s);

  stream& source() const { return *stream_; }
  bool big_endian() const { return big_endian_; }
  const std::vector<tiff_ifd>& ifds() const { return ifds_; }
  std::uint64_t length() const { return length_; }

  // Typed reads of an entry's values. Each checks the entry's type against the
  // kinds it accepts and returns false (leaving out unchanged) when it does not
  // fit, so that a tag of the wrong type counts as absent.
  bool uints(const tiff_entry& e, std::vector<std::uint32_t>& out) const;  // BYTE SHORT LONG IFD
  bool reals(const tiff_entry& e, std::vector<double>& out) const;         // any number
  bool bytes(const tiff_entry& e,
             std::vector<std::uint8_t>& out) const;        // BYTE UNDEFINED SBYTE ASCII
  bool text(const tiff_entry& e, std::string& out) const;  // ASCII BYTE

  // Byte-order helpers for the file's own order.
  std::uint16_t u16(const std::uint8_t* p) const;
  std::uint32_t u32(const std::uint8_t* p) const;

 private:
  void parse_ifd(std::uint64_t offset, int parent, int depth, bool follow_chain);
  std::vector<std::uint8_t> raw(const tiff_entry& e) const;

  stream* stream_;
  std::uint64_t length_ = 0;
  bool big_endian_ = false;
  std::vector<tiff_ifd> ifds_;
  std::vector<std::uint64_t> visited_;
};

// Big-endian helpers for the opcode lists, which are big-endian in every file.
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace img::dng
