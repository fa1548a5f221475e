// Clipboard text with an in-memory stand-in for the desktop clipboard.
#include "platform/clipboard.h"

#include <mutex>
#include <optional>

namespace vkr::platform {
namespace {

class memory_clipboard final : public clipboard_backend {
 public:
  bool get_text(std::u16string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!text_) return false;
    text = *text_;
    return true;
  }
  void set_text(const std::u16string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.reset();
  }

 private:
  std::mutex mutex_;  // guards text_
  std::optional<std::u16string> text_;
};

struct slot {
  std::mutex mutex;  // guards backend
  std::shared_ptr<clipboard_backend> backend = std::make_shared<memory_clipboard>();
};

slot& the_slot() {
  static slot s;
  return s;
}

std::shared_ptr<clipboard_backend> current() {
  auto& s = the_slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.backend;
}

}  // namespace

void install_clipboard(std::shared_ptr<clipboard_backend> backend) {
  auto& s = the_slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.backend = backend ? std::move(backend) : std::make_shared<memory_clipboard>();
}

bool get_clipboard_text(std::u16string& text) {
  std::u16string raw;
  if (!current()->get_text(raw)) return false;
  text = raw.substr(0, raw.find(u'\0'));
  return true;
}

void set_clipboard_wide_text(const std::u16string& text) { current()->set_text(text); }

void clear_clipboard() {
  auto b = current();
  if (auto* m = dynamic_cast<memory_clipboard*>(b.get()))
    m->clear();
  else
    b->set_text(u"");
}

}  // namespace vkr::platform
