// From the stored raw samples to the linear camera image.
#include "formats/dng/negative.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/dng/dng_error.h"
#include "formats/dng/opcodes.h"
#include "formats/dng/raw_reader.h"

namespace img::dng {

namespace {

planar_image linearize(const raw_ifd& r, const planar_image& s1) {
  const std::uint32_t w = r.active_width(), h = r.active_height();
  planar_image out(w, h, r.samples);
  const bool is_float = r.sample_format == sample_format_float;
  const std::vector<std::uint16_t>& table = r.linearization;
  const double max_dh = r.black_delta_h.empty()
                            ? 0
                            : *std::max_element(r.black_delta_h.begin(), r.black_delta_h.end());
  const double max_dv = r.black_delta_v.empty()
                            ? 0
                            : *std::max_element(r.black_delta_v.begin(), r.black_delta_v.end());
  for (std::uint32_t s = 0; s < r.samples; ++s) {
    double max_black = 0;
    for (std::size_t i = s; i < r.black_level.size(); i += r.samples)
      max_black = std::max(max_black, r.black_level[i]);
    // The scale maps the white level onto 1 above the largest black level.
    const double range = r.white_level[s] - (max_black + max_dh + max_dv);
    if (!(range > 0)) bad_format("white level not above black level");
    const double scale = 1.0 / range;
#pragma omp parallel for schedule(static) if (out.plane_size() >= parallel_min_samples)
    for (std::uint32_t y = 0; y < h; ++y) {
      const float* src = s1.row(s, r.active[0] + y) + r.active[1];
      float* dst = out.row(s, y);
      const double dv = r.black_delta_v.empty() ? 0 : r.black_delta_v[y];
      const double* black_row =
          r.black_level.data() + std::size_t(y % r.black_rows) * r.black_cols * r.samples;
      for (std::uint32_t x = 0; x < w; ++x) {
        double v = src[x];
        if (!table.empty()) v = table[std::size_t(std::clamp(v, 0.0, double(table.size() - 1)))];
        const double black = black_row[(x % r.black_cols) * r.samples + s] + dv +
                             (r.black_delta_h.empty() ? 0 : r.black_delta_h[x]);
        v = (v - black) * scale;
        if (!is_float) v = std::clamp(v, 0.0, 1.0);
        dst[x] = float(v);
      }
    }
  }
  return out;
}

// A repeating pattern of rows x cols cells (of per values each) as seen from
// a corner moved down by dy and right by dx.
template <class T>
std::vector<T> shifted_pattern(const std::vector<T>& p, std::uint32_t rows, std::uint32_t cols,
                               std::uint32_t per, std::uint32_t dy, std::uint32_t dx) {
  std::vector<T> out(p.size());
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < cols; ++x)
      for (std::uint32_t k = 0; k < per; ++k)
        out[(y * cols + x) * per + k] = p[(((y + dy) % rows) * cols + (x + dx) % cols) * per + k];
  return out;
}

// After list 1 cut the raw image to width x height at offset o: the active
// area is taken in the cut image's coordinates, clipped to it, and the
// patterns that start at its corner follow the pixels they belong to.
void follow_raw_trim(raw_ifd& r, trim_offset o, std::uint32_t width, std::uint32_t height) {
  r.width = width;
  r.height = height;
  r.active[2] = std::min(r.active[2], height);
  r.active[3] = std::min(r.active[3], width);
  if (r.active[0] >= r.active[2] || r.active[1] >= r.active[3])
    bad_format("trim bounds outside the active area");
  if (r.cfa_rows)
    r.cfa_pattern = shifted_pattern(r.cfa_pattern, r.cfa_rows, r.cfa_cols, 1, o.top % r.cfa_rows,
                                    o.left % r.cfa_cols);
  r.black_level = shifted_pattern(r.black_level, r.black_rows, r.black_cols, r.samples,
                                  o.top % r.black_rows, o.left % r.black_cols);
}

}  // namespace

orientation orientation_for_tiff(std::uint32_t value) {
  switch (value) {
    case 2:
      return {false, true, false};
    case 3:
      return {false, true, true};
    case 4:
      return {false, false, true};
    case 5:
      return {true, false, false};
    case 6:
      return {true, true, false};
    case 7:
      return {true, true, true};
    case 8:
      return {true, false, true};
    default:
      return {};
  }
}

planar_image demosaic(const planar_image& cfa, std::uint32_t colours, std::uint32_t pr,
                      std::uint32_t pc, const std::uint8_t* pattern) {
  const std::uint32_t w = cfa.width, h = cfa.height;
  planar_image out(w, h, colours);
  auto colour_at = [&](std::int64_t y, std::int64_t x) { return pattern[(y % pr) * pc + x % pc]; };
  // For each phase of the pattern and each colour: the offsets of the nearest
  // pixels of that colour (3x3 first, 5x5 when the 3x3 has none).
  struct offsets {
    std::vector<std::pair<int, int>> at;
  };
  std::vector<offsets> table(std::size_t(pr) * pc * colours);
  for (std::uint32_t py = 0; py < pr; ++py)
    for (std::uint32_t px = 0; px < pc; ++px)
      for (std::uint32_t c = 0; c < colours; ++c) {
        auto& o = table[(py * pc + px) * colours + c].at;
        // Phases taken far from the origin so that the modulo stays positive.
        const std::int64_t by = std::int64_t(pr) * 16 + py, bx = std::int64_t(pc) * 16 + px;
        for (int radius = 0; radius <= 2 && o.empty(); ++radius)
          for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
              if (std::max(std::abs(dy), std::abs(dx)) == radius &&
                  colour_at(by + dy, bx + dx) == c)
                o.emplace_back(dy, dx);
      }
  for (std::uint32_t c = 0; c < colours; ++c) {
#pragma omp parallel for schedule(static) if (out.plane_size() >= parallel_min_samples)
    for (std::uint32_t y = 0; y < h; ++y) {
      float* dst = out.row(c, y);
      for (std::uint32_t x = 0; x < w; ++x) {
        const auto& o = table[((y % pr) * pc + x % pc) * colours + c].at;
        float sum = 0;
        int n = 0;
        for (const auto& [dy, dx] : o) {
          const std::int64_t yy = std::int64_t(y) + dy, xx = std::int64_t(x) + dx;
          if (yy < 0 || xx < 0 || yy >= h || xx >= w) continue;
          sum += cfa.row(0, std::uint32_t(yy))[xx];
          ++n;
        }
        dst[x] = n ? sum / float(n) : 0.0f;
      }
    }
  }
  return out;
}

negative::negative(const dng_info& info) : info_(info), main_(info.main) {
  raw_ifd& r = main_;
  const std::uint32_t channels = info.profile.channels;
  if (channels != 1 && channels != 3)
    fail(error_code::not_yet_implemented, "only one or three colour channels");
  if (r.photometric == photometric_linear_raw && r.samples != channels)
    fail(error_code::not_yet_implemented, "linear raw with extra samples");
  planar_image s1 = read_stage1(info);
  validate_raw_digest(info, s1);

  const bool is_float = r.sample_format == sample_format_float;
  opcode_context c1;
  c1.max_value = is_float ? std::numeric_limits<float>::infinity() : 65535.0f;
  c1.delta_scale = is_float ? 1.0f : 65535.0f;
  if (r.photometric == photometric_cfa) {
    c1.cfa_rows = r.cfa_rows;
    c1.cfa_cols = r.cfa_cols;
    c1.cfa_pattern = r.cfa_pattern.data();
    c1.cfa_top = r.active[0];
    c1.cfa_left = r.active[1];
  }
  const trim_offset raw_cut = apply_opcodes(r.opcodes[0], s1, c1);
  if (s1.width != r.width || s1.height != r.height)
    follow_raw_trim(r, raw_cut, s1.width, s1.height);

  planar_image s2 = linearize(r, s1);
  s1 = planar_image();
  opcode_context c2 = c1;
  c2.cfa_pattern = r.photometric == photometric_cfa ? r.cfa_pattern.data() : nullptr;
  c2.cfa_top = c2.cfa_left = 0;
  c2.max_value = is_float ? std::numeric_limits<float>::infinity() : 1.0f;
  c2.delta_scale = 1.0f;
  const trim_offset linear_cut = apply_opcodes(r.opcodes[1], s2, c2);

  if (r.photometric == photometric_cfa) {
    // A cut of the mosaic moves its pattern's phase.
    const std::vector<std::uint8_t> pattern =
        shifted_pattern(r.cfa_pattern, r.cfa_rows, r.cfa_cols, 1, linear_cut.top % r.cfa_rows,
                        linear_cut.left % r.cfa_cols);
    stage3_ = demosaic(s2, channels, r.cfa_rows, r.cfa_cols, pattern.data());
  } else {
    stage3_ = std::move(s2);
  }
  opcode_context c3 = c2;
  c3.cfa_pattern = nullptr;
  apply_opcodes(r.opcodes[2], stage3_, c3);
}

crop_rect negative::default_crop_area() const {
  const raw_ifd& r = main_;
  // A crop that rounding or a trim pushes past the image slides back inside
  // it, and is cut only where the image is smaller than the crop.
  auto span = [](double origin, double size, std::uint32_t extent, std::uint32_t& lo,
                 std::uint32_t& hi) {
    const std::uint32_t length =
        std::min(extent, std::max<std::uint32_t>(1, std::uint32_t(std::lround(size))));
    lo = std::min(std::uint32_t(std::lround(origin)), extent - length);
    hi = lo + length;
  };
  crop_rect c;
  span(r.crop_origin_h, r.crop_size_h, stage3_.width, c.left, c.right);
  span(r.crop_origin_v, r.crop_size_v, stage3_.height, c.top, c.bottom);
  return c;
}

namespace {

std::uint32_t final_size(double v) {
  v += 0.5;
  if (!(v > 0)) return 0;
  // The final picture stays within the decoder's image size limits.
  if (v > double(1u << 17)) bad_format("default scale too large");
  return std::uint32_t(v);
}

}  // namespace

std::uint32_t negative::default_final_width() const {
  const raw_ifd& r = main_;
  return final_size(r.crop_size_h * r.scale_h);
}

std::uint32_t negative::default_final_height() const {
  const raw_ifd& r = main_;
  return final_size(r.scale_h * (r.crop_size_v * r.scale_v / r.scale_h));
}

}  // namespace img::dng
