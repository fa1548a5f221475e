#include "shell/ui/window_helpers.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/test_kits/private_display.h"

namespace {

using vkr::platform::dialog_color;

TEST(run_color_dialog, confirming_keeps_alpha_and_cancelling_changes_nothing) {
  const lib::color start{0x40, 0x11, 0x22, 0x33};
  dialog_color offered;
  const auto choose = [&](bool confirm) {
    return [&, confirm](dialog_color& c) {
      offered = c;
      c = {0xA1, 0xB2, 0xC3};
      return confirm;
    };
  };
  lib::color color = start;
  EXPECT_TRUE(ui::run_color_dialog(color, choose(true)));
  EXPECT_EQ(offered, (dialog_color{0x11, 0x22, 0x33}));
  EXPECT_EQ(color, (lib::color{0x40, 0xA1, 0xB2, 0xC3}));
  color = start;
  EXPECT_FALSE(ui::run_color_dialog(color, choose(false)));
  EXPECT_EQ(color, start);
}

TEST(set_window_text, the_title_takes_utf16_text) {
  VKR_ON_PRIVATE_DISPLAY("640x480x24");
  vkr::platform::window w({"before"});
  ui::set_window_text(w, u"Velkaro \u2013 sh\u00f6t \U0001F3AC.vkrcomp");
  EXPECT_EQ(std::string(SDL_GetWindowTitle(w.sdl_window())),
            "Velkaro \xE2\x80\x93 sh\xC3\xB6t \xF0\x9F\x8E\xAC.vkrcomp");
}

}  // namespace
