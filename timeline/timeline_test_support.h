// A player state for the timeline tests: the setters clamp as the real state does.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "timeline/timeline_model.h"

namespace vkr::timeline::testing {

// The setters keep 0 <= in < out <= n, a rate of at least 1 and a length of at least 10. The log
// takes length changes, trims and play calls; other changes are read from the fields.
class fake_model final : public timeline_model {
 public:
  std::int32_t n = 250, in = 0, out = 250, base = 0, rate = 2500;
  double frame = 0.0;
  bool forward = false, backward = false, resume_setting = false;
  std::vector<std::string> log;

  std::int32_t length() const override { return n; }
  std::int32_t work_area_in() const override { return in; }
  std::int32_t work_area_out() const override { return out; }
  double current_frame() const override { return frame; }
  std::int32_t frame_base() const override { return base; }
  std::int32_t fps() const override { return rate; }
  bool is_playing_forward() const override { return forward; }
  bool is_playing_backward() const override { return backward; }
  bool continue_playback_after_drag() const override { return resume_setting; }

  void set_current_frame(double f) override {
    // Setting a frame stops both directions, which is how the drag tests see scrubbing pause
    // playback. Position n, just after the last frame, is allowed.
    forward = backward = false;
    frame = std::clamp(f, 0.0, double(n));
  }
  void set_work_area_in(std::int32_t a) override {
    in = std::clamp(a, 0, n - 1);
    // The marker being set wins and pushes the other: in 25 against out 20 makes out 26.
    if (out <= in) out = in + 1;
  }
  void set_work_area_out(std::int32_t a) override {
    out = std::clamp(a, 1, n);
    if (in >= out) in = out - 1;
  }
  void set_fps(std::int32_t h) override { rate = std::max(1, h); }
  void set_length(std::int32_t v, bool automatic) override {
    n = std::max(10, v);
    // The end is cut first because the start's limit depends on it.
    out = std::min(out, n);
    in = std::min(in, out - 1);
    frame = std::min(frame, double(n));
    log.push_back(std::string("set_length ") + std::to_string(n) + (automatic ? " auto" : ""));
  }
  // At least 10 frames stay: with n 250 a k of 500 becomes 240. A negative k passes unchanged.
  std::int32_t clamp_trim(std::int32_t k) const override { return n - k < 10 ? n - 10 : k; }
  // Logs the clamped count and leaves n and the markers as they are.
  void trim_start(std::int32_t k) override {
    k = clamp_trim(k);
    log.push_back("trim_start " + std::to_string(k));
  }
  void play_forward() override { log.push_back("play_forward"); }
  void play_backward() override { log.push_back("play_backward"); }
};

}  // namespace vkr::timeline::testing
