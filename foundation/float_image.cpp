// The float working image, its parallel fill and its conversion to bytes through four tables.
#include "foundation/float_image.h"

#include <emmintrin.h>

#include <bit>
#include <stdexcept>

#include "foundation/curves.h"
#include "foundation/half_kernels.h"

namespace img {
namespace {

// The curve is applied before the value is narrowed to float for the byte step. Linear 0.5 encodes
// to about 0.735, and floor(256 x 0.735) gives 188.
std::uint8_t colour_byte(double x) {
  return fraction_to_byte(static_cast<float>(linear_to_srgb(x)));
}
std::uint8_t alpha_byte(double x) { return fraction_to_byte(static_cast<float>(x)); }

// Each table has one entry for every 16-bit pattern, so an index of that width cannot leave it.
// The two ways of indexing are not interchangeable: 1.0 is 0x3C00 as a half but 0x3F80 as the
// upper bits of a float.
struct byte_tables {
  std::array<std::uint8_t, 65536> colour_by_half;
  std::array<std::uint8_t, 65536> alpha_by_half;
  std::array<std::uint8_t, 65536> colour_by_high_bits;
  std::array<std::uint8_t, 65536> alpha_by_high_bits;
};

// Built once, on first use or by the start-up reference below, whichever comes first; the half
// tables it reads are constant-initialised, so no other initialiser is involved.
const byte_tables& tables() {
  // The static's initialiser runs once even when threads race to it. The tables are not deleted,
  // so the returned reference stays valid while other static objects are destroyed.
  static const byte_tables* t = [] {
    auto* b = new byte_tables;
    build_half_table(b->colour_by_half.data(), colour_byte);
    build_half_table(b->alpha_by_half.data(), alpha_byte);
    build_high_bits_table(b->colour_by_high_bits.data(), colour_byte);
    build_high_bits_table(b->alpha_by_high_bits.data(), alpha_byte);
    return b;
  }();
  return *t;
}

// Before the entry function, while only one thread exists.
[[maybe_unused]] const byte_tables& startup_tables = tables();

// A multiple of four floats, so every block starts at the same 16-byte alignment as the plane
// itself.
constexpr std::size_t fill_block = 262144;  // floats: 1 MiB

}  // namespace

void float_image::create(std::int32_t w, std::int32_t h, bool with_alpha) {
  // plane_size counts bytes, hence the division: 5 x 3 gives 60 bytes and 15 floats.
  const std::size_t n = static_cast<std::size_t>(plane_size(32, w, h) / 4);
  // resize keeps values by index, not by pixel. When the width goes from 5 to 4, the value at
  // index 5 moves from the start of row 1 to its second column.
  for (int i = 0; i < 3; ++i) planes[i].resize(n);
  planes[3].resize(with_alpha ? n : 0);
  width = w;
  height = h;
  center = {w / 2, h / 2};
  reset_attributes();
}

void float_image::copy_attributes(const image& from) {
  center = {from.center[0], from.center[1]};
  // Assigns only the base part, so size and planes stay as they are.
  frame_attributes::operator=(from);
}

void float_image::to_image(image& target, bool through_half) const {
  const bool alpha = !planes[3].empty();
  const std::size_t n = static_cast<std::size_t>(plane_size(32, width, height) / 4);
  // Checked before target is touched, so a refused image leaves it unchanged, and before the
  // parallel loop, which an exception must not leave. A longer plane passes and its surplus is
  // ignored.
  for (int i = 0; i < (alpha ? 4 : 3); ++i)
    if (planes[i].size() < n) throw std::length_error("float image plane smaller than its size");

  target.create(alpha ? "BGRA" : "BGR", 8, width, height);
  target.center[0] = center[0];
  target.center[1] = center[1];
  static_cast<frame_attributes&>(target) = *this;

  const auto& t = tables();
  const std::size_t w = static_cast<std::size_t>(width);
  for (int i = 0; i < (alpha ? 4 : 3); ++i) {
    // The table must match the row function chosen below, since both depend on through_half.
    const std::uint8_t* table =
        i == 3 ? (through_half ? t.alpha_by_half : t.alpha_by_high_bits).data()
               : (through_half ? t.colour_by_half : t.colour_by_high_bits).data();
    const float* src = planes[i].data();
    std::uint8_t* dst = target.planes[i].data();
#pragma omp parallel for schedule(static)
    // Each row writes its own w bytes, so the threads need no locking and their number cannot
    // change the result.
    for (std::int32_t y = 0; y < height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * w;
      if (through_half)
        row_float_to_byte(src + at, table, dst + at, w);
      else
        row_float_high_to_byte(src + at, table, dst + at, w);
    }
  }
}

void fill_plane_float(float_plane& plane, float value) {
  if (plane.empty()) return;
  const std::int64_t blocks = static_cast<std::int64_t>(plane.size() / fill_block);
  float* p = plane.data();
#pragma omp parallel for schedule(static)
  for (std::int64_t b = 0; b < blocks; ++b)
    row_fill_float(value, p + static_cast<std::size_t>(b) * fill_block, fill_block);
  // The calling thread fills what is left over. A plane of 262145 values has one whole block and
  // one value here; a plane shorter than a block is filled entirely here.
  const std::size_t done = static_cast<std::size_t>(blocks) * fill_block;
  row_fill_float(value, p + done, plane.size() - done);
}

void row_float_to_byte(const float* source, const std::uint8_t* table, std::uint8_t* destination,
                       std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    destination[i] = table[float_to_half(source[i])];
    destination[i + 1] = table[float_to_half(source[i + 1])];
    destination[i + 2] = table[float_to_half(source[i + 2])];
    destination[i + 3] = table[float_to_half(source[i + 3])];
  }
  for (; i < n; ++i) destination[i] = table[float_to_half(source[i])];
}

void row_float_high_to_byte(const float* source, const std::uint8_t* table,
                            std::uint8_t* destination, std::size_t n) {
  // Keeps the sign, the exponent and the top seven mantissa bits, so 1.0f (0x3F800000) gives
  // 0x3F80.
  auto high = [&](std::size_t i) { return std::bit_cast<std::uint32_t>(source[i]) >> 16; };
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    destination[i] = table[high(i)];
    destination[i + 1] = table[high(i + 1)];
    destination[i + 2] = table[high(i + 2)];
    destination[i + 3] = table[high(i + 3)];
  }
  for (; i < n; ++i) destination[i] = table[high(i)];
}

void row_fill_float(float value, float* destination, std::size_t n) {
  std::size_t i = 0;
  // An address that is not a multiple of 4 would not reach a 16-byte boundary in steps of one
  // float, so the plain loop at the end does all the work then.
  if (!(reinterpret_cast<std::uintptr_t>(destination) & 3)) {
    // At most three values are written singly, because _mm_store_ps needs a 16-byte aligned
    // address.
    for (; i < n && (reinterpret_cast<std::uintptr_t>(destination + i) & 15); ++i)
      destination[i] = value;
    const __m128 v = _mm_set1_ps(value);
    for (; i + 4 <= n; i += 4) _mm_store_ps(destination + i, v);
  }
  for (; i < n; ++i) destination[i] = value;
}

void build_half_table(std::uint8_t* table, std::uint8_t (*function)(double)) {
  // The counter is wider than 16 bits because a 16-bit one would wrap to 0 and the loop would not
  // end.
  for (std::uint32_t h = 0; h < 65536; ++h)
    table[h] = function(half_to_float(static_cast<std::uint16_t>(h)));
}

void build_high_bits_table(std::uint8_t* table, std::uint8_t (*function)(double)) {
  for (std::uint32_t i = 0; i < 65536; ++i) {
    // The middle of the floats that share these upper bits; infinity and NaN keep 0 below.
    const bool special = ((i >> 7) & 0xFF) == 0xFF;
    // For i = 0x3F80 this evaluates 0x3F808000, which is 1.00390625. Adding 0x8000 to the infinity
    // pattern 0x7F80 would turn it into a NaN.
    table[i] = function(std::bit_cast<float>(i << 16 | (special ? 0u : 0x8000u)));
  }
}

}  // namespace img
