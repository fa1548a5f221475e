// The NewTek card output: composed frames split into their two fields of packed 4:2:2
// U Y V Y and handed to the card's library, which paces the UI thread by making it wait
// for a free frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/library.h"
#include "viewer/output/ext_output_config.h"
#include "viewer/output/rtme_abi.h"

namespace img {
struct image;
}

namespace vkr::output {

// The library's seven entry points, bound once.
class rtme_library {
 public:
  explicit rtme_library(platform::library lib);
  bool complete() const;

  rtme_output_CreateEx_fn* create = nullptr;
  rtme_output_Delete_fn* destroy = nullptr;
  rtme_output_route_fn* output_to_down_key = nullptr;
  rtme_output_route_fn* output_to_main = nullptr;
  rtme_output_AllocFrame_fn* alloc_frame = nullptr;
  rtme_output_GetFrameFieldBuffer_fn* field_buffer = nullptr;
  rtme_output_SendFrame_fn* send_frame = nullptr;

 private:
  platform::library lib_;
};

// "newtekrtme.dll", loaded at the first call and kept until exit.
std::shared_ptr<const rtme_library> process_rtme_library();

// n pixels of three 8-bit rows as U Y V Y, four pixels a step (a remainder of up to three
// pixels is not written). Y from every pixel, U from the first of a pair and V from the
// second, BT.601 studio range: Y 16..235, U and V 16..240.
void pack_uyvy_row(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
                   std::uint8_t* out, std::size_t n);

class rtme_output {
 public:
  // A card without a free frame is asked this many times, 1 ms apart, before the frame is
  // dropped, so that a card that never frees one cannot hold the UI thread.
  static constexpr int alloc_attempts = 200;

  explicit rtme_output(std::shared_ptr<const rtme_library> library = nullptr);
  ~rtme_output();
  rtme_output(const rtme_output&) = delete;
  rtme_output& operator=(const rtme_output&) = delete;

  // Fits the configuration with the NewTek table and opens a channel routed to the main
  // output and the downstream keyer. False, with the configuration untouched, when the
  // library or one of its calls is missing; false when the card gives no channel.
  bool open(ext_output_config& config);
  // Waits for a free frame, fills its fields with the centre of the frame and sends it.
  // False without a channel or when the card had no free frame in time.
  bool send(const img::image& frame);
  void close();
  bool running() const { return channel_ != nullptr; }

 private:
  void fill_fields(const img::image& frame, std::uint8_t* first, std::uint8_t* second) const;

  std::shared_ptr<const rtme_library> library_;
  void* channel_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace vkr::output
