// The output switch: choosing, opening and closing the device, handing it frames, and
// following its pace.
#include "viewer/output/ext_output.h"

#include "foundation/image.h"
#include "platform/clock.h"
#include "viewer/output/bluefish_output.h"
#include "viewer/output/monitor_output.h"
#include "viewer/output/output_graph.h"
#include "viewer/output/rtme_output.h"

namespace vkr::output {

// Routes calls to one of the output devices by the type held in current_, which is also the
// switch's only record of what runs. open closes the old output, start fits the request and brings
// up the device, and open alone stores the result. On a tick, frame_step must come before send for
// the outputs behind the graph: it refreshes seen_frame_count_, which send uses both as the slot
// number and as the test for a new frame. The free functions at the end forward to one switch for
// the whole process.
ext_output_switch::ext_output_switch(ext_output_devices devices) : devices_(std::move(devices)) {
  // close calls sleep unchecked, so an empty one is replaced here; the process's switch passes
  // nullptr and gets the real sleep.
  if (!devices_.sleep) devices_.sleep = platform::sleep_ms;
}

ext_output_switch::~ext_output_switch() { close(); }

bool ext_output_switch::graph_type() const {
  const std::int32_t t = current_.type;
  return t == ext_device_decklink || t == ext_device_firewire || t == ext_device_aja_dshow;
}

void ext_output_switch::fit(ext_output_config& c) const {
  switch (c.type) {
    case ext_device_decklink:
      fit_decklink_mode(c);
      break;
    case ext_device_firewire:
      fit_dv_mode(c);
      break;
    case ext_device_vtoaster:
      fit_rtme_mode(c);
      break;
    case ext_device_bluefish:
      fit_bluefish_mode(c);
      break;
    case ext_device_secondary:
    case ext_device_tertiary:
      // The subtraction gives the monitor's index: 5 - 4 = 1 for the second, 6 - 4 = 2 for the
      // third. Without a monitors object the request stays as it is.
      if (devices_.monitors) devices_.monitors->fit(c.type - ext_device_bluefish, c);
      break;
    case ext_device_aja_dshow:
      fit_aja_mode(c);
      break;
    default:
      break;
  }
}

// Leaves current_ alone, so only open makes the device known to running and close. A failed start
// may already have fitted c.
bool ext_output_switch::start(ext_output_config& c) {
  graph_mode mode;
  switch (c.type) {
    case ext_device_decklink:
      fit_decklink_mode(c);
      mode = graph_mode::decklink;
      break;
    case ext_device_aja_dshow:
      fit_aja_mode(c);
      mode = graph_mode::aja;
      break;
    case ext_device_firewire:
      fit_dv_mode(c);
      c.width = 720;
      mode = graph_mode::dv;
      break;
    case ext_device_vtoaster:
      // No fit call here: the device's open adjusts c itself, for example 720 x 480 at 2400
      // becomes 2997.
      return devices_.rtme && devices_.rtme->open(c);
    case ext_device_bluefish:
      return devices_.bluefish && devices_.bluefish->start(c, &device_event_);
    case ext_device_secondary:
    case ext_device_tertiary:
      // Keying has no meaning on a monitor; the requested value stays.
      return devices_.monitors && devices_.monitors->open(c.type - ext_device_bluefish, c);
    default:
      return false;
  }
  // A null device fails the start, so a type in current_ implies its pointer is set; close, send
  // and frame_step rely on that and do not check.
  if (!devices_.graph) return false;
  if (!succeeded(devices_.graph->open(mode, c.width, c.height, c.rate, &device_event_, true)))
    return false;
  // Keying refused leaves the output running without it.
  if (c.alpha != ext_alpha_none &&
      !succeeded(devices_.graph->enable_keying(c.alpha == ext_alpha_external)))
    c.alpha = ext_alpha_none;
  return true;
}

bool ext_output_switch::open(ext_output_config& c) {
  // The old output goes down before the new one is tried, and is not brought back if that fails.
  if (running()) close();
  const bool started = start(c);
  current_ = started ? c : ext_output_config{};
  return started;
}

void ext_output_switch::send_black_frame() {
  img::image black("BGRA", 8, current_.width, current_.height);
  // The slot after the last one seen, since send may already have filled that one: with 3 seen,
  // black goes to slot 4.
  devices_.graph->send(seen_frame_count_ + 1, black);
}

void ext_output_switch::close() {
  switch (current_.type) {
    case ext_device_decklink:
    case ext_device_firewire:
      devices_.graph->close();
      break;
    case ext_device_aja_dshow:
      // The card keeps showing its last picture: leave it black.
      send_black_frame();
      // The graph must stay open through this hold, or the queued black frame would never be
      // delivered.
      devices_.sleep(aja_close_hold_ms);
      devices_.graph->close();
      break;
    case ext_device_vtoaster:
      devices_.rtme->close();
      break;
    case ext_device_bluefish:
      devices_.bluefish->stop();
      break;
    case ext_device_secondary:
    case ext_device_tertiary:
      devices_.monitors->close();
      break;
    default:
      break;
  }
  // Cleared last because send_black_frame takes its size from current_. The two frame counts are
  // not reset.
  current_ = {};
}

bool ext_output_switch::set_alpha(std::int32_t alpha) {
  if (current_.type != ext_device_decklink && current_.type != ext_device_firewire) return false;
  if (alpha == ext_alpha_none) {
    devices_.graph->disable_keying();
  } else if (alpha == ext_alpha_internal || alpha == ext_alpha_external) {
    // The recorded keying changes only after the renderer agrees; a refusal leaves current_.alpha
    // as it was.
    if (!succeeded(devices_.graph->enable_keying(alpha == ext_alpha_external))) return false;
  } else {
    return false;
  }
  current_.alpha = alpha;
  return true;
}

void ext_output_switch::frame_step(double& elapsed) {
  if (graph_type()) {
    std::int32_t n = devices_.graph->frames_delivered();
    const std::int32_t p = seen_frame_count_;
    // With no earlier count (-1), or a count that fell because a new graph began at 0, there is no
    // usable difference and elapsed keeps the caller's value.
    if (p >= 0 && n >= p) {
      // Two or three frames at once count as one, so the clock catches up a frame a tick.
      if (n > p + 1 && n < p + 4) n = p + 1;
      // Rate is frames a second x 100, hence the factor. At 2500, going from 13 to 20 gives 7 *
      // 100 / 2500 = 0.28 s.
      elapsed = static_cast<double>(n - p) * 100.0 / current_.rate;
    }
    // Stores the reduced count, so frames held back are paid out on later ticks: from 11, a count
    // of 14 is stored as 12, and 15 on the next tick as 13.
    seen_frame_count_ = n;
  } else if (current_.type == ext_device_vtoaster) {
    elapsed = 100.0 / current_.rate;
  }
}

wait_result ext_output_switch::wait(std::uint32_t ms) {
  return device_event_.wait(current_.type == ext_device_bluefish ? 1 : ms);
}

void ext_output_switch::send(const img::image& frame) {
  switch (current_.type) {
    case ext_device_vtoaster:
      devices_.rtme->send(frame);
      break;
    case ext_device_bluefish:
      devices_.bluefish->send(frame);
      break;
    case ext_device_secondary:
    case ext_device_tertiary:
      devices_.monitors->send(frame);
      break;
    case ext_device_decklink:
    case ext_device_firewire:
    case ext_device_aja_dshow:
      // One conversion per frame the device took; nothing before it took its first.
      if (seen_frame_count_ >= 0 && seen_frame_count_ != sent_frame_count_) {
        devices_.graph->send(seen_frame_count_, frame);
        // Further sends before the next frame_step find the counts equal and are dropped, so the
        // first frame of a tick wins.
        sent_frame_count_ = seen_frame_count_;
      }
      break;
    default:
      break;
  }
}

ext_output_switch& process_ext_output() {
  static output_graph graph;
  static rtme_output rtme;
  static bluefish_output bluefish;
  static monitor_output monitors;
  // Made after the devices, so destroyed before them: an output still running at exit is
  // closed while its device exists.
  static ext_output_switch outputs({&graph, &rtme, &bluefish, &monitors, nullptr});
  return outputs;
}

// Even a plain query builds the devices if it is the first call.
bool ext_output_running() { return process_ext_output().running(); }
ext_output_config current_ext_output() { return process_ext_output().current(); }
void close_ext_output() { process_ext_output().close(); }
bool set_ext_alpha(std::int32_t alpha) { return process_ext_output().set_alpha(alpha); }
void ext_output_frame_step(double& elapsed) { process_ext_output().frame_step(elapsed); }
wait_result wait_ext_output(std::uint32_t ms) { return process_ext_output().wait(ms); }
void send_to_ext_output(const img::image& frame) { process_ext_output().send(frame); }

}  // namespace vkr::output
