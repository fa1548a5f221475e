// Frame composition: fetch and process the layers' pictures, then composite them in bands of
// four rows on the worker threads, every band all layers bottom first.
#include "viewer/frame_composer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "color/composite.h"
#include "foundation/channel_view.h"
#include "foundation/scratch_pool.h"
#include "platform/parallel.h"
#include "viewer/alpha_source.h"
#include "viewer/overlays.h"
#include "viewer/resample.h"
#include "viewer/stereo.h"

namespace vkr {

// Type 6 returns black like type 0, but the callers test for 6 themselves and later add a
// checkerboard, which needs colour planes that start at zero. A type outside 0 to 6 falls through
// to the custom colour.
lib::color background_color(std::int32_t type, lib::color custom) {
  switch (type) {
    case 0:
      return {255, 0, 0, 0};
    case 1:
      return {255, 50, 50, 50};
    case 2:
      return {255, 0, 255, 0};
    case 3:
      return {255, 0, 0, 255};
    case 4:
      return {255, 255, 0, 255};
    case 5:
      return {255, 255, 255, 255};
    case 6:
      return {255, 0, 0, 0};
    default:
      return custom;
  }
}

// Draws the four edges one by one, each cut to the clip rather than moved onto its border. A band
// can therefore pass itself as the clip and get just its part of the frame. The three colour
// planes are written; alpha and depth stay as they are.
void compose_painters::frame_rect(img::image& image, math::rect r, lib::color c,
                                  math::rect clip) const {
  clip = intersect(clip, {0, 0, image.width, image.height});
  if (empty(r) || empty(clip)) return;
  const std::uint8_t bgr[3] = {c.b, c.g, c.r};
  const auto hline = [&](std::int32_t y) {
    if (y < clip.y0 || y >= clip.y1) return;
    const std::int32_t x0 = std::max(r.x0, clip.x0), x1 = std::min(r.x1, clip.x1);
    for (int p = 0; p < 3; ++p)
      if (has_plane(image, p) && x1 > x0)
        std::fill_n(image.planes[p].data() + std::int64_t(y) * image.width + x0, x1 - x0, bgr[p]);
  };
  const auto vline = [&](std::int32_t x) {
    if (x < clip.x0 || x >= clip.x1) return;
    for (std::int32_t y = std::max(r.y0, clip.y0); y < std::min(r.y1, clip.y1); ++y)
      for (int p = 0; p < 3; ++p)
        if (has_plane(image, p)) image.planes[p][std::int64_t(y) * image.width + x] = bgr[p];
  };
  // The rectangle is half open, so the last row and column lie one inside x1 and y1: for rows 10
  // to 20 the horizontal edges are rows 10 and 19.
  hline(r.y0);
  hline(r.y1 - 1);
  vline(r.x0);
  vline(r.x1 - 1);
}

// Adds the pattern to what is already there, weighted by the missing alpha, so the colours must be
// premultiplied and the background black. Without an alpha plane the full cell value is added; if
// one of the three colour planes is missing, nothing is painted.
void draw_checkerboard_behind(img::image& image, math::rect r) {
  r = intersect(r, {0, 0, image.width, image.height});
  if (empty(r)) return;
  for (int p = 0; p < 3; ++p)
    if (!has_plane(image, p)) return;
  const bool alpha = has_plane(image, 3);
  const std::int64_t w = image.width;
  // Small areas are painted inline: waking the workers would cost more.
  const bool parallel = std::int64_t(r.x1 - r.x0) * (r.y1 - r.y0) >= 4096;
  const int chunk = vkr::platform::frame_chunk_rows(r.x1 - r.x0);
#pragma omp parallel for schedule(dynamic, chunk) num_threads(vkr::platform::frame_threads()) \
    if (parallel)
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    const std::int64_t o = y * w;
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      // Bit 3 of x ^ y gives cells of 8 x 8 pixels: (0, 0) is 203, (8, 0) is 255 and (8, 8) is 203
      // again. The coordinates are the image's, so moving the rectangle does not shift the
      // pattern.
      const unsigned cell = ((x ^ y) & 8) ? 255 : 203;
      const unsigned cover = 255 - (alpha ? image.planes[3][o + x] : 0);
      // With alpha 128 the cover is 127, and a 203 cell adds 203 * 127 / 255 = 101.
      const unsigned add = cell * cover / 255;
      for (int p = 0; p < 3; ++p) {
        std::uint8_t& v = image.planes[p][o + x];
        v = std::uint8_t(std::min(255u, v + add));
      }
    }
  }
}

namespace {

// Outside a crop mask the view stays black; fill_rect_bgr leaves the cleared planes of the
// colour's zero components as they are.
void fill_background(img::image& image, lib::color c, math::rect drawing, bool keep_mask) {
  // A drawing rectangle smaller than the image in either direction means that some of the view
  // lies outside the mask.
  if (keep_mask &&
      (drawing.x1 - drawing.x0 < image.width || drawing.y1 - drawing.y0 < image.height)) {
    image.fill_bgraz(0, 0, 0, 0, 0);
    fill_rect_bgr(image, drawing, c);
  } else {
    // Alpha is filled with 0 even for an opaque background colour, so after compositing the alpha
    // plane tells how much the layers cover.
    image.fill_bgraz(c.b, c.g, c.r, 0, 0);
  }
}

// The plane of the alpha picture that a layer takes its alpha from, or -1.
int alpha_channel_of(const track_info& layer, const img::image* alpha) {
  if (!alpha) return -1;
  const int m = layer.alpha_source_channel;
  // The range test comes first because the channel number is used as a plane index.
  if (m >= 0 && m < 8 && has_plane(*alpha, m)) return m;
  // Channels 1, 2 and 7 fall back to plane 0, so channel 2 of a picture with plane 0 alone reads
  // that plane. A missing channel 3 gives -1 instead, and the layer keeps its own alpha.
  if ((m == 1 || m == 2 || m == 7) && has_plane(*alpha, 0)) return 0;
  return -1;
}

// Columns [x0, x0 + w) of every plane of src into dst.
void copy_columns(const img::image& src, std::int32_t x0, std::int32_t w, img::image& dst) {
  dst.create_like(src.channels, 8, w, src.height);
  dst.copy_attributes(src);
  // Set after the attributes are copied, so that the half has its own centre: a source 100 wide
  // with centre 50 gives a half with centre 25.
  dst.center[0] = src.center[0] / 2;
  const std::int64_t sw = src.width;
  for (int p = 0; p < 8; ++p) {
    if (!has_plane(src, p)) continue;
#pragma omp parallel for schedule(static)
    for (std::int32_t y = 0; y < src.height; ++y)
      std::copy_n(src.planes[p].data() + y * sw + x0, w,
                  dst.planes[p].data() + std::int64_t(y) * w);
  }
}

// What every band needs of one layer, worked out before the parallel section.
struct layer_plan {
  // Stays false for a hidden layer or one without a picture; the remaining fields are then left
  // unset and must not be read.
  bool draw = false;
  bool adjustment = false;
  // The layer's centre in target pixels, not its corner.
  math::point2<int> position;
  scale_ratio s;
  bool crop = false;
  // In target pixels, with ordered edges; meaningful when crop is set.
  math::rect crop_window;
  int opacity = 100;
  // Also draw what the crop cuts off, at half opacity.
  bool margins = false;
};

// Holds the pictures of one composition. An entry of pictures points either to an image owned by
// the state or into processed, so the vectors must not be resized once filled, and the state's
// images must stay valid until the bands are done. The destructor hands the work images back to
// the pool, also when an exception ends the composition.
struct render_scratch {
  std::vector<const img::image*> pictures;
  std::vector<img::image> processed, left_half, right_half;
  explicit render_scratch(std::int32_t n)
      : pictures(std::size_t(n), nullptr),
        processed(std::size_t(n)),
        left_half(std::size_t(n)),
        right_half(std::size_t(n)) {}
  ~render_scratch() {
    for (auto* v : {&processed, &left_half, &right_half})
      for (auto& i : *v) image_pool_put(i);
  }
};

// Works in three passes: mark the layers whose pictures are needed, fetch those, then apply alpha
// sources and inversions and split the side-by-side pictures.
void render_layer_stack(compose_state& state, double t, render_scratch& r) {
  const std::int32_t count = std::int32_t(r.pictures.size());
  std::vector<char> needed(std::size_t(count), 0);
  for (std::int32_t j = 0; j < count; ++j) needed[std::size_t(j)] = state.layer(j).visible;
  for (std::int32_t j = 0; j < count; ++j) {
    if (!state.layer(j).visible) continue;
    std::int32_t p = state.index_of_layer_id(state.layer(j).alpha_source_id);
    // Follows the chain of alpha sources through hidden layers: if visible layer 0 uses hidden 2,
    // which uses hidden 3, both get fetched. Stopping at a layer already marked also ends a chain
    // that loops back, and an unknown id gives count, which ends it too.
    while (p >= 0 && p < count && !needed[std::size_t(p)]) {
      needed[std::size_t(p)] = 1;
      p = state.index_of_layer_id(state.layer(p).alpha_source_id);
    }
  }
  for (std::int32_t j = count - 1; j >= 0; --j)
    if (needed[std::size_t(j)]) r.pictures[std::size_t(j)] = state.frame_image(j, t);

  // The bottom-first order matters for alpha sources: a source below this layer has already been
  // replaced by its processed picture, while one above still gives the picture as fetched.
  for (std::int32_t j = count - 1; j >= 0; --j) {
    track_info& layer = state.layer(j);
    const std::size_t k = std::size_t(j);
    // An id of 0 means no source; count then fails the range test below.
    const std::int32_t a =
        layer.alpha_source_id ? state.index_of_layer_id(layer.alpha_source_id) : count;
    const img::image* alpha = nullptr;
    bool alpha_cropped = false;
    math::rect alpha_crop;
    if (a >= 0 && a < count) {
      alpha = r.pictures[std::size_t(a)];
      alpha_cropped = state.layer(a).crop_enabled;
      alpha_crop = state.layer(a).crop_rect();
    }
    const img::image* pic = r.pictures[k];
    if (pic) {
      const int channel = alpha_channel_of(layer, alpha);
      const bool adjustment = layer.kind == track_info::st_adjustment;
      // An adjustment layer is processed here just for an alpha source, since its colour inversion
      // is passed to apply_adjustment_layer later. Other layers also need it for an inversion
      // whose plane exists. If nothing applies, the fetched picture is used without a copy.
      bool process = channel >= 0;
      if (!process && !adjustment)
        process = (layer.invert_color && has_plane(*pic, 0)) ||
                  (layer.invert_alpha && has_plane(*pic, 3)) ||
                  (layer.invert_depth && has_plane(*pic, 4));
      if (process) {
        img::image& out = r.processed[k];
        image_pool_take(out);
        std::array<char, 8> letters = pic->channels;
        // A picture without alpha gets a plane to receive the source's.
        if (channel >= 0 && !letters[3]) letters[3] = 'A';
        out.create_like(letters, 8, pic->width, pic->height);
        out.copy_attributes(*pic);
        apply_alpha_source(layer, *pic, alpha, alpha_cropped, alpha_crop, out);
        // A picture that now has alpha but lacks colour planes is widened to BGR by repeating
        // plane 0, so a single-plane picture keeps its grey look.
        if (has_plane(out, 3) && (!has_plane(out, 1) || !has_plane(out, 2))) {
          const std::size_t n = std::size_t(out.width) * std::size_t(out.height);
          for (int p = 1; p < 3; ++p)
            if (!has_plane(out, p)) {
              out.planes[p].assign(out.planes[0].begin(),
                                   out.planes[0].begin() + std::ptrdiff_t(n));
              out.bits[p] = 8;
            }
          out.channels[0] = 'B';
          out.channels[1] = 'G';
          out.channels[2] = 'R';
        }
        if (adjustment) fit_adjustment_mask(layer, state, out);
        // From here on, layers above that use this one as alpha source see the processed picture.
        r.pictures[k] = &out;
        pic = &out;
      }
    }
    if (pic && pic->width > 0 &&
        (layer.target_view == tv_side_by_side_full || layer.target_view == tv_side_by_side_half)) {
      // Split after processing, so both halves carry the new alpha. An odd width loses its last
      // column: 101 gives columns 0 to 49 and 50 to 99.
      const std::int32_t half = pic->width / 2;
      image_pool_take(r.left_half[k]);
      image_pool_take(r.right_half[k]);
      copy_columns(*pic, 0, half, r.left_half[k]);
      copy_columns(*pic, half, half, r.right_half[k]);
    }
  }
}

// Draws one layer's share of one band into one eye. The band limits the border and safe area,
// while clip is the band cut further by the crop window. The scale is passed apart from the plan
// because side-by-side halves may change it.
void composite_layer(img::image& target, const track_info& layer, const layer_plan& p,
                     const img::image& pic, scale_ratio s, math::rect band, math::rect clip,
                     const compose_painters& painters) {
  std::int64_t w, h;
  if (p.adjustment) {
    w = std::int64_t(s.nx) * layer.width / s.dx;
    h = std::int64_t(s.ny) * layer.height / s.dy;
    apply_adjustment_layer(target, pic, p.position, p.opacity, std::int32_t(w), std::int32_t(h),
                           layer.transfer, layer.invert_color, layer.alpha_mode, clip);
  } else {
    const auto draw = [&](int opacity, math::rect c) {
      c = intersect(c, band);
      if (empty(c)) return;
      composite_scaled(target, pic, p.position, layer.alpha_mode, layer.blend_mode,
                       layer.depth_mode, opacity, s, layer.flip_x, layer.flip_y, c);
    };
    // The four strips above, left, right and below the window do not overlap each other or the
    // window, so no pixel is blended twice. For a band of rows 8 to 12 and a window starting at
    // row 10, the top strip covers rows 8 and 9 and the side strips 10 and 11.
    if (p.margins && p.crop) {
      const math::rect& c = p.crop_window;
      const int half = p.opacity / 2;
      draw(half, {band.x0, band.y0, band.x1, std::min(band.y1, c.y0)});
      draw(half, {band.x0, c.y0, c.x0, c.y1});
      draw(half, {c.x1, c.y0, band.x1, c.y1});
      draw(half, {band.x0, c.y1, band.x1, band.y1});
    }
    draw(p.opacity, clip);
    w = std::int64_t(s.nx) * pic.width / s.dx;
    h = std::int64_t(s.ny) * pic.height / s.dy;
  }
  // Bounds the size so that it fits the 32-bit values below at extreme zooms.
  w = std::clamp<std::int64_t>(w, 0, 1 << 30);
  h = std::clamp<std::int64_t>(h, 0, 1 << 30);
  const std::int32_t x0 = p.position.x - std::int32_t(w / 2),
                     y0 = p.position.y - std::int32_t(h / 2);
  // Clipped to the band and not to the crop, so the border surrounds the whole layer even when it
  // is cropped.
  if (layer.border)
    painters.frame_rect(target, {x0, y0, x0 + std::int32_t(w), y0 + std::int32_t(h)},
                        layer.border_color, band);
  if (layer.safe_area)
    painters.safe_area(target, p.position, std::int32_t(w), std::int32_t(h), layer.border_color,
                       !layer.border, band);
}

}  // namespace

// Either eye may be null, and with both null nothing happens. Two eyes must have the same size,
// since centre and drawing rectangle are taken from one of them.
void frame_composer::render_layers(img::image* left, img::image* right, double t,
                                   bool handles_shown) {
  img::image* ref = left ? left : right;
  if (!ref) return;
  const math::point2<int> center{ref->width / 2, ref->height / 2};
  const math::rect drawing =
      intersect(painters_.mask_clip(*ref, state_), {0, 0, ref->width, ref->height});
  const double zx = state_.zoom_x(), zy = state_.zoom_y();
  const std::int32_t res = state_.cache_resolution();
  const bool caching_off = state_.caching_disabled();
  const std::int32_t count = state_.layer_count();

  if (count <= 0) {
    img::image about;
    image_pool_take(about);
    about.create("BGRA", 8, 320, 240);
    about.center[0] = 160;
    about.center[1] = 120;
    painters_.about_box(about, state_.ext_output_active() ? 1 : 0);
    const math::point2<int> offset = state_.image_to_view({0, 0});
    const math::point2<int> at{center.x + offset.x, center.y + offset.y};
    // The zoom as a ratio in thousandths: 0.5 becomes 500 / 1000 and shows the box at 160 x 120.
    const scale_ratio s{std::int32_t(std::lround(zx * 1000)), 1000,
                        std::int32_t(std::lround(zy * 1000)), 1000};
    for (img::image* eye : {left, right})
      if (eye)
        composite_scaled(*eye, about, at, img::alpha_type::pm, img::blend_type::normal,
                         img::depth_blend_type::ignore, 100, s, false, false, drawing);
    image_pool_put(about);
    return;
  }

  render_scratch r(count);
  render_layer_stack(state_, t, r);

  std::vector<layer_plan> plans(static_cast<std::size_t>(count));
  const std::int32_t selected = state_.selected_layer_index();
  for (std::int32_t j = 0; j < count; ++j) {
    track_info& layer = state_.layer(j);
    layer_plan& p = plans[std::size_t(j)];
    p.draw = layer.visible && r.pictures[std::size_t(j)];
    if (!p.draw) continue;
    p.adjustment = layer.kind == track_info::st_adjustment;
    // Done here, before the bands, which all use the same transfer for this layer.
    if (p.adjustment) prepare_adjustment_tables(layer.transfer);
    const math::point2<int> off = state_.image_to_view({layer.position_x, layer.position_y});
    p.position = {center.x + off.x, center.y + off.y};
    layer.scale_factors(zx, zy, res, caching_off, p.s.nx, p.s.dx, p.s.ny, p.s.dy);
    p.crop = layer.crop_enabled;
    if (p.crop) {
      scale_ratio u;
      // The crop rectangle gets factors for resolution 0 with caching off, so unlike p.s they do
      // not follow the cache settings.
      layer.scale_factors(zx, zy, 0, true, u.nx, u.dx, u.ny, u.dy);
      // crop_x and crop_y are the crop's centre relative to the layer's centre. With crop_x 10,
      // width 100, a scale of 1/2 and the layer at 200, the edges -40 and 60 become 180 and 230.
      const std::int64_t cx0 = std::int64_t(layer.crop_x) - layer.crop_width / 2;
      const std::int64_t cy0 = std::int64_t(layer.crop_y) - layer.crop_height / 2;
      const auto to_window = [](std::int64_t pos, std::int64_t v, const std::int32_t n,
                                const std::int32_t d) {
        return std::int32_t(
            std::clamp<std::int64_t>(pos + (d ? v * n / d : 0), -(1 << 30), 1 << 30));
      };
      math::rect c{to_window(p.position.x, cx0, u.nx, u.dx),
                   to_window(p.position.y, cy0, u.ny, u.dy),
                   to_window(p.position.x, cx0 + layer.crop_width, u.nx, u.dx),
                   to_window(p.position.y, cy0 + layer.crop_height, u.ny, u.dy)};
      // A negative scale or crop size reverses the edges, and intersect needs them in order.
      if (c.x1 < c.x0) std::swap(c.x0, c.x1);
      if (c.y1 < c.y0) std::swap(c.y0, c.y1);
      p.crop_window = c;
    }
    p.opacity = layer.opacity_at(t);
    p.margins = j == selected && handles_shown;
  }

  // Rounded up so that leftover rows get a band: 10 rows make bands of 4, 4 and 2.
  const std::int32_t bands = (drawing.y1 - drawing.y0 + 3) / 4;
  // A small view is composed inline: starting the workers would cost more than the bands.
  const bool parallel = std::int64_t(drawing.x1 - drawing.x0) * (drawing.y1 - drawing.y0) >= 4096;
  // An exception must not leave an OpenMP loop, so the first one is kept and rethrown after it;
  // the other bands still run.
  std::exception_ptr failure;
  // Bands of a chunk go to whichever worker is free: a worker that the scheduler runs late
  // finds the others have taken its share.
  const int chunk = std::max(1, vkr::platform::frame_chunk_rows(drawing.x1 - drawing.x0) / 4);
#pragma omp parallel for schedule(dynamic, chunk) num_threads(vkr::platform::frame_threads()) \
    if (parallel)
  for (std::int32_t b = 0; b < bands; ++b) {
    try {
      // Bands share no rows, so workers write to separate pixels as long as the drawing calls keep
      // to their clip.
      const math::rect band{drawing.x0, drawing.y0 + 4 * b, drawing.x1,
                            std::min(drawing.y0 + 4 * b + 4, drawing.y1)};
      for (std::int32_t j = count - 1; j >= 0; --j) {
        const layer_plan& p = plans[std::size_t(j)];
        if (!p.draw) continue;
        // Called from several workers at once, as are the painters' border and safe area, so their
        // implementations must allow concurrent calls.
        const track_info& layer = state_.layer(j);
        const math::rect clip = p.crop ? intersect(band, p.crop_window) : band;
        const img::image& pic = *r.pictures[std::size_t(j)];
        const auto into = [&](img::image* eye, const img::image& picture, scale_ratio s) {
          if (eye) composite_layer(*eye, layer, p, picture, s, band, clip, painters_);
        };
        switch (layer.target_view) {
          case tv_left:
            into(left, pic, p.s);
            break;
          case tv_right:
            into(right, pic, p.s);
            break;
          case tv_side_by_side_full:
          case tv_side_by_side_half: {
            scale_ratio s = p.s;
            // Half pictures are squeezed to half width, so each is stretched back: a picture 1920
            // wide gives halves of 960, drawn 1920 wide at scale 1. The full variant keeps 960.
            if (layer.target_view == tv_side_by_side_half) s.nx *= 2;
            into(left, r.left_half[std::size_t(j)], s);
            into(right, r.right_half[std::size_t(j)], s);
            break;
          }
          default:
            into(left, pic, p.s);
            into(right, pic, p.s);
            break;
        }
      }
    } catch (...) {
#pragma omp critical(vkr_compose_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The image must already hold the background. One eye is drawn straight into it; for both, a copy
// takes the left eye and the image the right one before they are combined.
void frame_composer::render_eyes(img::image& image, double t, bool handles_shown, int x_parity,
                                 int y_parity) {
  const std::int32_t eye = state_.stereo_eye();
  if (eye == 0) {
    render_layers(&image, nullptr, t, handles_shown);
    return;
  }
  if (eye == 1) {
    render_layers(nullptr, &image, t, handles_shown);
    return;
  }
  img::image copy;
  image_pool_take(copy);
  // Copied before any layer is drawn, so both eyes start from the same background.
  copy = image;
  try {
    render_layers(&copy, &image, t, handles_shown);
  } catch (...) {
    image_pool_put(copy);
    throw;
  }
  if (state_.switch_views()) img::swap(image, copy);
  // Without the swap image holds the right eye, the one shown.
  switch (state_.stereo_view()) {
    case 0:
      combine_anaglyph(image, copy);
      break;
    case 1:
      combine_interlaced(image, copy, y_parity & 1);
      // Just the lowest bit of the parity counts, as it selects which of two alternating patterns
      // is used.
      break;
    case 2:
      combine_checkerboard(image, copy, (x_parity + y_parity) & 1);
      break;
    case 3:
      combine_anaglyph_green_magenta(image, copy);
      break;
    default:
      break;
  }
  image_pool_put(copy);
}

// The order is fixed: the layers blend onto the background, the channel view is applied to the
// result, and the checkerboard comes last because it fills in by the final alpha. The alpha view
// leaves it out, as it would brighten the picture of the alpha itself.
void frame_composer::compose_frame(img::image& image, bool handles_shown, int x_parity,
                                   int y_parity) {
  const std::int32_t type = state_.back_color_type();
  const lib::color bg = background_color(type, state_.custom_back_color());
  const math::rect drawing =
      intersect(painters_.mask_clip(image, state_), {0, 0, image.width, image.height});
  fill_background(image, bg, drawing, true);
  render_eyes(image, state_.display_frame(), handles_shown, x_parity, y_parity);
  const std::int32_t view = state_.view_type();
  img::apply_channel_view(image, view);
  if (type == 6 && view != view_alpha) draw_checkerboard_behind(image, drawing);
}

// Unlike compose_frame, this fills the whole image with the background, also outside the mask,
// applies no channel view or handles, and stamps the frame number, timecode and rate on the
// result.
void frame_composer::render_composition(img::image& image, double t) {
  const std::int32_t type = state_.back_color_type();
  const lib::color bg = background_color(type, state_.custom_back_color());
  image.fill_bgraz(bg.b, bg.g, bg.r, 0, 0);
  render_eyes(image, t, false, 0, 0);
  const math::rect drawing =
      intersect(painters_.mask_clip(image, state_), {0, 0, image.width, image.height});
  if (type == 6) draw_checkerboard_behind(image, drawing);
  if (state_.grid_on()) painters_.grid(image, state_);
  const double ft = std::trunc(t);
  // The clamp keeps the conversion to 32 bits in range for extreme times.
  image.frame_number = state_.frame_base() + std::int32_t(std::clamp(ft, -1e9, 1e9));
  const double fps = state_.fps();
  image.timecode = img::timecode::from_frame(image.frame_number, int(std::lround(fps)));
  // The rate is stored in hundredths: 23.976 becomes 2398 / 100, while the timecode above uses the
  // whole rate 24.
  image.rate_numerator = std::int32_t(std::lround(std::clamp(fps, 0.0, 1e6) * 100));
  image.rate_denominator = 100;
}

}  // namespace vkr
