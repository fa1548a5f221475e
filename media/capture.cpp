// Capture devices: listing them and reading one on a thread of its own.
#include "media/capture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "formats/read_kit.h"
#include "foundation/io_exception.h"
#include "media/ffmpeg_detail.h"
#include "media/video_decoder.h"
#include "platform/threads.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace vkr::media {

std::vector<capture_device> list_capture_devices() {
  detail::initialise();
  std::vector<capture_device> out;
  const AVInputFormat* v4l2 = av_find_input_format("video4linux2");
  AVDeviceInfoList* list = nullptr;
  if (!v4l2 || avdevice_list_input_sources(v4l2, nullptr, nullptr, &list) < 0 || !list) {
    avdevice_free_list_devices(&list);
    return out;
  }
  for (int i = 0; i < list->nb_devices; ++i) {
    const AVDeviceInfo* d = list->devices[i];
    if (!d || !d->device_name) continue;
    out.push_back(
        {"video4linux2", d->device_name, d->device_description ? d->device_description : ""});
  }
  avdevice_free_list_devices(&list);
  // /dev/video2 before /dev/video10.
  std::sort(out.begin(), out.end(), [](const capture_device& a, const capture_device& b) {
    return a.address.size() != b.address.size() ? a.address.size() < b.address.size()
                                                : a.address < b.address;
  });
  return out;
}

struct capture_stream::state {
  std::atomic<bool> stop{false};
  std::atomic<bool> running{true};
  detail::input in;
  int index = -1;
  detail::codec_ptr codec;
  std::int32_t width = 0;
  std::int32_t height = 0;

  // The newest frame; guarded by lock, as is fresh.
  std::mutex lock;
  detail::frame_ptr newest = detail::make_frame();
  bool fresh = false;

  vkr::platform::thread reader;

  static int interrupted(void* opaque) {
    return static_cast<state*>(opaque)->stop.load(std::memory_order_relaxed) ? 1 : 0;
  }
  void read_loop();
};

void capture_stream::state::read_loop() {
  detail::packet_ptr packet = detail::make_packet();
  detail::frame_ptr frame = detail::make_frame();
  while (!stop.load(std::memory_order_relaxed)) {
    const int r = av_read_frame(in.context.get(), packet.get());
    if (r == AVERROR(EAGAIN)) {
      // No frame yet from a device opened without blocking.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (r < 0) break;  // the device ended, failed, or the stream is being closed
    if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0) {
      while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
        {
          std::lock_guard<std::mutex> hold(lock);
          std::swap(newest, frame);
          fresh = true;
        }
        av_frame_unref(frame.get());  // the frame it replaced, outside the lock
      }
    }
    av_packet_unref(packet.get());
  }
  running.store(false);
}

capture_stream::capture_stream(const capture_device& device) : state_(std::make_unique<state>()) {
  state& s = *state_;
  const detail::device_input hooks{&state::interrupted, &s};
  s.in = detail::open_input(device.address, {device.format}, &hooks);
  s.index = detail::select_stream(s.in, -1, stream_kind::video, device.address)->index;
  const stream_facts& f = s.in.facts.streams[s.index];
  try {
    img::read_kit::check_plane(device.address.c_str(), f.width, f.height, 4);
  } catch (const io::exception& e) {
    throw error(invalid_data_code, device.address, e.message());
  }
  s.width = f.width;
  s.height = f.height;
  s.codec = detail::open_decoder(s.in.context->streams[s.index], 1);
  s.reader = vkr::platform::thread([&s] { s.read_loop(); });
}

capture_stream::~capture_stream() {
  // The flag ends the loop at its next turn and any blocking read through the
  // interrupt callback; after the join nothing touches the stream.
  state_->stop.store(true);
  if (state_->reader.joinable()) state_->reader.join();
}

std::int32_t capture_stream::width() const { return state_->width; }
std::int32_t capture_stream::height() const { return state_->height; }
bool capture_stream::running() const { return state_->running.load(); }

bool capture_stream::take_frame(decoded_frame& frame) {
  state& s = *state_;
  detail::frame_ptr& target = frame.holder().frame;
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.fresh) return false;
  // Exchange: the reader releases the caller's old frame, outside the lock.
  std::swap(target, s.newest);
  s.fresh = false;
  return true;
}

}  // namespace vkr::media
