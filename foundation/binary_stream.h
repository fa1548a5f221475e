// The two byte-stream interfaces through which every reader and writer of byte
// data moves its bytes. Failures are io::exception (foundation/io_exception.h).
#pragma once

#include <cstdint>

namespace io {

// A byte source.
class binary_reader {
 public:
  virtual ~binary_reader() = default;
  // Reads up to count bytes into buffer and returns how many it read: fewer
  // only when the data ends, 0 at the end (which is no error). A null buffer
  // skips count bytes instead and returns the number skipped. A count of 0 or
  // less returns 0. Every other failure throws.
  virtual std::int64_t read(void* buffer, std::int64_t count) = 0;
  // The stream's name for error texts (usually the path).
  virtual const char* name() const = 0;
  // How many bytes the source can still deliver, or -1 when it cannot tell
  // (a decompressor, a file). Readers of counts taken from the data check
  // them against it before they allocate.
  virtual std::int64_t remaining() const { return -1; }
};

// A byte sink.
class binary_writer {
 public:
  virtual ~binary_writer() = default;
  // Writes all count bytes or throws.
  virtual void write(const void* data, std::int64_t count) = 0;
  // Passes waiting bytes on towards the final destination; throws on failure.
  virtual void flush() = 0;
  virtual const char* name() const = 0;
};

}  // namespace io
