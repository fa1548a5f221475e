// The keyboard focus holder: at most one drawn edit control receives typed characters. The
// holder keeps only a weak pointer, so a control destroyed while focused simply drops out.
// UI thread only.
#pragma once

#include <memory>
#include <string_view>

#include "shell/ui/toolkit.h"

// A living object holds the focus.
bool has_focus();
// Cancels the current holder's edit, then gives the focus to object (null: to nobody) and
// calls its focus_begin. The holder itself is cancelled and begun again.
void set_focus(const std::shared_ptr<ui_focus_handler>& object);
// Enter: the holder commits, then the focus is dropped.
void commit_focus();
// The holder cancels, then the focus is dropped.
void cancel_focus();
// One typed UTF-16 unit to the holder; the focus stays.
void send_focus_char(char16_t ch);
// Typed text as the window delivers it (UTF-8), one UTF-16 unit at a time to the holder.
void send_focus_text(std::string_view utf8);
