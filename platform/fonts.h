// Fonts by face name: metrics, advances and rasterising a line of text into 8-bit coverage.
// The system engine matches faces through fontconfig and draws them with FreeType; tests
// install an engine of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vkr::platform {

// What a caller asks for. Heights follow the usual convention of font descriptions: a
// negative height is the character (em) height in pixels, a positive one the cell height
// (ascent plus descent), 0 the default size.
struct font_request {
  std::string face;  // UTF-8 family name; empty asks for the default face
  std::int32_t height = 0;
  bool bold = false;
  bool italic = false;
  bool antialiased = true;
  friend bool operator==(const font_request&, const font_request&) = default;
};

// Pixel metrics of an opened font; height = ascent + descent is its line height.
struct font_metrics {
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
  std::int32_t height = 0;
};

// One opened font at one size. Text is UTF-16; a surrogate pair is one character, a lone
// surrogate draws as U+FFFD, control characters take the advance of a space and draw nothing.
class font_face {
 public:
  virtual ~font_face() = default;
  // The family the request was matched to.
  virtual std::string family() const = 0;
  virtual font_metrics metrics() const = 0;
  // Sum of the characters' whole-pixel advances. No kerning, so the width of a text is the
  // sum of the widths of its parts.
  virtual std::int32_t text_width(std::u16string_view text) = 0;
  // Rasterises the text with the top of its line at row 0 and its pen starting at column 0
  // into width x height coverage bytes (0 nothing, 255 full; rows `stride` bytes apart),
  // clipped to them. Where glyphs overlap the higher coverage stays.
  virtual void draw(std::u16string_view text, std::uint8_t* coverage, std::int32_t width,
                    std::int32_t height, std::ptrdiff_t stride) = 0;
};

class font_engine {
 public:
  virtual ~font_engine() = default;
  // Never fails: a face that is not installed is replaced by the closest one the system has
  // (the default sans-serif face at worst); with no usable font file at all the font has
  // metrics but draws nothing.
  virtual std::shared_ptr<font_face> open(const font_request& request) = 0;
};

// Installs the engine that open_font uses; null restores the system engine.
void install_font_engine(std::shared_ptr<font_engine> engine);

// Opens a font through the installed engine. The system engine keeps recently used fonts
// open, so asking again for the same font is cheap.
std::shared_ptr<font_face> open_font(const font_request& request);

// The family that the installed engine draws for a face name: the face itself, as the system
// spells it, when it is installed, else the face it falls back to. The name comes back
// unchanged when no font can be opened at all.
std::string installed_family(const std::string& face);

// Largest character or cell height the system engine renders; taller requests are drawn at
// this height.
inline constexpr std::int32_t max_font_height = 8192;

}  // namespace vkr::platform
