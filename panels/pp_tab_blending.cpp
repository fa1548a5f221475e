// The blending tab's rows and their bindings.
#include "panels/pp_tab_blending.h"

#include <memory>
#include <utility>
#include <vector>

#include "panels/layer_chooser.h"
#include "shell/ui/chooser.h"
#include "shell/ui/edit_field.h"
#include "shell/ui/image_button.h"
#include "shell/ui/static_text.h"

namespace panel {

// Connects the blending tab's widgets to the selected layer. The bindings made here are pairs of
// closures that look the layer up again at every call, so they follow a changed selection; without
// a selected layer a read gives 0 and a write does nothing. The constructor stacks the rows from
// top to bottom and gives each one a predicate that says when it is active. The closures hold the
// state by reference, so it must outlive the tab.
bool has_alpha_source(const vkr::state& s) {
  const track_info* l = selected_layer(s);
  // An index at or past layer_count() means that no layer has this id, so the check covers a
  // missing source without a special id value.
  return l && s.index_of_layer_id(l->alpha_source_id) < s.layer_count();
}

bool has_alpha_source_blend(const vkr::state& s) {
  // The order matters: has_alpha_source is true only with a selected layer, so the pointer on the
  // right is not null when it is read.
  return has_alpha_source(s) && selected_layer(s)->alpha_source_mode != 0;
}

number_binding opacity_row(vkr::state& s) {
  return {[&s] {
            const track_info* l = selected_layer(s);
            // A hidden layer reads as 0 whatever opacity it has stored.
            return l && l->visible ? static_cast<double>(l->opacity) : 0.0;
          },
          [&s](double v) {
            track_info* l = selected_layer(s);
            if (!l) return;
            const std::int32_t o = round_to_int(v);
            // The value is rounded before it is tested, so the choice between hiding and showing
            // is made on whole percents.
            l->visible = o >= 1;
            // Writing 250 shows the layer at 100. Writing 0 hides it but stores 100, not 0, so a
            // layer made visible by its flag alone does not come back fully transparent.
            l->opacity = o >= 1 ? std::min<std::int32_t>(o, 100) : 100;
          }};
}

number_binding fade_row(vkr::state& s, std::int32_t track_info::*member) {
  return {[&s, member] {
            const track_info* l = selected_layer(s);
            return l ? static_cast<double>(l->*member) : 0.0;
          },
          [&s, member](double v) {
            // Rounding comes first and the floor second, so -3 is stored as 0. There is no upper
            // limit here; the 120 is set on the fields in the constructor.
            if (track_info* l = selected_layer(s)) l->*member = std::max(0, round_to_int(v));
          }};
}

// Serves plain integer members and stores the chosen number unchecked. The enum modes need
// bind_mode instead, because they are written through a setter.
choice_binding bind_choice(vkr::state& s, std::int32_t track_info::*member) {
  return {[&s, member] {
            const track_info* l = selected_layer(s);
            return l ? static_cast<int>(l->*member) : 0;
          },
          [&s, member](int v) {
            if (track_info* l = selected_layer(s)) l->*member = v;
          }};
}

namespace {

// The blend, alpha and depth modes are enums with their own setters.
template <class mode>
choice_binding bind_mode(vkr::state& s, mode track_info::*member,
                         void (track_info::*setter)(std::int32_t)) {
  // Reading goes straight to the member and writing through the setter, so the enum's numbers must
  // match the ids in the choice lists below.
  return {[&s, member] {
            const track_info* l = selected_layer(s);
            return l ? static_cast<int>(l->*member) : 0;
          },
          [&s, setter](int v) {
            if (track_info* l = selected_layer(s)) (l->*setter)(v);
          }};
}

using choices = std::vector<std::pair<int, const char*>>;

// The first of each pair is the number that the binding reads and writes, not a position in the
// list; renumbering an entry changes what is stored in the layer.
const choices blend_choices = {{0, "blend_normal"},
                               {1, "blend_add"},
                               {2, "blend_mul"},
                               {3, "blend_screen"},
                               {4, "blend_difference"}};
const choices alpha_choices = {
    {0, "alpha_ignore"}, {1, "alpha_normal"}, {2, "alpha_pm"}, {3, "alpha_pm2"}};
const choices depth_choices = {{0, "depth_ignore"}, {1, "depth_replace"}, {2, "depth_combine"}};
// The ids jump from 4 to 7, so an entry's place in the list must not be used as its id. Both
// channel choosers share this list.
const choices channel_choices = {{0, "panel.channel_b"}, {1, "panel.channel_g"},
                                 {2, "panel.channel_r"}, {3, "panel.channel_a"},
                                 {4, "panel.channel_z"}, {7, "panel.channel_l"}};
const choices range_choices = {{0, "alpha_source_range_none"},
                               {1, "alpha_source_range_shadows"},
                               {2, "alpha_source_range_midtones"},
                               {3, "alpha_source_range_highlights"}};
const choices source_mode_choices = {
    {0, "alpha_source_replace"}, {1, "alpha_source_combine"}, {2, "alpha_source_multiply"}};

constexpr int chooser_width = 128;
constexpr int row_height = 17;
constexpr int box_x = -56;

}  // namespace

pp_tab_blending::pp_tab_blending(vkr::state& s, int height) : state_(s) {
  // Row offsets count down from this line: with a height of 400 it is -191, so the last row, at
  // offset 352, lands at 161.
  const int top = 9 - height / 2;
  const auto selected = selected_predicate(s);
  const auto source = [&s] { return has_alpha_source(s); };
  const auto source_blend = [&s] { return has_alpha_source_blend(s); };

  const auto heading = [&](int y, const char* key) {
    add(std::make_shared<ui_static_text>(ui::point{0, top + y}, key, selected));
  };
  const auto chooser = [&](int y, const choices& list, choice_binding b,
                           std::function<bool()> active) {
    // The binding arrives by value, so its two closures can be moved into the widget.
    auto c = std::make_shared<ui_chooser>(0, top + y, chooser_width, row_height, std::move(active),
                                          std::move(b.get), std::move(b.set));
    for (const auto& [id, key] : list) c->add_choice(id, key);
    add(c);
  };
  const auto check = [&](int y, const char* key, flag_binding b, std::function<bool()> active) {
    auto box = std::make_shared<ui_check_box>(box_x, top + y, 11, 11, "checkbox", std::move(active),
                                              std::move(b.get), std::move(b.set));
    box->set_label(key, 3, 1);
    add(box);
  };
  const auto number = [&](int x, int y, int width, number_binding b) {
    auto f = std::make_shared<ui_edit_field>(ui::point{x, top + y}, selected, std::move(b.get),
                                             std::move(b.set));
    f->set_width(width);
    add(f);
    // The field is returned after it has been added, so the caller can still set its format, steps
    // and range on the same object.
    return f;
  };

  heading(0, "panel.color_mode");
  chooser(17, blend_choices, bind_mode(s, &track_info::blend_mode, &track_info::set_blend_mode),
          selected);
  check(34, "panel.invert_color", bind_flag(s, &track_info::invert_color), selected);
  heading(52, "panel.alpha_mode");
  chooser(69, alpha_choices, bind_mode(s, &track_info::alpha_mode, &track_info::set_alpha_mode),
          selected);
  check(86, "panel.invert_alpha", bind_flag(s, &track_info::invert_alpha), selected);
  heading(104, "panel.depth_mode");
  chooser(121, depth_choices, bind_mode(s, &track_info::depth_mode, &track_info::set_depth_mode),
          selected);
  check(138, "panel.invert_depth", bind_flag(s, &track_info::invert_depth), selected);

  heading(160, "panel.opacity_and_fade");
  auto opacity = number(0, 177, chooser_width, opacity_row(s));
  opacity->set_format(u"%.0f%%");
  // The copied text leaves out the percent sign that the field shows.
  opacity->set_copy_format(u"%.0f");
  opacity->set_step(10);
  opacity->set_drag_step(1);
  opacity->set_range(0, 100);
  opacity->set_default_value(100);
  // Both fades share one binding function and differ only in the member pointer and the x
  // position.
  for (const auto& [x, member] :
       {std::pair{-33, &track_info::fade_in_frames}, std::pair{32, &track_info::fade_out_frames}}) {
    auto fade = number(x, 197, 63, fade_row(s, member));
    fade->set_format(u"%.0f");
    fade->set_copy_format(u"%.0f");
    fade->set_step(1);
    fade->set_drag_step(1);
    fade->set_range(0, 120);
    fade->set_default_value(0);
  }

  heading(225, "panel.alpha_source");
  const choice_binding source_id = bind_choice(s, &track_info::alpha_source_id);
  // This row is active with any selected layer, not only with a source: it is where the source
  // gets chosen, so tying it to the source predicate would leave no way to set the first one here.
  add(std::make_shared<ui_layer_chooser>(s, 0, top + 242, chooser_width, row_height, selected,
                                         source_id.get, source_id.set));
  chooser(262, channel_choices, bind_choice(s, &track_info::alpha_source_channel), source);
  chooser(280, range_choices, bind_choice(s, &track_info::alpha_source_range), source);
  check(297, "panel.invert_source", bind_flag(s, &track_info::alpha_source_invert), source);
  check(314, "panel.stretch_to_fit", bind_flag(s, &track_info::alpha_source_stretch), source);
  chooser(332, source_mode_choices, bind_choice(s, &track_info::alpha_source_mode), source);
  // The second channel counts only when the source is combined or multiplied, so this row also
  // needs a mode other than 0.
  chooser(352, channel_choices, bind_choice(s, &track_info::alpha_source_channel2), source_blend);
}

}  // namespace panel
