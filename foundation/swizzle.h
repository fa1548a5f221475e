// Channel swizzles: split runs of interleaved pixels (3 or 4 bytes, 5-5-5 words, packed 4:2:2
// video) into one plane per channel. Bytes go in source order; the caller picks the planes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

// plane j[i] = source[3i + j].
void split_rgb(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
               std::size_t n);
// plane j[i] = source[4i + j]; the fourth byte is dropped.
void split_rgbx(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
                std::size_t n);
// plane j[i] = source[4i + j], j = 0..3.
void split_rgba(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
                std::uint8_t* p3, std::size_t n);
// 16-bit samples: plane j[i] = source[4i + j], j = 0..3; p3 may be null, dropping the fourth.
void split_rgba16(const std::uint16_t* source, std::uint16_t* p0, std::uint16_t* p1,
                  std::uint16_t* p2, std::uint16_t* p3, std::size_t n);
// Little-endian 16-bit words with 5-bit fields from bit 0 up; each field widened to 8 bits by
// repeating its top bits. Bit 15 is ignored.
void split_rgb555(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
                  std::size_t n);
// Packed 4:2:2 video in the byte order U, Y0, V, Y1 to blue, green and red planes (BT.601 studio
// range in fixed point with six fraction bits, clamped to 0..255). n need not be even, but the
// source holds whole pairs: an odd count still reads the V byte of its last pair.
void yuv422_to_planes(const std::uint8_t* source, std::uint8_t* blue, std::uint8_t* green,
                      std::uint8_t* red, std::size_t n);

}  // namespace img
