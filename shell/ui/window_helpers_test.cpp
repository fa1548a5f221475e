/*
 * Checks the title and colour dialog helpers, first with a dialog passed in as a function, then
 * along the desktop path with a shell script as the helper program. Script and test exchange
 * encoded messages through files in a temporary folder named by environment variables. The title
 * test opens a real window on a private display and reads its title back through SDL.
 */
#include "shell/ui/window_helpers.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dialog_protocol.h"
#include "platform/test_kits/private_display.h"

namespace {

using vkr::platform::dialog_color;

TEST(run_color_dialog, confirming_keeps_alpha_and_cancelling_changes_nothing) {
  // Alpha comes first in the braces, then red, green and blue, as the offered colour checked below
  // shows.
  const lib::color start{0x40, 0x11, 0x22, 0x33};
  dialog_color offered;
  const auto choose = [&](bool confirm) {
    // confirm is captured by value because it is a parameter of the outer lambda and is gone by
    // the time the returned one runs.
    return [&, confirm](dialog_color& c) {
      offered = c;
      // Written on a cancel too, so the second case proves that an edited dialog colour is
      // dropped.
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

// The desktop's dialog through a stand-in helper that keeps the request and answers with
// the reply left for it: the custom colours of one dialog are offered in the next.
TEST(run_color_dialog, the_desktop_dialog_keeps_its_custom_colours_for_the_run) {
  namespace fs = std::filesystem;
  namespace proto = vkr::platform::dialog_protocol;
  const fs::path root = fs::temp_directory_path() / ("vkr_color_" + std::to_string(::getpid()));
  fs::create_directories(root);
  std::ofstream(root / "stub") << "#!/bin/sh\ncat > \"$VKR_STUB\"/request\n"
                                  "cat \"$VKR_STUB\"/reply\n";
  fs::permissions(root / "stub", fs::perms::owner_all);
  ::setenv("VKR_DIALOG_HELPER", (root / "stub").c_str(), 1);
  ::setenv("VKR_STUB", root.c_str(), 1);
  // Forgets custom colours from earlier dialogs in this process, as the first request is expected
  // to offer sixteen black ones.
  vkr::platform::detail::reset_dialog_memory();
  const auto reply = [&](const char* result) {
    proto::message m;
    m.add("result", result);
    m.add("color", "a1b2c3");
    m.add("custom", "ff8000");
    for (int i = 1; i < 16; ++i) m.add("custom", "000000");
    std::ofstream(root / "reply", std::ios::binary) << proto::encode(m);
  };
  const auto request = [&] {
    std::ifstream in(root / "request", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    proto::message m;
    EXPECT_TRUE(proto::decode(bytes, m));
    return m;
  };

  lib::color color{0x40, 0x11, 0x22, 0x33};
  reply("ok");
  EXPECT_TRUE(ui::run_color_dialog(color));
  EXPECT_EQ(color, (lib::color{0x40, 0xA1, 0xB2, 0xC3}));
  proto::message first = request();
  EXPECT_EQ(first.text("color"), "112233");
  EXPECT_EQ(first.all("custom"), std::vector<std::string>(16, "000000"));

  reply("cancel");
  EXPECT_FALSE(ui::run_color_dialog(color));
  EXPECT_EQ(color, (lib::color{0x40, 0xA1, 0xB2, 0xC3}));
  // This request was sent before its own cancel came back, so it shows what the confirmed dialog
  // left behind.
  EXPECT_EQ(request().all("custom")[0], "ff8000");

  ::unsetenv("VKR_DIALOG_HELPER");
  ::unsetenv("VKR_STUB");
  vkr::platform::detail::reset_dialog_memory();
  fs::remove_all(root);
}

TEST(set_window_text, the_title_takes_utf16_text) {
  VKR_ON_PRIVATE_DISPLAY("640x480x24");
  vkr::platform::window w({"before"});
  // The characters beyond ASCII take three, two and four bytes in UTF-8; the last one is a
  // surrogate pair in UTF-16.
  ui::set_window_text(w, u"Velkaro \u2013 sh\u00f6t \U0001F3AC.vkrcomp");
  EXPECT_EQ(std::string(SDL_GetWindowTitle(w.sdl_window())),
            "Velkaro \xE2\x80\x93 sh\xC3\xB6t \xF0\x9F\x8E\xAC.vkrcomp");
}

}  // namespace
