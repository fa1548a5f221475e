// 3-D table passes: each pixel to log codes, trilinear interpolation in 16-bit fixed point,
// then packed "W" words, display bytes or linear floats.
#include "color/table3d.h"

#include "color/code_tables.h"
#include "color/plane_access.h"
#include "color/table3d_core.h"
#include "color/transfer.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"

namespace img {

using detail::bytes_out;
using detail::interpolate;
using detail::pixel_count;
using detail::source_reader;
using detail::words_out;

namespace {

// Sends pictures through the transfer's 3-D table. source_reader turns each pixel into three log
// codes, interpolate blends the lattice entries around them, and an output functor stores the
// result as a packed word or as three bytes. The lattice and lookup tables are fetched before the
// parallel rows start. The in-place pass overwrites the samples where their layout allows it and
// otherwise goes through one of the other two passes and a swap. Planes beyond the colour are
// carried over afterwards, renumbered when the count of colour planes changes.
void copy_plane(const image& src, int sp, image& dst, int dp) {
  if (!src.channels[sp]) return;
  dst.channels[dp] = src.channels[sp];
  dst.bits[dp] = src.bits[sp];
  assign_plane(dst.planes[dp], src.planes[sp]);
}

}  // namespace

void interpolate_table3d(const std::uint16_t* lattice, int red_code, int green_code, int blue_code,
                         std::uint16_t out[3]) {
  // The mask wraps instead of clamping (1024 becomes 0) and keeps the lattice reads in bounds:
  // code 1023 falls in cell 15, whose upper neighbour 16 is the last of 17 entries on an axis.
  const __m128i v = interpolate(lattice, red_code & 1023, green_code & 1023, blue_code & 1023);
  out[0] = static_cast<std::uint16_t>(_mm_extract_epi16(v, 0));
  out[1] = static_cast<std::uint16_t>(_mm_extract_epi16(v, 1));
  out[2] = static_cast<std::uint16_t>(_mm_extract_epi16(v, 2));
}

void interpolate_linear10_row(const std::uint16_t* lattice, const std::uint8_t* words,
                              std::uint8_t* blue, std::uint8_t* green, std::uint8_t* red,
                              std::size_t count, const std::uint8_t* float_table) {
  const std::uint16_t* lin = linear10_from_code();
  // bytes_out takes red first, the reverse of this function's parameters.
  const bytes_out out{red, green, blue, float_table};
  for (std::size_t x = 0; x < count; ++x) {
    const std::uint32_t w = detail::load32(words + 4 * x);
    // interpolate does not mask its codes, so the values in lin must themselves lie in 0..1023.
    out(static_cast<std::int64_t>(x),
        interpolate(lattice, lin[w >> 22], lin[(w >> 12) & 1023], lin[(w >> 2) & 1023]));
  }
}

void carry_plane(const image& src, int sp, image& dst, int dp) {
  if (!src.channels[sp]) return;
  if (src.bits[sp] != 16) {
    copy_plane(src, sp, dst, dp);
    return;
  }
  // Throws before dst is touched and before the parallel loop, whose rows read the plane
  // unchecked.
  detail::require_plane(src, sp, 2);
  dst.channels[dp] = src.channels[sp];
  dst.bits[dp] = 8;
  dst.planes[dp].resize(static_cast<std::size_t>(pixel_count(src)));
  // 64-bit, so that y * w cannot overflow int in a large picture.
  const std::int64_t w = src.width;
  const std::uint16_t* in = reinterpret_cast<const std::uint16_t*>(src.planes[sp].data());
  std::uint8_t* out = dst.planes[dp].data();
#pragma omp parallel for schedule(static)
  for (int y = 0; y < src.height; ++y) row_half_to_byte(in + y * w, out + y * w, w);
}

void row_planes_to_bgra(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2,
                        std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(255));
  for (; i + 8 <= count; i += 8) {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + i));
    const __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + i));
    const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2 + i));
    // Gives b0 g0 b1 g1 ... and r0 255 r1 255 ...; interleaving these as 16-bit pairs yields b0 g0
    // r0 255, the low halves holding pixels 0..3 and the high halves 4..7.
    const __m128i bg = _mm_unpacklo_epi8(b, g), ra = _mm_unpacklo_epi8(r, opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi16(bg, ra));
  }
  for (; i < count; ++i) {
    out[4 * i] = p0[i];
    out[4 * i + 1] = p1[i];
    out[4 * i + 2] = p2[i];
    out[4 * i + 3] = 255;
  }
}

void transfer::apply_table3d(const image& src, image& dst) const {
  const std::uint16_t* lattice = lookup_table_.table3d();
  if (!lattice) throw std::logic_error("transfer holds no 3-D table");
  // Built aside only when dst is src.
  image aside;
  // create on the source itself would lose the pixels still to be read.
  image& out = &src == &dst ? aside : dst;
  out.create("W", 32, src.width, src.height);
  out.copy_attributes(src);
  std::uint8_t* p = out.planes[0].data();
  const std::uint16_t* code = code_from_fixed14();
  // o is the index of a row's first pixel, so each row's functor counts x from 0.
  source_reader{src}.run(lattice, [=](std::int64_t o) { return words_out{p + 4 * o, code}; });
  if (src.bits[0] == 32 || src.channels[0] == 'L') {
    for (int j = 1; j < 8; ++j) copy_plane(src, j, out, j);
  } else if (src.bits[0] == 16) {
    // Three colour planes have become one, so planes 3..7 move down to 1..5.
    for (int j = 3; j < 8; ++j) carry_plane(src, j, out, j - 2);
  } else {
    for (int j = 3; j < 8; ++j) copy_plane(src, j, out, j - 2);
  }
  if (&out == &aside) swap(aside, dst);
}

void transfer::convert_with_table3d(const image& src, image& dst) const {
  const std::uint16_t* lattice = lookup_table_.table3d();
  if (!lattice) throw std::logic_error("transfer holds no 3-D table");
  if (src.bits[0] == 8 && src.channels[0] != 'L') {
    dst = src;
    // No endless recursion: the in-place pass calls back here only for 'L' pictures, which the
    // test above excludes.
    apply_table3d_in_place(dst);
    return;
  }
  // Built aside only when dst is src.
  image aside;
  image& out = &src == &dst ? aside : dst;
  out.create("BGR", 8, src.width, src.height);
  out.copy_attributes(src);
  const std::uint8_t* table = float_table();
  std::uint8_t *pb = out.planes[0].data(), *pg = out.planes[1].data(), *pr = out.planes[2].data();
  source_reader{src}.run(lattice, [=](std::int64_t o) {
    return bytes_out{pr + o, pg + o, pb + o, table};
  });
  if (src.bits[0] == 32 || src.channels[0] == 'L') {
    // One colour plane becomes three, so planes 1..5 move up to 3..7, the last of the eight; 6 and
    // 7 are not carried.
    for (int j = 1; j <= 5; ++j) copy_plane(src, j, out, j + 2);
  } else if (src.bits[0] == 16) {
    for (int j = 3; j < 8; ++j) carry_plane(src, j, out, j);
  } else {
    for (int j = 3; j < 8; ++j) copy_plane(src, j, out, j);
  }
  if (&out == &aside) swap(aside, dst);
}

void transfer::apply_table3d_in_place(image& img) const {
  const std::uint16_t* lattice = lookup_table_.table3d();
  // With no table or no first plane the picture stays as it is, whereas the other two passes throw
  // when the table is absent.
  if (!lattice || !img.channels[0]) return;
  if (img.bits[0] == 8 && img.channels[0] != 'L') {
    const std::uint8_t* table = float_table();
    std::uint8_t *pb = img.planes[0].data(), *pg = img.planes[1].data(), *pr = img.planes[2].data();
    // Each pixel's three samples are read before its outputs are written.
    source_reader{img}.run(lattice, [=](std::int64_t o) {
      return bytes_out{pr + o, pg + o, pb + o, table};
    });
  } else if (img.bits[0] == 32) {
    std::uint8_t* p = img.planes[0].data();
    const std::uint16_t* code = code_from_fixed14();
    source_reader{img}.run(lattice, [=](std::int64_t o) { return words_out{p + 4 * o, code}; });
    // Set only after the run, which reads the letter to choose the byte order: 'U' words are read
    // swapped but stored in native order, so the old letter would no longer describe them.
    img.channels[0] = 'W';
  } else if (img.channels[0] == 'L') {
    // Grey grows from one plane to three, so the result needs a picture of its own.
    image r;
    convert_with_table3d(img, r);
    swap(r, img);
  } else if (img.bits[0] == 16) {
    // The 16-bit planes come back as one plane of packed "W" words, not as 16-bit samples.
    image r;
    apply_table3d(img, r);
    swap(r, img);
  }
}

}  // namespace img
