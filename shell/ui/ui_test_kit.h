// Fakes for the interface tests: a host that records what the core asks of the window and
// answers for the state and the key bindings, handlers and drags that log every call, a
// panel that answers with its handler inside a rectangle, a floating panel around one control,
// a scripted menu presenter, the modifier keys held, and interface pictures installed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "color/draw.h"
#include "foundation/image_pack.h"
#include "foundation/memory_stream.h"
#include "shell/ui/control_services.h"
#include "shell/ui/focus.h"
#include "shell/ui/interface_core.h"

namespace test {

using log_lines = std::vector<std::string>;

inline std::string at(const char* what, ui::point p) {
  return std::string(what) + "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

struct fake_host : ui::core_host {
  ui::point size{200, 100};
  ui::point pointer{0, 0};
  int captures = 0, releases = 0;
  std::vector<ui::cursor_handle> cursors;
  bool timeline = false, infobar = false, spb = false;
  int layers = 0, stack_rows = 0;
  int resets = 0, markers = 0;
  log_lines marked;
  std::map<std::int32_t, std::vector<std::string>> bindings;
  log_lines ran;

  ui::point client_size() override { return size; }
  ui::point cursor_client_point() override { return pointer; }
  void set_cursor(ui::cursor_handle shape) override { cursors.push_back(shape); }
  void capture_mouse() override { ++captures; }
  void release_mouse() override { ++releases; }
  bool timeline_visible() override { return timeline; }
  bool infobar_visible() override { return infobar; }
  bool spb_enabled() override { return spb; }
  int layer_count() override { return layers; }
  int layer_stack_rows() override { return stack_rows; }
  void reset_frame_states() override { ++resets; }
  void mark_changed_frames(const std::string& path) override { marked.push_back(path); }
  void draw_timeline_markers(img::image&) override { ++markers; }
  bool commands_for_key(vkr::key_code code, std::vector<std::string>& commands) override {
    const auto it = bindings.find(code);
    if (it == bindings.end()) return false;
    commands = it->second;
    return true;
  }
  void run_command_text(const std::string& text) override { ran.push_back(text); }
};

struct recording_drag final : ui::drag_handler {
  log_lines* log;
  ui::cursor_handle shape;
  explicit recording_drag(log_lines* l) : log(l) {}
  void begin(ui::point p) override { log->push_back(at("begin", p)); }
  void move(ui::point p) override { log->push_back(at("move", p)); }
  void end(ui::point p) override { log->push_back(at("end", p)); }
  void cancel() override { log->push_back("cancel"); }
  ui::cursor_handle cursor(ui::point) override { return shape; }
  void paint(ui::point p, img::image&) override { log->push_back(at("paint", p)); }
};

struct recording_handler final : ui::mouse_handler {
  std::string name;
  log_lines* log;
  int press_answer = ui::press_click;
  int step = 120;
  bool makes_drag = true;
  std::u16string tip = u"tip";
  int tooltips_asked = 0;
  ui::cursor_handle shape;

  recording_handler(std::string n, log_lines* l) : name(std::move(n)), log(l) {}
  int press(int button, ui::point p, bool dbl) override {
    log->push_back(name + "." + at("press", p) + " b" + std::to_string(button) +
                   (dbl ? " dbl" : ""));
    return press_answer;
  }
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override {
    log->push_back(name + "." + at("create_drag", p) + " b" + std::to_string(button));
    if (!makes_drag) return {};
    return std::make_shared<recording_drag>(log);
  }
  void click(int button, ui::point p, bool dbl) override {
    log->push_back(name + "." + at("click", p) + " b" + std::to_string(button) +
                   (dbl ? " dbl" : ""));
  }
  int wheel_step(int) override { return step; }
  void wheel(ui::point, int amount, int axis) override {
    log->push_back(name + ".wheel " + std::to_string(amount) + " a" + std::to_string(axis));
  }
  ui::cursor_handle cursor(ui::point) override { return shape; }
  std::u16string tooltip(ui::point) override {
    ++tooltips_asked;
    return tip;
  }
};

// Answers with its handler inside area (relative to the origin it is asked with) and logs
// its paints.
struct area_panel final : ui_object {
  std::string name;
  log_lines* log;
  math::rect area;
  ui::mouse_handler* handler;
  area_panel(std::string n, log_lines* l, math::rect a, ui::mouse_handler* h)
      : name(std::move(n)), log(l), area(a), handler(h) {}
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point) override {
    const int x = p.x - origin.x, y = p.y - origin.y;
    return x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1 ? handler : nullptr;
  }
  void paint(img::image&, ui::point origin) override {
    log->push_back(name + "." + at("paint", origin));
  }
};

// A viewer that fills what it is given with one colour and answers with its handler.
struct fake_viewer final : ui::view_area {
  ui::mouse_handler* handler = nullptr;
  int drawn_height = -1;
  void draw_view(img::image& canvas, img::image&, int, int) override {
    drawn_height = canvas.height;
    ui::fill_rect(canvas, {0, 0, canvas.width, canvas.height}, {255, 3, 2, 1});
  }
  ui::mouse_handler* hit_test(ui::point, ui::point, ui::point) override { return handler; }
};

// A floating panel holding one control, hit-tested and painted at the origin (0, 0).
struct floating_panel final : ui_object {
  ui_object* control;
  explicit floating_panel(ui_object* c) : control(c) {}
  ui::mouse_handler* hit_test(ui::point p, ui::point, ui::point size) override {
    return control->hit_test(p, {0, 0}, size);
  }
  void paint(img::image& canvas, ui::point) override { control->paint(canvas, {0, 0}); }
};

// One control in a floating panel of an interface core, driven by pointer events.
struct control_harness {
  fake_host host;
  floating_panel panel;
  std::unique_ptr<ui::interface_core> core;
  explicit control_harness(ui_object* control, ui::point size = {400, 200}) : panel(control) {
    set_focus(nullptr);  // no edit left over from another test
    host.size = size;
    ui::panel_set panels;
    panels.property_panel = &panel;
    core = std::make_unique<ui::interface_core>(host, panels);
  }
  void click(int button, ui::point p, bool double_click = false) {
    core->button_pressed(button, p, double_click);
    core->button_released(button, p);
  }
  // A left double click: the first press and release, then the second press.
  void double_click(ui::point p) {
    click(ui::left_button, p);
    click(ui::left_button, p, true);
  }
  void wheel(ui::point p, int delta) {
    core->pointer_moved(p);
    core->wheel_turned(p, delta, 1);
  }
};

// Answers every menu with the entry whose caption is choose (0 when none) and keeps what it
// was shown; installed for the life of the object.
struct scripted_menu final : ui::menu_presenter {
  std::u16string choose;
  std::vector<std::vector<ui::menu_entry>> shown;
  int show(const std::vector<ui::menu_entry>& entries, bool) override {
    shown.push_back(entries);
    for (const auto& e : entries)
      if (!e.separator() && e.caption == choose) return e.id;
    return 0;
  }
  const std::vector<ui::menu_entry>& last() const { return shown.back(); }
};

struct menu_script {
  std::shared_ptr<scripted_menu> menu = std::make_shared<scripted_menu>();
  menu_script() { ui::install_menu_presenter(menu); }
  ~menu_script() { ui::install_menu_presenter(nullptr); }
  menu_script(const menu_script&) = delete;
  menu_script& operator=(const menu_script&) = delete;
  scripted_menu* operator->() { return menu.get(); }
};

// The modifier bits (platform::modifier) the controls see while the object lives.
struct held_modifiers {
  unsigned bits = 0;
  held_modifiers() {
    ui::install_modifier_source([this] { return bits; });
  }
  ~held_modifiers() { ui::install_modifier_source({}); }
  held_modifiers(const held_modifiers&) = delete;
  held_modifiers& operator=(const held_modifiers&) = delete;
};

// Installs an image pack of these pictures in place of the current one.
inline void load_pictures(const img::named_images& entries) {
  io::memory_writer out;
  img::write_image_pack(out, entries);
  const auto bytes = out.bytes();
  io::memory_reader in(bytes.data(), bytes.data() + bytes.size());
  load_image_pack(in);
}

// A 1 x 1 opaque sprite whose blue value tells it apart.
inline img::image dot(std::uint8_t blue) {
  img::image im("BGRA", 8, 1, 1);
  im.planes[0][0] = blue;
  im.planes[3][0] = 255;
  return im;
}

// Installs a pack whose pictures are dots with the blue values 10, 11, ... in the order of
// the names.
inline void load_dots(const std::vector<std::string>& names) {
  img::named_images entries;
  for (std::size_t i = 0; i < names.size(); ++i)
    entries.emplace_back(names[i], dot(static_cast<std::uint8_t>(10 + i)));
  load_pictures(entries);
}

// A canvas of the interface's planes, cleared to zero.
inline img::image blank_canvas(int w, int h) {
  img::image im("BGRAZ", 8, w, h);
  im.fill_bgraz(0, 0, 0, 0, 0);
  return im;
}

// Alpha, red, green, blue of a canvas pixel.
inline lib::color pixel(const img::image& im, int x, int y) {
  const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(im.width) +
                 static_cast<std::size_t>(x);
  return {im.planes[3][i], im.planes[2][i], im.planes[1][i], im.planes[0][i]};
}

}  // namespace test
