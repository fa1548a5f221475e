// What the timeline strip reads and changes of the player state. The state's timeline edits
// (trimming the start, the playback-resume setting) come with another change; the application
// fills this in over the state, the tests with a fake.
#pragma once

#include <cstdint>

namespace vkr::timeline {

class timeline_model {
 public:
  virtual std::int32_t length() const = 0;
  virtual std::int32_t work_area_in() const = 0;
  virtual std::int32_t work_area_out() const = 0;  // exclusive
  virtual double current_frame() const = 0;
  virtual std::int32_t frame_base() const = 0;
  virtual std::int32_t fps() const = 0;  // hundredths of a frame per second
  virtual bool is_playing_forward() const = 0;
  virtual bool is_playing_backward() const = 0;
  virtual bool continue_playback_after_drag() const = 0;

  // Stops playback and clamps to 0..length.
  virtual void set_current_frame(double f) = 0;
  virtual void set_work_area_in(std::int32_t f) = 0;
  virtual void set_work_area_out(std::int32_t f) = 0;
  virtual void set_fps(std::int32_t hundredths) = 0;
  virtual void set_length(std::int32_t n, bool automatic) = 0;
  // Removes k frames from the composition's start (a negative k inserts them).
  virtual void trim_start(std::int32_t k) = 0;
  // The k that trim_start would really remove.
  virtual std::int32_t clamp_trim(std::int32_t k) const = 0;
  virtual void play_forward() = 0;
  virtual void play_backward() = 0;

 protected:
  ~timeline_model() = default;
};

}  // namespace vkr::timeline
