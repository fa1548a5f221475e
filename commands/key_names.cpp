// The key-name table of the key definitions and the display names of menus.
#include "commands/key_names.h"

#include <map>

#include "foundation/text.h"

namespace vkr {
namespace {

// Bare key names and their virtual keys. Each name may carry the modifier prefixes, so
// the accepted texts are these names with any set of distinct prefixes in any order.
const std::map<std::string, std::int32_t, std::less<>>& key_names() {
  static const auto table = [] {
    std::map<std::string, std::int32_t, std::less<>> t;
    for (int i = 0; i < 26; ++i) t[std::string(1, char('a' + i))] = 0x41 + i;
    for (int i = 0; i < 10; ++i) t[std::string(1, char('0' + i))] = 0x30 + i;
    for (int i = 0; i < 24; ++i) t["f" + std::to_string(i + 1)] = 0x70 + i;
    for (int i = 0; i < 10; ++i) t["numpad" + std::to_string(i)] = 0x60 + i;
    const struct {
      const char* name;
      std::int32_t key;
    } named[] = {
        {"~", 0xC0},        {"`", 0xC0},       {"-", 0xBD},       {"=", 0xBB},
        {"backspace", 8},   {"backsp", 8},     {"tab", 9},        {"[", 0xDB},
        {"]", 0xDD},        {";", 0xBA},       {"'", 0xDE},       {"\\", 0xDC},
        {",", 0xBC},        {".", 0xBE},       {"/", 0xBF},       {"space", 0x20},
        {"insert", 0x2D},   {"ins", 0x2D},     {"delete", 0x2E},  {"del", 0x2E},
        {"home", 0x24},     {"end", 0x23},     {"pageup", 0x21},  {"pgup", 0x21},
        {"pagedown", 0x22}, {"pgdown", 0x22},  {"pgdn", 0x22},    {"left", 0x25},
        {"right", 0x27},    {"up", 0x26},      {"down", 0x28},    {"enter", 0x0D},
        {"return", 0x0D},   {"numpad+", 0x6B}, {"numpad-", 0x6D}, {"numpad*", 0x6A},
        {"numpad/", 0x6F},  {"numpad.", 0x6E}, {"escape", 0x1B},  {"esc", 0x1B},
    };
    for (const auto& n : named) t[n.name] = n.key;
    return t;
  }();
  return table;
}

}  // namespace

key_code parse_shortcut(std::string_view shortcut) {
  const std::string text = to_lower(shortcut);
  std::string_view rest = text;
  key_code modifiers = 0;
  const struct {
    std::string_view prefix;
    key_code bit;
  } prefixes[] = {{"shift+", key_shift}, {"ctrl+", key_ctrl}, {"alt+", key_alt}};
  for (bool found = true; found;) {
    found = false;
    for (const auto& p : prefixes) {
      if (rest.substr(0, p.prefix.size()) != p.prefix) continue;
      if (modifiers & p.bit) return 0;
      modifiers |= p.bit;
      rest.remove_prefix(p.prefix.size());
      found = true;
    }
  }
  const auto& names = key_names();
  const auto it = names.find(rest);
  return it == names.end() ? 0 : it->second + modifiers;
}

std::string key_display_name(std::int32_t virtual_key) {
  const std::int32_t k = virtual_key;
  if ((k >= 0x41 && k <= 0x5A) || (k >= 0x30 && k <= 0x39)) return std::string(1, char(k));
  if (k >= 0x60 && k <= 0x69) return "Numpad " + std::to_string(k - 0x60);
  if (k >= 0x70 && k <= 0x87) return "F" + std::to_string(k - 0x70 + 1);
  switch (k) {
    case 0x08:
      return "Backspace";
    case 0x09:
      return "Tab";
    case 0x0D:
      return "Enter";
    case 0x1B:
      return "Escape";
    case 0x20:
      return "Space";
    case 0x21:
      return "Page Up";
    case 0x22:
      return "Page Down";
    case 0x23:
      return "End";
    case 0x24:
      return "Home";
    case 0x25:
      return "Left";
    case 0x26:
      return "Up";
    case 0x27:
      return "Right";
    case 0x28:
      return "Down";
    case 0x2D:
      return "Insert";
    case 0x2E:
      return "Delete";
    case 0x6A:
      return "Numpad *";
    case 0x6B:
      return "Numpad +";
    case 0x6D:
      return "Numpad -";
    case 0x6E:
      return "Numpad .";
    case 0x6F:
      return "Numpad /";
    case 0xBA:
      return ";";
    case 0xBB:
      return "=";
    case 0xBC:
      return ",";
    case 0xBD:
      return "-";
    case 0xBE:
      return ".";
    case 0xBF:
      return "/";
    case 0xC0:
      return "~";
    case 0xDB:
      return "[";
    case 0xDC:
      return "\\";
    case 0xDD:
      return "]";
    case 0xDE:
      return "'";
    default:
      return {};
  }
}

std::string shortcut_display_name(key_code key) {
  std::string name = key_display_name(key & 0xFFFF);
  if (name.empty()) return name;
  if (key & key_alt) name = "Alt+" + name;
  if (key & key_shift) name = "Shift+" + name;
  if (key & key_ctrl) name = "Ctrl+" + name;
  return name;
}

std::u16string shortcut_display_name_wide(key_code key) {
  return widen_string(shortcut_display_name(key));
}

}  // namespace vkr
