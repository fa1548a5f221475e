// For the tests: a menu tracker that keeps every menu shown as lines and answers the item
// whose caption is choose (0, dismissed, when none); installed while the object lives.
#pragma once

#include <string>
#include <vector>

#include "commands/menu.h"

namespace vkr::timeline::testing {

// A line per item: "-" a separator, "(text)" a radio item, "[*text]" a checked item, the
// text alone a plain one; "*" marks the checked radio item and "~" follows a greyed item.
struct menu_recorder {
  std::u16string choose;
  std::vector<std::vector<std::string>> shown;
  std::vector<unsigned> flags;

  menu_recorder() {
    vkr::set_menu_tracker([this](vkr::menu& m, unsigned f) {
      flags.push_back(f);
      std::vector<std::string> lines;
      int chosen = 0;
      for (const vkr::menu_item& item : m.items()) {
        if (item.type == vkr::menu_item::kind::separator) {
          lines.push_back("-");
          continue;
        }
        const std::string text = narrow(item.text);
        std::string line = item.radio     ? "(" + std::string(item.checked ? "*" : "") + text + ")"
                           : item.checked ? "[*" + text + "]"
                                          : text;
        if (!item.enabled) line += "~";
        lines.push_back(line);
        if (!choose.empty() && item.text == choose && item.enabled) chosen = item.id;
      }
      shown.push_back(std::move(lines));
      return chosen;
    });
  }
  ~menu_recorder() { vkr::set_menu_tracker({}); }
  menu_recorder(const menu_recorder&) = delete;
  menu_recorder& operator=(const menu_recorder&) = delete;

  static std::string narrow(const std::u16string& t) {
    std::string s;
    for (char16_t c : t) s += c < 0x80 ? char(c) : '?';
    return s;
  }
};

}  // namespace vkr::timeline::testing
