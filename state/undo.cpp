// The state's undo slot and the insertion that brings deleted layers back.
#include "state/undo.h"

#include <algorithm>
#include <utility>

#include "foundation/string_table.h"
#include "state/state.h"

std::u16string undo_caption(std::string_view what, bool undone) {
  std::string key = undone ? "redo_" : "undo_";
  key += what;
  return translate(key);
}

namespace vkr {

void state::set_undo(std::shared_ptr<undo_action> action) { current_undo_ = std::move(action); }

bool state::can_undo() const { return current_undo_ && current_undo_->is_applicable(*this); }

std::u16string state::undo_label() const {
  return current_undo_ ? current_undo_->name() : translate("undo");
}

void state::undo() {
  if (!current_undo_) return;
  // The record may replace the slot while it runs; hold it until it returns.
  const std::shared_ptr<undo_action> action = current_undo_;
  if (action->apply(*this) && current_undo_ == action) current_undo_.reset();
}

void state::insert_layer_at(std::size_t i, const track_info& layer) {
  i = std::min(i, layers_.size());
  layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(i), layer);
  select_layer(i);
  grow_rows();
}

}  // namespace vkr
