// The player state behind the viewer's interface.
#include "viewer/state_view.h"

#include <algorithm>
#include <limits>

#include "foundation/saturate.h"
#include "viewer/view_geometry.h"

namespace vkr {

namespace {

// Answers the viewer's queries from the player state, narrowing sizes and indices to 32 bits by
// saturation so that a large value cannot wrap to a negative one.
std::int32_t to_index(std::size_t i) { return lib::saturate_int32(i); }

}  // namespace

std::int32_t state_view::layer_count() const { return to_index(s_.layer_count()); }

std::int32_t state_view::index_of_layer_id(std::int32_t id) const {
  return to_index(s_.index_of_layer_id(id));
}

std::int32_t state_view::selected_layer_index() const {
  return to_index(s_.selected_layer_index());
}

math::point2<int> state_view::image_to_view(math::point2<int> p) const {
  return vkr::image_to_view(s_.pan(), s_.zoom(), s_.vertical_zoom(), p);
}

std::vector<std::int32_t> state_view::selected_layers() const {
  std::vector<std::int32_t> out;
  const std::int32_t n = layer_count();
  // The selection may name indices outside the layer list; they are dropped here.
  for (const std::int32_t i : s_.selection())  // a set: ascending
    if (i >= 0 && i < n) out.push_back(i);
  return out;
}

math::point2<int> state_view::pan_rounded() const {
  const math::point2<double> p = s_.pan();
  // A pan that is not a number becomes 0 and a huge one stops at view_limit, so the conversion to
  // int is defined.
  return {round_to_view(p.x), round_to_view(p.y)};
}

}  // namespace vkr
