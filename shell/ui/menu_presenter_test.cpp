/*
 * Drives the drawn menus with made-up events and checks which command id comes back, which popups
 * are open, where they lie and what is painted. Tracking a menu blocks, so a test first queues
 * steps on a scripted host. The presenter then asks that host for its modal loop, and each pass of
 * the loop runs one step, which sends events or inspects the open menu. Fixtures build on one
 * another: a small popup with a submenu, the same popup under a bar, and helpers that walk menus
 * taller than the window. The last test leaves the script aside and runs a real window, loop and
 * presenter on a private display, with input from xdotool.
 */
#include "shell/ui/menu_presenter.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color/draw.h"
#include "commands/main_menu.h"
#include "commands/sdl_keys.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/presenter.h"
#include "platform/shell.h"
#include "platform/test_kits/private_display.h"
#include "platform/window.h"
#include "sources/video_input_context.h"

namespace {

using ui::drawn_menus;
using ui::point;
using vkr::menu;
using vkr::menu_ptr;
using vkr::platform::window_event;
using kind = window_event::kind;
namespace flags = vkr::menu_flags;

// The other mouse helpers start from this event and then overwrite its type, so the position is
// filled in here alone.
window_event move(int x, int y) {
  window_event e;
  e.type = kind::mouse_move;
  e.x = x;
  e.y = y;
  return e;
}
window_event button(kind type, int b, int x, int y) {
  window_event e = move(x, y);
  e.type = type;
  e.button = b;
  return e;
}
// With no code given, the key code is derived from the scancode by setting SDL's scancode bit. For
// Return that is not SDL's own '\r' code, so the named keys in these tests are told apart by their
// scancode.
window_event key(SDL_Scancode scancode, SDL_Keycode code = 0, unsigned modifiers = 0) {
  window_event e;
  e.type = kind::key_down;
  e.scancode = scancode;
  e.key = code ? code : SDL_SCANCODE_TO_KEYCODE(scancode);
  e.modifiers = modifiers;
  return e;
}
// Takes lower-case letters only: the scancode is counted from SDL_SCANCODE_A, so 'c' gives A + 2.
// The character itself becomes the key code, which keeps it from being derived from the scancode.
window_event letter(char c, unsigned modifiers = 0) {
  return key(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a')), c, modifiers);
}

// Halves round towards zero, and the point lies inside any rectangle with some area on the canvas:
// 100 to 180 gives 140. An empty rectangle at the origin gives {0, 0}, so callers must know that
// what they aim at is there.
point centre(const math::rect& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; }

// A window whose loop runs a script: every pass of the modal loop runs the next step, then
// paints when asked to, as the idle tick would. A script that runs out ends the loop as a
// quit does.
struct scripted_host : ui::menu_host {
  point size{640, 480};
  point pointer{100, 100};
  std::vector<std::function<void()>> script;
  // The index of the next step to run. It keeps its value after a menu closes, so a test that
  // tracks again has to clear the script and set this back to 0 together, or the new steps would
  // be skipped.
  std::size_t next = 0;
  drawn_menus* presenter = nullptr;
  img::image canvas{"BGRAZ", 8, 640, 480};
  bool painting = false;
  std::vector<int> commands;
  std::vector<menu*> inits;
  std::function<void(menu&)> on_init;
  std::vector<ui::cursor_handle> cursors;
  bool bound = false;
  // Time stands still unless a step moves it on, so scrolling that depends on the clock happens
  // exactly when a test wants it.
  std::uint64_t clock = 1000;

  point client_size() override { return size; }
  point cursor_client_point() override { return pointer; }
  // done() is asked before every step, so steps queued behind the one that closes the menu never
  // run. That is why tests compare next with script.size(): equality shows that no step closed the
  // menu too early. The index moves on before the step is called, and painting follows the step,
  // so a step sees the canvas as the step before it left it.
  bool run_modal(const std::function<bool()>& done) override {
    while (!done()) {
      if (next >= script.size()) return false;
      script[next++]();
      if (painting) presenter->paint(canvas);
    }
    return true;
  }
  void set_cursor(ui::cursor_handle shape) override { cursors.push_back(shape); }
  // The popup is recorded before on_init may change it, so inits lists the popups in the order
  // they opened, with one entry for each opening.
  void init_menu_popup(menu& popup) override {
    inits.push_back(&popup);
    if (on_init) on_init(popup);
  }
  void menu_command(int id) override { commands.push_back(id); }
  bool key_bound(const window_event&) override { return bound; }
  std::uint64_t milliseconds() override { return clock; }

  // Steps of the script.
  void send(window_event e) {
    // The event is copied into the step, so a temporary may be passed. The answer of handle_event
    // is dropped; a test that needs it calls the presenter from a check step.
    script.push_back([this, e] { presenter->handle_event(e); });
  }
  void send_to_item(kind type, int b, std::size_t level, std::size_t position) {
    // The rectangle is looked up when the step runs, not when it is queued: at queueing time the
    // menu is not open yet and has no layout. The level must be open by then.
    script.push_back([this, type, b, level, position] {
      const point p = centre(presenter->item_rect(level, position));
      presenter->handle_event(type == kind::mouse_move ? move(p.x, p.y)
                                                       : button(type, b, p.x, p.y));
    });
  }
  // The move comes first because a release chooses only after the pointer has moved or pressed in
  // the menu. It takes three steps of the script.
  void click_item(std::size_t level, std::size_t position, int b = ui::left_button) {
    send_to_item(kind::mouse_move, b, level, position);
    send_to_item(kind::button_down, b, level, position);
    send_to_item(kind::button_up, b, level, position);
  }
  void check(std::function<void()> f) { script.push_back(std::move(f)); }
};

struct menu_fixture : ::testing::Test {
  scripted_host host;
  drawn_menus presenter{host};
  menu_ptr popup = std::make_shared<menu>();
  menu_ptr sub = std::make_shared<menu>();

  // Positions and ids differ, and tests use both. Positions run 0 Open, 1 separator, 2 Save, 3
  // Show (disabled), 4 Recent, 5 Exit, with the ids 1, none, 2, 3, none, 4. So clicking position 5
  // answers id 4, while Save and Show happen to have an id equal to their position.
  menu_fixture() {
    host.presenter = &presenter;
    popup->append_item(1, u"&Open\tCtrl+O");
    popup->append_separator();
    popup->append_item(2, u"&Save");
    popup->append_item(3, u"S&how", false);
    popup->append_submenu(sub, u"&Recent");
    popup->append_item(4, u"Exit");
    sub->append_item(10, u"one.exr");
    sub->append_item(11, u"two.exr");
  }
  int track(unsigned f = 0) { return presenter.track(*popup, {100, 100}, f); }
};

// The mnemonic is an index into the label, not into the source text. In "E&xit" the x stands at 2
// but is expected at 1, because the ampersand is gone. In "&&&Open" the first pair becomes one
// literal ampersand at 0 and the third marks the O, now at 1. An ampersand with nothing after it,
// or only the tab, disappears and marks nothing.
TEST(menu_caption, mnemonics_ampersands_and_shortcuts) {
  const struct {
    std::u16string text, label;
    std::size_t mnemonic;
    std::u16string shortcut;
  } cases[] = {
      {u"&File", u"File", 0, u""},
      {u"E&xit", u"Exit", 1, u""},
      {u"Save\tCtrl+S", u"Save", std::u16string::npos, u"Ctrl+S"},
      {u"&Save\tCtrl+S", u"Save", 0, u"Ctrl+S"},
      {u"Fish && Chips", u"Fish & Chips", std::u16string::npos, u""},
      {u"&&&Open", u"&Open", 1, u""},
      {u"&A &B", u"A B", 0, u""},  // the first marked character counts
      {u"Trailing&", u"Trailing", std::u16string::npos, u""},
      {u"Cut&\tX", u"Cut", std::u16string::npos, u"X"},
      {u"", u"", std::u16string::npos, u""},
  };
  for (const auto& c : cases) {
    const ui::menu_caption got = ui::parse_menu_caption(c.text);
    EXPECT_EQ(got.label, c.label);
    EXPECT_EQ(got.mnemonic, c.mnemonic);
    EXPECT_EQ(got.shortcut, c.shortcut);
  }
}

// Three menus are tracked one after the other. The first ends by a choice, the second by a press
// outside and the third by Escape, and the last two must answer 0.
TEST_F(menu_fixture, the_mouse_chooses_an_item_and_nothing_else_does) {
  host.click_item(0, 2);
  EXPECT_EQ(track(), 2);
  EXPECT_FALSE(presenter.tracking());
  EXPECT_EQ(presenter.open_levels(), 0u);
  EXPECT_EQ(host.inits, std::vector<menu*>{popup.get()});
  ASSERT_FALSE(host.cursors.empty());
  EXPECT_FALSE(host.cursors.back().has_value());  // the arrow

  // Disabled items and separators keep the menu open; a press outside dismisses it.
  host.script.clear();
  host.next = 0;
  host.click_item(0, 3);
  host.click_item(0, 1);
  host.check([&] { EXPECT_TRUE(presenter.tracking()); });
  // The popup has its corner at {100, 100}, so {5, 5} is clear of it. This is the last of eight
  // steps; that all of them ran shows that neither of the clicks before it closed the menu.
  host.send(button(kind::button_down, ui::left_button, 5, 5));
  EXPECT_EQ(track(), 0);
  EXPECT_EQ(host.next, host.script.size());

  // At the cursor, dismissed with Escape.
  host.script.clear();
  host.next = 0;
  // Differs from the {100, 100} that track() uses, so the box can only match if the popup was
  // placed from the host's cursor.
  host.pointer = {33, 44};
  host.check([&] {
    EXPECT_EQ(presenter.popup_rect(0).x0, 33);
    EXPECT_EQ(presenter.popup_rect(0).y0, 44);
  });
  host.send(key(SDL_SCANCODE_ESCAPE));
  EXPECT_EQ(ui::show_menu_at_cursor(*popup, presenter, 0), 0);
  EXPECT_EQ(host.next, host.script.size());
}

TEST_F(menu_fixture, which_releases_choose) {
  // The release of the press that opened a context menu, where it opened, chooses nothing;
  // the right button chooses only when asked.
  const struct {
    int button;
    unsigned flags;
    bool moved;
    int expected;
  } cases[] = {
      {ui::left_button, 0, true, 2},
      {ui::left_button, 0, false, 0},
      {ui::right_button, flags::right_button, true, 2},
      {ui::right_button, flags::right_button, false, 0},
      {ui::right_button, 0, true, 0},
      {ui::middle_button, flags::right_button, true, 0},
  };
  for (const auto& c : cases) {
    host.script.clear();
    host.next = 0;
    host.pointer = {100, 100};
    // The release arrives with no move or press before it. Away from the opening point it counts
    // as having moved, as when a button is held and dragged onto an item; at the opening point it
    // does not.
    host.check([&, c] {
      // The menu opened with its corner at the pointer: the item under it is the first.
      const point p = c.moved ? centre(presenter.item_rect(0, 2)) : point{100, 100};
      presenter.handle_event(button(kind::button_up, c.button, p.x, p.y));
    });
    // Closes the menu in the cases where the release chose nothing. Where it did choose, the loop
    // is over and this step stays unused, so the number of steps run is not checked here.
    host.send(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(presenter.track(*popup, {100, 100}, c.flags), c.expected)
        << c.button << " " << c.flags << " " << c.moved;
  }
}

// Each row is a key sequence sent to a freshly opened menu. Two Downs go from nothing to position
// 0 and then past the separator to 2, which is Save. A third lands on the disabled Show, where
// Enter leaves the menu open and Escape is needed to end it. After 'r' and Left the highlight is
// still on Recent, so Down reaches Exit, id 4.
TEST_F(menu_fixture, keys_move_choose_and_dismiss) {
  const struct {
    std::vector<window_event> keys;
    int expected;
  } cases[] = {
      {{key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)}, 1},
      // The separator is skipped; the disabled item is passed over by Enter.
      {{key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)}, 2},
      {{key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN),
        key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_ESCAPE)},
       0},
      // Up from nothing is the last item; Down from the last wraps to the first.
      {{key(SDL_SCANCODE_UP), key(SDL_SCANCODE_RETURN)}, 4},
      {{key(SDL_SCANCODE_END), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)}, 1},
      {{key(SDL_SCANCODE_END), key(SDL_SCANCODE_HOME), key(SDL_SCANCODE_RETURN)}, 1},
      {{key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_ESCAPE)}, 0},  // nothing highlighted
      {{key(SDL_SCANCODE_ESCAPE)}, 0},
      // Mnemonics: the marked letter, else the first; a disabled item is only highlighted.
      {{letter('s')}, 2},
      {{letter('e')}, 4},
      {{letter('h'), key(SDL_SCANCODE_ESCAPE)}, 0},
      {{letter('h'), key(SDL_SCANCODE_UP), key(SDL_SCANCODE_RETURN)}, 2},
      {{letter('o', vkr::platform::mod_alt)}, 1},
      {{letter('o', vkr::platform::mod_ctrl), key(SDL_SCANCODE_ESCAPE)}, 0},
      // Into the submenu by its letter or by Right, out of it by Left or Escape.
      {{letter('r'), key(SDL_SCANCODE_RETURN)}, 10},
      {{letter('r'), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)}, 11},
      {{letter('r'), key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)}, 4},
      {{letter('r'), key(SDL_SCANCODE_ESCAPE), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)},
       10},
  };
  for (const auto& c : cases) {
    host.script.clear();
    host.next = 0;
    for (const window_event& e : c.keys) host.send(e);
    EXPECT_EQ(track(), c.expected) << "case " << (&c - cases);
    // All keys must have been used up. For Ctrl+O followed by Escape this shows that Ctrl+O left
    // the menu open, and did not close it with an answer of 0.
    EXPECT_EQ(host.next, host.script.size()) << "case " << (&c - cases);
  }
}

// A letter with a single match chooses at once, but one that fits several items only moves the
// highlight to the next of them and wraps. Here 'a' goes 0, 2, 0, passing over Beta at 1, and
// Return then takes id 1.
TEST_F(menu_fixture, letters_shared_by_several_items_step_through_them) {
  menu m;
  m.append_item(1, u"Alpha");
  m.append_item(2, u"Beta");
  m.append_item(3, u"Also");
  host.send(letter('a'));
  host.check([&] { EXPECT_EQ(presenter.highlighted(0), 0); });
  host.send(letter('a'));
  host.check([&] { EXPECT_EQ(presenter.highlighted(0), 2); });
  host.send(letter('a'));
  host.check([&] { EXPECT_EQ(presenter.highlighted(0), 0); });
  host.send(key(SDL_SCANCODE_RETURN));
  EXPECT_EQ(presenter.track(m, {0, 0}, 0), 1);
}

TEST_F(menu_fixture, submenus_open_on_hover_beside_their_item) {
  host.send_to_item(kind::mouse_move, 0, 0, 4);
  // An ASSERT inside a step returns from that lambda only. It guards the lines below it, while the
  // script and the rest of the test go on.
  host.check([&] {
    ASSERT_EQ(presenter.open_levels(), 2u);
    const math::rect parent = presenter.popup_rect(0), child = presenter.popup_rect(1);
    // The submenu overlaps its parent by one border, and its top is raised by the same amount so
    // that its first row lines up with the parent item. With the popup at y 100, Recent starts at
    // 100 + 2 + 20 + 7 + 20 + 20 = 169 and the submenu box at 167, which puts its own first item
    // at 169 again.
    EXPECT_EQ(child.x0, parent.x1 - drawn_menus::popup_border);
    EXPECT_EQ(child.y0, presenter.item_rect(0, 4).y0 - drawn_menus::popup_border);
    EXPECT_EQ(presenter.highlighted(0), 4);
    EXPECT_EQ(presenter.highlighted(1), -1);
  });
  // Leaving for another item of the parent closes the submenu.
  host.send_to_item(kind::mouse_move, 0, 0, 5);
  host.check([&] { EXPECT_EQ(presenter.open_levels(), 1u); });
  host.send_to_item(kind::mouse_move, 0, 0, 4);
  host.click_item(1, 1);
  EXPECT_EQ(track(), 11);
  // The submenu is listed twice because moving to Exit closed it and moving back opened it anew.
  // Every opening notifies the owner, not just the first.
  EXPECT_EQ(host.inits, (std::vector<menu*>{popup.get(), sub.get(), sub.get()}));

  // Near the right edge the submenu opens on the left of its parent.
  host.script.clear();
  host.next = 0;
  host.inits.clear();
  host.send(letter('r'));
  host.check([&] {
    ASSERT_EQ(presenter.open_levels(), 2u);
    EXPECT_EQ(presenter.popup_rect(1).x1, presenter.popup_rect(0).x0 + drawn_menus::popup_border);
  });
  host.send(key(SDL_SCANCODE_ESCAPE));
  host.send(key(SDL_SCANCODE_ESCAPE));
  // Right-aligned at x 640, the popup touches the window's right edge, so there is no room for a
  // submenu beyond it. The two Escapes queued above close first the submenu and then the popup.
  EXPECT_EQ(presenter.track(*popup, {host.size.x, 0}, flags::right_align), 0);

  // Without notification the owner is not asked to bring the menus up to date.
  host.script.clear();
  host.next = 0;
  host.inits.clear();
  host.send(letter('r'));
  host.send(key(SDL_SCANCODE_RETURN));
  EXPECT_EQ(track(flags::no_notify), 10);
  EXPECT_TRUE(host.inits.empty());
}

TEST_F(menu_fixture, a_popup_lies_at_the_point_or_turns_where_it_does_not_fit) {
  // Opens the popup, notes its box from inside the loop and closes it with Escape. The box has to
  // be copied while the menu is open, since no level exists once tracking ends.
  const auto box_for = [&](point at, unsigned f) {
    math::rect box;
    host.script.clear();
    host.next = 0;
    host.check([&] { box = presenter.popup_rect(0); });
    host.send(key(SDL_SCANCODE_ESCAPE));
    presenter.track(*popup, at, f);
    return box;
  };
  const math::rect plain = box_for({100, 50}, 0);
  const int w = plain.x1 - plain.x0, h = plain.y1 - plain.y0;
  EXPECT_EQ(plain.x0, 100);
  EXPECT_EQ(plain.y0, 50);
  EXPECT_GE(w, drawn_menus::min_popup_width);
  // Five rows of 20, one separator of 7 and two borders of 2 make 111. The disabled item and the
  // submenu item take a full row like the others.
  EXPECT_EQ(h, 2 * drawn_menus::popup_border + 5 * drawn_menus::item_height +
                   drawn_menus::separator_height);
  EXPECT_EQ(box_for({300, 300}, flags::right_align | flags::bottom_align),
            (math::rect{300 - w, 300 - h, 300, 300}));
  // Past the right and bottom edges the menu opens left of and above the point.
  EXPECT_EQ(box_for({630, 470}, 0), (math::rect{630 - w, 470 - h, 630, 470}));
  // A window too small for the menu gives it the whole height, and the menu scrolls.
  host.size = {50, 60};
  // The 111 rows do not fit into 60, so the box is cut to the window's height. The width is not
  // cut: it stays at w, which is wider than the 50 of this window, and the box starts at x 0.
  EXPECT_EQ(box_for({30, 30}, 0), (math::rect{0, 0, w, 60}));
}

TEST_F(menu_fixture, the_owner_refreshes_items_before_they_show) {
  // The items change in the notification that precedes the popup's opening. The letter 'h'
  // choosing id 3 shows that the change counts for input too, as a disabled item would only have
  // been highlighted.
  host.on_init = [&](menu& m) {
    if (&m == popup.get()) {
      vkr::set_menu_item_check(m, 2, true, false);
      m.set_enabled(3, true);
    }
  };
  host.check([&] { EXPECT_TRUE(popup->items()[2].checked); });
  host.send(letter('h'));
  EXPECT_EQ(track(), 3);
}

TEST_F(menu_fixture, one_menu_at_a_time_and_a_quit_dismisses) {
  // Starts at a value that track() does not give here, so the 0 expected below proves that the
  // nested call returned. It is refused at once and runs no loop of its own, which leaves the
  // Escape in the script for the outer menu.
  int inner = -1;
  host.check([&] { inner = presenter.track(*sub, {0, 0}, 0); });
  host.send(key(SDL_SCANCODE_ESCAPE));
  EXPECT_EQ(track(), 0);
  EXPECT_EQ(inner, 0);
  // The script runs out: the loop ended by a quit.
  host.script.clear();
  host.next = 0;
  host.send_to_item(kind::mouse_move, 0, 0, 0);
  EXPECT_EQ(track(), 0);
  EXPECT_FALSE(presenter.tracking());
  // Focus loss closes the menu, and the window still sees the event.
  host.script.clear();
  host.next = 0;
  // Starts as true so that the false expected below can only come from handle_event. Losing the
  // focus ends the menu, yet the event is not claimed, so the window can act on it as well.
  bool taken = true;
  host.check([&] {
    window_event e;
    e.type = kind::focus_lost;
    taken = presenter.handle_event(e);
  });
  EXPECT_EQ(track(), 0);
  EXPECT_FALSE(taken);
}

TEST_F(menu_fixture, a_menu_emptied_while_open_chooses_nothing) {
  // Painting after every step makes the drawing code meet the emptied menus too. The submenu is
  // opened first, so that two levels are on screen when both menus lose their items.
  host.painting = true;
  host.send(letter('r'));
  host.check([&] {
    popup->clear();
    sub->clear();
  });
  host.click_item(0, 4);
  host.click_item(0, 2);
  // Moving, entering, choosing and leaving are each tried where the open levels no longer have
  // items behind them. All of them must be harmless and leave the menu to the final Escape.
  for (auto sc : {SDL_SCANCODE_DOWN, SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN,
                  SDL_SCANCODE_LEFT})
    host.send(key(sc));
  host.send(letter('s'));
  host.send(key(SDL_SCANCODE_ESCAPE));
  EXPECT_EQ(track(), 0);
  EXPECT_EQ(host.next, host.script.size());
}

// File at position 0 shares the popup of the base fixture, which is already filled when this
// constructor runs. Edit at position 1 holds the ids 20 and 21.
struct bar_fixture : menu_fixture {
  menu_ptr bar = std::make_shared<menu>();
  menu_ptr edit = std::make_shared<menu>();
  bar_fixture() {
    edit->append_item(20, u"&Undo");
    edit->append_item(21, u"&Paste");
    bar->append_submenu(popup, u"&File");
    bar->append_submenu(edit, u"&Edit");
    presenter.set_bar(bar);
  }
  // The title's rectangle is read when this is called, not when the event is sent. That works with
  // no menu open, but a bar must be attached.
  window_event press_title(std::size_t i, kind type = kind::button_down) {
    const point p = centre(presenter.bar_title_rect(i));
    return button(type, ui::left_button, p.x, p.y);
  }
};

TEST_F(bar_fixture, the_bar_opens_its_popups_below_their_titles) {
  EXPECT_EQ(presenter.strip_height(), drawn_menus::bar_height);
  const math::rect file = presenter.bar_title_rect(0), edit_title = presenter.bar_title_rect(1);
  EXPECT_EQ(file.x0, 0);
  EXPECT_EQ(edit_title.x0, file.x1);

  host.check([&] {
    EXPECT_EQ(presenter.popup_rect(0).x0, 0);
    EXPECT_EQ(presenter.popup_rect(0).y0, drawn_menus::bar_height);
  });
  host.click_item(0, 2);
  // This call does not return until the popup has closed: the press opens it and runs the whole
  // script inside handle_event. So the steps are queued first, and the chosen id arrives through
  // menu_command, not as a return value.
  EXPECT_TRUE(presenter.handle_event(press_title(0)));
  EXPECT_EQ(host.commands, std::vector<int>{2});

  // Sliding onto the next title switches popups; pressing the open title closes it.
  host.script.clear();
  host.next = 0;
  host.check([&] {
    const point p = centre(presenter.bar_title_rect(1));
    presenter.handle_event(move(p.x, p.y));
  });
  host.check([&] { EXPECT_EQ(presenter.popup_rect(0).x0, presenter.bar_title_rect(1).x0); });
  host.send(press_title(1));
  EXPECT_TRUE(presenter.handle_event(press_title(0)));
  // The list still holds only the choice made earlier: closing the popup by pressing its own title
  // sends no command, not even a 0.
  EXPECT_EQ(host.commands, std::vector<int>{2});
  EXPECT_EQ(host.next, host.script.size());

  // Right and Left move along the bar with the first item highlighted.
  host.script.clear();
  host.next = 0;
  // Right moves from File to Edit and highlights Undo at 0; Down goes on to Paste and Return sends
  // id 21.
  host.send(key(SDL_SCANCODE_RIGHT));
  host.check([&] { EXPECT_EQ(presenter.highlighted(0), 0); });
  host.send(key(SDL_SCANCODE_DOWN));
  host.send(key(SDL_SCANCODE_RETURN));
  EXPECT_TRUE(presenter.handle_event(press_title(0)));
  EXPECT_EQ(host.commands, (std::vector<int>{2, 21}));
}

TEST_F(bar_fixture, alt_and_a_mnemonic_open_a_popup_unless_a_binding_takes_the_key) {
  // The only step in the script. Opening from the keyboard highlights the first item, so Return
  // alone chooses Undo. Had one of the later keys opened a popup, handle_event would have answered
  // true.
  host.send(key(SDL_SCANCODE_RETURN));
  EXPECT_TRUE(presenter.handle_event(letter('e', vkr::platform::mod_alt)));
  EXPECT_EQ(host.commands, std::vector<int>{20});
  EXPECT_FALSE(presenter.handle_event(letter('e')));
  EXPECT_FALSE(presenter.handle_event(letter('x', vkr::platform::mod_alt)));
  host.bound = true;
  EXPECT_FALSE(presenter.handle_event(letter('e', vkr::platform::mod_alt)));
  EXPECT_EQ(host.next, host.script.size());
}

// The strip covers rows 0 to 19, so a press at y 20 is the first one below it. The title's release
// is tested before the bar is detached, because press_title needs the title's rectangle.
TEST_F(bar_fixture, a_detached_bar_takes_no_room_and_no_presses) {
  // Presses below the strip, and releases anywhere, belong to the panels.
  EXPECT_FALSE(presenter.handle_event(button(kind::button_down, 0, 5, drawn_menus::bar_height)));
  EXPECT_FALSE(presenter.handle_event(press_title(0, kind::button_up)));
  presenter.set_bar(nullptr);
  EXPECT_EQ(presenter.strip_height(), 0);
  EXPECT_FALSE(presenter.handle_event(button(kind::button_down, 0, 5, 5)));
  EXPECT_FALSE(presenter.handle_event(letter('f', vkr::platform::mod_alt)));
  EXPECT_TRUE(host.commands.empty());
}

// The colour of the canvas at a point, as a, r, g, b.
lib::color pixel(const img::image& canvas, int x, int y) {
  // Planes lie in the order B, G, R, A, Z and rows follow each other without a gap, so on the 640
  // wide canvas the point (400, 2) is at index 1680. The planes are read backwards, 3 to 0, to
  // give a, r, g, b.
  const std::size_t i = static_cast<std::size_t>(y) * canvas.width + x;
  return {canvas.planes[3][i], canvas.planes[2][i], canvas.planes[1][i], canvas.planes[0][i]};
}

// The pixels of the check column of an item that differ from the background.
int marked_pixels(const img::image& canvas, const math::rect& item) {
  // Looks only at the left 22 columns of the row, where marks are drawn, so the item's text does
  // not count. An item with neither a mark nor a highlight gives 0.
  int n = 0;
  for (int y = item.y0; y < item.y1; ++y)
    for (int x = item.x0; x < item.x0 + drawn_menus::check_column; ++x)
      n += !(pixel(canvas, x, y) == drawn_menus::background);
  return n;
}

TEST_F(bar_fixture, painting_shows_the_strip_highlight_marks_and_bullets) {
  // A third item without a mark, to show that the check column stays empty where nothing is set.
  // The two calls below name their items by id, and the last argument turns the check mark into a
  // bullet.
  sub->append_item(12, u"three.exr");
  vkr::set_menu_item_check(*sub, 10, true, false);
  vkr::set_menu_item_check(*sub, 11, true, true);
  std::vector<int> marks;
  host.painting = true;
  host.send(letter('r'));
  host.check([&] {
    img::image& canvas = host.canvas;
    EXPECT_EQ(pixel(canvas, 400, 2), drawn_menus::background);  // the strip, past the titles
    EXPECT_EQ(pixel(canvas, 400, drawn_menus::bar_height - 1), drawn_menus::border);
    EXPECT_EQ(pixel(canvas, presenter.bar_title_rect(0).x0 + 1, 2), drawn_menus::highlight);
    const math::rect recent = presenter.item_rect(0, 4);
    // Two pixels in from the item's right edge is past the text and still left of the submenu,
    // which covers only the parent's border. The colour read there is the row's own highlight.
    EXPECT_EQ(pixel(canvas, recent.x1 - 2, recent.y0 + 1), drawn_menus::highlight);
    EXPECT_EQ(pixel(canvas, presenter.popup_rect(0).x0, presenter.popup_rect(0).y0 + 5),
              drawn_menus::border);
    for (std::size_t i = 0; i < 3; ++i)
      marks.push_back(marked_pixels(canvas, presenter.item_rect(1, i)));
  });
  host.send(key(SDL_SCANCODE_ESCAPE));
  host.send(key(SDL_SCANCODE_ESCAPE));
  // Returns only after both Escapes have closed the submenu and the popup, so marks is filled by
  // the time it is checked. The size is asserted first because the lines below index into it.
  presenter.open_bar_menu(0, true);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_GT(marks[0], 10);  // the check mark
  EXPECT_GT(marks[1], 10);  // the bullet
  EXPECT_NE(marks[0], marks[1]);
  EXPECT_EQ(marks[2], 0);
}

// Menus taller than the window scroll. The window sizes are the program's smallest and its
// default; the menus are the program's main menu bar, its dynamic submenus at their
// longest, and context menus of any length.
window_event wheel(point at, int delta) {
  window_event e = move(at.x, at.y);
  e.type = kind::wheel;
  e.wheel_delta = delta;
  return e;
}

constexpr point smallest_window{440, 330}, default_window{940, 800};

// Gives positions, not ids. Disabled items and submenus are included, because the arrow keys stop
// at them too; only separators are left out.
std::vector<std::size_t> choosable(const menu& m) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m.items()[i].type != vkr::menu_item::kind::separator) out.push_back(i);
  return out;
}

struct scroll_fixture : menu_fixture {
  // Bounds the menus these helpers can walk, counted in entries with separators included. The
  // longest context menu tested has 150 items and 30 separators, 180 in all.
  static constexpr int longest_menu = 200;
  // Home, then Down through every item: each highlighted item is in view; End shows the
  // last and Home the first again.
  void keys_reach_all(std::size_t level, const menu& m) {
    // The menu is captured by reference and read only when the step runs, so it must outlive the
    // tracking, and a submenu filled on opening is seen with its items. All the keys go through in
    // one step. The closing Home puts the view back at the top, where the next helper expects it.
    host.check([this, level, &m] {
      const std::vector<std::size_t> items = choosable(m);
      ASSERT_FALSE(items.empty());
      presenter.handle_event(key(SDL_SCANCODE_HOME));
      for (const std::size_t i : items) {
        EXPECT_EQ(presenter.highlighted(level), static_cast<int>(i));
        EXPECT_TRUE(presenter.item_shown(level, i)) << "Down to " << i;
        presenter.handle_event(key(SDL_SCANCODE_DOWN));
      }
      presenter.handle_event(key(SDL_SCANCODE_END));
      EXPECT_EQ(presenter.highlighted(level), static_cast<int>(items.back()));
      EXPECT_TRUE(presenter.item_shown(level, items.back()));
      presenter.handle_event(key(SDL_SCANCODE_HOME));
      EXPECT_EQ(presenter.scroll_position(level), 0u);
      EXPECT_TRUE(presenter.item_shown(level, items.front()));
      // Up from the first wraps to the last, in view.
      presenter.handle_event(key(SDL_SCANCODE_UP));
      EXPECT_TRUE(presenter.item_shown(level, items.back()));
      presenter.handle_event(key(SDL_SCANCODE_HOME));
    });
  }
  // Wheel notches down over the menu bring each item into view in turn, notches up the top.
  void wheel_reaches_all(std::size_t level, const menu& m) {
    host.check([this, level, &m] {
      // The pointer stays at the middle of the popup throughout, so the items pass beneath it as
      // the menu scrolls and one with a submenu may end up there.
      const point c = centre(presenter.popup_rect(level));
      const auto notch = [&](int delta) {
        presenter.handle_event(wheel(c, delta));
        // A submenu the pointer opened would take the next notch.
        while (presenter.open_levels() > level + 1) presenter.handle_event(key(SDL_SCANCODE_LEFT));
      };
      // Counted across the whole walk, not for each item: at most 200 notches down and 400 in
      // total. A menu that fails to scroll thus fails the checks and does not hang the test.
      int notches = 0;
      for (const std::size_t i : choosable(m)) {
        while (!presenter.item_shown(level, i) && notches < 200)
          notch(-vkr::platform::wheel_notch), ++notches;
        EXPECT_TRUE(presenter.item_shown(level, i)) << "wheel to " << i;
      }
      while (presenter.scroll_position(level) > 0 && notches < 400)
        notch(vkr::platform::wheel_notch), ++notches;
      EXPECT_EQ(presenter.scroll_position(level), 0u);
    });
  }
  // Resting on the lower arrow scrolls a row each interval until every item has shown; a
  // press on the upper arrow scrolls one row back.
  void arrows_reach_all(std::size_t level, const menu& m) {
    // A dynamic submenu is filled only when it opens.
    auto seen = std::make_shared<std::vector<bool>>();
    const auto note_shown = [this, level, seen, &m] {
      seen->resize(m.size());
      for (std::size_t i = 0; i < seen->size(); ++i)
        if (presenter.item_shown(level, i)) (*seen)[i] = true;
    };
    host.check([this, level, note_shown] {
      note_shown();
      const math::rect down = presenter.scroll_arrow_rect(level, true);
      // A menu that fits has an empty arrow rectangle and gets no move. Its items are then all
      // noted as shown without any scrolling.
      if (down.x1 > down.x0) presenter.handle_event(move(centre(down).x, centre(down).y));
    });
    // One step for each row the longest menu could scroll, and two to spare. The clock moves on
    // inside a step and the row follows only on a later pass, so the last row needs a further step
    // to be noted.
    for (int step = 0; step < longest_menu + 2; ++step)
      host.check([this, note_shown] {
        // With painting off, the host calls nothing but done() between these steps, so it is from
        // there that the menu looks at the clock and scrolls while the pointer rests.
        host.clock += drawn_menus::scroll_interval_ms;
        note_shown();
      });
    host.check([this, level, seen, &m] {
      ASSERT_LE(m.size(), static_cast<std::size_t>(longest_menu));
      for (const std::size_t i : choosable(m)) EXPECT_TRUE((*seen)[i]) << "arrow to " << i;
      const std::size_t at = presenter.scroll_position(level);
      const math::rect up = presenter.scroll_arrow_rect(level, false);
      // Still at the top means that the menu never scrolled, so there is no row to go back to.
      // Otherwise the press moves the view by one row at once, without waiting for the clock.
      if (at == 0) return;
      presenter.handle_event(
          button(kind::button_down, ui::left_button, centre(up).x, centre(up).y));
      EXPECT_EQ(presenter.scroll_position(level), at - 1);
      presenter.handle_event(key(SDL_SCANCODE_HOME));
    });
  }
  // The last item, brought into view by the wheel, is chosen by a click.
  void click_last(std::size_t level, const menu& m) {
    // Must be the last helper queued for a menu, because the release chooses the item and ends the
    // tracking. The rectangle is read only after scrolling has stopped and any submenu opened on
    // the way is closed, since scrolling moves the items.
    host.check([this, level, &m] {
      const std::size_t last = choosable(m).back();
      for (int n = 0; n < 200 && !presenter.item_shown(level, last); ++n)
        presenter.handle_event(
            wheel(centre(presenter.popup_rect(level)), -vkr::platform::wheel_notch));
      while (presenter.open_levels() > level + 1) presenter.handle_event(key(SDL_SCANCODE_LEFT));
      ASSERT_TRUE(presenter.item_shown(level, last));
      const math::rect r = presenter.item_rect(level, last);
      const math::rect box = presenter.popup_rect(level);
      EXPECT_GE(r.y0, box.y0);
      EXPECT_LE(r.y1, host.size.y);
      presenter.handle_event(move(centre(r).x, centre(r).y));
      presenter.handle_event(button(kind::button_down, ui::left_button, centre(r).x, centre(r).y));
      presenter.handle_event(button(kind::button_up, ui::left_button, centre(r).x, centre(r).y));
    });
  }
  // The order of the three is free, as each leaves the menu open and scrolled to the top. None of
  // them closes it, so click_last or an Escape has to follow.
  void reach_all(std::size_t level, const menu& m) {
    keys_reach_all(level, m);
    wheel_reaches_all(level, m);
    arrows_reach_all(level, m);
  }
  // Called before steps are queued, as it throws away the script. The new size holds for the next
  // menu that opens, and the canvas keeps its own size.
  void restart(point size) {
    host.script.clear();
    host.next = 0;
    host.size = size;
  }
};

// Fills each list to range_width entries, so the submenus built from them reach their full length.
// The actions do nothing, because the test looks only at the ids sent to the host.
struct long_sources final : vkr::main_menu_sources {
  std::vector<recent_entry> recent_items(const std::string& list) override {
    std::vector<recent_entry> out;
    for (int i = 0; i < vkr::main_menu::range_width; ++i)
      out.push_back({"/shots/" + list + "/plate_" + std::to_string(i) + ".exr", 0});
    return out;
  }
  std::vector<std::shared_ptr<video_input_device>> video_inputs() override {
    std::vector<std::shared_ptr<video_input_device>> out;
    for (int i = 0; i < vkr::main_menu::range_width; ++i) {
      out.push_back(std::make_shared<video_input_device>());
      out.back()->device.name = "camera " + std::to_string(i);
    }
    return out;
  }
  std::string video_input_name(const std::shared_ptr<video_input_device>& d) override {
    return d->device.name;
  }
  std::vector<unsaved_entry> unsaved_compositions() override {
    std::vector<unsaved_entry> out;
    for (int i = 0; i < vkr::main_menu::range_width; ++i)
      out.push_back({"comp " + std::to_string(i), "/kept/" + std::to_string(i)});
    return out;
  }
  void add_file_as_layer(const std::string&, bool) override {}
  void open_composition_file(const std::string&) override {}
  void add_video_input(const std::shared_ptr<video_input_device>&) override {}
  void open_unsaved_composition(const unsaved_entry&) override {}
};

// Widens byte by byte, which is right for ASCII. The registry and the main menu are given it as
// their text function, so captions come out as the keys themselves.
std::u16string key_text(std::string_view key) { return std::u16string(key.begin(), key.end()); }

TEST_F(scroll_fixture, every_item_of_the_main_menu_comes_into_view) {
  vkr::command_registry commands(key_text);
  for (const auto& table : vkr::main_menu::tables())
    for (const std::string_view entry : table.entries)
      if (entry != "-")
        commands.register_command(
            std::string(entry), [] {}, "h");
  long_sources sources;
  vkr::main_menu main(commands, sources, key_text);
  presenter.set_bar(main.create());
  // Runs each time a popup or submenu opens and brings its items up to date. That is why the
  // helpers and the checks below read sizes and ids during or after tracking and not before.
  host.on_init = [&](menu& m) { main.on_init_menu_popup(m); };
  const menu& bar = *presenter.bar();
  for (const point size : {smallest_window, default_window}) {
    for (std::size_t p = 0; p < bar.size(); ++p) {
      SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << " popup " << p);
      const menu& popup = *bar.items()[p].submenu;
      restart(size);
      host.commands.clear();
      host.check([&] {
        EXPECT_EQ(presenter.popup_rect(0).y0, drawn_menus::bar_height);
        EXPECT_LE(presenter.popup_rect(0).y1, size.y);
      });
      reach_all(0, popup);
      click_last(0, popup);
      // Runs everything queued above. The expected id on the next line is looked up afterwards,
      // when the popup holds the items it was shown with.
      presenter.open_bar_menu(p, false);
      EXPECT_EQ(host.commands, std::vector<int>{popup.items()[choosable(popup).back()].id});

      // The submenus, opened from the keyboard, at their longest.
      for (std::size_t i = 0; i < popup.size(); ++i) {
        const vkr::menu_item& item = popup.items()[i];
        if (item.type != vkr::menu_item::kind::submenu) continue;
        SCOPED_TRACE(testing::Message() << "submenu " << i);
        restart(size);
        host.check([&, i] {
          // Steps down from the first item, which opening from the keyboard has highlighted, until
          // the submenu's item is reached. The limit of 100 keeps a highlight that never arrives
          // from looping forever, and the ASSERT below then reports it.
          for (int n = 0; n < 100 && presenter.highlighted(0) != static_cast<int>(i); ++n)
            presenter.handle_event(key(SDL_SCANCODE_DOWN));
          presenter.handle_event(key(SDL_SCANCODE_RIGHT));
          ASSERT_EQ(presenter.open_levels(), 2u);
          EXPECT_LE(presenter.popup_rect(1).y1, size.y);
        });
        reach_all(1, *item.submenu);
        click_last(1, *item.submenu);
        host.commands.clear();
        presenter.open_bar_menu(p, true);
        const menu& sub = *item.submenu;
        EXPECT_EQ(sub.size(), static_cast<std::size_t>(vkr::main_menu::range_width));
        EXPECT_EQ(host.commands, std::vector<int>{sub.items()[choosable(sub).back()].id});
      }
    }
  }
}

TEST_F(scroll_fixture, context_menus_of_any_length_scroll_within_the_window) {
  for (const point size : {smallest_window, default_window})
    for (const int count : {3, 14, 40, 150}) {
      SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << " items " << count);
      menu m;
      for (int i = 0; i < count; ++i) {
        // Puts a separator before items 4, 9, 14 and so on, which makes count / 5 of them: 2 for
        // 14 items, 30 for 150.
        if (i % 5 == 4) m.append_separator();
        m.append_item(100 + i, u"Item " + key_text(std::to_string(i)));
      }
      // From the middle of the window, a menu can fit the window and yet fit neither below nor
      // above the point. With 14 items it is 298 high, against 165 on either side in the smallest
      // window.
      const point at{size.x / 2, size.y / 2};
      // The height the popup needs, against the window's. 14 items take 4 + 280 + 14 = 298 and fit
      // into 330, while 40 items take 4 + 800 + 56 = 860 and exceed even 800. So 3 and 14 fit both
      // windows, and 40 and 150 fit neither.
      const bool fits = 2 * drawn_menus::popup_border + count * drawn_menus::item_height +
                            count / 5 * drawn_menus::separator_height <=
                        size.y;
      restart(size);
      host.check([&] {
        const math::rect box = presenter.popup_rect(0);
        EXPECT_GE(box.y0, 0);
        EXPECT_LE(box.y1, size.y);
        // Only a menu that does not fit has arrows.
        EXPECT_EQ(presenter.scroll_arrow_rect(0, true).y1 > 0, !fits);
        if (!fits) {
          EXPECT_EQ(box.y1 - box.y0, size.y);
        }
      });
      reach_all(0, m);
      click_last(0, m);
      EXPECT_EQ(presenter.track(m, at, 0), 100 + count - 1);
    }
}

TEST_F(scroll_fixture, the_arrows_show_which_way_the_menu_scrolls) {
  menu m;
  for (int i = 0; i < 40; ++i) m.append_item(100 + i, u"Item");
  restart(smallest_window);
  host.painting = true;
  // Counts the pixels that have exactly the normal or the disabled text colour, so blended edge
  // pixels fall in neither count. An arrow that can scroll is drawn in the first colour, one at
  // its end in the second.
  const auto arrow_pixels = [&](bool down) {
    const math::rect a = presenter.scroll_arrow_rect(0, down);
    int lit = 0, dim = 0;
    for (int y = a.y0; y < a.y1; ++y)
      for (int x = a.x0; x < a.x1; ++x) {
        lit += pixel(host.canvas, x, y) == drawn_menus::text_color;
        dim += pixel(host.canvas, x, y) == drawn_menus::disabled_color;
      }
    return std::pair{lit, dim};
  };
  std::pair<int, int> top_up, top_down, end_up, end_down;
  // Does nothing itself, but the loop paints after it, so the next step finds the opened menu on
  // the canvas. In the same way the End key below is seen only in the step that follows.
  host.check([] {});  // painted after each step
  host.check([&] {
    top_up = arrow_pixels(false);
    top_down = arrow_pixels(true);
    presenter.handle_event(key(SDL_SCANCODE_END));
  });
  host.check([&] {
    end_up = arrow_pixels(false);
    end_down = arrow_pixels(true);
    // Items past the view are not drawn over the arrows.
    EXPECT_FALSE(presenter.item_shown(0, 0));
  });
  // The script runs out with the menu still open, which ends the loop as a quit does and gives 0.
  EXPECT_EQ(presenter.track(m, {10, 10}, 0), 0);
  EXPECT_EQ(top_up.first, 0);
  EXPECT_GT(top_up.second, 5);
  EXPECT_GT(top_down.first, 5);
  EXPECT_GT(end_up.first, 5);
  EXPECT_EQ(end_down.first, 0);
  EXPECT_GT(end_down.second, 5);
}

// The real window, loop and presenter with the menus in them, driven by xdotool: the
// session's steps run from the idle tick, one every 150 ms, also while a menu's
// own loop runs.
struct menu_session final : vkr::platform::loop_client, ui::menu_host {
  vkr::platform::window& window;
  vkr::platform::presenter presenter;
  vkr::platform::message_loop loop;
  drawn_menus menus{*this};
  img::image canvas;
  std::vector<std::function<void()>> steps;
  std::size_t step = 0;
  // Zero makes the first tick run a step at once; after that it holds the earliest time for the
  // next one.
  std::uint64_t next_step = 0;
  int ticks = 0;
  std::vector<int> commands;
  // Starts at -1 to tell a menu that never opened from one that was dismissed, which gives 0.
  int context_choice = -1;
  menu context;

  explicit menu_session(vkr::platform::window& w) : window(w), loop(w, *this) {
    context.append_item(100, u"&Zoom In");
    context.append_item(101, u"Zoom &Out");
  }

  // The window procedure: the menus first, then a right press opens the context menu.
  void handle(const window_event& e) override {
    // While a menu is open it takes all input here, so a right press cannot open a second one.
    // show_menu_at_cursor below blocks in a nested loop that delivers its events through this same
    // function, so handle is entered again before the first call returns.
    if (menus.handle_event(e)) return;
    if (e.type == kind::button_down && e.button == ui::right_button)
      context_choice = ui::show_menu_at_cursor(context, menus, vkr::menu_flags::right_button);
  }
  bool key_bound(const window_event&) override { return false; }
  bool poll_modeless_dialog() override { return false; }
  bool http_poll() override { return true; }
  bool interacting() override { return false; }
  void count_down_tooltip(std::uint32_t) override {}
  void tick_playback(double, bool, std::uint32_t) override {
    ++ticks;
    const std::uint64_t now = vkr::platform::milliseconds();
    if (now < next_step) return;
    // Set before the step runs, so the 150 ms count from its start. The tick after the last step
    // posts the quit, and that ends run() with 0.
    next_step = now + 150;
    if (step < steps.size()) {
      steps[step++]();
    } else {
      window.post_quit(0);
    }
  }
  std::uint32_t last_present_time() override { return presenter.last_present_time(); }
  void sync_cache_resolution() override {}
  void rescan_watched() override {}
  int vsync_wait_mode() override { return 0; }
  std::int32_t render_and_present(int mode) override {
    // A negative answer ends the frame before anything is drawn. Otherwise the canvas is made anew
    // at the client size, so a resized window needs no other care, and the menus are painted last,
    // over the plain fill.
    if (presenter.restore() < 0) return -1;
    const auto size = window.client_size();
    canvas.create("BGRAZ", 8, size.width, size.height);
    ui::fill_rect(canvas, {0, 0, size.width, size.height}, {255, 10, 10, 10});
    menus.paint(canvas);
    return presenter.present({canvas.planes[0].data(), canvas.planes[1].data(),
                              canvas.planes[2].data(), size.width, size.height},
                             mode);
  }
  void frame_wait(std::uint32_t, std::uint32_t, bool) override { window.wait(10); }
  // As if playing: the loop never takes its long idle sleep.
  bool is_playing() override { return true; }
  void cache_trim() override {}

  point client_size() override {
    const auto s = window.client_size();
    return {s.width, s.height};
  }
  point cursor_client_point() override {
    const auto p = window.cursor_client_point();
    return {p.x, p.y};
  }
  // Nests in the same loop, so ticks, and with them the session's steps, go on while a menu is
  // open. Without that, no step could ever close a menu again.
  bool run_modal(const std::function<bool()>& done) override { return loop.run_nested(done); }
  void set_cursor(ui::cursor_handle shape) override {
    window.set_cursor(shape.value_or(vkr::platform::cursor_shape::arrow));
  }
  void init_menu_popup(menu&) override {}
  void menu_command(int id) override { commands.push_back(id); }
};

// Taken by value because the program's name is put in front. A failure names the xdotool command
// and lets the session go on, since the steps must still run to reach the quit.
void xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(vkr::platform::detail::run_for_output(arguments, 5000, 1 << 16, out)) << arguments[1];
}

TEST(menu_session, the_bar_and_a_context_menu_under_a_real_window) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  vkr::platform::window w({"velkaro menu test"});
  w.set_frame_rect({100, 100, 740, 580});
  w.show();
  menu_session s(w);
  ASSERT_GE(s.presenter.init(&w), 0) << s.presenter.last_error();
  menu_ptr file = std::make_shared<menu>(), edit = std::make_shared<menu>();
  file->append_item(1, u"&New");
  file->append_item(2, u"&Save");
  edit->append_item(3, u"&Undo");
  auto bar = std::make_shared<menu>();
  bar->append_submenu(file, u"&File");
  bar->append_submenu(edit, u"&Edit");
  s.menus.set_bar(bar);

  // Screen coordinates of a client point; the test's display has no window manager.
  const auto screen = [&](point p) {
    // Adding the frame's corner is enough because the client area starts there: with the frame at
    // {100, 100}, the client point {300, 300} is at {400, 400} on the screen.
    const auto frame = w.frame_rect();
    return std::vector<std::string>{std::to_string(frame.left + p.x),
                                    std::to_string(frame.top + p.y)};
  };
  const auto move_to = [&](point p) {
    std::vector<std::string> a = {"mousemove"};
    for (const auto& c : screen(p)) a.push_back(c);
    return a;
  };
  const auto click = [&](point p, const char* b) {
    // Move and click go into one xdotool call, so the pointer is in place before the button goes
    // down. The buttons are X's numbers, 1 for left and 3 for right.
    std::vector<std::string> a = move_to(p);
    a.insert(a.end(), {"click", b});
    xdotool(a);
  };
  int ticks_at_open = 0;
  // Acting and checking are separate steps throughout: the input made by xdotool reaches the menus
  // only when the loop takes its events, after the step has returned. The empty first step lets
  // one interval pass before any input.
  s.steps = {
      [] {},
      // Open File from the bar and pick Save; the idle ticks go on meanwhile.
      [&] { click(centre(s.menus.bar_title_rect(0)), "1"); },
      [&] {
        EXPECT_TRUE(s.menus.tracking());
        ticks_at_open = s.ticks;
      },
      [&] { click(centre(s.menus.item_rect(0, 1)), "1"); },
      [&] {
        EXPECT_FALSE(s.menus.tracking());
        // The click and this check each ran from a later tick than the one noted, which makes at
        // least two. It holds only if ticks went on while the menu was open.
        EXPECT_GE(s.ticks, ticks_at_open + 2);  // the steps themselves ran from ticks
        EXPECT_EQ(s.commands, std::vector<int>{2});
      },
      // Alt and the mnemonic open Edit; Escape closes it choosing nothing.
      [&] {
        xdotool({"key", "alt+e"});
      },
      [&] {
        EXPECT_TRUE(s.menus.tracking());
        EXPECT_EQ(s.menus.popup_rect(0).x0, s.menus.bar_title_rect(1).x0);
      },
      [&] {
        xdotool({"key", "Escape"});
      },
      [&] {
        EXPECT_FALSE(s.menus.tracking());
        EXPECT_EQ(s.commands, std::vector<int>{2});
      },
      // A right press opens the context menu at the pointer; the right button picks.
      [&] {
        click({300, 300}, "3");
      },
      [&] {
        // The click made both a press and a release. The press opened the menu, and that it is
        // still open shows that the release at the same spot chose nothing, even though the right
        // button may choose here.
        EXPECT_TRUE(s.menus.tracking());
        EXPECT_EQ(s.menus.popup_rect(0).x0, 300);
        EXPECT_EQ(s.menus.popup_rect(0).y0, 300);
      },
      [&] { click(centre(s.menus.item_rect(0, 1)), "3"); },
      [&] {
        EXPECT_FALSE(s.menus.tracking());
        EXPECT_EQ(s.context_choice, 101);
      },
  };
  EXPECT_EQ(s.loop.run(), 0);
  // Catches a loop that ended early, which would have left the remaining checks unrun without any
  // of them failing.
  EXPECT_EQ(s.step, s.steps.size());
}

}  // namespace
