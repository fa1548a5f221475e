// Clipboard text services. The window layer installs the desktop clipboard; until it
// does (and in tests) an in-memory clipboard serves.
#pragma once

#include <memory>
#include <string>

namespace vkr::platform {

class clipboard_backend {
 public:
  virtual ~clipboard_backend() = default;
  // False when the clipboard cannot be opened or holds no text.
  virtual bool get_text(std::u16string& text) = 0;
  virtual void set_text(const std::u16string& text) = 0;
};

// Installs the clipboard; null restores an empty in-memory clipboard.
void install_clipboard(std::shared_ptr<clipboard_backend> backend);

// Copies the clipboard's UTF-16 text up to its first zero; false when there is none.
bool get_clipboard_text(std::u16string& text);
// Puts the text on the clipboard; reports nothing.
void set_clipboard_wide_text(const std::u16string& text);
// Empties the clipboard, so that it holds no text.
void clear_clipboard();

}  // namespace vkr::platform
