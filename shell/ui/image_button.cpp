// Image buttons and the check box over the button base: pictures by state from the pack, the
// check box's caption in the panels' value style.
#include "shell/ui/image_button.h"

#include "color/composite.h"
#include "color/text_render.h"
#include "foundation/image_pack.h"
#include "foundation/string_table.h"
#include "shell/ui/drawing.h"

namespace {

constexpr lib::color no_color{0, 0, 0, 0};
constexpr const char* caption_style = "panel.value";

// A picture the pack lacks is skipped. Hit-testing doesn't look at pictures, so such a button
// still takes clicks.
void draw_named(img::image& canvas, const std::string& name, ui::point p) {
  if (const img::image* picture = named_image(name)) ui::draw_image(canvas, *picture, p);
}

}  // namespace

// Half-open rectangle: 13 x 9 gives {-6, -4, 7, 5}, so a button centred on (50, 40) covers columns
// 44 to 56 and rows 36 to 44.
math::rect button_rect(int width, int height) { return rect_from_center({0, 0}, width, height); }

ui_button::ui_button(int x, int y, int width, int height, std::string texture,
                     std::string tooltip_key, std::function<bool()> enabled,
                     std::function<void()> action)
    : button({x, y}, button_rect(width, height)),
      texture_(std::move(texture)),
      tooltip_key_(std::move(tooltip_key)),
      enabled_(std::move(enabled)),
      action_(std::move(action)) {}

// The suffix order must follow the button's state values: normal, hover, pressed, disabled. A
// state outside 0 to 3 gets the plain picture instead of reading past the array.
std::string ui_button::image_name(const std::string& texture, int state) {
  static const char* const suffixes[] = {"", "_over", "_pressed", "_disabled"};
  const char* suffix = state >= 0 && state < 4 ? suffixes[state] : "";
  return texture + suffix + ".tga";
}

bool ui_button::is_enabled() { return enabled_(); }

void ui_button::on_click() { action_(); }

void ui_button::draw(img::image& canvas, ui::point p, const math::rect&, int state) {
  draw_named(canvas, image_name(texture_, state), p);
}

std::u16string ui_button::tooltip(ui::point) { return translate(tooltip_key_); }

ui_np_button::ui_np_button(int x, int y, bool is_next, std::function<bool()> enabled,
                           std::function<void()> action)
    : ui_button(x, y, 11, 11, is_next ? "button_panel_next" : "button_panel_previous",
                is_next ? "panel.next" : "panel.previous", std::move(enabled), std::move(action)) {}

// box_rect_ keeps the box alone, because set_label later widens the button's own rectangle.
ui_check_box::ui_check_box(int x, int y, int width, int height, std::string texture,
                           std::function<bool()> enabled, std::function<bool()> getter,
                           std::function<void(bool)> setter)
    : button({x, y}, button_rect(width, height)),
      box_rect_(button_rect(width, height)),
      texture_(std::move(texture)),
      enabled_(std::move(enabled)),
      getter_(std::move(getter)),
      setter_(std::move(setter)) {}

// There is no pressed picture of its own: pressed borrows the hover picture of the opposite value.
// Disabled has one picture for both values.
std::string ui_check_box::image_name(const std::string& texture, int state, bool value) {
  switch (state) {
    case hover:
      return texture + (value ? "_on_over.tga" : "_off_over.tga");
    case pressed:
      return texture + (value ? "_off_over.tga" : "_on_over.tga");
    case disabled:
      return texture + "_disabled.tga";
    default:
      return texture + (value ? "_on.tga" : "_off.tga");
  }
}

// The key must be stored before measuring, since the translated text of label_key_ gives the
// width.
void ui_check_box::set_label(std::string key, int dx, int dy) {
  label_key_ = std::move(key);
  label_dx_ = dx;
  label_dy_ = dy;
  const int w = text::measure_styled_text(translate(label_key_), 0, caption_style).width;
  // Built from box_rect_, not the current rectangle, so a second call replaces the old caption's
  // width instead of adding to it. With a box from -5 to 6, a gap of 4 and a 30-pixel caption, the
  // right edge is 6 + 4 + 30 = 40.
  set_rect({box_rect_.x0, box_rect_.y0, box_rect_.x1 + dx + w, box_rect_.y1});
}

bool ui_check_box::is_enabled() { return enabled_(); }

// The box stores no value: it asks the getter at the click and hands the opposite to the setter.
void ui_check_box::on_click() { setter_(!getter_()); }

void ui_check_box::draw(img::image& canvas, ui::point p, const math::rect&, int state) {
  draw_named(canvas, image_name(texture_, state, getter_()), p);
  if (label_key_.empty()) return;
  // Only the disabled state changes the caption's colour; hover and press show in the picture
  // alone.
  const lib::color color = state == disabled ? ui::palette::dim : ui::palette::caption;
  text::draw_styled_text(translate(label_key_), 0, caption_style, canvas,
                         {p.x + box_rect_.x1 + label_dx_, p.y + label_dy_}, color, 0, 1, no_color,
                         no_color);
}

std::u16string ui_check_box::tooltip(ui::point) { return translate(hint_key_); }
