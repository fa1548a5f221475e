// Which frame requests of the preload workers a movie reader serves while the viewer plays.
// A reader decodes forward: a frame behind its last one, or past the next one beyond a key
// frame, costs a seek and the decode of the frames from the key frame on. The viewer reads
// the frames it shows in order; workers that ask for frames far ahead of it or behind it
// between its reads make the reader seek twice for every frame shown. While the viewer plays
// (it read a frame within active_ms, or a worker continued its run within active_ms), a
// worker's request is served only when it continues the run that the viewer's last frame
// started: the frame after the run's last one. The others fail at once, unread; the workers
// read the run's next frame in their place (last()), so that they read ahead of the viewer.
// A read under way counts as made: the next worker asks for the frame after it and waits
// for its turn, so that the reader gets its next request the moment a reply ends.
#pragma once

#include <cstdint>

namespace vkr {

class reader_run {
 public:
  static constexpr std::uint64_t active_ms = 1000;

  // frame_step: the movie time from one frame to the next (0 or less: every request served).
  explicit reader_run(std::int64_t frame_step) : step_(frame_step) {}

  // Whether a request of a worker for the movie time is served now.
  bool serves(std::int64_t time, std::uint64_t now_ms) const;
  // The same for a frame that the schedule around the play head asks for alone, farthest
  // first, as a cache of frames read at random would want them: once the viewer has read a
  // frame, only the one that continues its run, whether it plays or not. Frames in the order
  // of the run cost the reader no seek, and the viewer plays them next: a press of play
  // after a pause finds the reader where the viewer left it, not seeking far away.
  bool serves_alone(std::int64_t time) const;
  // A frame read at the movie time: by the viewer, or by a worker that was served.
  void read(std::int64_t time, bool viewer, std::uint64_t now_ms);
  // The read of a frame has begun (one at a time), and has ended without a frame.
  void reading(std::int64_t time, bool viewer, std::uint64_t now_ms);
  void read_failed() { under_way_ = false; }
  // The reader was replaced: its position is unknown.
  void forget() { run_ms_ = 0, has_viewer_ = false, read_any_ = false, under_way_ = false; }
  // The movie time of the run's last frame.
  std::int64_t last() const { return with_read_under_way().last_; }
  // Whether the movie time is the frame after the one read last, by whoever read it: reads
  // in order, which the next one is likely to continue.
  bool follows_last_read(std::int64_t time) const {
    return step_ > 0 && read_any_ && time > last_read_ && time <= last_read_ + step_ + step_ / 2;
  }

 private:
  bool active(std::uint64_t now_ms) const {
    return step_ > 0 && has_viewer_ && now_ms - run_ms_ < active_ms;
  }
  // Whether the movie time is the frame after the run's last one (and after the viewer's).
  bool continues(std::int64_t time) const;
  // The run as it will be once the read under way has ended with its frame.
  reader_run with_read_under_way() const;

  std::int64_t step_;
  bool has_viewer_ = false;       // the viewer has read since the last forget
  std::uint64_t run_ms_ = 0;      // when the viewer or a worker last read a frame of the run
  std::int64_t viewer_time_ = 0;  // what the viewer last read
  std::int64_t last_ = 0;         // the run's last frame
  bool read_any_ = false;         // a frame was read since the last forget
  std::int64_t last_read_ = 0;    // the frame read last
  bool under_way_ = false;        // a read has begun and not ended
  std::int64_t under_way_time_ = 0;
  bool under_way_viewer_ = false;
  std::uint64_t under_way_ms_ = 0;
};

}  // namespace vkr
