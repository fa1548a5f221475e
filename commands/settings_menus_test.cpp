/*
 * Drives the settings menus without a screen. Most tests set up a state, queue captions in the
 * presenter's answers, show a menu, then check the marks it had and what the chosen action did to
 * the state. Each shown menu takes the next answer, and a menu left without one is dismissed. The
 * marks are those from before the choice, so a change appears only when the menu is shown again.
 * Services come from a fake with fixed replies, except in the last test, which reads the real
 * clipboard.
 */
#include "commands/settings_menus.h"

#include <gtest/gtest.h>

#include <optional>

#include "commands/menu_test_support.h"
#include "platform/clipboard.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

using vkr::state;

// Keys read as themselves, except the sized captions, which show their arguments.
struct fake_services final : vkr::settings_menu_services {
  // The ratio caption leaves out argument 1, the ratio itself, so that tests can find an item by
  // its fitted size alone.
  std::u16string translate(std::string_view key) override {
    if (key == "pv_mask_preset") return u"preset {1}x{2}";
    if (key == "pv_mask_layer") return u"layer {1}x{2}";
    if (key == "pv_mask_layer2") return u"ratio {2}x{3}";
    if (key == "back_color_set_as_default") return u"default {1}";
    if (key == "opt_ext_turn_on") return u"on {1} {2}x{3} {4}.{5}";
    if (key == "opt_ext_turn_off") return u"off {1} {2}x{3} {4}.{5}";
    return std::u16string(key.begin(), key.end());
  }
  // Confirms each time with the same colour and counts the calls, so a test can tell that the
  // dialog was really opened.
  bool choose_color(lib::color& c) override {
    ++dialogs;
    c = {255, 1, 2, 3};
    return true;
  }
  bool clipboard_color(lib::color& c) override {
    if (!clipboard) return false;
    // Forces alpha to 255, as the tests hand in colours with alpha 0 and expect opaque ones.
    c = {255, clipboard->r, clipboard->g, clipboard->b};
    return true;
  }
  ::state_services::output_config current_ext_output() override { return running; }
  ::state_services::output_config fit_ext_output(::state_services::output_config c) override {
    // Records the request and then changes the width, so a tooltip showing 1920 proves that the
    // fitted answer was used and not the request.
    asked = c;
    c.width = 1920;
    return c;
  }
  // Counts the call and passes it on, so the state's switch still changes.
  void toggle_vsync(vkr::state& s) override {
    ++toggles;
    settings_menu_services::toggle_vsync(s);
  }

  int dialogs = 0;
  int toggles = 0;
  // Empty means no colour on the clipboard, which greys the paste item.
  std::optional<lib::color> clipboard;
  ::state_services::output_config running{5, 0, 1280, 720, 2997};
  ::state_services::output_config asked;
};

struct settings_fixture : ::testing::Test {
  void add_selected_layer(std::int32_t w, std::int32_t h) {
    track_info l = state_testing::timed_layer(0, 10);
    l.width = w;
    l.height = h;
    s.add_layer(l, false);
    s.select_layer(0);
  }
  bool enabled(const std::u16string& caption) {
    // A missing item fails the test and then reads as disabled, so the null pointer is not
    // followed.
    const vkr::menu_item* i = presenter.item(caption);
    EXPECT_NE(i, nullptr) << std::string(caption.begin(), caption.end());
    return i && i->enabled;
  }
  std::size_t text_items() const {
    std::size_t n = 0;
    // Adds 1 for each text entry and 0 for others, so separators are left out of the count.
    for (const auto& i : presenter.last.items()) n += i.type == vkr::menu_item::kind::text;
    return n;
  }

  state_testing::fake_shell shell;
  state_testing::fake_layers layer_ops;
  // Members are built in the order declared, so the shell and layers must stand above the state
  // that takes their addresses. They are also destroyed after it.
  state s{&shell, &layer_ops};
  fake_services services;
  vkr::test::scripted_presenter presenter;
};

using strings = std::vector<std::u16string>;

TEST_F(settings_fixture, view_menu_bullets_the_current_view_and_sets_the_chosen) {
  s.set_view_type(10);
  presenter.answers = {u"view_r_color"};
  vkr::show_view_menu(s, services);
  // View 10 was current when the menu was built. The answer then sets view 7, which this list does
  // not show yet.
  EXPECT_EQ(presenter.checked(), strings{u"view_alpha"});
  EXPECT_TRUE(presenter.item(u"view_alpha")->radio);
  EXPECT_EQ(s.view_type(), 7);
  EXPECT_EQ(presenter.last.size(), 17u);  // 13 items and 4 separators
  // The first separator stands before value 3, just after the three blue views at 0 to 2.
  EXPECT_EQ(presenter.last.items()[3].type, vkr::menu_item::kind::separator);
  // Dismissed: nothing changes.
  vkr::show_view_menu(s, services);
  EXPECT_EQ(s.view_type(), 7);
}

TEST_F(settings_fixture, mask_menu_checks_none_while_the_overlay_is_off) {
  // Type 1 is stored but must not be marked: with the overlay off, the state reports none for both
  // safe area and mask.
  s.set_safe_area_type(1);
  s.toggle_mask();
  ASSERT_FALSE(s.mask_shown());
  vkr::show_mask_menu(s, services);
  // 720x576 is the mask size of a fresh state.
  EXPECT_EQ(presenter.checked(), (strings{u"safe_area_none", u"mask_none", u"preset 720x576"}));
  // Without one selected layer the menu ends after the presets.
  EXPECT_EQ(text_items(), 3u + 4u + 1u + 14u);
  EXPECT_EQ(presenter.last.items().back().text, u"preset 2048x1556");
}

TEST_F(settings_fixture, mask_menu_of_a_selected_layer_adds_its_size_and_ratios) {
  add_selected_layer(1998, 1080);
  // One answer for each of the first two menus; the third is dismissed.
  presenter.answers = {u"ratio 1998x836", u"layer 1998x1080"};
  vkr::show_mask_menu(s, services);
  ASSERT_EQ(text_items(), 3u + 4u + 1u + 14u + 1u + 6u);
  strings tail;
  const auto& items = presenter.last.items();
  // No separator follows the ratio items, so the last six entries are exactly those.
  for (std::size_t i = items.size() - 6; i < items.size(); ++i) tail.push_back(items[i].text);
  // The first three ratios are limited by the height of 1080 and the last two by the width of
  // 1998, as 1998 / 2.35 = 850.2 and 1998 / 2.39 = 836.0. The fourth, 1.85, gives the layer's own
  // size.
  EXPECT_EQ(tail, (strings{u"ratio 1440x1080", u"ratio 1800x1080", u"ratio 1920x1080",
                           u"ratio 1998x1080", u"ratio 1998x850", u"ratio 1998x836"}));
  EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{1998, 836}));
  // Now the mask has the layer's size: only the layer item is checked, not its twin ratio.
  vkr::show_mask_menu(s, services);
  // Still shows the size set by the first answer; the second answer takes effect after these marks
  // were taken.
  EXPECT_EQ(presenter.checked(), (strings{u"safe_area_none", u"mask_none", u"ratio 1998x836"}));
  vkr::show_mask_menu(s, services);
  // The 1.85 item has this size too and stays unmarked.
  EXPECT_EQ(presenter.checked(), (strings{u"safe_area_none", u"mask_none", u"layer 1998x1080"}));
}

TEST_F(settings_fixture, the_layer_item_takes_precedence_over_an_equal_preset) {
  add_selected_layer(1920, 1080);
  s.set_mask_size(1920, 1080);
  presenter.answers = {u"mask_transforms_enabled"};
  vkr::show_mask_menu(s, services);
  EXPECT_EQ(presenter.checked(), (strings{u"safe_area_none", u"mask_none", u"layer 1920x1080"}));
  EXPECT_TRUE(s.mask_transforms_enabled());
  // Two selected layers: no layer items, the preset is checked again.
  track_info other = state_testing::timed_layer(0, 10);
  s.add_layer(other, false);
  // With two layers selected there is no single selected index, so the layer's size and ratios
  // disappear from the menu.
  s.layer_select_all();
  vkr::show_mask_menu(s, services);
  EXPECT_EQ(presenter.item(u"layer 1920x1080"), nullptr);
  EXPECT_TRUE(presenter.item(u"preset 1920x1080")->checked);
  EXPECT_TRUE(presenter.item(u"mask_transforms_enabled")->checked);
}

// 1998 / 2.39 is just below 836. For 3 x 2 at 2.0 a full height would need a width of 4, so the
// width stays and 3 / 2 = 1.5 becomes 2. A square box at 1.85 keeps its width.
TEST(fit_aspect, rounds_half_away_from_zero) {
  EXPECT_EQ(vkr::fit_aspect(1998, 1080, 2.39).height, 836);
  EXPECT_EQ(vkr::fit_aspect(3, 2, 2.0).height, 2);  // 1.5 rounds up
  EXPECT_EQ(vkr::fit_aspect(100, 100, 1.85).width, 100);
}

TEST_F(settings_fixture, back_color_menu_custom_paste_and_default) {
  s.set_back_color_index(state::back_color_black);
  vkr::show_back_color_menu(s, services);
  EXPECT_NE(presenter.item(u"default back_color_black"), nullptr);
  EXPECT_FALSE(enabled(u"back_color_paste_color"));
  // Without the dots, as black is current and choosing custom would only switch to it.
  EXPECT_NE(presenter.item(u"back_color_custom"), nullptr);

  s.set_back_color_index(state::back_color_custom);
  presenter.answers = {u"back_color_custom..."};
  vkr::show_back_color_menu(s, services);
  // The starting custom colour; the caption was made before the dialog replaced it with 1, 2, 3.
  EXPECT_NE(presenter.item(u"default (54 58 69)"), nullptr);
  EXPECT_EQ(services.dialogs, 1);
  EXPECT_EQ(s.back_color(), (lib::color{255, 1, 2, 3}));

  services.clipboard = lib::color{0, 12, 34, 56};
  presenter.answers = {u"back_color_paste_color"};
  vkr::show_back_color_menu(s, services);
  // A pasted colour that is none of the fixed ones selects the custom index.
  EXPECT_EQ(s.back_color_index(), state::back_color_custom);
  EXPECT_EQ(s.back_color(), (lib::color{255, 12, 34, 56}));
  // Pure green is one of the fixed colours, so pasting it selects that index instead of custom.
  // The second answer relies on this, as its caption names green.
  services.clipboard = lib::color{0, 0, 255, 0};
  presenter.answers = {u"back_color_paste_color", u"default back_color_green"};
  vkr::show_back_color_menu(s, services);
  EXPECT_EQ(s.back_color_index(), state::back_color_green);
  vkr::show_back_color_menu(s, services);
  EXPECT_EQ(s.default_back_color(), state::back_color_green);
}

TEST_F(settings_fixture, vsync_and_cache_resolution_menus) {
  presenter.answers = {u"toggle_vsync", u"opt_vsync_pollvb"};
  const bool vsync = s.vsync();
  vkr::show_vsync_menu(s, services);
  EXPECT_EQ(s.vsync(), !vsync);
  EXPECT_EQ(services.toggles, 1);  // through the services, which a bar may route to a command
  vkr::show_vsync_menu(s, services);
  EXPECT_EQ(s.vsync_method(), state::vsync_pollvb);
  EXPECT_FALSE(presenter.item(u"toggle_vsync")->radio);
  presenter.answers = {u"cache_resolution_quarter"};
  vkr::show_cache_resolution_menu(s, services);
  // Full was marked when the menu opened; the answer then set 2, the quarter.
  EXPECT_EQ(presenter.checked(), strings{u"cache_resolution_full"});
  EXPECT_EQ(s.cache_resolution(), 2);
}

TEST_F(settings_fixture, ext_device_menu_and_tooltip_follow_the_running_output) {
  s.set_fps(2500);
  s.set_mask_size(720, 576);
  // The width comes from the fake's fit; the height and rate are the state's own.
  EXPECT_EQ(vkr::ext_output_tooltip(s, services), u"on ext_device_decklink 1920x576 25.0");
  EXPECT_EQ(services.asked, (::state_services::output_config{1, 0, 720, 576, 2500}));
  presenter.answers = {u"ext_device_bluefish"};
  vkr::show_ext_device_menu(s, services);
  EXPECT_EQ(s.ext_device(), 4);

  shell.output_running = true;
  // The first answer picks a greyed item, which runs nothing, so the device stays 4. The alpha
  // answer in the next menu works although the output runs.
  presenter.answers = {u"ext_device_decklink", u"ext_alpha_external"};
  vkr::show_ext_device_menu(s, services);
  EXPECT_FALSE(enabled(u"ext_device_decklink"));
  EXPECT_TRUE(enabled(u"ext_alpha_internal"));
  EXPECT_EQ(s.ext_device(), 4);
  vkr::show_ext_device_menu(s, services);
  EXPECT_EQ(s.ext_alpha(), 2);
  // Size and rate are those the output reports, but the name follows the state's device 4, not the
  // 5 in the reported configuration.
  EXPECT_EQ(vkr::ext_output_tooltip(s, services), u"off ext_device_bluefish 1280x720 29.97");

  shell.output_running = false;
  // A device outside 1 to 7: no device item is marked and the tooltip uses the generic name.
  s.set_ext_device(9);
  vkr::show_ext_device_menu(s, services);
  EXPECT_EQ(presenter.checked(), strings{u"ext_alpha_external"});
  EXPECT_EQ(vkr::ext_output_tooltip(s, services).substr(0, 19), u"on opt_ext_generic ");
}

TEST_F(settings_fixture, a_running_output_that_reported_nothing_shows_what_it_was_asked) {
  s.set_fps(2500);
  s.set_mask_size(720, 576);
  shell.output_running = true;
  // An empty configuration has no width, which stands for an output that has not reported yet.
  services.running = {};
  // A width of 720 and not 1920 shows that the fallback is the plain request, without asking for a
  // fit.
  EXPECT_EQ(vkr::ext_output_tooltip(s, services), u"off ext_device_decklink 720x576 25.0");
}

TEST_F(settings_fixture, the_built_model_holds_what_the_popup_shows) {
  // Built once, shown twice: the model's entries, marks and actions carry over as they are.
  s.set_cache_resolution(1);
  vkr::settings_menu m;
  vkr::build_cache_resolution_menu(m, s, services);
  ASSERT_EQ(m.entries().size(), 3u);
  for (const auto& e : m.entries()) EXPECT_TRUE(e.radio && !e.separator);
  EXPECT_TRUE(m.entries()[1].checked);
  presenter.answers = {u"cache_resolution_quarter", u"cache_resolution_full"};
  vkr::show_settings_menu(m);
  // The mark comes from building with resolution 1. The second showing uses the same model, whose
  // actions still work after the state has moved to 2.
  EXPECT_EQ(presenter.checked(), strings{u"cache_resolution_half"});
  EXPECT_EQ(s.cache_resolution(), 2);
  vkr::show_settings_menu(m);
  EXPECT_EQ(s.cache_resolution(), 0);

  vkr::settings_menu plain;
  plain.add_item(
      u"greyed", [] {}, false);
  plain.begin_radio_items();
  // Added inside the radio run on purpose.
  plain.add_item(u"item", [] {});
  plain.add_check_item(
      u"radio", [] {}, true);
  plain.end_radio_items();
  plain.add_separator();
  plain.add_check_item(
      u"check", [] {}, true);
  const auto& e = plain.entries();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_FALSE(e[0].enabled);
  EXPECT_FALSE(e[1].radio);  // a plain item takes no radio mark
  EXPECT_TRUE(e[2].radio && e[2].checked);
  EXPECT_TRUE(e[3].separator);
  EXPECT_TRUE(e[4].checked && !e[4].radio);
  presenter.answers = {u"greyed"};
  vkr::show_settings_menu(plain);
  EXPECT_FALSE(presenter.item(u"greyed")->enabled);
  EXPECT_TRUE(presenter.item(u"radio")->radio);
  EXPECT_FALSE(presenter.item(u"check")->radio);
}

}  // namespace

namespace {

TEST(settings_menus, the_paste_item_reads_the_clipboard_text) {
  state_testing::fake_shell shell;
  state_testing::fake_layers layer_ops;
  vkr::state s{&shell, &layer_ops};
  vkr::test::scripted_presenter presenter;
  // The base class itself, so the colour is parsed from real clipboard text.
  vkr::settings_menu_services clipboard_services;
  // 300 is beyond a colour component's 255, so the text is refused as a whole and the item greyed.
  vkr::platform::set_clipboard_text("300 1 1");
  vkr::show_back_color_menu(s, clipboard_services);
  EXPECT_FALSE(presenter.item(u"back_color_paste_color")->enabled);
  vkr::platform::set_clipboard_text("12 34 56");
  presenter.answers = {u"back_color_paste_color"};
  vkr::show_back_color_menu(s, clipboard_services);
  EXPECT_EQ(s.back_color(), (lib::color{255, 12, 34, 56}));
  // The clipboard outlives this test, so it is emptied for whatever runs next.
  vkr::platform::clear_clipboard();
}

}  // namespace
