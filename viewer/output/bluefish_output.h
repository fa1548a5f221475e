// The Bluefish card output: composed frames go into a staging buffer; a thread of the
// output waits for each vertical sync of the card, wakes the main loop and moves the newest
// staging frame to the card through two alternating card buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/library.h"
#include "platform/threads.h"
#include "viewer/output/bluefish_abi.h"
#include "viewer/output/ext_output_config.h"

namespace img {
struct image;
}

namespace vkr::output {

class device_signal;

class bluefish_library {
 public:
  explicit bluefish_library(platform::library lib);
  bool complete() const { return factory && destroy; }

  BlueVelvetFactory4_fn* factory = nullptr;
  BlueVelvetDestroy_fn* destroy = nullptr;

 private:
  platform::library lib_;
};

// "BlueVelvet64.dll", loaded at the first call and kept until exit.
std::shared_ptr<const bluefish_library> process_bluefish_library();

class bluefish_output {
 public:
  static constexpr std::uint32_t new_frame_wait_ms = 250;  // then the last frame goes again
  static constexpr std::uint32_t stop_wait_ms = 4000;
  // One wait for the card's sync; the thread looks at its stop flag between waits.
  static constexpr std::uint32_t sync_wait_ms = 100;

  explicit bluefish_output(std::shared_ptr<const bluefish_library> library = nullptr);
  ~bluefish_output();
  bluefish_output(const bluefish_output&) = delete;
  bluefish_output& operator=(const bluefish_output&) = delete;

  // No keying; fits size and rate with the card's table, then start_output. wake (may be
  // null) is set at every vertical sync of the card.
  bool start(ext_output_config& config, device_signal* wake);
  // Attaches, enables and sets up the card, takes two card buffers and starts the thread;
  // any failure releases the card again.
  bool start_output(std::int32_t card_mode, device_signal* wake);
  // Ends the thread (waiting at most stop_wait_ms), gives the buffers back and releases the
  // card. A thread that does not end in time keeps the card until it does.
  void stop();
  bool running() const { return session_ != nullptr; }

  // Copies the centre of the frame into the staging buffer and tells the thread.
  void send(const img::image& frame);

 private:
  struct session;
  static void run(const std::shared_ptr<session>& s);

  std::shared_ptr<const bluefish_library> library_;
  std::shared_ptr<session> session_;
  platform::thread thread_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace vkr::output
