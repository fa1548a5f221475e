// The settings menus of the option bar.
#include "commands/settings_menus.h"

#include <cmath>

#include "commands/popup_menu.h"
#include "foundation/clipboard_text.h"
#include "foundation/format.h"
#include "foundation/string_table.h"
#include "state/state.h"

namespace vkr {

// The leading :: reaches the string table's function; an unqualified call would find this member
// again and recurse without end.
std::u16string settings_menu_services::translate(std::string_view key) { return ::translate(key); }

// Reports a cancelled dialog, so the custom colour's action leaves the state's colour alone.
bool settings_menu_services::choose_color(lib::color&) { return false; }

bool settings_menu_services::clipboard_color(lib::color& color) {
  return clipboard_get_color(color);
}

// An empty configuration counts as nothing reported, so ext_output_tooltip falls back to what was
// asked for.
state_services::output_config settings_menu_services::current_ext_output() { return {}; }

// Hands the request back unchanged, so the tooltip of a stopped output shows the mask size and
// rate as they stand in the state.
state_services::output_config settings_menu_services::fit_ext_output(
    state_services::output_config config) {
  return config;
}

void settings_menu_services::toggle_vsync(state& s) { s.toggle_vsync(); }

// The braces fill entry by position, so its member order matters here. The last value is a fixed
// false: a plain item takes no radio mark even inside a radio run.
void settings_menu::add_item(std::u16string caption, std::function<void()> action, bool enabled) {
  entries_.push_back({false, std::move(caption), std::move(action), enabled, false, false});
}

// Takes the radio flag as it is at the moment of adding, so begin_radio_items has to come before
// the items it covers.
void settings_menu::add_check_item(std::u16string caption, std::function<void()> action,
                                   bool checked, bool enabled) {
  entries_.push_back({false, std::move(caption), std::move(action), enabled, checked, radio_});
}

void settings_menu::add_separator() {
  entry e;
  e.separator = true;
  entries_.push_back(std::move(e));
}

// Counts value up from first, one step per key, so the order of the keys is the numbering. With
// first 1 the third key stands for 3. A current value outside the range leaves the whole group
// unmarked.
void add_radio_group(settings_menu& m, settings_menu_services& t,
                     std::initializer_list<const char*> keys, std::int32_t first,
                     std::int32_t current, std::function<void(std::int32_t)> set, bool enabled,
                     std::initializer_list<std::int32_t> breaks_before) {
  m.begin_radio_items();
  std::int32_t value = first;
  for (const char* key : keys) {
    for (std::int32_t b : breaks_before)
      if (b == value) m.add_separator();
    // The action copies both set and value: it runs long after this call has returned, and value
    // has moved on by then.
    m.add_check_item(
        t.translate(key), [set, value] { set(value); }, current == value, enabled);
    ++value;
  }
  // Without this, check items added after the group would carry radio marks too, such as the mask
  // transforms switch.
  m.end_radio_items();
}

namespace {

// Returns the pointer by reference so that install_settings_services can assign through it. The
// pointer does not own its object.
settings_menu_services*& installed_services() {
  static settings_menu_services* services = nullptr;
  return services;
}

// Ordered by device number, which starts at 1: device 4 is at index 3.
const char* const ext_device_keys[7] = {
    "ext_device_decklink",  "ext_device_firewire", "ext_device_vtoaster", "ext_device_bluefish",
    "ext_device_secondary", "ext_device_tertiary", "ext_device_aja_dshow"};

// The position of a key is the back colour index that the menu stores in the state, so the order
// must not change on its own.
const char* const back_color_keys[8] = {
    "back_color_black",   "back_color_dark_grey", "back_color_green",       "back_color_blue",
    "back_color_magenta", "back_color_white",     "back_color_transparent", "back_color_custom"};

template <class Build>
void build_and_show(state& s, settings_menu_services& t, Build build) {
  settings_menu m;
  build(m, s, t);
  show_settings_menu(m);
}

}  // namespace

// Looks up the pointer on each call. As the show functions use this as a default argument, a newly
// installed object serves the next menu shown.
settings_menu_services& settings_services() {
  static settings_menu_services defaults;
  settings_menu_services* s = installed_services();
  return s ? *s : defaults;
}

// A menu built earlier keeps using the services its actions captured by reference.
void install_settings_services(settings_menu_services* services) {
  installed_services() = services;
}

// Keeps the side that limits the fit and derives the other. For 1998 x 1080 at 4:3 the height
// limits, since 1080 * 4 / 3 = 1440 fits in 1998, giving 1440 x 1080. At 2.39 the width needed
// would be 2581, so the width stays and the height becomes 1998 / 2.39, rounded to 836.
mask_preset fit_aspect(std::int32_t w, std::int32_t h, double ratio) {
  if (w >= h * ratio) return {static_cast<std::int32_t>(std::lround(h * ratio)), h};
  return {w, static_cast<std::int32_t>(std::lround(w / ratio))};
}

void build_view_menu(settings_menu& m, state& s, settings_menu_services& t) {
  // The keys run from 0 to 12 in the numbering of view_type, so 7 is view_r_color and 10 is
  // view_alpha. The breaks part the blue, green and red triples from the combined views, and set
  // depth apart.
  add_radio_group(m, t,
                  {"view_b_grayscale", "view_b_color", "view_b_hidden", "view_g_grayscale",
                   "view_g_color", "view_g_hidden", "view_r_grayscale", "view_r_color",
                   "view_r_hidden", "view_rgb", "view_alpha", "view_luma", "view_depth"},
                  0, s.view_type(), [&s](std::int32_t v) { s.set_view_type(v); }, true,
                  {3, 6, 9, 12});
}

void build_mask_menu(settings_menu& m, state& s, settings_menu_services& t) {
  add_radio_group(m, t, {"safe_area_none", "safe_area_blue", "safe_area_orange"}, 0,
                  s.safe_area_type(), [&s](std::int32_t v) { s.set_safe_area_type(v); });
  m.add_separator();
  add_radio_group(m, t, {"mask_none", "mask_transparent", "mask_crop", "mask_crop_safe"}, 0,
                  s.mask_type(), [&s](std::int32_t v) { s.set_mask_type(v); });
  m.add_separator();
  // The action sets the opposite of what the check mark showed when the menu was built, instead of
  // flipping whatever holds when it runs.
  const bool transforms = s.mask_transforms_enabled();
  m.add_check_item(
      t.translate("mask_transforms_enabled"),
      [&s, transforms] { s.set_mask_transforms_enabled(!transforms); }, transforms);
  m.add_separator();

  // The one selected layer's displayed size, (0, 0) without exactly one selected.
  std::int32_t w = 0, h = 0;
  // Without exactly one selected layer this index is not below layer_count, so w and h stay 0 and
  // the layer section is left out.
  const std::size_t selected = s.selected_layer_index();
  if (selected < s.layer_count())
    s.layer_at(selected).display_size(1.0, 1.0, s.cache_resolution(), s.caching_disabled(), w, h);
  const math::point2<std::int32_t> mask = s.mask_size();
  // The tests for positive sizes keep an empty layer size from matching an empty mask.
  const bool mask_is_layer = w > 0 && h > 0 && mask.x == w && mask.y == h;
  // Sizes equal to the layer's are checked on the layer item alone.
  auto checked = [&](std::int32_t pw, std::int32_t ph) {
    return mask.x == pw && mask.y == ph && !mask_is_layer;
  };
  // Returns an action that holds the size by value, as pw and ph are gone once this helper
  // returns.
  auto set_size = [&s](std::int32_t pw, std::int32_t ph) {
    return [&s, pw, ph] { s.set_mask_size(pw, ph); };
  };

  // One radio run covers presets, layer size and ratios: they are all choices of the same mask
  // size, and separators do not end a run.
  m.begin_radio_items();
  const std::u16string preset_text = t.translate("pv_mask_preset");
  for (const mask_preset& p : mask_size_presets)
    m.add_check_item(lib::format(preset_text, p.width, p.height), set_size(p.width, p.height),
                     checked(p.width, p.height));
  if (w > 0 && h > 0) {
    m.add_separator();
    m.add_check_item(lib::format(t.translate("pv_mask_layer"), w, h), set_size(w, h),
                     mask_is_layer);
    m.add_separator();
    const std::u16string ratio_text = t.translate("pv_mask_layer2");
    for (double ratio : mask_aspect_presets) {
      // The ratio is passed to the caption as argument 1, the fitted width and height as 2 and 3.
      const mask_preset r = fit_aspect(w, h, ratio);
      m.add_check_item(lib::format(ratio_text, ratio, r.width, r.height),
                       set_size(r.width, r.height), checked(r.width, r.height));
    }
  }
  m.end_radio_items();
}

void build_back_color_menu(settings_menu& m, state& s, settings_menu_services& t) {
  const std::int32_t current = s.back_color_index();
  m.begin_radio_items();
  for (std::int32_t i = 0; i < 8; ++i) {
    std::u16string caption = t.translate(back_color_keys[i]);
    std::function<void()> action = [&s, i] { s.set_back_color_index(i); };
    // Only a custom colour already in use gets the dialog. Coming from another colour, the item
    // just switches the index and brings back the stored custom colour.
    if (i == state::back_color_custom && current == state::back_color_custom) {
      // Choosing the custom colour again edits it.
      caption += u"...";
      // Reads the colour when the item is chosen, so the dialog starts from the present one, and
      // stores it only if the dialog was confirmed.
      action = [&s, &t] {
        lib::color c = s.back_color();
        if (t.choose_color(c)) s.set_back_color(c);
      };
    }
    m.add_check_item(std::move(caption), std::move(action), current == i);
    if (i == state::back_color_black || i == state::back_color_white ||
        i == state::back_color_transparent)
      m.add_separator();
  }
  m.end_radio_items();

  m.add_separator();
  lib::color pasted{255, 0, 0, 0};
  // The clipboard is read once, while building. The action keeps that copy, and the item is greyed
  // when no colour was found.
  const bool has_color = t.clipboard_color(pasted);
  m.add_item(
      t.translate("back_color_paste_color"), [&s, pasted] { s.set_back_color(pasted); }, has_color);

  m.add_separator();
  const lib::color c = s.back_color();
  // An index out of range names black, the colour it shows.
  const std::u16string name =
      current == state::back_color_custom
          ? lib::format(u"({1} {2} {3})", static_cast<std::int32_t>(c.r),
                        static_cast<std::int32_t>(c.g), static_cast<std::int32_t>(c.b))
          : t.translate(back_color_keys[current >= 0 && current < 7 ? current : 0]);
  // Passes index and colour as they were at building, so what is stored agrees with the caption.
  m.add_item(lib::format(t.translate("back_color_set_as_default"), name),
             [&s, current, c] { s.set_default_back_color(current, c); });
}

void build_vsync_menu(settings_menu& m, state& s, settings_menu_services& t) {
  // Goes through the services rather than straight to the state, so an override can route the
  // switch elsewhere. The groups below write to the state directly.
  m.add_check_item(
      t.translate("toggle_vsync"), [&s, &t] { t.toggle_vsync(s); }, s.vsync());
  m.add_separator();
  add_radio_group(m, t, {"opt_vsync_high_cpu", "opt_vsync_low_cpu"}, 0, s.vsync_cpu_use(),
                  [&s](std::int32_t v) { s.set_vsync_cpu_use(v); });
  m.add_separator();
  add_radio_group(m, t, {"opt_vsync_notearing", "opt_vsync_waitvb", "opt_vsync_pollvb"}, 0,
                  s.vsync_method(), [&s](std::int32_t v) { s.set_vsync_method(v); });
}

void build_cache_resolution_menu(settings_menu& m, state& s, settings_menu_services& t) {
  add_radio_group(m, t,
                  {"cache_resolution_full", "cache_resolution_half", "cache_resolution_quarter"}, 0,
                  s.cache_resolution(), [&s](std::int32_t v) { s.set_cache_resolution(v); });
}

void build_ext_device_menu(settings_menu& m, state& s, settings_menu_services& t) {
  // The device cannot change under a running output.
  const bool running = s.ext_output_active();
  // Numbering starts at 1 here, so a device of 0 or above 7 marks no item. While an output runs
  // these items are greyed, but the alpha group below stays usable.
  add_radio_group(
      m, t,
      {ext_device_keys[0], ext_device_keys[1], ext_device_keys[2], ext_device_keys[3],
       ext_device_keys[4], ext_device_keys[5], ext_device_keys[6]},
      1, s.ext_device(), [&s](std::int32_t v) { s.set_ext_device(v); }, !running);
  m.add_separator();
  add_radio_group(m, t, {"ext_alpha_none", "ext_alpha_internal", "ext_alpha_external"}, 0,
                  s.ext_alpha(), [&s](std::int32_t v) { s.set_ext_alpha(v); });
}

// Replays the model into a popup in order. The model is only read, so it can be shown again with
// the marks it was built with.
void show_settings_menu(const settings_menu& m) {
  popup_menu p;
  for (const settings_menu::entry& e : m.entries()) {
    if (e.separator) {
      p.add_separator();
      continue;
    }
    // The popup keeps its radio mode between items, so the mode is set anew for each entry from
    // the entry's own flag.
    if (e.radio)
      p.begin_radio_items();
    else
      p.end_radio_items();
    p.add_check_item(e.caption, 0, e.action, e.checked, e.enabled);
  }
  p.show();
}

// Builds afresh on each call, so the marks follow the state at the time of showing.
void show_view_menu(state& s, settings_menu_services& t) { build_and_show(s, t, build_view_menu); }

void show_mask_menu(state& s, settings_menu_services& t) { build_and_show(s, t, build_mask_menu); }

void show_back_color_menu(state& s, settings_menu_services& t) {
  build_and_show(s, t, build_back_color_menu);
}

void show_vsync_menu(state& s, settings_menu_services& t) {
  build_and_show(s, t, build_vsync_menu);
}

void show_cache_resolution_menu(state& s, settings_menu_services& t) {
  build_and_show(s, t, build_cache_resolution_menu);
}

void show_ext_device_menu(state& s, settings_menu_services& t) {
  build_and_show(s, t, build_ext_device_menu);
}

std::u16string ext_output_tooltip(const state& s, settings_menu_services& t) {
  const std::int32_t device = s.ext_device();
  // Device numbers outside 1 to 7 get the generic name, which also keeps the index inside the key
  // table.
  const std::u16string name =
      t.translate(device >= 1 && device <= 7 ? ext_device_keys[device - 1] : "opt_ext_generic");
  const bool running = s.ext_output_active();
  const state_services::output_config asked{device, s.ext_alpha(), s.mask_size().x, s.mask_size().y,
                                            s.fps()};
  // Only a running output is asked for its configuration; a stopped one is asked what it would
  // accept for the state's values.
  state_services::output_config c = running ? t.current_ext_output() : t.fit_ext_output(asked);
  if (running && c.width <= 0) c = asked;
  // The rate is in hundredths of a frame per second: 2997 is passed as 29 and 97, 2500 as 25 and
  // 0.
  return lib::format(t.translate(running ? "opt_ext_turn_off" : "opt_ext_turn_on"), name, c.width,
                     c.height, c.rate / 100, c.rate % 100);
}

}  // namespace vkr
