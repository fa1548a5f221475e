// The layer stack and its selection: queries, selection commands, reordering, adding a
// layer (which fits the composition to a first layer), duplication and splitting,
// deleting every layer and starting a new composition.
#include <algorithm>
#include <utility>

#include "audio/output_ring.h"
#include "layers/layer_arith.h"
#include "state/state.h"

namespace vkr {

// An unknown id gives the layer count, the same "no layer" value that selected_layer_index uses;
// compare with it before indexing.
std::size_t state::index_of_layer_id(std::int32_t id) const {
  const auto it = std::find_if(layers_.begin(), layers_.end(),
                               [id](const track_info& l) { return l.id == id; });
  return static_cast<std::size_t>(it - layers_.begin());
}

// An empty selection and several selected layers both give the layer count, so the commands built
// on this treat the two alike.
std::size_t state::selected_layer_index() const {
  return selection_.size() == 1 ? static_cast<std::size_t>(*selection_.begin()) : layers_.size();
}

void state::select_layer(std::size_t i) {
  selection_.clear();
  if (i < layers_.size()) selection_.insert(static_cast<std::int32_t>(i));
}

void state::toggle_layer_selected(std::int32_t i) {
  if (!selection_.erase(i)) selection_.insert(i);
}

// The result has no gaps. From {1, 3}, k = 0 gives 0 to 3 and k = 4 gives 1 to 4; k = 2 lies
// inside, so the start stays and the end comes back to 2, giving {1, 2}.
void state::extend_selection_to(std::int32_t k) {
  if (selection_.empty()) {
    selection_.insert(k);
    return;
  }
  const std::int32_t first = *selection_.begin();
  const std::int32_t last = *selection_.rbegin();
  const std::int32_t a = k < first ? k : first;
  const std::int32_t b = k < first ? last : k;
  selection_.clear();
  for (std::int32_t i = a; i <= b; ++i) selection_.insert(i);
}

void state::select_previous_wrapping() {
  if (layers_.empty()) return;
  const std::size_t i = selected_layer_index();
  select_layer(i == layers_.size() || i == 0 ? layers_.size() - 1 : i - 1);
}

// Without a single selected layer, i is the count and the first layer is chosen. On an empty stack
// select_layer(0) just clears the selection.
void state::select_next_wrapping() {
  const std::size_t i = selected_layer_index();
  select_layer(i + 1 >= layers_.size() ? 0 : i + 1);
}

void state::move_layer(std::int32_t i, std::int32_t n) {
  const auto count = static_cast<std::int64_t>(layers_.size());
  // Summed in 64 bits, so a large n cannot overflow before the range check rejects it.
  const std::int64_t to = static_cast<std::int64_t>(i) + n;
  if (i < 0 || i >= count || to < 0 || to >= count) return;
  // Rotating the range keeps every record whole; the layers passed move by one.
  const auto at = layers_.begin();
  // Moving 1 by 3 in 0 1 2 3 4 rotates positions 1 to 4 and gives 0 2 3 4 1. With n = 0 nothing
  // moves, but the layer still becomes the selection.
  if (n > 0)
    std::rotate(at + i, at + i + 1, at + to + 1);
  else if (n < 0)
    std::rotate(at + to, at + i, at + i + 1);
  select_layer(static_cast<std::size_t>(to));
}

void state::layer_select_up() {
  const std::size_t i = selected_layer_index();
  if (i == layers_.size()) {
    if (!layers_.empty()) select_layer(layers_.size() - 1);
  } else if (i > 0) {
    select_layer(i - 1);
  }
}

void state::layer_select_down() {
  const std::size_t i = selected_layer_index();
  if (i == layers_.size())
    select_layer(0);
  else if (i + 1 < layers_.size())
    select_layer(i + 1);
}

void state::layer_select_first() { select_layer(0); }

void state::layer_select_last() {
  selection_.clear();
  if (!layers_.empty()) select_layer(layers_.size() - 1);
}

void state::layer_select_all() {
  selection_.clear();
  for (std::size_t i = 0; i < layers_.size(); ++i) selection_.insert(static_cast<std::int32_t>(i));
}

// Group 0 means no group. Once two or more members are selected, repeating the command does
// nothing, as it needs a single selected layer to start from.
void state::layer_select_group() {
  const std::size_t i = selected_layer_index();
  if (i == layers_.size()) return;
  const std::int32_t group = layers_[i].group_id;
  if (group == 0) return;
  selection_.clear();
  for (std::size_t j = 0; j < layers_.size(); ++j)
    if (layers_[j].group_id == group) selection_.insert(static_cast<std::int32_t>(j));
}

void state::layer_move_selected_up() {
  const std::size_t i = selected_layer_index();
  if (i == layers_.size() || i == 0) return;
  std::swap(layers_[i], layers_[i - 1]);
  select_layer(i - 1);
}

void state::layer_move_selected_down() {
  const std::size_t i = selected_layer_index();
  if (i == layers_.size() || i + 1 >= layers_.size()) return;
  std::swap(layers_[i], layers_[i + 1]);
  select_layer(i + 1);
}

void state::grow_rows() {
  if (layer_rows_shown_ < static_cast<std::int64_t>(layers_.size())) ++layer_rows_shown_;
}

// Runs after the layer is in the stack, since the rate is written to layers_.front(). A layer
// covering 40 to 100 gives length 100, work area 40 to 100 and the head at 40; one covering 0 to 5
// gets the minimum length of 10 but a work area ending at 5.
void state::fit_to_first_layer(const track_info& layer) {
  const std::int32_t e = layer.loop_end();
  const std::int32_t s = layer.start();
  length_ = std::max(e, 10);
  length_fixed_ = false;
  clamp_to_length();
  if (s >= length_ - 1) {
    work_area_in_ = length_ - 1;
    work_area_out_ = length_;
  } else {
    work_area_in_ = std::max(s, 0);
    if (work_area_out_ <= work_area_in_) work_area_out_ = work_area_in_ + 1;
  }
  // A layer that ends by frame 1, such as one from -50 to -30, has at most frame 0 to show, so the
  // work area becomes that one frame.
  if (e <= 1) {
    work_area_in_ = 0;
    work_area_out_ = 1;
  } else {
    work_area_out_ = std::min(e, length_);
    if (work_area_in_ >= work_area_out_) work_area_in_ = work_area_out_ - 1;
  }
  playing_ = false;
  current_frame_ = std::clamp(s, 0, length_);
  if (layer.native_rate != 0) {
    fps_ = layer.native_rate;
    layers_.front().rate = layer.native_rate;
  }
}

bool state::add_layer(const track_info& layer, bool apply_default_aspect) {
  layers_.insert(layers_.begin(), layer);
  track_info& l = layers_.front();
  if (apply_default_aspect) l.set_aspect(default_aspect_for_size(l.width, l.height));
  if (l.crop_width < 1) l.crop_width = std::max(l.width, 1);
  if (l.crop_height < 1) l.crop_height = std::max(l.height, 1);
  select_layer(0);
  grow_rows();
  const std::int32_t end = l.loop_end();
  // A fixed length skips the fit, and only a layer ending past it changes it: a fixed 50 with a
  // layer ending at 80 becomes 80 and is no longer fixed.
  if (layers_.size() == 1 && !length_fixed_) {
    fit_to_first_layer(l);
  } else if (end > length_) {
    length_ = std::max(end, 10);
    length_fixed_ = false;
    clamp_to_length();
  }
  // Comes after the fit so that the preload covers the new work area.
  if (automatic_preload_ && !disable_caching_)
    layer_ops_->preload(layers_.front(), false, work_area_in_, work_area_out_, parallel_preload_);
  if (layers_.front().has_audio() && !audio_output_present()) audio_output_open();
  return true;
}

// Inserting below the last selected index leaves the originals where they were, so the indices in
// the selection stay valid through the loop and the originals stay selected.
void state::layer_duplicate() {
  if (selection_.empty()) return;
  const std::size_t last = static_cast<std::size_t>(*selection_.rbegin());
  // From the largest index down, each copy inserted at last + 1 pushes the later ones down:
  // the copies stand in the order of their originals.
  for (auto it = selection_.rbegin(); it != selection_.rend(); ++it) {
    track_info copy = layers_[static_cast<std::size_t>(*it)];
    copy.renew_id();
    copy.free_images();
    copy.name += '\'';
    layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(copy));
    grow_rows();
  }
}

void state::split_layer_at(std::size_t i, std::int32_t f) {
  if (i >= layers_.size()) return;
  track_info copy = layers_[i];
  layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(i), std::move(copy));
  // Taken after the insertion, which may move the layers in memory and leave earlier references
  // dangling. The upper part at i keeps the id and starts at f; this lower one ends there.
  track_info& lower = layers_[i + 1];
  lower.set_out_frame(f);
  lower.renew_id();
  lower.free_images();
  layers_[i].set_in_frame(f);
  grow_rows();
}

// The index of the layer to split at frame f, or -1.
std::int32_t state::splittable_layer(std::int32_t f) const {
  if (layers_.empty()) return -1;
  // Strict at both ends, so neither part would be empty: a layer from 30 to 100 cannot be split at
  // 30.
  const auto spans = [f](const track_info& l) { return l.in_frame() < f && f < l.out_frame(); };
  const std::size_t sel = selected_layer_index();
  if (sel < layers_.size() && spans(layers_[sel])) return static_cast<std::int32_t>(sel);
  std::int32_t found = -1;
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    if (!spans(layers_[i])) continue;
    // A second candidate makes the choice ambiguous, so no layer is split.
    if (found >= 0) return -1;
    found = static_cast<std::int32_t>(i);
  }
  return found;
}

bool state::can_split_at_current_frame() const {
  return splittable_layer(layer_arith::truncate(current_frame_)) >= 0;
}

void state::layer_duplicate_and_split() {
  const std::int32_t f = layer_arith::truncate(current_frame_);
  const std::int32_t i = splittable_layer(f);
  if (i < 0) return;
  const auto index = static_cast<std::size_t>(i);
  if (selected_layer_index() != index) select_layer(index);
  split_layer_at(index, f);
}

void state::layer_delete_all() {
  layers_.clear();
  length_fixed_ = false;
  selection_.clear();
  layer_rows_shown_ = layer_rows_remembered_ = 0;
  services_->cache_clear();
}

// The length is kept but no longer fixed, so the next first layer fits it anew. Until then the
// work area covers all of it.
void state::new_composition() {
  layer_delete_all();
  pan_ = {0.0, 0.0};
  fps_ = std::max(default_cfps_, 1);
  zoom_percent_ = 100;
  back_color_index_ = default_back_color_;
  aspect_correction_ = false;
  playing_ = false;
  frame_base_ = default_frame_base_ != 0 ? 1 : 0;
  work_area_in_ = 0;
  work_area_out_ = length_ <= 1 ? 1 : length_;
  current_frame_ = 0.0;
  recompute_composition_hash();
}

void state::reset_all_frame_states() {
  for (auto& l : layers_) l.reset_frame_states();
}

void state::update_all_layers() {
  // Read once so that each layer is updated for the same frame.
  const double t = display_frame();
  for (auto& l : layers_) {
    layer_ops_->update_modified(l);
    layer_ops_->update_frame(l, t);
  }
}

}  // namespace vkr
