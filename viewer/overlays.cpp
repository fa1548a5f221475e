// The viewer's overlay painters.
#include "viewer/overlays.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "color/draw.h"
#include "color/text_render.h"
#include "foundation/row_kernels.h"
#include "foundation/text.h"
#include "shell/ui/drawing.h"
#include "viewer/resample.h"
#include "viewer/view_geometry.h"

namespace vkr {

namespace {

// Areas below this are painted inline: waking the workers costs more than the fill.
constexpr std::int64_t parallel_area = 4096;

// Half-open bounds: x1 and y1 lie one past the last column and row, so the result can index the
// planes directly once it is known not to be empty.
math::rect clip_to(const img::image& image, math::rect r) {
  return intersect(r, {0, 0, image.width, image.height});
}

bool parallel_for(math::rect r) {
  // The area is computed in 64 bits. A 64 x 64 rectangle reaches the limit of 4096, a single row
  // of 1920 pixels does not. Inside a running parallel region the answer is no, so painters called
  // from a worker don't open a nested one.
  return std::int64_t(r.x1 - r.x0) * (r.y1 - r.y0) >= parallel_area && !omp_in_parallel();
}

// The painters that write through plane pointers check this first, since a picture may lack some
// of its colour planes.
bool has_bgr(const img::image& image) {
  return has_plane(image, 0) && has_plane(image, 1) && has_plane(image, 2);
}

// Per row of r, f(plane row pointer + x0, count, plane) for B, G and R.
template <class Row>
void for_bgr_rows(img::image& image, math::rect r, Row f) {
  // Clipping comes before any pointer is formed, so row offsets stay inside the planes. Above the
  // area limit f runs on several threads at once, each with its own row; it must write only to the
  // n pixels it is given and share nothing else that changes. Its fourth argument is null when the
  // picture has no alpha plane.
  r = clip_to(image, r);
  if (empty(r) || !has_bgr(image)) return;
  const std::int64_t w = image.width, n = r.x1 - r.x0;
  const auto row = [&](std::int32_t y) {
    const std::int64_t o = y * w + r.x0;
    const std::uint8_t* a = has_plane(image, 3) ? image.planes[3].data() + o : nullptr;
    f(image.planes[0].data() + o, image.planes[1].data() + o, image.planes[2].data() + o, a,
      std::size_t(n));
  };
  // A thin line never enters a parallel region.
  if (!parallel_for(r)) {
    for (std::int32_t y = r.y0; y < r.y1; ++y) row(y);
    return;
  }
#pragma omp parallel for schedule(static)
  for (std::int32_t y = r.y0; y < r.y1; ++y) row(y);
}

math::rect line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return {x0, y0, x1, y1};
}

void fill_clipped(img::image& image, math::rect r, math::rect clip, lib::color c) {
  // Parts wholly outside clip come out empty here, so callers can pass lines that lie off the
  // picture or have no length without checking them.
  r = intersect(r, clip);
  if (!empty(r)) ui::fill_rect(image, r, c);
}

}  // namespace

// The colour's alpha is not read: this overwrites, it does not blend. Because zero components are
// skipped, a black colour changes nothing, so it can't be used to clear an area.
void fill_rect_bgr(img::image& image, math::rect r, lib::color c) {
  for_bgr_rows(
      image, r,
      [&](std::uint8_t* b, std::uint8_t* g, std::uint8_t* rr, const std::uint8_t*, std::size_t n) {
        if (c.b) std::fill_n(b, n, c.b);
        if (c.g) std::fill_n(g, n, c.g);
        if (c.r) std::fill_n(rr, n, c.r);
      });
}

void scale_rect(img::image& image, math::rect r, lib::color c) {
  for_bgr_rows(
      image, r,
      [&](std::uint8_t* b, std::uint8_t* g, std::uint8_t* rr, const std::uint8_t*, std::size_t n) {
        // Each plane is scaled in place, so painting the same pixel twice darkens it twice;
        // callers must pass rectangles that don't overlap.
        img::row_scale(b, c.b, b, n);
        img::row_scale(g, c.g, g, n);
        img::row_scale(rr, c.r, rr, n);
      });
}

namespace {

// One plane's value v with colour component k shown behind it by the picture's alpha; ca is
// the colour's alpha. Integer division truncates toward zero, both ways.
inline std::uint8_t behind(int v, int k, int alpha, int ca) {
  // An opaque colour is mixed by the picture's alpha alone: v 200 over k 100 at alpha 128 gives
  // 100 + 100 * 128 / 256 = 150, and at alpha 0 it gives k exactly. Otherwise v moves toward k by
  // a weight out of 256: with ca 64 and alpha 0 the weight is 64, so v 200 and k 54 give 200 - 146
  // * 64 / 256 = 164. At alpha 255 that weight is 0 and v stays.
  return std::uint8_t(ca == 255 ? k + (v - k) * alpha / 256
                                : v + (k - v) * ((255 - alpha) * ca / 255) / 256);
}

}  // namespace

void draw_color_behind(img::image& image, math::rect r, lib::color c) {
  if (c.a == 0) return;
  for_bgr_rows(image, r,
               [&](std::uint8_t* b, std::uint8_t* g, std::uint8_t* rr, const std::uint8_t* a,
                   std::size_t n) {
                 for (std::size_t i = 0; i < n; ++i) {
                   // Without an alpha plane the picture counts as fully transparent, so an opaque
                   // colour replaces it altogether.
                   const int alpha = a ? a[i] : 0;
                   b[i] = behind(b[i], c.b, alpha, c.a);
                   g[i] = behind(g[i], c.g, alpha, c.a);
                   rr[i] = behind(rr[i], c.r, alpha, c.a);
                 }
               });
}

void draw_frame_rect(img::image& image, math::rect r, math::rect clip, lib::color c) {
  // The lines lie inside r: since r is half-open, the last row is y1 - 1 and the last column x1 -
  // 1. To frame an area without covering it, pass a rectangle one pixel larger on each side.
  fill_clipped(image, line(r.x0, r.y0, r.x1, r.y0 + 1), clip, c);
  fill_clipped(image, line(r.x0, r.y0, r.x0 + 1, r.y1), clip, c);
  fill_clipped(image, line(r.x0 + 1, r.y1 - 1, r.x1, r.y1), clip, c);
  fill_clipped(image, line(r.x1 - 1, r.y0 + 1, r.x1, r.y1), clip, c);
}

void draw_corner_marks(img::image& image, math::rect r, int n, lib::color c, math::rect clip) {
  // Two arms per corner, each n pixels long and running inward from r's own edge pixels. n is not
  // checked against the size of r, so the caller picks one that fits.
  fill_clipped(image, line(r.x0, r.y0, r.x0 + n, r.y0 + 1), clip, c);
  fill_clipped(image, line(r.x0, r.y0, r.x0 + 1, r.y0 + n), clip, c);
  fill_clipped(image, line(r.x1 - n, r.y0, r.x1, r.y0 + 1), clip, c);
  fill_clipped(image, line(r.x1 - 1, r.y0, r.x1, r.y0 + n), clip, c);
  fill_clipped(image, line(r.x0, r.y1 - 1, r.x0 + n, r.y1), clip, c);
  fill_clipped(image, line(r.x0, r.y1 - n, r.x0 + 1, r.y1), clip, c);
  fill_clipped(image, line(r.x1 - n, r.y1 - 1, r.x1, r.y1), clip, c);
  fill_clipped(image, line(r.x1 - 1, r.y1 - n, r.x1, r.y1), clip, c);
}

namespace {

// Dots at a, a + 2, ... below b along a run of length n, from pixel offset o by step.
void dotted(img::image& image, std::int64_t a, std::int64_t b, std::int64_t n, std::int64_t o,
            std::int64_t step, lib::color c) {
  // Only the run's own direction is bounded here, by n. The offset o must already lie on a valid
  // row or column, which the two callers check.
  if (!has_bgr(image) || a >= n || b <= 0) return;
  // For example, -3 becomes 1 and -4 becomes 0, the first dot of the same series that is not
  // negative. This also spares stepping through a long stretch outside the picture.
  if (a < 0) a &= 1;  // keeps the dots on the same parity as the start
  b = std::min(b, n);
  const std::uint8_t bgr[3] = {c.b, c.g, c.r};
  for (std::int64_t i = a; i < b; i += 2)
    for (int p = 0; p < 3; ++p) image.planes[p][std::size_t(o + i * step)] = bgr[p];
}

}  // namespace

void draw_dotted_hline(img::image& image, std::int64_t x0, std::int64_t x1, std::int32_t y,
                       lib::color c) {
  if (y < 0 || y >= image.height) return;
  // Along a row the pixels are 1 apart and the run is bounded by the width.
  dotted(image, x0, x1, image.width, std::int64_t(y) * image.width, 1, c);
}

void draw_dotted_vline(img::image& image, std::int32_t x, std::int64_t y0, std::int64_t y1,
                       lib::color c) {
  if (x < 0 || x >= image.width) return;
  // Down a column the pixels are one picture width apart and the run is bounded by the height.
  dotted(image, y0, y1, image.height, x, image.width, c);
}

math::rect compute_mask_clip(const img::image& image, const viewer_state& state) {
  const math::rect all{0, 0, image.width, image.height};
  const std::int32_t type = state.mask_type();
  // Only types 2 and 3 restrict the drawing. Type 1 darkens the outside instead, in
  // draw_mask_overlay, so it needs the whole picture drawn.
  if (type != 2 && type != 3) return all;
  const math::point2<int> c = state.mask_center(image.width, image.height);
  const math::point2<int> m = state.displayed_mask_size();
  // Multiplying before dividing, in 64 bits, keeps the precision and can't overflow: a mask 1001
  // wide gives 9009 / 10 = 900.
  const std::int64_t w = type == 2 ? m.x : std::int64_t(9) * m.x / 10;
  const std::int64_t h = type == 2 ? m.y : std::int64_t(9) * m.y / 10;
  return intersect(centered_rect(c, w, h), all);
}

void draw_mask_overlay(img::image& canvas, math::point2<int> center, const viewer_state& state) {
  const std::int32_t type = state.mask_type();
  if (type == 0) return;
  const math::point2<int> m = state.displayed_mask_size();
  // Two pixels more in each direction leave room for the one-pixel frame around the mask, so the
  // frame doesn't cover the mask's own edge.
  const math::rect f = centered_rect(center, std::int64_t(m.x) + 2, std::int64_t(m.y) + 2);
  const math::rect all{0, 0, canvas.width, canvas.height};
  draw_frame_rect(canvas, f, all, overlay_colors::mask_frame);
  if (type != 1) return;  // a crop mask's outside is left black by the composition
  const std::int32_t W = canvas.width, H = canvas.height;
  // Full-width bands above and below, and side bands only over the frame's rows, so no pixel is
  // darkened twice and the frame itself keeps its colour. A factor of 76 / 255 turns 200 into
  // about 60. Where the frame reaches past the canvas, a band comes out empty and is skipped.
  for (const math::rect& r : {line(0, 0, W, f.y0), line(0, f.y0, f.x0, f.y1),
                              line(f.x1, f.y0, W, f.y1), line(0, f.y1, W, H)})
    scale_rect(canvas, r, overlay_colors::mask_darkening);
}

safe_area_layout layout_safe_area(math::point2<int> c, int w, int h) {
  safe_area_layout s;
  // For 1920 x 1080, k is max(97, 55) = 97 and the caps decide: cross 35, tick 6, corner 30. For
  // 100 x 50, k is 6, so cross is 13 and tick and corner are both 6. The cross length is odd in
  // either case, which gives it a middle pixel.
  s.k = std::max(w / 20 + 1, h / 20 + 1);
  s.cross = std::min(2 * s.k + 1, 35);
  s.tick = std::min(s.k, 6);
  s.corner = std::min(s.k, 30);
  // The two extra pixels are for the frame line, as in the mask frame: for 1920 x 1080 the title
  // rectangle is 1538 x 866 and the action rectangle 1730 x 974.
  s.title = centered_rect(c, std::int64_t(8) * w / 10 + 2, std::int64_t(8) * h / 10 + 2);
  s.action = centered_rect(c, std::int64_t(9) * w / 10 + 2, std::int64_t(9) * h / 10 + 2);
  s.marks = centered_rect(c, std::int64_t(w) + 2, std::int64_t(h) + 2);
  return s;
}

void draw_safe_area(img::image& image, math::point2<int> c, int w, int h, lib::color colour,
                    bool corner_marks, math::rect clip) {
  const safe_area_layout s = layout_safe_area(c, w, h);
  draw_horizontal_bar_clipped(image, c, s.cross, colour, clip);
  draw_vertical_bar_clipped(image, c, s.cross, colour, clip);
  draw_frame_rect(image, s.title, clip, colour);
  draw_frame_rect(image, s.action, clip, colour);
  const math::rect& t = s.title;
  const math::rect& a = s.action;
  // Each tick joins the action frame to the title frame and goes on inside it. The left one starts
  // just past the action frame's line, crosses the title frame's line at t.x0 and covers s.tick
  // pixels beyond it.
  fill_clipped(image, line(a.x0 + 1, c.y, t.x0 + s.tick + 1, c.y + 1), clip, colour);
  fill_clipped(image, line(t.x1 - s.tick, c.y, a.x1, c.y + 1), clip, colour);
  fill_clipped(image, line(c.x, a.y0 + 1, c.x + 1, t.y0 + s.tick + 1), clip, colour);
  fill_clipped(image, line(c.x, t.y1 - s.tick, c.x + 1, a.y1), clip, colour);
  if (corner_marks) draw_corner_marks(image, s.marks, s.corner, colour, clip);
}

namespace {

// The first o + k * step (k any integer) that is at least 0; step > 0.
std::int64_t first_line_at_or_after_zero(std::int64_t o, std::int64_t step) {
  // The remainder takes the sign of o: 200 with step 96 gives 8, while -10 gives -10, which is
  // moved up to 86.
  const std::int64_t r = o % step;
  return r < 0 ? r + step : r;
}

}  // namespace

void draw_grid(img::image& canvas, const viewer_state& state) {
  const std::int32_t W = canvas.width, H = canvas.height;
  // The loop below takes plane pointers directly, so missing colour planes must be ruled out here.
  if (W <= 0 || H <= 0 || !has_bgr(canvas)) return;
  const math::point2<int> o = state.composition_center(W, H);
  const double zx = state.zoom_x(), zy = state.zoom_y();
  // The spacing is a whole number of pixels: zoom 0.5 gives 48, and zoom 0.04 gives floor(3.84) =
  // 3, too dense to draw.
  const std::int64_t sx = round_to_view(std::floor(96 * zx));
  const std::int64_t sy = round_to_view(std::floor(96 * zy));
  const math::rect m = compute_mask_clip(canvas, state);
  if (empty(m)) return;
  // Only the lines inside the view are visited, however far the pan has moved the origin.
  std::vector<std::int32_t> columns;
  // Testing the spacing first also keeps a step of 0 out of the remainder and out of the loop,
  // which would never end. The columns are gathered once and only read by the threads.
  if (sx >= 4)
    for (std::int64_t x = first_line_at_or_after_zero(o.x, sx); x < m.x1; x += sx)
      if (x >= m.x0) columns.push_back(std::int32_t(x));
  // -1 marks that there are no horizontal lines; the test in the row loop checks it before
  // dividing by sy.
  const std::int64_t first_row = sy >= 4 ? first_line_at_or_after_zero(o.y, sy) : -1;
  // Row by row, each row's column pixels before its horizontal line: the bytes of all
  // vertical lines drawn before all horizontal ones, in one pass over the rows.
  const lib::color c = overlay_colors::grid;
  const std::int64_t w = W;
  const bool alpha = has_plane(canvas, 3);
  // The estimate counts the column pixels plus one per row. Twenty columns over 1080 rows make 21
  // * 1080 = 22680, enough to go parallel.
  const std::int64_t work = std::int64_t(columns.size() + 1) * (m.y1 - m.y0);
#pragma omp parallel for schedule(static) if (work >= parallel_area && !omp_in_parallel())
  for (std::int32_t y = m.y0; y < m.y1; ++y) {
    std::uint8_t* b = canvas.planes[0].data() + y * w;
    std::uint8_t* g = canvas.planes[1].data() + y * w;
    std::uint8_t* r = canvas.planes[2].data() + y * w;
    const std::uint8_t* a = alpha ? canvas.planes[3].data() + y * w : nullptr;
    const auto blend = [&](std::int32_t x) {
      const int cover = a ? a[x] : 0;
      b[x] = behind(b[x], c.b, cover, c.a);
      g[x] = behind(g[x], c.g, cover, c.a);
      r[x] = behind(r[x], c.r, cover, c.a);
    };
    // Where a column meets a horizontal line the pixel is blended twice, so crossings come out
    // stronger than the lines.
    for (const std::int32_t x : columns) blend(x);
    if (first_row >= 0 && y >= first_row && (y - first_row) % sy == 0)
      for (std::int32_t x = m.x0; x < m.x1; ++x) blend(x);
  }
}

std::string layer_frame_label(const track_info& layer, std::int32_t res, bool caching_off) {
  char buffer[96];
  // The name goes straight into the string, so its length is not limited by the buffer, which
  // holds only the numeric parts.
  std::string s = layer.name;
  std::snprintf(buffer, sizeof buffer, ", %d x %d", layer.display_width(res, caching_off),
                layer.display_height(res, caching_off));
  s += buffer;
  if (layer.pixel_aspect != 1.0) {
    std::snprintf(buffer, sizeof buffer, ", %.3f", layer.pixel_aspect);
    s += buffer;
  }
  // Equal scales of 100 are left out. 50 and 50 add ", 50%", while 100 and 50 add ", 100% 50%". A
  // 640 x 360 layer named Logo at half scale reads "Logo, 640 x 360, 50%".
  if (layer.scale_x != 100 || layer.scale_x != layer.scale_y) {
    if (layer.scale_x == layer.scale_y)
      std::snprintf(buffer, sizeof buffer, ", %d%%", layer.scale_x);
    else
      std::snprintf(buffer, sizeof buffer, ", %d%% %d%%", layer.scale_x, layer.scale_y);
    s += buffer;
  }
  return s;
}

void draw_layer_frame(img::image& canvas, viewer_state& state, std::int32_t index) {
  // An index that no longer names a layer is ignored, so a selection may outlive the layers it
  // points to.
  if (index < 0 || index >= state.layer_count()) return;
  const track_info& layer = state.layer(index);
  const double zx = state.zoom_x(), zy = state.zoom_y();
  const std::int32_t res = state.cache_resolution();
  const bool caching_off = state.caching_disabled();
  std::int32_t w = 0, h = 0;
  layer.display_size(zx, zy, res, caching_off, w, h);
  // The limit keeps the sums below within range at extreme zooms. Zero or negative sizes pass
  // through; they skip the frame, but the centre mark, crop outline and labels are still drawn.
  w = std::clamp(w, -view_limit, view_limit);
  h = std::clamp(h, -view_limit, view_limit);
  const math::point2<int> off = state.image_to_view({layer.position_x, layer.position_y});
  const math::point2<int> c{canvas.width / 2 + off.x, canvas.height / 2 + off.y};
  const lib::color fc = overlay_colors::selection;
  const math::rect all{0, 0, canvas.width, canvas.height};

  // A centre pixel with four arms of 3 pixels, at distances 4 to 6 on every side, so a gap of 3
  // pixels surrounds the centre.
  for (const math::rect& r :
       {line(c.x - 6, c.y, c.x - 3, c.y + 1), line(c.x, c.y - 6, c.x + 1, c.y - 3),
        line(c.x, c.y, c.x + 1, c.y + 1), line(c.x + 4, c.y, c.x + 7, c.y + 1),
        line(c.x, c.y + 4, c.x + 1, c.y + 7)})
    ui::fill_rect(canvas, r, fc);

  if (w > 0 && h > 0) {
    const math::rect r = centered_rect(c, std::int64_t(w) + 2, std::int64_t(h) + 2);
    draw_frame_rect(canvas, r, all, fc);
    if (w > 14 && h > 14) {
      // The smaller side decides: 100 x 40 gives n = 10 and m = 5. Below 15 pixels on either side
      // there are no handles, as they would run into each other.
      const int n = w >= 60 && h >= 60 ? 20 : w >= 30 && h >= 30 ? 10 : 5;
      const int m = n / 2;
      // The shade goes first and is longer; the bright marks then cover its first m pixels, so it
      // shows only as a tail from m to n.
      draw_corner_marks(canvas, r, n, overlay_colors::selection_shade, all);
      // Three nested marks make a handle 3 pixels thick. Each rectangle further in starts one
      // pixel later and its mark is one pixel shorter, so all three end at the same place, r.x0 +
      // m on the left; the lengths and offsets must change together.
      draw_corner_marks(canvas, {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1}, m + 1, fc, all);
      draw_corner_marks(canvas, r, m, fc, all);
      draw_corner_marks(canvas, {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1}, m - 1, fc, all);
      // The handles at the middle of each side are 3 pixels thick, astride the frame line, and 2 *
      // m long.
      for (const math::rect& e :
           {line(r.x0 - 1, c.y - m, r.x0 + 2, c.y + m), line(r.x1 - 2, c.y - m, r.x1 + 1, c.y + m),
            line(c.x - m, r.y0 - 1, c.x + m, r.y0 + 2), line(c.x - m, r.y1 - 2, c.x + m, r.y1 + 1)})
        ui::fill_rect(canvas, e, fc);
    }
  }

  if (layer.crop_enabled) {
    std::int32_t nx, dx, ny, dy;
    layer.scale_factors(zx, zy, 0, true, nx, dx, ny, dy);
    const auto at = [](std::int64_t c0, std::int64_t v, std::int32_t n, std::int32_t d) {
      // A zero denominator puts the edge on the layer's centre instead of dividing by zero. The
      // clamp makes the later casts to 32 bits hold.
      return std::clamp<std::int64_t>(c0 + (d ? v * n / d : 0), -view_limit, view_limit);
    };
    // The crop position is the crop's centre, measured from the layer's centre. With crop_x 10 and
    // width 100 the edges are -40 and 60; at a factor of 1/2 they land at c.x - 20 and c.x + 30.
    const std::int64_t left = std::int64_t(layer.crop_x) - layer.crop_width / 2;
    const std::int64_t top = std::int64_t(layer.crop_y) - layer.crop_height / 2;
    const std::int64_t x0 = at(c.x, left, nx, dx), x1 = at(c.x, left + layer.crop_width, nx, dx);
    const std::int64_t y0 = at(c.y, top, ny, dy), y1 = at(c.y, top + layer.crop_height, ny, dy);
    draw_dotted_hline(canvas, x0, x1, std::int32_t(y0), fc);
    draw_dotted_hline(canvas, x0, x1, std::int32_t(y1 - 1), fc);
    // The vertical lines leave out the first and last rows, which belong to the horizontal ones,
    // so the corner dots are set by those alone.
    draw_dotted_vline(canvas, std::int32_t(x0), y0 + 1, y1 - 1, fc);
    draw_dotted_vline(canvas, std::int32_t(x1 - 1), y0 + 1, y1 - 1, fc);
  }

  const lib::color none{0, 0, 0, 0};
  const std::u16string name = utf8_to_utf16(layer_frame_label(layer, res, caching_off));
  text::draw_styled_text(name, 0, "layer_selection", canvas, {c.x, c.y - h / 2 - 4}, fc, 1, 2, none,
                         none);
  char position[48];
  std::snprintf(position, sizeof position, "%d, %d", layer.position_x, layer.position_y);
  text::draw_styled_text(utf8_to_utf16(position), 0, "layer_selection", canvas, {c.x + 6, c.y + 4},
                         fc, 0, 0, none, none);
}

void draw_layer_frames(img::image& canvas, viewer_state& state) {
  // Frames are painted in selection order, so where two overlap the later one lies on top.
  for (const std::int32_t i : state.selected_layers()) draw_layer_frame(canvas, state, i);
}

void draw_pan_marker(img::image& canvas, const viewer_state& state) {
  const std::int32_t W = canvas.width, H = canvas.height;
  const math::point2<int> c = state.composition_center(W, H);
  ui::fill_rect(canvas, centered_rect(c, 11, 11), overlay_colors::pan_fill);
  const lib::color lc = overlay_colors::pan_lines;
  draw_frame_rect(canvas, centered_rect(c, 13, 13), {0, 0, W, H}, lc);
  // Arms of 13 pixels at distances 4 to 16 on each side, painted after the fill and the box so
  // that they stay visible over both.
  for (const math::rect& r :
       {line(c.x - 16, c.y, c.x - 3, c.y + 1), line(c.x, c.y - 16, c.x + 1, c.y - 3),
        line(c.x, c.y, c.x + 1, c.y + 1), line(c.x + 4, c.y, c.x + 17, c.y + 1),
        line(c.x, c.y + 4, c.x + 1, c.y + 17)})
    ui::fill_rect(canvas, r, lc);
  const math::point2<int> pan = state.pan_rounded();
  char text[64];
  std::snprintf(text, sizeof text, "X: %d  Y: %d", pan.x, pan.y);
  draw_tooltip(utf8_to_utf16(text), canvas, c, math::rect{2, 2, W - 2, H - 21});
}

math::rect overlay_painters::mask_clip(const img::image& image, const compose_state&) const {
  // The painter uses the viewer state it holds, so the clip and the grid follow the same mask and
  // pan.
  return compute_mask_clip(image, state_);
}

void overlay_painters::frame_rect(img::image& image, math::rect r, lib::color c,
                                  math::rect clip) const {
  draw_frame_rect(image, r, clip, c);
}

void overlay_painters::safe_area(img::image& image, math::point2<int> center, int width, int height,
                                 lib::color c, bool corner_marks, math::rect clip) const {
  draw_safe_area(image, center, width, height, c, corner_marks, clip);
}

void overlay_painters::about_box(img::image& image, int variant) const {
  // Calling an empty std::function would throw, so a missing hook is skipped.
  if (about_) about_(image, variant);
}

void overlay_painters::grid(img::image& image, const compose_state&) const {
  draw_grid(image, state_);
}

}  // namespace vkr
