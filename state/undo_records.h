// The undo records of the mode changes, brush strokes, canvas clearing, layer deletion and
// crop drags. Each toggles between undo and redo, except the deletion record, which its
// undo uses up.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/image.h"
#include "layers/track_info.h"
#include "state/undo.h"

// One mode of a layer, read and written through the layer's own setter.
struct alpha_mode_field {
  static constexpr const char* caption = "alpha_mode_change";
  static std::int32_t get(const track_info& l) { return static_cast<std::int32_t>(l.alpha_mode); }
  static void set(track_info& l, std::int32_t v) { l.set_alpha_mode(v); }
};
struct blend_mode_field {
  static constexpr const char* caption = "blend_mode_change";
  static std::int32_t get(const track_info& l) { return static_cast<std::int32_t>(l.blend_mode); }
  static void set(track_info& l, std::int32_t v) { l.set_blend_mode(v); }
};
struct depth_mode_field {
  static constexpr const char* caption = "depth_mode_change";
  static std::int32_t get(const track_info& l) { return static_cast<std::int32_t>(l.depth_mode); }
  static void set(track_info& l, std::int32_t v) { l.set_depth_mode(v); }
};

// One mode set on several layers. Layers whose mode was changed by hand since are left
// alone; the record applies while at least one listed layer still has the expected mode.
template <class Field>
class undo_mode_change final : public undo_action {
 public:
  // old_modes: each changed layer's id and its mode before the change.
  undo_mode_change(std::map<std::int32_t, std::int32_t> old_modes, std::int32_t new_mode)
      : old_modes_(std::move(old_modes)), new_mode_(new_mode) {}

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

 private:
  std::map<std::int32_t, std::int32_t> old_modes_;
  std::int32_t new_mode_;
  bool undone_ = false;
};

using undo_alpha_mode_change = undo_mode_change<alpha_mode_field>;
using undo_blend_mode_change = undo_mode_change<blend_mode_field>;
using undo_depth_mode_change = undo_mode_change<depth_mode_field>;

// A brush stroke on the canvas of the frame shown at time t of the selected layer.
class undo_brush_stroke final : public undo_action {
 public:
  // had_canvas: whether that frame had a canvas before the stroke; canvas: its pixels then.
  undo_brush_stroke(std::int32_t layer_id, double t, bool had_canvas, const img::image& canvas);

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

 private:
  bool undone_ = false;
  std::int32_t layer_id_;
  double time_;
  bool had_canvas_;
  img::image canvas_;
};

// The clearing of the canvas of the frame shown at time t.
class undo_clear_canvas final : public undo_action {
 public:
  undo_clear_canvas(std::int32_t layer_id, double t, const img::image& canvas);

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

 private:
  bool undone_ = false;
  std::int32_t layer_id_;
  double time_;
  img::image canvas_;
};

// Layers deleted from the stack, brought back at their indices and selected; used up by
// its undo (there is no redo).
class undo_delete_layer final : public undo_action {
 public:
  // count: the layer count after the deletion; selection: the deleted indices; layers: the
  // deleted layers in ascending index order. The copies keep no pictures, frame states or
  // open movie, camera or capture source; a sound held in memory (a wave or embedded-audio
  // layer) stays, since nothing could read it back.
  undo_delete_layer(std::size_t count, const std::set<std::int32_t>& selection,
                    const std::vector<track_info>& layers);

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

  std::size_t layer_count() const { return count_; }
  const std::vector<std::int32_t>& indices() const { return indices_; }
  const std::vector<track_info>& layers() const { return layers_; }

 private:
  std::uint64_t count_;
  std::vector<std::int32_t> indices_;
  std::vector<track_info> layers_;
};

// A crop rectangle moved or resized in the viewer.
class undo_layer_move_crop final : public undo_action {
 public:
  struct rect {
    std::int32_t x = 0, y = 0;           // centre
    std::int32_t width = 0, height = 0;  // size
    friend bool operator==(const rect&, const rect&) = default;
  };
  undo_layer_move_crop(std::int32_t layer_id, rect before, rect after)
      : layer_id_(layer_id), before_(before), after_(after) {}

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

 private:
  bool undone_ = false;
  std::int32_t layer_id_;
  rect before_;
  rect after_;
};
