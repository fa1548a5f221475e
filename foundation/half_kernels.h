// Half-float and float row kernels: conversions between half floats, floats and bytes through
// start-up tables, table lookups, and the small float kernels of colour and raw rendering.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace img {

// Exact float of every half bit pattern; NaN payloads move to the top of the float mantissa.
extern const std::array<std::uint32_t, 65536> half_to_float_table;
// 0 at or below 0 and for NaN, 255 from 1 upwards, otherwise floor(x * 255.99).
extern const std::array<std::uint8_t, 65536> half_to_byte_table;
// Truncating float-to-half tables, indexed by the float's sign and exponent (its top nine bits).
extern const std::array<std::uint16_t, 512> half_base_table;
extern const std::array<std::uint8_t, 512> half_shift_table;

// The exact float of a half, computed without the table.
constexpr float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1F;
  std::uint32_t mantissa = h & 0x3FF;
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  if (exponent == 0) {
    if (mantissa == 0) return std::bit_cast<float>(sign);
    // Subnormal: normalise the mantissa, lowering the exponent once per shift.
    exponent = 1;
    while (!(mantissa & 0x400)) {
      mantissa <<= 1;
      --exponent;
    }
    mantissa &= 0x3FF;
  }
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// Truncates: mantissa bits below the half's precision are dropped, never rounded, so 65520
// gives 0x7BFF and magnitudes from 65536 give infinity. Not the rounding conversion of EXR files.
inline std::uint16_t float_to_half(float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const std::uint32_t e = bits >> 23;
  return static_cast<std::uint16_t>(half_base_table[e] +
                                    ((bits & 0x7FFFFF) >> half_shift_table[e]));
}

void row_half_to_byte(const std::uint16_t* source, std::uint8_t* out, std::size_t n);
void row_half_to_float(const std::uint16_t* source, float* out, std::size_t n);
void row_float_to_half(const float* source, std::uint16_t* out, std::size_t n);
// The rounding conversions of EXR data, eight samples per step; they rely on the processor's
// default rounding mode (to nearest even). _nearest is the `half` type's conversion: to
// nearest even, subnormal halves included, magnitudes from 65520 to infinity, a NaN keeps the
// top ten bits of its payload (at least one bit set). _exr is what the EXR library does when it
// reads a float channel as half: the same, except that finite magnitudes above 65504 become
// infinity.
void row_float_to_half_nearest(const float* source, std::uint16_t* out, std::size_t n);
void row_float_to_half_exr(const float* source, std::uint16_t* out, std::size_t n);

// out[i] = table[source[i]]; the 32-bit outputs of row_byte_lookup32 use streaming stores.
void row_byte_lookup32(const std::uint8_t* source, const std::uint32_t* table, std::uint32_t* out,
                       std::size_t n);
void row_byte_lookup32(const std::uint8_t* source, const std::int32_t* table, std::int32_t* out,
                       std::size_t n);
void row_byte_lookup32(const std::uint8_t* source, const float* table, float* out, std::size_t n);
void row_half_lookup32(const std::uint16_t* source, const std::uint32_t* table, std::uint32_t* out,
                       std::size_t n);
void row_half_lookup32(const std::uint16_t* source, const std::int32_t* table, std::int32_t* out,
                       std::size_t n);
void row_half_lookup32(const std::uint16_t* source, const float* table, float* out, std::size_t n);
void row_half_lookup8(const std::uint16_t* source, const std::uint8_t* table, std::uint8_t* out,
                      std::size_t n);

// Streaming copy of 32-bit values.
void row_copy_float(const float* source, float* destination, std::size_t n);

// Grey of half rows in place: L = (g * 0.7152 + r * 0.2126) + b * 0.0722 in single precision,
// written as a truncated half into all three rows.
void row_luma_half(std::uint16_t* b, std::uint16_t* g, std::uint16_t* r, std::size_t n);

// In place over three planes, from the old values, in single precision with the row-major matrix
// m: x0' = (x0 * m0 + x1 * m1) + x2 * m2, and so on.
void planes_matrix3x3(float* x0, float* x1, float* x2, std::size_t n, const float* m);
// As planes_matrix3x3 after each xi is replaced by min(xi, ci).
void planes_clip_matrix3x3(float* x0, float* x1, float* x2, std::size_t n, float c0, float c1,
                           float c2, const float* m);

// destination = scale * source + offset.
void row_scale_offset_float(const float* source, float offset, float scale, float* destination,
                            std::size_t n);
// destination = min(1, max(0, source)); NaN gives 0.
void row_clamp_unit_float(const float* source, float* destination, std::size_t n);

}  // namespace img
