// Fakes of the state's services for its tests: a recording layer service with a sound of
// its own, a window and external output that the test sets, and a fake sound ring.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/output_ring.h"
#include "layers/track_info.h"
#include "platform/audio.h"
#include "state/layer_services.h"
#include "state/state_services.h"

namespace state_testing {

// Records every request; a layer "has sound" through fill_audio when its id is in
// sounding, and then fills every sample with sample_value.
class fake_layers : public layer_services {
 public:
  struct preload_call {
    std::int32_t id, first, last;
    bool parallel;
    friend bool operator==(const preload_call&, const preload_call&) = default;
  };
  std::vector<std::int32_t> scheduled;  // composition frames, in request order
  std::vector<std::int32_t> scheduled_ids;
  std::vector<preload_call> preloads;
  std::vector<std::int32_t> invalidated;
  std::vector<std::int32_t> updated;  // ids, update_modified then update_frame
  std::vector<double> update_times;
  std::vector<std::int32_t> sounding;
  std::int16_t sample_value = 1000;
  std::vector<double> fill_times;
  std::vector<double> fill_speeds;

  bool fill_audio(track_info& layer, double t, std::int32_t, double speed, std::uint8_t* out,
                  std::size_t bytes) override {
    if (std::find(sounding.begin(), sounding.end(), layer.id) == sounding.end()) return false;
    fill_times.push_back(t);
    fill_speeds.push_back(speed);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) std::memcpy(out + i, &sample_value, 2);
    return true;
  }
  void schedule_preload(track_info& layer, std::int32_t t, std::int32_t) override {
    scheduled.push_back(t);
    scheduled_ids.push_back(layer.id);
  }
  void preload(track_info& layer, bool, std::int32_t first, std::int32_t last,
               bool parallel) override {
    preloads.push_back({layer.id, first, last, parallel});
  }
  void invalidate_frames(track_info& layer) override {
    invalidated.push_back(layer.id);
    layer_services::invalidate_frames(layer);
  }
  void update_modified(track_info& layer) override { updated.push_back(layer.id); }
  void update_frame(track_info& layer, double t) override {
    updated.push_back(layer.id);
    update_times.push_back(t);
  }
};

class fake_shell : public state_services {
 public:
  bool fullscreen = false;
  bool output_running = false;
  bool output_accepts = true;
  state_services::output_config
      accepted;  // what a started device answers; zero rate keeps the asked
  state_services::output_config asked;
  double frame_step = -1;  // the output's frame clock; negative leaves elapsed
  int frame_steps = 0;
  int cache_clears = 0;
  int queue_clears = 0;
  std::vector<std::int32_t> trims;

  bool is_fullscreen() const override { return fullscreen; }
  bool ext_output_running() const override { return output_running; }
  bool open_ext_output(state_services::output_config& c) override {
    asked = c;
    if (!output_accepts) return false;
    if (accepted.rate != 0) c = accepted;
    output_running = true;
    return true;
  }
  void close_ext_output() override { output_running = false; }
  bool set_ext_alpha(std::int32_t) override { return output_accepts; }
  void ext_output_frame_step(double& e) override {
    ++frame_steps;
    if (frame_step >= 0) e = frame_step;
  }
  void cache_clear() override { ++cache_clears; }
  void preload_clear_queue() override { ++queue_clears; }
  std::int32_t cache_memory_limit() override { return 10; }
  void cache_trim_to(std::int32_t limit) override { trims.push_back(limit); }
};

// Opens the process's sound output on a fake ring for the life of the object.
class fake_ring {
 public:
  fake_ring() {
    set_audio_device_opener([this](const vkr::platform::audio_ring_format& f) {
      auto d = std::make_unique<vkr::platform::fake_audio_device>(f);
      device = d.get();
      return d;
    });
    audio_output_open();
  }
  ~fake_ring() {
    audio_output_close();
    set_audio_device_opener(nullptr);
  }
  fake_ring(const fake_ring&) = delete;
  fake_ring& operator=(const fake_ring&) = delete;

  std::int16_t sample(std::uint32_t byte_offset) const {
    std::int16_t v;
    std::memcpy(&v, device->ring().data() + byte_offset, 2);
    return v;
  }

  vkr::platform::fake_audio_device* device = nullptr;
};

// A layer of kind none lying on composition frames start .. start + frames.
inline track_info timed_layer(std::int32_t start, std::int32_t frames) {
  track_info l;
  l.kind = track_info::st_adjustment;
  l.source_frame_count = 1;
  l.length_scale = frames;
  l.start_frame = start;
  l.visible = true;
  l.width = 64;
  l.height = 32;
  l.frame_states.assign(1, 0);
  return l;
}

}  // namespace state_testing
