// Checked sizes, exact reads and bounded run-length decoding for the readers.
#include "formats/read_kit.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/binary_stream.h"
#include "foundation/io_exception.h"

namespace img::read_kit {
namespace {

[[noreturn]] void too_large(const char* path) { throw io::invalid_format(path, "Image too large"); }

}  // namespace

// Refuses negative operands and products beyond 64 bits, so sizes taken from a header can't wrap
// into a small, plausible count.
std::int64_t checked_mul(const char* path, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) too_large(path);
  return r;
}

std::int64_t checked_add(const char* path, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r)) too_large(path);
  return r;
}

// The environment is read on each call. Its text must be a positive 64-bit number from start to
// end; "100k", "0" or an overflowing value gives the default.
std::int64_t max_pixels() {
  const char* text = std::getenv(max_pixels_variable);
  if (!text || !*text) return default_max_pixels;
  std::int64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value <= 0) return default_max_pixels;
  return value;
}

// With a budget of 10 and width 3 the quotient is 3: height 3 (9 pixels) passes, height 4 (12) is
// refused.
void check_pixels(const char* path, std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) too_large(path);
  // width × height > budget without forming a product that could overflow.
  if (width != 0 && height > max_pixels() / width) too_large(path);
}

// Both sides must be at least 1, so callers handle empty pictures beforehand. Returns the plane's
// size in bytes.
std::int64_t check_plane(const char* path, std::int64_t width, std::int64_t height,
                         std::int64_t bytes_per_sample) {
  constexpr std::int64_t int_max = std::numeric_limits<std::int32_t>::max();
  if (width <= 0 || width > int_max) throw io::invalid_format(path, "Invalid width");
  if (height <= 0 || height > int_max) throw io::invalid_format(path, "Invalid height");
  check_pixels(path, width, height);
  const std::int64_t bytes = checked_mul(path, checked_mul(path, width, height), bytes_per_sample);
  if (bytes > max_plane_bytes) too_large(path);
  return bytes;
}

void check_available(const char* path, std::int64_t file_length, std::int64_t offset,
                     std::int64_t count) {
  // offset is known not to exceed file_length before the subtraction, which therefore can't go
  // negative; offset + count could overflow.
  if (offset < 0 || count < 0 || file_length < 0 || offset > file_length ||
      count > file_length - offset)
    throw io::eof_error(path);
}

// Sources may return less than asked before their end; keep asking until a 0.
std::int64_t read_fully(io::binary_reader& in, void* buffer, std::int64_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t got = in.read(p ? p + done : nullptr, count - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

void read_exact(io::binary_reader& in, void* buffer, std::int64_t count) {
  if (read_fully(in, buffer, count) < count) throw io::eof_error(in.name());
}

// Zeros the missing tail so that a short header can be examined; the result tells how many bytes
// are real. The buffer must not be null.
std::int64_t read_or_zero(io::binary_reader& in, void* buffer, std::int64_t count) {
  const std::int64_t got = read_fully(in, buffer, count);
  if (got < count) std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, count - got);
  return got;
}

// Writes what fits and returns false if that was less than count: a run of 4 with 2 bytes left
// writes 2.
bool row_writer::run(std::uint8_t value, std::size_t count) {
  const std::size_t n = std::min(count, remaining());
  std::memset(pos_, value, n);
  pos_ += n;
  return n == count;
}

bool row_writer::literal(const std::uint8_t* source, std::size_t count) {
  const std::size_t n = std::min(count, remaining());
  std::memcpy(pos_, source, n);
  pos_ += n;
  return n == count;
}

// An element that no longer fits is cut: with 5 bytes left, three 2-byte elements write two whole
// ones and one byte, and the result is false.
bool row_writer::run_of(const std::uint8_t* element, std::size_t element_size, std::size_t count) {
  if (element_size == 0) return count == 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (remaining() < element_size) {
      std::memcpy(pos_, element, remaining());
      pos_ = end_;
      return false;
    }
    std::memcpy(pos_, element, element_size);
    pos_ += element_size;
  }
  return true;
}

// Returns the number of source bytes used, which is where the next row starts. A source that ends
// too soon is reported as corrupt data, not as io::eof_error.
std::size_t unpack_bits(const char* name, const std::uint8_t* source, std::size_t source_size,
                        std::uint8_t* row, std::size_t row_size) {
  row_writer out(row, row_size);
  std::size_t at = 0;
  const auto corrupt = [name] { throw io::invalid_format(name, "Corrupt run-length data"); };
  while (!out.full()) {
    if (at >= source_size) corrupt();
    const std::uint8_t n = source[at++];
    if (n < 128) {
      const std::size_t count = std::size_t{n} + 1;
      // at never exceeds source_size, so the subtraction can't wrap.
      if (count > source_size - at || !out.literal(source + at, count)) corrupt();
      at += count;
    } else if (n > 128) {
      // 0xFD gives 257 - 253 = 4 copies; 128 matches neither branch and is skipped.
      if (at >= source_size || !out.run(source[at], 257 - std::size_t{n})) corrupt();
      ++at;
    }
  }
  return at;
}

}  // namespace img::read_kit
