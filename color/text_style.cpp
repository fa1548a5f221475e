// The style registry: one process-wide map from style name to font, never overwritten.
#include "color/text_style.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

namespace text {
namespace {

// Hands out named fonts as shared pointers to const, so a font stays usable after the lock is gone
// and nobody can alter it through the registry. Registering a style builds its font with
// create_font and passes it to register_font, the one place that inserts. Lookups take the same
// mutex and answer unknown names with a shared default font.
struct registry {
  std::mutex mutex;  // guards styles
  // The transparent comparator lets find take a string_view without building a std::string.
  std::map<std::string, font_ptr, std::less<>> styles;
};

registry& the_registry() {
  // Constructed on the first call, which the language makes thread-safe, so registration works
  // even during static initialisation.
  static registry r;
  return r;
}

}  // namespace

font_ptr create_font(std::string_view face, std::int32_t size, bool bold, bool italic,
                     bool non_antialiased) {
  auto f = std::make_shared<font>();
  f->face = std::string(face);
  // INT_MIN has no negation; the engine caps heights far below this anyway.
  f->height = -std::max(size, -INT_MAX);
  f->weight = bold ? weight_bold : weight_normal;
  f->italic = italic ? 1 : 0;
  f->quality = non_antialiased ? quality_non_antialiased : quality_antialiased;
  return f;
}

void register_font(std::string_view name, font_ptr font) {
  // Null is dropped here, so a lookup can count on a non-null font.
  if (!font) return;
  auto& r = the_registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.styles.find(name) == r.styles.end()) r.styles.emplace(std::string(name), std::move(font));
}

void register_text_style(std::string_view name, std::string_view face, std::int32_t size,
                         bool bold) {
  // Size 12 gives height -12 without antialiasing, size 14 gives height -14 with it.
  register_font(name, create_font(face, size, bold, false, size < 13));
}

void register_text_styles() {
  struct style {
    const char* name;
    const char* face;
    std::int32_t size;
    bool bold;
  };
  static const style styles[] = {
      {"default", "Arial", 12, false},
      {"small", "Arial", 11, false},
      {"timeline.digits", "Verdana", 9, false},
      {"track.opacity", "Tahoma", 11, false},
      {"track.transfer", "Tahoma", 9, false},
      {"track.effect", "Arial", 12, false},
      {"track.name", "Arial", 12, false},
      {"tooltip", "Tahoma", 11, false},
      {"pan_position", "Tahoma", 11, false},
      {"layer_selection", "Arial", 11, false},
      {"about", "Arial", 14, false},
      {"about.bold", "Arial", 14, true},
      {"panel.default", "Arial", 12, false},
      {"panel.text", "Arial", 12, false},
      {"panel.value", "Arial", 11, false},
      {"panel.label", "Arial", 12, false},
  };
  // A repeated call changes nothing, because register_font ignores names it already holds.
  for (const auto& s : styles) register_text_style(s.name, s.face, s.size, s.bold);
}

font_ptr find_text_style(std::string_view name) {
  {
    auto& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The pointer is copied while the lock is still held.
    if (auto it = r.styles.find(name); it != r.styles.end()) return it->second;
  }
  static const font_ptr fallback = std::make_shared<const font>();
  return fallback;
}

}  // namespace text
