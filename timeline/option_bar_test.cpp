// The option bar: its button table and picture names, the channel buttons with and without
// Shift, the clicks that go to commands, the right-click menus as they are shown, and the
// server's address in the tooltip and the menu.
#include "timeline/option_bar.h"

#include <gtest/gtest.h>

#include "commands/settings_menus.h"
#include "layers/track_info.h"
#include "shell/ui/ui_test_kit.h"
#include "state/state.h"
#include "timeline/menu_recorder.h"
#include "timeline/option_menus.h"
#include "timeline/placed_bar.h"

namespace vkr::timeline {
namespace {

using testing::placed;

using testing::menu_recorder;

// Drives an option bar with simulated clicks and checks the state, the commands run, the pictures
// named and the menus shown. The fixture joins a fresh state, a runner that just notes command
// names and the fake services, then clicks buttons by their index in the order the bar adds them.
// Menu tests put a menu_recorder in place before the click; it writes each menu down as lines and
// answers with the item asked for, so the choice takes effect in the same click. Unless a test
// loads texts, captions read as their keys.
struct fake_services {
  bool running = false;
  std::vector<std::string> copied, opened;
  std::optional<lib::color> clipboard;
  // The functions refer to this object, so it must outlive the bar. In return a test can change
  // running or clipboard after the bar is built and the bar sees it.
  option_services get() {
    option_services s;
    s.http_running = [this] { return running; };
    s.http_port = [] { return 8001; };
    s.local_address = [] { return std::string("192.168.1.20"); };
    s.copy_text = [this](const std::string& t) { copied.push_back(t); };
    s.paste_color = [this] { return clipboard; };
    s.open_url = [this](const std::string& t) { opened.push_back(t); };
    s.ext_output_tooltip = [] { return std::u16string(u"ext text"); };
    return s;
  }
};

// The order of the members matters: the bar's initializer uses the state, the list and the
// services, and the harness uses the placed bar, so each must be declared after what it needs.
struct option_bar_fixture : ::testing::Test {
  vkr::state s;
  std::vector<std::string> ran;
  fake_services services;
  option_area bar = make_option_bar(
      s, [this](const std::string& name) { ran.push_back(name); }, services.get());
  static constexpr ui::point origin{480, 20};
  placed where{&bar, origin};
  test::control_harness h{&where, {960, 100}};

  // Index 0 is the stereo button, 1 to 6 the channels r, g, b, a, l, z, and 7 to 15 the buttons
  // right of the transport bar.
  option_button& at(int k) { return bar.buttons()[k]; }
  // Turns a button's offset into a point for the harness: button 2 at (-374, 19) is clicked at
  // (106, 39).
  ui::point centre(int k) const {
    const ui::point d = bar.buttons()[k].position();
    return {origin.x + d.x, origin.y + d.y};
  }
};

TEST_F(option_bar_fixture, ButtonTable) {
  struct row {
    int x;
    const char* base;
    const char* key;
  } rows[] = {{-416, "button_stereo", "opt_target_view"},
              {-392, "r", "opt_channel_r"},
              {-374, "g", "opt_channel_g"},
              {-356, "b", "opt_channel_b"},
              {-338, "a", "opt_channel_a"},
              {-320, "l", "opt_channel_l"},
              {-302, "z", "opt_channel_z"},
              {300, "properties", "opt_properties"},
              {323, "button_metadata", "opt_metadata"},
              {346, "safe", "opt_safe_area"},
              {364, "grid", "opt_grid"},
              {382, "transp_bg", "opt_transp_bg"},
              {400, "vsync", "opt_vsync"},
              {418, "quality", "opt_resolution"},
              {441, "server", "opt_http"},
              {459, "ext", "opt_ext_out"}};
  // Stops the test on a wrong count, since the loop indexes the bar's buttons by the table's
  // length.
  ASSERT_EQ(bar.buttons().size(), std::size(rows));
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    EXPECT_EQ(at(k).position(), (ui::point{rows[k].x, 19})) << k;
    // 17 pixels about the centre, with the right and lower edges exclusive: 8 lies inside and 9
    // outside.
    EXPECT_EQ(at(k).rect(), (math::rect{-8, -8, 9, 9})) << k;
    EXPECT_EQ(at(k).texture_base(), rows[k].base) << k;
    EXPECT_EQ(at(k).tooltip_key(), rows[k].key) << k;
  }
  // The bar spans 424 pixels left to 468 right of the origin; the channel buttons leave a
  // one-pixel gap.
  EXPECT_EQ(at(0).position().x + at(0).rect().x0, -424);
  // 459 + 9 = 468, the exclusive right edge of the last button.
  EXPECT_EQ(at(15).position().x + at(15).rect().x1, 468);
  // Red covers -400 to -384 and green starts at -382, so -392 + 9 = -383 is the gap pixel and hits
  // neither. One pixel to the left is red's last column.
  EXPECT_EQ(bar.hit_test({origin.x - 392 + 9, 39}, origin, {960, 100}), nullptr);
  EXPECT_NE(bar.hit_test({origin.x - 392 + 8, 39}, origin, {960, 100}), nullptr);
}

TEST_F(option_bar_fixture, PictureNamesFollowTheLookAndTheOption) {
  // Red is lit in the RGB view, alpha is not.
  struct row {
    int k;
    const char* normal;
    const char* hover;
    const char* pressed;
  } rows[] = {
      {1, "r_pressed.tga", "r_pressed_over.tga", "r_over.tga"},
      {4, "a.tga", "a_over.tga", "a_pressed_over.tga"},
      {0, "button_stereo_l.tga", "button_stereo_l_over.tga", "button_stereo_l_pressed_over.tga"},
      {13, "quality_full.tga", "quality_full_over.tga", "quality_full_pressed_over.tga"},
  };
  // Fixes the eye first, because the stereo row of the table expects the "_l" names.
  s.set_stereo_eye(0);
  for (const row& r : rows) {
    EXPECT_EQ(at(r.k).picture_name(button::normal), r.normal);
    EXPECT_EQ(at(r.k).picture_name(button::hover), r.hover);
    EXPECT_EQ(at(r.k).picture_name(button::pressed), r.pressed);
  }
  // The stereo picture cycles with its clicks: left, right, both, left.
  const char* eyes[] = {"button_stereo_r.tga", "button_stereo.tga", "button_stereo_l.tga"};
  for (const char* name : eyes) {
    h.click(ui::left_button, centre(0));
    EXPECT_EQ(at(0).picture_name(button::normal), name);
  }
  s.set_stereo_eye(7);
  // An eye that is neither 0 nor 1 starts the cycle over at the left eye.
  EXPECT_EQ(next_stereo_eye(s.stereo_eye()), 0);
  // The resolution steps full, half, quarter, full.
  const char* qualities[] = {"quality_half.tga", "quality_quarter.tga", "quality_full.tga"};
  for (const char* name : qualities) {
    h.click(ui::left_button, centre(13));
    EXPECT_EQ(at(13).picture_name(button::normal), name);
  }
  // A resolution without a picture of its own falls back to the bare name.
  EXPECT_EQ(resolution_texture("quality", 9), "quality");
  // The pack's picture is drawn centred on the button; a missing one leaves the canvas.
  test::load_dots({"g_pressed.tga"});
  img::image canvas = test::blank_canvas(960, 100);
  bar.paint(canvas, origin);
  // Green is lit in the RGB view, so button 2 asks for g_pressed.tga, the one picture loaded. Red
  // asks for r_pressed.tga, which is not there.
  EXPECT_EQ(test::pixel(canvas, centre(2).x, centre(2).y).b, 10);
  EXPECT_EQ(test::pixel(canvas, centre(1).x, centre(1).y).b, 0);
}

TEST_F(option_bar_fixture, ChannelButtonsWithAndWithoutShift) {
  // Writes the six channel buttons as one string, a letter where lit and "-" where not. A single
  // comparison then also proves that no other channel is lit.
  const auto lit = [&] {
    std::string l;
    for (int k = 1; k <= 6; ++k) l += at(k).lit() ? at(k).texture_base() : "-";
    return l;
  };
  EXPECT_EQ(lit(), "rgb---");
  h.click(ui::left_button, centre(1));
  EXPECT_EQ(s.view_type(), vkr::view_r_grayscale);
  EXPECT_EQ(lit(), "r-----");
  // A second click on the channel shown alone brings RGB back.
  h.click(ui::left_button, centre(1));
  EXPECT_EQ(s.view_type(), vkr::view_rgb);
  h.click(ui::left_button, centre(4));
  EXPECT_EQ(lit(), "---a--");
  h.click(ui::left_button, centre(4));
  EXPECT_EQ(s.view_type(), vkr::view_rgb);
  {
    // Shift steps the red button through its modes; alpha ignores Shift.
    test::held_modifiers keys;
    keys.bits = vkr::platform::mod_shift;
    std::vector<std::int32_t> seen;
    for (int i = 0; i < 4; ++i) {
      h.click(ui::left_button, centre(1));
      seen.push_back(s.view_type());
    }
    // A second state is stepped directly to give the expected views, so the test checks that the
    // button reaches cycle_channel_mode without spelling out the modes.
    vkr::state reference;
    std::vector<std::int32_t> expected;
    for (int i = 0; i < 4; ++i) {
      reference.cycle_channel_mode(vkr::state::channel_r);
      expected.push_back(reference.view_type());
    }
    EXPECT_EQ(seen, expected);
    // Rules out a plain switch between the red view and RGB, which the comparison with the
    // reference alone would let through if both did it.
    EXPECT_NE(seen, (std::vector<std::int32_t>{vkr::view_r_color, vkr::view_rgb, vkr::view_r_color,
                                               vkr::view_rgb}));
    s.set_view_type(vkr::view_rgb);
    // Button 6 is the z channel, outside the colour range, so with Shift held it still takes the
    // plain toggle to the depth view.
    h.click(ui::left_button, centre(6));
    EXPECT_EQ(s.view_type(), vkr::view_depth);
  }
  // Pressing and dragging out before the release changes nothing.
  s.set_view_type(vkr::view_rgb);
  h.core->button_pressed(ui::left_button, centre(2), false);
  // 30 pixels down is well outside the button, which ends 9 below its centre, so the release does
  // not count as a click.
  h.core->pointer_moved({centre(2).x, centre(2).y + 30});
  h.core->button_released(ui::left_button, {centre(2).x, centre(2).y + 30});
  EXPECT_EQ(s.view_type(), vkr::view_rgb);
}

TEST_F(option_bar_fixture, ClicksRunTheirCommandsAndBindTheState) {
  const int command_buttons[] = {9, 10, 12, 14, 15};
  for (int k : command_buttons) h.click(ui::left_button, centre(k));
  // The runner notes names without carrying them out, so this shows both the command of each
  // button and the order of the clicks.
  EXPECT_EQ(ran, (std::vector<std::string>{"toggle_mask", "toggle_grid", "toggle_vsync",
                                           "http_toggle", "toggle_ext_device"}));
  EXPECT_FALSE(s.pp_visible());
  // Buttons 7, 8 and 11 change the state directly. Testing the state together with lit() shows
  // that the click and the lit look use the same option.
  h.click(ui::left_button, centre(7));
  EXPECT_TRUE(s.pp_visible() && at(7).lit());
  h.click(ui::left_button, centre(8));
  EXPECT_TRUE(s.metadata_visible() && at(8).lit());
  h.click(ui::left_button, centre(8));
  EXPECT_FALSE(s.metadata_visible() || at(8).lit());
  h.click(ui::left_button, centre(11));
  EXPECT_TRUE(s.is_background_transparent() && at(11).lit());
  EXPECT_FALSE(at(14).lit());
  // The bar was built while the server was off; the button turns lit because it asks the service
  // again at each call.
  services.running = true;
  EXPECT_TRUE(at(14).lit());
  // A double click on the grid button toggles twice, as two presses.
  ran.clear();
  h.double_click(centre(10));
  EXPECT_EQ(ran, (std::vector<std::string>{"toggle_grid", "toggle_grid"}));
  EXPECT_EQ(at(15).tooltip({}), u"ext text");
  // With no texts loaded the translated key is the key itself.
  EXPECT_EQ(at(10).tooltip({}), u"opt_grid");
}

TEST_F(option_bar_fixture, RightClickMenusAreRecorded) {
  // Must exist before the first right click, since its constructor is what puts the recording
  // presenter in place.
  menu_recorder menus;
  // Every channel button opens the same thirteen views, the current one marked.
  s.set_view_type(vkr::view_alpha);
  for (int k = 1; k <= 6; ++k) h.click(ui::right_button, centre(k));
  // One menu for each of the six clicks; with fewer, the loop below would check less than it
  // claims.
  ASSERT_EQ(menus.shown.size(), 6u);
  const std::vector<std::string> views = {
      "(view_b_grayscale)", "(view_b_color)", "(view_b_hidden)", "-",
      "(view_g_grayscale)", "(view_g_color)", "(view_g_hidden)", "-",
      "(view_r_grayscale)", "(view_r_color)", "(view_r_hidden)", "-",
      "(view_rgb)",         "(*view_alpha)",  "(view_luma)",     "-",
      "(view_depth)"};
  for (const auto& m : menus.shown) EXPECT_EQ(m, views);
  EXPECT_TRUE(menus.right_button.back());
  menus.choose = u"view_luma";
  // Any channel button would do here, as all six fill the same menu.
  h.click(ui::right_button, centre(3));
  EXPECT_EQ(s.view_type(), vkr::view_luma);

  // Properties, metadata and grid have no menu.
  menus.shown.clear();
  for (int k : {7, 8, 10}) h.click(ui::right_button, centre(k));
  EXPECT_TRUE(menus.shown.empty());

  s.set_stereo_eye(1);
  // Eye and stereo view are separate radio groups in one menu, so two marks are expected, one in
  // each.
  s.set_stereo_view(vkr::state::stereo_anaglyph_gm);
  h.click(ui::right_button, centre(0));
  EXPECT_EQ(
      menus.shown.back(),
      (std::vector<std::string>{"(opt_target_view_left)", "(*opt_target_view_right)",
                                "(opt_target_view_both)", "-", "(opt_stereo_view_anaglyph)",
                                "(*opt_stereo_view_anaglyph_gm)", "(opt_stereo_view_interlaced)",
                                "(opt_stereo_view_checkerboard)", "-", "opt_switch_views"}));
  ran.clear();
  menus.choose = u"opt_switch_views";
  h.click(ui::right_button, centre(0));
  // Switching the views goes through the command runner, whereas the stereo view chosen next is
  // set on the state directly.
  EXPECT_EQ(ran, std::vector<std::string>{"switch_stereo_views"});
  menus.choose = u"opt_stereo_view_checkerboard";
  h.click(ui::right_button, centre(0));
  EXPECT_EQ(s.stereo_view(), vkr::state::stereo_checkerboard);

  menus.choose = u"cache_resolution_quarter";
  h.click(ui::right_button, centre(13));
  // The lines are recorded before the choice takes effect, so the mark is still on full although
  // the resolution is a quarter afterwards.
  EXPECT_EQ(menus.shown.back(),
            (std::vector<std::string>{"(*cache_resolution_full)", "(cache_resolution_half)",
                                      "(cache_resolution_quarter)"}));
  EXPECT_EQ(s.cache_resolution(), 2);

  // With no caption to choose the recorder answers 0, as if the menu were dismissed, and the state
  // stays as it is.
  menus.choose.clear();
  h.click(ui::right_button, centre(12));
  EXPECT_EQ(menus.shown.back(),
            (std::vector<std::string>{s.vsync() ? "[*toggle_vsync]" : "toggle_vsync", "-",
                                      "(opt_vsync_high_cpu)", "(*opt_vsync_low_cpu)", "-",
                                      "(opt_vsync_notearing)", "(*opt_vsync_waitvb)",
                                      "(opt_vsync_pollvb)"}));
  h.click(ui::right_button, centre(15));
  // Checks the length and one marked item in two of the groups instead of all eleven lines.
  EXPECT_EQ(menus.shown.back().size(), 11u);
  EXPECT_EQ(menus.shown.back()[0], "(*ext_device_decklink)");
  EXPECT_EQ(menus.shown.back()[8], "(*ext_alpha_none)");

  // The synchronisation switch of the menu goes through the bar's command, like its click.
  ran.clear();
  const bool vsync = s.vsync();
  menus.choose = u"toggle_vsync";
  h.click(ui::right_button, centre(12));
  EXPECT_EQ(ran, std::vector<std::string>{"toggle_vsync"});
  // The runner does not really toggle, so an unchanged state proves that the menu did not set the
  // option by itself.
  EXPECT_EQ(s.vsync(), vsync);
}

TEST_F(option_bar_fixture, CustomColourAgainOpensTheDialog) {
  int asked = 0;
  // Stands in for the colour dialog: it counts its calls, writes three components and returns true
  // to accept. Alpha is left alone, so 255 is expected to survive.
  ui::install_color_dialog([&asked](lib::color& c) {
    ++asked;
    c.r = 7;
    c.g = 8;
    c.b = 9;
    return true;
  });
  // Setting a colour makes custom the current choice, and just then its caption ends in "...",
  // which is what the recorder looks for.
  s.set_back_color({255, 54, 58, 69});
  menu_recorder menus;
  menus.choose = u"back_color_custom...";
  h.click(ui::right_button, centre(11));
  // Removed before the second click, so that click gets no answer from a dialog. It also ends the
  // use of the local counter, which the function holds by reference.
  ui::install_color_dialog({});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(s.back_color_index(), vkr::state::back_color_custom);
  EXPECT_EQ(s.back_color(), (lib::color{255, 7, 8, 9}));
  // Cancelled: the colour stays.
  h.click(ui::right_button, centre(11));
  EXPECT_EQ(s.back_color(), (lib::color{255, 7, 8, 9}));
}

TEST_F(option_bar_fixture, BackgroundAndMaskMenus) {
  menu_recorder menus;
  h.click(ui::right_button, centre(11));
  const std::vector<std::string> colours = {"(*back_color_black)",      "-",
                                            "(back_color_dark_grey)",   "(back_color_green)",
                                            "(back_color_blue)",        "(back_color_magenta)",
                                            "(back_color_white)",       "-",
                                            "(back_color_transparent)", "-",
                                            "(back_color_custom)",      "-",
                                            "back_color_paste_color~",  "-",
                                            "back_color_set_as_default"};
  // The paste item ends in "~" because the fake clipboard is still empty, which greys it.
  EXPECT_EQ(menus.shown.back(), colours);
  services.clipboard = lib::color{255, 1, 2, 3};
  menus.choose = u"back_color_paste_color";
  // The recorder picks enabled items only, so the colour arriving also shows that the filled
  // clipboard has enabled the item.
  h.click(ui::right_button, centre(11));
  EXPECT_EQ(s.back_color_index(), vkr::state::back_color_custom);
  EXPECT_EQ(s.back_color().g, 2);
  // While the custom colour is the choice its caption asks for the dialog.
  menus.choose.clear();
  h.click(ui::right_button, centre(11));
  EXPECT_EQ(menus.shown.back()[10], "(*back_color_custom...)");

  s.set_mask_size(1920, 1080);
  h.click(ui::right_button, centre(9));
  const auto& mask = menus.shown.back();
  // Three items, a separator, four items, a separator, the transforms switch at 9, a separator,
  // and fourteen presets at 11 to 24.
  ASSERT_EQ(mask.size(), 3u + 1 + 4 + 1 + 1 + 1 + 14);  // no layer selected: presets only
  EXPECT_EQ(mask[9], "mask_transforms_enabled");
  EXPECT_EQ(mask[11], "(pv_mask_preset)");
  // The presets all read as the bare key here, so just the position tells which one is marked for
  // 1920 x 1080.
  EXPECT_EQ(mask[22], "(*pv_mask_preset)");
  menus.choose = u"mask_transforms_enabled";
  h.click(ui::right_button, centre(9));
  EXPECT_TRUE(s.mask_transforms_enabled());
}

TEST_F(option_bar_fixture, MaskMenuOffersTheSelectedLayersSizeAndItsRatios) {
  track_info layer;
  layer.kind = track_info::st_adjustment;
  layer.source_frame_count = 1;
  layer.length_scale = 10;
  layer.visible = true;
  layer.width = 1998;
  layer.height = 1080;
  layer.frame_states.assign(1, 0);
  // The size items below depend on a selected layer, so the test cannot go on if the layer is
  // refused.
  ASSERT_TRUE(s.add_layer(layer, false));
  s.select_layer(0);
  ui::control_menu m;
  fill_mask_menu(m, s);
  // To the 25 entries without a layer come a separator, the layer's own size at 26, another
  // separator and six ratios at 28 to 33.
  ASSERT_EQ(m.entries().size(), 25u + 1 + 1 + 1 + 6);
  menu_recorder menus;
  // Choosing each size item in turn shows the size it sets.
  const std::pair<std::int32_t, std::int32_t> expected[] = {
      {1998, 1080}, {1440, 1080}, {1800, 1080}, {1920, 1080},
      {1998, 1080}, {1998, 850},  {1998, 836}};
  // Counts the size items met so far. The first is the layer's own size; the next four keep its
  // height of 1080, and the last two keep its width of 1998 and lower the height.
  std::size_t k = 0;
  for (std::size_t pos = 26; pos < m.entries().size(); ++pos) {
    // Chosen by id, not by caption, because captions without loaded texts do not tell the sizes
    // apart.
    menus.choose_id = m.entries()[pos].id;
    // Passes over the separator between the layer's size and the ratios without counting it.
    if (menus.choose_id <= 0) continue;
    m.show(true);
    EXPECT_EQ(s.mask_size().x, expected[k].first) << k;
    EXPECT_EQ(s.mask_size().y, expected[k].second) << k;
    ++k;
  }
  EXPECT_EQ(k, std::size(expected));
  // The layer's own size takes the mark from a preset or ratio of the same size.
  track_info hd = layer;
  hd.width = 1920;
  // Replaces the layer in place, so it stays selected while its size now equals both a preset and
  // a ratio.
  s.layer_at(0) = hd;
  s.set_mask_size(1920, 1080);
  ui::control_menu n;
  fill_mask_menu(n, s);
  int marked = 0;
  // Counts marked radio items alone; a checked switch such as the mask transforms would not belong
  // to a group.
  for (const auto& item : n.entries()) marked += item.checked && item.radio;
  // safe area none and mask none (overlay off), and the layer item alone among the sizes.
  EXPECT_EQ(marked, 3);
  EXPECT_TRUE(n.entries()[26].checked);
}

TEST_F(option_bar_fixture, TooltipsAndCaptionsFillTheirPlaceholders) {
  // The object must live through the whole test: its destructor sets every key back to its own
  // name for the tests that follow.
  testing::scoped_texts texts({{"opt_ext_turn_on", "On {1}: {2} x {3} at {4}.{5:02d}"},
                               {"opt_ext_turn_off", "Off {1}"},
                               {"ext_device_decklink", "Deck"},
                               {"opt_ext_generic", "Generic"},
                               {"opt_http", "At http://{1}:{2}/"},
                               {"opt_http_copy_url", "Copy {1}"},
                               {"back_color_set_as_default", "Default {1}"}});
  s.set_mask_size(1920, 1080);
  // The rate is in hundredths, so 2997 fills {4} with 29 and {5:02d} with 97; 2500 below needs the
  // two digits to read 25.00 and not 25.0.
  s.set_fps(2997);
  EXPECT_EQ(at(15).tooltip({}), u"ext text");  // the fake's own
  // A second bar with no services set shows what the buttons fall back to.
  option_area plain(
      s, 19, [](const std::string&) {}, option_services{});
  EXPECT_EQ(plain.buttons()[15].tooltip({}), u"On Deck: 1920 x 1080 at 29.97");
  s.set_fps(2500);
  // A device number without a name of its own gets the generic text.
  s.set_ext_device(9);
  EXPECT_EQ(ext_output_tooltip(s), u"On Generic: 1920 x 1080 at 25.00");
  EXPECT_EQ(at(14).tooltip({}), u"At http://192.168.1.20:8001/");
  // With no address to hand the server is named by the fallback.
  EXPECT_EQ(plain.buttons()[14].tooltip({}), u"At http://localhost:8001/");

  menu_recorder menus;
  h.click(ui::right_button, centre(14));
  EXPECT_EQ(menus.shown.back()[0], "Copy http://192.168.1.20:8001/");
  s.set_back_color({255, 54, 58, 69});
  h.click(ui::right_button, centre(11));
  // The caption lists red, green and blue and leaves out the alpha of 255.
  EXPECT_EQ(menus.shown.back().back(), "Default (54 58 69)");
}

TEST(OptionBar, ServerAddressInTooltipAndMenu) {
  vkr::state s;
  fake_services services;
  std::vector<std::string> ran;
  option_area bar = make_option_bar(
      s, [&](const std::string& n) { ran.push_back(n); }, services.get());
  // Without a string table the key stands for its text, so the placeholders show through a
  // text of our own.
  EXPECT_EQ(http_url(services.get()), "http://192.168.1.20:8001/");
  // The key has no text and so reads as itself, which lets the placeholders be passed in as the
  // key.
  EXPECT_EQ(http_tooltip(services.get(), "{1} at {2}"), u"192.168.1.20 at 8001");
  EXPECT_EQ(bar.buttons()[14].tooltip({}), u"opt_http");

  menu_recorder menus;
  ui::control_menu m;
  fill_http_menu(m, services.get());
  ASSERT_EQ(m.entries().size(), 2u);
  // Chooses each of the two entries once by its id; one copies the address and the other opens it,
  // so each list below must hold it exactly once.
  for (const auto& e : m.entries()) {
    menus.choose_id = e.id;
    m.show(true);
  }
  EXPECT_EQ(services.copied, std::vector<std::string>{"http://192.168.1.20:8001/"});
  EXPECT_EQ(services.opened, std::vector<std::string>{"http://192.168.1.20:8001/"});
}

}  // namespace
}  // namespace vkr::timeline
