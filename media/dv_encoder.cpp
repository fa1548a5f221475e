// The DV encoder over FFmpeg's dvvideo codec, with the colour conversion in front of it.
#include "media/dv_encoder.h"

#include "media/ffmpeg_detail.h"

namespace vkr::media {

// What one encoder keeps between pictures: frame is the converted picture, refilled by each
// encode, and encoded holds the last DV frame, to which encode returns a reference.
struct dv_encoder_state {
  detail::codec_ptr codec;
  detail::frame_ptr frame;
  detail::packet_ptr packet;
  detail::scaler_ptr scaler;
  std::int32_t height = 0;
  std::int64_t next_pts = 0;
  std::vector<std::uint8_t> encoded;
};

dv_encoder::dv_encoder(bool pal) : state_(std::make_unique<dv_encoder_state>()) {
  using namespace detail;
  initialise();
  dv_encoder_state& s = *state_;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (!codec) throw error(AVERROR_ENCODER_NOT_FOUND, "No DV encoder");
  s.codec.reset(avcodec_alloc_context3(codec));
  if (!s.codec) throw std::bad_alloc();
  // The height also tells the standard later on: frame_bytes takes 576 to mean PAL.
  s.height = pal ? 576 : 480;
  AVCodecContext* c = s.codec.get();
  c->width = width;
  c->height = s.height;
  // The sampling that each standard's DV25 profile prescribes.
  c->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
  // One tick is one picture's duration, so timestamps simply count pictures.
  c->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
  c->framerate = av_inv_q(c->time_base);
  // Pixel shapes that make the picture 4:3: 720 * 16 / 15 = 768 by 576, and 720 * 8 / 9 = 640 by
  // 480.
  c->sample_aspect_ratio = pal ? AVRational{16, 15} : AVRational{8, 9};
  check(avcodec_open2(c, codec, nullptr), "DV encoder");

  s.frame = make_frame();
  // Format and size must be set before av_frame_get_buffer, which derives the planes from them.
  s.frame->format = c->pix_fmt;
  s.frame->width = width;
  s.frame->height = s.height;
  check(av_frame_get_buffer(s.frame.get(), 0), "DV frame");
  s.packet = make_packet();
  // Source and target sizes are equal, so only the pixel format changes; BGR0 ignores the fourth
  // byte.
  s.scaler.reset(sws_getContext(width, s.height, AV_PIX_FMT_BGR0, width, s.height, c->pix_fmt,
                                SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!s.scaler) throw error(AVERROR(EINVAL), "DV colour conversion");
}

// Defined here, where dv_encoder_state is complete, as unique_ptr needs to delete it.
dv_encoder::~dv_encoder() = default;

std::int32_t dv_encoder::height() const { return state_->height; }

std::size_t dv_encoder::frame_bytes() const { return state_->height == 576 ? 144000 : 120000; }

const std::vector<std::uint8_t>& dv_encoder::encode(const std::uint8_t* top_row,
                                                    std::ptrdiff_t stride) {
  using namespace detail;
  dv_encoder_state& s = *state_;
  // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
  // buffer of its own before it is overwritten.
  check(av_frame_make_writable(s.frame.get()), "DV frame");
  const std::uint8_t* const source[4] = {top_row, nullptr, nullptr, nullptr};
  // A negative stride walks up through memory from top_row, which turns a bottom-up picture
  // upright without a copy.
  const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  sws_scale(s.scaler.get(), source, strides, 0, s.height, s.frame->data, s.frame->linesize);
  s.frame->pts = s.next_pts++;
  check(avcodec_send_frame(s.codec.get(), s.frame.get()), "DV encoder");
  // The codec is intra-only and without delay: every picture gives its packet at once.
  check(avcodec_receive_packet(s.codec.get(), s.packet.get()), "DV encoder");
  // Copied before the unref below, which may free the packet's data.
  s.encoded.assign(s.packet->data, s.packet->data + s.packet->size);
  av_packet_unref(s.packet.get());
  return s.encoded;
}

}  // namespace vkr::media
