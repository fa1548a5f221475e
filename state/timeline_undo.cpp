// Undo and redo of the timeline edits. A record applies only while the selection (and for
// the align record the start frames) are still those the edit left.
#include "state/timeline_undo.h"

#include <utility>

#include "layers/layer_arith.h"
#include "state/state.h"

namespace {

// The negation runs in 64 bits because -2147483648 has no 32-bit opposite, so negating it as an
// int32 would overflow before narrow is reached.
std::int32_t negated(std::int32_t v) { return layer_arith::narrow(-std::int64_t{v}); }

}  // namespace

undo_align_at_current::undo_align_at_current(std::set<std::int32_t> selection,
                                             std::vector<std::int32_t> before,
                                             std::vector<std::int32_t> after)
    : selection_(std::move(selection)), restore_(std::move(before)), expected_(std::move(after)) {}

std::u16string undo_align_at_current::name() const {
  return undo_caption("align_at_current", undone_);
}

bool undo_align_at_current::is_applicable(const vkr::state& s) const {
  // The selection alone is not enough: a selected layer shifted since the edit would have its new
  // start frame overwritten by apply.
  return s.selection() == selection_ && s.align_snapshot() == expected_;
}

bool undo_align_at_current::apply(vkr::state& s) {
  if (!is_applicable(s)) return false;
  s.restore_selected_starts(restore_);
  // The swap makes the frames just written the expected ones and keeps the replaced ones for the
  // next step. With {0, 5} before the edit and {10, 10} after it, the undo writes {0, 5} and the
  // redo then writes {10, 10}.
  std::swap(restore_, expected_);
  undone_ = !undone_;
  // state::undo empties its slot only on true, so false keeps the record there for the opposite
  // step.
  return false;
}

undo_move_in_timeline::undo_move_in_timeline(std::int32_t layer_id, std::int32_t frames,
                                             std::int32_t places)
    : layer_id_(layer_id), frames_(frames), places_(places) {}

std::u16string undo_move_in_timeline::name() const {
  return undo_caption("move_in_timeline", undone_);
}

bool undo_move_in_timeline::is_applicable(const vkr::state& s) const {
  const std::size_t i = s.selected_layer_index();
  // The range test has to come before layer_at, since the index may be at or past the layer count.
  if (i >= s.layer_count() || s.layer_at(i).id != layer_id_) return false;
  // Adding in signed 64 bits lets a negative place shift fall below zero instead of wrapping
  // around. With three layers, index 2 and +1 give 3 and are refused, as are index 0 and -1.
  const std::int64_t to = static_cast<std::int64_t>(i) + places_;
  return to >= 0 && to < static_cast<std::int64_t>(s.layer_count());
}

bool undo_move_in_timeline::apply(vkr::state& s) {
  if (!is_applicable(s)) return false;
  const auto i = static_cast<std::int32_t>(s.selected_layer_index());
  // The time shift goes first, while i is still the layer's index; move_layer then takes it to
  // another place.
  s.shift_layer(i, frames_);
  s.move_layer(i, places_);
  frames_ = negated(frames_);
  places_ = negated(places_);
  undone_ = !undone_;
  return false;
}

undo_multiple_move_in_timeline::undo_multiple_move_in_timeline(std::set<std::int32_t> selection,
                                                               std::int32_t frames)
    : selection_(std::move(selection)), frames_(frames) {}

std::u16string undo_multiple_move_in_timeline::name() const {
  return undo_caption("multiple_move_in_timeline", undone_);
}

bool undo_multiple_move_in_timeline::is_applicable(const vkr::state& s) const {
  // Start frames are not compared, because the shift is relative and needs no known starting
  // point.
  return s.selection() == selection_;
}

bool undo_multiple_move_in_timeline::apply(vkr::state& s) {
  if (!is_applicable(s)) return false;
  s.shift_selected_layers(frames_);
  frames_ = negated(frames_);
  undone_ = !undone_;
  return false;
}

undo_position_after::undo_position_after(std::set<std::int32_t> selection,
                                         std::vector<std::int32_t> starts, std::int32_t length,
                                         std::int32_t work_area_out)
    : selection_(std::move(selection)),
      starts_(std::move(starts)),
      length_(length),
      work_area_out_(work_area_out) {}

std::u16string undo_position_after::name() const { return undo_caption("position_after", undone_); }

bool undo_position_after::is_applicable(const vkr::state& s) const {
  return s.selection() == selection_;
}

bool undo_position_after::apply(vkr::state& s) {
  if (!is_applicable(s)) return false;
  // Both values are read before anything is written, since they are what the opposite step must
  // bring back.
  const std::int32_t length = s.length();
  const std::int32_t out = s.work_area_out();
  std::size_t k = 0;
  // The set is walked in ascending order, so starts_ must list the frames in that order too. For
  // the selection {1, 3} and starts_ {0, 40}, layer 1 receives 0 and layer 3 receives 40. An index
  // outside the stack is skipped and takes no frame from the list.
  for (std::int32_t i : selection_) {
    if (k == starts_.size()) break;
    if (i < 0 || static_cast<std::size_t>(i) >= s.layer_count()) continue;
    std::swap(s.layer_at(static_cast<std::size_t>(i)).start_frame, starts_[k++]);
  }
  s.set_length(length_, true);
  // Set after the length, so that the stored work-area end is the last value given to the state.
  s.set_work_area_out(work_area_out_);
  length_ = length;
  work_area_out_ = out;
  undone_ = !undone_;
  return false;
}
