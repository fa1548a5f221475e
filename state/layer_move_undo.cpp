// Undo and redo of layer moves in the image plane: the same selected layers move back by the
// recorded offset, and then forward again.
#include "state/layer_move_undo.h"

#include "layers/layer_arith.h"
#include "state/state.h"

namespace {

using point = math::point2<std::int32_t>;

std::set<std::int32_t> selected_ids(const vkr::state& s) {
  std::set<std::int32_t> ids;
  for (std::int32_t i : s.selection())
    if (i >= 0 && static_cast<std::size_t>(i) < s.layer_count())
      ids.insert(s.layer_at(static_cast<std::size_t>(i)).id);
  return ids;
}

// Widened before the sign changes: the lowest 32-bit value has no positive counterpart in 32 bits,
// and negating it there would overflow.
std::int32_t negated(std::int32_t v) { return layer_arith::narrow(-std::int64_t{v}); }

}  // namespace

undo_layer_move::undo_layer_move(const vkr::state& s, point offset)
    : layer_ids_(selected_ids(s)), offset_(offset) {}

// The offset leads back, before minus after: a layer dragged from x 10 to x 25 records -15.
undo_layer_move::undo_layer_move(std::int32_t layer_id, point before, point after)
    : layer_ids_{layer_id},
      offset_{layer_arith::narrow(std::int64_t{before.x} - after.x),
              layer_arith::narrow(std::int64_t{before.y} - after.y)} {}

std::u16string undo_layer_move::name() const { return undo_caption("layer_move", undone_); }

// The selection must be exactly the recorded layers. Ids are compared, not indices, so reordering
// the stack does not matter.
bool undo_layer_move::is_applicable(const vkr::state& s) const {
  return selected_ids(s) == layer_ids_;
}

bool undo_layer_move::apply(vkr::state& s) {
  if (!is_applicable(s)) return false;
  s.offset_selected_layers(offset_);
  // Each run turns the offset round, so the same record serves undo and redo: -15 is applied
  // first, then 15.
  offset_ = {negated(offset_.x), negated(offset_.y)};
  undone_ = !undone_;
  return false;
}
