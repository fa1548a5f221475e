// The playback clock: one step per pass of the main loop, with the sound ring as the clock
// while sound plays forward, the audio mix written ahead of the play position, the
// transport operations and the preload requests ahead of the play head.
#include <algorithm>
#include <cstring>

#include "audio/output_ring.h"
#include "layers/layer_arith.h"
#include "state/audio_mix.h"
#include "state/state.h"

namespace vkr {

namespace {

std::int32_t truncated(double x) { return layer_arith::truncate(x); }

// Counted in frames, not seconds. It bounds the catch-up after a run of slow ticks: a following
// half-frame tick moves the head by 0.75 at most.
constexpr double max_held_over = 0.25;

}  // namespace

// Visibility plays no part here: a hidden layer that is audible still lets the sound drive the
// clock.
bool state::any_layer_has_audio() const {
  return std::any_of(layers_.begin(), layers_.end(),
                     [](const track_info& l) { return l.audible && l.has_audio(); });
}

// Takes e as elapsed seconds and works in a fixed order: silence the mix, settle how much time
// passed, move the head, mix at the new head, write. The write also happens when held, paused or
// running backward, so the silent mix replaces old sound in the ring.
void state::advance(double e, bool hold) {
  const bool sound = audio_output_present();
  if (sound) std::fill(audio_mix_.begin(), audio_mix_.end(), std::uint8_t{0});
  std::uint32_t play = 0;
  std::uint32_t write = 0;
  const bool positioned = audio_output_positions(play, write);
  const bool sound_clock = sound && forward_ && any_layer_has_audio();

  // Ring positions only tell time within one lap, so a tick of 0.9 s or more keeps its measured
  // time.
  if (sound_clock && e < 0.9) {
    // Only keeps the output's count of delivered frames current.
    double ignored = e;
    services_->ext_output_frame_step(ignored);
    if (positioned) {
      // The distance wraps with the ring: in a ring of 192000 bytes, going from 190000 to 2000 is
      // 4000 bytes, about 0.021 s. The division yields seconds because the ring is taken to hold
      // one second of sound.
      const std::uint32_t ring = audio_ring_size();
      const std::uint32_t moved = write >= previous_write_position_
                                      ? write - previous_write_position_
                                      : ring - previous_write_position_ + write;
      e = static_cast<double>(moved) / ring;
    }
  } else if (services_->ext_output_running()) {
    services_->ext_output_frame_step(e);
  }
  // Stored on held and paused ticks too, so that resuming does not count the pause as played time.
  previous_write_position_ = write;

  if (hold || !playing_) held_over_ = 0.0;
  if (!hold && playing_ && e != 0.0) {
    const std::int32_t old_frame = truncated(current_frame_);
    // A head outside the work area first jumps to its starting end and then takes the step: in
    // 10..20, forward from 50 with a step of 0.5 gives 10.5.
    if (current_frame_ < work_area_in_ || current_frame_ > work_area_out_)
      current_frame_ = forward_ ? work_area_in_ : work_area_out_;

    // The rate is in hundredths of a frame per second: 2500 and 0.04 s make one frame.
    double s = fps_ * e / 100.0;
    double speed = 1.0;
    if (!can_drop_frames_ && !sound_clock) {
      // One frame per tick at most; the sound of the tick slows down with the picture.
      if (s > 1.0) speed = 1.0 / s;
      // Ticks come a little early or late on a busy machine. What a late tick could not show
      // is kept, up to a quarter frame, for the next early one, so that jitter alone costs no
      // frames; a picture slower than its period still slows playback, one frame a tick.
      const double due = s + held_over_;
      s = std::min(due, 1.0);
      held_over_ = std::min(due - s, max_held_over);
    } else {
      held_over_ = 0.0;
    }
    const double span = work_area_out_ - work_area_in_;
    if (forward_) {
      current_frame_ += s;
      if (current_frame_ >= work_area_out_) {
        switch (loop_mode_) {
          case 0:
            current_frame_ = work_area_out_;
            playing_ = false;
            break;
          case 1:
            forward_ = false;
            // Reflects the overshoot: with the end at 100, a head at 100.5 turns back to 99.5.
            current_frame_ = 2.0 * work_area_out_ - current_frame_;
            break;
          case 2:
            // Keeps the overshoot: in 10..20, 20.4 becomes 10.4. The jump needs a fresh preload
            // around the new head.
            current_frame_ -= span;
            preload_around();
            break;
          default:
            break;
        }
      }
    } else {
      current_frame_ -= s;
      if (current_frame_ < work_area_in_) {
        switch (loop_mode_) {
          case 0:
            current_frame_ = work_area_in_;
            playing_ = false;
            break;
          case 1:
            forward_ = true;
            current_frame_ = 2.0 * work_area_in_ - current_frame_;
            preload_around();
            break;
          case 2:
            current_frame_ += span;
            break;
          default:
            break;
        }
      }
    }
    // Asks only when a whole frame was crossed. Playing and direction are tested again because the
    // loop handling above may have changed them.
    if (truncated(current_frame_) != old_frame && playing_ && forward_) preload_ahead();
    if (sound && playing_ && forward_) mix_layers(speed);
  }

  audio_output_write(e, play, write, audio_mix_.data(), audio_mix_.size());
}

// Each audible layer fills the shared scratch block in turn, which is added to the mix before the
// next layer overwrites it. The block size is halved because samples are 16 bits wide.
void state::mix_layers(double speed) {
  const std::int32_t v = volume();
  for (auto& l : layers_) {
    if (!l.audible) continue;
    if (!layer_ops_->fill_audio(l, current_frame_, fps_, speed, layer_block_.data(),
                                layer_block_.size()))
      continue;
    const std::int32_t g = mix_gain(l.volume_at(current_frame_), v);
    mix_add(audio_mix_.data(), layer_block_.data(), layer_block_.size() / 2, g);
  }
}

// ---- transport

void state::play_forward() {
  if (playing_ && forward_) return stop();
  playing_ = forward_ = true;
  // Without this, play once from the end would stop again on its first tick.
  if (loop_mode_ == 0 && current_frame_ >= work_area_out_) current_frame_ = work_area_in_;
  preload_around();
}

void state::play_backward() {
  if (playing_ && !forward_) return stop();
  playing_ = true;
  forward_ = false;
  if (loop_mode_ == 0 && current_frame_ <= work_area_in_) current_frame_ = work_area_out_;
}

void state::toggle_pause() {
  playing_ = !playing_;
  if (playing_ && forward_) preload_around();
}

void state::reverse_playback_direction() {
  forward_ = !forward_;
  playing_ = true;
}

void state::first_frame() {
  current_frame_ = work_area_in_;
  stop();
}

void state::last_frame() {
  stop();
  // The work area's end is exclusive: its last frame is the one before it.
  current_frame_ = std::clamp(std::max(work_area_out_ - 1, work_area_in_), 0, length_);
}

void state::prev_frame() {
  stop();
  // Steps from the nearest whole frame: 7.5 rounds to 8, so the result is 7.
  current_frame_ = std::max(layer_arith::round_away(current_frame_) - 1, 0);
}

void state::next_frame() {
  stop();
  const std::int32_t n = layer_arith::round_away(current_frame_);
  current_frame_ = std::max(n == INT32_MAX ? n : std::min(n + 1, length_), 0);
}

void state::toggle_repeat() {
  if (loop_mode_ >= 0 && loop_mode_ <= 2) loop_mode_ = (loop_mode_ + 1) % 3;
}

// Steps to the next whole rate, with 23.98, 29.97 and 59.94 as extra stops. From 2398 the division
// drops the fraction, giving 2400.
void state::increase_fps() {
  switch (fps_) {
    case 2300:
      fps_ = 2398;
      break;
    case 2900:
      fps_ = 2997;
      break;
    case 5900:
      fps_ = 5994;
      break;
    default:
      if (fps_ / 100 < INT32_MAX / 100 - 1) fps_ = (fps_ / 100 + 1) * 100;
      break;
  }
}

void state::decrease_fps() {
  switch (fps_) {
    case 3000:
      fps_ = 2997;
      break;
    case 2400:
      fps_ = 2398;
      break;
    case 6000:
      fps_ = 5994;
      break;
    default: {
      // Rounds up to a whole rate before stepping down, so 150 gives 100 and 2398 gives 2300.
      // Rates of 100 or less stay as they are.
      const std::int64_t q = (static_cast<std::int64_t>(fps_) + 99) / 100;
      if (q > 1) fps_ = static_cast<std::int32_t>(q * 100 - 100);
      break;
    }
  }
}

void state::workarea_set_begin() { set_work_area_in(truncated(current_frame_)); }

void state::workarea_set_end() { set_work_area_out(truncated(current_frame_)); }

// Stays just below the length, so a head at 250 of 250 still falls in frame 249.
double state::display_frame() const { return std::min(current_frame_, length_ - 0.001); }

// ---- preload requests

void state::preload_frame(std::int32_t f) {
  if (disable_caching_ || f < work_area_in_ || f >= work_area_out_) return;
  for (auto& l : layers_)
    if (l.visible) layer_ops_->schedule_preload(l, f, cache_resolution_);
}

// Covers three quarters of the work area ahead, wrapping at its end, plus one frame behind for
// every third one ahead. With area 0..8 and the head at 6 the order is 3, 2, 1, 5, 0, 7, 6. Frames
// behind do not wrap; preload_frame drops those before the beginning.
void state::preload_around() {
  if (disable_caching_) return;
  const std::int32_t f = truncated(current_frame_);
  if (f < work_area_in_ || f >= work_area_out_) return;
  const std::int32_t span = work_area_out_ - work_area_in_;
  const std::int32_t n = static_cast<std::int32_t>(static_cast<std::int64_t>(span) * 3 / 4);
  // The farthest frames first, the frame at the play head last.
  for (std::int32_t k = n - 1; k >= 0; --k) {
    std::int64_t ahead = static_cast<std::int64_t>(f) + k;
    if (ahead >= work_area_out_) ahead -= span;
    preload_frame(static_cast<std::int32_t>(ahead));
    if (k > 0 && k % 3 == 0) preload_frame(f - k / 3);
  }
}

// Requests at halving distances, at most eight: a span of 250 from frame 0 gives 83, 41, 20, 10,
// 5, 2, 1.
void state::preload_ahead() {
  if (disable_caching_) return;
  const std::int32_t f = truncated(current_frame_);
  const std::int32_t span = work_area_out_ - work_area_in_;
  std::int32_t a = span / 3;
  for (int i = 0; i < 8 && a > 0; ++i, a /= 2) {
    std::int64_t t = static_cast<std::int64_t>(f) + a;
    if (t >= work_area_out_) t -= span;
    preload_frame(static_cast<std::int32_t>(t));
  }
}

void state::preload_visible_from_current() {
  if (disable_caching_) return;
  const std::int32_t s = std::max(work_area_in_, truncated(current_frame_));
  if (s >= work_area_out_) return;
  for (auto& l : layers_)
    if (l.visible) layer_ops_->preload(l, disable_caching_, s, work_area_out_, false);
}

void state::restart_preload() {
  if (disable_caching_) return;
  // The queue must be cleared before the new requests, or they would be discarded with the old
  // ones.
  services_->preload_clear_queue();
  preload_around();
  for (int i = 0; i < 32; ++i) services_->cache_trim_to(services_->cache_memory_limit() + 30);
  preload_visible_from_current();
}

// Hidden layers are included, and the range is the whole work area wherever the head is.
void state::preload_all_layers() {
  if (disable_caching_) return;
  for (auto& l : layers_)
    layer_ops_->preload(l, disable_caching_, work_area_in_, work_area_out_, false);
}

}  // namespace vkr
