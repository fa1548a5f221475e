// Keys as the key definitions and menus write them: shortcut texts such as "ctrl+f5" parsed
// into key codes, and key codes shown as "Ctrl+F5".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vkr {

// A key code: the Windows virtual-key code in bits 0 to 15 (stored key bindings and
// settings use these numbers), plus the modifier bits below. 0 is no key.
using key_code = std::int32_t;

inline constexpr key_code key_shift = 0x10000;
inline constexpr key_code key_ctrl = 0x20000;
inline constexpr key_code key_alt = 0x40000;

// A shortcut text: "shift+", "ctrl+" and "alt+", each at most once and in any order, then a
// key name such as "f5", "pgdn" or "numpad+"; letters in any case. 0 when the shortcut is
// not of that form (blanks, a repeated or unknown modifier, an unknown key name).
key_code parse_shortcut(std::string_view shortcut);

// The name shown for a virtual key ("Page Up", "Numpad 0", "A"); empty for a key
// without one.
std::string key_display_name(std::int32_t virtual_key);

// "Ctrl+", "Shift+", "Alt+" in that order before the key's display name; empty when
// the key has no display name, whatever the modifiers.
std::string shortcut_display_name(key_code key);
std::u16string shortcut_display_name_wide(key_code key);

}  // namespace vkr
