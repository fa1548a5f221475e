// Text measuring and drawing: the line breaker shared by both, and the per-line rasterise and
// paint of the drawing pass.
#include "color/text_render.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "color/draw.h"

namespace text {
namespace {

using i64 = std::int64_t;

// Everything one drawing pass needs, worked out from the caller's arguments.
struct draw_params {
  font description;
  lib::color color;
  std::int32_t align_x = 0;  // 0 left, 1 centre, 2 right
  std::int32_t align_y = 0;  // 0 top, 1 centre, 3 bottom
  std::int32_t wrap_width = 0;
  bool outline = false;
  bool shadow = false;
  std::int32_t max_lines = 0;  // 0: every line with a wrap width, the first without
  lib::color outline_color;
  math::point2<int> outline_offset{1, 1};
  lib::color shadow_color;
  math::point2<int> shadow_offset{1, 1};
};

// Lines are broken at the wrap width, but never wider than a line can be drawn, so that
// measuring and drawing break a text alike.
std::int32_t effective_width(std::int32_t wrap_width) {
  return wrap_width == 0 || wrap_width > max_line_width ? max_line_width : wrap_width;
}

std::int32_t clamp32(i64 v) { return static_cast<std::int32_t>(std::clamp<i64>(v, 0, INT32_MAX)); }

extent measure_with(vkr::platform::font_face& face, std::u16string_view text,
                    std::int32_t wrap_width) {
  if (text.empty()) return {};
  const std::int32_t limit = effective_width(wrap_width);
  const i64 line_height = face.metrics().height;
  i64 width = 0, height = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const line_break line = break_line(face, text, pos, limit);
    if (!line.remainder) {
      height += line_height;
      width = std::max<i64>(width, line.width);
    }
    pos = line.next;
  }
  return {clamp32(width), clamp32(height)};
}

// The per-thread coverage mask every line is rasterised into.
img::image& scratch_mask() {
  thread_local img::image mask;
  return mask;
}

}  // namespace

bool is_white_space(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
         (c >= 0x2008 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

line_break break_line(vkr::platform::font_face& font, std::u16string_view text, std::size_t start,
                      std::int32_t max_width) {
  const std::size_t end = text.size();
  std::size_t pos = std::min(start, end);
  std::size_t line_end = pos;  // after the last word on the line
  i64 width = 0;
  bool has_word = false;
  for (;;) {
    while (pos < end && text[pos] != u'\n' && is_white_space(text[pos])) ++pos;
    if (pos == end) return {end, clamp32(width), line_end, !has_word};
    if (text[pos] == u'\n') return {pos + 1, clamp32(width), line_end, false};
    std::size_t word_end = pos;
    while (word_end < end && !is_white_space(text[word_end])) ++word_end;
    // Advances add up, so the text from the line's start to the word's end is measured as
    // what is on the line already plus the gap and the word.
    const i64 with_word = width + font.text_width(text.substr(line_end, word_end - line_end));
    if (with_word <= max_width) {
      width = with_word;
      line_end = pos = word_end;
      has_word = true;
      continue;
    }
    if (has_word) return {pos, clamp32(width), line_end, false};
    // A first word wider than the line stays on it alone.
    std::size_t next = word_end;
    while (next < end && text[next] != u'\n' && is_white_space(text[next])) ++next;
    if (next < end && text[next] == u'\n') ++next;
    return {next, clamp32(with_word), word_end, false};
  }
}

std::shared_ptr<vkr::platform::font_face> open(const font& font) {
  vkr::platform::font_request request;
  request.face = font.face;
  request.height = font.height;
  request.bold = font.weight >= 600;
  request.italic = font.italic != 0;
  request.antialiased = font.quality != quality_non_antialiased;
  return vkr::platform::open_font(request);
}

extent measure_text(std::u16string_view text, std::int32_t wrap_width, const font& font) {
  if (text.empty()) return {};
  const auto face = open(font);
  return face ? measure_with(*face, text, wrap_width) : extent{};
}

extent measure_styled_text(std::u16string_view text, std::int32_t wrap_width,
                           std::string_view style) {
  return measure_text(text, wrap_width, *find_text_style(style));
}

void draw_text(std::u16string_view text, std::int32_t wrap_width, const font& font,
               img::image& canvas, math::point2<int> point, const lib::color& color,
               std::int32_t align_x, std::int32_t align_y, const lib::color& outline_color,
               const lib::color& shadow_color) {
  if (text.empty()) return;
  draw_params p;
  p.description = font;
  p.color = color;
  p.align_x = align_x == 1 || align_x == 2 ? align_x : 0;
  p.align_y = align_y == 1 ? 1 : align_y == 2 ? 3 : 0;
  p.wrap_width = wrap_width;
  p.outline = outline_color.a != 0;
  p.shadow = shadow_color.a != 0;
  p.outline_color = outline_color;
  p.shadow_color = shadow_color;
  if (p.outline) p.shadow_offset = {2, 2};

  const auto face = open(p.description);
  if (!face) return;
  const vkr::platform::font_metrics metrics = face->metrics();
  const std::int32_t limit = effective_width(p.wrap_width);
  const std::int32_t max_lines = p.max_lines ? p.max_lines : p.wrap_width ? INT32_MAX : 1;

  i64 x = point.x, y = point.y;
  extent block;
  if (p.align_x || p.align_y) block = measure_with(*face, text, p.wrap_width);
  if (p.align_x == 1) x -= block.width / 2;
  if (p.align_x == 2) x -= block.width;
  if (p.align_y == 1) y -= block.height / 2;
  if (p.align_y == 3) y -= block.height;

  // Italic glyphs lean past their advance: widen the line's box for them.
  const std::int32_t pad = p.description.italic ? std::max(16, metrics.height / 10) : 16;
  const std::int32_t box_height = std::clamp(metrics.height, 0, max_line_height);
  // The farthest a copy lands from the line's place.
  const int reach = 2;
  img::image& mask = scratch_mask();
  std::int32_t lines = 0;
  for (std::size_t pos = 0; pos < text.size() && lines < max_lines;) {
    const line_break line = break_line(*face, text, pos, limit);
    if (y - reach >= canvas.height) break;  // this line and all below it are off the canvas
    if (line.width > 0 && box_height > 0) {
      const std::int32_t box_width = std::min<i64>(i64{line.width} + pad, max_line_width);
      i64 lx = x;
      if (p.align_x == 1) lx += std::max<i64>(0, (block.width - i64{line.width}) / 2);
      if (p.align_x == 2) lx += std::max<i64>(0, block.width - i64{line.width});
      const bool visible =
          lx + box_width + reach > 0 && lx - reach < canvas.width && y + box_height + reach > 0;
      if (visible) {
        mask.create("A", 8, box_width, box_height);
        std::memset(mask.planes[0].data(), 0, mask.planes[0].size());
        face->draw(text.substr(pos, line.end - pos), mask.planes[0].data(), box_width, box_height,
                   box_width);
        // Within reach of the canvas, so the position fits an int.
        const math::point2<int> at{static_cast<int>(lx), static_cast<int>(y)};
        const auto paint = [&](const lib::color& c, int dx, int dy) {
          ui::draw_mask(canvas, mask, {at.x + dx, at.y + dy}, img::mask_paint{c, 0});
        };
        if (p.shadow) paint(p.shadow_color, p.shadow_offset.x, p.shadow_offset.y);
        if (p.outline) {
          const int ox = p.outline_offset.x, oy = p.outline_offset.y;
          paint(p.outline_color, ox, oy);
          paint(p.outline_color, ox, -oy);
          paint(p.outline_color, -ox, oy);
          paint(p.outline_color, -ox, -oy);
        }
        paint(p.color, 0, 0);
      }
    }
    if (!line.remainder) {
      y += metrics.height;
      ++lines;
    }
    pos = line.next;
  }
}

void draw_styled_text(std::u16string_view text, std::int32_t wrap_width, std::string_view style,
                      img::image& canvas, math::point2<int> point, const lib::color& color,
                      std::int32_t align_x, std::int32_t align_y, const lib::color& outline_color,
                      const lib::color& shadow_color) {
  draw_text(text, wrap_width, *find_text_style(style), canvas, point, color, align_x, align_y,
            outline_color, shadow_color);
}

}  // namespace text
