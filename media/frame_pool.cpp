// Picture buffers of a video decoder taken as picture planes and kept in pools.
#include "media/frame_pool.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/allocation.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace vkr::media::detail {

namespace {

// FFmpeg's vector code wants its buffers aligned to this and may read a little
// past a plane's end.
constexpr std::size_t buffer_alignment = 64;
constexpr std::size_t buffer_padding = 16 + buffer_alignment - 1;

// A buffer's storage as allocated; the buffer hands out an aligned start inside it.
struct storage {
  void* block;
  std::size_t bytes;
};

void free_storage(void* opaque, std::uint8_t*) {
  auto* s = static_cast<storage*>(opaque);
  lib::free_plane(s->block, s->bytes);
  delete s;
}

// One buffer of a pool; null when memory is short (the decoder then fails the
// frame with ENOMEM).
AVBufferRef* make_buffer(void* opaque, std::size_t size) {
  const std::size_t bytes = size + buffer_alignment;
  storage* s = new (std::nothrow) storage{nullptr, bytes};
  if (!s) return nullptr;
  try {
    s->block = lib::allocate_plane(bytes);
  } catch (const std::bad_alloc&) {
    delete s;
    return nullptr;
  }
  // A block of its own comes zeroed from the system; heap memory is zeroed as
  // FFmpeg's own pools zero theirs.
  if (!lib::plane_has_block(s->block, bytes)) std::memset(s->block, 0, bytes);
  const auto at = reinterpret_cast<std::uintptr_t>(s->block);
  auto* data = static_cast<std::uint8_t*>(s->block) +
               ((at + buffer_alignment - 1) & ~std::uintptr_t(buffer_alignment - 1)) - at;
  AVBufferRef* buffer = av_buffer_create(data, size, free_storage, s, 0);
  if (!buffer) {
    lib::free_plane(s->block, bytes);
    delete s;
    return nullptr;
  }
  ++*static_cast<std::size_t*>(opaque);  // counted under the pools' lock
  return buffer;
}

bool is_left_to_ffmpeg(const AVPixFmtDescriptor* d) {
  return !d || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL |
                            AV_PIX_FMT_FLAG_BITSTREAM)) != 0;
}

}  // namespace

frame_pools::~frame_pools() { release(); }

void frame_pools::release() {
  for (AVBufferPool*& p : pools_) av_buffer_pool_uninit(&p);
  format_ = -1;
}

void frame_pools::attach(AVCodecContext* codec) {
  codec->opaque = this;
  codec->get_buffer2 = get_buffer;
}

std::size_t frame_pools::buffers_made() const {
  std::lock_guard<std::mutex> hold(lock_);
  return made_;
}

int frame_pools::get_buffer(AVCodecContext* codec, AVFrame* frame, int flags) {
  auto* self = static_cast<frame_pools*>(codec->opaque);
  if (self && codec->codec_type == AVMEDIA_TYPE_VIDEO && !codec->hw_frames_ctx &&
      (codec->codec->capabilities & AV_CODEC_CAP_DR1)) {
    const int filled = self->fill(codec, frame);
    if (filled <= 0) return filled;
  }
  return avcodec_default_get_buffer2(codec, frame, flags);
}

int frame_pools::fill(AVCodecContext* codec, AVFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  if (frame->width <= 0 || frame->height <= 0 || is_left_to_ffmpeg(av_pix_fmt_desc_get(format)))
    return 1;
  std::lock_guard<std::mutex> hold(lock_);
  if (format != format_ || frame->width != width_ || frame->height != height_) {
    release();
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(codec, &w, &h, align);
    // Widen the rows until every plane's row length meets the decoder's
    // alignment; the planes keep their ratios (4:2:2 chroma rows stay half).
    int linesize[4] = {};
    for (bool aligned = false; !aligned;) {
      if (av_image_fill_linesizes(linesize, format, w) < 0) return AVERROR(EINVAL);
      aligned = true;
      for (int i = 0; i < 4; ++i)
        if (align[i] > 0 && linesize[i] % align[i] != 0) aligned = false;
      if (!aligned) {
        if (w > std::numeric_limits<int>::max() / 2) return AVERROR(EINVAL);
        w += w & ~(w - 1);  // the lowest bit set in w
      }
    }
    std::ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i) strides[i] = linesize[i];
    std::size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, h, strides) < 0) return AVERROR(EINVAL);
    for (int i = 0; i < 4; ++i) {
      if (sizes[i] == 0) continue;
      if (sizes[i] > static_cast<std::size_t>(std::numeric_limits<int>::max()) - buffer_padding) {
        release();
        return AVERROR(EINVAL);
      }
      pools_[i] = av_buffer_pool_init2(sizes[i] + buffer_padding, &made_, make_buffer, nullptr);
      if (!pools_[i]) {
        release();
        return AVERROR(ENOMEM);
      }
      linesize_[i] = linesize[i];
    }
    format_ = format;
    width_ = frame->width;
    height_ = frame->height;
  }
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    frame->data[i] = nullptr;
    frame->linesize[i] = 0;
  }
  for (int i = 0; i < 4 && pools_[i]; ++i) {
    frame->buf[i] = av_buffer_pool_get(pools_[i]);
    if (!frame->buf[i]) {
      for (int j = 0; j < i; ++j) av_buffer_unref(&frame->buf[j]);
      return AVERROR(ENOMEM);
    }
    frame->data[i] = frame->buf[i]->data;
    frame->linesize[i] = linesize_[i];
  }
  frame->extended_data = frame->data;
  return 0;
}

}  // namespace vkr::media::detail
