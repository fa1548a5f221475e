// A font engine for tests: every character advances 10 pixels on a line 20 high, and every
// character but white space draws a solid block in columns 2-7, rows 4-15 of its cell.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts.h"

namespace test {

class fixed_font final : public vkr::platform::font_face {
 public:
  static constexpr int advance = 10;
  std::vector<std::u16string>* drawn = nullptr;

  std::string family() const override { return "fixed"; }
  vkr::platform::font_metrics metrics() const override { return {16, 4, 20}; }
  std::int32_t text_width(std::u16string_view text) override {
    return static_cast<std::int32_t>(text.size()) * advance;
  }
  void draw(std::u16string_view text, std::uint8_t* coverage, std::int32_t width,
            std::int32_t height, std::ptrdiff_t stride) override {
    if (drawn) drawn->emplace_back(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u' ') continue;
      const int x0 = static_cast<int>(i) * advance + 2;
      for (int y = 4; y < std::min(16, height); ++y)
        for (int x = x0; x < std::min(x0 + 6, width); ++x) coverage[y * stride + x] = 255;
    }
  }
};

class fixed_engine final : public vkr::platform::font_engine {
 public:
  std::vector<std::u16string> drawn;
  std::vector<vkr::platform::font_request> opened;
  std::shared_ptr<vkr::platform::font_face> open(
      const vkr::platform::font_request& request) override {
    opened.push_back(request);
    auto f = std::make_shared<fixed_font>();
    f->drawn = &drawn;
    return f;
  }
};

// Installs a fixed engine for the life of the object.
struct fixed_fonts {
  std::shared_ptr<fixed_engine> engine = std::make_shared<fixed_engine>();
  fixed_fonts() { vkr::platform::install_font_engine(engine); }
  ~fixed_fonts() { vkr::platform::install_font_engine(nullptr); }
  fixed_fonts(const fixed_fonts&) = delete;
  fixed_fonts& operator=(const fixed_fonts&) = delete;
};

}  // namespace test
