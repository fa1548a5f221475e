// Float working image from 8-bit, half-float and packed frames through a transfer.
#include "color/float_conversion.h"

#include <array>
#include <cmath>

#include "color/display_transfer.h"
#include "color/plane_access.h"
#include "color/table3d_core.h"
#include "color/transfer.h"
#include "foundation/float_image.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"

namespace img {

// Built once, on the first call, which the language makes safe across threads; the pointer stays
// valid until the program ends. Byte 0 gives 0, 51 gives 0.2 and 255 exactly 1.
const float* unit_byte_floats() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i / 255.0);
    return t;
  }();
  return table.data();
}

// The table is a single section of 256 floats, so a caller with a three-channel table passes the
// start of the channel's section. Both planes must hold width * height samples without row
// padding. Rows write separate ranges, so threads do not collide.
void rows_through_table_float(const std::uint8_t* bytes, const float* table, float* out, int width,
                              int height) {
  // Widened so that the offset y * w is computed in 64 bits.
  const std::int64_t w = width;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    row_byte_lookup32(bytes + y * w, table, out + y * w, w);
  }
}

namespace {

// Byte order is a template argument, so it is settled at compile time instead of being tested for
// each pixel.
template <bool big_endian>
void unpack_to_floats(const std::uint8_t* words, float* blue, float* green, float* red,
                      std::size_t count, const float* table) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w =
        big_endian ? detail::load32_be(words + 4 * i) : detail::load32(words + 4 * i);
    blue[i] = table[(w >> 2) & 1023];
    green[i] = table[1024 + ((w >> 12) & 1023)];
    // Red needs no mask: shifting an unsigned 32-bit word right by 22 leaves ten bits. The word
    // 0x401004 reads entries 1, 1025 and 2049.
    red[i] = table[2048 + (w >> 22)];
  }
}

// Alpha plane p of src (8-bit or half) into float plane 3.
void convert_alpha(float_image& dst, const image& src, int p) {
  // The destination must already have been created with alpha, or plane 3 has no room for these
  // rows. Alpha does not go through the transfer, in either depth.
  float* out = dst.planes[3].data();
  if (src.bits[p] == 16) {
    detail::require_plane(src, p, 2);
    const std::int64_t w = src.width;
    const std::uint16_t* in = reinterpret_cast<const std::uint16_t*>(src.planes[p].data());
#pragma omp parallel for schedule(static)
    // After the cast, offsets count samples rather than bytes.
    for (int y = 0; y < src.height; ++y) row_half_to_float(in + y * w, out + y * w, w);
  } else {
    detail::require_plane(src, p, 1);
    rows_through_table_float(src.planes[p].data(), unit_byte_floats(), out, src.width, src.height);
  }
}

}  // namespace

void unpack_packed_to_floats(const std::uint8_t* words, float* blue, float* green, float* red,
                             std::size_t count, const float* table) {
  unpack_to_floats<false>(words, blue, green, red, count, table);
}

void unpack_packed_be_to_floats(const std::uint8_t* words, float* blue, float* green, float* red,
                                std::size_t count, const float* table) {
  unpack_to_floats<true>(words, blue, green, red, count, table);
}

void convert_packed(float_image& dst, const image& src, const transfer& t) {
  detail::require_plane(src, 0, 4);
  // The words fill channel 0, so alpha of a packed image sits in channel 1, not 3.
  const bool has_alpha = src.channels[1] != 0;
  dst.create(src.width, src.height, has_alpha);
  dst.copy_attributes(src);
  // Fetched once before the parallel loop; the row threads only read it.
  const float* table = t.log_table_linear();
  // Any letter other than 'U' is read as little-endian, which includes 'u' and 'W'.
  const bool big_endian = src.channels[0] == 'U';
  const std::int64_t w = src.width;
  const std::uint8_t* in = src.planes[0].data();
  float *b = dst.planes[0].data(), *g = dst.planes[1].data(), *r = dst.planes[2].data();
#pragma omp parallel for schedule(static)
  for (int y = 0; y < src.height; ++y) {
    const std::int64_t o = y * w;
    if (big_endian)
      unpack_packed_be_to_floats(in + 4 * o, b + o, g + o, r + o, w, table);
    else
      unpack_packed_to_floats(in + 4 * o, b + o, g + o, r + o, w, table);
  }
  if (has_alpha) {
    // Alpha beside packed words is read as one byte per pixel, with 255 becoming 1.
    detail::require_plane(src, 1, 1);
    rows_through_table_float(src.planes[1].data(), unit_byte_floats(), dst.planes[3].data(),
                             src.width, src.height);
  }
}

void convert_half_channel(float_image& dst, const image& src, int c, const float* table) {
  detail::require_plane(src, c, 2);
  const std::int64_t w = src.width;
  const std::uint8_t* in = src.planes[c].data();
  float* out = dst.planes[c].data();
  // Each channel owns 65536 entries, one per 16-bit pattern, so negative, infinite and NaN samples
  // also index inside the table. Red, c = 2, starts at 131072.
  const float* ct = table + c * 65536;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < src.height; ++y)
    row_half_lookup32(reinterpret_cast<const std::uint16_t*>(in) + y * w, ct, out + y * w, w);
}

void convert_half(float_image& dst, const image& src, const transfer& t) {
  dst.create(src.width, src.height, src.channels[3] != 0);
  dst.copy_attributes(src);
  const float* table = t.half_table_linear();
  for (int c = 0; c < 3; ++c) {
    // An absent colour channel becomes a plane of zeros, so the three colour planes are always
    // filled.
    if (src.channels[c])
      convert_half_channel(dst, src, c, table);
    else
      fill_plane_float(dst.planes[c], 0.0f);
  }
  if (src.channels[3]) convert_alpha(dst, src, 3);
}

// Also the route for an image without channels: three zero planes, no alpha and the copied
// attributes.
void convert_bytes(float_image& dst, const image& src, const transfer& t) {
  dst.create(src.width, src.height, src.channels[3] != 0);
  dst.copy_attributes(src);
  const float* table = t.byte_table_linear();
  for (int c = 0; c < 3; ++c) {
    if (!src.channels[c]) {
      fill_plane_float(dst.planes[c], 0.0f);
      continue;
    }
    detail::require_plane(src, c, 1);
    // The section for channel c starts at c * 256: 0 for blue, 256 for green, 512 for red.
    rows_through_table_float(src.planes[c].data(), table + c * 256, dst.planes[c].data(), src.width,
                             src.height);
  }
  if (src.channels[3]) convert_alpha(dst, src, 3);
}

void transfer::apply_hue_saturation_float(float_image& img, bool srgb_domain) const {
  // Leaves the image exactly as it is, sparing it a round trip through the sRGB curves.
  if (!has_hue_saturation()) return;
  const std::array<float, 9> m = hue_saturation_matrix_float();
  const std::int64_t w = img.width;
  float *b = img.planes[0].data(), *g = img.planes[1].data(), *r = img.planes[2].data();
  // Rows of the three planes; each value is encoded in single precision when asked.
#pragma omp parallel for schedule(static)
  for (int y = 0; y < img.height; ++y) {
    // The matrix works in red, green, blue order while the planes are stored blue first, so the
    // order of this array matters. Alpha is not touched.
    float* rows[3] = {r + y * w, g + y * w, b + y * w};
    if (srgb_domain)
      for (float* row : rows)
        for (std::int64_t x = 0; x < w; ++x) {
          const float v = row[x];
          // sRGB encoding: 0.5 becomes about 0.735 and 1 stays 1. Negative values take the linear
          // branch, so pow never gets a negative base, and values above 1 are not clipped.
          row[x] = v > 0.0031308f ? 1.055f * std::pow(v, 0.41666666f) - 0.055f : 12.92f * v;
        }
    planes_matrix3x3(rows[0], rows[1], rows[2], w, m.data());
    if (srgb_domain)
      for (float* row : rows)
        for (std::int64_t x = 0; x < w; ++x) {
          const float v = row[x];
          // The inverse curve. The matrix can produce negative values, and these again take the
          // linear branch.
          row[x] = v > 0.04045f ? std::pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f;
        }
  }
}

void convert_with_transfer(float_image& dst, const image& src, const transfer& t,
                           bool srgb_domain) {
  // A 3-D table takes precedence over the per-channel tables. Words marked 'W' are the exception:
  // sending them through the lattice would apply the table twice.
  if (t.has_table3d()) {
    if (src.channels[0] == 'W' && src.bits[0] == 32)
      convert_packed(dst, src, t);  // the words already went through the table
    else
      t.apply_table3d_float(src, dst);
  } else if (src.channels[0] && src.bits[0] == 32) {
    convert_packed(dst, src, t);
  } else if (src.channels[0] && src.bits[0] == 16) {
    convert_half(dst, src, t);
  } else {
    convert_bytes(dst, src, t);
  }
  // Runs last on each path, in place on the linear floats just written.
  t.apply_hue_saturation_float(dst, srgb_domain);
}

namespace {

// The shared interpolation core with the float output step.
template <typename In>
void interpolate_row_to_floats(const std::uint16_t* lattice, In in, float* red, float* green,
                               float* blue, std::size_t count, const float* table) {
  // The last step of each pixel: it turns the interpolated values into floats through the table
  // and stores them in the three planes.
  const detail::floats_out out{red, green, blue, table};
  for (std::size_t x = 0; x < count; ++x) {
    int r, g, b;
    // The reader is the only part that differs between the input forms; it yields the three
    // lattice codes of pixel x.
    in(static_cast<std::int64_t>(x), r, g, b);
    out(static_cast<std::int64_t>(x), detail::interpolate(lattice, r, g, b));
  }
}

}  // namespace

// The interpolating rows take red, green, blue, whereas the unpacking rows above take blue first.
// The pointers have the same type, so the compiler will not catch a swap.
void interp3d_packed_to_floats(const std::uint16_t* lattice, const std::uint8_t* words, float* red,
                               float* green, float* blue, std::size_t count, const float* table) {
  interpolate_row_to_floats(lattice, detail::words_le{words}, red, green, blue, count, table);
}

void interp3d_packed_be_to_floats(const std::uint16_t* lattice, const std::uint8_t* words,
                                  float* red, float* green, float* blue, std::size_t count,
                                  const float* table) {
  interpolate_row_to_floats(lattice, detail::words_be{words}, red, green, blue, count, table);
}

void interp3d_bytes_to_floats(const std::uint16_t* lattice, const std::uint8_t* red_in,
                              const std::uint8_t* green_in, const std::uint8_t* blue_in, float* red,
                              float* green, float* blue, std::size_t count, const float* table) {
  interpolate_row_to_floats(lattice,
                            detail::bytes_in{red_in, green_in, blue_in, code_from_srgb_byte()}, red,
                            green, blue, count, table);
}

void interp3d_halves_to_floats(const std::uint16_t* lattice, const std::uint8_t* red_in,
                               const std::uint8_t* green_in, const std::uint8_t* blue_in,
                               float* red, float* green, float* blue, std::size_t count,
                               const float* table) {
  interpolate_row_to_floats(lattice, detail::halves_in{red_in, green_in, blue_in, code_from_half()},
                            red, green, blue, count, table);
}

// The 3-D table, then the linear float table of the interpolated 14-bit values.
void transfer::apply_table3d_float(const image& src, float_image& dst) const {
  const std::uint16_t* lattice = lookup_table_.table3d();
  // Thrown before dst is touched, so the caller's image keeps its contents.
  if (!lattice) throw std::logic_error("transfer holds no 3-D table");
  // Packed and luminance images have one colour channel, which puts alpha at index 1; the others
  // have it after blue, green and red.
  const int alpha = (src.bits[0] == 32 || src.channels[0] == 'L') ? 1 : 3;
  const bool has_alpha = src.channels[alpha] != 0;
  const int w = src.width, h = src.height;
  // Input planes are checked, and the code tables built, before the row loop.
  const bool packed = src.bits[0] == 32, halves = !packed && src.bits[0] == 16;
  const bool luminance = !packed && !halves && src.channels[0] == 'L';
  const int bytes = packed ? 4 : halves ? 2 : 1;
  for (int c = 0; c < (packed || luminance ? 1 : 3); ++c) detail::require_plane(src, c, bytes);
  // The results are not kept, as the row functions ask for them again. Packed words need neither
  // table, because they hold codes already.
  if (halves)
    code_from_half();
  else if (!packed)
    code_from_srgb_byte();
  dst.create(w, h, has_alpha);
  dst.copy_attributes(src);
  const float* table = float_table_linear();
  float *pb = dst.planes[0].data(), *pg = dst.planes[1].data(), *pr = dst.planes[2].data();
  const std::uint8_t* in_b = src.planes[0].data();
  // For luminance the three inputs are the same plane, so a grey sample enters the lattice with
  // equal red, green and blue. For packed words only in_b is read.
  const std::uint8_t* in_g = packed || luminance ? in_b : src.planes[1].data();
  const std::uint8_t* in_r = packed || luminance ? in_b : src.planes[2].data();
  const bool big_endian = packed && src.channels[0] == 'U';
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const std::int64_t o = static_cast<std::int64_t>(y) * w;
    // o counts pixels for the float planes and i counts bytes for the input. Row 2 of a half image
    // 6 wide has o = 12 and i = 24.
    const std::int64_t i = o * bytes;
    if (big_endian)
      interp3d_packed_be_to_floats(lattice, in_b + i, pr + o, pg + o, pb + o, w, table);
    else if (packed)
      interp3d_packed_to_floats(lattice, in_b + i, pr + o, pg + o, pb + o, w, table);
    else if (halves)
      interp3d_halves_to_floats(lattice, in_r + i, in_g + i, in_b + i, pr + o, pg + o, pb + o, w,
                                table);
    else
      interp3d_bytes_to_floats(lattice, in_r + i, in_g + i, in_b + i, pr + o, pg + o, pb + o, w,
                               table);
  }
  if (!has_alpha) return;
  const std::int64_t row = w;
  float* out = dst.planes[3].data();
  // Goes by the depth of the alpha plane itself, not that of the colours. Alpha passes neither the
  // lattice nor the transfer's table.
  if (src.bits[alpha] == 16) {
    detail::require_plane(src, alpha, 2);
    const std::uint16_t* in = reinterpret_cast<const std::uint16_t*>(src.planes[alpha].data());
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) row_half_to_float(in + y * row, out + y * row, row);
  } else {
    detail::require_plane(src, alpha, 1);
    rows_through_table_float(src.planes[alpha].data(), unit_byte_floats(), out, src.width,
                             src.height);
  }
}

}  // namespace img
