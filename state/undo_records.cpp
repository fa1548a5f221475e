// Applicability and application of the undo records of mode changes, painting, deletion
// and crop drags.
#include "state/undo_records.h"

#include <utility>

#include "audio/output_ring.h"
#include "foundation/string_table.h"
#include "state/state.h"

namespace {

// The selected layer when exactly one is selected and it has the id, else null.
track_info* selected_with_id(vkr::state& s, std::int32_t id) {
  // An index at or past the layer count ends in null before layer_at is reached. The id test turns
  // down a different layer that has been selected since the edit.
  const std::size_t i = s.selected_layer_index();
  if (i >= s.layer_count() || s.layer_at(i).id != id) return nullptr;
  return &s.layer_at(i);
}

// The same test for the is_applicable methods, which see the state as const and need no layer
// back.
bool selected_has_id(const vkr::state& s, std::int32_t id) {
  const std::size_t i = s.selected_layer_index();
  return i < s.layer_count() && s.layer_at(i).id == id;
}

// Exchanges the record's picture with the layer's canvas at t; null when the layer is not
// there or has no canvas at t.
track_info* swap_canvas(vkr::state& s, std::int32_t id, double t, img::image& kept) {
  track_info* layer = selected_with_id(s, id);
  if (layer == nullptr) return nullptr;
  // A frame without a canvas can get a new one here, which is how a step that brings a picture
  // back finds something to swap with.
  img::image* canvas = layer->canvas_at(t);
  if (canvas == nullptr) return nullptr;
  // The kept picture leaves with what the layer showed until now, so the same call serves both
  // undo and redo.
  img::swap(kept, *canvas);
  return layer;
}

// The movie, camera and capture kinds: their sources are files or devices held open.
bool holds_open_source(std::int32_t kind) {
  // The deletion record uses this list twice: its constructor closes the sources of these kinds
  // and its apply reopens them. A kind handled in one place only would come back without its
  // source.
  switch (kind) {
    case track_info::st_avi:
    case track_info::st_directshow:
    case track_info::st_quicktime:
    case track_info::st_ph_cine:
    case track_info::st_video:
    case track_info::st_r3d:
    case track_info::st_zova:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- mode changes

template <class Field>
std::u16string undo_mode_change<Field>::name() const {
  return undo_caption(Field::caption, undone_);
}

template <class Field>
bool undo_mode_change<Field>::is_applicable(const vkr::state& s) const {
  for (std::size_t i = 0; i < s.layer_count(); ++i) {
    const track_info& l = s.layer_at(i);
    // Layers are found by id, not by index, so the record still reaches them after the stack has
    // been reordered. Ids that are no longer in the stack are simply not met.
    const auto it = old_modes_.find(l.id);
    if (it == old_modes_.end()) continue;
    if (Field::get(l) == (undone_ ? it->second : new_mode_)) return true;
  }
  return false;
}

template <class Field>
bool undo_mode_change<Field>::apply(vkr::state& s) {
  for (std::size_t i = 0; i < s.layer_count(); ++i) {
    track_info& l = s.layer_at(i);
    const auto it = old_modes_.find(l.id);
    if (it == old_modes_.end()) continue;
    // The mode a layer must hold depends on the pending step. For a change from normal to add, the
    // undo looks for add and writes normal, and the redo looks for normal and writes add. A layer
    // set to multiply in between matches neither and keeps its mode.
    const std::int32_t expected = undone_ ? it->second : new_mode_;
    if (Field::get(l) == expected) Field::set(l, undone_ ? new_mode_ : it->second);
  }
  undone_ = !undone_;
  return false;
}

// The template's members are defined in this source file, so each field type has to be
// instantiated here for other files to link against it. A new field type needs its own line.
template class undo_mode_change<alpha_mode_field>;
template class undo_mode_change<blend_mode_field>;
template class undo_mode_change<depth_mode_field>;

// ---- brush stroke and canvas clearing

undo_brush_stroke::undo_brush_stroke(std::int32_t layer_id, double t, bool had_canvas,
                                     const img::image& canvas)
    : layer_id_(layer_id), time_(t), had_canvas_(had_canvas), canvas_(canvas) {}

std::u16string undo_brush_stroke::name() const { return undo_caption("brush_stroke", undone_); }

bool undo_brush_stroke::is_applicable(const vkr::state& s) const {
  return selected_has_id(s, layer_id_);
}

bool undo_brush_stroke::apply(vkr::state& s) {
  // The canvas and the kept picture change places before anything else. On null nothing was
  // swapped, and the record stays as it was for a later try.
  track_info* layer = swap_canvas(s, layer_id_, time_, canvas_);
  if (layer == nullptr) return false;
  // A frame that had no canvas gets none back, not an empty one.
  if (!undone_ && !had_canvas_) layer->clear_canvas(time_);
  layer->release_images();
  undone_ = !undone_;
  return false;
}

undo_clear_canvas::undo_clear_canvas(std::int32_t layer_id, double t, const img::image& canvas)
    : layer_id_(layer_id), time_(t), canvas_(canvas) {}

std::u16string undo_clear_canvas::name() const { return undo_caption("clear_canvas", undone_); }

bool undo_clear_canvas::is_applicable(const vkr::state& s) const {
  return selected_has_id(s, layer_id_);
}

bool undo_clear_canvas::apply(vkr::state& s) {
  track_info* layer = swap_canvas(s, layer_id_, time_, canvas_);
  if (layer == nullptr) return false;
  // Clearing is the edit itself here, so it belongs to the redo, the step taken when undone_ is
  // already true. The swap above has by then put the pixels back into canvas_, ready for another
  // undo.
  if (undone_) layer->clear_canvas(time_);
  layer->release_images();
  undone_ = !undone_;
  return false;
}

// ---- layer deletion

undo_delete_layer::undo_delete_layer(std::size_t count, const std::set<std::int32_t>& selection,
                                     const std::vector<track_info>& layers)
    : count_(count), indices_(selection.begin(), selection.end()), layers_(layers) {
  // The loop strips the record's own copies; the vector passed in is const and stays as it was.
  for (track_info& l : layers_) {
    l.free_images();
    l.reset_frame_states();
    if (!holds_open_source(l.kind)) continue;
    l.avi.reset();
    l.directshow.reset();
    l.movie.reset();
    l.cine.reset();
    l.r3d_source.reset();
    l.zova.reset();
    l.video_input.reset();
    l.audio.reset();  // the reopened source reads it again
  }
}

std::u16string undo_delete_layer::name() const {
  // The caption depends on the number of layers, not on a direction, because this record has no
  // redo step.
  return translate(layers_.size() == 1 ? "undo_delete_layer" : "undo_delete_layers");
}

bool undo_delete_layer::is_applicable(const vkr::state& s) const {
  // The stored indices fit a stack of exactly this many layers. The selection is not compared,
  // since apply replaces it.
  return s.layer_count() == count_;
}

bool undo_delete_layer::apply(vkr::state& s) {
  if (s.layer_count() != count_) return false;
  bool sound = false;
  // Ascending order lets each layer go straight to its final index, because those below it are
  // already back. From "0 2 4" with indices 1 and 3, the first insertion gives "0 1 2 4" and the
  // second "0 1 2 3 4"; inserting at 3 first would leave layer 3 behind layer 4.
  for (std::size_t i = 0; i < layers_.size() && i < indices_.size(); ++i) {
    track_info layer = layers_[i];
    // Reopening must come before has_audio is asked, since the constructor dropped the sound of
    // these kinds.
    if (holds_open_source(layer.kind)) layer.reopen();
    sound = sound || layer.has_audio();
    s.insert_layer_at(static_cast<std::size_t>(indices_[i]), layer);
  }
  // insert_layer_at selects each layer it inserts, so the last one is still selected here. Without
  // this reset, the toggle below would switch that layer off.
  s.layer_select_none();
  for (const std::int32_t i : indices_) s.toggle_layer_selected(i);
  // The output is opened only when a returned layer has sound and no output is present yet.
  if (sound && !audio_output_present()) audio_output_open();
  return true;
}

// ---- crop drags

std::u16string undo_layer_move_crop::name() const {
  return undo_caption("layer_move_crop", undone_);
}

bool undo_layer_move_crop::is_applicable(const vkr::state& s) const {
  const std::size_t i = s.selected_layer_index();
  if (i >= s.layer_count()) return false;
  const track_info& l = s.layer_at(i);
  // An equal rectangle is not enough: with the crop switched off the record waits, even though the
  // numbers still match.
  return l.id == layer_id_ && l.crop_enabled &&
         rect{l.crop_x, l.crop_y, l.crop_width, l.crop_height} == after_;
}

bool undo_layer_move_crop::apply(vkr::state& s) {
  if (!is_applicable(s)) return false;
  track_info& l = s.layer_at(s.selected_layer_index());
  l.crop_x = before_.x;
  l.crop_y = before_.y;
  l.crop_width = before_.width;
  l.crop_height = before_.height;
  // after_ is now what the layer holds again, which is what the next is_applicable compares with.
  std::swap(before_, after_);
  undone_ = !undone_;
  return false;
}
