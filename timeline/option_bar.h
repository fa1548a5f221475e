// The option bar: sixteen small image buttons left and right of the main transport bar, each
// showing one viewer or player option lit or unlit, switching it on a left click, offering its
// choices on a right click and explaining itself in a tooltip.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/color.h"
#include "shell/ui/button.h"
#include "timeline/edits.h"

namespace vkr {
class state;
}

namespace vkr::timeline {

// What the bar uses outside the player state: the HTTP server, the machine's address, the
// clipboard, the desktop's opener and the external output's text.
struct option_services {
  std::function<bool()> http_running;
  std::function<int()> http_port;
  std::function<std::string()> local_address;
  std::function<void(const std::string&)> copy_text;
  // A colour the clipboard holds as "r g b", if any.
  std::function<std::optional<lib::color>()> paste_color;
  std::function<void(const std::string&)> open_url;
  // Empty: the text from the player state's device, mask size and rate.
  std::function<std::u16string()> ext_output_tooltip;
};

// The program's server, the platform's address, clipboard and opener.
option_services program_option_services();

class option_button final : public button {
 public:
  using text_function = std::function<std::u16string(const std::string& key)>;
  using texture_function = std::function<std::string(const std::string& base)>;

  // (x, y) is the centre; every function must be set.
  option_button(int x, int y, int width, int height, std::string texture_base,
                std::string tooltip_key, std::function<void()> click,
                std::function<void()> right_click, std::function<bool()> on, text_function tooltip,
                texture_function texture);

  const std::string& texture_base() const { return texture_base_; }
  const std::string& tooltip_key() const { return tooltip_key_; }
  // The picture for a look (normal, hover, pressed, disabled) as the option stands now.
  std::string picture_name(int look) const;
  bool lit() const { return on_(); }

  bool is_enabled() override { return true; }
  void on_click() override { click_(); }
  void on_right_click() override { right_click_(); }
  void draw(img::image& canvas, ui::point p, const math::rect& rect, int look) override;
  std::u16string tooltip(ui::point) override { return tooltip_(tooltip_key_); }

 private:
  std::string texture_base_;
  std::string tooltip_key_;
  std::function<void()> click_;
  std::function<void()> right_click_;
  std::function<bool()> on_;
  text_function tooltip_;
  texture_function texture_;
};

class option_area final : public ui_object {
 public:
  static constexpr std::size_t button_count = 16;

  // y: the buttons' centre offset below the origin. Commands run through run by name.
  option_area(vkr::state& state, int y, command_runner run, option_services services);

  const std::vector<option_button>& buttons() const { return buttons_; }
  std::vector<option_button>& buttons() { return buttons_; }

  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

 private:
  std::vector<option_button> buttons_;
};

// The bar of the window: its buttons on the row of the main transport buttons.
option_area make_option_bar(vkr::state& state, command_runner run,
                            option_services services = program_option_services());

// The stereo button's picture follows the eye shown; the resolution button's the cache
// resolution.
std::string stereo_eye_texture(const std::string& base, std::int32_t eye);
std::string resolution_texture(const std::string& base, std::int32_t resolution);
// The next eye of a left click: left, right, both, left again.
std::int32_t next_stereo_eye(std::int32_t eye);
// A channel button's left click: with Shift the red, green and blue buttons step through
// their display modes; otherwise the channel is shown alone, or RGB again.
void on_channel_button(vkr::state& s, std::int32_t channel, bool shift);
// The address at which the server can be reached, "http://address:port/".
std::string http_url(const option_services& services);
std::u16string http_tooltip(const option_services& services, const std::string& key);

}  // namespace vkr::timeline
