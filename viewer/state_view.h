// The player state as the viewer reads it: vkr::state behind viewer_state.
#pragma once

#include "state/state.h"
#include "viewer/viewer_state.h"

namespace vkr {

class state_view final : public viewer_state {
 public:
  explicit state_view(state& s) : s_(s) {}

  double display_frame() const override { return s_.display_frame(); }
  std::int32_t cache_resolution() const override { return s_.cache_resolution(); }
  bool caching_disabled() const override { return s_.caching_disabled(); }

  std::int32_t layer_count() const override;
  track_info& layer(std::int32_t index) override { return s_.layer_at(std::size_t(index)); }
  std::int32_t index_of_layer_id(std::int32_t id) const override;
  double zoom_x() const override { return s_.zoom(); }
  double zoom_y() const override { return s_.vertical_zoom(); }
  math::point2<int> image_to_view(math::point2<int> p) const override;
  std::int32_t back_color_type() const override { return s_.back_color_index(); }
  // The state answers its custom colour for the custom choice and black for values out of
  // range, which is what the composition shows for both.
  lib::color custom_back_color() const override { return s_.back_color(); }
  std::int32_t stereo_eye() const override { return s_.stereo_eye(); }
  bool switch_views() const override { return s_.switch_views(); }
  std::int32_t stereo_view() const override { return s_.stereo_view(); }
  std::int32_t view_type() const override { return s_.view_type(); }
  std::int32_t selected_layer_index() const override;
  bool ext_output_active() const override { return s_.ext_output_active(); }
  bool grid_on() const override { return s_.grid_visible(); }
  std::int32_t frame_base() const override { return s_.frame_base(); }
  // The state keeps the rate x 100.
  double fps() const override { return s_.fps() / 100.0; }

  std::int32_t mask_type() const override { return s_.mask_type(); }
  std::int32_t safe_area_type() const override { return s_.safe_area_type(); }
  bool mask_transforms_enabled() const override { return s_.mask_transforms_enabled(); }
  math::point2<int> mask_size() const override { return s_.mask_size(); }
  std::vector<std::int32_t> selected_layers() const override;
  math::point2<int> pan_rounded() const override;
  bool infobar_visible() const override { return s_.infobar_visible(); }

 private:
  state& s_;
};

}  // namespace vkr
