// A container of controls: it paints its children in order and hit-tests them so that the
// last child that answers wins (children added later lie on top). The property panel's tabs
// derive from it.
#pragma once

#include <memory>
#include <vector>

#include "shell/ui/toolkit.h"

class ui_group : public ui_object {
 public:
  ui_group() = default;
  ui_group(const ui_group&) = delete;
  ui_group& operator=(const ui_group&) = delete;
  // Releases the children in the order they were added.
  virtual ~ui_group();

  // The group owns the child from now on; create it with its concrete type.
  void add(std::shared_ptr<ui_object> child);
  std::size_t size() const { return children_.size(); }

  // Every child is asked with the same arguments, in order.
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

 private:
  std::vector<std::shared_ptr<ui_object>> children_;
};
