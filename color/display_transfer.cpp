// Display conversion through a transfer's byte tables, and the hue/saturation pass.
#include "color/display_transfer.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "color/plane_access.h"
#include "color/table3d.h"
#include "color/transfer.h"
#include "foundation/channel_view.h"
#include "foundation/display_conversion.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"

namespace img {

using detail::pixel_count;

namespace {

// One changed colour channel is enough to return false; apply_channel_table then still copies the
// unchanged channels one by one.
bool all_identity(const transfer& t) {
  return t.is_identity_channel(0, 2) && t.is_identity_channel(1, 2) && t.is_identity_channel(2, 2);
}

// Maps two samples per look-up; one per calling thread, never shared between calls.
thread_local std::array<std::uint16_t, 65536> pair_table;

}  // namespace

// Each clause rules out one step of convert_with_transfer, so a new step there needs a clause
// here. An absent plane 0 has no depth to convert and passes the depth test whatever bits[0]
// holds.
bool is_display_ready(const image& img, const transfer& t) {
  return (img.channels[0] == 0 || img.bits[0] == 8) && !t.has_table3d() && all_identity(t) &&
         t.hue_saturation_neutral();
}

// table holds 256 entries per channel, one channel after another. dst and src may be the same
// image, as in apply_transfer, because each output byte depends only on the input byte at the same
// place.
void apply_channel_table(image& dst, const image& src, int c, const transfer& t,
                         const std::uint8_t* table) {
  if (t.is_identity_channel(c, 2)) {
    assign_plane(dst.planes[c], src.planes[c]);
    return;
  }
  detail::require_plane(src, c, 1);
  detail::require_plane(dst, c, 1);
  const std::uint8_t* ct = table + c * 256;
  // The pointer is taken on the calling thread on purpose: pair_table is thread_local, so naming
  // it inside the parallel loop would give each worker its own unfilled copy.
  std::uint16_t* pair = pair_table.data();
  // Both bytes of v are mapped independently. With ct[1] = 10 and ct[2] = 20, pair[0x0102] becomes
  // 0x0A14. The table is refilled on each call that gets here, since ct differs by channel and
  // transfer.
  for (int v = 0; v < 65536; ++v)
    pair[v] = static_cast<std::uint16_t>(ct[v >> 8] << 8 | ct[v & 255]);
  const std::int64_t n = pixel_count(src);
  // With n = 10 this gives 2 words; bytes 8 and 9 are left to the single-byte loop at the end.
  const std::int64_t words = n / 4;
  const std::uint8_t* in = src.planes[c].data();
  std::uint8_t* out = dst.planes[c].data();
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < words; ++i) {
    const std::uint32_t w = detail::load32(in + 4 * i);
    detail::store32(out + 4 * i, std::uint32_t(pair[w >> 16]) << 16 | pair[w & 65535]);
  }
  for (std::int64_t i = 4 * words; i < n; ++i) out[i] = ct[in[i]];
}

void convert_bytes_with_transfer(image& dst, const image& src, const transfer& t) {
  if (all_identity(t)) {
    dst = src;
    return;
  }
  dst.create_like(src.channels, 8, src.width, src.height);
  dst.copy_attributes(src);
  const std::uint8_t* table = t.byte_table();
  for (int c = 0; c < 3; ++c)
    if (dst.channels[c]) apply_channel_table(dst, src, c, t, table);
  // Planes from 3 on bypass the tables and take their depth from src, not the 8 passed to
  // create_like.
  for (int p = 3; p < 8; ++p) {
    dst.bits[p] = src.bits[p];
    assign_plane(dst.planes[p], src.planes[p]);
  }
}

namespace {

// Each word carries three 10-bit samples above two ignored low bits: blue from bit 2, green from
// bit 12, red from bit 22. The table has 1024 entries per colour in that order, so the word
// 0x00401004 reads table[1], table[1025] and table[2049].
template <bool big_endian>
inline void unpack_words(const std::uint8_t* words, std::uint8_t* blue, std::uint8_t* green,
                         std::uint8_t* red, std::size_t count, const std::uint8_t* table) {
  const std::uint8_t* tg = table + 1024;
  const std::uint8_t* tr = table + 2048;
  auto one = [&](std::size_t i) {
    const std::uint32_t w =
        big_endian ? detail::load32_be(words + 4 * i) : detail::load32(words + 4 * i);
    blue[i] = table[(w >> 2) & 1023];
    green[i] = tg[(w >> 12) & 1023];
    // No mask is needed: shifting the unsigned word right by 22 leaves just ten bits.
    red[i] = tr[w >> 22];
  };
  std::size_t i = 0;
  // The bound is written as i + 4 <= count because count - 4 would wrap around for an unsigned
  // count below 4.
  for (; i + 4 <= count; i += 4) {
    one(i);
    one(i + 1);
    one(i + 2);
    one(i + 3);
  }
  for (; i < count; ++i) one(i);
}

}  // namespace

// The byte order is a template argument, so the loop over pixels carries no test for it;
// convert_packed_with_transfer chooses once per row.
void unpack_packed_to_bytes(const std::uint8_t* words, std::uint8_t* blue, std::uint8_t* green,
                            std::uint8_t* red, std::size_t count, const std::uint8_t* table) {
  unpack_words<false>(words, blue, green, red, count, table);
}

void unpack_packed_be_to_bytes(const std::uint8_t* words, std::uint8_t* blue, std::uint8_t* green,
                               std::uint8_t* red, std::size_t count, const std::uint8_t* table) {
  unpack_words<true>(words, blue, green, red, count, table);
}

void convert_packed_with_transfer(image& dst, const image& src, const transfer& t) {
  detail::require_plane(src, 0, 4);
  dst.create_for_overwrite("BGR", 8, src.width, src.height);  // every row is unpacked
  dst.copy_attributes(src);
  // Fetched before the parallel loop, because a transfer may build its tables on request and the
  // workers should only read.
  const std::uint8_t* table = t.log_table();
  const bool big_endian = src.channels[0] == 'U';
  const std::int64_t w = src.width;
  const std::uint8_t* in = src.planes[0].data();
  std::uint8_t* b = dst.planes[0].data();
  std::uint8_t* g = dst.planes[1].data();
  std::uint8_t* r = dst.planes[2].data();
#pragma omp parallel for schedule(static)
  for (int y = 0; y < src.height; ++y) {
    // w is 64-bit, so this offset and the byte offset 4 * o are computed without int overflow on
    // large images.
    const std::int64_t o = y * w;
    if (big_endian)
      unpack_packed_be_to_bytes(in + 4 * o, b + o, g + o, r + o, w, table);
    else
      unpack_packed_to_bytes(in + 4 * o, b + o, g + o, r + o, w, table);
  }
  // The packed source keeps three colours in one plane and dst spreads them over planes 0 to 2, so
  // every further plane moves up by two: 1 becomes 3, and 5 becomes 7, the last one.
  for (int j = 1; j <= 5; ++j) {
    if (!src.channels[j]) continue;
    dst.channels[j + 2] = src.channels[j];
    dst.bits[j + 2] = src.bits[j];
    assign_plane(dst.planes[j + 2], src.planes[j]);
  }
}

namespace {

// Plane c of dst = half plane c of src through channel c of a half table (3 x 65536).
void apply_half_table(image& dst, const image& src, int c, const std::uint8_t* table) {
  detail::require_plane(src, c, 2);
  const std::uint8_t* in = src.planes[c].data();
  std::uint8_t* out = dst.planes[c].data();
  // Every 16-bit pattern has its own entry, so a sample's raw bits are the index and no half
  // arithmetic takes place.
  table += c * 65536;
  const std::int64_t w = src.width;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < src.height; ++y) {
    // The cast comes before the offset is added, so y * w counts samples: with w = 100, row 1
    // starts 200 bytes into the source but 100 bytes into the output.
    row_half_lookup8(reinterpret_cast<const std::uint16_t*>(in) + y * w, table, out + y * w, w);
  }
}

// A present 16-bit plane goes through carry_plane into the plane the caller has already created.
// Any other plane, absent ones included, takes over the letter, depth and bytes of src, replacing
// the 8-bit setup.
void carry_half_plane(image& dst, const image& src, int p) {
  if (src.channels[p] && src.bits[p] == 16) {
    detail::require_plane(src, p, 2);
    carry_plane(src, p, dst, p);
    return;
  }
  dst.channels[p] = src.channels[p];
  dst.bits[p] = src.bits[p];
  assign_plane(dst.planes[p], src.planes[p]);
}

}  // namespace

void convert_half_with_transfer(image& dst, const image& src, const transfer& t) {
  // Every plane is written whole below: no zero fill first.
  dst.create_like_for_overwrite(src.channels, 8, src.width, src.height);
  dst.copy_attributes(src);
  const std::uint8_t* table = t.half_table();
  for (int c = 0; c < 3; ++c) {
    if (dst.channels[c]) apply_half_table(dst, src, c, table);
  }
  for (int p = 3; p < 8; ++p) carry_half_plane(dst, src, p);
}

// The 3D table decides first, then the depth of plane 0. Without a 3D table, any 32-bit plane 0 is
// read as packed words; with one, only the letter W takes that path.
void convert_with_transfer(image& dst, const image& src, const transfer& t) {
  // Every path resets dst before it reads src.
  if (&dst == &src) throw std::invalid_argument("convert_with_transfer: dst is src");
  if (t.has_table3d()) {
    if (src.channels[0] == 'W' && src.bits[0] == 32)
      convert_packed_with_transfer(dst, src, t);  // the words already went through the table
    else
      t.convert_with_table3d(src, dst);
  } else if (!src.channels[0]) {
    // Tested before the depths, since bits[0] says nothing about an absent plane.
    convert_bytes_with_transfer(dst, src, t);
  } else if (src.bits[0] == 32) {
    convert_packed_with_transfer(dst, src, t);
  } else if (src.bits[0] == 16) {
    convert_half_with_transfer(dst, src, t);
  } else {
    convert_bytes_with_transfer(dst, src, t);
  }
  // The helpers above leave this pass out, so a direct call to one of them yields bytes without
  // hue and saturation applied.
  t.apply_hue_saturation(dst);
}

// Works in place only when plane 0 is already 8-bit. Otherwise the sample size may change, and
// convert_with_transfer rejects identical source and destination, so a temporary takes the result.
void apply_transfer(image& img, const transfer& t) {
  if (img.channels[0] && img.bits[0] == 8) {
    if (t.has_table3d()) {
      t.apply_table3d_in_place(img);
    } else if (!all_identity(t)) {
      const std::uint8_t* table = t.byte_table();
      for (int c = 0; c < 3; ++c)
        if (img.channels[c]) apply_channel_table(img, img, c, t, table);
    }
    // Runs even when the byte tables are all identity, because hue and saturation are a separate
    // setting.
    t.apply_hue_saturation(img);
    return;
  }
  image r;
  convert_with_transfer(r, img, t);  // includes the hue/saturation pass
  // Swapping last means that an exception during the conversion leaves img as it was.
  swap(r, img);
}

// Hue and saturation.

namespace {

// Groups of four: products exact, floored by 256 and limited to 16 bits, summed in 16 bits
// with saturation, limited to 0..255.
inline std::uint8_t group_term(const std::int16_t* m, int r, int g, int b) {
  // A coefficient of 256 stands for 1. Each product is floored on its own: with coefficients 128,
  // 128, 0 and r = g = 1, both terms drop to 0 and the result is 0, where tail_term gives (256 +
  // 128) >> 8 = 1.
  auto term = [](std::int16_t coef, int s) {
    return static_cast<std::int16_t>(std::clamp((coef * s) >> 8, -32768, 32767));
  };
  // The order of the additions matters because the intermediate sum saturates: 32000 + 32000 -
  // 32600 gives 32767 - 32600 = 167, not 255. row8_term adds in the same order.
  auto add = [](int a, int b2) { return std::clamp(a + b2, -32768, 32767); };
  return static_cast<std::uint8_t>(
      std::clamp(add(add(term(m[0], r), term(m[1], g)), term(m[2], b)), 0, 255));
}

// The last count mod 4 pixels of a row: rounded 32-bit arithmetic.
inline std::uint8_t tail_term(const std::int32_t* m, int r, int g, int b) {
  // The upper limit 65280 is 255 * 256, so after adding 128 the shift gives at most 255; a larger
  // sum could reach 256 and wrap to 0 in the byte.
  const std::int32_t sum = m[0] * r + m[1] * g + m[2] * b;
  return static_cast<std::uint8_t>((std::min(std::max(sum, 0), 65280) + 128) >> 8);
}

// The low and high product halves are interleaved into exact 32-bit products, shifted with sign,
// then packed back in pixel order with saturation. The result is still signed 16-bit; the caller's
// packus limits it to 0..255.
inline __m128i row8_term(__m128i r, __m128i g, __m128i b, const std::int16_t* m) {
  auto product = [](__m128i s, std::int16_t coef) {
    const __m128i c = _mm_set1_epi16(coef);
    const __m128i lo = _mm_mullo_epi16(s, c), hi = _mm_mulhi_epi16(s, c);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 8),
                           _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 8));
  };
  return _mm_adds_epi16(_mm_adds_epi16(product(r, m[0]), product(g, m[1])), product(b, m[2]));
}

}  // namespace

// m is a 3 x 3 matrix by rows: the rows produce red, green and blue, the columns weigh r, g and b.
// A row of 15 pixels is split into 8 by vector, 4 by group_term and 3 by tail_term.
void hue_saturation_row(std::uint8_t* blue, std::uint8_t* green, std::uint8_t* red,
                        std::size_t count, const std::int32_t* m) {
  std::int16_t m16[9];
  // The groups use this 16-bit copy and the tail the original, so entries must fit in 16 bits for
  // both to apply the same matrix.
  for (int i = 0; i < 9; ++i) m16[i] = static_cast<std::int16_t>(m[i]);
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  // Two groups of four at a time give the same bytes as one group at a time.
  for (; i + 8 <= count; i += 8) {
    // All three colours are loaded before the first store, because each output needs the old value
    // of every input.
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(blue + i)), zero);
    const __m128i g = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(green + i)), zero);
    const __m128i r = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(red + i)), zero);
    const __m128i nr = row8_term(r, g, b, m16);
    const __m128i ng = row8_term(r, g, b, m16 + 3);
    const __m128i nb = row8_term(r, g, b, m16 + 6);
    _mm_storel_epi64((__m128i*)(red + i), _mm_packus_epi16(nr, nr));
    _mm_storel_epi64((__m128i*)(green + i), _mm_packus_epi16(ng, ng));
    _mm_storel_epi64((__m128i*)(blue + i), _mm_packus_epi16(nb, nb));
  }
  if (i + 4 <= count) {
    // The last group of four, pixel by pixel with the group arithmetic.
    for (const std::size_t end = i + 4; i < end; ++i) {
      const int r = red[i], g = green[i], b = blue[i];
      red[i] = group_term(m16, r, g, b);
      green[i] = group_term(m16 + 3, r, g, b);
      blue[i] = group_term(m16 + 6, r, g, b);
    }
  }
  for (; i < count; ++i) {
    const int r = red[i], g = green[i], b = blue[i];
    red[i] = tail_term(m, r, g, b);
    green[i] = tail_term(m + 3, r, g, b);
    blue[i] = tail_term(m + 6, r, g, b);
  }
}

void transfer::apply_hue_saturation(image& img) const {
  // Grey images and images lacking a colour plane are left untouched, so callers need not test for
  // them.
  if (!img.channels[0] || !img.channels[1] || !img.channels[2] || img.channels[0] == 'L') return;
  if (!has_hue_saturation()) return;
  for (int c = 0; c < 3; ++c) detail::require_plane(img, c, 1);
  const std::array<std::int32_t, 9> m = hue_saturation_matrix();
  const std::int64_t w = img.width;
  std::uint8_t* b = img.planes[0].data();
  std::uint8_t* g = img.planes[1].data();
  std::uint8_t* r = img.planes[2].data();
#pragma omp parallel for schedule(static)
  // The split into groups and tail restarts in each row. Passing the whole image as one run would
  // move pixels between the two roundings and change bytes.
  for (int y = 0; y < img.height; ++y)
    hue_saturation_row(b + y * w, g + y * w, r + y * w, w, m.data());
}

void install_color_display_conversion() {
  display_conversion conversion;
  conversion.apply_transfer = [](image& img, const transfer& t) { apply_transfer(img, t); };
  conversion.convert_with_transfer = [](image& dst, const image& src, const transfer& t) {
    convert_with_transfer(dst, src, t);
  };
  conversion.convert_to_float_with_transfer = [](float_image& dst, const image& src,
                                                 const transfer& t, bool srgb_domain) {
    convert_with_transfer(dst, src, t, srgb_domain);
  };
  install_display_conversion(std::move(conversion));
  // The packed luminance view converts with a neutral transfer. One is shared by every
  // thread: all its tables are built before it is handed out, so that readers never rebuild.
  install_default_transfer([] {
    // A local static is initialised once even if several threads arrive together; the others wait.
    // The tables are thus built at the first request, not at installation.
    static const std::shared_ptr<const transfer> neutral = [] {
      auto t = std::make_shared<transfer>();
      // The returned pointers are dropped: these calls are made only to have the tables built
      // while t is still private to this thread.
      t->log_table(), t->byte_table(), t->float_table(), t->half_table();
      t->log_table_linear(), t->byte_table_linear(), t->float_table_linear();
      t->half_table_linear();
      return std::shared_ptr<const transfer>(std::move(t));
    }();
    return neutral;
  });
}

}  // namespace img
