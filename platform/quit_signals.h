// The signals that ask the program to end (SIGTERM from a logout, a service stop or a
// script's kill; SIGINT from the terminal): caught, so that the program ends through its
// own exit steps instead of dying, and made known to whatever waits.
#pragma once

#include <functional>

namespace vkr::platform {

// Catches SIGTERM and SIGINT from now on. A second signal of the same kind ends the
// program at once, as it would without this. Call before the window system starts, whose
// library takes the signals only while nobody else does.
void catch_quit_signals();

// True once one of them came.
bool quit_signalled();

// Any thread: wake runs on a thread of this module when a quit signal comes, and at once
// when one came already; an empty function stops the calls. It must not block.
void on_quit_signal(std::function<void()> wake);

}  // namespace vkr::platform
