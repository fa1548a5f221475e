// Channel views of planar and packed pictures, by whole-plane copies and row-parallel loops.
#include "foundation/channel_view.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "foundation/curves.h"
#include "foundation/display_conversion.h"
#include "foundation/half_kernels.h"
#include "foundation/luma.h"

namespace img {

using enum vkr::view_type;

namespace {

// Bits 2, 12 and 22 are set, the lowest bit of each field, so a code up to 1023 cannot spill into
// its neighbour: 1023 gives 0xFFFFFFFC, with bits 0-1 clear.
constexpr std::uint32_t grey_word = 0x401004;  // a code times this fills all three fields

// Written once at start-up before other threads run, read-only afterwards.
std::function<std::shared_ptr<const transfer>()>& transfer_maker() {
  static std::function<std::shared_ptr<const transfer>()> make;
  return make;
}

bool present(const image& p, int plane) { return p.channels[plane] != 0; }

// Does nothing unless both planes exist, so a one-plane picture never gains planes; the target's
// letter stays.
void copy_plane(image& p, int from, int to) {
  if (!present(p, from) || !present(p, to)) return;
  assign_plane(p.planes[to], p.planes[from]);
  p.bits[to] = p.bits[from];
}

void clear_plane(image& p, int plane) {
  if (present(p, plane)) fill_plane(p.planes[plane], 0);
}

void copy_into_colour(image& p, int from) {
  for (int to = 0; to < 3; ++to)
    if (to != from) copy_plane(p, from, to);
}

// From a plane into the colour planes, or black when it is absent.
void show_plane(image& p, int from) {
  if (present(p, from))
    copy_into_colour(p, from);
  else
    for (int c = 0; c < 3; ++c) clear_plane(p, c);
}

// Needs three colour planes of equal depth, 8 or 16 bits; otherwise the picture stays as it is.
// The row kernels overwrite all three planes with the same grey.
void planar_luma(image& p) {
  if (!present(p, 0) || !present(p, 1) || !present(p, 2)) return;
  const int depth = p.bits[0];
  if (p.bits[1] != depth || p.bits[2] != depth || (depth != 8 && depth != 16)) return;
  const std::size_t w = static_cast<std::size_t>(p.width);
  if (depth == 8) {
    std::uint8_t *b = p.planes[0].data(), *g = p.planes[1].data(), *r = p.planes[2].data();
#pragma omp parallel for schedule(static)
    for (std::int32_t y = 0; y < p.height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * w;
      luma_to_grey_row(b + at, g + at, r + at, w);
    }
  } else {
    auto* b = reinterpret_cast<std::uint16_t*>(p.planes[0].data());
    auto* g = reinterpret_cast<std::uint16_t*>(p.planes[1].data());
    auto* r = reinterpret_cast<std::uint16_t*>(p.planes[2].data());
#pragma omp parallel for schedule(static)
    for (std::int32_t y = 0; y < p.height; ++y) {
      // The pointers are 16-bit, so the offset counts samples, not bytes.
      const std::size_t at = static_cast<std::size_t>(y) * w;
      row_luma_half(b + at, g + at, r + at, w);
    }
  }
}

// Checks the size as well as the depth, since the word loops index the plane without further
// bounds checks; a zero-height picture passes with an empty plane.
bool is_packed(const image& p) {
  return p.bits[0] == 32 &&
         p.planes[0].size() >= static_cast<std::size_t>(plane_size(32, p.width, p.height));
}

inline std::uint32_t read_word(const std::uint8_t* at, bool big_endian) {
  if (big_endian)
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
  std::uint32_t w;
  std::memcpy(&w, at, 4);
  return w;
}

// Writes native order whatever order was read, which is why callers finish with to_native_letter.
inline void write_word(std::uint8_t* at, std::uint32_t w) { std::memcpy(at, &w, 4); }

// Call only after every word has been rewritten: the letter tells the loops which byte order to
// read, and a left-over U would make the next view swap native words.
void to_native_letter(image& p) {
  if (p.channels[0] == 'U') p.channels[0] = 'u';
}

// The 10-bit log code of each sRGB byte's linear value.
const std::array<std::uint32_t, 256>& code_of_srgb_byte() {
  // Built on the first call and shared from then on; byte 0 maps to 95 and byte 255 to 685.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[i] = static_cast<std::uint32_t>(linear_to_log_code(srgb_to_linear(i / 255.0)));
    return t;
  }();
  return table;
}

}  // namespace

void apply_channel_view(image& picture, int mode) {
  if (mode == view_rgb || mode < 0 || mode > 12) return;
  // Plane 0's depth decides, not its letter.
  if (picture.bits[0] == 32)
    apply_channel_view_packed(picture, mode);
  else
    apply_channel_view_planar(picture, mode);
}

void apply_channel_view_planar(image& p, int mode) {
  switch (mode) {
    case view_b_grayscale:
      // An absent source leaves the picture unchanged here, whereas absent alpha or depth turns it
      // black.
      if (present(p, 0)) copy_into_colour(p, 0);
      break;
    case view_b_color:
      clear_plane(p, 1);
      clear_plane(p, 2);
      break;
    case view_b_hidden:
      clear_plane(p, 0);
      break;
    case view_g_grayscale:
      if (present(p, 1)) copy_into_colour(p, 1);
      break;
    case view_g_color:
      clear_plane(p, 0);
      clear_plane(p, 2);
      break;
    case view_g_hidden:
      clear_plane(p, 1);
      break;
    case view_r_grayscale:
      if (present(p, 2)) copy_into_colour(p, 2);
      break;
    case view_r_color:
      clear_plane(p, 0);
      clear_plane(p, 1);
      break;
    case view_r_hidden:
      clear_plane(p, 2);
      break;
    case view_alpha:
      show_plane(p, 3);
      break;
    case view_luma:
      planar_luma(p);
      break;
    case view_depth:
      show_plane(p, 4);
      break;
    default:
      break;
  }
}

void apply_channel_view_packed(image& p, int mode) {
  switch (mode) {
    case view_b_grayscale:
      packed_field_to_grey(p, 0);
      break;
    case view_b_color:
      // Showing one field also clears bits 0-1, while the masks that hide a field keep them:
      // 0xFFFFF003 drops only bits 2-11.
      mask_packed_words(p, 0x00000FFC);
      break;
    case view_b_hidden:
      mask_packed_words(p, 0xFFFFF003);
      break;
    case view_g_grayscale:
      packed_field_to_grey(p, 1);
      break;
    case view_g_color:
      mask_packed_words(p, 0x003FF000);
      break;
    case view_g_hidden:
      mask_packed_words(p, 0xFFC00FFF);
      break;
    case view_r_grayscale:
      packed_field_to_grey(p, 2);
      break;
    case view_r_color:
      mask_packed_words(p, 0xFFC00000);
      break;
    case view_r_hidden:
      mask_packed_words(p, 0x003FFFFF);
      break;
    case view_alpha:
      plane_to_grey_image(p, 1);
      break;
    case view_luma:
      packed_luma_view(p);
      break;
    case view_depth:
      plane_to_grey_image(p, 2);
      break;
    default:
      break;
  }
}

void mask_packed_words(image& p, std::uint32_t mask) {
  if (!is_packed(p)) return;
  const std::size_t row = static_cast<std::size_t>(p.width) * 4;
  std::uint8_t* words = p.planes[0].data();
  // The mask refers to the word's value, so big-endian bytes are assembled before it is applied;
  // both branches store native words.
  if (p.channels[0] == 'U') {
    for (std::int32_t y = 0; y < p.height; ++y) {
      std::uint8_t* at = words + static_cast<std::size_t>(y) * row;
      for (std::size_t x = 0; x < row; x += 4) write_word(at + x, read_word(at + x, true) & mask);
    }
  } else {
#pragma omp parallel for schedule(static)
    for (std::int32_t y = 0; y < p.height; ++y) {
      std::uint8_t* at = words + static_cast<std::size_t>(y) * row;
      for (std::size_t x = 0; x < row; x += 4) write_word(at + x, read_word(at + x, false) & mask);
    }
  }
  to_native_letter(p);
}

void packed_field_to_grey(image& p, int field) {
  if (!is_packed(p) || field < 0 || field > 2) return;
  // Shifts of 2, 12 and 22 bring blue, green or red down to bit 0. Code 512 then becomes
  // 0x80200800.
  const int shift = 2 + 10 * field;
  const bool big = p.channels[0] == 'U';
  const std::size_t row = static_cast<std::size_t>(p.width) * 4;
  std::uint8_t* words = p.planes[0].data();
#pragma omp parallel for schedule(static)
  for (std::int32_t y = 0; y < p.height; ++y) {
    std::uint8_t* at = words + static_cast<std::size_t>(y) * row;
    for (std::size_t x = 0; x < row; x += 4)
      write_word(at + x, ((read_word(at + x, big) >> shift) & 0x3FF) * grey_word);
  }
  to_native_letter(p);
}

// Builds the result in a separate picture and swaps it in last, since the source plane belongs to
// the one being replaced.
void plane_to_grey_image(image& p, int plane) {
  image grey("BGR", 8, p.width, p.height);
  grey.copy_attributes(p);
  if (plane >= 0 && plane < 8 && present(p, plane)) {
    const std::size_t n = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
    // An 8-bit plane must match exactly because whole planes change hands; a 16-bit one may be
    // longer, as only n samples are converted.
    if (p.bits[plane] == 8 && p.planes[plane].size() == n) {
      assign_plane(grey.planes[0], p.planes[plane]);
      assign_plane(grey.planes[1], p.planes[plane]);
      // Swapped after the two copies, because the swap takes the bytes away from p, whose old
      // content is dropped on return anyway.
      std::swap(grey.planes[2], p.planes[plane]);
    } else if (p.bits[plane] == 16 && p.planes[plane].size() >= 2 * n) {
      row_half_to_byte(reinterpret_cast<const std::uint16_t*>(p.planes[plane].data()),
                       grey.planes[0].data(), n);
      assign_plane(grey.planes[1], grey.planes[0]);
      assign_plane(grey.planes[2], grey.planes[0]);
    }
  }
  swap(grey, p);
}

// Converts the picture to 8-bit display colour, takes the luminance of each pixel and turns that
// byte back into a log code. Both checks throw before any word is overwritten, so p is unchanged
// when they fail.
void packed_luma_view(image& p) {
  if (!is_packed(p)) return;
  const auto& make = transfer_maker();
  if (!make) throw std::logic_error("no default transfer installed");
  image display;
  {
    // Holding the pointer keeps the transfer alive through the conversion, and the block lets go
    // of it before the rows run.
    const std::shared_ptr<const transfer> neutral = make();
    installed_display_conversion().convert_with_transfer(display, p, *neutral);
  }
  const std::size_t w = static_cast<std::size_t>(p.width);
  const std::size_t n = w * static_cast<std::size_t>(p.height);
  for (int c = 0; c < 3; ++c)
    if (display.bits[c] != 8 || display.planes[c].size() < n)
      throw std::logic_error("display conversion gave no 8-bit colour planes of the size");

  std::uint8_t *b = display.planes[0].data(), *g = display.planes[1].data(),
               *r = display.planes[2].data();
  // Fetched before the parallel loop, so the threads only read the finished table.
  const auto& code = code_of_srgb_byte();
  std::uint8_t* words = p.planes[0].data();
#pragma omp parallel for schedule(static)
  for (std::int32_t y = 0; y < p.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    // Luminance overwrites the blue row of the display copy, and its bytes then index the table.
    luma_row(b + at, g + at, r + at, b + at, w);
    for (std::size_t x = 0; x < w; ++x)
      write_word(words + 4 * (at + x), code[b[at + x]] * grey_word);
  }
  to_native_letter(p);
}

// An empty function uninstalls the maker, and packed_luma_view then throws.
void install_default_transfer(std::function<std::shared_ptr<const transfer>()> make) {
  transfer_maker() = std::move(make);
}

}  // namespace img
