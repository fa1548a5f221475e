// Key codes of the window's key events: the SDL key code and scan code the window event
// carries, with its modifier bits, give the key code that key bindings are looked up by.
#pragma once

#include <cstdint>

#include "commands/key_names.h"

namespace vkr {

// The key code of a key-down event from its SDL key code (SDL_Keycode), scan code
// (SDL_Scancode) and the window's modifier bits (platform::modifier). Letters and digits follow the
// key code, so that they follow the keyboard layout as the letters on the keys do; every other key
// follows the scan code with its meaning on a US keyboard. The keypad's digits and
// point give the navigation keys while Num Lock is off. Shift, Ctrl and Alt add their
// bits; Caps Lock and the Windows keys add none. 0 for a key that has no code here (a modifier key
// alone, Caps Lock, Pause, the Windows keys).
key_code key_code_from_sdl(std::int32_t sdl_key, std::int32_t sdl_scancode, unsigned modifiers);

}  // namespace vkr
