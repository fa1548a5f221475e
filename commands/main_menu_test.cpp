/*
 * Checks the menu bar against a small command registry and a fake source of submenu contents. The
 * fixture registers a few commands and builds the bar. A test then changes some state, calls
 * on_init_menu_popup to have the items refreshed, and reads the result from the menu model.
 * Choices go through on_menu_command and show up either in the fixture's list of commands run or
 * in the fake's log. The translator puts its key in brackets, so an expected caption also shows
 * which key was asked for.
 */
#include "commands/main_menu.h"

#include <gtest/gtest.h>

#include "commands/key_names.h"
#include "sources/video_input_context.h"

namespace {

using vkr::main_menu;
using vkr::main_menu_sources;
using vkr::menu;
using vkr::menu_item;

// Widens the key one char at a time, which is right for the ASCII command names used here:
// "mi_file" becomes u"[mi_file]".
std::u16string bracketed(std::string_view key) {
  return u"[" + std::u16string(key.begin(), key.end()) + u"]";
}

// Hands out copies of its public lists, so a test can change a list after a menu was filled and
// see whether the menu kept its own copy. Actions are logged as a word and a path or address, in
// call order.
struct fake_sources final : main_menu_sources {
  std::vector<recent_entry> recent_items(const std::string& list_name) override {
    // Any list name but "add" gets the open list.
    return list_name == "add" ? add : open;
  }
  std::vector<std::shared_ptr<video_input_device>> video_inputs() override { return devices; }
  std::string video_input_name(const std::shared_ptr<video_input_device>& d) override {
    return d->device.name;
  }
  std::vector<unsaved_entry> unsaved_compositions() override { return unsaved; }
  void add_file_as_layer(const std::string& path, bool single) override {
    log.push_back("add " + path + (single ? " single" : ""));
  }
  void open_composition_file(const std::string& path) override { log.push_back("open " + path); }
  void add_video_input(const std::shared_ptr<video_input_device>& d) override {
    log.push_back("video " + d->device.address);
  }
  void open_unsaved_composition(const unsaved_entry& e) override {
    log.push_back("unsaved " + e.path);
  }

  std::vector<recent_entry> add, open;
  std::vector<std::shared_ptr<video_input_device>> devices;
  std::vector<unsaved_entry> unsaved;
  std::vector<std::string> log;
};

// The name is what the menu shows and the address is what the log records, so the two can be
// checked apart.
std::shared_ptr<video_input_device> device(std::string name, std::string address) {
  auto d = std::make_shared<video_input_device>();
  d->device.name = std::move(name);
  d->device.address = std::move(address);
  return d;
}

// The registry and the sources are declared before the bar because the bar keeps references to
// them and members are constructed in declaration order. The command callbacks read grid, layers
// and ran through this at the time they are called, so a test steers a command's state by
// assigning to those members.
struct menu_fixture : ::testing::Test {
  menu_fixture() : commands(bracketed), bar(commands, sources, bracketed) {
    commands.register_command(
        "play_forward", [this] { ran.push_back("play_forward"); }, "h");
    commands
        .register_command(
            "toggle_grid", [this] { grid = !grid; }, "h")
        .set_checked([this] { return grid; });
    commands
        .register_command(
            "layer_select_up", [this] { ran.push_back("up"); }, "h")
        .set_enabled([this] { return layers > 0; });
    commands.register_command(
        "new_video_layer", [this] { ran.push_back("video"); }, "h");
    // Needed before popup() or item() is used: the bar pointer is null until create() has run.
    bar.create();
  }
  // The index is the place in the bar, and popup i holds the table ids from 24100 + 100 * i:
  // popup(3) is the one with 24400.
  menu& popup(std::size_t i) { return *bar.bar()->items()[i].submenu; }
  // The result of find is dereferenced unchecked, so the id must be that of a text item;
  // separators and submenus are not found.
  const menu_item& item(int id) { return *bar.bar()->find(id); }

  vkr::command_registry commands;
  fake_sources sources;
  main_menu bar;
  bool grid = false;
  int layers = 0;
  std::vector<std::string> ran;
};

// An id is its table's first id plus the entry's position, so inserting an entry moves the ids
// after it and the numbers used in these tests with them.
TEST(main_menu_tables, ids_run_in_fixed_ranges) {
  const auto& t = main_menu::tables();
  const std::size_t sizes[] = {32, 49, 30, 17, 60};
  const int firsts[] = {24100, 24200, 24300, 24400, 24500};
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].entries.size(), sizes[i]) << t[i].title_key;
    EXPECT_EQ(t[i].first_id, firsts[i]);
  }
  EXPECT_EQ(main_menu::table_entry(24100), "add_layer");
  // With 32 entries the first table ends at 24100 + 31; 24132 lies in the gap before the next
  // table and gives an empty name.
  EXPECT_EQ(main_menu::table_entry(24131), "exit");
  EXPECT_EQ(main_menu::table_entry(24132), "");
  EXPECT_EQ(main_menu::table_entry(24416), "toggle_continue_playback_after_drag");
  EXPECT_EQ(main_menu::table_entry(24559), "layer_delete_selected");
  EXPECT_EQ(main_menu::table_entry(24099), "");
  EXPECT_EQ(main_menu::table_entry(-1), "");
}

// The limit counts the kept units and not the dots, so a shortened text has 64 + 3 = 67 units.
TEST(shorten_middle, keeps_both_ends_of_long_texts) {
  std::u16string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char16_t>(u'A' + i % 26);
  const std::u16string s = vkr::shorten_middle(hundred, 64);
  EXPECT_EQ(s.size(), 67u);
  // 100 units keep 0 to 31 and the last 32, which start at 100 - 32 = 68.
  EXPECT_EQ(s, hundred.substr(0, 32) + u"..." + hundred.substr(68));
  const std::u16string sixty_four = hundred.substr(0, 64);
  EXPECT_EQ(vkr::shorten_middle(sixty_four, 64), sixty_four);
  // One unit over the limit is already shortened, although the result, at 67 units, is longer than
  // the 65 that went in.
  EXPECT_EQ(vkr::shorten_middle(hundred.substr(0, 65), 64).size(), 67u);
  EXPECT_EQ(vkr::shorten_middle(u"", 64), u"");
}

TEST_F(menu_fixture, items_carry_captions_shortcuts_and_submenus) {
  ASSERT_EQ(bar.bar()->size(), 5u);
  EXPECT_EQ(bar.bar()->items()[0].text, u"[mi_file]");
  EXPECT_EQ(bar.bar()->items()[4].text, u"[mi_layer]");
  // Separators and submenus take up a position too, so the popup is as long as its table.
  EXPECT_EQ(popup(0).size(), 32u);
  // add_recent is a submenu: no id, the command's caption.
  EXPECT_EQ(popup(0).items()[1].type, menu_item::kind::submenu);
  EXPECT_EQ(popup(0).items()[1].text, u"[add_recent]");
  EXPECT_EQ(popup(0).items()[2].type, menu_item::kind::separator);
  EXPECT_EQ(popup(1).items()[30].type, menu_item::kind::submenu);  // new_video_layer
  EXPECT_EQ(item(24400).text, u"[play_forward]");
  // Compares the pointers: a second create() must answer the same menu, or items found earlier
  // would belong to a bar no longer in use.
  EXPECT_EQ(bar.create(), bar.bar());
}

TEST_F(menu_fixture, a_shortcut_shows_only_while_the_key_runs_the_command_alone) {
  commands.bind_key("space", {"play_forward"});
  bar.on_init_menu_popup(popup(3));
  EXPECT_EQ(item(24400).text, u"[play_forward]\tSpace");
  // The key now runs two commands, so the refresh has to drop the tab and the key name it added
  // before.
  commands.bind_key("space", {"play_forward", "toggle_grid"});
  bar.on_init_menu_popup(popup(3));
  EXPECT_EQ(item(24400).text, u"[play_forward]");
}

// The enabled and checked callbacks are asked when the popup opens; changing layers or grid alone
// leaves the items as they were.
TEST_F(menu_fixture, opening_a_popup_refreshes_enabled_and_checked_states) {
  bar.on_init_menu_popup(popup(1));
  // Position 14 of the table starting at 24200; layers is still 0.
  EXPECT_FALSE(item(24214).enabled);  // layer_select_up
  // Unregistered: greyed, the translated name, never checked.
  EXPECT_FALSE(item(24202).enabled);
  EXPECT_EQ(item(24202).text, u"[clipboard_copy_layer]");
  layers = 1;
  bar.on_init_menu_popup(popup(1));
  EXPECT_TRUE(item(24214).enabled);

  bar.on_init_menu_popup(popup(2));
  EXPECT_FALSE(item(24309).checked);  // toggle_grid
  // Set directly and not through the command, which shows that the mark follows the callback and
  // not the act of choosing the item.
  grid = true;
  bar.on_init_menu_popup(popup(2));
  EXPECT_TRUE(item(24309).checked);
  EXPECT_FALSE(item(24309).radio);
}

// A menu outside the bar gets the same refresh, item by item: 24400 lies in a table range and
// loses its old caption, while 27000 keeps its text and its greyed state.
TEST_F(menu_fixture, other_popups_only_have_table_ids_touched) {
  menu context;
  context.append_item(27000, u"mine", false);
  context.append_item(24400, u"old");
  context.append_separator();
  bar.on_init_menu_popup(context);
  EXPECT_EQ(context.items()[0].text, u"mine");
  EXPECT_FALSE(context.items()[0].enabled);
  EXPECT_EQ(context.items()[1].text, u"[play_forward]");
}

// Covers the ids that must fall through: an unregistered name, a separator, the gap after a table,
// zero, a negative id and one beyond the dynamic ranges.
TEST_F(menu_fixture, table_ids_run_their_commands_and_others_nothing) {
  bar.on_menu_command(24400);
  bar.on_menu_command(24214);  // runs even while greyed: the command checks its target
  bar.on_menu_command(24202);  // not registered
  bar.on_menu_command(24102);  // separator
  bar.on_menu_command(24132);
  bar.on_menu_command(0);
  bar.on_menu_command(-5);
  bar.on_menu_command(26000);
  EXPECT_EQ(ran, (std::vector<std::string>{"play_forward", "up"}));
  EXPECT_TRUE(sources.log.empty());
}

TEST_F(menu_fixture, recent_lists_show_placeholders_and_act_on_what_was_shown) {
  menu& add = *popup(0).items()[1].submenu;
  bar.on_init_menu_popup(add);
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(add.items()[0].id, 25100);
  EXPECT_EQ(add.items()[0].text, u"[no_recent_items]");
  EXPECT_FALSE(add.items()[0].enabled);
  // The placeholder carries the first id of the range, but the stored list is empty, so index 0 is
  // already past its end.
  bar.on_menu_command(25100);  // the placeholder acts on nothing
  EXPECT_TRUE(sources.log.empty());

  // 1 + 98 + 1 = 100 units, enough to be shortened to 67 in the caption.
  const std::string long_path = "/" + std::string(98, 'x') + "z";
  sources.add = {{"/a/one.exr", 1}, {long_path, 0}};
  bar.on_init_menu_popup(add);
  ASSERT_EQ(add.size(), 2u);
  EXPECT_EQ(add.items()[0].text, u"/a/one.exr");
  EXPECT_EQ(add.items()[1].id, 25101);
  EXPECT_EQ(add.items()[1].text.size(), 67u);
  // The list changes after the menu was shown: the stored copy answers.
  sources.add.clear();
  // 25101 - 25100 = 1 picks the second stored entry, and the full path is logged, not the
  // shortened caption. 25102 and 25199 give the indexes 2 and 99, past the two entries. The flag 1
  // of the first entry arrives as single.
  bar.on_menu_command(25101);
  bar.on_menu_command(25100);
  bar.on_menu_command(25102);
  bar.on_menu_command(25199);
  EXPECT_EQ(sources.log, (std::vector<std::string>{"add " + long_path, "add /a/one.exr single"}));

  sources.open = {{"/c/shot.vkr", 0}};
  menu& open = *popup(0).items()[6].submenu;
  bar.on_init_menu_popup(open);
  EXPECT_EQ(open.items()[0].id, 25200);
  bar.on_menu_command(25200);
  bar.on_menu_command(25201);
  EXPECT_EQ(sources.log.back(), "open /c/shot.vkr");
  // Two additions and one opening; 25201 is past the single stored entry and adds nothing.
  EXPECT_EQ(sources.log.size(), 3u);
}

TEST_F(menu_fixture, capture_devices_and_unsaved_compositions) {
  menu& video = *popup(1).items()[30].submenu;
  bar.on_init_menu_popup(video);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video.items()[0].text, u"[no_video_input_devices]");
  EXPECT_FALSE(video.items()[0].enabled);
  // The device without a name is still listed, so the indexes keep matching the stored devices,
  // but it is greyed. Its caption has no brackets because it does not come from the translator.
  sources.devices = {device("Cam", "/dev/video0"), device("", "/dev/video1")};
  bar.on_init_menu_popup(video);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video.items()[0].text, u"Cam");
  EXPECT_TRUE(video.items()[0].enabled);
  EXPECT_EQ(video.items()[1].text, u"(unnamed device)");
  EXPECT_FALSE(video.items()[1].enabled);
  bar.on_menu_command(25300);
  bar.on_menu_command(25302);

  menu& unsaved = *popup(0).items()[7].submenu;
  bar.on_init_menu_popup(unsaved);
  EXPECT_EQ(unsaved.items()[0].text, u"[no_unsaved_items]");
  EXPECT_FALSE(unsaved.items()[0].enabled);
  // Chosen while the placeholder is shown; the log below must not contain an entry for it.
  bar.on_menu_command(25400);
  sources.unsaved = {{"shot.vkrcomp", "/keep/1.vkrcomp"}};
  bar.on_init_menu_popup(unsaved);
  EXPECT_EQ(unsaved.items()[0].text, u"shot.vkrcomp");
  EXPECT_TRUE(unsaved.items()[0].enabled);
  bar.on_menu_command(25400);
  EXPECT_EQ(sources.log,
            (std::vector<std::string>{"video /dev/video0", "unsaved /keep/1.vkrcomp"}));
  EXPECT_TRUE(ran.empty());
}

}  // namespace
