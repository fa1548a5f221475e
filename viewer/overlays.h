// The viewer's guides over and behind the composed frame: the mask frame and darkening, the
// title-safe and action-safe frames, the grid, the selected layers' frames, handles and
// labels, the pan marker, and the rectangle painters they and the composition use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "color/geometry.h"
#include "foundation/color.h"
#include "foundation/image.h"
#include "viewer/compose_state.h"
#include "viewer/viewer_state.h"

namespace vkr {

namespace overlay_colors {
inline constexpr lib::color mask_frame{255, 4, 24, 37};
inline constexpr lib::color mask_darkening{255, 76, 76, 76};  // a multiplier, alpha unused
inline constexpr lib::color safe_area_blue{255, 58, 107, 139};
inline constexpr lib::color safe_area_orange{255, 251, 174, 23};
inline constexpr lib::color grid{64, 54, 102, 162};
inline constexpr lib::color selection{255, 107, 193, 249};
inline constexpr lib::color selection_shade{255, 11, 35, 54};
inline constexpr lib::color pan_fill{153, 13, 50, 78};
inline constexpr lib::color pan_lines{255, 150, 213, 255};
}  // namespace overlay_colors

// Rectangle painters: each clips to the image, does nothing on an empty rectangle and runs
// its rows in parallel from 4096 pixels.
// B, G, R set to the colour's components; a component of 0 leaves its plane as it is.
void fill_rect_bgr(img::image& image, math::rect r, lib::color c);
// B, G, R multiplied by the colour's components / 255.
void scale_rect(img::image& image, math::rect r, lib::color c);
// The colour blended in only where the picture is transparent (by 255 - A).
void draw_color_behind(img::image& image, math::rect r, lib::color c);

// Lines of one pixel blended by the colour's alpha, each cut to clip.
void draw_frame_rect(img::image& image, math::rect r, math::rect clip, lib::color c);
void draw_corner_marks(img::image& image, math::rect r, int length, lib::color c, math::rect clip);
// Every second pixel from x0 (y0) below x1 (y1), opaque; a start left of (above) the image
// keeps its phase.
void draw_dotted_hline(img::image& image, std::int64_t x0, std::int64_t x1, std::int32_t y,
                       lib::color c);
void draw_dotted_vline(img::image& image, std::int32_t x, std::int64_t y0, std::int64_t y1,
                       lib::color c);

// Where the composition is drawn: the crop mask, 90 % of it for the crop-safe mask, else
// the whole image; clamped to the image.
math::rect compute_mask_clip(const img::image& image, const viewer_state& state);
void draw_mask_overlay(img::image& canvas, math::point2<int> center, const viewer_state& state);

// The frames and marks of a safe area of w x h centred on c.
struct safe_area_layout {
  int k = 0;       // the size step: the larger of w/20 + 1 and h/20 + 1
  int cross = 0;   // length of the centre cross's bars
  int tick = 0;    // how far the ticks reach inside the title-safe frame
  int corner = 0;  // length of the corner marks
  math::rect title, action, marks;
};
safe_area_layout layout_safe_area(math::point2<int> c, int w, int h);
void draw_safe_area(img::image& image, math::point2<int> c, int w, int h, lib::color colour,
                    bool corner_marks, math::rect clip);

// Lines every 96 composition pixels from the composition's centre, behind the picture; none
// along an axis whose spacing on screen is below 4 pixels.
void draw_grid(img::image& canvas, const viewer_state& state);

// The selected layers' frames, handles, crop outlines and labels.
void draw_layer_frames(img::image& canvas, viewer_state& state);
void draw_layer_frame(img::image& canvas, viewer_state& state, std::int32_t index);
// The name label of a selected layer: name, size, pixel aspect and scale.
std::string layer_frame_label(const track_info& layer, std::int32_t res, bool caching_off);

// The composition's centre marked, with the rounded pan in a tooltip box.
void draw_pan_marker(img::image& canvas, const viewer_state& state);

// The painters the composition calls, over the viewer's state; the about box is drawn by
// the hook given (none: nothing).
class overlay_painters final : public compose_painters {
 public:
  using about_box_hook = std::function<void(img::image&, int)>;
  explicit overlay_painters(const viewer_state& state, about_box_hook about = {})
      : state_(state), about_(std::move(about)) {}

  // The state given at construction holds, whatever state the composition passes.
  math::rect mask_clip(const img::image& image, const compose_state&) const override;
  void frame_rect(img::image& image, math::rect r, lib::color c, math::rect clip) const override;
  void safe_area(img::image& image, math::point2<int> center, int width, int height, lib::color c,
                 bool corner_marks, math::rect clip) const override;
  void about_box(img::image& image, int variant) const override;
  void grid(img::image& image, const compose_state&) const override;

 private:
  const viewer_state& state_;
  about_box_hook about_;
};

}  // namespace vkr
