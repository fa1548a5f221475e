// The option bar's menus over the player state.
#include "timeline/option_menus.h"

#include <memory>
#include <utility>

#include "commands/settings_menus.h"
#include "foundation/format.h"
#include "foundation/string_table.h"
#include "shell/ui/control_services.h"
#include "state/state.h"

namespace vkr::timeline {

namespace {

// Builds each right-click menu in two stages: a builder describes the entries in a settings_menu,
// and fill then copies them one by one into the control's menu. Builders reach texts, colour
// picking and commands through a bar_services object, which the copied actions keep alive after
// filling has ended. The menus differ in their builder and in whether they supply option services
// or a command runner; the HTTP menu adds its two items directly. The player state is captured by
// reference, so it must outlive the filled menu.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The bar's colour dialog, clipboard and synchronisation command; texts and the external
// output as the installed settings services have them.
class bar_services final : public settings_menu_services {
 public:
  bar_services(option_services services, command_runner run)
      : services_(std::move(services)), run_(std::move(run)) {}

  std::u16string translate(std::string_view key) override {
    return settings_services().translate(key);
  }
  bool choose_color(lib::color& color) override { return ui::choose_color(color); }
  bool clipboard_color(lib::color& color) override {
    // An unset paste callback counts the same as a clipboard without a colour: the result is false
    // and the caller's colour stays as it was.
    const std::optional<lib::color> pasted =
        services_.paste_color ? services_.paste_color() : std::nullopt;
    if (pasted) color = *pasted;
    return pasted.has_value();
  }
  state_services::output_config current_ext_output() override {
    return settings_services().current_ext_output();
  }
  state_services::output_config fit_ext_output(state_services::output_config config) override {
    return settings_services().fit_ext_output(config);
  }
  // The state argument is ignored and the change goes through the command runner, so in a menu
  // filled without a runner this does nothing.
  void toggle_vsync(vkr::state&) override {
    if (run_) run_("toggle_vsync");
  }

 private:
  option_services services_;
  command_runner run_;
};

// The built menu as the control's menu; every action keeps the services it refers to.
template <class Build>
void fill(ui::control_menu& m, Build build, option_services services = {},
          command_runner run = {}) {
  // Shared rather than local, because a builder's actions may refer to the services and run long
  // after this function has returned. The settings_menu itself is a local, so its actions are
  // copied out.
  const auto t = std::make_shared<bar_services>(std::move(services), std::move(run));
  settings_menu built;
  build(built, *t);
  for (const settings_menu::entry& e : built.entries()) {
    if (e.separator) {
      m.add_separator();
      continue;
    }
    // The radio mode is set again for every item from its own flag, while a separator leaves it
    // unchanged. Two radio entries, a separator and a plain entry thus give begin, begin,
    // separator, end.
    if (e.radio)
      m.begin_radio_items();
    else
      m.end_radio_items();
    m.add_check_item(
        e.caption,
        [t, action = e.action] {
          if (action) action();
        },
        e.checked, e.enabled);
  }
  // Without this, a menu ending in a radio entry would leave the mode on for items the caller adds
  // afterwards.
  m.end_radio_items();
}

}  // namespace

void fill_view_menu(ui::control_menu& m, vkr::state& s) {
  fill(m, [&s](settings_menu& b, settings_menu_services& t) { build_view_menu(b, s, t); });
}

void fill_stereo_menu(ui::control_menu& m, vkr::state& s, const command_runner& run) {
  fill(m, [&s, run](settings_menu& b, settings_menu_services& t) {
    add_radio_group(b, t, {"opt_target_view_left", "opt_target_view_right", "opt_target_view_both"},
                    0, s.stereo_eye(), [&s](std::int32_t e) { s.set_stereo_eye(e); });
    b.add_separator();
    struct view {
      const char* key;
      std::int32_t type;
    };
    const view views[] = {{"opt_stereo_view_anaglyph", vkr::state::stereo_anaglyph},
                          {"opt_stereo_view_anaglyph_gm", vkr::state::stereo_anaglyph_gm},
                          {"opt_stereo_view_interlaced", vkr::state::stereo_interlaced},
                          {"opt_stereo_view_checkerboard", vkr::state::stereo_checkerboard}};
    b.begin_radio_items();
    // The type is copied into the action because the array is gone by the time an item is chosen.
    // The tick compares against the state at filling time, so the menu must be filled anew to show
    // a later change.
    for (const view& v : views)
      b.add_check_item(
          t.translate(v.key), [&s, type = v.type] { s.set_stereo_view(type); },
          v.type == s.stereo_view());
    b.end_radio_items();
    b.add_separator();
    b.add_check_item(
        t.translate("opt_switch_views"), [run] { run("switch_stereo_views"); }, s.switch_views());
  });
}

void fill_http_menu(ui::control_menu& m, const option_services& services) {
  // Read once, so the captions and both actions use the same address even if it changes while the
  // menu is open.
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
  fill(m,
       [&s](settings_menu& b, settings_menu_services& t) { build_cache_resolution_menu(b, s, t); });
}

void fill_vsync_menu(ui::control_menu& m, vkr::state& s, const command_runner& run) {
  fill(
      m, [&s](settings_menu& b, settings_menu_services& t) { build_vsync_menu(b, s, t); }, {}, run);
}

void fill_ext_menu(ui::control_menu& m, vkr::state& s) {
  fill(m, [&s](settings_menu& b, settings_menu_services& t) { build_ext_device_menu(b, s, t); });
}

void fill_back_color_menu(ui::control_menu& m, vkr::state& s, const option_services& services) {
  // The services carry the paste callback that clipboard_color needs; no runner is given.
  fill(
      m, [&s](settings_menu& b, settings_menu_services& t) { build_back_color_menu(b, s, t); },
      services);
}

void fill_mask_menu(ui::control_menu& m, vkr::state& s) {
  fill(m, [&s](settings_menu& b, settings_menu_services& t) { build_mask_menu(b, s, t); });
}

}  // namespace vkr::timeline
