// The UI thread's message loop and idle tick.
#include "platform/message_loop.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"

namespace vkr::platform {

message_loop::message_loop(loop_window& window, loop_client& client, clock now)
    : window_(window), client_(client), now_(std::move(now)) {
  if (!now_) now_ = [] { return static_cast<std::uint32_t>(milliseconds()); };
  last_tick_time_ = now_();
}

int message_loop::present_mode_for(int vsync_wait_mode) {
  switch (vsync_wait_mode) {
    case 1:
      return 1;
    case 2:
      return 4;
    case 3:
      return 5;
    default:
      return 0;
  }
}

bool message_loop::idle_tick() {
  const bool no_connection = client_.http_poll();
  const std::uint32_t now = now_();
  const std::uint32_t dt = now - last_tick_time_;
  last_tick_time_ = now;
  const bool interacting = client_.interacting();
  client_.count_down_tooltip(dt);
  client_.tick_playback(dt / 1000.0, interacting, client_.last_present_time());
  client_.sync_cache_resolution();
  // Time goes on while minimised; nothing is drawn.
  if (!window_.exists() || window_.minimised()) return true;
  client_.rescan_watched();
  client_.render_and_present(present_mode_for(client_.vsync_wait_mode()));
  const bool foreground = window_.foreground();
  client_.frame_wait(dt, now_() - now, foreground);
  // In the foreground the frame wait paces the loop; only a background window sleeps.
  return no_connection && !foreground;
}

bool message_loop::pass() {
  if (quit_) return false;
  window_event e;
  if (!window_.next_event(e)) {
    drop_next_text_ = false;
    const bool dialog_open = client_.poll_modeless_dialog();
    if (idle_tick() && !client_.is_playing() && !dialog_open) {
      client_.cache_trim();
      // A pointer resting on the window keeps the sleep, which ends when its tooltip is due.
      window_.wait(std::min(idle_sleep_ms, client_.next_hover_step_ms()));
    }
    return !quit_;
  }
  if (e.type == window_event::kind::quit) {
    quit_ = true;
    quit_code_ = e.code;
    return false;
  }
  if (e.type == window_event::kind::text && drop_next_text_) {
    drop_next_text_ = false;
    return true;
  }
  drop_next_text_ =
      e.type == window_event::kind::key_down && (e.modifiers & mod_alt) && client_.key_bound(e);
  client_.handle(e);
  return !quit_;
}

int message_loop::run() {
  while (pass()) {
  }
  return quit_code_;
}

bool message_loop::run_nested(const std::function<bool()>& done) {
  while (!done()) {
    if (!pass()) return false;
  }
  return true;
}

}  // namespace vkr::platform
