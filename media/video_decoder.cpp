// Decoding the picture shown at a time, with reuse, forward steps and seeks,
// and converting decoded frames into image planes.
#include "media/video_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "formats/read_kit.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/swizzle.h"
#include "media/ffmpeg_detail.h"
#include "media/frame_pool.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace vkr::media {

decoded_frame::decoded_frame() : holder_(std::make_unique<detail::frame_holder>()) {
  holder_->frame = detail::make_frame();
}
decoded_frame::~decoded_frame() = default;
decoded_frame::decoded_frame(decoded_frame&&) noexcept = default;
decoded_frame& decoded_frame::operator=(decoded_frame&&) noexcept = default;

bool decoded_frame::empty() const { return !holder_->frame->buf[0]; }
std::int32_t decoded_frame::width() const { return holder_->frame->width; }
std::int32_t decoded_frame::height() const { return holder_->frame->height; }
std::int64_t decoded_frame::pts() const { return holder_->frame->best_effort_timestamp; }

// ---------------------------------------------------------------------------

struct frame_converter::state {
  detail::scaler_ptr scaler;
  int source_format = -1;
  int width = 0;
  int height = 0;
  int colorspace = -1;
  int range = -1;
  int target_format = -1;
  // Rows of widths that the scaler's vector loops do not end on go through
  // padded rows here, then are copied into the planes.
  detail::frame_ptr padded;
};

frame_converter::frame_converter() : state_(std::make_unique<state>()) {}
frame_converter::~frame_converter() = default;

namespace {

void keep_plane(void*, std::uint8_t*) {}  // the image owns the plane

bool full_range(const AVFrame* f) {
  switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return f->color_range == AVCOL_RANGE_JPEG;
  }
}

}  // namespace

void frame_converter::convert(const decoded_frame& frame, img::image& image) {
  const AVFrame* f = frame.holder().frame.get();
  if (frame.empty()) throw std::invalid_argument("No decoded frame");
  const bool alpha = image.channels[3] == 'A';
  const bool letters = image.channels[0] == 'B' && image.channels[1] == 'G' &&
                       image.channels[2] == 'R' && (alpha || image.channels[3] == 0);
  if (!letters || image.width != f->width || image.height != f->height || f->width <= 0 ||
      f->height <= 0)
    throw std::invalid_argument("Image does not fit the decoded frame");
  const std::size_t plane =
      static_cast<std::size_t>(f->width) * static_cast<std::size_t>(f->height);
  for (int p = 0; p < (alpha ? 4 : 3); ++p)
    if (image.bits[p] != 8 || image.planes[p].size() < plane)
      throw std::invalid_argument("Image does not fit the decoded frame");

  if (f->format == AV_PIX_FMT_RGB555LE) {
    // 16-bit frames widen each 5-bit field by repeating its top bits, so that
    // full intensity stays 255; FFmpeg's scaler only shifts.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < f->height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * f->width;
      img::split_rgb555(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0],
                        image.planes[0].data() + at, image.planes[1].data() + at,
                        image.planes[2].data() + at, static_cast<std::size_t>(f->width));
    }
    if (alpha) std::fill_n(image.planes[3].begin(), plane, 255);
    return;
  }

  state& s = *state_;
  // Alpha is converted only when the frame has some. Otherwise plane 3 is
  // filled here: the scaler's own fill runs over the whole plane in every slice
  // thread, each writing the rows of the others.
  const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  const bool source_alpha = described && (described->flags & AV_PIX_FMT_FLAG_ALPHA);
  const bool convert_alpha = alpha && source_alpha;
  if (alpha && !convert_alpha) std::fill_n(image.planes[3].begin(), plane, 255);
  const int target = convert_alpha ? AV_PIX_FMT_GBRAP : AV_PIX_FMT_GBRP;
  const int range = full_range(f) ? 1 : 0;
  if (!s.scaler || s.source_format != f->format || s.width != f->width || s.height != f->height ||
      s.colorspace != f->colorspace || s.range != range || s.target_format != target) {
    s.scaler.reset();
    detail::scaler_ptr scaler(sws_alloc_context());
    if (!scaler) throw std::bad_alloc();
    SwsContext* c = scaler.get();
    av_opt_set_int(c, "srcw", f->width, 0);
    av_opt_set_int(c, "srch", f->height, 0);
    av_opt_set_int(c, "src_format", f->format, 0);
    av_opt_set_int(c, "dstw", f->width, 0);
    av_opt_set_int(c, "dsth", f->height, 0);
    av_opt_set_int(c, "dst_format", target, 0);
    av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(c, "threads", 0, 0);  // one slice per processor
    detail::check(sws_init_context(c, nullptr, nullptr), "Pixel conversion");
    // Unspecified matrices fall back to BT.601, as FFmpeg's own tools do. The
    // call fails harmlessly for sources that are already RGB.
    sws_setColorspaceDetails(c, sws_getCoefficients(f->colorspace), range,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    s.scaler = std::move(scaler);
    s.source_format = f->format;
    s.width = f->width;
    s.height = f->height;
    s.colorspace = f->colorspace;
    s.range = range;
    s.target_format = target;
  }

  // FFmpeg's planar RGB order is green, blue, red, alpha. The scaler's vector
  // loops write whole groups of pixels, past the end of a row whose width is not
  // a multiple of the group: such a row would spill into the next one (which
  // another slice thread may have written already) and, at the last row, past
  // the plane. Those widths go through padded rows.
  const int order[4] = {1, 0, 2, 3};
  const int planes = convert_alpha ? 4 : 3;
  if (f->width % 64 == 0) {
    detail::frame_ptr out = detail::make_frame();
    out->format = target;
    out->width = f->width;
    out->height = f->height;
    for (int i = 0; i < planes; ++i) {
      std::uint8_t* data = image.planes[order[i]].data();
      out->buf[i] = av_buffer_create(data, static_cast<int>(plane), keep_plane, nullptr, 0);
      if (!out->buf[i]) throw std::bad_alloc();
      out->data[i] = data;
      out->linesize[i] = f->width;
    }
    detail::check(sws_scale_frame(s.scaler.get(), out.get(), f), "Pixel conversion");
    return;
  }
  AVFrame* padded = s.padded.get();
  if (!padded || padded->format != target || padded->width != f->width ||
      padded->height != f->height) {
    s.padded = detail::make_frame();
    padded = s.padded.get();
    padded->format = target;
    padded->width = f->width;
    padded->height = f->height;
    detail::check(av_frame_get_buffer(padded, 0), "Pixel conversion");
  }
  detail::check(sws_scale_frame(s.scaler.get(), padded, f), "Pixel conversion");
  const std::size_t width = static_cast<std::size_t>(f->width);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < f->height; ++y)
    for (int i = 0; i < planes; ++i)
      std::memcpy(image.planes[order[i]].data() + static_cast<std::size_t>(y) * width,
                  padded->data[i] + static_cast<std::ptrdiff_t>(y) * padded->linesize[i], width);
}

// ---------------------------------------------------------------------------

struct video_decoder::state {
  detail::input in;
  AVStream* stream = nullptr;
  const stream_facts* facts = nullptr;
  detail::frame_pools pools;  // before the decoder, which takes its pictures here
  detail::codec_ptr codec;
  detail::packet_ptr packet = detail::make_packet();

  // current is the frame last answered; next the one after it, decoded to know
  // where current ends.
  decoded_frame current;
  decoded_frame next;
  bool have_current = false;
  bool have_next = false;
  bool current_first = false;  // current is the stream's first frame
  bool next_first = false;
  bool from_start = true;                  // the decoder's next frame is the stream's first
  bool flushed = false;                    // the end of the input went to the decoder
  bool drained = false;                    // the decoder has given its last frame
  std::int64_t position = AV_NOPTS_VALUE;  // decode time of the last packet sent
  std::int64_t last_pts = AV_NOPTS_VALUE;
  std::int64_t frame_ticks = 0;  // nominal frame length in time base units; 0 unknown

  decode_path path = decode_path::none;
  std::function<void()> on_frame;
  std::int64_t decoded = 0;
  std::int64_t seeks = 0;

  bool decode_one(decoded_frame& out, bool& first);
  bool advance(std::int64_t t);
  bool key_frame_between(std::int64_t t) const;
  bool covers(std::int64_t t) const;
  void seek(std::int64_t t, bool beginning);
};

bool video_decoder::state::decode_one(decoded_frame& out, bool& first) {
  AVFrame* f = out.holder().frame.get();
  AVCodecContext* c = codec.get();
  // A decoder that keeps failing without taking input would loop for ever.
  for (int errors = 0; errors < 1000;) {
    const int r = avcodec_receive_frame(c, f);
    if (r == 0) {
      if (f->best_effort_timestamp == AV_NOPTS_VALUE)
        f->best_effort_timestamp = last_pts == AV_NOPTS_VALUE
                                       ? facts->start_time
                                       : last_pts + std::max<std::int64_t>(1, frame_ticks);
      last_pts = f->best_effort_timestamp;
      first = from_start || last_pts <= facts->start_time;
      from_start = false;
      ++decoded;
      if (on_frame) on_frame();
      return true;
    }
    if (r == AVERROR_EOF || flushed) {
      drained = true;
      return false;
    }
    if (r != AVERROR(EAGAIN)) ++errors;
    const int read = av_read_frame(in.context.get(), packet.get());
    if (read < 0) {
      // The end, or a damaged file: what was read so far still decodes.
      flushed = true;
      avcodec_send_packet(c, nullptr);
      continue;
    }
    if (packet->stream_index != stream->index) {
      av_packet_unref(packet.get());
      continue;
    }
    if (packet->dts != AV_NOPTS_VALUE) position = packet->dts;
    const int sent = avcodec_send_packet(c, packet.get());
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) ++errors;  // a damaged packet is skipped
  }
  drained = true;
  return false;
}

// Decodes forward until current is the frame shown at t. False when the stream
// gave no frame, or when the first frame after a seek is already past t.
bool video_decoder::state::advance(std::int64_t t) {
  for (;;) {
    if (!have_next) {
      if (drained || !decode_one(next, next_first)) break;
      have_next = true;
    }
    if (have_current && next.pts() > t) break;
    std::swap(current, next);
    current_first = next_first;
    have_current = true;
    have_next = false;
  }
  return have_current && (current.pts() <= t || current_first);
}

bool video_decoder::state::covers(std::int64_t t) const {
  if (!have_current || (current.pts() > t && !current_first)) return false;
  return have_next ? t < next.pts() : drained;
}

bool video_decoder::state::key_frame_between(std::int64_t t) const {
  AVStream* s = stream;
  if (avformat_index_get_entries_count(s) > 0) {
    const int i = av_index_search_timestamp(s, t, AVSEEK_FLAG_BACKWARD);
    if (i < 0) return false;
    const AVIndexEntry* key = avformat_index_get_entry(s, i);
    if (position == AV_NOPTS_VALUE)
      return i > 0 && key->timestamp > avformat_index_get_entry(s, 0)->timestamp;
    return key->timestamp > position;
  }
  // Without an index: decode forward up to a second.
  const std::int64_t from = have_current ? current.pts() : facts->start_time;
  return t - from > rescale(1, {1, 1}, facts->time_base);
}

void video_decoder::state::seek(std::int64_t t, bool beginning) {
  AVFormatContext* ic = in.context.get();
  int r = -1;
  if (!beginning) r = av_seek_frame(ic, stream->index, t, AVSEEK_FLAG_BACKWARD);
  if (r < 0) {
    beginning = true;
    r = avformat_seek_file(ic, stream->index, std::numeric_limits<std::int64_t>::min(),
                           facts->start_time, facts->start_time, 0);
    if (r < 0)
      r = av_seek_frame(ic, stream->index, facts->start_time,
                        AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  }
  ++seeks;
  avcodec_flush_buffers(codec.get());
  have_current = have_next = false;
  flushed = drained = false;
  from_start = beginning && r >= 0;
  position = last_pts = AV_NOPTS_VALUE;
}

video_decoder::video_decoder(const std::string& path, const decoder_options& options)
    : state_(std::make_unique<state>()) {
  state& s = *state_;
  s.in = detail::open_input(path, options.open);
  s.stream = detail::select_stream(s.in, options.stream, stream_kind::video, path);
  s.facts = &s.in.facts.streams[s.stream->index];
  if (s.facts->width > 0 || s.facts->height > 0) {
    try {
      img::read_kit::check_plane(path.c_str(), s.facts->width, s.facts->height, 4);
    } catch (const io::exception& e) {
      throw error(invalid_data_code, path, e.message());
    }
  }
  if (s.facts->frame_rate.num > 0)
    s.frame_ticks =
        rescale(1, {s.facts->frame_rate.den, s.facts->frame_rate.num}, s.facts->time_base);
  s.codec = detail::open_decoder(s.stream, options.threads, &s.pools);
  s.on_frame = options.on_frame;
}

video_decoder::~video_decoder() = default;

const movie_facts& video_decoder::facts() const { return state_->in.facts; }
const stream_facts& video_decoder::stream() const { return *state_->facts; }
decode_path video_decoder::last_path() const { return state_->path; }
std::int64_t video_decoder::frames_decoded() const { return state_->decoded; }
std::int64_t video_decoder::seeks() const { return state_->seeks; }
std::size_t video_decoder::picture_buffers_made() const {
  return state_->pools.buffers_made();
}

std::int64_t video_decoder::index_time(std::int64_t n) const {
  const stream_facts& f = *state_->facts;
  if (f.frame_rate.num <= 0) return f.start_time + n;
  return f.start_time +
         rescale_down(2 * n + 1, {f.frame_rate.den, 2 * f.frame_rate.num}, f.time_base);
}

void video_decoder::shown_span(std::int64_t& from, std::int64_t& until) const {
  const state& s = *state_;
  from = until = 0;
  // As covers() takes it.
  if (!s.have_current || (!s.have_next && !s.drained)) return;
  from = s.current_first ? std::numeric_limits<std::int64_t>::min() : s.current.pts();
  until = s.have_next ? s.next.pts() : std::numeric_limits<std::int64_t>::max();
}

std::int64_t video_decoder::frame_index(std::int64_t pts) const {
  const stream_facts& f = *state_->facts;
  if (f.frame_rate.num <= 0) return pts - f.start_time;
  return rescale(pts - f.start_time, f.time_base, {f.frame_rate.den, f.frame_rate.num});
}

const decoded_frame* video_decoder::frame_at(std::int64_t t, forward_policy policy) {
  state& s = *state_;
  s.path = decode_path::none;
  if (s.covers(t)) {
    s.path = decode_path::reused;
    return &s.current;
  }
  // Forward from the last frame, or from the start of a fresh decoder.
  const bool behind = s.have_current ? s.current.pts() < t : s.from_start;
  const bool forward = policy == forward_policy::always ||
                       (policy == forward_policy::within_gop && !s.key_frame_between(t));
  if (behind && forward) {
    if (s.advance(t)) {
      s.path = decode_path::stepped;
      return &s.current;
    }
    if (!s.have_current) return nullptr;
  }
  // A key frame found by its decode time may show after t (frames reordered
  // around it): then seek again from further back, at last from the start.
  std::int64_t target = t;
  const std::int64_t back = std::max<std::int64_t>(1, rescale(1, {1, 1}, s.facts->time_base));
  for (int attempt = 0;; ++attempt) {
    const bool beginning = attempt >= 4 || target <= s.facts->start_time;
    s.seek(target, beginning);
    if (s.advance(t)) {
      s.path = decode_path::sought;
      return &s.current;
    }
    if (!s.have_current || beginning) return s.have_current ? &s.current : nullptr;
    target = std::min(target, s.current.pts()) - (back << attempt);
  }
}

}  // namespace vkr::media
