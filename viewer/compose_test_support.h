// A player state and overlay painters for the composition tests: layers with pictures
// handed out by the test, fetches counted.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <string_view>
#include <vector>

#include "viewer/frame_output.h"
#include "viewer/view_geometry.h"
#include "viewer/viewer_state.h"

namespace vkr::test {

class fake_compose_state : public viewer_state {
 public:
  std::deque<track_info> layers;                // 0 the top
  std::map<std::int32_t, img::image> pictures;  // by layer index
  std::map<std::int32_t, int> fetches;
  double frame = 0, zx = 1, zy = 1;
  math::point2<int> pan{};
  std::int32_t back = 0, eye = 0, view = 9, stereo = 0, selected = -1;
  bool switched = false, grid = false;
  lib::color custom{255, 54, 58, 69};
  // The viewer's own: mask and safe area as shown, the selection when several are selected.
  std::int32_t mask = 0, safe = 0;
  bool mask_follows = false, infobar = false, output_active = false;
  math::point2<int> mask_sz{720, 576};
  std::vector<std::int32_t> selection;

  // A layer on top of the others, visible at the composition centre.
  track_info& add_layer(img::image picture, int position_x = 0, int position_y = 0) {
    std::map<std::int32_t, img::image> moved;
    for (auto& [i, p] : pictures) moved[i + 1] = std::move(p);
    pictures = std::move(moved);
    layers.emplace_front();
    track_info& l = layers.front();
    l.visible = true;
    l.position_x = position_x;
    l.position_y = position_y;
    l.width = picture.width;
    l.height = picture.height;
    pictures[0] = std::move(picture);
    return l;
  }

  double display_frame() const override { return frame; }
  std::int32_t cache_resolution() const override { return 0; }
  bool caching_disabled() const override { return false; }
  std::int32_t layer_count() const override { return std::int32_t(layers.size()); }
  track_info& layer(std::int32_t i) override { return layers[std::size_t(i)]; }
  std::int32_t index_of_layer_id(std::int32_t id) const override {
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (id && layers[i].id == id) return std::int32_t(i);
    return layer_count();
  }
  const img::image* frame_image(std::int32_t i, double) override {
    ++fetches[i];
    auto p = pictures.find(i);
    return p == pictures.end() ? nullptr : &p->second;
  }
  double zoom_x() const override { return zx; }
  double zoom_y() const override { return zy; }
  math::point2<int> image_to_view(math::point2<int> p) const override {
    return vkr::image_to_view({double(pan.x), double(pan.y)}, zx, zy, p);
  }
  std::int32_t back_color_type() const override { return back; }
  lib::color custom_back_color() const override { return custom; }
  std::int32_t stereo_eye() const override { return eye; }
  bool switch_views() const override { return switched; }
  std::int32_t stereo_view() const override { return stereo; }
  std::int32_t view_type() const override { return view; }
  std::int32_t selected_layer_index() const override {
    return selected < 0 ? layer_count() : selected;
  }
  bool ext_output_active() const override { return output_active; }
  bool grid_on() const override { return grid; }
  std::int32_t frame_base() const override { return 0; }
  double fps() const override { return 25; }

  std::int32_t mask_type() const override { return mask; }
  std::int32_t safe_area_type() const override { return safe; }
  bool mask_transforms_enabled() const override { return mask_follows; }
  math::point2<int> mask_size() const override { return mask_sz; }
  std::vector<std::int32_t> selected_layers() const override {
    if (!selection.empty() || selected < 0) return selection;
    return {selected};
  }
  math::point2<int> pan_rounded() const override { return pan; }
  bool infobar_visible() const override { return infobar; }
};

// Painters with a drawing rectangle set by the test and an about box of one colour.
class fake_painters : public compose_painters {
 public:
  math::rect clip{0, 0, 1 << 20, 1 << 20};
  math::rect mask_clip(const img::image& image, const compose_state&) const override {
    return {std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, image.width),
            std::min(clip.y1, image.height)};
  }
  void about_box(img::image& about, int) const override { about.fill_bgra(40, 40, 40, 255); }
};

// An external output of a set frame size that keeps a copy of every frame handed to it.
class fake_frame_output : public frame_output {
 public:
  bool on = false;
  math::point2<int> size{};
  std::vector<img::image> frames;
  bool running() const override { return on; }
  math::point2<int> frame_size() const override { return size; }
  void send(const img::image& frame) override { frames.push_back(frame); }
};

// A picture of the letters with every plane filled from values (one per plane, per pixel
// when values holds width x height entries for that plane).
inline img::image picture(std::string_view letters, int w, int h,
                          const std::vector<std::vector<std::uint8_t>>& values) {
  img::image p(letters, 8, w, h);
  p.center[0] = w / 2;
  p.center[1] = h / 2;
  for (std::size_t i = 0; i < values.size() && i < letters.size(); ++i) {
    const auto& v = values[i];
    if (v.empty()) continue;
    for (std::size_t k = 0; k < p.planes[i].size(); ++k)
      p.planes[i][k] = v.size() == 1 ? v[0] : v[k % v.size()];
  }
  return p;
}

// A "BGRAZ" canvas of w x h.
inline img::image canvas(int w, int h) { return img::image("BGRAZ", 8, w, h); }

inline std::vector<std::uint8_t> row(const img::image& p, int plane, int y) {
  const auto* r = p.planes[std::size_t(plane)].data() + std::size_t(y) * std::size_t(p.width);
  return {r, r + p.width};
}

}  // namespace vkr::test
