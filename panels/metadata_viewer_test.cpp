// The metadata viewer: placement from fractions, hit zones, the move, size and scroll drags,
// the wheel and the fits, the copy menu's texts, and when there is no list.
#include "panels/metadata_viewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "color/text_render.h"
#include "foundation/text.h"
#include "shell/ui/ui_test_kit.h"
#include "state/stack_test_support.h"

namespace {

using panel::metadata_map;
using panel::metadata_viewer;
using vkr::state;

// A viewer over a list the test owns, its view area 700 high, copies kept.
struct fixture {
  // Checks the viewer through its public methods, with the state, list, view height and clipboard
  // in the test's hands. Most tests give the viewer a canvas first, as its geometry depends on it,
  // then act on points taken from panel_rect and read the outcome from the state, the scroll
  // offset or the copied texts. Mouse actions call the handlers directly, without a window. The
  // last test leaves out the fixture to run the viewer's own list source.
  state s;
  metadata_map list;
  bool has_list = true;
  int view = 700;
  std::vector<std::string> copied;
  // Declared last, as its callbacks read the fields above; it is also destroyed first. They read
  // at call time, so a test can change view or list midway.
  metadata_viewer mv{s, [this] { return view; },
                     [this]() -> const metadata_map* { return has_list ? &list : nullptr; },
                     [this](const std::string& t) { copied.push_back(t); }};
  // A hidden viewer answers no hit test and paints nothing, so it is shown from the start.
  fixture() { s.set_metadata_view(true); }
  // hit_test is used here just to record the canvas size; the point lies outside the panel, so no
  // row is hovered.
  void canvas(int w, int h) { mv.hit_test({-1, -1}, {0, 0}, {w, h}); }
  // Starting at 100 keeps the numbers at three digits, so the map's string order is also the
  // numeric order for the 40 entries used here.
  void fill(int n) {
    for (int i = 0; i < n; ++i) list["key" + std::to_string(100 + i)] = "v" + std::to_string(i);
  }
  // The press point goes in twice because the scroll handler takes it at creation, while the move
  // and size handlers take it from begin. A cancel comes after a real move, so there is something
  // to undo.
  void drag(ui::point from, ui::point to, bool cancel = false) {
    auto d = mv.create_drag_handler(ui::left_button, from);
    ASSERT_TRUE(d);
    d->begin(from);
    d->move(to);
    if (cancel)
      d->cancel();
    else
      d->end(to);
  }
};

TEST(MetadataViewer, PlacesByFractionsOfTheFreeRoomAndFitsTheCanvas) {
  fixture f;
  ASSERT_TRUE(f.s.infobar_visible());
  // Relies on the state's starting values, 512 by 512 at fractions 0.1 and 0.9. The vertical room
  // comes from the view height of 700, not from the canvas height.
  f.canvas(1000, 900);
  // 0.1 x 488 = 48.8 and 0.9 x (700 - 17 - 512) = 153.9.
  EXPECT_EQ(f.mv.panel_rect(), (math::rect{49, 154, 561, 666}));
  f.s.toggle_infobar();
  EXPECT_EQ(f.mv.panel_rect().y0, 169);  // 0.9 x 188 = 169.2

  // A canvas narrower than the panel shrinks it, never below 128.
  f.canvas(300, 900);
  EXPECT_EQ(f.s.metadata_width(), 300);
  // The panel is as wide as the canvas, so the room is 0 and the fraction 0.1 has no effect.
  EXPECT_EQ(f.mv.panel_rect().x0, 0);
  // take_canvas asks for 100, but the state holds its minimum, so the panel ends up larger than
  // the canvas.
  f.canvas(100, 100);
  EXPECT_EQ(f.s.metadata_width(), 128);
  EXPECT_EQ(f.s.metadata_height(), 128);
}

TEST(MetadataViewer, ZonesCursorsAndTooltips) {
  fixture f;
  f.canvas(1000, 900);
  const math::rect r = f.mv.panel_rect();  // 49, 154 .. 561, 666
  struct row {
    ui::point p;
    int kind, dx, dy;
    std::u16string tip;
    int cursor;  // -1: the arrow
  };
  // The expected tips are the string keys themselves, which translate gives back here.
  const std::u16string move = u"metadata_viewer.hint_move";
  const std::u16string size1 = u"metadata_viewer.hint_size_1";
  const std::u16string size2 = u"metadata_viewer.hint_size_2";
  // The points cover each border, the four corners and both sides of the title strip's limits:
  // r.y0 + 3 is its first row and r.y0 + 19 the first one below it.
  const std::vector<row> rows = {
      {{r.x0 + 100, r.y0 + 1}, 2, 0, -1, size1, 4},   // upper two rows of the top border resize
      {{r.x0 + 100, r.y0 + 3}, 1, 0, -1, move, -1},   // the next two move
      {{r.x0 + 100, r.y0 + 10}, 1, 0, 0, move, -1},
      {{r.x0 + 100, r.y0 + 19}, 0, 0, 0, u"", -1},
      {{r.x0 + 2, r.y0 + 100}, 2, -1, 0, size1, 3},
      {{r.x1 - 1, r.y0 + 100}, 2, 1, 0, size2, 3},
      {{r.x0 + 100, r.y1 - 2}, 2, 0, 1, size2, 4},
      {{r.x0 + 1, r.y0 + 1}, 2, -1, -1, size1, 5},
      {{r.x1 - 1, r.y1 - 1}, 2, 1, 1, size2, 5},
      {{r.x1 - 2, r.y0 + 2}, 2, 1, -1, size2, 6},
      {{r.x0 + 2, r.y1 - 2}, 2, -1, 1, size2, 6},
  };
  for (const row& c : rows) {
    // The coordinates go into each message because the rows share these checks, and a failure
    // would not show which point it was.
    const auto z = f.mv.zone_at(c.p);
    EXPECT_EQ(z.kind, c.kind) << c.p.x << "," << c.p.y;
    EXPECT_EQ(z.dx, c.dx) << c.p.x << "," << c.p.y;
    EXPECT_EQ(z.dy, c.dy) << c.p.x << "," << c.p.y;
    EXPECT_EQ(f.mv.tooltip(c.p), c.tip) << c.p.x << "," << c.p.y;
    const auto shape = f.mv.cursor(c.p);
    if (c.cursor < 0)
      EXPECT_FALSE(shape);
    else
      EXPECT_EQ(shape, vkr::platform::cursor_from_number(c.cursor));
  }
}

TEST(MetadataViewer, HitTestAnswersInsideOnlyAndTheCloseButtonHides) {
  fixture f;
  const ui::point size{1000, 900};
  f.canvas(1000, 900);
  const math::rect r = f.mv.panel_rect();
  EXPECT_EQ(f.mv.hit_test({r.x0 + 50, r.y0 + 50}, {0, 0}, size), &f.mv);
  EXPECT_EQ(f.mv.hit_test({r.x0 - 1, r.y0 + 50}, {0, 0}, size), nullptr);
  // 10 left of and 9 below the top right corner, the offsets given to the button. The point is
  // also in the title strip, so this shows that the button is asked before the panel.
  ui::mouse_handler* close = f.mv.hit_test({r.x1 - 10, r.y0 + 9}, {0, 0}, size);
  ASSERT_NE(close, nullptr);
  ASSERT_NE(close, &f.mv);
  ASSERT_EQ(close->press(ui::left_button, {r.x1 - 10, r.y0 + 9}, false), ui::press_drag);
  auto d = close->create_drag_handler(ui::left_button, {r.x1 - 10, r.y0 + 9});
  d->begin({r.x1 - 10, r.y0 + 9});
  // Releasing on the button is what runs its action, which hides the viewer through the state.
  d->end({r.x1 - 10, r.y0 + 9});
  EXPECT_FALSE(f.s.metadata_visible());
  // The same point answered with the viewer above, so visibility is what changed the result.
  EXPECT_EQ(f.mv.hit_test({r.x0 + 50, r.y0 + 50}, {0, 0}, size), nullptr);
}

TEST(MetadataViewer, MoveDragStopsAtTheEdgesAndCancelReturns) {
  fixture f;
  f.canvas(1000, 900);
  const math::rect r = f.mv.panel_rect();
  const ui::point title{r.x0 + 100, r.y0 + 10};
  f.drag(title, {title.x + 5000, title.y});
  EXPECT_DOUBLE_EQ(f.s.metadata_pos().x, 1.0);
  // Fraction 1 puts the left edge at the full room of 488, and 488 + 512 = 1000.
  EXPECT_EQ(f.mv.panel_rect().x1, 1000);
  // The panel has moved, so the press point is taken from its new place; the old one would miss
  // the title strip.
  f.drag({f.mv.panel_rect().x0 + 100, title.y}, {-5000, title.y - 5000});
  EXPECT_EQ(f.s.metadata_pos().x, 0.0);
  EXPECT_EQ(f.s.metadata_pos().y, 0.0);
  const auto before = f.s.metadata_pos();
  // The panel now stands at 0, 0, so this point is in the title strip. Cancel hands the corner 0,
  // 0 back to move_to, which gives exactly the old fractions.
  f.drag({100, 10}, {400, 100}, true);
  EXPECT_EQ(f.s.metadata_pos(), before);
}

TEST(MetadataViewer, SizeDragFromTheLeftBorderMovesTheEdgeAndEscapeKeepsTheCorner) {
  fixture f;
  // A width of 200 leaves 800 of room, so the fraction 0.5 gives the left edge at 400.
  f.s.set_metadata_width(200);
  f.s.set_metadata_pos({0.5, 0.0});
  f.canvas(1000, 900);
  const math::rect r = f.mv.panel_rect();  // 400 .. 600
  ASSERT_EQ(r.x0, 400);
  // The pull is 30 pixels inward: the width falls by 30 and the left edge moves right by 30, so
  // the right edge stays at 600.
  f.drag({r.x0 + 1, r.y0 + 100}, {r.x0 + 31, r.y0 + 100});
  EXPECT_EQ(f.s.metadata_width(), 170);
  EXPECT_EQ(f.mv.panel_rect().x0, 430);
  EXPECT_EQ(f.mv.panel_rect().x1, 600);

  // Past the minimum the width stays at 128 while the corner follows the mouse.
  f.drag({431, r.y0 + 100}, {531, r.y0 + 100});
  EXPECT_EQ(f.s.metadata_width(), 128);
  EXPECT_EQ(f.mv.panel_rect().x0, 530);

  // Escape restores the size, not the corner.
  const math::rect now = f.mv.panel_rect();
  // The pull asks for 100 more in width and 50 more in height before the cancel, so both sizes
  // have to come back.
  f.drag({now.x1 - 1, now.y1 - 1}, {now.x1 + 99, now.y1 + 49}, true);
  EXPECT_EQ(f.s.metadata_width(), 128);
  EXPECT_EQ(f.s.metadata_height(), 512);
}

TEST(MetadataViewer, WheelThumbDragAndHeightFit) {
  fixture f;
  f.fill(40);
  f.canvas(1000, 900);
  // 29 rows show in 512 pixels; the wheel stops at 40 - 29.
  for (int i = 0; i < 5; ++i) f.mv.wheel({0, 0}, -120, 1);
  // Each step of 120 is 120 / 30 = 4 rows, so five would reach 20 without the limit.
  EXPECT_EQ(f.mv.scroll_offset(), 11);
  f.mv.wheel({0, 0}, 120, 1);
  EXPECT_EQ(f.mv.scroll_offset(), 7);
  // 360 is 12 rows, more than the 7 left above, so the offset stops at 0.
  f.mv.wheel({0, 0}, 360, 1);
  EXPECT_EQ(f.mv.scroll_offset(), 0);

  // The thumb spans 29 of 40 rows of the 474-pixel track: a drag of the full track scrolls
  // all 40 rows and stops at 11; cancel returns to 0.
  const math::rect r = f.mv.panel_rect();
  const ui::point thumb{r.x1 - 14, r.y0 + 40};
  ASSERT_TRUE(f.mv.create_drag_handler(ui::left_button, thumb));
  // At offset 0 the thumb ends at 29 + 343 = 372 below the panel's top, and this point is 502
  // below it, on the bare track.
  EXPECT_FALSE(f.mv.create_drag_handler(ui::left_button, {thumb.x, r.y1 - 10}));
  f.drag(thumb, {thumb.x, thumb.y + 120});
  EXPECT_EQ(f.mv.scroll_offset(), 10);  // 40 x 120 / 474
  // At offset 10 the thumb runs from about 147 to 491 below the panel's top, so 200 still grabs
  // it.
  f.drag({thumb.x, r.y0 + 200}, {thumb.x, r.y0 + 5000});
  EXPECT_EQ(f.mv.scroll_offset(), 11);
  // This drag began at offset 11, so the cancel returns there after the move had gone to 0.
  f.drag({thumb.x, r.y0 + 200}, {thumb.x, r.y0 - 5000}, true);
  EXPECT_EQ(f.mv.scroll_offset(), 11);

  // A double click on the bottom border fits the height and keeps the top-left corner.
  f.view = 2000;
  f.s.set_metadata_pos({0.1, 0.1});
  f.canvas(1000, 2000);
  const math::rect tall = f.mv.panel_rect();
  f.mv.click(ui::left_button, {tall.x0 + 100, tall.y1 - 2}, true);
  // 40 rows x 16 + 36.
  EXPECT_EQ(f.s.metadata_height(), 676);
  EXPECT_EQ(f.mv.scroll_offset(), 0);
  EXPECT_EQ(f.mv.panel_rect().x0, tall.x0);
  EXPECT_EQ(f.mv.panel_rect().y0, tall.y0);
}

TEST(MetadataViewer, WidthFitMeasuresNamesAndValuesAndKeepsTheCorner) {
  fixture f;
  f.list["name"] = "a longer value";
  f.s.set_metadata_pos({0.0, 0.0});
  f.canvas(1000, 900);
  // Measured here with the style the viewer uses, so the expected width does not depend on the
  // font.
  const int nw = text::measure_styled_text(u"name", 0, "panel.text").width;
  const int vw = text::measure_styled_text(u"a longer value", 0, "panel.text").width;
  const int fit = 2 * std::max(nw + 4, vw + 8) + 12;
  EXPECT_EQ(f.mv.fit_width(), fit);
  const math::rect r = f.mv.panel_rect();
  f.mv.click(ui::left_button, {r.x1 - 2, r.y1 - 2}, true);  // the corner fits both
  // The state's minimum of 128 applies to a fit as well. One row asks for 16 + 36 = 52 and so ends
  // at 128.
  EXPECT_EQ(f.s.metadata_width(), std::max(fit + 16, 128));
  EXPECT_EQ(f.s.metadata_height(), std::max(16 + 36, 128));
  EXPECT_EQ(f.mv.panel_rect().x0, 0);
  EXPECT_EQ(f.mv.panel_rect().y0, 0);

  // On the left border a double click fits nothing.
  f.s.set_metadata_width(400);
  // The point is in the left border's strip, where dx is -1, and click fits the width only for dx
  // 1.
  f.mv.click(ui::left_button, {f.mv.panel_rect().x0 + 1, r.y0 + 60}, true);
  EXPECT_EQ(f.s.metadata_width(), 400);
}

TEST(MetadataViewer, CopyMenuTextsInEveryForm) {
  test::menu_script menu;
  fixture f;
  f.list["a"] = "1";
  f.list["b"] = "say \"hi\", x=y";
  f.canvas(1000, 900);
  const math::rect r = f.mv.panel_rect();
  // The rows start 28 below the panel's top, so 30 is row (30 - 28) / 16 = 0. The map sorts by
  // name, which makes that entry a.
  const ui::point first_row{r.x0 + 20, r.y0 + 30};
  struct row {
    std::u16string caption;
    ui::point at;
    std::string text;
  };
  const ui::point second_row{first_row.x, first_row.y + 16};
  // The single-entry forms depend on the clicked row; the copy-all forms give the whole list
  // whichever row was clicked, with a line end after the last entry too.
  const std::vector<row> rows = {
      {u"metadata_viewer.copy_name", first_row, "a"},
      {u"metadata_viewer.copy_value", second_row, "say \"hi\", x=y"},
      {u"metadata_viewer.copy_name_eq_value", second_row, "b=say \"hi\", x=y"},
      {u"metadata_viewer.copy_all_names", first_row, "a\r\nb\r\n"},
      {u"metadata_viewer.copy_all_values", first_row, "1\r\nsay \"hi\", x=y\r\n"},
      {u"metadata_viewer.copy_all_as_name_eq_value", first_row, "a=1\r\nb=say \"hi\", x=y\r\n"},
      {u"metadata_viewer.copy_all_as_name_comma_value", first_row,
       "\"a\",\"1\"\r\n\"b\",\"say \"hi\", x=y\"\r\n"},
  };
  for (const row& c : rows) {
    // Emptied for each form, so that a size of 1 shows that one choice copies exactly once.
    f.copied.clear();
    menu->choose = c.caption;
    f.mv.click(ui::right_button, c.at, false);
    ASSERT_EQ(f.copied.size(), 1u) << utf16_to_utf8(c.caption);
    EXPECT_EQ(f.copied[0], c.text) << utf16_to_utf8(c.caption);
  }

  // Below the last row only the copy-all items are enabled; dismissing copies nothing.
  f.copied.clear();
  menu->choose = u"";
  // 48 further down is row 50 / 16 = 3, past the two entries but still in the row area, so the
  // menu opens.
  f.mv.click(ui::right_button, {first_row.x, first_row.y + 48}, false);
  const auto& shown = menu->last();
  // Three items for one entry, the separator and four for the whole list.
  ASSERT_EQ(shown.size(), 8u);
  for (int i : {0, 1, 2}) EXPECT_FALSE(shown[i].enabled);
  EXPECT_TRUE(shown[3].separator());
  for (int i : {4, 5, 6, 7}) EXPECT_TRUE(shown[i].enabled);
  EXPECT_TRUE(f.copied.empty());

  // No menu outside the row area or without entries.
  const std::size_t menus = menu->shown.size();
  // 14 from the right edge is the thumb's column, which the row area leaves out by ending 20 from
  // that edge.
  f.mv.click(ui::right_button, {r.x1 - 14, first_row.y}, false);
  f.list.clear();
  f.mv.click(ui::right_button, first_row, false);
  EXPECT_EQ(menu->shown.size(), menus);
}

TEST(MetadataViewer, PaintsFrameListAndThumb) {
  fixture f;
  f.fill(40);
  img::image canvas("BGRA", 8, 1000, 900);
  canvas.fill_bgra(0, 0, 0, 255);
  // No hit test comes first: paint has to take the size from the canvas itself.
  f.mv.paint(canvas, {500, 700});
  const math::rect r = f.mv.panel_rect();
  EXPECT_EQ(test::pixel(canvas, r.x0, r.y0), (lib::color{255, 29, 68, 94}));
  EXPECT_EQ(test::pixel(canvas, r.x0 + 3, r.y0 + 100), (lib::color{255, 8, 32, 51}));
  EXPECT_EQ(test::pixel(canvas, r.x0 + 7, r.y0 + 100), (lib::color{255, 13, 43, 63}));
  // The thumb starts 1 below the column's top at 28, and its outermost row is the frame colour.
  EXPECT_EQ(test::pixel(canvas, r.x1 - 14, r.y0 + 29), (lib::color{255, 17, 55, 81}));  // thumb top
  EXPECT_EQ(test::pixel(canvas, r.x1 - 14, r.y0 + 40), (lib::color{255, 12, 41, 64}));
  // 492 below the panel's top, past the thumb's end near 372, so the list's fill shows.
  EXPECT_EQ(test::pixel(canvas, r.x1 - 14, r.y1 - 20), (lib::color{255, 7, 29, 46}));  // below it
  // 700 from the left edge is beyond the panel's width of 512; the canvas keeps its black.
  EXPECT_EQ(test::pixel(canvas, r.x0 + 700, r.y0 + 100), (lib::color{255, 0, 0, 0}));

  // Hidden, nothing is painted.
  img::image blank("BGRA", 8, 1000, 900);
  blank.fill_bgra(0, 0, 0, 255);
  f.s.set_metadata_view(false);
  f.mv.paint(blank, {500, 700});
  EXPECT_EQ(test::pixel(blank, r.x0, r.y0), (lib::color{255, 0, 0, 0}));
}

TEST(MetadataViewer, NoListWithoutOneSelectedPictureLayer) {
  state s;
  state_testing::fill(s, 2);
  // No source is given, so the default one is under test. fit_width serves as the probe, as it is
  // 0 when there is no list.
  metadata_viewer mv{s};
  s.set_metadata_view(true);
  mv.hit_test({0, 0}, {0, 0}, {1000, 900});
  EXPECT_EQ(mv.fit_width(), 0);
  s.select_layer(0);
  // With a second layer selected there is no single picture to describe, so there is no list.
  s.toggle_layer_selected(1);
  EXPECT_EQ(mv.fit_width(), 0);
  // One of the kinds that kind_has_metadata turns down.
  s.layer_at(0).kind = track_info::st_text;
  s.select_layer(0);
  EXPECT_EQ(mv.fit_width(), 0);
  // wheel returns early without a list, so the offset stays as it was.
  mv.wheel({0, 0}, -120, 1);
  EXPECT_EQ(mv.scroll_offset(), 0);
}

}  // namespace
