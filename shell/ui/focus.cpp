// Each call holds a strong reference while the holder runs, so it cannot be destroyed under
// its own call. A commit or cancel that hands the focus on (Tab to the next field) keeps the
// new holder: the focus is dropped only when nobody set it during the call.
#include "shell/ui/focus.h"

#include <cstdint>

#include "foundation/text.h"

namespace {

std::weak_ptr<ui_focus_handler> holder;
// Counts every set_focus that stored an object.
std::uint64_t generation = 0;

template <class Call>
void finish_focus(Call call) {
  if (auto current = holder.lock()) {
    const auto before = generation;
    call(*current);
    if (generation != before) return;
  }
  holder.reset();
}

}  // namespace

bool has_focus() { return !holder.expired(); }

void set_focus(const std::shared_ptr<ui_focus_handler>& object) {
  cancel_focus();
  holder.reset();
  if (!object) return;
  holder = object;
  ++generation;
  object->focus_begin();
}

void commit_focus() {
  finish_focus([](ui_focus_handler& h) { h.focus_commit(); });
}

void cancel_focus() {
  finish_focus([](ui_focus_handler& h) { h.focus_cancel(); });
}

void send_focus_char(char16_t ch) {
  if (auto current = holder.lock()) current->focus_char(ch);
}

void send_focus_text(std::string_view utf8) {
  // Each unit asks for the holder again: a character may end the edit.
  for (const char16_t unit : utf8_to_utf16(utf8)) send_focus_char(unit);
}
