/*
 * Feeds key-definition text to the parser, from a string, from files in three made-up standard
 * folders and from the shipped defaults, and asks the registry what each key ended up with. The
 * folder test replaces the environment that the lookup sees, so the real user's folders play no
 * part. The shipped file is read line by line by the test itself, which needs VKR_SOURCE_DIR to
 * find it.
 */
#include "shell/app/key_definitions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace vkr::app {
namespace {

namespace fs = std::filesystem;

command_registry make_registry() {
  return command_registry(
      [](std::string_view key) { return std::u16string(key.begin(), key.end()); });
}

// The marker tells two cases apart: an empty result shows that the registry cleared the list, as
// it does for a key bound to nothing, whereas a list left alone would still hold "<unbound>".
std::vector<std::string> bound(const command_registry& commands, const char* key) {
  std::vector<std::string> texts{"<unbound>"};
  commands.commands_for_key(parse_shortcut(key), texts);
  return texts;
}

TEST(key_definitions, lines_bind_override_and_swallow) {
  command_registry commands = make_registry();
  // In turn: a "\r\n" line end, lines without words, a quoted argument with a blank, a key bound
  // twice, a key alone, and two keys that do not parse.
  std::istringstream in(
      "space --play_forward\r\n"
      "\n   \t\n"
      "ctrl+k --a b \"--c=1 2\"\n"
      "f5 one\n"
      "f5 two\n"
      "escape\n"
      "notakey --x\n"
      "ctrl+ctrl+a --x\n");
  parse_key_definitions(in, commands);
  EXPECT_EQ(bound(commands, "space"), (std::vector<std::string>{"play_forward"}));
  EXPECT_EQ(bound(commands, "ctrl+k"), (std::vector<std::string>{"a", "b", "c=1 2"}));
  EXPECT_EQ(bound(commands, "f5"), (std::vector<std::string>{"two"}));
  // A key alone is bound to nothing: it is swallowed.
  EXPECT_TRUE(commands.is_key_bound(parse_shortcut("escape")));
  EXPECT_TRUE(bound(commands, "escape").empty());
  EXPECT_FALSE(commands.is_key_bound(parse_shortcut("a")));
  // The doubled modifier makes the key invalid; it must not be read as a plain "ctrl+a".
  EXPECT_FALSE(commands.is_key_bound(parse_shortcut("ctrl+a")));
}

TEST(key_definitions, later_folders_override) {
  const fs::path root = fs::temp_directory_path() / ("vkr_keydefs_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "prog" / "config");
  fs::create_directories(root / "prog" / "user");
  fs::create_directories(root / "home" / "Documents" / "Velkaro");
  // f1 stands in one file, f2 in two and f3 in all three, so each key shows how far the overriding
  // reaches.
  std::ofstream(root / "prog" / "config" / "keydefs.txt") << "f1 config\nf2 config\nf3 config\n";
  std::ofstream(root / "prog" / "user" / "keydefs.txt") << "f2 user\nf3 user\n";
  std::ofstream(root / "home" / "Documents" / "Velkaro" / "keydefs.txt") << "f3\n";
  platform::folder_environment environment;
  const std::string home = (root / "home").string();
  // Captures home by value, so the function does not depend on the local string's lifetime. Every
  // other variable reads as unset.
  environment.variable = [home](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home;
    if (name == "XDG_DOCUMENTS_DIR") return home + "/Documents";
    return std::nullopt;
  };
  environment.program_folder = (root / "prog").string() + "/";
  environment.account_home = home;

  command_registry commands = make_registry();
  load_all_key_definitions(commands, environment);
  EXPECT_EQ(bound(commands, "f1"), (std::vector<std::string>{"config"}));
  EXPECT_EQ(bound(commands, "f2"), (std::vector<std::string>{"user"}));
  // The documents file names f3 alone, which replaces "user" by an empty list instead of leaving
  // it.
  EXPECT_TRUE(bound(commands, "f3").empty());
  // Missing files read as empty.
  fs::remove_all(root / "prog" / "user");
  // A new registry, because the first one still has f2 bound to "user" and would hide what the
  // second load did.
  command_registry fresh = make_registry();
  load_all_key_definitions(fresh, environment);
  EXPECT_EQ(bound(fresh, "f2"), (std::vector<std::string>{"config"}));
  fs::remove_all(root);
}

TEST(key_definitions, shipped_defaults_parse) {
  const char* source = std::getenv("VKR_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/resources/keydefs.txt");
  ASSERT_TRUE(in);
  std::string line;
  std::set<std::string> commands_named;
  int lines = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++lines;
    // A line without a blank gives the whole line here, as find returns npos; below, npos + 1
    // wraps to 0 and gives the whole line again.
    const std::string key = line.substr(0, line.find(' '));
    EXPECT_NE(parse_shortcut(key), 0) << line;
    // Stores the rest of the line as written, so an expected name is found only when it is
    // everything after the first blank, without "--".
    commands_named.insert(line.substr(line.find(' ') + 1));
  }
  EXPECT_GT(lines, 10);
  for (const char* expected :
       {"play_forward", "toggle_pause", "next_frame", "prev_frame", "first_frame", "last_frame",
        "layer_set_in_at_current", "layer_set_out_at_current", "reset_pan_and_zoom",
        "toggle_fullscreen", "undo", "open_composition", "save_composition"})
    EXPECT_EQ(commands_named.count(expected), 1u) << expected;
}

}  // namespace
}  // namespace vkr::app
