// Stepping through the layers by id.
#include "panels/layer_chooser.h"

#include "foundation/text.h"
#include "panels/bound_rows.h"

namespace panel {

// Walks the layer stack as a ring in which id 0 closes the circle. A step looks the id up again in
// the state, so it follows layers that were moved or removed since the last one. The state is held
// by reference and must outlive the chooser.
ui_layer_chooser::ui_layer_chooser(vkr::state& s, int x, int y, int width, int height,
                                   std::function<bool()> enabled, std::function<int()> getter,
                                   std::function<void(int)> setter)
    : ui_basic_chooser(x, y, width, height, std::move(enabled), std::move(getter),
                       std::move(setter)),
      state_(s) {}

int ui_layer_chooser::choice_count() { return static_cast<int>(state_.layer_count()) + 1; }

int ui_layer_chooser::next_choice(int id) {
  const std::size_t count = state_.layer_count();
  if (id == 0) return count > 0 ? state_.layer_at(0).id : 0;
  const std::size_t i = state_.index_of_layer_id(id);
  return i + 1 < count ? state_.layer_at(i + 1).id : 0;
}

int ui_layer_chooser::previous_choice(int id) {
  const std::size_t count = state_.layer_count();
  if (count == 0) return 0;
  // None counts as the place just past the bottom layer, so stepping up from it and from an
  // unknown id both reach the last layer.
  const std::size_t i = id == 0 ? count : state_.index_of_layer_id(id);
  if (i >= count) return state_.layer_at(count - 1).id;
  return i > 0 ? state_.layer_at(i - 1).id : 0;
}

std::u16string ui_layer_chooser::choice_caption(int id) {
  const std::size_t i = id == 0 ? state_.layer_count() : state_.index_of_layer_id(id);
  return i < state_.layer_count() ? utf8_to_utf16(layer_label(state_, i)) : u"--";
}

}  // namespace panel
