// The placement tab's rows and their bindings.
#include "panels/pp_tab_placement.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <tuple>

#include "foundation/saturate.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "shell/ui/edit_field.h"
#include "shell/ui/image_button.h"
#include "shell/ui/static_text.h"
#include "shell/ui/text_field.h"
#include "viewer/viewer_menus.h"

namespace panel {
namespace {

// Connects the placement tab's widgets to the selected layer, or for the group row to the whole
// selection. Most rows are built with getter and setter, which add the layer lookup and the null
// check around a small function for one layer; rows that also need the composition or the
// selection write their closures out. The constructor lays out the rows and then adjusts the
// fields' formats, steps, ranges and defaults. The closures hold the state by reference, so it
// must outlive the tab.
bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// A member read as a double, with the value given without a selected layer.
template <class read>
std::function<double()> getter(vkr::state& s, double none, read r) {
  // The layer is looked up at each call and not kept, so the closure never holds a pointer to a
  // layer that has since moved or gone. The state is captured by reference, the small read
  // function by copy.
  return [&s, none, r] {
    const track_info* l = selected_layer(s);
    return l ? static_cast<double>(r(*l)) : none;
  };
}

template <class write>
std::function<void(double)> setter(vkr::state& s, write w) {
  // Without a selected layer the value is dropped silently.
  return [&s, w](double v) {
    if (track_info* l = selected_layer(s)) w(*l, v);
  };
}

}  // namespace

text_binding name_row(vkr::state& s) {
  return {[&s] {
            // The layer keeps its name in UTF-8 and the field works in UTF-16, so both directions
            // convert.
            const track_info* l = selected_layer(s);
            return l ? utf8_to_utf16(l->name) : std::u16string();
          },
          [&s](std::u16string text) {
            if (track_info* l = selected_layer(s)) l->rename(utf16_to_utf8(text));
          }};
}

std::optional<std::int32_t> parse_group_text(std::u16string_view text) {
  // Only a truly empty text means 0. A text of nothing but spaces goes on to the digit check below
  // and is refused.
  if (text.empty()) return 0;
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  // Either sign is consumed, but only a minus sets the flag. A second sign is not a digit, so
  // "+-5" fails below.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const std::size_t digits_start = i;
  std::int64_t value = 0;
  // One more than the largest int32, so that -2147483648 can still be reached. Capping at each
  // digit keeps the product far inside 64 bits however long the text is: "9999999999" stops at
  // 2147483648 and is then saturated to 2147483647.
  constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = std::min(limit, value * 10 + (text[i] - u'0'));
  // Refuses a text without digits and one with anything after them: " 12" gives 12, while "12 "
  // gives no number.
  if (i == digits_start || i != text.size()) return std::nullopt;
  if (negative) value = -value;
  return lib::saturate_int32(value);
}

text_binding group_row(vkr::state& s) {
  return {[&s] {
            const std::set<std::int32_t> sel = s.selection();
            std::optional<std::int32_t> group;
            for (const std::int32_t i : sel) {
              // Selected indices that match no layer are skipped, here and in the setter.
              if (i < 0 || static_cast<std::size_t>(i) >= s.layer_count()) continue;
              const std::int32_t g = s.layer_at(static_cast<std::size_t>(i)).group_id;
              // The first differing group settles the answer. If this text is committed unchanged,
              // the setter finds no number in it, unless the translation is one, and leaves the
              // groups alone.
              if (group && *group != g) return translate("pp_tab_placement.multiple");
              group = g;
            }
            return group ? utf8_to_utf16(std::to_string(*group)) : std::u16string();
          },
          [&s](std::u16string text) {
            const std::optional<std::int32_t> group = parse_group_text(text);
            // A refused text leaves every layer as it was; the parse comes before the loop, so
            // there is no partial change.
            if (!group) return;
            for (const std::int32_t i : s.selection())
              if (i >= 0 && static_cast<std::size_t>(i) < s.layer_count())
                s.layer_at(static_cast<std::size_t>(i)).group_id = *group;
          }};
}

// The state holds the rate in hundredths, so 2997 reads as 29.97.
double composition_rate(const vkr::state& s) { return s.fps() / 100.0; }

number_binding length_scale_row(vkr::state& s) {
  return {getter(s, 1.0, [](const track_info& l) { return l.length_scale; }),
          setter(s, [](track_info& l, double v) {
            if (v != 0) l.set_length_scale(v);
          })};
}

number_binding rate_row(vkr::state& s) {
  return {[&s] {
            const double rate = composition_rate(s);
            const track_info* l = selected_layer(s);
            // At 30 frames per second a stretch of 2 reads as 15. A stretch of 0 or less shows the
            // composition's rate instead of dividing by it.
            return l && l->length_scale > 0 ? rate / l->length_scale : rate;
          },
          [&s](double v) {
            track_info* l = selected_layer(s);
            // The inverse of the read: typing 60 in a composition of 30 stores a stretch of 0.5.
            // Zero and negative rates are ignored, which also avoids a division by zero.
            if (l && v > 0) l->set_length_scale(composition_rate(s) / v);
          }};
}

number_binding width_row(vkr::state& s) {
  return {getter(s, 0.0,
                 [&s](const track_info& l) {
                   // The size shown depends on the cache settings as well as the layer, so this
                   // read function captures the state too.
                   return l.display_width(s.cache_resolution(), s.caching_disabled());
                 }),
          setter(s, [](track_info& l, double v) { l.set_width(std::max(0, round_to_int(v))); })};
}

number_binding height_row(vkr::state& s) {
  return {getter(s, 0.0,
                 [&s](const track_info& l) {
                   return l.display_height(s.cache_resolution(), s.caching_disabled());
                 }),
          setter(s, [](track_info& l, double v) { l.set_height(std::max(0, round_to_int(v))); })};
}

number_binding linked_scale_row(vkr::state& s) {
  // Only the horizontal scale is read. A layer with scales 50 and 80 shows 50, and the first write
  // makes both the same.
  return {getter(s, 100.0, [](const track_info& l) { return l.scale_x; }),
          setter(s, [](track_info& l, double v) {
            l.set_scale_x(round_to_int(v));
            l.set_scale_y(round_to_int(v));
          })};
}

number_binding scale_row(vkr::state& s, bool vertical) {
  if (vertical)
    return {getter(s, 100.0, [](const track_info& l) { return l.scale_y; }),
            setter(s, [](track_info& l, double v) { l.set_scale_y(round_to_int(v)); })};
  return {getter(s, 100.0, [](const track_info& l) { return l.scale_x; }),
          setter(s, [](track_info& l, double v) { l.set_scale_x(round_to_int(v)); })};
}

number_binding aspect_row(vkr::state& s) {
  return {getter(s, 1.0, [](const track_info& l) { return l.pixel_aspect; }),
          setter(s, [](track_info& l, double v) { l.set_aspect(v); })};
}

number_binding crop_size_row(vkr::state& s, std::int32_t track_info::*member) {
  return {
      getter(s, 0.0, [member](const track_info& l) { return l.*member; }),
      setter(s, [member](track_info& l, double v) { l.*member = std::max(1, round_to_int(v)); })};
}

bool crop_on(const vkr::state& s) {
  const track_info* l = selected_layer(s);
  return l && l->crop_enabled;
}

void aspect_row_menu(vkr::state& s) {
  const track_info* l = selected_layer(s);
  if (!l) return;
  // The menu runs the program's loop: the layer is looked up again by id afterwards rather
  // than written through a reference that the loop may have invalidated.
  const std::int32_t id = l->id;
  // The menu works on this copy, so nothing reaches the layer unless the call returns true.
  double aspect = l->pixel_aspect;
  if (!vkr::show_aspect_menu(aspect, l->width, l->height, s)) return;
  const std::size_t i = s.index_of_layer_id(id);
  // The first test covers a layer deleted while the menu was open, and must come before layer_at.
  // The second avoids setting an unchanged aspect.
  if (i < s.layer_count() && aspect != s.layer_at(i).pixel_aspect) s.layer_at(i).set_aspect(aspect);
}

pp_tab_placement::pp_tab_placement(vkr::state& s, int height) : state_(s) {
  const int top = 9 - height / 2;
  const auto selected = selected_predicate(s);
  const auto heading = [&](int y, const char* key) {
    add(std::make_shared<ui_static_text>(ui::point{0, top + y}, key, selected));
  };
  // Gives each field whole-number formats and steps of 1; rows with percents, decimals or rates
  // override these after the call. A null caption leaves the field without a label.
  const auto number = [&](int x, int y, int width, number_binding b, std::function<bool()> active,
                          const char16_t* caption) {
    auto f = std::make_shared<ui_edit_field>(ui::point{x, top + y}, std::move(active),
                                             std::move(b.get), std::move(b.set));
    f->set_width(width);
    if (caption) f->set_label(caption);
    f->set_format(u"%.0f");
    f->set_copy_format(u"%.0f");
    f->set_step(1);
    f->set_drag_step(1);
    add(f);
    return f;
  };
  const auto check = [&](int x, int y, const char* key, flag_binding b) {
    auto box = std::make_shared<ui_check_box>(x, top + y, 11, 11, "checkbox", selected,
                                              std::move(b.get), std::move(b.set));
    box->set_label(key, 3, 1);
    add(box);
  };
  const auto crop = [&s] { return crop_on(s); };
  const auto uniform = [&s] {
    const track_info* l = selected_layer(s);
    return l && l->uniform_scale;
  };
  // The exact opposite of the predicate above, also without a selected layer, so either the linked
  // field or the X and Y pair is visible, never both, in the row they share.
  const auto split = [&s] {
    const track_info* l = selected_layer(s);
    return !l || !l->uniform_scale;
  };

  heading(0, "pp_tab_placement.name_and_group_id");
  const text_binding name = name_row(s);
  auto name_field =
      std::make_shared<ui_text_field>(ui::point{0, top + 17}, selected, name.get, name.set);
  name_field->set_visible_length(14);
  add(name_field);
  const text_binding group = group_row(s);
  auto group_field = std::make_shared<ui_text_field>(
      ui::point{0, top + 37}, [&s] { return s.has_selection(); }, group.get, group.set);
  group_field->set_visible_length(16);
  add(group_field);

  heading(60, "panel.position");
  for (const auto& [x, member, caption] : {std::tuple{-32, &track_info::position_x, u"X"},
                                           std::tuple{32, &track_info::position_y, u"Y"}}) {
    auto f = number(x, 77, 46, bind_number(s, member), selected, caption);
    f->set_range(-1000, 1000);
  }

  heading(99, "panel.dimensions");
  // Layers without a user size still show their dimensions, but the fields are read-only for them.
  const auto fixed_size = [&s] {
    const track_info* l = selected_layer(s);
    return l && !l->has_user_size();
  };
  auto w = number(-32, 116, 46, width_row(s), selected, u"W");
  auto h = number(32, 116, 46, height_row(s), selected, u"H");
  // A function and not a fixed number, since the reference size can change after the tab is built.
  w->set_default_function([&s] { return double(s.reference_layer_size().x); });
  h->set_default_function([&s] { return double(s.reference_layer_size().y); });
  for (auto* f : {w.get(), h.get()}) {
    f->set_range(0, 4096);
    f->set_read_only_function(fixed_size);
  }

  heading(139, "panel.scale");
  auto linked = number(0, 156, 110, linked_scale_row(s), selected, nullptr);
  linked->set_visible_function(uniform);
  auto scale_x = number(-32, 156, 46, scale_row(s, false), selected, u"X");
  auto scale_y = number(32, 156, 46, scale_row(s, true), selected, u"Y");
  for (auto* f : {scale_x.get(), scale_y.get()}) f->set_visible_function(split);
  for (auto* f : {linked.get(), scale_x.get(), scale_y.get()}) {
    f->set_format(u"%.0f%%");
    f->set_copy_format(u"%.0f");
    f->set_step(10);
    f->set_range(0, 800);
    f->set_default_value(100);
  }
  const flag_binding link = bind_flag(s, &track_info::uniform_scale);
  // Stands in the same row as both scale layouts and has no visibility function of its own, so the
  // user can switch either way.
  auto link_box = std::make_shared<ui_check_box>(62, top + 156, 7, 7, "split_scale", selected,
                                                 link.get, link.set);
  link_box->set_hint("panel.split_scale_hint");
  add(link_box);

  check(-47, 176, "panel.flip_x", bind_flag(s, &track_info::flip_x));
  check(-47, 193, "panel.flip_y", bind_flag(s, &track_info::flip_y));

  heading(213, "panel.aspect");
  auto aspect = number(0, 230, 110, aspect_row(s), selected, nullptr);
  aspect->set_format(u"%.3f");
  aspect->set_copy_format(u"%.3f");
  aspect->set_step(0.001);
  aspect->set_drag_step(0.001);
  aspect->set_range(0, 2);
  aspect->set_default_value(1);
  aspect->set_right_click_function([&s] { aspect_row_menu(s); });

  // The box itself needs only a selected layer; the four fields below follow crop_on and become
  // active once it is ticked.
  check(-47, 252, "panel.crop", bind_flag(s, &track_info::crop_enabled));
  for (const auto& [x, member, caption] :
       {std::tuple{-32, &track_info::crop_x, u"X"}, std::tuple{32, &track_info::crop_y, u"Y"}}) {
    auto f = number(x, 271, 46, bind_number(s, member), crop, caption);
    f->set_range(-1000, 1000);
  }
  auto crop_w = number(-32, 291, 46, crop_size_row(s, &track_info::crop_width), crop, u"W");
  auto crop_h = number(32, 291, 46, crop_size_row(s, &track_info::crop_height), crop, u"H");
  // Gives the crop size fields their defaults: the layer's displayed size, so resetting them makes
  // the window as large as the whole layer. Both returns must be double for the lambda's return
  // type to be deduced.
  const auto shown_size = [&s](bool vertical) {
    const track_info* l = selected_layer(s);
    if (!l) return 0.0;
    return double(vertical ? l->display_height(s.cache_resolution(), s.caching_disabled())
                           : l->display_width(s.cache_resolution(), s.caching_disabled()));
  };
  // The helper is captured by copy because it is local to the constructor, while these functions
  // are called later.
  crop_w->set_default_function([shown_size] { return shown_size(false); });
  crop_h->set_default_function([shown_size] { return shown_size(true); });
  // The range begins at 0, but crop_size_row stores 0 as 1.
  for (auto* f : {crop_w.get(), crop_h.get()}) f->set_range(0, 4096);

  heading(314, "panel.retime");
  auto length = number(0, 333, 110, length_scale_row(s), selected, nullptr);
  length->set_format(u"%.3f");
  // Copies six decimals where the field shows three, so a pasted stretch loses less precision.
  length->set_copy_format(u"%f");
  length->set_step(0.1);
  length->set_drag_step(0.001);
  // The lower end stays above 0, the one value that length_scale_row ignores.
  length->set_range(0.001, 64);
  length->set_default_value(1);
  // This field and the one above edit the same stored stretch, so a change in one shows in the
  // other.
  auto rate = number(0, 350, 110, rate_row(s), selected, nullptr);
  rate->set_format(u"%.2f fps");
  rate->set_copy_format(u"%f");
  rate->set_step(1);
  rate->set_drag_step(0.01);
  rate->set_range(0.01, 200);
  // Resetting to the composition's rate amounts to a stretch of 1, and the function follows later
  // changes of that rate.
  rate->set_default_function([&s] { return composition_rate(s); });
}

}  // namespace panel
