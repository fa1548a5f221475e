// The running player's dialogs: they belong to its main window, show the string table's
// texts, and are waited for inside its loop, so that it goes on ticking and repainting
// while one is open.
#pragma once

#include <functional>

#include "platform/message_loop.h"
#include "platform/window.h"
#include "platform/window_event.h"

namespace vkr::app {

// At start-up, once the string tables are read: filter labels, box labels and titles
// through translate.
void install_dialog_translator();

// While it lives, dialogs stay above the window and are centred on it, and the loop runs
// while the user answers one; once quitting() is true, an open one closes unanswered. It
// must go before the loop and the window do.
class dialog_ownership {
 public:
  dialog_ownership(platform::window& window, platform::message_loop& loop,
                   std::function<bool()> quitting = {});
  // Before the window and its loop (the start's command line): dialogs stand on their own
  // and their caller waits, watching quitting() as above.
  explicit dialog_ownership(std::function<bool()> quitting);
  ~dialog_ownership();
  dialog_ownership(const dialog_ownership&) = delete;
  dialog_ownership& operator=(const dialog_ownership&) = delete;
};

// What the window must not act on while a dialog is open, as the owner of a modal dialog
// does not: presses, keys, typed text, the wheel and drops. Releases, moves and the
// window's own events still arrive, so that no button stays held.
bool held_back_by_dialog(const platform::window_event& e);

}  // namespace vkr::app
