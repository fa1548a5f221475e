// For the tests: a menu tracker that keeps every menu shown as lines and answers the item
// whose caption is choose (0, dismissed, when none), installed while the object lives; and
// interface texts of a test's own for as long as it runs.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/string_table.h"
#include "shell/ui/control_services.h"

namespace vkr::timeline::testing {

// A line per item: "-" a separator, "(text)" a radio item, "[*text]" a checked item, the
// text alone a plain one; "*" marks the checked radio item and "~" follows a greyed item.
// choose_id, when set, is answered in place of a caption.
struct menu_recorder {
  struct presenter final : ui::menu_presenter {
    menu_recorder* owner;
    explicit presenter(menu_recorder* o) : owner(o) {}
    int show(const std::vector<ui::menu_entry>& entries, bool right_button) override {
      return owner->record(entries, right_button);
    }
  };
  std::u16string choose;
  int choose_id = 0;
  std::vector<std::vector<std::string>> shown;
  std::vector<bool> right_button;

  menu_recorder() { ui::install_menu_presenter(std::make_shared<presenter>(this)); }
  ~menu_recorder() { ui::install_menu_presenter(nullptr); }
  menu_recorder(const menu_recorder&) = delete;
  menu_recorder& operator=(const menu_recorder&) = delete;

  int record(const std::vector<ui::menu_entry>& entries, bool right) {
    right_button.push_back(right);
    std::vector<std::string> lines;
    int chosen = choose_id;
    for (const ui::menu_entry& e : entries) {
      if (e.separator()) {
        lines.push_back("-");
        continue;
      }
      const std::string text = narrow(e.caption);
      std::string line = e.radio     ? "(" + std::string(e.checked ? "*" : "") + text + ")"
                         : e.checked ? "[*" + text + "]"
                                     : text;
      if (!e.enabled) line += "~";
      lines.push_back(line);
      if (!choose.empty() && e.caption == choose && e.enabled) chosen = e.id;
    }
    shown.push_back(std::move(lines));
    return chosen;
  }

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
