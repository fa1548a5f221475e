// A file mapped read-only into memory whole, for libraries that read a file through a mapping
// (libtiff): the pages are the system's cached ones, shared rather than copied.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vkr::platform {

class mapped_file {
 public:
  mapped_file() = default;
  ~mapped_file();
  mapped_file(mapped_file&& other) noexcept;
  mapped_file& operator=(mapped_file&& other) noexcept;
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;

  // Maps the whole file that the open runtime-library stream reads. Its pages are entered as
  // they are first read, the kernel entering the cached pages around each one at a fault:
  // entering every page up front costs twice as long for a frame that is read whole, and
  // pages that are never read cost nothing. Returns 0 or the error number: an
  // empty file is refused with EINVAL, one of more than most_bytes with EFBIG. The mapping
  // outlives the stream.
  int map(std::FILE* stream, std::int64_t most_bytes);
  void unmap();
  const std::uint8_t* data() const { return data_; }
  std::int64_t size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::int64_t size_ = 0;
};

}  // namespace vkr::platform
