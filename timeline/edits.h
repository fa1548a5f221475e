// The timeline's two small text edits, the frame rate left of the ruler and the length right
// of it: a double click types a value, a drag or the wheel changes the rate, a right click
// shows the edit's menu.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/ui/toolkit.h"
#include "timeline/timeline_model.h"

namespace vkr::timeline {

// Runs a registered command by name (the main command table lives above this folder).
using command_runner = std::function<void(const std::string& name)>;

class timeline_edit : public ui::mouse_handler, public ui_focus_handler {
 public:
  static constexpr std::size_t max_chars = 7;

  explicit timeline_edit(timeline_model& model);
  virtual ~timeline_edit() = default;

  int press(int button, ui::point p, bool double_click) override;
  void click(int button, ui::point p, bool double_click) override;
  int wheel_step(int) override { return 120; }
  ui::cursor_handle cursor(ui::point) override { return std::nullopt; }

  void focus_begin() override;
  void focus_char(char16_t ch) override;
  void focus_commit() override;
  void focus_cancel() override;

  virtual std::u16string value_text() const = 0;
  virtual void apply_text(const std::u16string& text) = 0;
  virtual bool accepts_char(const std::u16string& text, char16_t ch) const = 0;
  virtual void show_menu() = 0;

  bool editing() const { return editing_; }
  const std::u16string& text() const { return text_; }
  // What the edit shows: the typed text with its caret while editing, else the value.
  std::u16string shown_text() const;
  // Hands the right click's menu to the shell.
  void set_menu_hook(std::function<void()> hook) { menu_hook_ = std::move(hook); }

 protected:
  timeline_model& model_;
  std::function<void()> menu_hook_;

 private:
  bool editing_ = false;
  std::u16string text_;
  // The toolkit holds the focus by a weak pointer; the edit is a member of the timeline.
  std::shared_ptr<timeline_edit> self_;
};

class fps_edit final : public timeline_edit {
 public:
  fps_edit(timeline_model& model, command_runner run);

  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void wheel(ui::point p, int amount, int axis) override;
  std::u16string tooltip(ui::point) override;

  std::u16string value_text() const override;
  void apply_text(const std::u16string& text) override;
  bool accepts_char(const std::u16string& text, char16_t ch) const override;
  void show_menu() override;

 private:
  command_runner run_;
};

class length_edit final : public timeline_edit {
 public:
  explicit length_edit(timeline_model& model);

  std::shared_ptr<ui::drag_handler> create_drag_handler(int, ui::point) override { return {}; }
  void wheel(ui::point, int, int) override {}
  std::u16string tooltip(ui::point) override;

  std::u16string value_text() const override;
  void apply_text(const std::u16string& text) override;
  bool accepts_char(const std::u16string& text, char16_t ch) const override;
  void show_menu() override;
};

}  // namespace vkr::timeline
