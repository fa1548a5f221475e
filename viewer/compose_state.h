// What the frame composition reads of the player state, and the overlay painters it calls;
// the player state and the overlay painters implement these, the tests use fakes.
#pragma once

#include <cstdint>

#include "color/geometry.h"
#include "foundation/color.h"
#include "foundation/image.h"
#include "layers/layer_state.h"
#include "layers/track_info.h"

namespace vkr {

class compose_state : public layer_state {
 public:
  // The layer stack, 0 the top layer and layer_count() - 1 the bottom one.
  virtual std::int32_t layer_count() const = 0;
  virtual track_info& layer(std::int32_t index) = 0;
  // layer_count() when no layer has the id.
  virtual std::int32_t index_of_layer_id(std::int32_t id) const = 0;
  // The picture of layer index at composition time t; null when there is none.
  virtual const img::image* frame_image(std::int32_t index, double t) {
    return layer(index).frame_image(t, cache_resolution(), caching_disabled(), *this);
  }
  // Display scales: zoom / 100, horizontally times the pixel aspect when it is corrected.
  virtual double zoom_x() const = 0;
  virtual double zoom_y() const = 0;
  // Window offset from the viewer's centre of a composition point (pan and zoom applied).
  virtual math::point2<int> image_to_view(math::point2<int> p) const = 0;
  // 0 black .. 5 white, 6 transparent, 7 custom.
  virtual std::int32_t back_color_type() const = 0;
  virtual lib::color custom_back_color() const = 0;
  // 0 left eye, 1 right eye, 2 both eyes combined by stereo_view().
  virtual std::int32_t stereo_eye() const = 0;
  virtual bool switch_views() const = 0;
  // 0 anaglyph, 1 interlaced, 2 checkerboard, 3 green-magenta anaglyph.
  virtual std::int32_t stereo_view() const = 0;
  virtual std::int32_t view_type() const = 0;  // the channel view, 9 everything
  // layer_count() unless exactly one layer is selected.
  virtual std::int32_t selected_layer_index() const = 0;
  virtual bool ext_output_active() const = 0;
  virtual bool grid_on() const = 0;
  virtual std::int32_t frame_base() const = 0;
  virtual double fps() const = 0;
};

// The painters of the overlays and of the about box that the composition calls.
class compose_painters {
 public:
  virtual ~compose_painters() = default;
  // The drawing rectangle: the crop mask (90 % of it for the crop-safe mask) or the whole image.
  virtual math::rect mask_clip(const img::image& image, const compose_state&) const {
    return {0, 0, image.width, image.height};
  }
  // A 1-pixel frame in colour around r, inside clip.
  virtual void frame_rect(img::image& image, math::rect r, lib::color c, math::rect clip) const;
  virtual void safe_area(img::image&, math::point2<int> /*center*/, int /*width*/, int /*height*/,
                         lib::color, bool /*corner_marks*/, math::rect /*clip*/) const {}
  // Fills a 320 x 240 "BGRA" picture; variant 1 while an external output is active.
  virtual void about_box(img::image&, int /*variant*/) const {}
  virtual void grid(img::image&, const compose_state&) const {}
};

}  // namespace vkr
