// What the viewer's paint pipeline and overlays read of the player state beyond the
// composition: the mask and safe areas, the selection, the pan and the info bar.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/compose_state.h"

namespace vkr {

class viewer_state : public compose_state {
 public:
  // 0 none, 1 transparent, 2 crop, 3 crop safe; 0 while the mask overlay is hidden.
  virtual std::int32_t mask_type() const = 0;
  // 0 none, 1 blue, 2 orange; 0 while the mask overlay is hidden.
  virtual std::int32_t safe_area_type() const = 0;
  virtual bool mask_transforms_enabled() const = 0;
  virtual math::point2<int> mask_size() const = 0;
  // Selected layer indices, ascending.
  virtual std::vector<std::int32_t> selected_layers() const = 0;
  // The pan in composition pixels, each axis rounded half away from zero.
  virtual math::point2<int> pan_rounded() const = 0;
  // The info bar setting (its full-screen variant in full screen).
  virtual bool infobar_visible() const = 0;

  // The mask size on screen: scaled by pan and zoom when mask transforms are enabled.
  math::point2<int> displayed_mask_size() const;
  // Where the composition's centre (0, 0) lies in a view of width x height.
  math::point2<int> composition_center(int width, int height) const;
  // Where the mask is centred: the view's centre, moved with the composition when mask
  // transforms are enabled.
  math::point2<int> mask_center(int width, int height) const;
};

}  // namespace vkr
