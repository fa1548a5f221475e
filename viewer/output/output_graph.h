// The output graphs of the DeckLink, AJA and DV outputs: the push source feeding a device
// sink on a streaming thread of its own, with the device's keyer where it has one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/threads.h"
#include "viewer/output/output_codes.h"
#include "viewer/output/stream32.h"

namespace vkr::output {

enum class graph_mode : std::int32_t { decklink = 0, dv = 1, aja = 2 };

// The five keying calls of a renderer that can key.
class keyer {
 public:
  virtual ~keyer() = default;
  virtual result keying_supported() = 0;
  virtual result external_keying_supported() = 0;
  virtual result alpha_blending_on(bool external) = 0;
  virtual result alpha_blending_off() = 0;
  virtual result set_alpha_level(std::int32_t level) = 0;
};

// The device end of a graph. connect and the keyer's calls come from the UI thread;
// render from the streaming thread; stop from the UI thread while render may wait.
class video_sink {
 public:
  virtual ~video_sink() = default;
  // Takes the source's format; a failure refuses the connection.
  virtual result connect(const video_format& format) = 0;
  // Hands one filled buffer to the device and returns when the device wants the next
  // one, which paces the stream. A failure ends streaming.
  virtual result render(const std::uint8_t* pixels, std::size_t size,
                        const buffer_times& times) = 0;
  // Ends a render that waits, and every later one, at once.
  virtual void stop() = 0;
  // Null when the device cannot key.
  virtual keyer* keying() { return nullptr; }
};

// Makes the sink of a mode; a failure code when the device is not there (its library
// missing, no DV device).
using sink_factory = std::function<result(graph_mode mode, std::unique_ptr<video_sink>& sink)>;
// The process's devices: the DeckLink and AJA renderer libraries and the DV device.
result make_device_sink(graph_mode mode, std::unique_ptr<video_sink>& sink);

class output_graph {
 public:
  explicit output_graph(sink_factory factory = make_device_sink);
  ~output_graph();
  output_graph(const output_graph&) = delete;
  output_graph& operator=(const output_graph&) = delete;

  // Builds source, sink and connection and starts streaming; a failure tears the half-made
  // graph down and is returned.
  result open(graph_mode mode, std::int32_t width, std::int32_t height, std::int32_t rate,
              device_signal* event, bool time_stamps);
  // Stops streaming, switches keying off and releases everything; nothing when no graph.
  void close();
  bool running() const { return source_ != nullptr; }

  // Queues the frame for the slot (with its alpha while keying is on); nothing without a
  // graph.
  void send(std::int32_t slot, const img::image& frame);
  // The source's delivered count; -1 without a graph.
  std::int32_t frames_delivered() const;

  // Keying through the renderer's keyer: E_FAIL without one.
  result enable_keying(bool external);
  void disable_keying();
  bool keying_on() const { return keying_on_; }
  // The running graph's push source, for diagnostics and tests; null without a graph.
  const stream32* source() const { return source_.get(); }

 private:
  void stream();

  sink_factory factory_;
  std::unique_ptr<stream32> source_;
  std::unique_ptr<video_sink> sink_;
  std::vector<std::uint8_t> buffer_;  // the allocator's one buffer
  bool keying_on_ = false;
  std::atomic<bool> stopping_{false};
  platform::thread thread_;
};

}  // namespace vkr::output
