// MD5 message digest, for the raw image digest of DNG files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace img::dng {

class md5 {
 public:
  md5();
  void update(const void* data, std::size_t size);
  std::array<std::uint8_t, 16> finish();

 private:
  void block(const std::uint8_t* p);
  std::uint32_t h_[4];
  std::uint8_t buffer_[64];
  std::uint64_t length_ = 0;
};

}  // namespace img::dng
