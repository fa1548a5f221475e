// The picture buffers of a video decoder. FFmpeg's own pools take fresh heap
// memory for each of the frames a threaded decoder keeps in flight and zero it,
// so the first frames of a UHD movie paid a page fault for every 4 KiB of some
// hundred megabytes. These pools take their buffers as picture planes (huge pages
// for the large ones, which come zeroed from the system) and keep them for the
// next frames, as FFmpeg's do.
#pragma once

#include <cstddef>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vkr::media::detail {

class frame_pools {
 public:
  frame_pools() = default;
  frame_pools(const frame_pools&) = delete;
  frame_pools& operator=(const frame_pools&) = delete;
  // Buffers still held by frames stay valid after the pools are gone.
  ~frame_pools();

  // Makes the decoder take its picture buffers here; call before the decoder is
  // opened. The pools must outlive the decoder and its threads.
  void attach(AVCodecContext* codec);

  // Buffers made so far (a buffer that comes back to a pool is given out again
  // without counting), for tests.
  std::size_t buffers_made() const;

 private:
  static int get_buffer(AVCodecContext* codec, AVFrame* frame, int flags);
  // Fills frame's planes from pools of its format and size: 0 when filled, a
  // negative error, or 1 when the format is one these pools leave to FFmpeg.
  int fill(AVCodecContext* codec, AVFrame* frame);
  void release();

  mutable std::mutex lock_;  // the decoder's threads ask at once
  AVBufferPool* pools_[4] = {};
  int linesize_[4] = {};
  int format_ = -1;
  int width_ = 0;
  int height_ = 0;
  std::size_t made_ = 0;
};

}  // namespace vkr::media::detail
