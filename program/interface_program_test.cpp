// The running player's interface on a desktop at its default and smallest window, driven
// with the real pointer and keys: a menu taller than the window scrolls, so that its last
// item is reached and runs; the texts fit their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "commands/main_menu.h"
#include "program/program_test_kit.h"
#include "shell/ui/menu_presenter.h"

namespace {

using namespace vkr::testing::program;
using ui::drawn_menus;

void run(const std::string& line) { ASSERT_EQ(std::system(line.c_str()), 0) << line; }

// Where the last item of the Layer menu stands once the menu is scrolled to its end, in a
// client area of that height: a model of the popup's layout below the bar.
int last_layer_item_centre(int client_height) {
  const auto& entries = vkr::main_menu::tables()[4].entries;
  std::vector<int> tops;
  int height = 2 * drawn_menus::popup_border;
  for (const std::string_view e : entries) {
    tops.push_back(height);
    height += e == "-" ? drawn_menus::separator_height : drawn_menus::item_height;
  }
  const int room = client_height - drawn_menus::bar_height;
  if (height <= room) return drawn_menus::bar_height + tops.back() + drawn_menus::item_height / 2;
  const int view_top =
      drawn_menus::bar_height + drawn_menus::popup_border + drawn_menus::scroll_arrow_height;
  const int view = room - 2 * (drawn_menus::popup_border + drawn_menus::scroll_arrow_height);
  const int bottom = height - drawn_menus::popup_border;
  std::size_t first = 0;
  while (first + 1 < tops.size() && bottom - tops[first] > view) ++first;
  return view_top + tops.back() - tops[first] + drawn_menus::item_height / 2;
}

constexpr std::uint32_t rgb(const lib::color& c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
}
constexpr std::uint32_t highlight = rgb(drawn_menus::highlight);

// The lower scroll arrow is dim once the menu shows its end; the popup is at least 200
// pixels wide from the open title's left edge.
bool lower_arrow_dim(const shot& s, int left) {
  int lit = 0, dim = 0;
  for (int y = s.height - drawn_menus::popup_border - drawn_menus::scroll_arrow_height;
       y < s.height - drawn_menus::popup_border; ++y)
    for (int x = left; x < left + 200 && x < s.width; ++x) {
      lit += s.at(x, y) == rgb(drawn_menus::text_color);
      dim += s.at(x, y) == rgb(drawn_menus::disabled_color);
    }
  return lit == 0 && dim > 5;
}

// The open title's highlight in the bar strip: where the popup's left edge stands.
int open_title_left(const shot& s) {
  for (int x = 0; x < s.width; ++x)
    if (s.at(x, 2) == highlight) return x;
  return -1;
}

int highlighted_pixels(const shot& s, int y) {
  int n = 0;
  for (int x = 0; x < s.width; ++x) n += s.at(x, y) == highlight;
  return n;
}

struct menu_case {
  const char* name;
  int width, height;  // the window's inner size: the default window is 940 x 800
  enum { keys, wheel, arrow } way;
};

TEST(interface_program, the_layer_menu_scrolls_to_delete_layer_by_keys_wheel_and_arrow) {
  VKR_ON_PRIVATE_DESKTOP("1280x1024x24");
  const menu_case cases[] = {
      {"default window, keys", 940, 800, menu_case::keys},
      {"default window, wheel", 940, 800, menu_case::wheel},
      {"smallest window, keys", 440, 330, menu_case::keys},
      {"smallest window, wheel", 440, 330, menu_case::wheel},
      {"smallest window, arrow", 440, 330, menu_case::arrow},
  };
  for (const menu_case& c : cases) {
    SCOPED_TRACE(c.name);
    running_player p;
    shot s;
    ASSERT_TRUE(p.start_with_plate(s)) << p.why;
    const std::string window = std::to_string(p.window);
    ASSERT_TRUE(p.resize(c.width, c.height, s)) << s.width << "x" << s.height;
    run("xdotool windowactivate --sync " + window + " mousemove --window " + window + " " +
        std::to_string(s.width / 2) + " " + std::to_string(s.height / 2));
    ::usleep(300000);
    // Alt and the title's first letter open the Layer menu with its first item highlighted.
    run("xdotool key --clearmodifiers alt+l");
    int left = -1;
    for (int tries = 0; tries < 100 && left < 0; ++tries) {
      ::usleep(100000);
      ASSERT_TRUE(take_screenshot(p.x, p.window, s));
      left = open_title_left(s);
    }
    ASSERT_GE(left, 0) << "no popup open";
    const int x = left + 8, last = last_layer_item_centre(s.height);
    const std::string to_last = "xdotool mousemove --window " + window + " " + std::to_string(x) +
                                " " + std::to_string(last);
    if (c.way == menu_case::wheel) {
      run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
          std::to_string(s.height / 2) + " click --repeat 30 --delay 30 5");
      ::usleep(500000);
      run(to_last);
    } else if (c.way == menu_case::arrow) {
      // The pointer rests on the lower arrow until the menu has scrolled to its end.
      run("xdotool mousemove --window " + window + " " + std::to_string(x + 60) + " " +
          std::to_string(s.height - drawn_menus::popup_border -
                         drawn_menus::scroll_arrow_height / 2));
      bool end = false;
      for (int tries = 0; tries < 200 && !end; ++tries) {
        ::usleep(100000);
        ASSERT_TRUE(take_screenshot(p.x, p.window, s));
        end = lower_arrow_dim(s, left);
      }
      EXPECT_TRUE(end) << "the menu did not scroll to its end";
      run(to_last);
    } else {
      // Down through every item to the last.
      std::size_t items = 0;
      for (const std::string_view e : vkr::main_menu::tables()[4].entries) items += e != "-";
      run("xdotool key --delay 20 --repeat " + std::to_string(items - 1) + " Down");
    }
    // The last item, "Delete Layer", shows highlighted at the bottom of the window.
    bool shown = false;
    for (int tries = 0; tries < 100 && !shown; ++tries) {
      ::usleep(100000);
      ASSERT_TRUE(take_screenshot(p.x, p.window, s));
      shown = highlighted_pixels(s, last) > 100 &&
              highlighted_pixels(s, last - drawn_menus::item_height) == 0;
    }
    EXPECT_TRUE(shown) << "the last item is not in view";
    run(c.way == menu_case::keys ? "xdotool key Return" : "xdotool click 1");
    ::usleep(500000);
    const started ask = start_program(
        p.home, {"--attach", "--print_field=global:layer_count", "--exit"}, p.display, "ask");
    EXPECT_EQ(wait_exit(ask, 20000), 0) << ask.text();
    EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
    EXPECT_NE(p.program.text().find("global:layer_count=0"), std::string::npos) << p.program.text();
  }
}

// The property panel stands at the right edge of the window: a label cut at the panel's
// edge leaves its letters in the last columns, where only the panel's frame and background
// belong. Each column there must be one colour from the panel's top to its bottom.
TEST(interface_program, the_property_panel_tabs_show_their_labels_whole) {
  VKR_ON_PRIVATE_DESKTOP("1280x1024x24");
  running_player p;
  shot s;
  ASSERT_TRUE(p.start_with_plate(s)) << p.why;
  ASSERT_TRUE(p.resize(940, 800, s)) << s.width << "x" << s.height;
  const auto attach = [&](const char* command) {
    const started a = start_program(p.home, {"--attach", command}, p.display, "ask");
    EXPECT_EQ(wait_exit(a, 20000), 0) << a.text();
    ::usleep(500000);
  };
  attach("--toggle_property_panel");
  // The colour tab first, then placement, blending, brush, text, effects and source.
  for (int tab = 0; tab < 7; ++tab) {
    if (tab) attach("--pp_next_tab");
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
  attach("--exit");
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
}

}  // namespace
