// The defaults of the toolkit interfaces and the core's stock mouse handlers.
#include "shell/ui/toolkit.h"

#include "platform/window_event.h"
#include "shell/ui/focus.h"

int ui::mouse_handler::wheel_step(int) { return vkr::platform::wheel_notch; }

void cancel_focus_mouse_handler::click(int, ui::point, bool) { cancel_focus(); }
