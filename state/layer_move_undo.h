// The undo record of layers moved in the image plane: by the nudge and half-size commands,
// the position reset and the viewer's layer drag.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "color/geometry.h"
#include "state/undo.h"

class undo_layer_move final : public undo_action {
 public:
  // The selected layers of s, to be moved by offset (the negation of the move made).
  undo_layer_move(const vkr::state& s, math::point2<std::int32_t> offset);
  // One layer moved from before to after.
  undo_layer_move(std::int32_t layer_id, math::point2<std::int32_t> before,
                  math::point2<std::int32_t> after);

  std::u16string name() const override;
  bool is_applicable(const vkr::state& s) const override;
  bool apply(vkr::state& s) override;

  math::point2<std::int32_t> offset() const { return offset_; }

 private:
  bool undone_ = false;
  std::set<std::int32_t> layer_ids_;
  math::point2<std::int32_t> offset_;
};
