// The R3D tab's rows and its preset menu, bound to the selected layer's clip settings.
#include "panels/tab_r3d.h"

#include <memory>
#include <vector>

#include "foundation/format.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "panels/bound_rows.h"
#include "shell/ui/control_services.h"
#include "shell/ui/edit_field.h"
#include "shell/ui/static_text.h"
#include "sources/r3d_context.h"

namespace panel {

namespace {

// Builds a column of controls that read and write the R3D settings of whichever layer is selected
// at that moment. The controls keep the state and not a layer: getters, setters and the active
// test look the layer up again, so a new selection needs no rebuild. Getters fall back to a
// neutral value without a layer. Writes go through this lookup, whose null for other kinds of
// layer turns them into no-ops. The state must outlive the tab.
track_info* r3d_layer(vkr::state& s) {
  track_info* l = selected_layer(s);
  return l && l->is_r3d() ? l : nullptr;
}

}  // namespace

// Repeats the test of r3d_layer because that one needs a mutable state, while this predicate takes
// a const one.
bool r3d_layer_selected(const vkr::state& s) {
  const track_info* l = selected_layer(s);
  return l && l->is_r3d();
}

// The lambdas capture the parameter and not state_, since the base class is constructed before
// that member. They refer to the state itself and so stay valid after the constructor returns.
video_track_chooser::video_track_chooser(vkr::state& s, int x, int y, int width, int height)
    : ui_basic_chooser(
          x, y, width, height, [&s] { return r3d_layer_selected(s); },
          [&s] {
            const track_info* l = selected_layer(s);
            return l && l->is_r3d() ? l->r3d_settings.video_track : 0;
          },
          [&s](int v) {
            if (track_info* l = r3d_layer(s)) l->set_r3d_video_track(v);
          }),
      state_(s) {}

int video_track_chooser::choice_count() {
  const track_info* l = selected_layer(state_);
  if (!l || !l->r3d_source) return 0;
  return r3d_context::hdr_mode(l->r3d_source);
}

// With two tracks 0 steps to 1 and 1 wraps to 0; with one track or none the answer stays 0.
int video_track_chooser::next_choice(int id) { return id + 1 < choice_count() ? id + 1 : 0; }

// Only a step back from 0 needs the count: two tracks give 1, and an empty list gives 0 instead of
// -1.
int video_track_chooser::previous_choice(int id) {
  if (id - 1 >= 0) return id - 1;
  const int n = choice_count();
  return n > 0 ? n - 1 : 0;
}

std::u16string video_track_chooser::choice_caption(int id) {
  return utf8_to_utf16(std::to_string(id));
}

std::string pp_tab_r3d::version_text() {
  int major = 0, minor = 0;
  r3d_sdk_version(major, minor);
  return lib::format("RED SDK {1}.{2}", major, minor);
}

// Each caption has its first control 17 below it. Only top depends on the height, the other
// offsets are fixed: at 380 the first chooser sits at -181 + 17 = -164.
pp_tab_r3d::pp_tab_r3d(vkr::state& s, int height) {
  const int top = 9 - height / 2;  // -181 for 380
  // The controls outlive this constructor, so their lambdas copy this pointer. The chooser and
  // field helpers may capture by reference because they are called only in here.
  vkr::state* const st = &s;
  const auto r3d = [st] { return r3d_layer_selected(*st); };
  // A chooser over one settings member, set through the layer's setter.
  const auto chooser = [&](int y, std::int32_t r3d_color_settings::*member, int neutral,
                           void (track_info::*set)(std::int32_t)) {
    return std::make_shared<ui_chooser>(
        0, y, 110, 17, r3d,
        [st, member, neutral] {
          const track_info* l = selected_layer(*st);
          return l ? l->r3d_settings.*member : neutral;
        },
        [st, set](int v) {
          if (track_info* l = r3d_layer(*st)) (l->*set)(v);
        });
  };
  // An edit field of a settings member shown divided by scale, stored rounded.
  const auto field = [&](int y, std::int32_t r3d_color_settings::*member, double scale,
                         void (track_info::*set)(std::int32_t)) {
    // The double scale keeps the fraction when the integer member is divided. With scale 100, a
    // typed 0.123 becomes 12.3, is stored as 12 and reads back as 0.12.
    return std::make_shared<ui_edit_field>(
        ui::point{0, y}, r3d,
        [st, member, scale] {
          const track_info* l = selected_layer(*st);
          return l ? l->r3d_settings.*member / scale : 0.0;
        },
        [st, set, scale](double v) {
          if (track_info* l = r3d_layer(*st)) (l->*set)(round_to_int(v * scale));
        });
  };

  add(std::make_shared<ui_static_text>(ui::point{0, top}, "pp_tab_r3d.resolution", r3d));
  auto resolution = std::make_shared<ui_chooser>(
      0, top + 17, 110, 17, r3d,
      [st] {
        const track_info* l = selected_layer(*st);
        return l ? l->r3d_resolution : 2;
      },
      [st](int v) {
        // The setter also changes the layer's source size: going from 2 to 3 takes 2048 x 1080 to
        // 1024 x 540.
        if (track_info* l = r3d_layer(*st)) l->set_r3d_resolution(v);
      });
  for (const auto& c : r3d_decode_mode_names) resolution->add_choice(c.code, c.key);
  add(resolution);

  add(std::make_shared<ui_static_text>(ui::point{0, top + 41}, "pp_tab_r3d.video_track", r3d));
  add(std::make_shared<video_track_chooser>(s, 0, top + 58, 110, 17));

  add(std::make_shared<ui_static_text>(ui::point{0, top + 82}, "pp_tab_r3d.preset", r3d));
  auto preset = chooser(top + 99, &r3d_color_settings::preset, 3, &track_info::set_r3d_preset);
  for (const auto& c : r3d_preset_names) preset->add_choice(c.code, c.key);
  // Its own popup, also while inactive: the presets, then saving the look into the clip's
  // sidecar file.
  ui_chooser* const preset_box = preset.get();
  // The lambda holds a raw pointer because the chooser owns the lambda; a shared pointer would
  // make the two keep each other alive.
  preset->set_menu([st, preset_box] {
    ui::control_menu menu;
    preset_box->append_choices(menu);
    menu.add_separator();
    menu.add_item(translate("pp_tab_r3d.save_current_look"), [st] {
      if (track_info* l = r3d_layer(*st)) l->save_r3d_look();
    });
    menu.show(true);
  });
  add(preset);

  add(std::make_shared<ui_static_text>(ui::point{0, top + 123}, "pp_tab_r3d.kelvin_tint", r3d));
  auto kelvin = field(top + 140, &r3d_color_settings::kelvin, 1, &track_info::set_r3d_kelvin);
  kelvin->set_format(u"%.0f");
  kelvin->set_step(100);
  kelvin->set_drag_step(10);
  kelvin->set_fine_step(1);
  // Typed values are not held to this range: 50000 is stored as typed, while 1000 is raised to
  // 1700 by the setter.
  kelvin->set_range(1700, 10000);
  kelvin->set_default_value(5000);
  add(kelvin);
  auto tint = field(top + 160, &r3d_color_settings::tint, 100, &track_info::set_r3d_tint);
  tint->set_format(u"%+.2f");
  tint->set_step(0.25);
  tint->set_drag_step(0.05);
  tint->set_fine_step(0.01);
  // Range and steps are in shown units, so 0.25 stands for 25 in the stored tint. Typing can pass
  // 32: 150 is stored as 10000, which shows as +100.00.
  tint->set_range(-32, 32);
  add(tint);

  add(std::make_shared<ui_static_text>(ui::point{0, top + 184}, "pp_tab_r3d.iso_compensation",
                                       r3d));
  auto iso = chooser(top + 201, &r3d_color_settings::iso, 320, &track_info::set_r3d_iso);
  std::vector<int> ratings;
  // The ratings are read once, when the tab is built. Each number serves as both id and caption,
  // so the setting stores the ISO value itself.
  r3d_context::iso_list(ratings);
  for (int rating : ratings) iso->add_choice(rating, std::to_string(rating));
  add(iso);
  auto exposure =
      field(top + 221, &r3d_color_settings::exposure, 100, &track_info::set_r3d_exposure);
  exposure->set_format(u"%+.2f");
  exposure->set_step(0.25);
  exposure->set_drag_step(0.05);
  exposure->set_fine_step(0.01);
  exposure->set_range(-8, 8);
  add(exposure);

  add(std::make_shared<ui_static_text>(ui::point{0, top + 245}, "pp_tab_r3d.color_space", r3d));
  auto space =
      chooser(top + 262, &r3d_color_settings::color_space, 0, &track_info::set_r3d_color_space);
  // A stored code that has no choice here is still shown, as its number in brackets: 7 reads
  // "(7)".
  for (const auto& c : r3d_color_space_names) space->add_choice(c.code, c.key);
  add(space);

  add(std::make_shared<ui_static_text>(ui::point{0, top + 286}, "pp_tab_r3d.gamma_curve", r3d));
  auto curve =
      chooser(top + 303, &r3d_color_settings::gamma_curve, 0, &track_info::set_r3d_gamma_curve);
  for (const auto& c : r3d_gamma_curve_names) curve->add_choice(c.code, c.key);
  add(curve);

  // The predicate is false for every selection, so this line does not follow the layer as the rows
  // above do.
  add(std::make_shared<ui_static_text>(ui::point{0, top + 346}, version_text(),
                                       [] { return false; }));
}

}  // namespace panel
