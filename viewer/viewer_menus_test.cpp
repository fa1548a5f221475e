// The viewer's menus as a recording presenter sees them, and what their items do.
#include "viewer/viewer_menus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cache/frame_cache.h"
#include "commands/key_names.h"
#include "foundation/format.h"
#include "foundation/string_table.h"
#include "shell/ui/ui_test_kit.h"

namespace vkr {
namespace {

using entries = std::vector<ui::menu_entry>;

// The captions of the checked items.
std::vector<std::u16string> checked(const entries& menu) {
  // Captions are collected in menu order, so callers compare against an ordered list; a menu with
  // nothing checked gives an empty one.
  std::vector<std::u16string> out;
  for (const auto& e : menu)
    if (e.checked) out.push_back(e.caption);
  return out;
}

std::u16string caption_of(const char* key) { return translate(key); }

TEST(viewer_menus, ContextMenuListsTheCommandsInOrder) {
  // The translator wraps each name in angle brackets, so an expected caption such as <toggle_mask>
  // shows that the name went through translation.
  command_registry registry(
      [](std::string_view k) { return u"<" + std::u16string(k.begin(), k.end()) + u">"; });
  int resets = 0;
  registry.register_command(
      "reset_pan_and_zoom", [&] { ++resets; }, "");
  registry
      .register_command(
          "toggle_mask", [] {}, "")
      .set_checked([] { return true; });
  registry.bind_key("Ctrl+R", {"reset_pan_and_zoom"});
  ui::control_menu menu;
  build_viewer_menu(menu, registry);
  const auto& e = menu.entries();
  ASSERT_EQ(e.size(), 27u);
  // Eight separators among 27 entries leave 19 commands. The loop compares every index, so a
  // separator that moves fails at its old and its new place.
  const std::vector<std::size_t> separators{1, 3, 9, 13, 15, 18, 21, 25};
  for (std::size_t i = 0; i < e.size(); ++i)
    EXPECT_EQ(e[i].separator(),
              std::find(separators.begin(), separators.end(), i) != separators.end())
        << i;
  // A tab divides the caption from the shortcut, and the binding made above supplies the second
  // half.
  EXPECT_EQ(e[0].caption,
            u"<reset_pan_and_zoom>\t" + shortcut_display_name_wide(parse_shortcut("Ctrl+R")));
  EXPECT_TRUE(e[0].enabled);
  EXPECT_EQ(e[10].caption, u"<toggle_mask>");
  EXPECT_TRUE(e[10].checked);
  // Unregistered commands show disabled under their names.
  EXPECT_EQ(e[16].caption, u"<mail_screen_as_jpeg>");
  EXPECT_FALSE(e[16].enabled);
  EXPECT_EQ(e[26].caption, u"<internal_copy_color>");

  test::menu_script script;
  // The script picks an item by its whole caption, here including the tab and the shortcut.
  script->choose = e[0].caption;
  show_viewer_menu({255, 1, 2, 3}, registry);
  EXPECT_EQ(resets, 1);

  // The copy command sees the colour that was under the pointer as the menu opened.
  lib::color copied;
  // The command is registered only now, after the first showing. The handler reads the colour when
  // it runs, so the colour must be stored before the choice is carried out.
  registry.register_command(
      "internal_copy_color", [&] { copied = picked_color(); }, "");
  script->choose = u"<internal_copy_color>";
  show_viewer_menu({255, 9, 8, 7}, registry);
  // The extra parentheses keep the preprocessor from splitting the braced colour at its commas
  // into several macro arguments.
  EXPECT_EQ(copied, (lib::color{255, 9, 8, 7}));
}

TEST(viewer_menus, ZoomMenu) {
  state s;
  command_registry registry([](std::string_view k) { return std::u16string(k.begin(), k.end()); });
  registry.bind_key("2", {"zoom=200"});
  test::menu_script script;
  // A zoom that equals no item, such as 0.33, must leave the menu without a mark instead of
  // marking the nearest one.
  const struct {
    double zoom;
    std::vector<std::u16string> marked;
  } cases[] = {{0.25, {u"25%"}}, {1.0, {u"100%"}}, {0.33, {}}, {4.0, {u"400%"}}};
  for (const auto& c : cases) {
    s.set_zoom(c.zoom);
    show_zoom_menu(s, {1000, 600}, registry);
    EXPECT_EQ(checked(script->last()), c.marked) << c.zoom;
  }
  const entries& e = script->last();
  // Five zooms, a separator, two fit items, a separator and four standard-definition views make
  // 13.
  ASSERT_EQ(e.size(), 13u);
  EXPECT_TRUE(e[0].radio);
  EXPECT_EQ(e[3].caption, u"200%\t" + shortcut_display_name_wide(parse_shortcut("2")));
  EXPECT_TRUE(e[5].separator());
  EXPECT_EQ(e[6].caption, caption_of("pv_zcm_fit_window"));
  EXPECT_EQ(e[7].caption, caption_of("pv_zcm_fit_mask"));
  EXPECT_TRUE(e[8].separator());
  EXPECT_EQ(e[12].caption, caption_of("pv_zcm_hd1080_pal"));

  // No key is bound to this zoom, so its caption has no tab part.
  script->choose = u"50%";
  show_zoom_menu(s, {1000, 600}, registry);
  EXPECT_EQ(s.vertical_zoom(), 0.5);

  // A standard-definition view: zoom, pixel shape, mask transforms off.
  s.set_mask_transforms_enabled(true);
  script->choose = caption_of("pv_zcm_hd1080_ntsc");
  show_zoom_menu(s, {1000, 600}, registry);
  EXPECT_EQ(s.vertical_zoom(), 0.34);
  // The earlier steps never set the pixel aspect, so this value comes from the chosen item.
  EXPECT_NEAR(s.pixel_aspect(), 1.1111, 1e-9);
  EXPECT_FALSE(s.mask_transforms_enabled());

  // Fitting the mask resets the pan first.
  s.set_pixel_aspect(1.0);
  s.set_mask_size(1440, 1152);
  script->choose = caption_of("pv_zcm_fit_mask");
  // A fresh state with the same mask size supplies the expected zoom, so no number is written
  // here. The pixel aspect of s was put back to 1.0 above because the previous item had left it at
  // about 1.1111.
  state reference;
  reference.set_mask_size(1440, 1152);
  reference.zoom_to_fit(1440, 1152);
  show_zoom_menu(s, {1000, 600}, registry);
  EXPECT_EQ(s.vertical_zoom(), reference.vertical_zoom());
}

TEST(viewer_menus, FpsMemoryAndCounterMenus) {
  state s;
  test::menu_script script;
  s.set_can_drop_frames(true);
  script->choose = caption_of("pv_fps_cannot_drop_frames");
  show_fps_menu(s);
  // The mark shows the setting as it was when the menu was built, before the choice changed it.
  EXPECT_EQ(checked(script->last()),
            std::vector<std::u16string>{caption_of("pv_fps_can_drop_frames")});
  EXPECT_FALSE(s.can_drop_frames());

  // The limit lives outside the state object, so it is saved here and put back below. The checks
  // between are EXPECTs, which carry on after a failure, so the restoring line is still reached;
  // an ASSERT would return before it.
  const std::int32_t limit = cache_memory_limit();
  set_cache_memory_limit(20);
  script->choose = u"40%";
  show_memory_menu();
  EXPECT_EQ(script->last().size(), 5u);
  EXPECT_EQ(checked(script->last()), std::vector<std::u16string>{u"20%"});
  EXPECT_EQ(cache_memory_limit(), 40);
  set_cache_memory_limit(limit);

  // The key code comes last, after the second embedded timecode.
  s.set_counter2_type(state::tc_embedded_timecode2);
  script->choose = caption_of("tc_embedded_keycode");
  show_counter_menu(s, 1);
  const entries& e = script->last();
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[5].caption, caption_of("tc_embedded_timecode2"));
  EXPECT_EQ(e[6].caption, caption_of("tc_embedded_keycode"));
  EXPECT_EQ(checked(e), std::vector<std::u16string>{caption_of("tc_embedded_timecode2")});
  EXPECT_EQ(s.counter2_type(), state::tc_embedded_keycode);
  // Choosing for the second counter must not write the same type to the first.
  EXPECT_NE(s.counter_type(), state::tc_embedded_keycode);
}

TEST(viewer_menus, AspectMenuChecksWithinAThousandth) {
  state s;
  test::menu_script script;
  // 1.0666 is about 0.00007 from the preset 1.0666667 and is marked; 1.065 is about 0.0017 away
  // and is not. Captions round to three decimals, so 0.9375 reads 0.938.
  const struct {
    double value;
    std::vector<std::u16string> marked;
  } cases[] = {{1.0666, {u"1.067"}}, {1.065, {}}, {1.0, {u"1.000"}}, {0.9375, {u"0.938"}}};
  for (const auto& c : cases) {
    // The menu takes its value by reference, so each case passes a copy.
    double v = c.value;
    EXPECT_FALSE(show_aspect_menu(v, 0, 0, s));
    EXPECT_EQ(checked(script->last()), c.marked) << c.value;
    // With a size of 0 x 0 only the twelve presets appear, without the separator and default item.
    EXPECT_EQ(script->last().size(), 12u);
  }
  double v = 1.0;
  script->choose = u"1.422";
  EXPECT_TRUE(show_aspect_menu(v, 0, 0, s));
  // The value becomes the full preset, not the rounded 1.422 of the caption.
  EXPECT_EQ(v, 1.4222222);
}

TEST(viewer_menus, DefaultAspectItemKeepsTheValue) {
  state s;
  test::menu_script script;
  double v = 1.2;
  const std::u16string item = lib::format(translate("pvm_set_default_aspect"), 1.2, 720, 576);
  script->choose = item;
  // Choosing the default item returns false because no preset was picked: v stays 1.2 and only the
  // entry for 720 x 576 is stored.
  EXPECT_FALSE(show_aspect_menu(v, 720, 576, s));
  ASSERT_EQ(script->last().size(), 14u);
  EXPECT_TRUE(script->last()[12].separator());
  EXPECT_EQ(script->last()[13].caption, item);
  EXPECT_EQ(v, 1.2);
  EXPECT_EQ(s.default_aspect_for_size(720, 576), 1.2);
  set_default_aspect(s, 720, 576, 1.0);
  // The map itself is searched, which tells a removed entry from one stored as 1.0.
  EXPECT_EQ(s.default_aspects().count({720, 576}), 0u);
}

}  // namespace
}  // namespace vkr
