// The group of controls.
#include "shell/ui/group.h"

ui_group::~ui_group() {
  for (auto& child : children_) child.reset();
}

void ui_group::add(std::shared_ptr<ui_object> child) { children_.push_back(std::move(child)); }

ui::mouse_handler* ui_group::hit_test(ui::point p, ui::point origin, ui::point size) {
  // Every child is asked, not only until one answers: hit tests also refresh hover states.
  ui::mouse_handler* found = nullptr;
  for (const auto& child : children_)
    if (auto* h = child->hit_test(p, origin, size)) found = h;
  return found;
}

void ui_group::paint(img::image& canvas, ui::point origin) {
  for (const auto& child : children_) child->paint(canvas, origin);
}
