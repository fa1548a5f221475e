// Font descriptions and the registry of named text styles that every text of the interface is
// drawn in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace text {

inline constexpr std::int32_t weight_normal = 400;
inline constexpr std::int32_t weight_bold = 700;
// Proportional sans-serif: the family a missing face falls back to.
inline constexpr std::int32_t family_swiss_variable = 0x22;
inline constexpr std::int32_t charset_ansi = 0;
inline constexpr std::int32_t quality_non_antialiased = 3;
inline constexpr std::int32_t quality_antialiased = 4;

// One font, described by value; the font engine opens it for each measuring or drawing call.
struct font {
  std::string face;  // UTF-8; empty selects the default face
  std::int32_t pitch_and_family = family_swiss_variable;
  // Minus the character height in pixels (a positive value is the cell height); 0 selects
  // the default size.
  std::int32_t height = 0;
  std::int32_t weight = weight_normal;
  std::uint8_t italic = 0;
  // Kept for the description's sake: no font of the program sets them, and they are not drawn.
  std::uint8_t underline = 0;
  std::uint8_t strike_out = 0;
  std::int32_t charset = charset_ansi;
  std::int32_t quality = quality_antialiased;

  friend bool operator==(const font&, const font&) = default;
};

using font_ptr = std::shared_ptr<const font>;

// A font of size pixels character height (height = -size).
font_ptr create_font(std::string_view face, std::int32_t size, bool bold, bool italic,
                     bool non_antialiased);

// Inserts the font under the name unless the name is registered: the first font stays.
void register_font(std::string_view name, font_ptr font);
// create_font (not italic, without antialiasing below 13 pixels), then register_font.
void register_text_style(std::string_view name, std::string_view face, std::int32_t size,
                         bool bold);
// The sixteen styles of the interface; called once at start-up.
void register_text_styles();
// The registered font; for an unregistered name one default font (default face and size,
// antialiased), the same on every call.
font_ptr find_text_style(std::string_view name);

}  // namespace text
