// The timeline strip over the player state: the model it reads and changes, and the
// double-click operations of its hot spots.
#pragma once

#include "state/state.h"
#include "timeline/timeline_area.h"
#include "timeline/timeline_model.h"

namespace vkr::timeline {

class state_model final : public timeline_model {
 public:
  explicit state_model(vkr::state& s) : s_(s) {}

  std::int32_t length() const override { return s_.length(); }
  std::int32_t work_area_in() const override { return s_.work_area_in(); }
  std::int32_t work_area_out() const override { return s_.work_area_out(); }
  double current_frame() const override { return s_.current_frame(); }
  std::int32_t frame_base() const override { return s_.frame_base(); }
  std::int32_t fps() const override { return s_.fps(); }
  bool is_playing_forward() const override { return s_.is_playing_forward(); }
  bool is_playing_backward() const override { return s_.is_playing_backward(); }
  bool continue_playback_after_drag() const override { return s_.continue_playback_after_drag(); }
  void set_current_frame(double f) override { s_.set_current_frame(f); }
  void set_work_area_in(std::int32_t f) override { s_.set_work_area_in(f); }
  void set_work_area_out(std::int32_t f) override { s_.set_work_area_out(f); }
  void set_fps(std::int32_t h) override { s_.set_fps(h); }
  void set_length(std::int32_t n, bool automatic) override { s_.set_length(n, automatic); }
  void trim_start(std::int32_t k) override { s_.trim_start(k); }
  std::int32_t clamp_trim(std::int32_t k) const override { return s_.clamped_trim(k); }
  void play_forward() override { s_.play_forward(); }
  void play_backward() override { s_.play_backward(); }

 private:
  vkr::state& s_;
};

// The state's operations for the strip's double clicks; the frame-base menu is the shell's.
boundary_actions state_actions(vkr::state& s, std::function<void()> show_frame_base_menu);

}  // namespace vkr::timeline
