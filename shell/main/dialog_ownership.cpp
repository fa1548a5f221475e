// The dialogs' owner, translator and modal input.
#include "shell/main/dialog_ownership.h"

#include <string>
#include <utility>

#include "foundation/string_table.h"
#include "foundation/text.h"
#include "platform/dialogs.h"

namespace vkr::app {

void install_dialog_translator() {
  platform::set_dialog_translator(
      [](const std::string& key) { return utf16_to_utf8(translate(key)); });
}

dialog_ownership::dialog_ownership(platform::window& window, platform::message_loop& loop,
                                   std::function<bool()> quitting) {
  platform::dialog_owner owner = platform::loop_dialog_owner(window.x11_window_id(), loop, window);
  owner.quitting = std::move(quitting);
  platform::set_dialog_owner(std::move(owner));
}

dialog_ownership::dialog_ownership(std::function<bool()> quitting) {
  platform::dialog_owner owner;
  owner.quitting = std::move(quitting);
  platform::set_dialog_owner(std::move(owner));
}

dialog_ownership::~dialog_ownership() { platform::set_dialog_owner({}); }

bool held_back_by_dialog(const platform::window_event& e) {
  using kind = platform::window_event::kind;
  if (!platform::dialog_open()) return false;
  switch (e.type) {
    case kind::key_down:
    case kind::text:
    case kind::button_down:
    case kind::wheel:
    case kind::drop_files:
      return true;
    default:
      return false;
  }
}

}  // namespace vkr::app
