// The option bar's menus over the player state.
#include "timeline/option_menus.h"

#include <iterator>

#include "foundation/format.h"
#include "foundation/string_table.h"
#include "shell/ui/control_services.h"
#include "state/state.h"
#include "timeline/ruler.h"

namespace vkr::timeline {

namespace {

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Radio items of keys for the values 0, 1, 2, ... with the current one marked.
template <class Set>
void add_radio_keys(ui::control_menu& m, std::initializer_list<const char*> keys,
                    std::int32_t current, Set set, std::int32_t first = 0, bool enabled = true) {
  m.begin_radio_items();
  std::int32_t v = first;
  for (const char* key : keys) {
    m.add_check_item(
        translate(key), [set, v] { set(v); }, v == current, enabled);
    ++v;
  }
  m.end_radio_items();
}

}  // namespace

void fill_view_menu(ui::control_menu& m, vkr::state& s) {
  static const char* const keys[] = {
      "view_b_grayscale", "view_b_color",     "view_b_hidden", "view_g_grayscale", "view_g_color",
      "view_g_hidden",    "view_r_grayscale", "view_r_color",  "view_r_hidden",    "view_rgb",
      "view_alpha",       "view_luma",        "view_depth"};
  const std::int32_t current = s.view_type();
  m.begin_radio_items();
  for (std::int32_t v = 0; v < std::int32_t(std::size(keys)); ++v) {
    if (v > 0 && v % 3 == 0) m.add_separator();
    m.add_check_item(
        translate(keys[v]), [&s, v] { s.set_view_type(v); }, v == current);
  }
  m.end_radio_items();
}

void fill_stereo_menu(ui::control_menu& m, vkr::state& s, const command_runner& run) {
  add_radio_keys(m, {"opt_target_view_left", "opt_target_view_right", "opt_target_view_both"},
                 s.stereo_eye(), [&s](std::int32_t e) { s.set_stereo_eye(e); });
  m.add_separator();
  struct view {
    const char* key;
    std::int32_t type;
  };
  const view views[] = {{"opt_stereo_view_anaglyph", vkr::state::stereo_anaglyph},
                        {"opt_stereo_view_anaglyph_gm", vkr::state::stereo_anaglyph_gm},
                        {"opt_stereo_view_interlaced", vkr::state::stereo_interlaced},
                        {"opt_stereo_view_checkerboard", vkr::state::stereo_checkerboard}};
  m.begin_radio_items();
  for (const view& v : views)
    m.add_check_item(
        translate(v.key), [&s, t = v.type] { s.set_stereo_view(t); }, v.type == s.stereo_view());
  m.end_radio_items();
  m.add_separator();
  m.add_check_item(
      translate("opt_switch_views"), [run] { run("switch_stereo_views"); }, s.switch_views());
}

void fill_http_menu(ui::control_menu& m, const option_services& services) {
  const std::string url = http_url(services);
  const std::u16string wide = widen(url);
  m.add_item(lib::format(translate("opt_http_copy_url"), wide), [copy = services.copy_text, url] {
    if (copy) copy(url);
  });
  m.add_item(lib::format(translate("opt_http_open_in_browser"), wide),
             [open = services.open_url, url] {
               if (open) open(url);
             });
}

void fill_resolution_menu(ui::control_menu& m, vkr::state& s) {
  add_radio_keys(m, {"cache_resolution_full", "cache_resolution_half", "cache_resolution_quarter"},
                 s.cache_resolution(), [&s](std::int32_t r) { s.set_cache_resolution(r); });
}

void fill_vsync_menu(ui::control_menu& m, vkr::state& s, const command_runner& run) {
  m.add_check_item(
      translate("toggle_vsync"), [run] { run("toggle_vsync"); }, s.vsync());
  m.add_separator();
  add_radio_keys(m, {"opt_vsync_high_cpu", "opt_vsync_low_cpu"}, s.vsync_cpu_use(),
                 [&s](std::int32_t v) { s.set_vsync_cpu_use(v); });
  m.add_separator();
  add_radio_keys(m, {"opt_vsync_notearing", "opt_vsync_waitvb", "opt_vsync_pollvb"},
                 s.vsync_method(), [&s](std::int32_t v) { s.set_vsync_method(v); });
}

void fill_ext_menu(ui::control_menu& m, vkr::state& s) {
  // The device cannot change under a running output.
  const bool running = s.ext_output_active();
  add_radio_keys(
      m,
      {"ext_device_decklink", "ext_device_firewire", "ext_device_vtoaster", "ext_device_bluefish",
       "ext_device_secondary", "ext_device_tertiary", "ext_device_aja_dshow"},
      s.ext_device(), [&s](std::int32_t d) { s.set_ext_device(d); }, 1, !s.ext_output_active());
  m.add_separator();
  add_radio_keys(m, {"ext_alpha_none", "ext_alpha_internal", "ext_alpha_external"}, s.ext_alpha(),
                 [&s](std::int32_t a) { s.set_ext_alpha(a); });
}

void fill_back_color_menu(ui::control_menu& m, vkr::state& s, const option_services& services) {
  static const char* const keys[] = {
      "back_color_black",   "back_color_dark_grey", "back_color_green",       "back_color_blue",
      "back_color_magenta", "back_color_white",     "back_color_transparent", "back_color_custom"};
  const std::int32_t current = s.back_color_index();
  m.begin_radio_items();
  for (std::int32_t i = 0; i < std::int32_t(std::size(keys)); ++i) {
    std::function<void()> choose = [&s, i] { s.set_back_color_index(i); };
    std::u16string caption = translate(keys[i]);
    if (i == vkr::state::back_color_custom && current == i) {
      // Choosing the custom colour again edits it.
      caption += u"...";
      choose = [&s] {
        lib::color c = s.back_color();
        if (ui::choose_color(c)) s.set_back_color(c);
      };
    }
    m.add_check_item(std::move(caption), std::move(choose), i == current);
    if (i == vkr::state::back_color_black || i == vkr::state::back_color_white ||
        i == vkr::state::back_color_transparent)
      m.add_separator();
  }
  m.end_radio_items();
  m.add_separator();
  const std::optional<lib::color> pasted =
      services.paste_color ? services.paste_color() : std::nullopt;
  m.add_item(
      translate("back_color_paste_color"),
      [&s, pasted] {
        if (pasted) s.set_back_color(*pasted);
      },
      pasted.has_value());
  m.add_separator();
  const lib::color c = s.back_color();
  const std::u16string name = current == vkr::state::back_color_custom
                                  ? lib::format(u"({1} {2} {3})", c.r, c.g, c.b)
                                  : translate(keys[current >= 0 && current < 7 ? current : 0]);
  m.add_item(lib::format(translate("back_color_set_as_default"), name),
             [&s, current, c] { s.set_default_back_color(current, c); });
}

void fill_mask_menu(ui::control_menu& m, vkr::state& s) {
  add_radio_keys(m, {"safe_area_none", "safe_area_blue", "safe_area_orange"}, s.safe_area_type(),
                 [&s](std::int32_t t) { s.set_safe_area_type(t); });
  m.add_separator();
  add_radio_keys(m, {"mask_none", "mask_transparent", "mask_crop", "mask_crop_safe"}, s.mask_type(),
                 [&s](std::int32_t t) { s.set_mask_type(t); });
  m.add_separator();
  const bool transforms = s.mask_transforms_enabled();
  m.add_check_item(
      translate("mask_transforms_enabled"),
      [&s, transforms] { s.set_mask_transforms_enabled(!transforms); }, transforms);
  m.add_separator();

  // The one selected layer's displayed size, (0, 0) without exactly one selected.
  std::int32_t w = 0, h = 0;
  if (const std::size_t i = s.selected_layer_index(); i < s.layer_count())
    s.layer_at(i).display_size(1.0, 1.0, s.cache_resolution(), s.caching_disabled(), w, h);
  const auto current = s.mask_size();
  const auto is = [&current](std::int32_t a, std::int32_t b) {
    return current.x == a && current.y == b;
  };
  // The layer's own size takes the mark before a preset or ratio of the same size.
  const bool layer_marked = w > 0 && h > 0 && is(w, h);
  const auto size_item = [&](std::u16string caption, std::int32_t a, std::int32_t b, bool marked) {
    m.add_check_item(
        std::move(caption), [&s, a, b] { s.set_mask_size(a, b); }, marked);
  };
  m.begin_radio_items();
  for (const auto& [pw, ph] : mask_size_presets)
    size_item(lib::format(translate("pv_mask_preset"), pw, ph), pw, ph,
              is(pw, ph) && !layer_marked);
  if (w > 0 && h > 0) {
    m.add_separator();
    size_item(lib::format(translate("pv_mask_layer"), w, h), w, h, layer_marked);
    m.add_separator();
    for (const double a : mask_aspect_presets) {
      const auto [rw, rh] = fit_aspect(w, h, a);
      size_item(lib::format(translate("pv_mask_layer2"), a, rw, rh), rw, rh,
                is(rw, rh) && !layer_marked);
    }
  }
  m.end_radio_items();
}

std::pair<std::int32_t, std::int32_t> fit_aspect(std::int32_t w, std::int32_t h, double aspect) {
  if (w >= h * aspect) return {std::int32_t(nearest(h * aspect)), h};
  return {w, std::int32_t(nearest(w / aspect))};
}

std::u16string ext_output_tooltip(const vkr::state& s) {
  static const char* const devices[] = {
      "ext_device_decklink",  "ext_device_firewire", "ext_device_vtoaster", "ext_device_bluefish",
      "ext_device_secondary", "ext_device_tertiary", "ext_device_aja_dshow"};
  const std::int32_t d = s.ext_device();
  const std::u16string device = translate(d >= 1 && d <= 7 ? devices[d - 1] : "opt_ext_generic");
  const std::u16string text =
      translate(s.ext_output_active() ? "opt_ext_turn_off" : "opt_ext_turn_on");
  // The output's own size and rate are the external output's; until it reports them the
  // tooltip shows what it would be asked for.
  const auto size = s.mask_size();
  const std::int32_t rate = s.fps();
  return lib::format(text, device, size.x, size.y, rate / 100, rate % 100);
}

}  // namespace vkr::timeline
