// A scripted menu presenter for tests: records every menu shown and answers with the id of
// the item whose caption (before the tab) is the scripted one, or 0 to dismiss.
#pragma once

#include <string>
#include <vector>

#include "commands/menu.h"

namespace vkr::test {

struct scripted_presenter {
  scripted_presenter() {
    set_menu_tracker([this](menu& shown, unsigned flags) {
      last = shown;
      last_flags = flags;
      ++shows;
      if (answers.empty()) return 0;
      const std::u16string want = answers.front();
      answers.erase(answers.begin());
      if (want.empty()) return 0;
      for (const menu_item& item : shown.items())
        if (item.type == menu_item::kind::text && caption(item) == want) return item.id;
      return 0;
    });
  }
  ~scripted_presenter() { set_menu_tracker({}); }
  scripted_presenter(const scripted_presenter&) = delete;
  scripted_presenter& operator=(const scripted_presenter&) = delete;

  static std::u16string caption(const menu_item& item) {
    return item.text.substr(0, item.text.find(u'\t'));
  }
  // The item of the last menu with the caption; null when none.
  const menu_item* item(const std::u16string& text) const {
    for (const menu_item& i : last.items())
      if (i.type == menu_item::kind::text && caption(i) == text) return &i;
    return nullptr;
  }
  // The captions of the checked items of the last menu.
  std::vector<std::u16string> checked() const {
    std::vector<std::u16string> out;
    for (const menu_item& i : last.items())
      if (i.checked) out.push_back(caption(i));
    return out;
  }

  // Captions to choose, in order; "" dismisses.
  std::vector<std::u16string> answers;
  menu last;
  unsigned last_flags = 0;
  int shows = 0;
};

}  // namespace vkr::test
