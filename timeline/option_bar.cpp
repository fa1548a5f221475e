// The option bar's buttons: their places, pictures, bindings to the player state and menus.
#include "timeline/option_bar.h"

#include <stdexcept>

#include "color/composite.h"
#include "commands/settings_menus.h"
#include "foundation/clipboard_text.h"
#include "foundation/format.h"
#include "foundation/image_pack.h"
#include "foundation/string_table.h"
#include "platform/clipboard.h"
#include "platform/environment.h"
#include "platform/shell.h"
#include "shell/http/http_server.h"
#include "shell/ui/control_services.h"
#include "shell/ui/drawing.h"
#include "state/state.h"
#include "timeline/button_row.h"
#include "timeline/option_menus.h"

namespace vkr::timeline {

namespace {

// Builds the row of option buttons and ties each to the player state, a named command or an
// outside service. The constructor of option_area hands every button small functions for its
// click, its menu, its lit state, its picture and its tooltip; the button calls them when needed
// and stores no option value itself, so a change made elsewhere shows at the next paint. Menus are
// filled at the moment of the right click for the same reason. The free functions hold the rules
// for pictures, eye order, channel clicks and the server's address.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

template <class Fill>
void show_menu(Fill fill) {
  // A new menu for each right click, so its marks and greyed items follow the state as it is then.
  ui::control_menu m;
  fill(m);
  m.show(true);
}

}  // namespace

option_services program_option_services() {
  // Each function asks the program when it is called, so a port or address that changes later is
  // still read correctly.
  option_services s;
  s.http_running = [] { return vkr::http::http_is_running(); };
  s.http_port = [] { return vkr::http::http_port(); };
  s.local_address = [] { return vkr::platform::local_ipv4_address(); };
  s.copy_text = [](const std::string& text) { vkr::platform::set_clipboard_text(text); };
  s.paste_color = []() -> std::optional<lib::color> {
    lib::color c{};
    if (clipboard_get_color(c)) return c;
    return std::nullopt;
  };
  // The desktop's opener gets the address as one argument; no shell sees it.
  s.open_url = [](const std::string& url) { vkr::platform::shell_open(url); };
  return s;
}

option_button::option_button(int x, int y, int width, int height, std::string texture_base,
                             std::string tooltip_key, std::function<void()> click,
                             std::function<void()> right_click, std::function<bool()> on,
                             text_function tooltip, texture_function texture)
    : button({x, y}, rect_from_center({0, 0}, width, height)),
      texture_base_(std::move(texture_base)),
      tooltip_key_(std::move(tooltip_key)),
      click_(std::move(click)),
      right_click_(std::move(right_click)),
      on_(std::move(on)),
      tooltip_(std::move(tooltip)),
      texture_(std::move(texture)) {
  // Checked once here because the members are called without a test later; an empty one would
  // throw in the middle of a paint or a click.
  if (!click_ || !right_click_ || !on_ || !tooltip_ || !texture_)
    throw std::invalid_argument("option_button: every function must be set");
}

std::string option_button::picture_name(int look) const {
  // A lit button looks unlit while the mouse holds it down, an unlit one pressed.
  const bool on = on_();
  std::string name = texture_(texture_base_);
  // For the base "r" a lit button gives r_pressed.tga at rest and r_over.tga while held; an unlit
  // one gives r.tga and r_pressed_over.tga. The order of the two suffixes is part of the file
  // name.
  if (look == pressed ? !on : on) name += "_pressed";
  if (look == hover || look == pressed) name += "_over";
  return name + ".tga";
}

void option_button::draw(img::image& canvas, ui::point p, const math::rect&, int look) {
  // A picture that is not found is skipped, and the button still takes clicks.
  if (const img::image* picture = named_image(picture_name(look)))
    ui::draw_image(canvas, *picture, p);
}

std::string stereo_eye_texture(const std::string& base, std::int32_t eye) {
  // Any eye but 0 and 1 takes the bare name, which is also the picture for both eyes.
  return eye == 0 ? base + "_l" : eye == 1 ? base + "_r" : base;
}

std::string resolution_texture(const std::string& base, std::int32_t resolution) {
  switch (resolution) {
    case 0:
      return base + "_full";
    case 1:
      return base + "_half";
    case 2:
      return base + "_quarter";
    default:
      return base;
  }
}

// Steps 0, 1, 2, 0; a value outside these, such as 7, also leads back to 0.
std::int32_t next_stereo_eye(std::int32_t eye) { return eye == 0 ? 1 : eye == 1 ? 2 : 0; }

void on_channel_button(vkr::state& s, std::int32_t channel, bool shift) {
  // The range test relies on the colour channels' constants lying together, b lowest and r
  // highest. Other channels take the plain toggle even with Shift held.
  if (shift && channel >= vkr::state::channel_b && channel <= vkr::state::channel_r)
    s.cycle_channel_mode(channel);
  else
    s.toggle_channel(channel);
}

std::string http_url(const option_services& services) {
  // Address and port fall back separately, so a service that sets just one of them still gives a
  // complete address.
  const std::string address = services.local_address ? services.local_address() : "localhost";
  const int port = services.http_port ? services.http_port() : 8001;
  return lib::format("http://{1}:{2}/", address, port);
}

std::u16string http_tooltip(const option_services& services, const std::string& key) {
  const std::string address = services.local_address ? services.local_address() : "localhost";
  const int port = services.http_port ? services.http_port() : 8001;
  // The text behind the key places the values itself: {1} is the address and {2} the port.
  return lib::format(translate(key), widen(address), port);
}

option_area::option_area(vkr::state& state, int y, command_runner run, option_services services) {
  if (!run) throw std::invalid_argument("option_area: no command runner");
  // The closures below keep this pointer and copies of run and services, but never the area
  // itself. The area can therefore be returned by value, while the state must outlive it.
  vkr::state* s = &state;
  const auto never = [] { return false; };
  const auto nothing = [] {};
  const auto same = [](const std::string& base) { return base; };
  const option_button::text_function translated = [](const std::string& key) {
    return translate(key);
  };
  // The name is copied into a string and run is copied with it, so the returned function depends
  // on nothing local to the constructor.
  const auto command = [run](const char* name) { return [run, n = std::string(name)] { run(n); }; };
  buttons_.reserve(button_count);
  auto add = [&](int x, const char* base, const char* key, std::function<void()> click,
                 std::function<void()> right, std::function<bool()> on,
                 option_button::texture_function texture = {},
                 option_button::text_function tooltip = {}) {
    // The button refuses empty functions, so a missing tooltip or texture is replaced here by the
    // translated key and the unchanged base name.
    buttons_.emplace_back(x, y, 17, 17, base, key, std::move(click), std::move(right),
                          std::move(on), tooltip ? std::move(tooltip) : translated,
                          texture ? std::move(texture) : same);
  };

  // This button is never lit; its picture tells which eye is shown, through the texture function.
  // The resolution button below works the same way.
  add(
      -416, "button_stereo", "opt_target_view",
      [s] { s->set_stereo_eye(next_stereo_eye(s->stereo_eye())); },
      [s, run] { show_menu([&](ui::control_menu& m) { fill_stereo_menu(m, *s, run); }); }, never,
      [s](const std::string& base) { return stereo_eye_texture(base, s->stereo_eye()); });

  struct channel_row {
    int x;
    const char* base;
    const char* key;
    std::int32_t channel;
  };
  const channel_row channels[] = {{-392, "r", "opt_channel_r", vkr::state::channel_r},
                                  {-374, "g", "opt_channel_g", vkr::state::channel_g},
                                  {-356, "b", "opt_channel_b", vkr::state::channel_b},
                                  {-338, "a", "opt_channel_a", vkr::state::channel_a},
                                  {-320, "l", "opt_channel_l", vkr::state::channel_l},
                                  {-302, "z", "opt_channel_z", vkr::state::channel_z}};
  for (const channel_row& r : channels) {
    // Copied out of the table because the closures live on after the loop and the table are gone.
    // Shift is read at the click, not here.
    const std::int32_t c = r.channel;
    add(
        r.x, r.base, r.key, [s, c] { on_channel_button(*s, c, ui::is_modifier_down(0)); },
        [s] { show_menu([&](ui::control_menu& m) { fill_view_menu(m, *s); }); },
        [s, c] { return s->is_channel_shown(c); });
  }

  // A button without a menu still needs a right-click function, hence one that does nothing.
  add(
      300, "properties", "opt_properties", [s] { s->toggle_pp_visible(); }, nothing,
      [s] { return s->pp_visible(); });
  add(
      323, "button_metadata", "opt_metadata", [s] { s->toggle_metadata_visible(); }, nothing,
      [s] { return s->metadata_visible(); });
  add(
      346, "safe", "opt_safe_area", command("toggle_mask"),
      [s] { show_menu([&](ui::control_menu& m) { fill_mask_menu(m, *s); }); },
      [s] { return s->mask_shown(); });
  add(364, "grid", "opt_grid", command("toggle_grid"), nothing, [s] { return s->grid_visible(); });
  add(
      382, "transp_bg", "opt_transp_bg", [s] { s->toggle_transparent_background(); },
      [s, services] {
        show_menu([&](ui::control_menu& m) { fill_back_color_menu(m, *s, services); });
      },
      [s] { return s->is_background_transparent(); });
  add(
      400, "vsync", "opt_vsync", command("toggle_vsync"),
      [s, run] { show_menu([&](ui::control_menu& m) { fill_vsync_menu(m, *s, run); }); },
      [s] { return s->vsync(); });
  add(
      418, "quality", "opt_resolution", [s] { s->cycle_cache_resolution(); },
      [s] { show_menu([&](ui::control_menu& m) { fill_resolution_menu(m, *s); }); }, never,
      [s](const std::string& base) { return resolution_texture(base, s->cache_resolution()); });
  // The empty braces keep the default picture so that a tooltip can follow. With no http_running
  // service the button stays unlit.
  add(
      441, "server", "opt_http", command("http_toggle"),
      [services] { show_menu([&](ui::control_menu& m) { fill_http_menu(m, services); }); },
      [running = services.http_running] { return running && running(); }, {},
      [services](const std::string& key) { return http_tooltip(services, key); });
  // The tooltip ignores its key: the service's text wins when set, else the text is made from the
  // state at each call.
  add(
      459, "ext", "opt_ext_out", command("toggle_ext_device"),
      [s] { show_menu([&](ui::control_menu& m) { fill_ext_menu(m, *s); }); },
      [s] { return s->ext_output_active(); }, {},
      [s, text = services.ext_output_tooltip](const std::string&) {
        return text ? text() : vkr::ext_output_tooltip(*s);
      });
}

ui::mouse_handler* option_area::hit_test(ui::point p, ui::point origin, ui::point size) {
  return hit_test_buttons(buttons_, p, origin, size);
}

void option_area::paint(img::image& canvas, ui::point origin) {
  paint_buttons(buttons_, canvas, origin);
}

option_area make_option_bar(vkr::state& state, command_runner run, option_services services) {
  return option_area(state, 19, std::move(run), std::move(services));
}

}  // namespace vkr::timeline
