// A file or FIFO that a device stream is written to (the DV output's stand-in for a
// recorder): opening never blocks, and a write waits only a bounded time for a slow reader.
#pragma once

#include <cstdint>
#include <string>

namespace vkr::platform {

class device_file {
 public:
  device_file() = default;
  ~device_file();
  device_file(device_file&& other) noexcept;
  device_file& operator=(device_file&& other) noexcept;
  device_file(const device_file&) = delete;
  device_file& operator=(const device_file&) = delete;

  // Opens a FIFO for writing, or creates (or empties) a plain file. A FIFO that no
  // reader holds open fails at once with ENXIO instead of waiting for one; folders and
  // other kinds of file are refused (EINVAL, EISDIR). Returns 0 or the error number.
  int open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }

  // Writes all count bytes, waiting at most timeout_ms in all for a reader that does
  // not keep up. Returns 0, ETIMEDOUT (part of the data may have gone), EPIPE when the
  // reader has gone (the process is not ended by the signal), or another error number.
  int write(const void* data, std::int64_t count, std::uint32_t timeout_ms);
  void close();

 private:
  int fd_ = -1;
};

}  // namespace vkr::platform
