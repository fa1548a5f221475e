// The DNG renderer: bands of 32 rows in parallel, each read from the source
// straight into its oriented place, a tile at a time, and developed row by
// row in the tile. Rows are copied with ordinary stores: the colour steps read
// them again at once, so the streaming copy kernel would only send them to
// memory and back.
#include "formats/dng_render.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "formats/dng/dng_error.h"
#include "formats/dng/resample.h"
#include "formats/read_kit.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"

namespace img {

namespace {

using namespace img::dng;

constexpr std::uint32_t band_rows = 32;
// Columns of a band developed at a time: three planes of a 32 x 256 tile take
// 96 KiB, which stays in the core's cache from the source read to the halves.
constexpr std::uint32_t tile_columns = 256;

struct row_maps {
  hue_sat_map hue_sat;
  bool hue_sat_srgb = false;
  hue_sat_map look;
  bool look_srgb = false;
  bool any() const { return hue_sat.valid() || look.valid(); }
};

void to_floats(const mat3& m, float* out) {
  for (int i = 0; i < 9; ++i) out[i] = float(m.m[i]);
}

// The path with maps: clip to the camera white and go to ProPhoto, apply the
// hue/saturation map, the exposure, the look table, then go to the output space.
void render_dng_row_with_maps(float* p0, float* p1, float* p2, std::size_t n, bool one_channel,
                              const float* camera_white, const float* m1, const float* m2, float s,
                              const row_maps& maps) {
  if (one_channel) {
    std::copy(p0, p0 + n, p1);
    std::copy(p0, p0 + n, p2);
  } else {
    planes_clip_matrix3x3(p0, p1, p2, n, camera_white[0], camera_white[1], camera_white[2], m1);
  }
  if (maps.hue_sat.valid()) {
    for (float* p : {p0, p1, p2}) row_clamp_unit_float(p, p, n);
    baseline_hue_sat_map(p0, p1, p2, n, maps.hue_sat, maps.hue_sat_srgb);
  }
  if (!(s == 1.0f))
    for (float* p : {p0, p1, p2}) row_scale_offset_float(p, 0.0f, s, p, n);
  if (maps.look.valid()) {
    for (float* p : {p0, p1, p2}) row_clamp_unit_float(p, p, n);
    baseline_hue_sat_map(p0, p1, p2, n, maps.look, maps.look_srgb);
  }
  planes_matrix3x3(p0, p1, p2, n, m2);
}

// Reads plane p of the output tile at rows y0 .. y0 + rows - 1, columns x0 ..
// x0 + n - 1, from its place in the source under the orientation: output
// (y, x) is source (a, b) with a = y, b = x, each mirrored by FlipV and FlipH
// over the output size, and exchanged (row b, column a) by FlipD. The tile's
// rows are tile_columns apart.
void fill_tile(const planar_image& source, std::uint32_t p, const crop_rect& area,
               const orientation& o, std::uint32_t ow, std::uint32_t oh, std::uint32_t y0,
               std::uint32_t rows, std::uint32_t x0, std::uint32_t n, float* tile) {
  if (!o.flip_d) {
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t a = o.flip_v ? oh - 1 - (y0 + r) : y0 + r;
      const float* src = source.row(p, area.top + a) + area.left;
      float* dst = tile + r * tile_columns;
      if (o.flip_h)
        for (std::uint32_t x = 0; x < n; ++x) dst[x] = src[ow - 1 - (x0 + x)];
      else
        std::copy(src + x0, src + x0 + n, dst);
    }
    return;
  }
  // Each output column is a stretch of one source row: read it along the row.
  for (std::uint32_t x = 0; x < n; ++x) {
    const std::uint32_t b = o.flip_h ? ow - 1 - (x0 + x) : x0 + x;
    const float* src = source.row(p, area.top + b) + area.left;
    float* dst = tile + x;
    if (o.flip_v)
      for (std::uint32_t r = 0; r < rows; ++r) dst[r * tile_columns] = src[oh - 1 - (y0 + r)];
    else
      for (std::uint32_t r = 0; r < rows; ++r) dst[r * tile_columns] = src[y0 + r];
  }
}

}  // namespace

void render_dng(const dng::negative& negative, image& image, double white_x, double white_y,
                double exposure, const dng::color_space& space) {
  const dng_info& info = negative.info();
  // 1, 2: the source at the default final size.
  const crop_rect crop = negative.default_crop_area();
  const std::uint32_t w = negative.default_final_width(), h = negative.default_final_height();
  // The largest picture the renderer makes: the readers' picture-size budget.
  if (w == 0 || h == 0 || std::uint64_t(w) * h > std::uint64_t(read_kit::max_pixels()))
    bad_format("default final size out of range");
  // A crop that the image cuts is scaled back up to its nominal size, and a default scale
  // enlarges it; a file may claim any size for either. The enlargement is bounded, so that a
  // tiny picture cannot claim hours of resampling.
  constexpr std::uint64_t max_enlargement = 16;
  if (w > max_enlargement * crop.width() || h > max_enlargement * crop.height())
    bad_format("default scale too large");
  const planar_image* source = &negative.stage3();
  crop_rect area = crop;
  planar_image resampled;
  if (crop.width() != w || crop.height() != h) {
    resampled = resample_bicubic(negative.stage3(), crop, w, h);
    source = &resampled;
    area = {0, 0, h, w};
  }

  // 3: colour.
  const bool one_channel = negative.color_channels() == 1;
  float m1[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, camera_white[3] = {1, 1, 1};
  row_maps maps;
  const color_space& prophoto = prophoto_space();
  mat3 camera_to_prophoto = mat3::identity();
  if (!one_channel) {
    color_spec colours(info);
    xy_coord white{0.3324, 0.3474};  // D55 when the file gives no white
    const std::vector<double>& neutral = info.as_shot_neutral;
    if (white_x > 0 && white_y > 0) {
      white = {white_x, white_y};
    } else if (neutral.size() == 3 && neutral[0] > 0 && neutral[1] > 0 && neutral[2] > 0) {
      white = colours.neutral_to_xy({neutral[0], neutral[1], neutral[2]});
    } else if (info.as_shot_white_x > 0 && info.as_shot_white_y > 0) {
      white = {info.as_shot_white_x, info.as_shot_white_y};
    }
    colours.set_white_xy(white);
    for (int i = 0; i < 3; ++i) camera_white[i] = float(colours.camera_white()[i]);
    camera_to_prophoto = prophoto.from_pcs * colours.camera_to_pcs();
    to_floats(camera_to_prophoto, m1);
    maps.hue_sat = hue_sat_map_for_white(info, colours);
    maps.hue_sat_srgb = info.profile.hue_sat_encoding == 1;
    maps.look = look_table(info);
    maps.look_srgb = info.profile.look_encoding == 1;
  }

  // 4, 5: exposure and matrices.
  const double s =
      std::pow(2.0, negative.total_baseline_exposure() + exposure) / negative.stage3_gain();
  const mat3 prophoto_to_output = space.from_pcs * prophoto.to_pcs;
  const mat3 m3d =
      one_channel ? s * prophoto_to_output : (s * prophoto_to_output) * camera_to_prophoto;
  float m2[9], m3[9];
  to_floats(prophoto_to_output, m2);
  to_floats(m3d, m3);
  const float sf = float(s);

  // 6: orientation and output size.
  const orientation o = negative.compute_orientation();
  const std::uint32_t ow = o.flip_d ? h : w, oh = o.flip_d ? w : h;

  // 7: the image; each thread's working data is one tile of a band.
  image.create("BGR", 16, std::int32_t(ow), std::int32_t(oh));
  std::uint16_t* out[3] = {reinterpret_cast<std::uint16_t*>(image.planes[2].data()),
                           reinterpret_cast<std::uint16_t*>(image.planes[1].data()),
                           reinterpret_cast<std::uint16_t*>(image.planes[0].data())};
  const std::uint32_t source_planes = one_channel ? 1 : 3;
  const bool fast = !maps.any();

  // 8: bands. The tiles are allocated here, where a failure can still throw.
  const std::int64_t bands = (std::int64_t(oh) + band_rows - 1) / band_rows;
  const int threads = bands > 1 ? omp_get_max_threads() : 1;
  constexpr std::size_t tile_size = std::size_t(band_rows) * tile_columns;
  sample_vector tiles(std::size_t(threads) * 3 * tile_size);
#pragma omp parallel num_threads(threads)
  {
    float* tile = tiles.data() + std::size_t(omp_get_thread_num()) * 3 * tile_size;
    float* tp[3] = {tile, tile + tile_size, tile + 2 * tile_size};
#pragma omp for schedule(static)
    for (std::int64_t band = 0; band < bands; ++band) {
      const std::uint32_t y0 = std::uint32_t(band) * band_rows;
      const std::uint32_t rows = std::min(oh - y0, band_rows);
      for (std::uint32_t x0 = 0; x0 < ow; x0 += tile_columns) {
        const std::uint32_t n = std::min(ow - x0, tile_columns);
        for (std::uint32_t p = 0; p < source_planes; ++p)
          fill_tile(*source, p, area, o, ow, oh, y0, rows, x0, n, tp[p]);
        for (std::uint32_t r = 0; r < rows; ++r) {
          float* p0 = tp[0] + r * tile_columns;
          float* p1 = tp[1] + r * tile_columns;
          float* p2 = tp[2] + r * tile_columns;
          if (!fast) {
            render_dng_row_with_maps(p0, p1, p2, n, one_channel, camera_white, m1, m2, sf, maps);
          } else if (one_channel) {
            std::copy(p0, p0 + n, p1);
            std::copy(p0, p0 + n, p2);
            planes_matrix3x3(p0, p1, p2, n, m3);
          } else {
            // Clipped to the camera white as on the path with maps: a channel
            // saturated above the white would turn clipped highlights magenta.
            planes_clip_matrix3x3(p0, p1, p2, n, camera_white[0], camera_white[1], camera_white[2],
                                  m3);
          }
          const std::size_t at = std::size_t(y0 + r) * ow + x0;
          for (int p = 0; p < 3; ++p) row_float_to_half(tp[p] + r * tile_columns, out[p] + at, n);
        }
      }
    }
  }
}

}  // namespace img
