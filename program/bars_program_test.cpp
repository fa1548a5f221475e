// The running player's info bar and option bar on a desktop at its default and smallest
// window, driven with the real pointer: the second frame counter and the external-output
// button stand whole inside the window, and a right click on each opens its own menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "program/program_test_kit.h"
#include "shell/ui/menu_presenter.h"

namespace {

using namespace vkr::testing::program;
using ui::drawn_menus;

void run(const std::string& line) { ASSERT_EQ(std::system(line.c_str()), 0) << line; }

constexpr std::uint32_t rgb(const lib::color& c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
}
constexpr std::uint32_t menu_background = rgb(drawn_menus::background);

// With one layer the bars below the viewer are 74 pixels and one row of 20 high.
int viewer_height(const shot& s) { return s.height - 74 - 20; }

// The counters' text is white, the other spots' light blue: the columns of the info bar
// holding white, taken as runs apart by more than a glyph's gap. The last run is the
// second counter's text.
struct run_of_columns {
  int x0 = -1, x1 = -1;  // inclusive
};
run_of_columns last_white_run(const shot& s) {
  const int bottom = viewer_height(s);
  run_of_columns last;
  for (int x = 0; x < s.width; ++x) {
    bool white = false;
    for (int y = bottom - 17; y < bottom && !white; ++y) {
      const std::uint32_t c = s.at(x, y);
      white = (c >> 16 & 255) >= 200 && (c >> 8 & 255) >= 200 && (c & 255) >= 200;
    }
    if (!white) continue;
    if (last.x1 < 0 || x - last.x1 > 12) last.x0 = x;
    last.x1 = x;
  }
  return last;
}

// The columns of the option row that are not the strip's colour: the last run is the last
// button.
run_of_columns last_button(const shot& s) {
  const int y = viewer_height(s) + 19;
  const std::uint32_t strip = s.at(s.width / 2, s.height - 5);
  run_of_columns last;
  for (int x = 0; x < s.width; ++x) {
    if (s.at(x, y) == strip) continue;
    if (last.x1 < 0 || x - last.x1 > 1) last.x0 = x;
    last.x1 = x;
  }
  return last;
}

// An open popup over the viewer: the box of the menu's colour above the info bar (the
// popups from the bars open upwards from the pointer), and which item has its radio mark.
struct popup {
  int x0 = -1, top = -1, height = 0;
  int marked = -1;
};
popup open_popup(const shot& s, int pointer_y) {
  popup p;
  const int bottom = viewer_height(s) - 17;
  int pixels = 0;
  for (int y = drawn_menus::bar_height + 1; y < bottom; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.at(x, y) == menu_background) {
        ++pixels;
        if (p.top < 0) p.top = y;
        if (p.x0 < 0 || x < p.x0) p.x0 = x;
      }
  if (pixels < 80 * 40) return {};
  // The frame's pixel above the first background row.
  --p.top;
  --p.x0;
  p.height = pointer_y - p.top;
  for (int item = 0; item < 2; ++item) {
    const int y0 = p.top + drawn_menus::popup_border + item * drawn_menus::item_height;
    int ink = 0;
    for (int y = y0 + 4; y < y0 + drawn_menus::item_height - 4; ++y)
      for (int x = p.x0 + 4; x < p.x0 + drawn_menus::check_column; ++x)
        ink += s.at(x, y) != menu_background;
    if (ink > 4) p.marked = item;
  }
  return p;
}

constexpr int height_of(int items, int separators) {
  return 2 * drawn_menus::popup_border + items * drawn_menus::item_height +
         separators * drawn_menus::separator_height;
}

// Right click at the point; the popup that opens, closed again by Escape.
popup right_click(running_player& p, int x, int y) {
  const std::string window = std::to_string(p.window);
  run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
      " click 3");
  popup found;
  shot s;
  for (int tries = 0; tries < 100 && found.height == 0; ++tries) {
    ::usleep(100000);
    if (!take_screenshot(p.x, p.window, s)) break;
    found = open_popup(s, y);
  }
  run("xdotool key Escape");
  ::usleep(300000);
  return found;
}

struct size_case {
  const char* name;
  int width, height;  // the window's inner size
  bool option_bar_fits;
};

TEST(bars_program, the_second_counter_and_the_last_option_button_stand_whole_and_answer) {
  VKR_ON_PRIVATE_DESKTOP("1280x1024x24");
  // At the smallest window the transport bar alone is wider than the window, so the option
  // bar's buttons lie beyond its edges; the info bar keeps its rightmost spots there.
  // The default window is 940 x 800 outside; its inside is measured at 940 px wide too.
  const size_case cases[] = {{"default window", 940, 800, true},
                             {"smallest window", 440, 330, false}};
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.name);
    running_player p;
    shot s;
    ASSERT_TRUE(p.start_with_plate(s)) << p.why;
    const std::string window = std::to_string(p.window);
    ASSERT_TRUE(p.resize(c.width, c.height, s)) << s.width << "x" << s.height;
    run("xdotool windowactivate --sync " + window);
    ::usleep(500000);
    ASSERT_TRUE(take_screenshot(p.x, p.window, s));

    // The second counter's text ends with a free column before the window's edge.
    const run_of_columns counter = last_white_run(s);
    ASSERT_GE(counter.x0, 0) << "no counter text";
    EXPECT_LT(counter.x1, s.width - 1) << "the counter's text runs to the window's edge";
    // Its menu, with the second counter's type (frames, the first item) marked; the first
    // counter shows time code, the second item.
    const popup counter_menu = right_click(p, (counter.x0 + counter.x1) / 2, viewer_height(s) - 9);
    EXPECT_EQ(counter_menu.height, height_of(7, 0)) << "no counter menu";
    EXPECT_EQ(counter_menu.marked, 0) << "not the second counter's menu";

    if (c.option_bar_fits) {
      // The external-output button: 17 pixels ending inside, and its menu of seven devices
      // and three alpha modes.
      ASSERT_TRUE(take_screenshot(p.x, p.window, s));
      const run_of_columns ext = last_button(s);
      ASSERT_GE(ext.x0, 0);
      EXPECT_EQ(ext.x1 - ext.x0 + 1, 17);
      EXPECT_LT(ext.x1, s.width - 1);
      const popup ext_menu = right_click(p, (ext.x0 + ext.x1) / 2, viewer_height(s) + 19);
      EXPECT_EQ(ext_menu.height, height_of(10, 1)) << "no external-output menu";
    }

    const started ask = start_program(p.home, {"--attach", "--exit"}, p.display, "ask");
    EXPECT_EQ(wait_exit(ask, 20000), 0) << ask.text();
    EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  }
}

}  // namespace
