// Typing, dragging and the wheel of the timeline's rate and length edits.
#include "timeline/edits.h"

#include <charconv>
#include <climits>
#include <cstdio>

#include "foundation/saturate.h"
#include "foundation/string_table.h"
#include "shell/ui/control_services.h"
#include "shell/ui/focus.h"
#include "timeline/drags.h"
#include "timeline/ruler.h"

namespace vkr::timeline {

namespace {

// Turns what the user types, drags or wheels into changes of the timeline model. The base class
// owns the typing: a double click takes the focus, the focus calls gather a text through
// accepts_char, and a commit hands it to the derived class's apply_text, which parses it and sets
// the model. Until then the model keeps its value and shown_text shows the typed text instead. The
// wheel goes another way, through named commands.
std::u16string widen(const char* s) {
  return std::u16string(s, s + std::char_traits<char>::length(s));
}

// The edits accept only ASCII digits and ".", so narrowing loses nothing that was accepted.
std::string narrow(const std::u16string& t) {
  std::string s;
  for (char16_t c : t) s += c < 0x80 ? char(c) : '?';
  return s;
}

}  // namespace

// The pointer owns nothing, so the edit's lifetime stays with its owner; weak pointers taken from
// it expire once the edit is destroyed.
timeline_edit::timeline_edit(timeline_model& model)
    : model_(model), self_(this, ui::null_deleter{}) {}

int timeline_edit::press(int button, ui::point, bool double_click) {
  return button == ui::left_button && !double_click ? ui::press_drag : ui::press_click;
}

void timeline_edit::click(int button, ui::point, bool double_click) {
  if (button == ui::left_button && double_click)
    ::set_focus(self_);
  else if (button == ui::right_button)
    show_menu();
}

void timeline_edit::focus_begin() {
  editing_ = true;
  text_.clear();
}

void timeline_edit::focus_char(char16_t ch) {
  if (ch == 8) {
    if (!text_.empty()) text_.pop_back();
    return;
  }
  // accepts_char sees the text typed so far, which lets the rate edit refuse a second point.
  if (text_.size() < max_chars && accepts_char(text_, ch)) text_ += ch;
}

void timeline_edit::focus_commit() {
  // The text is copied out and the editing state cleared first, so whatever apply_text sets off
  // already finds the edit showing its value.
  const auto t = text_;
  editing_ = false;
  text_.clear();
  apply_text(t);
}

void timeline_edit::focus_cancel() {
  editing_ = false;
  text_.clear();
}

std::u16string timeline_edit::shown_text() const { return editing_ ? text_ + u"_" : value_text(); }

fps_edit::fps_edit(timeline_model& model, command_runner run)
    : timeline_edit(model), run_(std::move(run)) {}

std::shared_ptr<ui::drag_handler> fps_edit::create_drag_handler(int button, ui::point) {
  if (button != ui::left_button) return {};
  return std::make_shared<fps_drag>(model_, ui::is_modifier_down(0) || ui::is_modifier_down(2));
}

void fps_edit::wheel(ui::point, int amount, int axis) {
  if (axis == 0) amount = -amount;
  // Division drops a partial step: an amount of 250 here gives n = 2 and two increase_fps, -250
  // two decrease_fps.
  const int n = amount / 120;
  if (!run_) return;
  for (int i = 0; i < n; ++i) run_("increase_fps");
  for (int i = 0; i < -n; ++i) run_("decrease_fps");
}

std::u16string fps_edit::tooltip(ui::point) { return translate("tm_fps_edit"); }

std::u16string fps_edit::value_text() const {
  const int f = model_.fps();
  char buf[32];
  // The model keeps hundredths: 2405 prints as 24.05, where %02d saves the zero.
  std::snprintf(buf, sizeof buf, "%d.%02d", f / 100, f % 100);
  return widen(buf);
}

void fps_edit::apply_text(const std::u16string& text) {
  // from_chars reads the "C" locale's form whatever the user's locale is.
  const std::string s = narrow(text);
  double v = 0.0;
  if (!s.empty()) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must parse: a lone "." leaves the rate as it was, while an empty text goes on
    // as 0.
    if (ec != std::errc{} || end != s.data() + s.size()) return;
  }
  // Clamped while still a double, since converting one outside the int32 range is undefined.
  const double h = std::clamp(v * 100.0, double(INT32_MIN), double(INT32_MAX));
  model_.set_fps(std::int32_t(nearest(h)));
}

bool fps_edit::accepts_char(const std::u16string& text, char16_t ch) const {
  if (ch >= u'0' && ch <= u'9') return true;
  return ch == u'.' && text.find(u'.') == std::u16string::npos;
}

void fps_edit::show_menu() {
  if (menu_hook_) menu_hook_();
}

length_edit::length_edit(timeline_model& model) : timeline_edit(model) {}

std::u16string length_edit::tooltip(ui::point) { return translate("tm_n_edit"); }

std::u16string length_edit::value_text() const {
  return widen(std::to_string(model_.length()).c_str());
}

void length_edit::apply_text(const std::u16string& text) {
  const std::string s = narrow(text);
  long long v = 0;
  if (!s.empty()) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Too many digits for a length reads as the largest length.
    if (ec == std::errc::result_out_of_range)
      v = INT32_MAX;
    else if (ec != std::errc{} || end != s.data() + s.size())
      return;
  }
  // A number can fit long long and still be no length: 3000000000 becomes 2147483647 here.
  model_.set_length(lib::saturate_int32(v), false);
}

bool length_edit::accepts_char(const std::u16string&, char16_t ch) const {
  return ch >= u'0' && ch <= u'9';
}

void length_edit::show_menu() {
  if (menu_hook_) menu_hook_();
}

}  // namespace vkr::timeline
