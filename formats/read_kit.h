// The safe-reading kit every reader uses: checked 64-bit sizes, the limits that
// protect the program from a crafted file, exact reads and bounded run-length decoding.
// Every size taken from a file goes through these before it becomes an allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace io {
class binary_reader;
}

namespace img::read_kit {

// The largest plane the image record holds: its plane arithmetic is signed 32-bit.
inline constexpr std::int64_t max_plane_bytes = 0x7FFFFFFF;

// The picture-size budget: the most pixels that any reader lets a file declare for its
// picture or for a working buffer of it, so that a small crafted file cannot make a reader
// allocate and clear gigabytes. 2^28 pixels by default (16384 x 16384, above the largest film
// and VFX plates).
inline constexpr std::int64_t default_max_pixels = std::int64_t(1) << 28;
// The environment variable that replaces the default with a positive decimal pixel count; a
// value that is not one is ignored.
inline constexpr const char* max_pixels_variable = "VKR_MAX_PIXELS";

// The budget in force: the variable's value when it holds one, else the default. Read at
// every call, so that a change of the variable applies to the next read.
std::int64_t max_pixels();

// Refuses a picture of width x height pixels above the budget, or of a negative size, as
// io::invalid_format (path, "Image too large").
void check_pixels(const char* path, std::int64_t width, std::int64_t height);

// a × b and a + b of sizes; io::invalid_format (path, "Image too large") on a
// negative operand or a result beyond 64 bits.
std::int64_t checked_mul(const char* path, std::int64_t a, std::int64_t b);
std::int64_t checked_add(const char* path, std::int64_t a, std::int64_t b);

// Refuses a width or height of 0 or below ("Invalid width", "Invalid height") or
// above the signed 32-bit range, a picture above the pixel budget, and a plane of
// width × height samples of bytes_per_sample bytes that the image record cannot
// hold (both "Image too large"), all as io::invalid_format named by the path.
// Returns the plane's byte count.
std::int64_t check_plane(const char* path, std::int64_t width, std::int64_t height,
                         std::int64_t bytes_per_sample);

// Refuses (io::eof_error, path) a file of file_length bytes that cannot hold
// count bytes at offset, so that a header's promise is checked before the
// storage for it is allocated.
void check_available(const char* path, std::int64_t file_length, std::int64_t offset,
                     std::int64_t count);

// Reads until count bytes are in or the stream ends (a null buffer skips);
// returns the count read.
std::int64_t read_fully(io::binary_reader& in, void* buffer, std::int64_t count);

// Reads exactly count bytes or throws io::eof_error named by the stream.
void read_exact(io::binary_reader& in, void* buffer, std::int64_t count);

// Reads up to count bytes and zero-fills what the stream did not have; returns
// the count read. For fixed-size headers whose missing tail reads as zeros.
std::int64_t read_or_zero(io::binary_reader& in, void* buffer, std::int64_t count);

// Receives decoded bytes for one row and never writes past its end.
class row_writer {
 public:
  row_writer(std::uint8_t* begin, std::size_t size) : pos_(begin), end_(begin + size) {}
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  bool full() const { return pos_ == end_; }
  // Each call writes what fits and answers false when the run did not fit whole.
  bool run(std::uint8_t value, std::size_t count);
  bool literal(const std::uint8_t* source, std::size_t count);
  // count copies of an element of element_size bytes (a pixel of an RLE packet).
  bool run_of(const std::uint8_t* element, std::size_t element_size, std::size_t count);

 private:
  std::uint8_t* pos_;
  std::uint8_t* end_;
};

// Decodes PackBits-style data (header n: 0..127 copies n + 1 bytes, 129..255
// repeats the next byte 257 - n times, 128 is skipped) from source into exactly
// row_size bytes of row. Returns the source bytes used. A run that overflows the
// row or source data that ends first throws io::invalid_format (name,
// "Corrupt run-length data").
std::size_t unpack_bits(const char* name, const std::uint8_t* source, std::size_t source_size,
                        std::uint8_t* row, std::size_t row_size);

}  // namespace img::read_kit
