// The mask picture: the player state seen at 100 % without pan, composed once.
#include "viewer/mask_picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "foundation/alpha_tables.h"
#include "viewer/frame_composer.h"
#include "viewer/state_view.h"

namespace vkr {

namespace {

// Beyond this the five composition planes alone would take gigabytes.
constexpr std::int64_t largest_mask_area = std::int64_t(1) << 28;

// The state as the mask sees it: composition pixels one to one, the composition centre at
// the picture's centre, no grid, and black behind a transparent background, which the
// alpha then carries.
class mask_view final : public compose_state {
 public:
  // Keeps only a reference, so a view must not outlive the state it wraps. Whatever is not fixed
  // below is read from that state at the moment of the call.
  explicit mask_view(compose_state& s) : s_(s) {}

  double display_frame() const override { return s_.display_frame(); }
  std::int32_t cache_resolution() const override { return s_.cache_resolution(); }
  bool caching_disabled() const override { return s_.caching_disabled(); }
  std::int32_t layer_count() const override { return s_.layer_count(); }
  track_info& layer(std::int32_t index) override { return s_.layer(index); }
  std::int32_t index_of_layer_id(std::int32_t id) const override {
    return s_.index_of_layer_id(id);
  }
  const img::image* frame_image(std::int32_t index, double t) override {
    return s_.frame_image(index, t);
  }
  double zoom_x() const override { return 1; }
  double zoom_y() const override { return 1; }
  // Identity mapping drops the viewer's pan and zoom. A layer 40 wide and 5 to the right in a mask
  // 80 wide then starts at column 80/2 - 40/2 + 5 = 25.
  math::point2<int> image_to_view(math::point2<int> p) const override { return p; }
  // Type 6 is answered as 0, so the composer draws no checkerboard into the colour planes; other
  // types pass through.
  std::int32_t back_color_type() const override { return transparent() ? 0 : s_.back_color_type(); }
  lib::color custom_back_color() const override { return s_.custom_back_color(); }
  std::int32_t stereo_eye() const override { return s_.stereo_eye(); }
  bool switch_views() const override { return s_.switch_views(); }
  std::int32_t stereo_view() const override { return s_.stereo_view(); }
  std::int32_t view_type() const override { return s_.view_type(); }
  // One past the last valid index, so no layer counts as selected.
  std::int32_t selected_layer_index() const override { return s_.layer_count(); }
  bool ext_output_active() const override { return s_.ext_output_active(); }
  bool grid_on() const override { return false; }
  std::int32_t frame_base() const override { return s_.frame_base(); }
  double fps() const override { return s_.fps(); }

  // Asks the wrapped state: the override above would answer 0 here and the transparency would be
  // lost.
  bool transparent() const { return s_.back_color_type() == 6; }

 private:
  compose_state& s_;
};

}  // namespace

// Composes into a working image first and only then creates picture, so a refusal by the checks
// leaves the caller's picture as it was.
bool compose_mask_picture(viewer_state& s, double t, img::image& picture, std::string& why) {
  if (s.layer_count() <= 0) {
    why = "The composition has no layers: nothing is composed inside the mask";
    return false;
  }
  const math::point2<int> size = s.mask_size();
  const auto too_large = [&] {
    why = "The mask size " + std::to_string(size.x) + " x " + std::to_string(size.y) +
          " is too large to compose";
    return false;
  };
  // Comes before the area check because two negative sides would multiply to a positive area.
  if (size.x <= 0 || size.y <= 0) {
    why = "The mask has no size";
    return false;
  }
  // Widened before multiplying: 65536 x 32768 is 2^31, which overflows 32 bits. 16384 x 16384 is
  // exactly the limit and still passes.
  if (std::int64_t(size.x) * size.y > largest_mask_area) return too_large();
  mask_view view(s);
  const compose_painters plain;  // the whole picture is drawn, no overlays
  img::image composed;
  try {
    composed.create("BGRAZ", 8, size.x, size.y);
    frame_composer(view, plain).render_composition(composed, t);
    picture.create(view.transparent() ? "BGRA" : "BGR", 8, size.x, size.y);
  } catch (const std::bad_alloc&) {
    // Either allocation may fail even below the area limit; the caller then gets the same message.
    // Other exceptions pass through.
    return too_large();
  } catch (const std::length_error&) {
    return too_large();
  }

  const bool alpha = view.transparent();
  const std::size_t n = std::size_t(size.x) * std::size_t(size.y);
  if (!alpha) {
    for (int c = 0; c < 3; ++c)
      std::copy_n(composed.planes[c].begin(), n, picture.planes[c].begin());
  } else {
    // The composition is premultiplied; picture files hold straight colour.
    const auto& a = composed.planes[3];
    // The table entry for the pixel's alpha and the shift by 8 stand in for a division by alpha.
    // The cap at 255 is needed because the cast to eight bits would turn 256 into 0.
    for (int c = 0; c < 3; ++c)
      for (std::size_t i = 0; i < n; ++i)
        picture.planes[c][i] = std::uint8_t(std::min<std::int32_t>(
            255, (composed.planes[c][i] * img::alpha_reciprocal_table[a[i]]) >> 8));
    std::copy_n(a.begin(), n, picture.planes[3].begin());
  }
  // The frame's number and timing do not come with the planes, so they are carried over
  // separately.
  picture.frame_number = composed.frame_number;
  picture.timecode = composed.timecode;
  picture.rate_numerator = composed.rate_numerator;
  picture.rate_denominator = composed.rate_denominator;
  return true;
}

bool compose_mask_picture(state& s, double t, img::image& picture, std::string& why) {
  state_view view(s);
  return compose_mask_picture(view, t, picture, why);
}

}  // namespace vkr
