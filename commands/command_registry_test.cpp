/*
 * Exercises the registry through its public calls: running commands by text, replacing entries,
 * captions, listings and key bindings. The fixture's actions append to a log, so a test can
 * compare what ran as well as what was answered. Caption tests change the text source between
 * calls to show that nothing is cached. The key test is one long sequence in which each step
 * depends on the bindings left by the steps before it, so its order matters.
 */
#include "commands/command_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "foundation/string_table.h"

namespace {

using texts = std::vector<std::string>;
constexpr vkr::key_code f5 = 0x74, f6 = 0x75;

// A registry with a plain command and an argument command of the same name, and one name
// of each kind alone; every run is logged.
struct registry_fixture : testing::Test {
  vkr::command_registry registry;
  texts log;

  // The actions capture the fixture through this and write to its log. The test framework builds a
  // new fixture for each test, so entries replaced in one test do not reach the next.
  void SetUp() override {
    registry.register_command(
        "play_forward", [this] { log.push_back("play_forward"); }, "");
    registry.register_command(
        "print_fields", [this] { log.push_back("print_fields"); }, "");
    registry.register_argument_command(
        "print_fields",
        [this](const std::string& a) {
          // Logged before answering, so that a refused argument leaves a trace and can be told
          // apart from a command that was not found.
          log.push_back("print_fields=" + a);
          return a == "global";
        },
        "", "{global,env,var,selected}");
    registry.register_argument_command(
        "print_field",
        [this](const std::string& a) {
          log.push_back("print_field=" + a);
          return true;
        },
        "", "field");
    registry
        .register_command(
            "greyed", [this] { log.push_back("greyed"); }, "")
        .set_enabled([] { return false; });
  }
};

TEST_F(registry_fixture, execute_command_routing) {
  const struct {
    const char* text;
    bool result;
    const char* ran;  // the log entry, or "" for none
  } cases[] = {
      {"play_forward", true, "play_forward"},
      {"play_forward=1", false, ""},  // "=" looks among the argument commands only
      {"play_forward=", false, ""},
      {"", false, ""},
      {"=", false, ""},
      {"print_fields", true, "print_fields"},
      {"print_fields=global", true, "print_fields=global"},
      {"print_fields=env", false, "print_fields=env"},  // the action's own answer
      {"print_fields=a=b", false, "print_fields=a=b"},  // split at the first "="
      {"print_field=", true, "print_field="},
      {"print_field", false, ""},  // an argument command only
      {"greyed", true, "greyed"},  // not asked whether it is enabled
      {"Play_forward", false, ""},
      {"play_forward ", false, ""},
  };
  for (const auto& c : cases) {
    // Without this, the runs of earlier cases would still be in the log and the comparison below
    // would fail.
    log.clear();
    EXPECT_EQ(registry.execute_command(c.text), c.result) << c.text;
    // The first character of ran is zero for an empty string, which selects an empty log rather
    // than a log with one empty entry.
    EXPECT_EQ(log, *c.ran ? texts{c.ran} : texts{}) << c.text;
  }
}

TEST_F(registry_fixture, registering_again_replaces_the_whole_entry) {
  bool on = true;
  registry
      .register_command(
          "toggle", [this] { log.push_back("first"); }, "first help")
      .set_enabled([] { return false; })
      .set_checked([&on] { return on; })
      .set_text([] { return std::u16string(u"Caption"); });
  EXPECT_FALSE(registry.is_command_enabled("toggle"));
  EXPECT_TRUE(registry.is_command_checkable("toggle"));
  EXPECT_TRUE(registry.is_command_checked("toggle"));
  // The predicate holds a reference to this variable, so the change shows at the next query
  // without another registration.
  on = false;
  EXPECT_FALSE(registry.is_command_checked("toggle"));
  EXPECT_EQ(registry.command_text("toggle"), u"Caption");

  registry.register_command(
      "toggle", [this] { log.push_back("second"); }, "second help");
  EXPECT_TRUE(registry.execute_command("toggle"));
  EXPECT_EQ(log, texts{"second"});
  // The new entry starts from the defaults: enabled, no checked predicate, and a caption looked up
  // by name, which comes back as the name itself. A member left over from the first registration
  // would show in one of these lines.
  EXPECT_TRUE(registry.is_command_enabled("toggle"));
  EXPECT_FALSE(registry.is_command_checkable("toggle"));
  EXPECT_FALSE(registry.is_command_checked("toggle"));
  EXPECT_EQ(registry.command_text("toggle"), u"toggle");
  bool found = false;
  for (const auto& [name, help] : registry.list_commands()) {
    // Both the name and the new help must match, so a listing that kept the old help leaves found
    // false.
    if (name == "toggle") found = help == "second help";
  }
  EXPECT_TRUE(found);

  registry.register_argument_command(
      "print_field", [](const std::string&) { return false; }, "new help", "x");
  EXPECT_FALSE(registry.execute_command("print_field=a"));
}

TEST_F(registry_fixture, an_action_may_register_its_own_name_again) {
  // The text lives in the running action, which the new registration replaces.
  registry.register_command(
      "once",
      [this, text = std::string("first run, a text too long for the small-string buffer")] {
        // This replaces the stored action while it runs. The push below still reads text, which
        // lives in the copy held by execute_command; without that copy the string would already be
        // destroyed.
        registry.register_command(
            "once", [this] { log.push_back("second"); }, "");
        log.push_back(text);
      },
      "");
  EXPECT_TRUE(registry.execute_command("once"));
  // The second call finds the replacement, so the log shows the long text once and then "second".
  EXPECT_TRUE(registry.execute_command("once"));
  EXPECT_EQ(log, (texts{"first run, a text too long for the small-string buffer", "second"}));
}

TEST_F(registry_fixture, unregistered_names) {
  EXPECT_FALSE(registry.is_command_enabled("nothing"));
  EXPECT_FALSE(registry.is_command_checked("nothing"));
  EXPECT_FALSE(registry.is_command_checkable("nothing"));
  EXPECT_EQ(registry.command_text("nothing"), u"nothing");
  EXPECT_EQ(registry.command_shortcut("nothing"), 0);
}

TEST(command_registry, captions_follow_the_translator_at_each_call) {
  std::u16string table = u"Play";
  vkr::command_registry registry([&table](std::string_view key) {
    return key == "play" ? table : std::u16string(key.begin(), key.end());
  });
  registry.register_command(
      "play", [] {}, "");
  EXPECT_EQ(registry.command_text("play"), u"Play");
  // The translator reads this variable by reference; a caption stored at registration would still
  // say "Play".
  table = u"Abspielen";
  EXPECT_EQ(registry.command_text("play"), u"Abspielen");
  EXPECT_EQ(registry.command_text("stop"), u"stop");  // unregistered: translated too
}

TEST(command_registry, captions_come_from_the_string_table_by_default) {
  const std::string path = testing::TempDir() + "command_registry_messages.txt";
  // The temporary stream is closed at the end of this statement, so the line is written out before
  // load_string_table reads the file.
  std::ofstream(path) << "registry_test_caption=Caption of the test\n";
  load_string_table(path);
  std::remove(path.c_str());
  vkr::command_registry registry;
  registry.register_command(
      "registry_test_caption", [] {}, "");
  EXPECT_EQ(registry.command_text("registry_test_caption"), u"Caption of the test");
  EXPECT_EQ(registry.command_text("registry_test_missing"), u"registry_test_missing");
}

TEST(command_registry, listings_in_byte_order) {
  vkr::command_registry registry;
  for (const char* name : {"ab", "a", "a_b", "aB", "Ab", "_a"}) {
    registry.register_command(
        name, [] {}, std::string("help ") + name);
  }
  registry.register_argument_command(
      "zoom", [](const std::string&) { return true; }, "z help", "{0,1}");
  registry.register_argument_command(
      "print_field", [](const std::string&) { return true; }, "p help", "field");
  texts names;
  for (const auto& entry : registry.list_commands()) names.push_back(entry.first);
  // In byte order "A" (0x41) comes before "_" (0x5f), and that before "a" (0x61). The same rule
  // puts "aB" before "a_b" and "a_b" before "ab", and a prefix such as "a" precedes its longer
  // forms.
  EXPECT_EQ(names, (texts{"Ab", "_a", "a", "aB", "a_b", "ab"}));
  EXPECT_EQ(registry.list_commands().front().second, "help Ab");
  const auto arguments = registry.list_argument_commands();
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], (std::pair<std::string, std::string>{"print_field=field", "p help"}));
  EXPECT_EQ(arguments[1], (std::pair<std::string, std::string>{"zoom={0,1}", "z help"}));
}

TEST(command_registry, rebinding_keys_moves_the_shortcut) {
  vkr::command_registry registry;
  texts out;
  const auto shortcut_text = [&registry](const char* name) {
    return vkr::shortcut_display_name(registry.command_shortcut(name));
  };

  registry.bind_key("f5", {"exit"});
  EXPECT_EQ(shortcut_text("exit"), "F5");
  registry.bind_key("f6", {"exit"});
  EXPECT_EQ(shortcut_text("exit"), "F6");  // the latest binding of the text alone
  // The record for "exit" still names F6, whose list is now another text, so the lookup has to
  // fall back to F5.
  registry.bind_key("f6", {"cache_clear"});
  EXPECT_EQ(shortcut_text("exit"), "F5");  // found again by the walk
  EXPECT_EQ(shortcut_text("cache_clear"), "F6");

  // A key bound to several texts is the shortcut of none of them.
  registry.bind_key("f5", {"exit", "cache_clear"});
  ASSERT_TRUE(registry.commands_for_key(f5, out));
  EXPECT_EQ(out, (texts{"exit", "cache_clear"}));
  // The record points to F6, which holds "cache_clear", and F5 now holds two texts, so neither the
  // record nor the walk finds a key.
  EXPECT_EQ(registry.command_shortcut("exit"), 0);
  EXPECT_EQ(shortcut_text("cache_clear"), "F6");
  registry.bind_key("ctrl+shift+f7", {"exit"});
  registry.bind_key("shift+f8", {"exit"});
  registry.bind_key("f8", {"zoom"});  // the recorded key still holds "exit" alone
  EXPECT_EQ(shortcut_text("exit"), "Shift+F8");
  // This makes the latest record for "exit" out of date, leaving one key that holds the text
  // alone.
  registry.bind_key("shift+f8", {"zoom"});
  EXPECT_EQ(shortcut_text("exit"), "Ctrl+Shift+F7");  // the lowest key left

  // An empty list: bound, no texts, nobody's shortcut.
  registry.bind_key("f6", {});
  EXPECT_TRUE(registry.is_key_bound(f6));
  // Filled beforehand to show that a bound key with an empty list clears the caller's texts, in
  // contrast to the unbound key at the end.
  out = {"stale"};
  ASSERT_TRUE(registry.commands_for_key(f6, out));
  EXPECT_TRUE(out.empty());
  // F6 was its recorded key and is now empty, and F5 holds it together with "exit", so no key is
  // left.
  EXPECT_EQ(registry.command_shortcut("cache_clear"), 0);

  // A shortcut that does not parse changes nothing; an unbound key leaves the list alone.
  registry.bind_key("control+f5", {"zoom"});
  registry.bind_key("ctrl + f6", {"zoom"});
  ASSERT_TRUE(registry.commands_for_key(f5, out));
  EXPECT_EQ(out, (texts{"exit", "cache_clear"}));
  EXPECT_FALSE(registry.is_key_bound(0x20000 + f5));
  out = {"kept"};
  EXPECT_FALSE(registry.commands_for_key(0x78, out));
  EXPECT_EQ(out, texts{"kept"});
}

}  // namespace
