// The one undoable edit the player keeps. Every edit that can be undone derives a record
// from undo_action, builds it right after the edit and stores it with state::set_undo; the
// undo command applies it. Most records toggle (undo, redo, undo, ...); a used-up record
// answers true from apply and the slot is emptied.
#pragma once

#include <string>
#include <string_view>

namespace vkr {
class state;
}

class undo_action {
 public:
  virtual ~undo_action() = default;

  // The caption of the pending step (see undo_caption).
  virtual std::u16string name() const = 0;
  // Whether the composition still looks as the record expects it: the menu greys the
  // command out otherwise.
  virtual bool is_applicable(const vkr::state& s) const = 0;
  // Performs the step when the record still applies (it checks that itself; nothing is
  // changed otherwise) and prepares the opposite step. True only when the record is used up.
  virtual bool apply(vkr::state& s) = 0;
};

// The translated text of "undo_" + what, or of "redo_" + what once the record is undone.
std::u16string undo_caption(std::string_view what, bool undone);
