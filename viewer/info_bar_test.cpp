// The info bar: which spot a point hits, the frame-rate text, the volume wheel, the mask-size
// edit, spots without their icon, the about box and the news line.
#include "viewer/info_bar.h"

#include <gtest/gtest.h>

#include "color/fake_font.h"
#include "foundation/string_table.h"
#include "shell/ui/ui_test_kit.h"

namespace vkr {
namespace {

struct bar_fixture : ::testing::Test {
  state s;
  std::string news_text, news_link;
  std::vector<std::string> opened;
  std::uint32_t now = 0;
  std::int32_t memory_load = 30;
  bool audio = true;
  info_bar bar{s, links()};

  info_bar_links links() {
    info_bar_links l;
    l.news = [this](std::string& t, std::string& k) {
      t = news_text;
      k = news_link;
    };
    l.open_link = [this](const std::string& k) {
      opened.push_back(k);
      return true;
    };
    l.clock = [this] { return now; };
    l.memory_load_percent = [this] { return memory_load; };
    l.audio_present = [this] { return audio; };
    l.version = [] { return std::string("1.2.3"); };
    return l;
  }
  // The spot index under dx from the bar's centre in a 1200-wide viewer; -1 for none.
  int spot_at(int dx) {
    const ui::point extent{600, 400};
    ui::mouse_handler* h = bar.hit_test({600 + dx, 395}, extent, {1200, 400});
    for (std::size_t i = 0; i < bar.info_spots().size(); ++i)
      if (h == &bar.info_spots()[i]) return static_cast<int>(i);
    return h ? -2 : -1;
  }
  std::u16string text_of(int spot, lib::color* color = nullptr) {
    std::u16string text;
    lib::color c;
    bar.info_spots()[static_cast<std::size_t>(spot)].current_text(text, c);
    if (color) *color = c;
    return text;
  }
};

TEST_F(bar_fixture, SpotHitTable) {
  const struct {
    int dx, spot;
  } cases[] = {{-393, -1}, {-392, 0},  {-317, 0},  {-316, -1}, {-281, -1}, {-280, 1},
               {-151, 1},  {-150, -1}, {-130, -1}, {-119, -1}, {-118, 2},  {-87, 2},
               {-86, -1},  {-33, 3},   {26, 3},    {27, -1},   {82, 4},    {178, 5},
               {258, 6},   {330, 7},   {429, 7},   {430, 8},   {529, 8},   {530, -1}};
  for (const auto& c : cases) EXPECT_EQ(spot_at(c.dx), c.spot) << "dx " << c.dx;
}

TEST_F(bar_fixture, SecondCounterMakesRoomForKeyCode) {
  s.set_counter_type(state::tc_embedded_keycode);
  EXPECT_EQ(spot_at(430), -1);
  EXPECT_EQ(spot_at(479), -1);
  EXPECT_EQ(spot_at(480), 8);
  EXPECT_EQ(spot_at(579), 8);
  EXPECT_EQ(spot_at(580), -1);
  s.set_counter_type(state::tc_timecode);
  EXPECT_EQ(spot_at(430), 8);
}

TEST_F(bar_fixture, NothingAboveTheBandOrBelowTheViewerOrWhileHidden) {
  EXPECT_EQ(bar.hit_test({600 - 250, 400 - 18}, {600, 400}, {1200, 400}), nullptr);
  EXPECT_EQ(bar.hit_test({600 - 250, 400}, {600, 400}, {1200, 400}), nullptr);
  EXPECT_EQ(bar.hit_test({600 - 250, 400 - 17}, {600, 400}, {1200, 400}), &bar.info_spots()[1]);
  s.toggle_infobar();
  EXPECT_EQ(bar.hit_test({600 - 250, 400 - 17}, {600, 400}, {1200, 400}), nullptr);
}

// Playing, the paints are timed; stopped, whatever the gaps between the ticks, the set rate
// stands (a busy machine's jitter would otherwise change the figure tick by tick).
TEST(fps_text, RateTable) {
  const struct {
    std::int32_t fps;
    std::uint32_t gap;
    bool dropping;
    bool playing;
    const char16_t* text;
    bool slow;
  } cases[] = {
      {2500, 41, false, true, u"25.00 fps", false}, {2500, 50, false, true, u"20.00 fps", true},
      {2500, 40, true, true, u"25.00* fps", false}, {2997, 34, false, true, u"29.97 fps", false},
      {2500, 0, false, true, u"25.00 fps", false},  {2500, 1000, true, true, u"1.00* fps", true},
      {2500, 50, false, false, u"25.00 fps", false}, {2500, 1000, true, false, u"25.00* fps", false},
      {2997, 43, false, false, u"29.97 fps", false},
  };
  for (const auto& c : cases) {
    state s;
    s.set_fps(c.fps);
    s.set_can_drop_frames(c.dropping);
    if (c.playing) s.play_backward();
    std::uint32_t paint = 0, previous = 0;
    std::u16string text;
    lib::color color;
    // Three paints c.gap apart: the interval is the average of the last two.
    for (std::uint32_t t : {1000u, 1000u + c.gap, 1000u + 2 * c.gap})
      fps_text(s, t, paint, previous, text, color);
    EXPECT_EQ(text, c.text) << c.fps << " " << c.gap << " " << c.playing;
    EXPECT_EQ(color == (lib::color{255, 75, 141, 190}), c.slow) << c.fps << " " << c.gap;
    if (!c.slow) {
      EXPECT_EQ(color, (lib::color{255, 255, 255, 255}));
    }
    EXPECT_EQ(paint, 1000u + 2 * c.gap);
    EXPECT_EQ(previous, 1000u + c.gap);
  }
}

// The memory figure is read at most once a second; what a tick asks the bar would show
// changes exactly when the drawn figure does, so a tick that draws nothing misses nothing.
TEST_F(bar_fixture, MemoryFigureSampledOnceASecondAsTheTickSeesIt) {
  const struct {
    std::uint32_t at;
    std::int32_t load;
    const char16_t* shown;
  } steps[] = {{5000, 30, u"70%"}, {5400, 45, u"70%"}, {5999, 45, u"70%"},
               {6000, 45, u"55%"}, {6500, 10, u"55%"}, {7100, 10, u"90%"}};
  std::uint64_t asked_before = 0;
  std::u16string shown_before;
  for (const auto& c : steps) {
    now = c.at;
    memory_load = c.load;
    const std::uint64_t asked = bar.shown_by_itself();
    const std::u16string shown = text_of(4);
    EXPECT_EQ(shown, c.shown) << c.at;
    if (c.at != 5000) {
      EXPECT_EQ(asked != asked_before, shown != shown_before) << c.at;
    }
    asked_before = asked;
    shown_before = shown;
  }
}

// The news line comes when its fetch has: what a tick asks the about box would show changes
// with it, so that a stopped empty window shows it without an event.
TEST_F(bar_fixture, AboutBoxFigureFollowsTheNews) {
  const std::uint64_t none = bar.about_by_itself();
  EXPECT_EQ(bar.about_by_itself(), none);
  news_text = "Version 2 is out";
  const std::uint64_t some = bar.about_by_itself();
  EXPECT_NE(some, none);
  news_text = "Version 3 is out";
  EXPECT_NE(bar.about_by_itself(), some);
}

TEST_F(bar_fixture, VolumeWheelSnapsToTens) {
  const struct {
    int start, amount, axis, result;
  } cases[] = {{55, 120, 1, 60}, {55, -120, 1, 40}, {55, 240, 1, 70},
               {55, 120, 0, 40}, {95, 360, 1, 100}, {5, -120, 1, 0}};
  for (const auto& c : cases) {
    s.set_volume(c.start);
    bar.info_spots()[2].wheel({}, c.amount, c.axis);
    EXPECT_EQ(s.volume(), c.result) << c.start << " " << c.amount;
  }
  // Without a sound device the wheel still sets the stored volume.
  audio = false;
  s.set_volume(55);
  bar.info_spots()[2].wheel({}, 120, 1);
  EXPECT_EQ(s.volume(), 60);
}

TEST_F(bar_fixture, MaskEditCommitTable) {
  const struct {
    const char16_t* typed;
    std::int32_t w, h;
  } cases[] = {
      {u"1920x1080", 1920, 1080}, {u"1920", 720, 576},
      {u"0x576", 720, 576},       {u"10x10", 720, 576},
      {u"720 576", 720, 576},     {u"1280,720", 1280, 720},
      {u"640/480", 640, 480},     {u"99999999999x480", 720, 576},
      {u"x480", 720, 576},        {u"1920x", 720, 576},
  };
  for (const auto& c : cases) {
    s.set_mask_size(720, 576);
    auto& edit = *bar.mask_edit();
    edit.focus_begin();
    for (const char16_t* p = c.typed; *p; ++p) edit.focus_char(*p);
    edit.focus_commit();
    EXPECT_FALSE(edit.editing());
    EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{c.w, c.h}))
        << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
  }
}

TEST_F(bar_fixture, MaskEditKeepsSixteenCharactersAndBackspace) {
  auto& edit = *bar.mask_edit();
  edit.focus_begin();
  for (int i = 0; i < 17; ++i) edit.focus_char(u'1');
  EXPECT_EQ(edit.text(), std::u16string(16, u'1'));
  edit.focus_char(8);
  edit.focus_char(u'a');
  EXPECT_EQ(edit.text(), std::u16string(15, u'1'));
  edit.focus_cancel();
  EXPECT_FALSE(edit.editing());
  edit.focus_begin();
  EXPECT_TRUE(edit.text().empty());
}

TEST_F(bar_fixture, DoubleClickOnMaskSpotOpensTheEdit) {
  const bool shown = s.mask_shown();
  bar.info_spots()[1].click(ui::left_button, {}, false);
  EXPECT_NE(s.mask_shown(), shown);
  EXPECT_FALSE(bar.mask_edit()->editing());
  bar.info_spots()[1].click(ui::left_button, {}, true);
  EXPECT_EQ(s.mask_shown(), shown);  // a double click toggles twice in all
  EXPECT_TRUE(bar.mask_edit()->editing());
  cancel_focus();
  EXPECT_FALSE(bar.mask_edit()->editing());
}

TEST_F(bar_fixture, SpotMouseHandling) {
  // Only the volume and zoom spots drag, and only on a single left press.
  for (std::size_t i = 0; i < bar.info_spots().size(); ++i) {
    const bool drags = i == 2 || i == 5;
    EXPECT_EQ(bar.info_spots()[i].press(ui::left_button, {}, false),
              drags ? ui::press_drag : ui::press_click);
    EXPECT_EQ(bar.info_spots()[i].press(ui::left_button, {}, true), ui::press_click);
    EXPECT_EQ(bar.info_spots()[i].press(ui::right_button, {}, false), ui::press_click);
  }
  ui::point dragged{};
  bar.links().zoom_drag = [&](ui::point p) {
    dragged = p;
    return std::shared_ptr<ui::drag_handler>();
  };
  bar.info_spots()[5].create_drag_handler(ui::left_button, {7, 9});
  EXPECT_EQ(dragged, (ui::point{7, 9}));
  // Zoom wheel steps; the fps spot toggles dropping; the aspect spot its correction.
  s.set_zoom(1.0);
  bar.info_spots()[5].wheel({}, 120, 1);
  EXPECT_GT(s.vertical_zoom(), 1.0);
  const bool dropping = s.can_drop_frames();
  bar.info_spots()[3].click(ui::left_button, {}, false);
  EXPECT_NE(s.can_drop_frames(), dropping);
  const bool corrected = s.aspect_correction();
  bar.info_spots()[6].click(ui::left_button, {}, false);
  EXPECT_NE(s.aspect_correction(), corrected);
}

TEST_F(bar_fixture, SpotTexts) {
  const lib::color info{255, 150, 213, 255};
  lib::color color;
  EXPECT_EQ(text_of(0, &color), u"");  // no layer selected
  EXPECT_EQ(color, info);
  EXPECT_EQ(text_of(1), u"720x576");
  s.set_mask_transforms_enabled(true);
  s.set_zoom(0.5);
  EXPECT_EQ(text_of(1), u"720x576 (360x288)");
  s.set_volume(55);
  EXPECT_EQ(text_of(2), u"55");
  audio = false;
  EXPECT_EQ(text_of(2), u"--");
  EXPECT_EQ(text_of(4), u"70%");
  EXPECT_EQ(text_of(5), u"50%");
  s.set_aspect_correction(false);
  EXPECT_EQ(text_of(6), u"1.000");
  s.set_pixel_aspect(1.0666667);
  EXPECT_EQ(text_of(6), u"1.067");
  EXPECT_EQ(text_of(7, &color).empty(), false);
  EXPECT_EQ(color, (lib::color{255, 255, 255, 255}));
  // While the edit is open the mask spot leaves the place to it.
  bar.mask_edit()->focus_begin();
  EXPECT_EQ(text_of(1), u"");
  bar.mask_edit()->focus_cancel();
}

TEST_F(bar_fixture, SpotMenusAndDoubleClicks) {
  test::menu_script script;
  script->choose = u"1.200";
  bar.info_spots()[6].click(ui::right_button, {}, false);
  EXPECT_EQ(s.pixel_aspect(), 1.2);
  EXPECT_TRUE(s.aspect_correction());
  // The counter spots open the menu of their own counter.
  script->choose = translate("tc_embedded_frame");
  bar.info_spots()[8].click(ui::right_button, {}, false);
  EXPECT_EQ(s.counter2_type(), state::tc_embedded_frame);
  int resets = 0, switches = 0;
  bar.links().reset_pan_and_zoom = [&] { ++resets; };
  bar.links().audio_switch = [&] { ++switches; };
  for (int spot : {5, 2}) {
    bar.info_spots()[static_cast<std::size_t>(spot)].click(ui::left_button, {}, false);
    bar.info_spots()[static_cast<std::size_t>(spot)].click(ui::middle_button, {}, true);
  }
  EXPECT_EQ(resets + switches, 0);
  bar.info_spots()[5].click(ui::left_button, {}, true);
  bar.info_spots()[2].click(ui::left_button, {}, true);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(switches, 1);
}

TEST_F(bar_fixture, CounterTooltips) {
  s.set_counter_type(state::tc_timecode);
  EXPECT_EQ(bar.info_spots()[7].tooltip({}),
            translate("tc_timecode") + u"\n\n" + translate("pv_timecode"));
  s.set_counter2_type(9);
  EXPECT_EQ(bar.info_spots()[8].tooltip({}), translate("pv_timecode"));
  EXPECT_EQ(bar.info_spots()[4].tooltip({}), translate("pv_memory"));
}

// The pixels whose blue value is the dot's.
std::vector<ui::point> dots(const img::image& canvas, std::uint8_t blue) {
  std::vector<ui::point> found;
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      if (canvas.planes[0][static_cast<std::size_t>(y * canvas.width + x)] == blue &&
          canvas.planes[3][static_cast<std::size_t>(y * canvas.width + x)] == 255)
        found.push_back({x, y});
  return found;
}

TEST_F(bar_fixture, IconsSitBesideTheTextAndAMissingOneIsSkipped) {
  test::load_dots({"small_icon_mask.tga"});
  img::image canvas = test::blank_canvas(1200, 40);
  bar.paint_info_spots(canvas, {600, 40});
  // The mask icon's centre at L + 5 and 9 rows up; no other icon is in the pack.
  EXPECT_EQ(dots(canvas, 10), (std::vector<ui::point>{{600 - 280 + 5, 40 - 9}}));
  test::load_dots({});
  img::image without = test::blank_canvas(1200, 40);
  bar.paint_info_spots(without, {600, 40});
  EXPECT_TRUE(dots(without, 10).empty());
}

// The leftmost column holding a pixel of the colour's red and green, -1 for none.
int leftmost(const img::image& canvas, lib::color c) {
  for (int x = 0; x < canvas.width; ++x)
    for (int y = 0; y < canvas.height; ++y) {
      const auto i = static_cast<std::size_t>(y * canvas.width + x);
      if (canvas.planes[2][i] == c.r && canvas.planes[1][i] == c.g) return x;
    }
  return -1;
}

TEST_F(bar_fixture, TextStaysInPlaceWithoutItsIcon) {
  test::fixed_fonts fonts;
  const lib::color info{255, 150, 213, 255};
  img::image with_icon = test::blank_canvas(1000, 40);
  test::load_dots({"small_icon_mask.tga"});
  bar.info_spots()[1].paint(with_icon, {500, 40});
  test::load_dots({});
  img::image without = test::blank_canvas(1000, 40);
  bar.info_spots()[1].paint(without, {500, 40});
  // The fixed font's glyphs start 2 pixels into their cell.
  EXPECT_EQ(leftmost(without, info), 500 - 280 + 14 + 2);
  EXPECT_EQ(leftmost(with_icon, info), leftmost(without, info));
  // The frame-rate spot is right aligned at its right edge.
  img::image fps = test::blank_canvas(1000, 40);
  bar.info_spots()[3].paint(fps, {500, 40});
  EXPECT_EQ(fonts.engine->drawn.back(), u"25.00 fps");
  EXPECT_EQ(leftmost(fps, {255, 255, 255, 255}), 500 + 27 - 90 + 2);
}

TEST_F(bar_fixture, MaskEditPaintsOnlyWhileEditing) {
  test::fixed_fonts fonts;
  const lib::color edit{255, 255, 172, 10};
  img::image canvas = test::blank_canvas(1200, 40);
  bar.paint_mask_edit(canvas, {600, 40});
  EXPECT_EQ(leftmost(canvas, edit), -1);
  bar.mask_edit()->focus_begin();
  bar.mask_edit()->focus_char(u'7');
  bar.paint_mask_edit(canvas, {600, 40});
  EXPECT_EQ(fonts.engine->drawn.back(), u"7_");
  EXPECT_EQ(leftmost(canvas, edit), 600 - 266 + 2);
  bar.mask_edit()->focus_cancel();
}

// A viewer narrower than the spots need moves them left, by the same amount for painting,
// hitting and the mask edit, until the rightmost spot ends at the viewer's right edge.
TEST_F(bar_fixture, NarrowViewersMoveTheSpotsLeftUntilTheLastEndsInside) {
  test::fixed_fonts fonts;
  const struct {
    int width;
    bool key_code;
    int centre;
  } cases[] = {{1200, false, 600}, {1060, false, 530}, {940, false, 410},
               {1160, true, 580},  {940, true, 360},   {440, false, -90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << (c.key_code ? " key code" : ""));
    s.set_counter_type(c.key_code ? state::tc_embedded_keycode : state::tc_timecode);
    const ui::point anchor{c.width / 2, 40};
    EXPECT_EQ(bar.spots_origin(anchor), (ui::point{c.centre, 40}));
    const pv_infospot& last = bar.info_spots().back();
    // Moved, the last spot ends at the edge; centred, inside.
    const int end = c.centre + last.left_edge() + last.width();
    if (c.centre < anchor.x)
      EXPECT_EQ(end, c.width);
    else
      EXPECT_LE(end, c.width);
    // Its last column hits it, the one after it nothing.
    EXPECT_EQ(bar.hit_test({end - 1, 35}, anchor, {c.width, 40}), &bar.info_spots()[8]);
    EXPECT_EQ(bar.hit_test({end, 35}, anchor, {c.width, 40}), nullptr);
    EXPECT_EQ(bar.hit_test({c.centre - 280, 35}, anchor, {c.width, 40}), &bar.info_spots()[1]);
    test::load_dots({"small_icon_mask.tga"});
    img::image canvas = test::blank_canvas(c.width, 40);
    bar.paint_info_spots(canvas, anchor);
    const std::vector<ui::point> icon = c.centre - 280 + 5 >= 0
                                            ? std::vector<ui::point>{{c.centre - 280 + 5, 31}}
                                            : std::vector<ui::point>{};
    EXPECT_EQ(dots(canvas, 10), icon);
    bar.mask_edit()->focus_begin();
    img::image edit = test::blank_canvas(c.width, 40);
    bar.paint_mask_edit(edit, anchor);
    bar.mask_edit()->focus_cancel();
    if (c.centre - 266 + 2 >= 0) {
      EXPECT_EQ(leftmost(edit, {255, 255, 172, 10}), c.centre - 266 + 2);
    }
  }
  test::load_dots({});
}

TEST_F(bar_fixture, AboutBoxShowsTheNewsLineOnlyWithNews) {
  test::fixed_fonts fonts;
  img::image picture = test::blank_canvas(320, 240);
  bar.about_box(picture, 0);
  EXPECT_EQ(fonts.engine->drawn, (std::vector<std::u16string>{u"Velkaro 64 1.2.3"}));
  news_text = "News \xc3\xa9";
  fonts.engine->drawn.clear();
  bar.about_box(picture, 1);
  EXPECT_EQ(fonts.engine->drawn,
            (std::vector<std::u16string>{u"Velkaro 64 1.2.3", u"News \u00e9"}));
}

TEST_F(bar_fixture, NewsItem) {
  news_text = "Version 2 is out";
  news_link = "https://example.com/news";
  ui::mouse_handler* item = bar.hit_test({600, 205}, {600, 400}, {1200, 400});
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->cursor({}), ui::cursor_handle(platform::cursor_shape::hand));
  item->click(ui::left_button, {}, true);
  item->click(ui::right_button, {}, false);
  EXPECT_TRUE(opened.empty());
  item->click(ui::left_button, {}, false);
  EXPECT_EQ(opened, (std::vector<std::string>{news_link}));
  // A title without a link opens nothing.
  news_link.clear();
  item->click(ui::left_button, {}, false);
  EXPECT_EQ(opened.size(), 1u);
  // The band is -4 .. +32 rows and +-160 columns around the centre.
  EXPECT_EQ(bar.hit_test({600, 195}, {600, 400}, {1200, 400}), nullptr);
  EXPECT_NE(bar.hit_test({600, 196}, {600, 400}, {1200, 400}), nullptr);
  EXPECT_EQ(bar.hit_test({600, 232}, {600, 400}, {1200, 400}), nullptr);
  EXPECT_EQ(bar.hit_test({439, 210}, {600, 400}, {1200, 400}), nullptr);
  EXPECT_NE(bar.hit_test({440, 210}, {600, 400}, {1200, 400}), nullptr);
  EXPECT_EQ(bar.hit_test({760, 210}, {600, 400}, {1200, 400}), nullptr);
  // Without news there is no line to hit.
  news_text.clear();
  EXPECT_EQ(bar.hit_test({600, 205}, {600, 400}, {1200, 400}), nullptr);
}

TEST_F(bar_fixture, AboutBoxDrawsTheLogoAboveTheCentre) {
  test::load_dots({"velkaro_logo_64.tga"});
  img::image picture = test::blank_canvas(320, 240);
  bar.about_box(picture, 0);
  EXPECT_EQ(dots(picture, 10), (std::vector<ui::point>{{160, 120 - 79}}));
}

}  // namespace
}  // namespace vkr
