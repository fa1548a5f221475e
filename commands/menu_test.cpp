/*
 * Tests the menu model without a window: building items, finding them by id through submenus,
 * changing their text and state, and showing a popup through an installed tracker. The tracker is
 * shared by the whole program, so the test that installs one also removes it.
 */
#include "commands/menu.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using vkr::menu;
using vkr::menu_item;

// Id 30 exists only in the submenu, so finding and changing it shows that lookups descend and that
// the parent shares the submenu with sub.
TEST(menu, items_answer_their_ids_and_are_found_through_submenus) {
  auto sub = std::make_shared<menu>();
  sub->append_item(30, u"Deep");
  menu m;
  m.append_item(10, u"&Open\tCtrl+O");
  m.append_separator();
  m.append_submenu(sub, u"More");
  m.append_item(11, u"Close", false);
  EXPECT_EQ(m.size(), 4u);
  EXPECT_EQ(m.item_id(0), 10);
  EXPECT_EQ(m.item_id(1), 0);
  EXPECT_EQ(m.item_id(2), -1);
  EXPECT_EQ(m.item_id(3), 11);
  EXPECT_EQ(m.item_id(4), -1);
  EXPECT_FALSE(m.items()[3].enabled);

  ASSERT_NE(m.find(30), nullptr);
  EXPECT_EQ(m.find(30)->text, u"Deep");
  EXPECT_EQ(m.find(0), nullptr);  // separators and submenus have no command
  EXPECT_TRUE(m.set_text(30, u"Deeper"));
  EXPECT_EQ(sub->items()[0].text, u"Deeper");
  EXPECT_TRUE(m.set_enabled(10, false));
  EXPECT_FALSE(m.items()[0].enabled);
  EXPECT_TRUE(m.set_enabled_at(0, true));
  EXPECT_TRUE(m.items()[0].enabled);
  EXPECT_FALSE(m.set_text(99, u"x"));
  EXPECT_FALSE(m.set_enabled(99, true));
  EXPECT_FALSE(m.set_enabled_at(9, true));

  // A menu entered into its own submenus is searched to a limited depth, not forever.
  auto loop = std::make_shared<menu>();
  // The menu now holds a shared pointer to itself, so its count could not reach zero without the
  // clear() below.
  loop->append_submenu(loop, u"Again");
  EXPECT_EQ(loop->find(5), nullptr);
  loop->clear();  // breaks the cycle of shared pointers
  EXPECT_EQ(loop->size(), 0u);
}

TEST(menu, checks_keep_the_caption_and_choose_bullet_or_mark) {
  menu m;
  m.append_item(1, u"&Grid\tG");
  vkr::set_menu_item_check(m, 1, true, false);
  EXPECT_TRUE(m.items()[0].checked);
  EXPECT_FALSE(m.items()[0].radio);
  EXPECT_EQ(m.items()[0].text, u"&Grid\tG");
  // The style is set anew by each call, so an item can change from mark to bullet while it stays
  // checked.
  vkr::set_menu_item_check(m, 1, true, true);
  EXPECT_TRUE(m.items()[0].radio);
  vkr::set_menu_item_check(m, 1, false, false);
  EXPECT_FALSE(m.items()[0].checked);
  EXPECT_FALSE(m.items()[0].radio);
  vkr::set_menu_item_check(m, 2, true, true);  // unknown id: nothing
  EXPECT_FALSE(m.items()[0].checked);
}

// Expects that no tracker is installed when it starts.
TEST(menu, tracking_goes_through_the_installed_tracker) {
  menu m;
  m.append_item(7, u"Seven");
  EXPECT_EQ(vkr::track_menu_at_cursor(m, 0), 0);
  unsigned seen = 0;
  vkr::set_menu_tracker([&](menu& shown, unsigned flags) {
    seen = flags;
    return shown.item_id(0);
  });
  EXPECT_EQ(vkr::track_menu_at_cursor(m, vkr::menu_flags::right_button), 7);
  EXPECT_EQ(seen, vkr::menu_flags::right_button);
  // The lambda refers to the local seen, so it must not stay installed after the test returns.
  vkr::set_menu_tracker({});
  EXPECT_EQ(vkr::track_menu_at_cursor(m, 0), 0);
}

}  // namespace
