// Building, running and tearing down an output graph, and its keying.
#include "viewer/output/output_graph.h"

#include <new>
#include <system_error>

#include "foundation/image.h"
#include "viewer/output/frame_copy.h"

namespace vkr::output {

// Pulls pictures from a push source into one buffer and hands them to a device sink on a thread of
// its own, with the sink's render setting the pace. open builds source, buffer, sink and
// connection in that order and starts the thread last; close joins that thread before it frees
// what the thread uses. Frames reach the source through send, and the keying flag decides at that
// moment whether their alpha goes along.
output_graph::output_graph(sink_factory factory) : factory_(std::move(factory)) {}

output_graph::~output_graph() { close(); }

result output_graph::open(graph_mode mode, std::int32_t width, std::int32_t height,
                          std::int32_t rate, device_signal* event, bool time_stamps) {
  close();
  video_format format;
  if (!make_video_format(width, height, rate, format)) return e_invalid_argument;
  try {
    source_ = std::make_unique<stream32>(format, event, time_stamps);
    buffer_.assign(static_cast<std::size_t>(format.image_size), 0);
  } catch (const std::bad_alloc&) {
    close();
    return e_out_of_memory;
  }
  result r = factory_ ? factory_(mode, sink_) : e_not_registered;
  // A factory may report success and still leave the sink empty; connect would then go through a
  // null pointer.
  if (succeeded(r) && !sink_) r = e_unexpected;
  if (succeeded(r)) r = sink_->connect(format);
  if (!succeeded(r)) {
    close();
    return r;
  }
  stopping_ = false;
  try {
    thread_ = platform::thread([this] { stream(); });
  } catch (const std::system_error&) {
    close();
    return e_fail;
  }
  return ok;
}

void output_graph::stream() {
  while (!stopping_.load(std::memory_order_acquire)) {
    buffer_times times;
    // A failed fill or render ends the thread but leaves the graph built, so running() stays true
    // until close.
    if (!succeeded(source_->fill_buffer(buffer_.data(), buffer_.size(), times))) return;
    if (!succeeded(sink_->render(buffer_.data(), buffer_.size(), times))) return;
  }
}

void output_graph::close() {
  if (thread_.joinable()) {
    stopping_ = true;
    // stop has to come before the join: a render that waits for the device would otherwise hold
    // the join.
    sink_->stop();
    thread_.join();
  }
  source_.reset();
  keying_on_ = false;
  if (sink_ && sink_->keying()) sink_->keying()->alpha_blending_off();
  sink_.reset();
  buffer_ = {};
}

void output_graph::send(std::int32_t slot, const img::image& frame) {
  if (!source_) return;
  source_->queue(slot, frame, keying_on_ && has_alpha_plane(frame));
}

std::int32_t output_graph::frames_delivered() const {
  return source_ ? source_->delivered_count() : -1;
}

result output_graph::enable_keying(bool external) {
  keyer* k = sink_ ? sink_->keying() : nullptr;
  if (!k) return e_fail;
  result r = k->keying_supported();
  if (!succeeded(r)) return r;
  if (external) {
    r = k->external_keying_supported();
    if (!succeeded(r)) return r;
  }
  r = k->alpha_blending_on(external);
  if (succeeded(r)) {
    keying_on_ = true;
    k->set_alpha_level(255);
  }
  return r;
}

void output_graph::disable_keying() {
  keying_on_ = false;
  if (keyer* k = sink_ ? sink_->keying() : nullptr) k->alpha_blending_off();
}

}  // namespace vkr::output
