/*
 * Checks the translation of SDL keys to key codes, which is a pure function, so no window or event
 * is needed. A table compares single keys with their codes, covering keyboard layouts, both Num
 * Lock states and keys that have no code. A second test fixes which modifiers count. The last one
 * works the other way round: it gathers the codes that the scan codes can produce and looks among
 * them for each code that has a display name, so a key that gains a name but no translation is
 * noticed.
 */
#include "commands/sdl_keys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/window_event.h"

namespace {

// Each row is one key-down event. Where key and scancode disagree, the row shows which of them
// wins: SDLK_a with the scan code of Q gives 0x41, so the letter wins, while '^' with the scan
// code of GRAVE gives 0xC0, so the position wins.
TEST(sdl_keys, table) {
  using namespace vkr::platform;
  const struct {
    std::int32_t key;
    std::int32_t scancode;
    unsigned modifiers;
    // The virtual key plus the modifier bits, written as plain numbers: 0x10000 for Shift, 0x20000
    // for Ctrl and 0x40000 for Alt. A changed constant in the code therefore fails here instead of
    // changing both sides.
    vkr::key_code expected;
  } cases[] = {
      {SDLK_a, SDL_SCANCODE_A, 0, 0x41},
      {SDLK_z, SDL_SCANCODE_Z, mod_shift, 0x5A + 0x10000},
      // Letters follow the layout: the key a French layout labels "a" is the US "q" key.
      {SDLK_a, SDL_SCANCODE_Q, 0, 0x41},
      {SDLK_m, SDL_SCANCODE_SEMICOLON, 0, 0x4D},
      // A layout without Latin letters keeps the US letter of the key.
      {0x444, SDL_SCANCODE_A, 0, 0x41},
      {SDLK_0, SDL_SCANCODE_0, 0, 0x30},
      {SDLK_5, SDL_SCANCODE_5, mod_ctrl, 0x35 + 0x20000},
      // A digit key whose layout gives a symbol keeps its digit.
      {SDLK_AMPERSAND, SDL_SCANCODE_1, 0, 0x31},
      // Punctuation keys by position, with their US meaning.
      {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 0, 0xBA},
      {SDLK_EQUALS, SDL_SCANCODE_EQUALS, 0, 0xBB},
      {SDLK_COMMA, SDL_SCANCODE_COMMA, 0, 0xBC},
      {SDLK_MINUS, SDL_SCANCODE_MINUS, 0, 0xBD},
      {SDLK_PERIOD, SDL_SCANCODE_PERIOD, 0, 0xBE},
      {SDLK_SLASH, SDL_SCANCODE_SLASH, 0, 0xBF},
      {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 0, 0xC0},
      {'^', SDL_SCANCODE_GRAVE, 0, 0xC0},
      {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, 0, 0xDB},
      {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, 0, 0xDC},
      {'#', SDL_SCANCODE_NONUSHASH, 0, 0xDC},
      {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, 0, 0xDD},
      {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, 0, 0xDE},
      {SDLK_F1, SDL_SCANCODE_F1, 0, 0x70},
      {SDLK_F12, SDL_SCANCODE_F12, mod_alt, 0x7B + 0x40000},
      {SDLK_F13, SDL_SCANCODE_F13, 0, 0x7C},
      {SDLK_F24, SDL_SCANCODE_F24, 0, 0x87},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 0x0D},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, 0x1B},
      {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 0x08},
      {SDLK_TAB, SDL_SCANCODE_TAB, mod_shift, 0x09 + 0x10000},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, 0, 0x20},
      {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0, 0x21},
      {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, 0x22},
      {SDLK_END, SDL_SCANCODE_END, 0, 0x23},
      {SDLK_HOME, SDL_SCANCODE_HOME, 0, 0x24},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, 0, 0x25},
      {SDLK_UP, SDL_SCANCODE_UP, 0, 0x26},
      {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, 0x27},
      {SDLK_DOWN, SDL_SCANCODE_DOWN, mod_ctrl | mod_shift, 0x28 + 0x30000},
      {SDLK_INSERT, SDL_SCANCODE_INSERT, 0, 0x2D},
      {SDLK_DELETE, SDL_SCANCODE_DELETE, 0, 0x2E},
      // The keypad with Num Lock on, then off.
      {SDLK_KP_0, SDL_SCANCODE_KP_0, mod_num, 0x60},
      {SDLK_KP_1, SDL_SCANCODE_KP_1, mod_num, 0x61},
      {SDLK_KP_9, SDL_SCANCODE_KP_9, mod_num | mod_ctrl, 0x69 + 0x20000},
      {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, mod_num, 0x6E},
      {SDLK_KP_0, SDL_SCANCODE_KP_0, 0, 0x2D},
      {SDLK_KP_1, SDL_SCANCODE_KP_1, 0, 0x23},
      {SDLK_KP_2, SDL_SCANCODE_KP_2, 0, 0x28},
      {SDLK_KP_3, SDL_SCANCODE_KP_3, 0, 0x22},
      {SDLK_KP_4, SDL_SCANCODE_KP_4, 0, 0x25},
      {SDLK_KP_5, SDL_SCANCODE_KP_5, 0, 0x0C},
      {SDLK_KP_6, SDL_SCANCODE_KP_6, 0, 0x27},
      {SDLK_KP_7, SDL_SCANCODE_KP_7, 0, 0x24},
      {SDLK_KP_8, SDL_SCANCODE_KP_8, 0, 0x26},
      {SDLK_KP_9, SDL_SCANCODE_KP_9, 0, 0x21},
      {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0, 0x2E},
      {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 0, 0x6F},
      {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 0, 0x6A},
      {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0, 0x6D},
      {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, mod_alt, 0x6B + 0x40000},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, 0x0D},
      // Keys without a code, whatever the modifiers.
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, mod_shift, 0},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, mod_ctrl, 0},
      {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 0, 0},
      {SDLK_PAUSE, SDL_SCANCODE_PAUSE, 0, 0},
      {SDLK_LGUI, SDL_SCANCODE_LGUI, 0, 0},
      {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, mod_ctrl, 0},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the message gives the three inputs to find the failing one by.
    EXPECT_EQ(vkr::key_code_from_sdl(c.key, c.scancode, c.modifiers), c.expected)
        << "key " << c.key << " scancode " << c.scancode << " modifiers " << c.modifiers;
  }
}

// Caps Lock, Num Lock and the Windows keys add nothing.
TEST(sdl_keys, only_shift_ctrl_and_alt_count) {
  using namespace vkr::platform;
  // F5 is 0x70 + 4 = 0x74, and the three modifiers passed here leave it as it is.
  EXPECT_EQ(vkr::key_code_from_sdl(SDLK_F5, SDL_SCANCODE_F5, mod_caps | mod_gui | mod_num), 0x74);
  // All three bits together: 0x10000 + 0x20000 + 0x40000 = 0x70000.
  EXPECT_EQ(vkr::key_code_from_sdl(SDLK_F5, SDL_SCANCODE_F5, mod_ctrl | mod_shift | mod_alt),
            0x74 + 0x70000);
}

// Each key code the key-definition files can name is reached from some SDL key.
TEST(sdl_keys, every_named_key_is_reachable) {
  using vkr::platform::mod_num;
  // Also collects the 0 of keys without a code, which does no harm as the search below starts at
  // 1.
  std::set<vkr::key_code> reached;
  for (std::int32_t scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    // Both states are needed: the keypad's digit codes 0x60 to 0x69 come up with Num Lock on, and
    // 0x0C, keypad 5 as a navigation key, with it off.
    for (std::uint32_t mod : {0u, unsigned(mod_num)}) {
      // The macro sets a high bit on the scan code, so the result never falls among the letters or
      // digits of key_code_from_sdl, and each key goes through the scan code table, A to Z and 0
      // to 9 included.
      const auto key = SDL_SCANCODE_TO_KEYCODE(scancode);
      reached.insert(vkr::key_code_from_sdl(key, scancode, mod));
    }
  }
  // Virtual keys fit below 0x100; no Shift, Ctrl or Alt was passed above, so the gathered codes
  // can be compared with them directly.
  for (std::int32_t vk = 1; vk < 0x100; ++vk) {
    // A code without a display name is not expected to be reachable.
    if (vkr::key_display_name(vk).empty()) continue;
    EXPECT_TRUE(reached.count(vk)) << vkr::key_display_name(vk);
  }
}

}  // namespace
