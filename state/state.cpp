// The state record: construction, channels, background, overlays, panels, external output
// and the plain setters with their clamps.
#include "state/state.h"

#include <algorithm>
#include <cmath>

#include "foundation/timecode.h"
#include "layers/layer_arith.h"

namespace vkr {

namespace {

// Applies changes to the view, timing, overlays, panels and external output of one state, bringing
// many values into range before they are stored. Work outside the record, such as clearing the
// cache or running the output, goes through two service objects that fall back to shared defaults.
// The timing setters together keep the work area at least one frame long and inside the length.
// Panel settings exist twice, and fullscreen() decides at each call which copy is read or written.
state_services& default_services() {
  static state_services s;
  return s;
}

// Built on first use and shared by every state that was given no layer services of its own.
layer_services& default_layer_services() {
  static layer_services s;
  return s;
}

// Next view type of a colour button (b, g, r) from each view type 0..12.
constexpr std::int32_t channel_cycle[3][13] = {
    {1, 2, 9, 0, 1, 7, 0, 1, 4, 0, 0, 0, 0},
    {3, 4, 7, 4, 5, 9, 3, 4, 1, 3, 3, 3, 3},
    {6, 7, 4, 6, 7, 1, 7, 8, 9, 6, 6, 6, 6},
};

// View types for which a colour button shows as pressed, one bit per view type.
constexpr std::uint32_t bits(std::initializer_list<int> views) {
  // Sets one bit for each listed view: {0, 1, 5, 8, 9} gives 1 + 2 + 32 + 256 + 512 = 803. A view
  // must stay below 32 to fit the word.
  std::uint32_t b = 0;
  for (int v : views) b |= 1u << v;
  return b;
}
// View type 5 is in the first and third sets, so it lights those two buttons, and 9 lights all
// three.
constexpr std::uint32_t channel_lit[3] = {bits({0, 1, 5, 8, 9}), bits({2, 3, 4, 8, 9}),
                                          bits({2, 5, 6, 7, 9})};

// The view type each channel button selects.
constexpr std::int32_t channel_view_of[6] = {view_b_grayscale, view_g_grayscale, view_r_grayscale,
                                             view_alpha,       view_luma,        view_depth};

// Fields are in the order alpha, red, green, blue. Index 6 repeats the black of index 0, which is
// why a search by colour stops at 5.
constexpr lib::color fixed_colors[7] = {
    {255, 0, 0, 0},     {255, 50, 50, 50},    {255, 0, 255, 0}, {255, 0, 0, 255},
    {255, 255, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 0},
};

// 0 when not above 0, 1 when not below 1 (also for not-a-number: it is below nothing).
double unit_fraction(double x) {
  // Not-a-number fails this comparison, so it leaves here as 0 and does not reach the second test.
  if (!(x > 0)) return 0;
  if (!(x < 1)) return 1;
  return x;
}

}  // namespace

// The service pointers are kept, not copied, so the objects passed in must outlive their use by
// this state.
state::state(state_services* services, layer_services* layers)
    : services_(services ? services : &default_services()),
      layer_ops_(layers ? layers : &default_layer_services()),
      audio_mix_(mix_bytes),
      layer_block_(mix_bytes) {
  recompute_composition_hash();
}

state::~state() = default;

// Null restores the shared default, so the pointer is never null and the other methods call
// through it unchecked.
void state::set_services(state_services* services) {
  services_ = services ? services : &default_services();
}

void state::set_layer_services(layer_services* layers) {
  layer_ops_ = layers ? layers : &default_layer_services();
}

state& global_state() {
  static state s;
  return s;
}

// ---- channels and background

void state::toggle_channel(std::int32_t c) {
  if (c < 0 || c > 5) return;
  const std::int32_t t = channel_view_of[c];
  // Pressing the button of the view already shown returns to view_rgb; any other button switches
  // straight to its own view.
  view_type_ = view_type_ == t ? view_rgb : t;
}

void state::cycle_channel_mode(std::int32_t c) {
  if (c < 0 || c > 5) return;
  // These three channels have no row in the cycle table, so they only switch on and off.
  if (c >= 3) return toggle_channel(c);
  // A view type outside the table (from a damaged composition) starts over at grey.
  if (view_type_ < 0 || view_type_ > 12) {
    view_type_ = channel_view_of[c];
    return;
  }
  // Repeated presses of button 0 from view 0 walk 0, 1, 2, 9 and back to 0. Buttons 1 and 2 go
  // round 3, 4, 5, 9 and 6, 7, 8, 9 in the same way.
  view_type_ = channel_cycle[c][view_type_];
}

bool state::is_channel_shown(std::int32_t c) const {
  // The range test must come before the shift, because shifting by a negative count or by 32 and
  // more is undefined.
  if (c >= 0 && c <= 2)
    return view_type_ >= 0 && view_type_ <= 12 && (channel_lit[c] >> view_type_ & 1u) != 0;
  if (c >= 3 && c <= 5) return view_type_ == channel_view_of[c];
  return false;
}

lib::color state::fixed_back_color(std::int32_t i) {
  return i >= 0 && i <= 6 ? fixed_colors[i] : fixed_colors[0];
}

lib::color state::back_color() const {
  return back_color_index_ == back_color_custom ? back_custom_color_
                                                : fixed_back_color(back_color_index_);
}

void state::set_back_color(lib::color c) {
  // Alpha is ignored in the match. A colour of 50, 50, 50 selects index 1 and leaves the stored
  // custom colour as it was.
  for (std::int32_t i = 0; i <= 5; ++i) {
    const lib::color f = fixed_colors[i];
    if (f.r == c.r && f.g == c.g && f.b == c.b) {
      back_color_index_ = i;
      return;
    }
  }
  back_color_index_ = back_color_custom;
  back_custom_color_ = {255, c.r, c.g, c.b};
}

void state::set_default_back_color(std::int32_t i, lib::color c) {
  default_back_color_ = i;
  // The stored custom default survives a switch to a fixed colour, as it is overwritten only when
  // the index is the custom one.
  if (i == back_color_custom) default_back_custom_color_ = {255, c.r, c.g, c.b};
}

// The earlier colour is not remembered: from any colour the first call goes to transparent and the
// next one to black.
void state::toggle_transparent_background() {
  back_color_index_ =
      back_color_index_ == back_color_transparent ? back_color_black : back_color_transparent;
}

// ---- mask, safe area

void state::toggle_mask() {
  if (mask_shown_) {
    mask_shown_ = false;
    return;
  }
  // With both types 0 the mask would be on with nothing selected, so both get type 1. Hiding
  // leaves the types alone, and the next toggle brings the same ones back.
  if (safe_area_type_ == 0 && mask_type_ == 0) safe_area_type_ = mask_type_ = 1;
  mask_shown_ = true;
}

void state::set_safe_area_type(std::int32_t t) {
  if (t != 0) {
    safe_area_type_ = t;
    mask_shown_ = true;
  } else {
    // The old type is kept, so toggle_mask can show it again.
    mask_shown_ = false;
  }
}

void state::set_mask_type(std::int32_t t) {
  if (t != 0) {
    mask_type_ = t;
    if (!mask_shown_) {
      // A safe area left over from before the overlay was hidden must not come back along with the
      // newly chosen mask.
      safe_area_type_ = 0;
      mask_shown_ = true;
    }
  } else if (mask_shown_) {
    // With no safe area in use, the whole overlay is hidden and the mask type stays for later.
    // Otherwise only the mask is removed and the safe area remains visible.
    if (safe_area_type_ == 0)
      mask_shown_ = false;
    else
      mask_type_ = 0;
  }
}

void state::set_mask_size(std::int32_t w, std::int32_t h) {
  // Width and height are accepted together or not at all.
  if (w < 16 || w > 65536 || h < 16 || h > 32768) return;
  mask_size_ = {w, h};
}

// ---- timing

void state::set_fps(std::int32_t n) { fps_ = std::max(n, 1); }

void state::set_default_fps(std::int32_t n) { default_cfps_ = std::max(n, 1); }

// The end is cut first because the start is then compared with it. Going from 200 to 50 frames
// with a work area of 80 to 150 gives an end of 50 and then a start of 49. The play head may rest
// on the length itself.
void state::clamp_to_length() {
  work_area_out_ = std::min(work_area_out_, length_);
  current_frame_ = std::min(current_frame_, static_cast<double>(length_));
  if (work_area_in_ >= work_area_out_) work_area_in_ = work_area_out_ - 1;
}

void state::set_length(std::int32_t n, bool automatic) {
  length_ = std::max(n, 10);
  // A length counts as fixed only when set by hand while there are no layers.
  length_fixed_ = layers_.empty() && !automatic;
  clamp_to_length();
}

void state::set_work_area_in(std::int32_t a) {
  // A start at or beyond the last frame gives a work area of just that frame.
  if (a >= length_ - 1) {
    work_area_in_ = length_ - 1;
    work_area_out_ = length_;
    return;
  }
  work_area_in_ = std::max(a, 0);
  // The start wins over the end: with an area of 0 to 10, a new start of 30 moves the end to 31.
  if (work_area_out_ <= work_area_in_) work_area_out_ = work_area_in_ + 1;
}

void state::set_work_area_out(std::int32_t a) {
  if (a <= 1) {
    work_area_in_ = 0;
    work_area_out_ = 1;
    return;
  }
  work_area_out_ = std::min(a, length_);
  // Here the end wins: with a start of 30, a new end of 20 moves the start to 19. The early return
  // above guarantees an end of at least 2, so the start cannot become negative.
  if (work_area_in_ >= work_area_out_) work_area_in_ = work_area_out_ - 1;
}

void state::set_current_frame(double x) {
  // Playback stops even when the position is then rejected.
  stop();
  // Not-a-number would reach every truncation of the play head: the head stays.
  if (std::isnan(x)) return;
  current_frame_ = x < 0 ? 0.0 : x > length_ ? static_cast<double>(length_) : x;
}

std::string state::timecode_string(std::int32_t frame, std::int32_t rate) const {
  return img::timecode::from_frame(frame, rate == 0 ? fps_ : rate).to_string();
}

// ---- view

double state::zoom() const {
  const double z = zoom_percent_ / 100.0;
  // At 50 percent with an aspect of 2 the result is 1.0 with correction on and 0.5 with it off.
  return aspect_correction_ ? z * aspect_ : z;
}

void state::set_pixel_aspect(double x) {
  if (x == 1.0) {
    // The stored aspect is kept; only its use is switched off.
    aspect_correction_ = false;
    return;
  }
  // A non-finite aspect would reach integer conversions and the composition hash.
  if (!std::isfinite(x)) return;
  aspect_ = x;
  aspect_correction_ = true;
}

void state::set_cache_resolution(std::int32_t r) {
  cache_resolution_ = r;
  // The states of all layers are reset before the first service call, so no call finds a layer
  // still marked for the old resolution.
  for (auto& l : layers_) l.reset_frame_states();
  for (auto& l : layers_) layer_ops_->invalidate_frames(l);
}

void state::cycle_cache_resolution() {
  set_cache_resolution(cache_resolution_ == cache_full   ? cache_half
                       : cache_resolution_ == cache_half ? cache_quarter
                                                         : cache_full);
}

void state::toggle_disable_caching_globally() {
  disable_caching_ = !disable_caching_;
  services_->cache_clear();
  for (auto& l : layers_) layer_ops_->invalidate_frames(l);
}

// ---- panels

bool state::pp_visible() const { return fullscreen() ? fs_pp_visible_ : pp_visible_; }

// The conditional yields the member itself, not a copy, so the assignment reaches the chosen one.
void state::set_pp_visible(bool b) { (fullscreen() ? fs_pp_visible_ : pp_visible_) = b; }

void state::toggle_pp_visible() { set_pp_visible(!pp_visible()); }

math::point2<double> state::pp_position() const { return fullscreen() ? fs_pp_pos_ : pp_position_; }

void state::set_pp_position(math::point2<double> p) {
  p.x = std::max(std::min(p.x, 1.0), 0.0);
  p.y = std::max(std::min(p.y, 1.0), 0.0);
  (fullscreen() ? fs_pp_pos_ : pp_position_) = p;
}

void state::set_pp_tab(std::int32_t t) {
  // A tab outside 0 to 7 is ignored, not clamped, so the current tab stays.
  if (t >= 0 && t <= 7) pp_tab_ = t;
}

bool state::infobar_visible() const {
  return fullscreen() ? fs_infobar_visible_ : infobar_visible_;
}

void state::toggle_infobar() {
  bool& b = fullscreen() ? fs_infobar_visible_ : infobar_visible_;
  b = !b;
}

bool state::timeline_visible() const {
  return fullscreen() ? fs_timeline_visible_ : timeline_visible_;
}

void state::set_timeline_visible(bool b) {
  (fullscreen() ? fs_timeline_visible_ : timeline_visible_) = b;
}

void state::toggle_timeline() { set_timeline_visible(!timeline_visible()); }

bool state::pv_tooltip_enabled() const {
  return fullscreen() ? fs_pv_tooltip_enabled_ : pv_tooltip_enabled_;
}

void state::toggle_pv_tooltip() {
  bool& b = fullscreen() ? fs_pv_tooltip_enabled_ : pv_tooltip_enabled_;
  b = !b;
}

bool state::metadata_visible() const {
  return fullscreen() ? fs_metadata_visible_ : metadata_visible_;
}

math::point2<double> state::metadata_pos() const {
  return fullscreen() ? fs_metadata_pos_ : metadata_pos_;
}

std::int32_t state::metadata_width() const {
  return fullscreen() ? fs_metadata_width_ : metadata_width_;
}

std::int32_t state::metadata_height() const {
  return fullscreen() ? fs_metadata_height_ : metadata_height_;
}

void state::set_metadata_width(std::int32_t w) {
  (fullscreen() ? fs_metadata_width_ : metadata_width_) = std::max(w, 128);
}

void state::set_metadata_height(std::int32_t h) {
  (fullscreen() ? fs_metadata_height_ : metadata_height_) = std::max(h, 128);
}

void state::set_metadata_pos(math::point2<double> p) {
  (fullscreen() ? fs_metadata_pos_ : metadata_pos_) = {unit_fraction(p.x), unit_fraction(p.y)};
}

void state::set_metadata_view(bool visible) {
  // The mode is read once so that position, size and visibility all belong to the same copy.
  // Position and size are brought into range on hiding as well as on showing.
  const bool fs = fullscreen();
  auto& pos = fs ? fs_metadata_pos_ : metadata_pos_;
  pos = {unit_fraction(pos.x), unit_fraction(pos.y)};
  auto& w = fs ? fs_metadata_width_ : metadata_width_;
  auto& h = fs ? fs_metadata_height_ : metadata_height_;
  w = std::max(w, 128);
  h = std::max(h, 128);
  (fs ? fs_metadata_visible_ : metadata_visible_) = visible;
}

void state::toggle_metadata_visible() { set_metadata_view(!metadata_visible()); }

void state::toggle_layer_stack() {
  const auto n = static_cast<std::int32_t>(layers_.size());
  if (layer_rows_shown_ != 0) {
    // A negative row count is hidden like any other but not remembered, as it is no number of rows
    // to restore.
    if (layer_rows_shown_ > 0) layer_rows_remembered_ = layer_rows_shown_;
    layer_rows_shown_ = 0;
  } else if (layer_rows_remembered_ > 0) {
    // If 5 rows were remembered and 3 layers are left, 3 rows are shown.
    layer_rows_shown_ = std::min(n, layer_rows_remembered_);
  } else {
    layer_rows_shown_ = layer_rows_remembered_ = n;
  }
}

// ---- external output

bool state::ext_output_active() const { return services_->ext_output_running(); }

void state::set_ext_device(std::int32_t d) {
  if (!services_->ext_output_running()) ext_device_ = d;
}

void state::set_ext_alpha(std::int32_t a) {
  // A running output has to accept the mode first, otherwise the old value stays. With no output
  // running the value is simply stored for the next start.
  if (services_->ext_output_running() && !services_->set_ext_alpha(a)) return;
  ext_alpha_ = a;
}

void state::toggle_ext_device() {
  if (services_->ext_output_running()) {
    services_->close_ext_output();
    return;
  }
  // The service may alter this record while opening, so the values it leaves are copied back
  // afterwards. If opening fails, the state's own settings are untouched.
  state_services::output_config c{ext_device_, ext_alpha_, mask_size_.x, mask_size_.y, fps_};
  if (!services_->open_ext_output(c)) return;
  ext_alpha_ = c.alpha;
  mask_size_ = {c.width, c.height};
  fps_ = c.rate;
  mask_transforms_enabled_ = false;
}

// ---- preferences

std::int32_t state::volume() const { return std::clamp(volume_, 0, 100); }

void state::set_volume(std::int32_t v) { volume_ = std::clamp(v, 0, 100); }

std::int32_t state::brush_opacity() const {
  return layer_arith::round_away(brush_color_.a * 100 / 255.0);
}

void state::set_brush_spacing(std::int32_t spacing) {
  brush_spacing_ = std::clamp(spacing, 5, 400);
}

void state::set_brush_opacity(std::int32_t percent) {
  const std::int32_t alpha = layer_arith::round_away(percent * 2.55);
  // Clamping comes before the cast, since 120 percent gives 306, which would wrap to 50 in eight
  // bits. For 40 percent alpha is 102, and brush_opacity turns it back into 40.
  brush_color_.a = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
}

double state::default_aspect_for_size(std::int32_t width, std::int32_t height) const {
  if (width <= 0 || height <= 0) return 1.0;
  const auto it = default_aspect_.find({width, height});
  return it == default_aspect_.end() ? 1.0 : it->second;
}

void state::prune_default_aspects() {
  // Entries within 0.001 of 1.0 go too, because default_aspect_for_size answers 1.0 for a missing
  // size anyway: 1.0005 is dropped, 1.06 stays. Not-a-number passes the other comparisons and is
  // caught by the last test.
  std::erase_if(default_aspect_, [](const auto& e) {
    const double a = e.second;
    return e.first.first <= 0 || e.first.second <= 0 || a < 0.001 || std::abs(a - 1.0) <= 0.001 ||
           !std::isfinite(a);
  });
}

void state::rescan_versions() {
  for (auto& l : layers_) layer_ops_->scan_versions(l);
}

void state::mark_changed_frames(const std::string& path) {
  // Each layer is offered the path, and the service decides whether it concerns that layer.
  for (auto& l : layers_) layer_ops_->mark_changed_frames(l, path);
}

}  // namespace vkr
