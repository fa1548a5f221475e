// What the movie reader needs of its one open movie. The movie back end fills
// it in; the request handlers use nothing else of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/wave_context.h"
#include "foundation/image.h"
#include "sources/movie_protocol.h"

namespace vkr {

// The format in which the movie reader hands out all sound.
inline constexpr wave_format extraction_format{48000, 16, 2};

class movie_access {
 public:
  // Must stop, or wait for, every audio worker that still uses the movie: the
  // request loop drops the movie when it ends, possibly while a job runs.
  virtual ~movie_access() = default;

  virtual movie_facts facts() const = 0;
  // Fills image with the picture at a movie time (movie time units): letters
  // "BGRA", 8 bits, the movie's size, centre (width / 2, height / 2), the frame
  // number and timecodes of the movie's timecode tracks (-1 and invalid when
  // none), rate trunc(frames per second x 100 + 0.5) over 100, or 0 over 0.
  virtual void decode_frame(img::image& image, std::int32_t time) = 0;
  // The whole sound in extraction_format, complete; empty when the movie has none.
  virtual wave_context_ptr extract_audio() = 0;
  // A new job: a zero-filled buffer of the whole sound in extraction_format,
  // nothing loaded yet (its loaded bytes are what polls hand out), filled by a worker of its own
  // that holds it only weakly, stops when it is gone and marks it complete at its end. Empty when
  // the movie has no sound or the buffer cannot be made.
  virtual wave_context_ptr start_audio_job() = 0;
};

using movie_ptr = std::shared_ptr<movie_access>;
// Opens a movie by its UTF-8 path; empty when it does not open.
using movie_opener = std::function<movie_ptr(const std::string& path)>;
// Told of every picture the movie's decoder finishes, on whichever thread decodes it.
using frame_reporter = std::function<void()>;
// Opens a movie that tells its finished pictures to the reporter (which may be empty).
using reporting_opener = std::function<movie_ptr(const std::string& path, frame_reporter)>;

}  // namespace vkr
