// The controls' menus run only the chosen, enabled item; the colour dialog and the menus are
// cancelled while nothing is installed; the modifier numbers map to the keyboard's bits.
#include "shell/ui/control_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dialog_protocol.h"
#include "platform/window_event.h"
#include "shell/ui/ui_test_kit.h"

namespace {

// Plays the user's part in the menu test: it records the entries it is given and answers with a
// preset id. The dialog tests put a lambda, then a shell script run as the helper program, in the
// place of a real dialog. The installed hooks are process-wide, so the menu and dialog tests
// uninstall theirs at the end and the next test starts without them.
struct fixed_answer final : ui::menu_presenter {
  int answer = 0;
  std::vector<ui::menu_entry> seen;
  int show(const std::vector<ui::menu_entry>& entries, bool) override {
    seen = entries;
    return answer;
  }
};

TEST(control_menu, runs_only_the_chosen_enabled_item) {
  auto presenter = std::make_shared<fixed_answer>();
  ui::install_menu_presenter(presenter);
  std::vector<int> ran;
  ui::control_menu menu;
  menu.add_item(u"one", [&] { ran.push_back(1); });
  menu.add_separator();
  menu.add_item(
      u"two", [&] { ran.push_back(2); }, false);
  menu.begin_radio_items();
  menu.add_check_item(
      u"three", [&] { ran.push_back(3); }, true);
  menu.end_radio_items();
  menu.add_check_item(
      u"four", [&] { ran.push_back(4); }, false);

  // The separator has id 0 and leaves the numbering alone, so "two" follows "one" as 2. Only
  // "three" was added between the radio calls, so "four" has no radio mark.
  const std::vector<ui::menu_entry> expected = {
      {1, u"one", true, false, false},  {0, u"", true, false, false},
      {2, u"two", false, false, false}, {3, u"three", true, true, true},
      {4, u"four", true, false, false},
  };
  EXPECT_EQ(menu.entries(), expected);
  // Ids run from 1 to 4. The answers 0, 5 and -1 fall outside them and 2 names the disabled item,
  // so these four rows expect nothing to run.
  const struct {
    int answer;
    std::vector<int> ran;
  } rows[] = {{0, {}}, {1, {1}}, {2, {}}, {3, {3}}, {4, {4}}, {5, {}}, {-1, {}}};
  for (const auto& r : rows) {
    ran.clear();
    presenter->answer = r.answer;
    menu.show(true);
    EXPECT_EQ(ran, r.ran) << r.answer;
  }
  EXPECT_EQ(presenter->seen, expected);

  ui::install_menu_presenter(nullptr);
  // Answer 1 would run "one" if the removed presenter were still asked.
  presenter->answer = 1;
  ran.clear();
  menu.show(true);
  EXPECT_TRUE(ran.empty());
}

TEST(choose_color, is_cancelled_without_a_dialog) {
  lib::color c{1, 2, 3, 4};
  EXPECT_FALSE(ui::choose_color(c));
  ui::install_color_dialog([](lib::color& x) {
    x.r = 9;
    return true;
  });
  EXPECT_TRUE(ui::choose_color(c));
  // The colour lists alpha, red, green, blue, so setting red to 9 turns {1, 2, 3, 4} into {1, 9,
  // 3, 4}.
  EXPECT_EQ(c, (lib::color{1, 9, 3, 4}));
  ui::install_color_dialog({});
}

// The desktop dialog through a stand-in helper that answers orange whatever it is asked.
TEST(choose_color, the_desktop_dialog_changes_red_green_and_blue_only) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  const fs::path root =
      fs::temp_directory_path() / ("vkr_ui_color_dialog_" + std::to_string(::getpid()));
  fs::create_directories(root);
  vkr::platform::dialog_protocol::message answer;
  answer.add("result", "ok");
  // Hexadecimal red, green and blue: ff is 255, 80 is 128 and 00 is 0, the values expected below
  // after the untouched alpha of 7.
  answer.add("color", "ff8000");
  // The temporary stream closes at the end of the statement, so the reply is complete on disk
  // before the script reads it.
  std::ofstream(root / "reply", std::ios::binary) << vkr::platform::dialog_protocol::encode(answer);
  std::ofstream(root / "stub") << "#!/bin/sh\ncat >/dev/null\ncat \"" << (root / "reply").string()
                               << "\"\n";
  // A newly written file is not executable; without this the script could not be started as the
  // helper.
  fs::permissions(root / "stub", fs::perms::owner_all);
  ::setenv("VKR_DIALOG_HELPER", (root / "stub").c_str(), 1);

  ui::install_color_dialog(ui::desktop_color_dialog());
  lib::color c{7, 10, 20, 30};
  EXPECT_TRUE(ui::choose_color(c));
  EXPECT_EQ(c, (lib::color{7, 255, 128, 0}));
  // Without a helper the dialog counts as cancelled and the colour stays.
  ::setenv("VKR_DIALOG_HELPER", (root / "missing").c_str(), 1);
  EXPECT_FALSE(ui::choose_color(c));
  EXPECT_EQ(c, (lib::color{7, 255, 128, 0}));

  ui::install_color_dialog({});
  ::unsetenv("VKR_DIALOG_HELPER");
  fs::remove_all(root);
}

TEST(is_modifier_down, maps_the_numbers_to_the_keys) {
  test::held_modifiers keys;
  using namespace vkr::platform;
  // The last row also sets two bits that no number reports, to show that they do not leak into the
  // four answers.
  const struct {
    unsigned bits;
    bool shift, ctrl, alt, caps;
  } rows[] = {
      {0, false, false, false, false},
      {mod_shift, true, false, false, false},
      {mod_ctrl | mod_alt, false, true, true, false},
      {mod_caps | mod_gui | mod_num, false, false, false, true},
  };
  for (const auto& r : rows) {
    keys.bits = r.bits;
    EXPECT_EQ(ui::is_modifier_down(0), r.shift);
    EXPECT_EQ(ui::is_modifier_down(1), r.ctrl);
    EXPECT_EQ(ui::is_modifier_down(2), r.alt);
    EXPECT_EQ(ui::is_modifier_down(4), r.caps);
    // 3 lies in the gap between Alt and Caps Lock, and -1 below the range; both are false whatever
    // bits are set.
    EXPECT_FALSE(ui::is_modifier_down(3));
    EXPECT_FALSE(ui::is_modifier_down(-1));
  }
}

}  // namespace
