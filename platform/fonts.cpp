// The system font engine: fontconfig picks the font file for a face name, FreeType scales,
// hints and rasterises its outlines. Glyph pictures are kept per opened font, and recently
// used fonts stay open, so drawing the same text again costs only the copies.
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vkr::platform {
namespace {

constexpr std::int32_t default_height = 12;
constexpr std::size_t max_open_fonts = 32;
constexpr std::size_t max_matches = 64;
constexpr std::size_t max_cached_glyphs = 2048;
// Larger glyph pictures are rendered for each draw, cut to what the target shows.
constexpr std::int64_t max_cached_glyph_pixels = 512 * 512;
// Shear of the slanted form of a face that has no italic of its own (about 12 degrees).
constexpr FT_Fixed oblique_shear = 0x0366A;

// FreeType and fontconfig are called under this one lock: a library, its faces and its
// raster are not to be used from two threads at once.
// Constant-initialised, so that it outlives every font closed at exit.
std::mutex engine_lock;

std::mutex& engine_mutex() { return engine_lock; }

// The FreeType library, kept alive by every font opened from it.
struct ft_library {
  FT_Library handle = nullptr;
  ft_library() {
    if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
  }
  ~ft_library() {
    if (handle) FT_Done_FreeType(handle);
  }
  ft_library(const ft_library&) = delete;
  ft_library& operator=(const ft_library&) = delete;
};

std::int64_t floor_pixels(FT_Pos v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
std::int64_t ceil_pixels(FT_Pos v) { return -floor_pixels(-v); }

// Code points of UTF-16 text; lone surrogates become U+FFFD.
template <class F>
void for_each_code_point(std::u16string_view text, F f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    f(c);
  }
}

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F; }

// The file that stands for a face, and what must be synthesised because the file lacks it.
struct face_match {
  std::string file;
  int index = 0;
  std::string family;
  bool embolden = false;
  bool oblique = false;
};

face_match match_face(const std::string& face, bool bold, bool italic) {
  face_match result;
  static const bool ready = FcInit() == FcTrue;
  if (!ready) return result;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return result;
  // The named face first, then the generic sans-serif family, so that a face that is not
  // installed falls back to the system's default sans-serif face.
  if (!face.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult status = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &status);
  FcPatternDestroy(pattern);
  if (!found) return result;
  FcChar8* text = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &text) == FcResultMatch && text)
    result.file = reinterpret_cast<const char*>(text);
  if (FcPatternGetString(found, FC_FAMILY, 0, &text) == FcResultMatch && text)
    result.family = reinterpret_cast<const char*>(text);
  int value = 0;
  if (FcPatternGetInteger(found, FC_INDEX, 0, &value) == FcResultMatch) result.index = value;
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(found, FC_SLANT, 0, &slant);
  // The system's configuration may already have marked the match for synthesis, and then
  // reports the style asked for.
  FcBool embolden = FcFalse;
  FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden);
  FcMatrix* matrix = nullptr;
  const bool sheared =
      FcPatternGetMatrix(found, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix && matrix->xy;
  result.embolden = bold && (embolden == FcTrue || weight < FC_WEIGHT_DEMIBOLD);
  result.oblique = italic && (sheared || slant == FC_SLANT_ROMAN);
  FcPatternDestroy(found);
  return result;
}

// A font without a usable file: the metrics of its size and no ink.
class empty_font final : public font_face {
 public:
  explicit empty_font(std::int32_t em) {
    m_.ascent = em;
    m_.descent = (em + 3) / 4;
    m_.height = m_.ascent + m_.descent;
  }
  std::string family() const override { return {}; }
  font_metrics metrics() const override { return m_; }
  std::int32_t text_width(std::u16string_view) override { return 0; }
  void draw(std::u16string_view, std::uint8_t*, std::int32_t, std::int32_t,
            std::ptrdiff_t) override {}

 private:
  font_metrics m_;
};

class ft_font final : public font_face {
 public:
  ft_font(std::shared_ptr<ft_library> library, FT_Face face, const face_match& match,
          bool antialiased, std::int32_t em)
      : library_(std::move(library)),
        face_(face),
        family_(match.family),
        embolden_(match.embolden),
        oblique_(match.oblique),
        antialiased_(antialiased) {
    const FT_Size_Metrics& sm = face_->size->metrics;
    m_.ascent = static_cast<std::int32_t>(ceil_pixels(sm.ascender));
    m_.descent = static_cast<std::int32_t>(ceil_pixels(-sm.descender));
    m_.height = m_.ascent + m_.descent;
    // Synthetic bold widens every glyph by a 24th of the em, in whole pixels so that the
    // hinted advances stay whole.
    bold_strength_ = embolden_ ? std::max<FT_Pos>(64, (em * 64 / 24 + 32) & ~FT_Pos{63}) : 0;
  }
  ~ft_font() override {
    std::lock_guard<std::mutex> lock(engine_mutex());
    FT_Done_Face(face_);
  }
  ft_font(const ft_font&) = delete;
  ft_font& operator=(const ft_font&) = delete;

  std::string family() const override { return family_; }
  font_metrics metrics() const override { return m_; }

  std::int32_t text_width(std::u16string_view text) override {
    std::lock_guard<std::mutex> lock(engine_mutex());
    std::int64_t width = 0;
    for_each_code_point(text, [&](char32_t c) { width += glyph_for(c).advance; });
    return static_cast<std::int32_t>(std::min<std::int64_t>(width, INT32_MAX));
  }

  void draw(std::u16string_view text, std::uint8_t* coverage, std::int32_t width,
            std::int32_t height, std::ptrdiff_t stride) override {
    if (!coverage || width <= 0 || height <= 0) return;
    std::lock_guard<std::mutex> lock(engine_mutex());
    std::int64_t pen = 0;
    for_each_code_point(text, [&](char32_t c) {
      const glyph& g = glyph_for(c);
      if (g.width > 0 && g.rows > 0)
        place(c, g, pen + g.left, std::int64_t{m_.ascent} - g.top, coverage, width, height, stride);
      pen += g.advance;
    });
  }

 private:
  struct glyph {
    std::int32_t advance = 0;
    // Ink box: left edge from the pen, top edge above the baseline, size in pixels.
    std::int32_t left = 0, top = 0, width = 0, rows = 0;
    std::vector<std::uint8_t> picture;  // width x rows when the glyph is small enough
  };

  FT_Int32 load_flags() const {
    return FT_LOAD_NO_BITMAP | (antialiased_ ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
  }

  // Loads the glyph's outline into the face's slot with the synthesised style applied;
  // false when the character has no outline.
  bool load_outline(char32_t c) {
    if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, c), load_flags()) != 0) return false;
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (oblique_) {
      FT_Matrix shear{0x10000, oblique_shear, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
    if (bold_strength_) FT_Outline_EmboldenXY(&slot->outline, bold_strength_, bold_strength_);
    return true;
  }

  // Renders columns [x0, x0 + w) and rows [y0, y0 + h) of the loaded outline's ink box g.
  std::vector<std::uint8_t> render(const glyph& g, std::int32_t x0, std::int32_t y0, std::int32_t w,
                                   std::int32_t h) {
    FT_Outline& outline = face_->glyph->outline;
    // Bitmap rows run downwards from the top of the window: its bottom edge lies
    // g.top - (y0 + h) pixels above the baseline.
    FT_Outline_Translate(&outline, -FT_Pos{g.left + x0} * 64, -FT_Pos{g.top - y0 - h} * 64);
    const int pitch = antialiased_ ? w : (w + 7) / 8;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(pitch) * h);
    FT_Bitmap target{};
    target.rows = static_cast<unsigned>(h);
    target.width = static_cast<unsigned>(w);
    target.pitch = pitch;
    target.buffer = buffer.data();
    target.num_grays = 256;
    target.pixel_mode = antialiased_ ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO;
    FT_Outline_Get_Bitmap(library_->handle, &outline, &target);
    if (antialiased_) return buffer;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h);
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x)
        if (buffer[static_cast<std::size_t>(y) * pitch + x / 8] & (0x80 >> (x % 8)))
          bytes[static_cast<std::size_t>(y) * w + x] = 255;
    return bytes;
  }

  const glyph& glyph_for(char32_t c) {
    if (auto it = glyphs_.find(c); it != glyphs_.end()) return it->second;
    if (glyphs_.size() >= max_cached_glyphs) glyphs_.clear();
    glyph g;
    if (is_control(c)) {
      g.advance = glyph_for(U' ').advance;
      return glyphs_.emplace(c, std::move(g)).first->second;
    }
    if (load_outline(c)) {
      FT_GlyphSlot slot = face_->glyph;
      g.advance = static_cast<std::int32_t>(
          std::clamp<FT_Pos>((slot->advance.x + bold_strength_ + 32) / 64, 0, 1 << 20));
      if (slot->outline.n_points > 0) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        const std::int64_t x0 = floor_pixels(box.xMin), x1 = ceil_pixels(box.xMax);
        const std::int64_t y0 = floor_pixels(box.yMin), y1 = ceil_pixels(box.yMax);
        // Outlines are bounded by the clamped size; keep the box within reason anyway.
        if (x1 > x0 && y1 > y0 && x1 - x0 <= 1 << 16 && y1 - y0 <= 1 << 16) {
          g.left = static_cast<std::int32_t>(x0);
          g.top = static_cast<std::int32_t>(y1);
          g.width = static_cast<std::int32_t>(x1 - x0);
          g.rows = static_cast<std::int32_t>(y1 - y0);
          if (std::int64_t{g.width} * g.rows <= max_cached_glyph_pixels)
            g.picture = render(g, 0, 0, g.width, g.rows);
        }
      }
    }
    return glyphs_.emplace(c, std::move(g)).first->second;
  }

  // Puts the glyph's ink with its top-left at (gx, gy) of the target, keeping the higher
  // coverage.
  void place(char32_t c, const glyph& g, std::int64_t gx, std::int64_t gy, std::uint8_t* coverage,
             std::int32_t width, std::int32_t height, std::ptrdiff_t stride) {
    const std::int64_t cx0 = std::max<std::int64_t>(0, -gx);
    const std::int64_t cx1 = std::min<std::int64_t>(g.width, width - gx);
    const std::int64_t cy0 = std::max<std::int64_t>(0, -gy);
    const std::int64_t cy1 = std::min<std::int64_t>(g.rows, height - gy);
    if (cx0 >= cx1 || cy0 >= cy1) return;
    const auto w = static_cast<std::int32_t>(cx1 - cx0), h = static_cast<std::int32_t>(cy1 - cy0);
    const std::uint8_t* src = nullptr;
    std::size_t src_stride = 0;
    std::vector<std::uint8_t> cut;
    if (!g.picture.empty()) {
      src = g.picture.data() + cy0 * g.width + cx0;
      src_stride = static_cast<std::size_t>(g.width);
    } else {
      // A large glyph: render only the part the target shows.
      if (!load_outline(c)) return;
      cut = render(g, static_cast<std::int32_t>(cx0), static_cast<std::int32_t>(cy0), w, h);
      src = cut.data();
      src_stride = static_cast<std::size_t>(w);
    }
    for (std::int32_t y = 0; y < h; ++y) {
      std::uint8_t* d = coverage + (gy + cy0 + y) * stride + (gx + cx0);
      const std::uint8_t* s = src + y * src_stride;
      for (std::int32_t x = 0; x < w; ++x) d[x] = std::max(d[x], s[x]);
    }
  }

  std::shared_ptr<ft_library> library_;
  FT_Face face_;
  std::string family_;
  bool embolden_, oblique_, antialiased_;
  FT_Pos bold_strength_ = 0;
  font_metrics m_;
  std::unordered_map<char32_t, glyph> glyphs_;
};

class system_engine final : public font_engine {
 public:
  std::shared_ptr<font_face> open(const font_request& request) override {
    // A font closes under the engine lock: the one dropped from the list closes after it.
    std::shared_ptr<font_face> dropped;
    std::lock_guard<std::mutex> lock(engine_mutex());
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (it->first == request) {
        open_.splice(open_.begin(), open_, it);
        return it->second;
      }
    std::shared_ptr<font_face> font = create(request);
    open_.emplace_front(request, font);
    if (open_.size() > max_open_fonts) {
      dropped = std::move(open_.back().second);
      open_.pop_back();
    }
    return font;
  }

  ~system_engine() override {
    // Fonts lock the engine mutex when they close.
    std::list<std::pair<font_request, std::shared_ptr<font_face>>> closing;
    {
      std::lock_guard<std::mutex> lock(engine_mutex());
      closing.swap(open_);
    }
  }

 private:
  const face_match& matched(const std::string& face, bool bold, bool italic) {
    auto key = std::make_tuple(face, bold, italic);
    if (auto it = matches_.find(key); it != matches_.end()) return it->second;
    if (matches_.size() >= max_matches) matches_.clear();
    return matches_.emplace(key, match_face(face, bold, italic)).first->second;
  }

  std::shared_ptr<font_face> create(const font_request& request) {
    const std::int32_t h = std::clamp(request.height == 0 ? -default_height : request.height,
                                      -max_font_height, max_font_height);
    const std::int32_t em = std::max(1, h < 0 ? -h : h);
    if (!library_->handle) return std::make_shared<empty_font>(em);
    const face_match& match = matched(request.face, request.bold, request.italic);
    if (match.file.empty()) return std::make_shared<empty_font>(em);
    FT_Face face = nullptr;
    if (FT_New_Face(library_->handle, match.file.c_str(), match.index, &face) != 0)
      return std::make_shared<empty_font>(em);
    FT_Error sized = 0;
    if (h < 0) {
      sized = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
    } else {
      FT_Size_RequestRec cell{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, FT_Long{em} * 64, 0, 0};
      sized = FT_Request_Size(face, &cell);
    }
    if (sized != 0) {
      FT_Done_Face(face);
      return std::make_shared<empty_font>(em);
    }
    return std::make_shared<ft_font>(library_, face, match, request.antialiased, em);
  }

  std::shared_ptr<ft_library> library_ = std::make_shared<ft_library>();
  // Most recently used first.
  std::list<std::pair<font_request, std::shared_ptr<font_face>>> open_;
  std::map<std::tuple<std::string, bool, bool>, face_match> matches_;
};

struct slot {
  std::mutex mutex;  // guards engine
  std::shared_ptr<font_engine> engine;
};

slot& the_slot() {
  static slot s;
  return s;
}

std::shared_ptr<font_engine> system_fonts() {
  static const auto engine = std::make_shared<system_engine>();
  return engine;
}

}  // namespace

void install_font_engine(std::shared_ptr<font_engine> engine) {
  auto& s = the_slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.engine = std::move(engine);
}

std::shared_ptr<font_face> open_font(const font_request& request) {
  std::shared_ptr<font_engine> engine;
  {
    auto& s = the_slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    engine = s.engine;
  }
  if (!engine) engine = system_fonts();
  return engine->open(request);
}

std::string installed_family(const std::string& face) {
  const std::shared_ptr<font_face> f = open_font({face, -12});
  std::string family = f ? f->family() : std::string();
  return family.empty() ? face : family;
}

}  // namespace vkr::platform
