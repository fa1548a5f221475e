// Byte streams over memory: the movie reader's payloads and the built-in
// interface image pack.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/binary_stream.h"

namespace io {

// Reads a byte range that the caller owns and keeps alive while it is used.
class memory_reader : public binary_reader {
 public:
  memory_reader(const void* begin, const void* end);

  std::int64_t read(void* buffer, std::int64_t count) override;
  const char* name() const override { return "(memory_reader)"; }
  // Bytes not yet read.
  std::int64_t remaining() const override { return end_ - position_; }

 private:
  const std::uint8_t* begin_;
  const std::uint8_t* position_;
  const std::uint8_t* end_;
};

// Collects the written bytes; the owner takes them from bytes().
class memory_writer : public binary_writer {
 public:
  memory_writer() = default;

  void write(const void* data, std::int64_t count) override;
  void flush() override {}
  const char* name() const override { return "(memory_writer)"; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace io
