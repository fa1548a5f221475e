// The interface texts in the running player at its default window size: each fits its place.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "formats/format.h"
#include "foundation/image.h"
#include "program/program_test_kit.h"

namespace {

using namespace vkr::testing::program;

// The property panel stands at the right edge of the window: a label cut at the panel's
// edge leaves its letters in the last columns, where only the panel's frame and background
// belong. Each column there must be one colour from the panel's top to its bottom.
TEST(texts_program, the_property_panel_tabs_show_their_labels_whole) {
  VKR_ON_PRIVATE_DESKTOP("1280x1024x24");
  running_player p;
  img::image picture("BGR", 8, 64, 48);
  picture.fill_bgra(40, 80, 120, 0);
  const std::string file = (p.home.root / "plate.png").string();
  img::export_image(picture, file.c_str());
  shot s;
  ASSERT_TRUE(p.start({"--transient", file}, s)) << p.why;
  ASSERT_EQ(s.width, 940);
  const auto run = [&](const char* command) {
    const started a = start_program(p.home, {"--attach", command}, p.display, "ask");
    EXPECT_EQ(wait_exit(a, 20000), 0) << a.text();
    ::usleep(500000);
  };
  run("--toggle_property_panel");
  // The colour tab first, then placement, blending, brush, text, effects and source.
  for (int tab = 0; tab < 7; ++tab) {
    if (tab) run("--pp_next_tab");
    ASSERT_TRUE(take_screenshot(p.x, p.window, s));
    // The panel's top: where the black viewer ends above the middle of the window, left in
    // the panel; its title bar comes first, then the tab's body.
    int top = s.height / 2;
    while (top > 0 && s.at(s.width - 150, top - 1) != 0) --top;
    ASSERT_GT(top, 30) << "tab " << tab;
    int first_text_row = -1;
    for (int x = s.width - 8; x < s.width && first_text_row < 0; ++x) {
      std::map<std::uint32_t, int> colours;
      for (int y = top + 28; y < top + 390 && y < s.height; ++y) ++colours[s.at(x, y)];
      if (colours.size() > 1) first_text_row = x;
    }
    EXPECT_LT(first_text_row, 0) << "tab " << tab << ": letters at column " << first_text_row;
  }
  run("--exit");
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
}

}  // namespace
