// The layer operations the player state calls, behind one interface so tests can watch them:
// its sound, preload scheduling, and re-reading changed sources. The defaults call the
// layers' own; tests use a fake. Every call runs on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct track_info;

class layer_services {
 public:
  virtual ~layer_services() = default;

  // Writes one block of 48 kHz 16-bit stereo of the layer's sound from composition time t
  // (frames at comp_rate, x100), played at speed times the normal rate, into out (zeroed
  // first); false, with out untouched, when the layer has no sound.
  virtual bool fill_audio(track_info& layer, double t, std::int32_t comp_rate, double speed,
                          std::uint8_t* out, std::size_t bytes);
  // One preload request for the source frame shown at composition frame t.
  virtual void schedule_preload(track_info& layer, std::int32_t t, std::int32_t resolution);
  // Preload tasks for the composition frames first <= t < last.
  virtual void preload(track_info& layer, bool caching_off, std::int32_t first, std::int32_t last,
                       bool parallel);
  // Drops the layer's decoded pictures unless its own caching is off.
  virtual void invalidate_frames(track_info& layer);
  // The frames read from path are read again.
  virtual void mark_changed_frames(track_info& layer, const std::string& path);
  // Lists the versions of the source found beside it.
  virtual void scan_versions(track_info& layer);
  // Re-reads what changed on disk, and the frame shown at t.
  virtual void update_modified(track_info& layer);
  virtual void update_frame(track_info& layer, double t);
};
