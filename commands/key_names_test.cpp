#include "commands/key_names.h"

#include <gtest/gtest.h>

namespace {

using vkr::key_code;

TEST(key_names, parse_shortcut_table) {
  const struct {
    const char* shortcut;
    key_code expected;
  } cases[] = {
      {"CTRL+SHIFT+F5", 0x74 + 0x30000},
      {"shift+ctrl+f5", 0x74 + 0x30000},
      {"Ctrl+S", 0x53 + 0x20000},
      {"alt+ctrl+shift+numpad+", 0x6B + 0x70000},
      {"shift+alt+ctrl+f24", 0x87 + 0x70000},
      {"a", 0x41},
      {"z", 0x5A},
      {"0", 0x30},
      {"9", 0x39},
      {"f1", 0x70},
      {"`", 0xC0},
      {"~", 0xC0},
      {"\\", 0xDC},
      {"return", 0x0D},
      {"pgdn", 0x22},
      {"backsp", 0x08},
      {"numpad0", 0x60},
      {"numpad.", 0x6E},
      {"alt+esc", 0x1B + 0x40000},
      // Refused: each modifier once, before the name, no blanks, known names only.
      {"shift+shift+a", 0},
      {"ctrl+alt+ctrl+a", 0},
      {"a+ctrl", 0},
      {"ctrl + a", 0},
      {"ctrl+ a", 0},
      {" a", 0},
      {"a ", 0},
      {"control+a", 0},
      {"ctrl+", 0},
      {"", 0},
      {"f25", 0},
      {"f0", 0},
      {"capslock", 0},
      {"numpad,", 0},
      {"aa", 0},
      {"+", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(vkr::parse_shortcut(c.shortcut), c.expected) << c.shortcut;
}

TEST(key_names, display_name_table) {
  const struct {
    key_code key;
    const char* expected;
  } cases[] = {
      {0x74 + 0x70000, "Ctrl+Shift+Alt+F5"},
      {0x53 + 0x20000, "Ctrl+S"},
      {0x41 + 0x40000, "Alt+A"},
      {0x41 + 0x50000, "Shift+Alt+A"},
      {0x30, "0"},
      {0xC0, "~"},
      {0x0D, "Enter"},
      {0x22, "Page Down"},
      {0x21 + 0x10000, "Shift+Page Up"},
      {0x60, "Numpad 0"},
      {0x69, "Numpad 9"},
      {0x6F, "Numpad /"},
      {0x87, "F24"},
      {0xDC, "\\"},
      {0xDE, "'"},
      // No display name: the modifiers do not show either.
      {0x6C + 0x20000, ""},
      {0x14, ""},
      {0x70000, ""},
      {0x88, ""},
      {0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vkr::shortcut_display_name(c.key), c.expected) << std::hex << c.key;
  }
  EXPECT_EQ(vkr::shortcut_display_name_wide(0x74 + 0x20000), u"Ctrl+F5");
}

// Every key that parses has a display name, and every displayed key parses back from
// its display name once the blank of "Page Up" and "Numpad 0" is gone.
TEST(key_names, every_virtual_key_round_trips) {
  int named = 0;
  for (std::int32_t vk = 1; vk < 0x100; ++vk) {
    const std::string name = vkr::key_display_name(vk);
    if (name.empty()) continue;
    ++named;
    std::string shortcut;
    for (char c : name) {
      if (c != ' ') shortcut += c;
    }
    EXPECT_EQ(vkr::parse_shortcut("ctrl+alt+" + shortcut), vk + 0x60000) << name;
  }
  // 26 letters, 10 digits, 24 function keys, 10 numpad digits, 5 numpad operators,
  // 11 punctuation keys and 15 other keys.
  EXPECT_EQ(named, 101);
}

}  // namespace
