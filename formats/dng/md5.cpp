// MD5 (RFC 1321).
#include "formats/dng/md5.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace img::dng {

namespace {

// Computes an MD5 digest over data fed in pieces of any size. update() hands full 64-byte blocks
// to block(), which mixes them into h_, and keeps the remainder in buffer_, with length_ telling
// how much is there. finish() pads through update() itself and does not reset the state, so an
// object yields one digest.
constexpr std::uint32_t shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

struct sine_table {
  std::uint32_t k[64];
  sine_table() {
    for (int i = 0; i < 64; ++i)
      k[i] = std::uint32_t(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
  }
};

const sine_table& table() {
  static const sine_table t;
  return t;
}

// c must be 1 to 31, as a shift by 32 is undefined; shifts stays within 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, std::uint32_t c) { return x << c | x >> (32 - c); }

}  // namespace

md5::md5() : h_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void md5::block(const std::uint8_t* p) {
  const std::uint32_t* k = table().k;
  std::uint32_t m[16];
  // Words are assembled as little-endian by hand, so the result does not depend on the host's byte
  // order.
  for (int i = 0; i < 16; ++i)
    m[i] = std::uint32_t(p[i * 4]) | std::uint32_t(p[i * 4 + 1]) << 8 |
           std::uint32_t(p[i * 4 + 2]) << 16 | std::uint32_t(p[i * 4 + 3]) << 24;
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f, g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + k[i] + m[g], shifts[i]);
    a = t;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
}

void md5::update(const void* data, std::size_t size) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  std::size_t used = length_ % 64;
  length_ += size;
  if (used) {
    const std::size_t n = std::min<std::size_t>(64 - used, size);
    std::memcpy(buffer_ + used, p, n);
    p += n;
    size -= n;
    // Still short of a block: all input is buffered, and going on would overwrite the start of
    // buffer_.
    if (used + n < 64) return;
    block(buffer_);
  }
  for (; size >= 64; p += 64, size -= 64) block(p);
  std::memcpy(buffer_, p, size);
}

std::array<std::uint8_t, 16> md5::finish() {
  // Taken before padding, because the update() calls below also advance length_. A 3-byte message
  // gives 24 bits, then one 0x80 byte, 52 zeros and the 8 length bytes, which completes 64.
  const std::uint64_t bits = length_ * 8;
  const std::uint8_t pad = 0x80;
  update(&pad, 1);
  const std::uint8_t zero = 0;
  while (length_ % 64 != 56) update(&zero, 1);
  std::uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = std::uint8_t(bits >> (8 * i));
  update(len, 8);
  std::array<std::uint8_t, 16> out;
  for (int i = 0; i < 16; ++i) out[i] = std::uint8_t(h_[i / 4] >> (8 * (i % 4)));
  return out;
}

}  // namespace img::dng
