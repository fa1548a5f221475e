// The table from SDL key events to virtual-key codes.
#include "commands/sdl_keys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include "platform/window_event.h"

namespace vkr {
namespace {

// Virtual keys of the keys that have the same code whatever the keyboard layout says.
std::int32_t virtual_key_of_scancode(std::int32_t scancode, bool num_lock) {
  // SDL numbers these scan codes in one run, as the virtual keys are, so the offset carries over:
  // D is A + 3 and gives 0x44.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return 0x41 + (scancode - SDL_SCANCODE_A);
  }
  // In SDL's order 0 comes after 9, but its virtual key 0x30 comes before that of 1, so 0 is left
  // to the switch.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return 0x31 + (scancode - SDL_SCANCODE_1);
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return 0x70 + (scancode - SDL_SCANCODE_F1);
  }
  // The scan codes of F13 to F24 do not follow F12 directly, though the virtual keys run on from
  // 0x7B to 0x7C; one range over both would give wrong codes.
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
    return 0x7C + (scancode - SDL_SCANCODE_F13);
  }
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    // Without Num Lock the keypad's digits are the navigation keys printed under them.
    static constexpr std::int32_t navigation[9] = {0x23, 0x28, 0x22, 0x25, 0x0C,
                                                   0x27, 0x24, 0x26, 0x21};
    // Keypad 7 has i = 6: 0x67 with Num Lock, and without it navigation[6] = 0x24, the code that
    // the Home key gives below.
    const int i = scancode - SDL_SCANCODE_KP_1;
    return num_lock ? 0x61 + i : navigation[i];
  }
  switch (scancode) {
    case SDL_SCANCODE_0:
      return 0x30;
    case SDL_SCANCODE_RETURN:
      return 0x0D;
    case SDL_SCANCODE_ESCAPE:
      return 0x1B;
    case SDL_SCANCODE_BACKSPACE:
      return 0x08;
    case SDL_SCANCODE_TAB:
      return 0x09;
    case SDL_SCANCODE_SPACE:
      return 0x20;
    case SDL_SCANCODE_MINUS:
      return 0xBD;
    case SDL_SCANCODE_EQUALS:
      return 0xBB;
    case SDL_SCANCODE_LEFTBRACKET:
      return 0xDB;
    case SDL_SCANCODE_RIGHTBRACKET:
      return 0xDD;
    case SDL_SCANCODE_BACKSLASH:
      return 0xDC;
    // The ISO key beside Enter sits where the US backslash key is.
    case SDL_SCANCODE_NONUSHASH:
      return 0xDC;
    case SDL_SCANCODE_SEMICOLON:
      return 0xBA;
    case SDL_SCANCODE_APOSTROPHE:
      return 0xDE;
    case SDL_SCANCODE_GRAVE:
      return 0xC0;
    case SDL_SCANCODE_COMMA:
      return 0xBC;
    case SDL_SCANCODE_PERIOD:
      return 0xBE;
    case SDL_SCANCODE_SLASH:
      return 0xBF;
    case SDL_SCANCODE_INSERT:
      return 0x2D;
    case SDL_SCANCODE_HOME:
      return 0x24;
    case SDL_SCANCODE_PAGEUP:
      return 0x21;
    case SDL_SCANCODE_DELETE:
      return 0x2E;
    case SDL_SCANCODE_END:
      return 0x23;
    case SDL_SCANCODE_PAGEDOWN:
      return 0x22;
    case SDL_SCANCODE_RIGHT:
      return 0x27;
    case SDL_SCANCODE_LEFT:
      return 0x25;
    case SDL_SCANCODE_DOWN:
      return 0x28;
    case SDL_SCANCODE_UP:
      return 0x26;
    case SDL_SCANCODE_KP_DIVIDE:
      return 0x6F;
    case SDL_SCANCODE_KP_MULTIPLY:
      return 0x6A;
    case SDL_SCANCODE_KP_MINUS:
      return 0x6D;
    case SDL_SCANCODE_KP_PLUS:
      return 0x6B;
    // The same code as Return, so a key binding cannot tell the two Enter keys apart.
    case SDL_SCANCODE_KP_ENTER:
      return 0x0D;
    case SDL_SCANCODE_KP_0:
      return num_lock ? 0x60 : 0x2D;
    case SDL_SCANCODE_KP_PERIOD:
      return num_lock ? 0x6E : 0x2E;
    default:
      return 0;
  }
}

}  // namespace

key_code key_code_from_sdl(std::int32_t sdl_key, std::int32_t sdl_scancode, unsigned modifiers) {
  std::int32_t key = 0;
  // The key code is asked before the scan code. On a French layout the key labelled "a" has the
  // scan code of Q, which alone would give 0x51 instead of 0x41. SDL reports letters in lower case
  // even with Shift held, so a to z is enough.
  if (sdl_key >= SDLK_a && sdl_key <= SDLK_z) {
    key = 0x41 + (sdl_key - SDLK_a);
  } else if (sdl_key >= SDLK_0 && sdl_key <= SDLK_9) {
    key = 0x30 + (sdl_key - SDLK_0);
  } else {
    // Letters and digits can end up here too: a top-row key whose layout gives "&" is not in 0 to
    // 9, and its scan code still makes it 0x31.
    key = virtual_key_of_scancode(sdl_scancode, (modifiers & platform::mod_num) != 0);
  }
  // Has to come before the modifiers are added: Shift pressed alone would otherwise answer the
  // bare Shift bit as if it were a key.
  if (key == 0) return 0;
  // The virtual keys above stay below 0x100, under the modifier bits, so adding cannot carry into
  // them: Ctrl+Shift+Down is 0x28 + 0x30000 = 0x30028.
  if (modifiers & platform::mod_shift) key += key_shift;
  if (modifiers & platform::mod_ctrl) key += key_ctrl;
  if (modifiers & platform::mod_alt) key += key_alt;
  return key;
}

}  // namespace vkr
