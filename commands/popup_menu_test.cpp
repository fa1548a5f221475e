/*
 * Checks the popup menu from two sides: the model it builds and what happens when it is shown. The
 * first tests add items and read ids, captions and marks from model() without showing anything.
 * The others put a scripted presenter in the place of the user, with a list of captions to choose,
 * then compare the id that show answers with counters raised by the actions. Commands come from
 * registries made for each test, so none depends on the program's own.
 */
#include "commands/popup_menu.h"

#include <gtest/gtest.h>

#include "commands/command_registry.h"
#include "commands/menu_test_support.h"

namespace {

using vkr::menu_item;
using vkr::popup_menu;

// The text lookup gives back its key in brackets, so the caption of toggle_grid is "[toggle_grid]"
// and no real texts are needed. Widening char by char is enough for the ASCII names used here.
vkr::command_registry make_registry() {
  return vkr::command_registry(
      [](std::string_view key) { return u"[" + std::u16string(key.begin(), key.end()) + u"]"; });
}

TEST(popup_menu, ids_follow_the_items_and_separators_take_none) {
  vkr::command_registry commands = make_registry();
  popup_menu m(commands);
  EXPECT_EQ(m.next_id(), 27000);
  m.add_separator();
  m.add_item(u"One", 0, [] {});
  m.add_item(u"Two", vkr::parse_shortcut("ctrl+f5"), [] {});
  // A key code without a display name shows no tab.
  m.add_item(u"Three", 0x07, [] {});
  const auto& items = m.model().items();
  // Stops the test on a wrong count, because the lines below index the items.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].type, menu_item::kind::separator);
  EXPECT_EQ(items[0].id, 0);
  EXPECT_EQ(items[1].id, 27000);
  EXPECT_EQ(items[1].text, u"One");
  EXPECT_EQ(items[2].id, 27001);
  EXPECT_EQ(items[2].text, u"Two\tCtrl+F5");
  EXPECT_EQ(items[3].text, u"Three");
  // Three items took 27000 to 27002 and the separator took none.
  EXPECT_EQ(m.next_id(), 27003);
}

TEST(popup_menu, check_marks_are_bullets_inside_radio_groups_only) {
  popup_menu m(make_registry());
  m.add_check_item(
      u"plain", 0, [] {}, false);
  m.add_check_item(
      u"check", 0, [] {}, true);
  m.begin_radio_items();
  m.add_check_item(
      u"off", 0, [] {}, false);
  m.add_check_item(
      u"bullet", 0, [] {}, true);
  m.end_radio_items();
  m.add_check_item(
      u"after", 0, [] {}, true);
  // The kind of mark is fixed when an item is added: "check" came before begin_radio_items and
  // "after" followed end_radio_items, so both keep a check mark.
  const auto& items = m.model().items();
  EXPECT_FALSE(items[0].checked);
  EXPECT_TRUE(items[1].checked);
  EXPECT_FALSE(items[1].radio);
  EXPECT_FALSE(items[2].checked);
  EXPECT_TRUE(items[3].checked);
  EXPECT_TRUE(items[3].radio);
  EXPECT_TRUE(items[4].checked);
  EXPECT_FALSE(items[4].radio);
}

TEST(popup_menu, only_the_chosen_enabled_item_runs_and_never_on_dismiss) {
  vkr::test::scripted_presenter presenter;
  popup_menu m(make_registry());
  int a = 0, b = 0, c = 0;
  m.add_item(u"A", 0, [&] { ++a; });
  m.add_item(u"B", 0, [&] { ++b; });
  m.add_item(
      u"C", 0, [&] { ++c; }, false);
  // One answer for each show, by caption: dismissed, B, the greyed C, then A.
  presenter.answers = {u"", u"B", u"C", u"A"};
  EXPECT_EQ(m.show(), 0);
  EXPECT_EQ(a + b + c, 0);
  EXPECT_EQ(m.show(), 27001);
  EXPECT_EQ(b, 1);
  // A greyed item's id runs nothing even when the presenter answers it.
  EXPECT_EQ(m.show(), 0);
  EXPECT_EQ(c, 0);
  // A copy shares the menu.
  popup_menu copy = m;
  EXPECT_EQ(copy.show(popup_menu::align_right | popup_menu::align_bottom, false), 27000);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(presenter.shows, 4);
  // The last show passed false for right_button, so that flag has to be absent, while no_notify is
  // there without being asked for.
  EXPECT_EQ(presenter.last_flags, vkr::menu_flags::no_notify | vkr::menu_flags::right_align |
                                      vkr::menu_flags::bottom_align);
}

TEST(popup_menu, commands_come_from_the_registry) {
  vkr::test::scripted_presenter presenter;
  vkr::command_registry commands = make_registry();
  int runs = 0;
  bool on = true;
  commands
      .register_command(
          "toggle_grid", [&] { ++runs; }, "help")
      .set_checked([&] { return on; });
  commands
      .register_command(
          "greyed", [&] { ++runs; }, "help")
      .set_enabled([] { return false; });
  commands.bind_key("g", {"toggle_grid"});
  popup_menu m(commands);
  m.add_command("toggle_grid");
  m.add_command("-");
  m.add_command("");
  m.add_command("greyed");
  // An unregistered name still makes an item, greyed and unchecked, with whatever text the lookup
  // gives.
  m.add_command("unknown_name");
  const auto& items = m.model().items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, u"[toggle_grid]\tG");
  EXPECT_TRUE(items[0].checked);
  EXPECT_EQ(items[1].type, menu_item::kind::separator);
  EXPECT_EQ(items[2].type, menu_item::kind::separator);
  EXPECT_FALSE(items[3].enabled);
  EXPECT_EQ(items[4].text, u"[unknown_name]");
  EXPECT_FALSE(items[4].enabled);
  EXPECT_FALSE(items[4].checked);
  presenter.answers = {u"[toggle_grid]", u"[greyed]"};
  m.show();
  m.show();
  // Both commands raise the same counter, so 1 means that toggle_grid ran and the greyed item,
  // answered second, did not.
  EXPECT_EQ(runs, 1);
}

}  // namespace
