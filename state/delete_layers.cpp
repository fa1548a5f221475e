// Deleting the selected layers: a source's cached frames go with its last reader, and the
// undo slot keeps the deleted layers to bring them back.
#include <memory>
#include <vector>

#include "state/selection_commands.h"
#include "state/state.h"
#include "state/undo_records.h"

namespace vkr {

void state::layer_delete_selected() {
  // Indices left over from a longer stack name no layer: they are not part of the deletion.
  std::set<std::int32_t> deleting;
  for (const std::int32_t i : selection_)
    if (i >= 0 && static_cast<std::size_t>(i) < layers_.size()) deleting.insert(i);
  if (deleting.empty()) return;
  const auto first = static_cast<std::size_t>(*deleting.begin());
  std::vector<track_info> deleted;
  deleted.reserve(deleting.size());
  for (auto it = deleting.rbegin(); it != deleting.rend(); ++it) {
    const auto j = static_cast<std::size_t>(*it);
    track_info& layer = layers_[j];
    std::size_t readers = 0;
    for (const track_info& other : layers_) readers += same_source(layer, other) ? 1 : 0;
    if (readers == 1) layer.update_all();
    layer.stop_folder_watch();
    deleted.insert(deleted.begin(), layer);
    layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(j));
  }
  length_fixed_ = false;
  const std::size_t n = layers_.size();
  set_undo(std::make_shared<undo_delete_layer>(n, deleting, deleted));
  selection_.clear();
  if (first < n)
    selection_.insert(static_cast<std::int32_t>(first));
  else if (n > 0)
    selection_.insert(static_cast<std::int32_t>(n - 1));
}

}  // namespace vkr
