// Test support: builds expected packed-archive bytes field by field, so that
// golden tests spell out an encoding in the order its documentation gives, and
// collects what a writer writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "foundation/archive.h"
#include "foundation/memory_stream.h"

namespace io::testing {

struct packed_bytes {
  std::vector<std::uint8_t> bytes;

  packed_bytes& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  packed_bytes& i32(std::int64_t v) {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return *this;
  }
  packed_bytes& f64(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(b >> (8 * i)));
    return *this;
  }
  // The sequence marker "[n]" 0x1A and a count.
  packed_bytes& seq(std::int64_t count) {
    for (const std::uint8_t m : {0x5B, 0x6E, 0x5D, 0x1A}) bytes.push_back(m);
    return i32(count);
  }
  packed_bytes& str(std::string_view s) {
    seq(static_cast<std::int64_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  packed_bytes& raw(const std::vector<std::uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
};

// The bytes that write puts into a fresh archive without header.
inline std::vector<std::uint8_t> written(const std::function<void(archive_writer&)>& write) {
  memory_writer out;
  archive_writer w(out);
  write(w);
  return out.bytes();
}

}  // namespace io::testing
