// The undo records of the timeline edits: aligning the selected layers at the play head,
// shifting one layer in time (and place), dragging several in time, and chaining them one
// after another. Each toggles between undo and redo.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "state/undo.h"

class undo_align_at_current final : public undo_action {
 public:
  // before, after: the selected layers' start frames (state::align_snapshot) around the edit.
  undo_align_at_current(std::set<std::int32_t> selection, std::vector<std::int32_t> before,
                        std::vector<std::int32_t> after);

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

 private:
  bool undone_ = false;
  std::set<std::int32_t> selection_;
  std::vector<std::int32_t> restore_;   // written by the next apply
  std::vector<std::int32_t> expected_;  // what the layers must hold now
};

// One layer, found as the selected layer by its id, moved by frames in time and by places
// in the stack: the negation of the edit.
class undo_move_in_timeline final : public undo_action {
 public:
  undo_move_in_timeline(std::int32_t layer_id, std::int32_t frames, std::int32_t places);

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

  std::int32_t frame_shift() const { return frames_; }
  std::int32_t place_shift() const { return places_; }

 private:
  bool undone_ = false;
  std::int32_t layer_id_;
  std::int32_t frames_;
  std::int32_t places_;
};

// The selected layers moved in time together by frames (the negated drag).
class undo_multiple_move_in_timeline final : public undo_action {
 public:
  undo_multiple_move_in_timeline(std::set<std::int32_t> selection, std::int32_t frames);

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

 private:
  bool undone_ = false;
  std::set<std::int32_t> selection_;
  std::int32_t frames_;
};

// The selected layers chained in time, with the composition length and work-area end from
// before the chain.
class undo_position_after final : public undo_action {
 public:
  undo_position_after(std::set<std::int32_t> selection, std::vector<std::int32_t> starts,
                      std::int32_t length, std::int32_t work_area_out);

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

 private:
  bool undone_ = false;
  std::set<std::int32_t> selection_;
  std::vector<std::int32_t> starts_;
  std::int32_t length_;
  std::int32_t work_area_out_;
};
