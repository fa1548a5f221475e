// The colour tab's rows, split rows and colour menus, bound to the selected layer's transfer.
#include "panels/tab_color.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "color/lut_export.h"
#include "foundation/clipboard_text.h"
#include "foundation/curves.h"
#include "foundation/string_table.h"
#include "panels/bound_rows.h"
#include "panels/color_units.h"
#include "panels/lookup_chooser.h"
#include "shell/ui/chooser.h"
#include "shell/ui/control_services.h"
#include "shell/ui/image_button.h"
#include "shell/ui/static_text.h"

namespace panel {

namespace u = color_units;

namespace {

// Channel c of a colour: 0 blue, 1 green, 2 red.
std::uint8_t byte_of(const lib::color& c, int channel) {
  return channel == 0 ? c.b : channel == 1 ? c.g : c.r;
}

double to_linear(std::uint8_t c) { return img::srgb_to_linear(c / 255.0); }

std::uint8_t to_byte(double v) {
  const double b = std::round(img::linear_to_srgb(v) * 255.0);
  return static_cast<std::uint8_t>(std::isnan(b) ? 0 : std::clamp(b, 0.0, 255.0));
}

lib::color color_of(const double linear[3]) {
  return {255, to_byte(linear[2]), to_byte(linear[1]), to_byte(linear[0])};
}

// A colour from the dialog preset with preset, or from the clipboard; false when none comes.
bool colour_from_dialog(lib::color preset, lib::color& chosen) {
  chosen = preset;
  return ui::choose_color(chosen);
}

}  // namespace

bool color_correction_active(const vkr::state& s) {
  const track_info* l = selected_layer(s);
  return l && !l->transfer.cc_disabled();
}

bool export_layer_lookup_table(vkr::state& s, std::string& name, img::lookup_table& table,
                               bool with_correction) {
  const track_info* l = selected_layer(s);
  if (!l) {
    name.clear();
    return false;
  }
  name = l->transfer.lookup_table_name();
  const bool srgb = l->default_srgb();
  table = with_correction ? img::export_lookup_table_with_cc(l->transfer, srgb, true)
                          : img::export_lookup_table(l->transfer, srgb);
  return true;
}

void select_layer_lookup_table(vkr::state& s,
                               const std::pair<const std::string, img::lookup_table>* entry) {
  track_info* l = selected_layer(s);
  if (!l) return;
  if (entry)
    l->set_lookup_table(entry->first, entry->second);
  else
    l->clear_lookup_table();
}

double black_point(const track_info& layer, int c) {
  const double l = layer.transfer.lift(c) / 1000.0;
  const double g = layer.transfer.gain(c) / 100.0;
  return std::abs(g - l) < 0.01 ? 0.0 : -l / (g - l);
}

double white_point(const track_info& layer, int c) {
  const double l = layer.transfer.lift(c) / 1000.0;
  const double g = layer.transfer.gain(c) / 100.0;
  return std::abs(g - l) < 0.01 ? 1.0 : (1 - l) / (g - l);
}

void set_black_and_white_points(track_info& layer, const double black[3], const double white[3]) {
  double lift[3], gain[3];
  for (int c = 0; c < 3; ++c) {
    const double d = white[c] - black[c];
    if (std::abs(d) < 0.01 || std::isnan(d)) {
      lift[c] = 0;
      gain[c] = 1;
    } else {
      lift[c] = -black[c] / d;
      gain[c] = (1 - black[c]) / d;
    }
  }
  for (int c = 0; c < 3; ++c) layer.set_lift(c, u::lift_stored(lift[c]));
  for (int c = 0; c < 3; ++c) layer.set_gain(c, u::gain_stored(gain[c]));
  layer.lift_linked = false;
  layer.gain_linked = false;
}

void pp_tab_color::add_split_row(vkr::state& s, int y, channel_getter get, channel_setter set,
                                 std::function<bool()> split, std::function<void(bool)> set_split,
                                 menu_builder menu, double step, double drag_step, double fine_step,
                                 int logarithmic, double minimum, double maximum, double reset,
                                 std::u16string format, std::u16string edit_format) {
  const auto active = [&s] { return color_correction_active(s); };
  const auto setup = [&](ui_edit_field& f) {
    f.set_scale(logarithmic);
    f.set_step(step);
    f.set_drag_step(drag_step);
    f.set_fine_step(fine_step);
    f.set_range(minimum, maximum);
    f.set_default_value(reset);
  };

  auto all = std::make_shared<ui_edit_field>(
      ui::point{0, y}, active, [get] { return get(1); }, [set](double v) { set(v, -1); });
  setup(*all);
  all->set_format(format);
  all->set_copy_format(edit_format);
  all->set_visible_function([split] { return !split(); });
  add(all);

  static constexpr struct {
    int x;
    int channel;
    lib::color marker;
  } fields[] = {{-37, 2, {255, 255, 0, 0}}, {0, 1, {255, 0, 255, 0}}, {37, 0, {255, 0, 0, 255}}};
  for (const auto& c : fields) {
    const int ch = c.channel;
    auto f = std::make_shared<ui_edit_field>(
        ui::point{c.x, y}, active, [get, ch] { return get(ch); },
        [set, ch](double v) { set(v, ch); });
    setup(*f);
    f->set_width(36);
    f->set_format(format);
    f->set_indicator_color(c.marker);
    f->set_visible_function(split);
    if (menu) {
      ui_edit_field* field = f.get();
      f->set_right_click_function([menu, field] { menu(*field); });
    }
    add(f);
  }

  auto link = std::make_shared<ui_check_box>(62, y, 7, 7, "split_color", active, split, set_split);
  link->set_hint("panel.split_color_hint");
  add(link);
}

pp_tab_color::pp_tab_color(vkr::state& s, int height) : state_(s) {
  const int top = 9 - height / 2;  // -181 for 380
  const auto selected = [&s] { return has_selected_layer(s); };
  const auto cc = [&s] { return color_correction_active(s); };
  vkr::state* const st = &s;

  // Per-channel rows: stored integer of channel c, shown through the units.
  using stored_get = std::int32_t (img::transfer::*)(int) const;
  using stored_set = void (track_info::*)(int, std::int32_t);
  const auto getter = [st](stored_get g, double (*shown)(std::int32_t), double neutral) {
    return [st, g, shown, neutral](int c) {
      const track_info* l = selected_layer(*st);
      return l ? shown((l->transfer.*g)(c)) : neutral;
    };
  };
  const auto setter = [st](stored_set f, std::int32_t (*stored)(double)) {
    return [st, f, stored](double v, int c) {
      if (track_info* l = selected_layer(*st)) (l->*f)(c, stored(v));
    };
  };
  const auto split = [st](bool track_info::*flag) {
    return [st, flag] {
      const track_info* l = selected_layer(*st);
      return l && !(l->*flag);
    };
  };
  const auto set_split = [st](bool track_info::*flag) {
    return [st, flag](bool b) {
      if (track_info* l = selected_layer(*st)) l->*flag = !b;
    };
  };

  add(std::make_shared<ui_static_text>(ui::point{0, top}, "pp_tab_color.lookup_table", selected));
  add(std::make_shared<pp_lookup_chooser>(
      s, 0, top + 17, 110, 17, selected,
      [st](std::string& n, img::lookup_table& t, bool cc_baked) {
        return export_layer_lookup_table(*st, n, t, cc_baked);
      },
      [st](const pp_lookup_chooser::entry* e) { select_layer_lookup_table(*st, e); }));

  add(std::make_shared<ui_static_text>(ui::point{0, top + 37}, "panel.color_space", selected));
  auto space = std::make_shared<ui_chooser>(
      0, top + 54, 110, 17, selected,
      [st] {
        const track_info* l = selected_layer(*st);
        return l ? l->transfer.color_space() : 0;
      },
      [st](int id) {
        if (track_info* l = selected_layer(*st)) l->set_color_space(id);
      });
  space->add_choice(0, "panel.colorspace_default");
  space->add_choice(1, "panel.colorspace_linear");
  space->add_choice(2, "panel.colorspace_srgb");
  add(space);

  add(std::make_shared<ui_static_text>(ui::point{0, top + 74}, "panel.exposure_softclip", cc));
  add_split_row(s, top + 91, getter(&img::transfer::exposure, u::exposure_shown, 0),
                setter(&track_info::set_exposure, u::exposure_stored),
                split(&track_info::exposure_linked), set_split(&track_info::exposure_linked), {},
                0.25, 0.05, 0.01, ui_edit_field::scale_linear, -10, 10, 0, u"%+.2f", u"%+.2f");

  auto soft_clip = std::make_shared<ui_edit_field>(
      ui::point{0, top + 111}, cc,
      [st] {
        const track_info* l = selected_layer(*st);
        return l ? u::soft_clip_shown(l->transfer.soft_clip()) : 0.0;
      },
      [st](double v) {
        if (track_info* l = selected_layer(*st)) l->set_soft_clip(u::soft_clip_stored(v));
      });
  soft_clip->set_step(0.25);
  soft_clip->set_drag_step(0.05);
  soft_clip->set_fine_step(0.01);
  soft_clip->set_range(0, 5);
  soft_clip->set_format(u"%.2f");
  add(soft_clip);

  add(std::make_shared<ui_static_text>(ui::point{0, top + 131}, "panel.temperature", cc));
  auto temperature = std::make_shared<ui_edit_field>(
      ui::point{0, top + 148}, cc,
      [st] {
        const track_info* l = selected_layer(*st);
        return l ? u::temperature_shown(l->transfer.temperature()) : 0.0;
      },
      [st](double v) {
        if (track_info* l = selected_layer(*st)) l->set_temperature(u::temperature_stored(v));
      });
  temperature->set_step(100);
  temperature->set_drag_step(10);
  temperature->set_fine_step(2);
  temperature->set_range(1000, 15000);
  temperature->set_default_value(6600);
  temperature->set_format(u"%.0f");
  add(temperature);

  add(std::make_shared<ui_static_text>(ui::point{0, top + 168}, "panel.lift_gamma_gain", cc));
  add_split_row(
      s, top + 185, getter(&img::transfer::lift, u::lift_shown, 0),
      setter(&track_info::set_lift, u::lift_stored), split(&track_info::lift_linked),
      set_split(&track_info::lift_linked), [this](ui_edit_field& f) { lift_menu(f); }, 0.1, 0.0002,
      0.001, ui_edit_field::scale_linear, -1, 1, 0, u"%.3f", u"%.3f");
  // The gamma setter writes all three channels while the row is linked, whichever field
  // calls it.
  add_split_row(
      s, top + 205, getter(&img::transfer::gamma, u::gamma_shown, 1),
      [st](double v, int c) {
        if (track_info* l = selected_layer(*st))
          l->set_gamma(l->gamma_linked ? -1 : c, u::gamma_stored(v));
      },
      split(&track_info::gamma_linked), set_split(&track_info::gamma_linked),
      [this](ui_edit_field& f) { gamma_menu(f); }, 0.1, 0.002, 0.01,
      ui_edit_field::scale_logarithmic, -2, 2, 1, u"%.2f", u"%.2f");
  add_split_row(
      s, top + 225, getter(&img::transfer::gain, u::gain_shown, 0),
      setter(&track_info::set_gain, u::gain_stored), split(&track_info::gain_linked),
      set_split(&track_info::gain_linked), [this](ui_edit_field& f) { gain_menu(f); }, 0.1, 0.005,
      0.025, ui_edit_field::scale_linear, 0, 2, 1, u"%.2f", u"%.2f");

  add(std::make_shared<ui_static_text>(ui::point{0, top + 245}, "panel.brightness_contrast", cc));
  add_split_row(s, top + 262, getter(&img::transfer::brightness, u::brightness_shown, 0),
                setter(&track_info::set_brightness, u::brightness_stored),
                split(&track_info::brightness_linked), set_split(&track_info::brightness_linked),
                {}, 0.5, 0.1, 0.02, ui_edit_field::scale_linear, -50, 50, 0, u"%+.1f", u"%+.1f");
  add_split_row(s, top + 282, getter(&img::transfer::contrast, u::contrast_shown, 0),
                setter(&track_info::set_contrast, u::contrast_stored),
                split(&track_info::contrast_linked), set_split(&track_info::contrast_linked), {},
                0.25, 0.01, 0.002, ui_edit_field::scale_linear, -10, 10, 0, u"%+.2f", u"%+.2f");

  add(std::make_shared<ui_static_text>(ui::point{0, top + 302}, "panel.hue_saturation", cc));
  add_split_row(s, top + 319, getter(&img::transfer::hue, u::hue_shown, 0),
                setter(&track_info::set_hue, u::hue_stored), split(&track_info::hue_linked),
                set_split(&track_info::hue_linked), {}, 10, 1, 0.2, ui_edit_field::scale_linear,
                -180, 180, 0, u"%+.0f\u00b0", u"%+.0f");
  add_split_row(s, top + 339, getter(&img::transfer::saturation, u::saturation_shown, 0),
                setter(&track_info::set_saturation, u::saturation_stored),
                split(&track_info::saturation_linked), set_split(&track_info::saturation_linked),
                {}, 5, 1, 0.2, ui_edit_field::scale_linear, -100, 100, 0, u"%+.0f", u"%+.0f");

  auto off = std::make_shared<ui_check_box>(
      -47, top + 359, 11, 11, "checkbox", selected,
      [st] {
        const track_info* l = selected_layer(*st);
        return l && l->transfer.cc_disabled();
      },
      [st](bool b) {
        if (track_info* l = selected_layer(*st)) l->set_cc_disabled(b);
      });
  off->set_label("panel.disable_cc", 3, 1);
  add(off);
}

void pp_tab_color::lift_menu(ui_edit_field& field) {
  vkr::state* const st = &state_;
  const auto set_shadow = [st](const lib::color& c) {
    track_info* l = selected_layer(*st);
    if (!l) return;
    for (int ch = 0; ch < 3; ++ch) l->set_lift(ch, u::lift_stored(to_linear(byte_of(c, ch))));
    l->lift_linked = false;
  };
  const auto set_black = [st](const lib::color& c) {
    track_info* l = selected_layer(*st);
    if (!l) return;
    double black[3], white[3];
    for (int ch = 0; ch < 3; ++ch) {
      black[ch] = to_linear(byte_of(c, ch));
      white[ch] = white_point(*l, ch);
    }
    set_black_and_white_points(*l, black, white);
  };
  const auto preset = [st](bool black) {
    double v[3] = {0, 0, 0};
    if (const track_info* l = selected_layer(*st))
      for (int ch = 0; ch < 3; ++ch)
        v[ch] = black ? black_point(*l, ch) : l->transfer.lift(ch) / 1000.0;
    return color_of(v);
  };

  ui::control_menu menu;
  field.context_menu(menu);
  menu.add_item(translate("panel.reset_lift"), [st] {
    if (track_info* l = selected_layer(*st)) l->set_lift(-1, 0);
  });
  menu.add_separator();
  menu.add_item(translate("panel.set_shadow_color"), [=] {
    lib::color c;
    if (colour_from_dialog(preset(false), c)) set_shadow(c);
  });
  menu.add_item(
      translate("panel.paste_shadow_color"),
      [=] {
        lib::color c;
        if (clipboard_get_color(c)) set_shadow(c);
      },
      clipboard_has_color());
  menu.add_separator();
  menu.add_item(translate("panel.set_black_point"), [=] {
    lib::color c;
    if (colour_from_dialog(preset(true), c)) set_black(c);
  });
  menu.add_item(
      translate("panel.paste_black_point"),
      [=] {
        lib::color c;
        if (clipboard_get_color(c)) set_black(c);
      },
      clipboard_has_color());
  menu.show(true);
}

void pp_tab_color::gamma_menu(ui_edit_field& field) {
  vkr::state* const st = &state_;
  const double m = to_linear(128);
  ui::control_menu menu;
  field.context_menu(menu);
  menu.add_item(translate("panel.reset_gamma"), [st] {
    if (track_info* l = selected_layer(*st)) l->set_gamma(-1, 100);
  });
  menu.add_separator();
  menu.add_item(translate("panel.set_midtone_color"), [st, m] {
    track_info* l = selected_layer(*st);
    if (!l) return;
    double v[3];
    for (int ch = 0; ch < 3; ++ch) v[ch] = std::pow(m, l->transfer.gamma(ch) / 100.0);
    lib::color c = color_of(v);
    if (!ui::choose_color(c)) return;
    l = selected_layer(*st);
    if (!l) return;
    for (int ch = 0; ch < 3; ++ch) {
      const std::uint8_t b = byte_of(c, ch);
      l->set_gamma(ch, b == 0 ? 10000 : round_to_int(100 * std::log(to_linear(b)) / std::log(m)));
    }
    l->update_gamma_linked();
  });
  menu.show(true);
}

void pp_tab_color::gain_menu(ui_edit_field& field) {
  vkr::state* const st = &state_;
  const auto set_highlight = [st](const lib::color& c) {
    track_info* l = selected_layer(*st);
    if (!l) return;
    for (int ch = 0; ch < 3; ++ch) l->set_gain(ch, u::gain_stored(to_linear(byte_of(c, ch))));
    l->gain_linked = false;
  };
  const auto set_white = [st](const lib::color& c) {
    track_info* l = selected_layer(*st);
    if (!l) return;
    double black[3], white[3];
    for (int ch = 0; ch < 3; ++ch) {
      black[ch] = black_point(*l, ch);
      white[ch] = to_linear(byte_of(c, ch));
    }
    set_black_and_white_points(*l, black, white);
  };
  const auto preset = [st](bool white) {
    double v[3] = {1, 1, 1};
    if (const track_info* l = selected_layer(*st))
      for (int ch = 0; ch < 3; ++ch)
        v[ch] = white ? white_point(*l, ch) : l->transfer.gain(ch) / 100.0;
    return color_of(v);
  };

  ui::control_menu menu;
  field.context_menu(menu);
  menu.add_item(translate("panel.reset_gain"), [st] {
    if (track_info* l = selected_layer(*st)) l->set_gain(-1, 100);
  });
  menu.add_separator();
  menu.add_item(translate("panel.set_highlight_color"), [=] {
    lib::color c;
    if (colour_from_dialog(preset(false), c)) set_highlight(c);
  });
  menu.add_item(
      translate("panel.paste_highlight_color"),
      [=] {
        lib::color c;
        if (clipboard_get_color(c)) set_highlight(c);
      },
      clipboard_has_color());
  menu.add_separator();
  menu.add_item(translate("panel.set_white_point"), [=] {
    lib::color c;
    if (colour_from_dialog(preset(true), c)) set_white(c);
  });
  menu.add_item(
      translate("panel.paste_white_point"),
      [=] {
        lib::color c;
        if (clipboard_get_color(c)) set_white(c);
      },
      clipboard_has_color());
  menu.show(true);
}

}  // namespace panel
