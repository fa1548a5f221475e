// The info bar at the bottom of the viewer: nine spots showing and changing values of the
// player, the mask size typed in place, the about box of an empty composition and the news
// line on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/color.h"
#include "shell/ui/toolkit.h"
#include "state/state.h"
#include "viewer/preview_area.h"

namespace vkr {

// One spot of the info bar; left and right are relative to the bar's horizontal centre.
class pv_infospot final : public ui_object, public ui::mouse_handler {
 public:
  using text_function = std::function<void(std::u16string& text, lib::color& color)>;
  using drag_factory = std::function<std::shared_ptr<ui::drag_handler>(const ui::point&)>;

  pv_infospot(int left, int right, bool right_aligned, std::string icon, std::string hint_key,
              text_function text, std::function<void(bool)> left_click,
              std::function<void(bool)> right_click, std::function<void(int)> wheel,
              drag_factory drag, std::function<std::u16string()> tooltip,
              std::function<int(int)> position);

  // The left edge after the position function.
  int left_edge() const { return position_ ? position_(left_) : left_; }
  int width() const { return width_; }
  // What the spot shows now, and in which colour.
  void current_text(std::u16string& text, lib::color& color) const;

  // extent.x is the bar's horizontal centre; only the x coordinate is tested.
  ui::mouse_handler* hit_test(ui::point p, ui::point extent, ui::point size) override;
  // origin: the bar's centre and the viewer's bottom.
  void paint(img::image& canvas, ui::point origin) override;

  int press(int button, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void click(int button, ui::point p, bool double_click) override;
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point p) override;

 private:
  int left_;
  int width_;
  bool right_aligned_;
  std::string icon_;
  std::string hint_key_;
  text_function text_;
  std::function<void(bool)> left_click_;
  std::function<void(bool)> right_click_;
  std::function<void(int)> wheel_;
  drag_factory drag_;
  std::function<std::u16string()> tooltip_;
  std::function<int(int)> position_;
};

// The mask size typed in place after a double click on the mask spot.
class pv_mask_edit final : public ui_focus_handler {
 public:
  static constexpr std::size_t max_length = 16;
  static constexpr ui::point offset{-266, -1};

  explicit pv_mask_edit(state& s) : state_(s) {}

  void focus_begin() override;
  void focus_char(char16_t ch) override;
  void focus_commit() override;
  void focus_cancel() override { editing_ = false; }
  // Only while editing: the text and a "_" cursor.
  void paint(img::image& canvas, ui::point origin) const;

  bool editing() const { return editing_; }
  const std::u16string& text() const { return text_; }

 private:
  state& state_;
  bool editing_ = false;
  std::u16string text_;
};

// The news line of the about box: a click opens its link.
class pvm_news_item final : public ui::mouse_handler {
 public:
  using news_source = std::function<void(std::string& text, std::string& link)>;
  using opener = std::function<bool(const std::string& link)>;

  pvm_news_item(news_source news, opener open) : news_(std::move(news)), open_(std::move(open)) {}

  int press(int, ui::point, bool) override { return ui::press_click; }
  std::shared_ptr<ui::drag_handler> create_drag_handler(int, ui::point) override { return {}; }
  void click(int button, ui::point p, bool double_click) override;
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point) override { return platform::cursor_shape::hand; }
  std::u16string tooltip(ui::point) override { return {}; }

 private:
  news_source news_;
  opener open_;
};

// The measured paint rate against the set rate (x100), updating the two paint times; slow
// when the measured rate is shown. While stopped it is the set rate.
struct fps_figure {
  std::int32_t shown = 0;
  bool slow = false;
};
fps_figure measure_fps(const state& s, std::uint32_t now, std::uint32_t& paint_time,
                       std::uint32_t& previous_paint_time);
// The figure as text: "25.00 fps", with "*" before " fps" when frames may be dropped.
void fps_text(const state& s, std::uint32_t now, std::uint32_t& paint_time,
              std::uint32_t& previous_paint_time, std::u16string& text, lib::color& color);

// The about box into a 320 x 240 picture around centre: logo, title with the version and,
// when there is one, the news line. Variant 1 uses the bold style.
void draw_about_box(img::image& canvas, ui::point centre, int variant, const std::string& version,
                    const std::string& news);

// What the info bar asks of the rest of the program; each has a default but the drags.
struct info_bar_links {
  // The drags of the volume and the zoom spot; empty: no drag.
  std::function<std::shared_ptr<ui::drag_handler>(ui::point)> volume_drag;
  std::function<std::shared_ptr<ui::drag_handler>(ui::point)> zoom_drag;
  // The mask spot's menu; empty: none.
  std::function<void()> show_mask_menu;
  // Default: the registered command "reset_pan_and_zoom".
  std::function<void()> reset_pan_and_zoom;
  // The program's version text; default: none.
  std::function<std::string()> version;
  // Default: the program's news feed.
  pvm_news_item::news_source news;
  // Default: the desktop's handler.
  pvm_news_item::opener open_link;
  // Defaults: the system's millisecond clock, memory load and sound output.
  std::function<std::uint32_t()> clock;
  std::function<std::int32_t()> memory_load_percent;
  std::function<bool()> audio_present;
  std::function<void()> audio_switch;
};

// The viewer's info bar, mask edit, about box and news line, as the viewer's hooks.
class info_bar : public preview_hooks {
 public:
  static constexpr int band_height = 17;

  explicit info_bar(state& s, info_bar_links links = {});
  info_bar(const info_bar&) = delete;
  info_bar& operator=(const info_bar&) = delete;

  // The viewer whose paint times the frame-rate spot keeps; without one the bar keeps its own.
  void set_viewer(preview_area* viewer) { viewer_ = viewer; }
  info_bar_links& links() { return links_; }

  void paint_info_spots(img::image& canvas, math::point2<int> origin) override;
  void paint_mask_edit(img::image& canvas, math::point2<int> origin) override;
  void about_box(img::image& picture, int variant) override;
  std::uint64_t shown_by_itself() override;
  void frame_not_drawn() override;
  std::uint64_t about_by_itself() override;
  // The spots in the bottom rows while the bar is shown, and the news line of an empty
  // composition; null elsewhere, for the viewer to go on with.
  ui::mouse_handler* hit_test(ui::point p, ui::point extent, ui::point size) override;

  // Where the spots are laid out for the viewer's bottom centre anchor: there, or left of it
  // just enough that the rightmost spot ends inside a viewer too narrow to centre them.
  ui::point spots_origin(ui::point anchor) const;
  // The spot under the point, which lies in the bottom rows; extent.x is half the width.
  ui::mouse_handler* hit_spots(ui::point p, ui::point extent);
  // The news item when the point lies in the news band of an empty composition whose centre
  // on screen is centre; null otherwise.
  ui::mouse_handler* hit_news(ui::point p, ui::point centre);

  std::vector<pv_infospot>& info_spots() { return info_spots_; }
  pvm_news_item& news_item() { return news_item_; }
  const std::shared_ptr<pv_mask_edit>& mask_edit() const { return mask_edit_; }
  // Counts one paint for the frame-rate spot, and gives its text unless both are null (a
  // frame not drawn).
  void fps_spot_text(std::u16string* text, lib::color* color);
  // The viewer size (width, height) as the latest paint or hit test saw it.
  ui::point view_size() const { return view_size_; }

 private:
  void make_spots();

  state& state_;
  info_bar_links links_;
  preview_area* viewer_ = nullptr;
  std::vector<pv_infospot> info_spots_;
  std::shared_ptr<pv_mask_edit> mask_edit_;
  pvm_news_item news_item_;
  std::uint32_t paint_time_ = 0;
  // The clock and the memory load as shown_by_itself read them, for the draw or the
  // measurement of that frame.
  std::optional<std::uint32_t> tick_clock_;
  std::optional<std::int32_t> tick_memory_load_;
  // The memory load is read anew at most every memory_sample_ms: each read costs the kernel
  // a report of the whole memory, which a stopped window's every tick would pay.
  static constexpr std::uint32_t memory_sample_ms = 1000;
  std::int32_t sampled_memory_load(std::uint32_t now);
  std::optional<std::uint32_t> memory_read_at_;
  std::int32_t memory_load_ = 0;
  std::uint32_t previous_paint_time_ = 0;
  ui::point view_size_{};
};

// The program's info bar over the program's player state, keeping its frame rate in the
// program's viewer; made at the first call. The program installs it as the viewer's hooks and
// fills in its links.
info_bar& process_info_bar();

}  // namespace vkr
