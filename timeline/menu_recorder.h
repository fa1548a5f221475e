// For the tests: a menu tracker that keeps every menu shown as lines and answers the item
// whose caption is choose (0, dismissed, when none), installed while the object lives; and
// interface texts of a test's own for as long as it runs.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/menu.h"
#include "foundation/string_table.h"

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

// Gives keys texts while the object lives; afterwards each key reads as itself again.
struct scoped_texts {
  std::vector<std::pair<std::string, std::string>> entries;
  explicit scoped_texts(std::vector<std::pair<std::string, std::string>> e)
      : entries(std::move(e)) {
    load(false);
  }
  ~scoped_texts() { load(true); }
  scoped_texts(const scoped_texts&) = delete;
  scoped_texts& operator=(const scoped_texts&) = delete;

 private:
  void load(bool restore) const {
    const auto path = std::filesystem::temp_directory_path() /
                      ("vkr_timeline_texts_" + std::to_string(::getpid()) + ".txt");
    {
      std::ofstream out(path);
      for (const auto& [key, text] : entries) out << key << '=' << (restore ? key : text) << '\n';
    }
    load_string_table(path.string());
    std::filesystem::remove(path);
  }
};

}  // namespace vkr::timeline::testing
