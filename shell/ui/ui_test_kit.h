// Fakes for the interface tests: a host that records what the core asks of the window and
// answers for the state and the key bindings, handlers and drags that log every call, and a
// panel that answers with its handler inside a rectangle.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "color/draw.h"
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

}  // namespace test
