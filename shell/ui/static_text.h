// A caption of the string table drawn centred on a point, bright while its enabled function
// holds and dim otherwise. Captions are transparent to the mouse.
#pragma once

#include <functional>
#include <string>

#include "shell/ui/toolkit.h"

class ui_static_text final : public ui_object {
 public:
  ui_static_text(ui::point position, std::string key, std::function<bool()> enabled);

  ui::mouse_handler* hit_test(ui::point, ui::point, ui::point) override { return nullptr; }
  void paint(img::image& canvas, ui::point origin) override;

 private:
  ui::point position_;
  std::string key_;
  std::function<bool()> enabled_;
};
