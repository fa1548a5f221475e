// The text tab's rows, its dialogs and its menu.
#include "panels/tab_text.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "foundation/string_table.h"
#include "foundation/text.h"
#include "panels/bound_rows.h"
#include "panels/color_row.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "shell/ui/chooser.h"
#include "shell/ui/control_services.h"
#include "shell/ui/edit_field.h"
#include "shell/ui/image_button.h"
#include "shell/ui/static_text.h"
#include "shell/ui/text_field.h"

namespace panel {

namespace {

// What the colour rows read without a layer.
constexpr lib::color no_color{255, 0, 0, 0};

// Takes the colour by value, so the layer's own colour stays as it is until a setter stores the
// result.
lib::color with_alpha(lib::color c, std::uint8_t a) {
  c.a = a;
  return c;
}

// A getter through the selected layer, answering none without one.
template <class value, class read_fn>
std::function<value()> read(vkr::state& s, value none, read_fn f) {
  // The layer is looked up on each call, so a row follows the selection without being rebuilt. The
  // state is held by reference and has to outlive the tab. The cast lets an int such as the text
  // size feed a field that works in doubles.
  return [&s, none, f]() -> value {
    const track_info* l = selected_layer(s);
    return l ? static_cast<value>(f(*l)) : none;
  };
}

// A setter through the selected layer, doing nothing without one.
template <class value, class write_fn>
std::function<void(value)> write(vkr::state& s, write_fn f) {
  // The layer's kind is not tested here; the rows rely on their active function for that. Callers
  // name the value type themselves because it cannot be deduced from a lambda.
  return [&s, f](value v) {
    if (track_info* l = selected_layer(s)) f(*l, v);
  };
}

std::shared_ptr<ui_check_box> check_box(int x, int y, const char* label,
                                        std::function<bool()> active, std::function<bool()> get,
                                        std::function<void(bool)> set) {
  auto box = std::make_shared<ui_check_box>(x, y, 11, 11, "checkbox", std::move(active),
                                            std::move(get), std::move(set));
  box->set_label(label, 3, 1);
  return box;
}

// The layer with the id when it is still a text layer: a dialog keeps the program's loop
// running, so the layer may have gone by the time the user answers.
track_info* text_layer_by_id(vkr::state& s, std::int32_t id) {
  const std::size_t i = s.index_of_layer_id(id);
  // An id that is no longer in the stack gives an index at or past the count.
  if (i >= s.layer_count()) return nullptr;
  track_info& l = s.layer_at(i);
  return l.kind == track_info::st_text ? &l : nullptr;
}

}  // namespace

// False for no selection and for several selected layers alike, since selected_layer answers null
// in both cases.
bool is_text_layer_selected(const vkr::state& s) {
  const track_info* l = selected_layer(s);
  return l && l->kind == track_info::st_text;
}

// The result is not rounded: alpha 128 gives about 50.2, which the field's format shows as 50%.
double back_opacity_percent(std::uint8_t alpha) { return alpha / 255.0 * 100; }

std::uint8_t back_opacity_alpha(double percent) {
  // 30 percent is 76.5 and stores 77, which reads back as 30.2 and shows as 30%. Rounding moves
  // the alpha by at most half a step, about 0.2 percent, so whole percentages from 0 to 100
  // survive the round trip. 150 gives 383 before the clamp and stores 255.
  return static_cast<std::uint8_t>(std::clamp(round_to_int(percent * 255 / 100), 0, 255));
}

bool edit_layer_text(vkr::state& s, std::size_t layer_index) {
  if (layer_index >= s.layer_count()) return false;
  const track_info& l = s.layer_at(layer_index);
  if (l.kind != track_info::st_text) return false;
  // Only the id is carried across the dialog. The reference l may dangle once layers are added or
  // removed meanwhile, so it must not be used after the call.
  const std::int32_t id = l.id;
  std::string text = utf16_to_utf8(l.text());
  // The dialog edits the local copy, so a cancel leaves nothing to undo in the layer.
  if (!vkr::platform::edit_text_dialog(text)) return false;
  track_info* target = text_layer_by_id(s, id);
  if (!target) return false;
  target->set_text(utf8_to_utf16(text));
  return true;
}

bool edit_text_layer(vkr::state& s) {
  // Checked first, because the selected index is only meaningful here when exactly one layer is
  // selected.
  if (!is_text_layer_selected(s)) return false;
  return edit_layer_text(s, s.selected_layer_index());
}

// Takes a selected layer of any kind; the font row's active function is what ties it to text
// layers. As in edit_layer_text, the layer is found again by id after the dialog.
bool choose_text_font(vkr::state& s) {
  const track_info* l = selected_layer(s);
  if (!l) return false;
  const std::int32_t id = l->id;
  std::string face = vkr::platform::installed_family(l->font());
  int size = l->text_size();
  bool bold = l->text_bold();
  bool italic = l->text_italic();
  if (!vkr::platform::choose_font(face, size, bold, italic)) return false;
  const std::size_t i = s.index_of_layer_id(id);
  if (i >= s.layer_count()) return false;
  track_info& target = s.layer_at(i);
  target.set_font(face);
  // The layer applies its own minimum, so an answer of 3 is stored as 6.
  target.set_text_size(size);
  target.set_text_bold(bold);
  target.set_text_italic(italic);
  return true;
}

void save_text_attr_as_default(vkr::state& s) {
  if (const track_info* l = selected_layer(s)) s.set_default_text_attr(l->text_attributes());
}

void text_tab_menu(vkr::state& s) {
  ui::control_menu menu;
  menu.add_item(translate("pp_tab_text.cm_edit_text"), [&s] { edit_text_layer(s); });
  menu.add_separator();
  menu.add_item(translate("pp_tab_text.cm_save_attr_as_default"),
                [&s] { save_text_attr_as_default(s); });
  menu.show(true);
}

pp_tab_text::pp_tab_text(vkr::state& s, int height) {
  // Tab coordinates have their origin at the centre, so this is the top edge. A height of 380
  // gives -190 and puts the text field at -164; every row offset below counts down from here.
  const int top = -height / 2;
  // The active function shared by all rows, which dims them together when the selection is not one
  // text layer.
  const auto text = [&s] { return is_text_layer_selected(s); };
  const auto heading = [&](int y, const char* key) {
    add(std::make_shared<ui_static_text>(ui::point{0, top + y}, key, text));
  };

  heading(9, "pp_tab_text.text");
  auto text_field = std::make_shared<ui_text_field>(
      ui::point{0, top + 26}, text,
      read(s, std::u16string(), [](const track_info& l) { return l.text(); }),
      write<std::u16string>(s, [](track_info& l, const std::u16string& v) { l.set_text(v); }));
  text_field->set_hint("pp_tab_text.text_hint");
  // Longer text is cut after 14 characters and ends in three dots.
  text_field->set_visible_length(14);
  text_field->set_double_click_function([&s] { edit_text_layer(s); });
  text_field->set_right_click_function([&s] { text_tab_menu(s); });
  add(text_field);

  heading(46, "pp_tab_text.align");
  // The lambdas capture nothing and so convert to plain function pointers, which are copied into
  // the rows; the table need not outlive the constructor.
  const struct {
    int y;
    int (*get)(const track_info&);
    void (*set)(track_info&, int);
    const char* keys[3];
  } aligns[] = {
      {63,
       [](const track_info& l) { return int(l.text_align_x()); },
       [](track_info& l, int v) { l.set_text_align_x(v); },
       {"align_x_left", "align_x_center", "align_x_right"}},
      {83,
       [](const track_info& l) { return int(l.text_align_y()); },
       [](track_info& l, int v) { l.set_text_align_y(v); },
       {"align_y_top", "align_y_middle", "align_y_bottom"}},
  };
  for (const auto& a : aligns) {
    auto chooser = std::make_shared<ui_chooser>(0, top + a.y, 110, 17, text, read(s, 0, a.get),
                                                write<int>(s, a.set));
    // The choice id is the stored alignment value, so the order of the keys matters: 0 is left or
    // top, 2 is right or bottom.
    for (int id = 0; id < 3; ++id) chooser->add_choice(id, a.keys[id]);
    add(chooser);
  }

  heading(103, "pp_tab_text.font");
  // The layer keeps its face name in UTF-8 and the field works in UTF-16, hence the conversion
  // both ways.
  auto font_field = std::make_shared<ui_text_field>(
      ui::point{0, top + 120}, text,
      read(s, std::u16string(), [](const track_info& l) { return utf8_to_utf16(l.font()); }),
      write<std::u16string>(
          s, [](track_info& l, const std::u16string& v) { l.set_font(utf16_to_utf8(v)); }));
  font_field->set_hint("pp_tab_text.font_hint");
  font_field->set_double_click_function([&s] { choose_text_font(s); });
  // No menu: copy and paste make no sense for a face chosen in the font dialog.
  font_field->set_right_click_function([] {});
  add(font_field);

  auto size = std::make_shared<ui_edit_field>(
      ui::point{0, top + 140}, text,
      read(s, 0.0, [](const track_info& l) { return l.text_size(); }),
      write<double>(s, [](track_info& l, double v) { l.set_text_size(round_to_int(v)); }));
  size->set_format(u"%.0f px");
  size->set_copy_format(u"%.0f");
  size->set_step(1);
  size->set_drag_step(1);
  // Typed values are not held to this range: 250 is stored as 250, and 3 becomes 6 through the
  // layer's own minimum.
  size->set_range(6, 100);
  size->set_default_value(16);
  add(size);

  add(check_box(-47, top + 159, "pp_tab_text.bold", text,
                read(s, false, [](const track_info& l) { return l.text_bold(); }),
                write<bool>(s, [](track_info& l, bool v) { l.set_text_bold(v); })));
  add(check_box(-2, top + 159, "pp_tab_text.italic", text,
                read(s, false, [](const track_info& l) { return l.text_italic(); }),
                write<bool>(s, [](track_info& l, bool v) { l.set_text_italic(v); })));

  add_color_row(*this, top + 178, text,
                read(s, no_color, [](const track_info& l) { return l.text_color(); }),
                write<lib::color>(s, [](track_info& l, lib::color c) { l.set_text_color(c); }));

  // The outline: on is alpha 255, off 0, and choosing its colour switches it on.
  add(check_box(-47, top + 202, "pp_tab_text.outline", text,
                read(s, false, [](const track_info& l) { return l.text_outline_color().a != 0; }),
                write<bool>(s, [](track_info& l, bool on) {
                  // Only the alpha changes, so the chosen colour survives being switched off and
                  // on again.
                  l.set_text_outline_color(
                      with_alpha(l.text_outline_color(), on ? outline_on_alpha : 0));
                })));
  // The stored alpha is passed on unchanged, so the colour dialog sees 0 while the outline is off.
  add_color_row(*this, top + 221, text,
                read(s, no_color, [](const track_info& l) { return l.text_outline_color(); }),
                write<lib::color>(s, [](track_info& l, lib::color c) {
                  l.set_text_outline_color(with_alpha(c, outline_on_alpha));
                }));

  // The shadow: on is alpha 128, off 0; the colour controls never show that byte.
  add(check_box(-47, top + 245, "pp_tab_text.shadow", text,
                read(s, false, [](const track_info& l) { return l.text_shadow_color().a != 0; }),
                write<bool>(s, [](track_info& l, bool on) {
                  // Any non-zero alpha counts as on, but switching on stores 128: a shadow of
                  // alpha 200 clicked off and on comes back at 128.
                  l.set_text_shadow_color(
                      with_alpha(l.text_shadow_color(), on ? shadow_on_alpha : 0));
                })));
  add_color_row(
      *this, top + 264, text,
      read(s, no_color, [](const track_info& l) { return with_alpha(l.text_shadow_color(), 255); }),
      write<lib::color>(s, [](track_info& l, lib::color c) {
        // The incoming alpha is the 255 shown by the getter, and storing it would make the shadow
        // fully opaque.
        l.set_text_shadow_color(with_alpha(c, shadow_on_alpha));
      }));

  // The background: drawn by its own flag; its colour's alpha is the opacity.
  add(check_box(-47, top + 288, "pp_tab_text.background", text,
                read(s, false, [](const track_info& l) { return l.text_back_enabled(); }),
                write<bool>(s, [](track_info& l, bool v) { l.set_text_back_enabled(v); })));
  add_color_row(
      *this, top + 307, text,
      read(s, no_color, [](const track_info& l) { return with_alpha(l.text_back_color(), 255); }),
      write<lib::color>(s, [](track_info& l, lib::color c) {
        // Keeps the opacity set in the row below: with alpha 77, a new colour 10 20 30 is stored
        // with 77 still in place. The background's flag is not touched either.
        l.set_text_back_color(with_alpha(c, l.text_back_color().a));
      }));
  auto opacity = std::make_shared<ui_edit_field>(
      ui::point{0, top + 327}, text,
      read(s, 0.0, [](const track_info& l) { return back_opacity_percent(l.text_back_color().a); }),
      write<double>(s, [](track_info& l, double v) {
        // Changes the alpha alone; an opacity of 0 does not clear the background's flag.
        l.set_text_back_color(with_alpha(l.text_back_color(), back_opacity_alpha(v)));
      }));
  // The doubled percent sign prints a single one; the copy format leaves it out so that the bare
  // number is copied.
  opacity->set_format(u"%.0f%%");
  opacity->set_copy_format(u"%.0f");
  opacity->set_step(10);
  opacity->set_drag_step(1);
  opacity->set_range(0, 100);
  opacity->set_default_value(100);
  add(opacity);

  add(check_box(-47, top + 346, "pp_tab_text.cover_entire_layer", text,
                read(s, false, [](const track_info& l) { return l.text_back_cover_layer(); }),
                write<bool>(s, [](track_info& l, bool v) { l.set_text_back_cover_layer(v); })));
}

}  // namespace panel
