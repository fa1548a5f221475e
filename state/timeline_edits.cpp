// Timeline edits of the state: the composition length and the trim of its start, the work
// area's boundaries, the layers' start frames (shifts, alignment at the play head, chaining
// one after another) and the frames of still layers, with their undo records.
#include <algorithm>
#include <limits>
#include <memory>

#include "layers/layer_arith.h"
#include "state/state.h"
#include "state/timeline_undo.h"

namespace vkr {

namespace {

using layer_arith::narrow;

// Edits the composition's layout in time: its length, work area, play head and the layers' start
// frames. Indices, including those from the selection, are checked against the layer count before
// use, and sums that could overflow are formed in 64 bits and brought back through narrow.
// shift_layer and position_layer_after move layers without recording anything; layer_shift,
// align_at_current and layer_position_after record one undo step for the whole edit.
bool valid_index(const state& s, std::int64_t i) {
  return i >= 0 && i < static_cast<std::int64_t>(s.layer_count());
}

}  // namespace

std::int32_t state::clamped_length(std::int32_t n) const { return std::max(n, 10); }

// Limits a trim so that ten frames remain: at length 12, a trim of 5 becomes 2. A negative trim
// lengthens the composition and passes unchanged.
std::int32_t state::clamped_trim(std::int32_t n) const {
  return std::int64_t{length_} - n < 10 ? length_ - 10 : n;
}

// Everything moves by the same d, so layers keep their place relative to each other. A trim of 30
// turns length 100, area 40 .. 80 and play head 60.5 into 70, 10 .. 50 and 30.5.
void state::trim_start(std::int32_t n) {
  const std::int64_t d = clamped_trim(n);
  work_area_in_ = narrow(std::max<std::int64_t>(work_area_in_ - d, 0));
  length_ = narrow(length_ - d);
  // Out stays at 1 or more so the area keeps a frame: 5 .. 6 trimmed by 10 becomes 0 .. 1.
  const std::int64_t out = work_area_out_ - d;
  work_area_out_ = out <= 0 ? 1 : narrow(out);
  current_frame_ = std::max(current_frame_ - static_cast<double>(d), 0.0);
  for (auto& l : layers_) l.start_frame = narrow(l.start_frame - d);
}

void state::trim_leading_gap() {
  // Without layers n would keep its starting maximum and trim the composition down to ten frames.
  if (layers_.empty()) return;
  std::int32_t n = std::numeric_limits<std::int32_t>::max();
  // Uses the start, not the in frame. An earliest start of -15 gives a negative trim, which moves
  // everything later.
  for (const auto& l : layers_) n = std::min(n, l.start());
  trim_start(n);
}

void state::fit_length_to_layers() {
  if (layers_.empty()) return;
  std::int32_t end = std::numeric_limits<std::int32_t>::min();
  for (const auto& l : layers_) end = std::max(end, l.loop_end());
  set_length(end, true);
}

void state::work_area_in_to_previous_boundary() {
  if (layers_.empty()) return;
  std::int32_t earliest = std::numeric_limits<std::int32_t>::max();
  bool found = false;
  std::int32_t previous = 0;
  for (const auto& l : layers_) {
    const std::int32_t f = l.in_frame();
    earliest = std::min(earliest, f);
    // The found flag, not the 0 in previous, marks the first candidate, so negative in frames work
    // too.
    if (f < work_area_in_ && (!found || f > previous)) {
      previous = f;
      found = true;
    }
  }
  // With in frames 50 and 60 and the area starting at 40, nothing lies earlier, so in moves
  // forward to 50.
  set_work_area_in(found ? previous : earliest);
}

void state::work_area_out_to_next_boundary() {
  if (layers_.empty()) return;
  std::int32_t latest = std::numeric_limits<std::int32_t>::min();
  bool found = false;
  std::int32_t next = 0;
  for (const auto& l : layers_) {
    const std::int32_t f = l.out_frame();
    latest = std::max(latest, f);
    // Keeps the nearest out frame strictly after the current one; if there is none, the latest out
    // frame is used, even when it lies earlier.
    if (f > work_area_out_ && (!found || f < next)) {
      next = f;
      found = true;
    }
  }
  set_work_area_out(found ? next : latest);
}

void state::workarea_set_to_selection() {
  std::int32_t first = std::numeric_limits<std::int32_t>::max();
  std::int32_t last = std::numeric_limits<std::int32_t>::min();
  bool any = false;
  for (std::int32_t i : selection_) {
    if (!valid_index(*this, i)) continue;
    const auto& l = layers_[static_cast<std::size_t>(i)];
    first = std::min(first, l.in_frame());
    last = std::max(last, l.out_frame());
    any = true;
  }
  if (!any) return;
  set_work_area_in(first);
  set_work_area_out(last);
}

void state::shift_layer(std::int32_t index, std::int32_t frames) {
  if (!valid_index(*this, index)) return;
  auto& l = layers_[static_cast<std::size_t>(index)];
  l.start_frame = narrow(std::int64_t{l.start_frame} + frames);
}

void state::shift_selected_layers(std::int32_t frames) {
  for (std::int32_t i : selection_) shift_layer(i, frames);
}

void state::position_layer_after(std::int32_t a, std::int32_t b) {
  if (!valid_index(*this, a) || !valid_index(*this, b)) return;
  auto& la = layers_[static_cast<std::size_t>(a)];
  const auto& lb = layers_[static_cast<std::size_t>(b)];
  // Puts a's in point, not its start, on b's out frame: with b ending at 30 and an in point of 5,
  // a starts at 25.
  la.start_frame = narrow(std::int64_t{lb.out_frame()} - la.in_point());
  const std::int32_t end = la.loop_end();
  // Length and work area only grow here, the length first because the work area has to lie within
  // it.
  if (length_ < end) set_length(end, true);
  const std::int32_t out = la.out_frame();
  if (work_area_out_ < out) set_work_area_out(out);
}

std::vector<std::int32_t> state::align_snapshot() const {
  std::vector<std::int32_t> starts;
  starts.reserve(selection_.size());
  for (std::int32_t i : selection_)
    if (valid_index(*this, i)) starts.push_back(layers_[static_cast<std::size_t>(i)].start());
  return starts;
}

void state::align_at_current(align_edge edge) {
  std::vector<std::int32_t> before = align_snapshot();
  // The play head may lie between frames; 99.7 aligns to frame 99.
  const std::int64_t c = layer_arith::truncate(current_frame_);
  for (std::int32_t i : selection_) {
    if (!valid_index(*this, i)) continue;
    auto& l = layers_[static_cast<std::size_t>(i)];
    const std::int64_t s = l.start_frame;
    // Each case but the first moves the start by the distance from that edge to c: start 5 with in
    // frame 8 goes to 5 + 99 - 8 = 96.
    switch (edge) {
      case align_begin:
        l.start_frame = narrow(c);
        break;
      case align_end:
        l.start_frame = narrow(s + c - l.loop_end());
        break;
      case align_in:
        l.start_frame = narrow(s + c - l.in_frame());
        break;
      case align_out:
        l.start_frame = narrow(s + c - l.out_frame());
        break;
    }
  }
  set_undo(
      std::make_shared<undo_align_at_current>(selection_, std::move(before), align_snapshot()));
}

void state::layer_shift(std::int32_t frames) {
  const std::size_t i = selected_layer_index();
  if (i >= layers_.size() || frames == 0) return;
  shift_layer(static_cast<std::int32_t>(i), frames);
  // The record holds the reverse shift and the layer's id. The negation is done in 64 bits because
  // the lowest 32-bit value has no positive counterpart.
  set_undo(
      std::make_shared<undo_move_in_timeline>(layers_[i].id, narrow(-std::int64_t{frames}), 0));
}

bool state::can_position_after() const {
  if (selection_.empty()) return false;
  if (selection_.size() > 1) return true;
  return std::int64_t{*selection_.begin()} + 1 < static_cast<std::int64_t>(layers_.size());
}

void state::layer_position_after() {
  if (selection_.empty()) return;
  // Selection, starts, length and work area end are saved before any layer moves, for the undo
  // record.
  const std::set<std::int32_t> selection = selection_;
  std::vector<std::int32_t> starts = align_snapshot();
  const std::int32_t length = length_, out = work_area_out_;
  if (selection.size() == 1) {
    const std::int32_t i = *selection.begin();
    if (!valid_index(*this, std::int64_t{i} + 1)) return;
    position_layer_after(i, i + 1);
  } else {
    // From the lowest selected layer up: each follows the next selected layer below it.
    const std::vector<std::int32_t> s(selection.begin(), selection.end());
    // Going upwards, each layer follows one already in its final place. The test before the
    // decrement ends the unsigned loop at 0 without wrapping.
    for (std::size_t j = s.size() - 1; j-- > 0;) position_layer_after(s[j], s[j + 1]);
  }
  set_undo(std::make_shared<undo_position_after>(selection, std::move(starts), length, out));
}

bool state::selected_layer_is_still() const {
  const std::size_t i = selected_layer_index();
  return i < layers_.size() && layers_[i].is_still();
}

void state::fit_still_layer_to(std::int32_t from, std::int32_t to) {
  if (!selected_layer_is_still()) return;
  auto& l = layers_[selected_layer_index()];
  l.start_frame = from;
  // A still has one source frame: its length becomes to - from frames.
  l.set_length_scale(static_cast<double>(std::int64_t{to} - from));
  // In and out frames are counted from the start, so they are set after it and the length.
  l.set_in_frame(from);
  l.set_out_frame(to);
}

bool state::can_resize_to_mask() const {
  if (selection_.empty()) return false;
  // One layer without a user size rules out the whole selection.
  for (std::int32_t i : selection_)
    if (!valid_index(*this, i) || !layers_[static_cast<std::size_t>(i)].has_user_size())
      return false;
  return true;
}

void state::layer_resize_to_mask() {
  for (std::int32_t i : selection_)
    if (valid_index(*this, i))
      layers_[static_cast<std::size_t>(i)].set_dimensions(mask_size_.x, mask_size_.y);
}

}  // namespace vkr
