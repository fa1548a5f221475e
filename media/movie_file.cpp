// Opening movie files through FFmpeg and reading the facts of their streams.
#include "media/movie_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>
#include <vector>

#include "formats/read_kit.h"
#include "foundation/diagnostics.h"
#include "media/ffmpeg_detail.h"
#include "media/frame_pool.h"
#include "platform/files.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace vkr::media {

// Opens movies through FFmpeg, copies what the container and its streams state into plain structs,
// and prepares decoders. open_input does the main work: it turns a path into a file URL, or takes
// a device's name as given, opens and probes it under the pixel budget, and fills the facts
// through facts_of. select_stream and open_decoder go on from an opened input, while read_facts
// keeps the facts and lets the input go. FFmpeg's failures pass through check, which turns
// negative codes into exceptions.
const int no_stream_code = AVERROR_STREAM_NOT_FOUND;
const int no_decoder_code = AVERROR_DECODER_NOT_FOUND;
const int invalid_data_code = AVERROR_INVALIDDATA;

namespace {

// FFmpeg's errors reach standard error only as our own reports do: while the
// verbosity counter is up. Warnings about damaged input are dropped.
void log_callback(void*, int level, const char* format, va_list args) {
  // FFmpeg's level numbers rise as severity falls: an error is 16 and a warning 24, so a warning
  // returns here and a fatal message (8) goes on.
  if (level > AV_LOG_ERROR || verbosity() <= 0) return;
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  print_diagnostic("ffmpeg: %s", line);
}

stream_kind kind_of(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return stream_kind::video;
    case AVMEDIA_TYPE_AUDIO:
      return stream_kind::audio;
    case AVMEDIA_TYPE_DATA:
      return stream_kind::data;
    case AVMEDIA_TYPE_SUBTITLE:
      return stream_kind::subtitle;
    case AVMEDIA_TYPE_ATTACHMENT:
      return stream_kind::attachment;
    default:
      return stream_kind::other;
  }
}

// The strings are copied, so the map outlives the context that owns the dictionary. A null
// dictionary gives an empty map, and of entries with the same key the last one stays.
std::map<std::string, std::string> tags(const AVDictionary* d) {
  std::map<std::string, std::string> out;
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) out[e->key] = e->value;
  return out;
}

// Integer PCM stored little-endian, as a sound buffer holds it (8-bit unsigned).
std::int32_t pcm_bits(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_U8:
      return 8;
    case AV_CODEC_ID_PCM_S16LE:
      return 16;
    case AV_CODEC_ID_PCM_S24LE:
      return 24;
    case AV_CODEC_ID_PCM_S32LE:
      return 32;
    default:
      // Big-endian and floating-point PCM end here too, so bounded_sound_bytes applies its general
      // floor to them.
      return 0;
  }
}

stream_facts facts_of(const AVStream* s) {
  const AVCodecParameters* p = s->codecpar;
  stream_facts f;
  f.index = s->index;
  f.kind = kind_of(p->codec_type);
  f.codec_name = avcodec_get_name(p->codec_id);
  f.codec_tag = p->codec_tag;
  f.time_base = detail::to_rational(s->time_base);
  // A missing start becomes 0, so that it can be subtracted from a timestamp without a test.
  f.start_time = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
  // A duration of 0 is kept as a claim; missing and negative ones become -1.
  f.duration = s->duration == AV_NOPTS_VALUE || s->duration < 0 ? -1 : s->duration;
  f.frame_count = s->nb_frames > 0 ? s->nb_frames : -1;
  if (f.kind == stream_kind::video) {
    f.width = p->width;
    f.height = p->height;
    AVRational r = s->avg_frame_rate;
    // The average rate is preferred; if neither rate is positive, frame_rate keeps its 0/1.
    if (r.num <= 0 || r.den <= 0) r = s->r_frame_rate;
    if (r.num > 0 && r.den > 0) f.frame_rate = detail::to_rational(r);
    f.attached_picture = (s->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
  }
  if (f.kind == stream_kind::audio) {
    f.sample_rate = p->sample_rate;
    f.channels = p->ch_layout.nb_channels;
    f.pcm_bits = pcm_bits(p->codec_id);
  }
  f.bit_rate = p->bit_rate > 0 ? p->bit_rate : 0;
  if (p->extradata && p->extradata_size > 0)
    f.extradata.assign(p->extradata, p->extradata + p->extradata_size);
  f.metadata = tags(s->metadata);
  return f;
}

}  // namespace

// Streams are stored in FFmpeg's order, so the index returned here also serves select_stream as a
// position in the list.
int movie_facts::first(stream_kind kind) const {
  for (const stream_facts& s : streams)
    if (s.kind == kind && !s.attached_picture) return s.index;
  return -1;
}

std::int64_t rescale(std::int64_t value, rational from, rational to) {
  return av_rescale_q_rnd(value, detail::to_av(from), detail::to_av(to), AV_ROUND_NEAR_INF);
}

// Down is toward minus infinity, not toward zero: in going from units of 1/2 to units of 1, a
// value of 1 gives 0 and -1 gives -1.
std::int64_t rescale_down(std::int64_t value, rational from, rational to) {
  return av_rescale_q_rnd(value, detail::to_av(from), detail::to_av(to), AV_ROUND_DOWN);
}

// Example: 16-bit stereo PCM at 48000 Hz needs 1536000 bits a second, so a file of 192000 bytes
// carries at most 1000000 microseconds. A claim of ten seconds is cut to one, which at 192000
// output bytes a second and blocks of 4 gives 192000 bytes.
std::uint64_t bounded_sound_bytes(const stream_facts& stream, std::int64_t file_size,
                                  std::int64_t duration_us, std::int64_t bytes_per_second,
                                  std::int32_t block) {
  if (duration_us <= 0 || bytes_per_second <= 0 || block <= 0) return 0;
  // Uncompressed sound cannot be longer than its bytes at its own rate; no
  // sound codec in use packs a second into fewer than 4000 bits.
  std::int64_t least_bits = 4000;
  // The product is taken in 64 bits, and the floor of 1 keeps the divisor below positive when the
  // stream states no sample rate or channels.
  if (stream.pcm_bits > 0)
    least_bits = std::max<std::int64_t>(
        1, std::int64_t{stream.sample_rate} * stream.channels * stream.pcm_bits);
  // A negative size means unknown; the claimed duration then stands unbounded.
  if (file_size >= 0) {
    const std::int64_t most_us = av_rescale(file_size, 8 * std::int64_t{1000000}, least_bits);
    duration_us = std::min(duration_us, most_us);
  }
  const std::int64_t bytes = av_rescale(duration_us, bytes_per_second, 1000000);
  // A partial block at the end is cut off: 10 bytes in blocks of 4 give 8.
  return static_cast<std::uint64_t>(bytes / block * block);
}

namespace detail {

// Run at the head of open_input, so the device formats are registered before a demuxer is looked
// up by name. Threads that arrive together wait until the first has finished.
void initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    avdevice_register_all();
    av_log_set_callback(log_callback);
  });
}

// Results of zero or more are handed back, so a call can be wrapped in place. Whatever the caller
// must free by hand has to be freed before this call, since it may throw.
int check(int result, const std::string& what) {
  if (result >= 0) return result;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(result, text, sizeof text);
  throw error(result, what + ": " + text);
}

frame_ptr make_frame() {
  frame_ptr f(av_frame_alloc());
  if (!f) throw std::bad_alloc();
  return f;
}

packet_ptr make_packet() {
  packet_ptr p(av_packet_alloc());
  if (!p) throw std::bad_alloc();
  return p;
}

// FFmpeg's max_pixels option accepts nothing above the largest int, so a greater budget is cut to
// that. The probe and open_decoder share this limit.
std::int64_t decoder_max_pixels() {
  return std::min<std::int64_t>(img::read_kit::max_pixels(), std::numeric_limits<int>::max());
}

input open_input(const std::string& path, const open_options& options, const device_input* device) {
  initialise();
  input in;
  std::string url = path;
  const AVInputFormat* format = nullptr;
  if (!options.format.empty()) {
    format = av_find_input_format(options.format.c_str());
    if (!format) throw error(AVERROR_DEMUXER_NOT_FOUND, "No demuxer " + options.format);
  }
  AVDictionary* settings = nullptr;
  if (!device) {
    // A path is a file, never a protocol or a device that its text might name.
    if (!vkr::platform::native_path(path, url)) throw error(AVERROR(EINVAL), path);
    vkr::platform::file_status status;
    if (vkr::platform::stat_path(url, status) == 0 && status.is_regular) in.file_size = status.size;
    url = "file:" + url;
    // The whitelist also binds what a demuxer opens in its turn, such as the entries of a
    // playlist.
    av_dict_set(&settings, "protocol_whitelist", "file", 0);
  }
  // Allocated here rather than by avformat_open_input, because the interrupt callback must be in
  // place before the open, which can itself block on a device.
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) throw std::bad_alloc();
  if (device) {
    raw->interrupt_callback.callback = device->interrupt;
    raw->interrupt_callback.opaque = device->opaque;
    raw->flags |= AVFMT_FLAG_NONBLOCK;
  }
  const int opened = avformat_open_input(&raw, url.c_str(), format, &settings);
  // FFmpeg leaves the options it did not use in the dictionary; they are freed before check can
  // throw.
  av_dict_free(&settings);
  check(opened, path);  // avformat_open_input frees the context on failure
  // From here in.context owns the context, and a later throw releases it; raw is just a shorter
  // name for it.
  in.context.reset(raw);
  // The probe decodes a few pictures of every stream: none may be made above the
  // budget. A stream that claims more is not probed at all (it keeps its claim,
  // which its reader refuses); the others' decoders refuse what their data claims.
  std::vector<AVDictionary*> probe(raw->nb_streams, nullptr);
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVCodecParameters* p = raw->streams[i]->codecpar;
    // Multiplied in 64 bits, as 70000 x 70000 would overflow an int. A negative height counts as 0
    // and so passes.
    if (std::int64_t{p->width} * std::max(p->height, 0) > img::read_kit::max_pixels())
      raw->streams[i]->discard = AVDISCARD_ALL;
    else
      av_dict_set_int(&probe[i], "max_pixels", decoder_max_pixels(), 0);
  }
  const int found = avformat_find_stream_info(raw, probe.data());
  // Freed over the vector's own size, as probing may add streams, and before check, which may
  // throw. The loop over the facts below reads the stream count afresh and so includes added ones.
  for (AVDictionary*& d : probe) av_dict_free(&d);
  check(found, path);
  in.facts.format_name = raw->iformat->name;
  in.facts.duration = raw->duration == AV_NOPTS_VALUE || raw->duration < 0 ? -1 : raw->duration;
  in.facts.file_size = in.file_size;
  in.facts.metadata = tags(raw->metadata);
  for (unsigned i = 0; i < raw->nb_streams; ++i)
    in.facts.streams.push_back(facts_of(raw->streams[i]));
  return in;
}

// A negative request picks the first stream of the kind. The others are discarded, so
// av_read_frame skips their packets.
AVStream* select_stream(input& in, int requested, stream_kind kind, const std::string& name) {
  const int index = requested >= 0 ? requested : in.facts.first(kind);
  // The range is tested before the subscript. An explicit request for a stream of the wrong kind
  // fails like a missing stream.
  if (index < 0 || index >= static_cast<int>(in.facts.streams.size()) ||
      in.facts.streams[index].kind != kind)
    throw error(no_stream_code,
                name + (kind == stream_kind::video ? ": no video stream" : ": no audio stream"));
  for (unsigned i = 0; i < in.context->nb_streams; ++i)
    if (static_cast<int>(i) != index) in.context->streams[i]->discard = AVDISCARD_ALL;
  return in.context->streams[index];
}

// The order matters: the stream's parameters are copied in first, then the settings made here and
// the pools' hook are added, and avcodec_open2 comes last because it starts the threads with what
// it finds. Without pools the decoder uses FFmpeg's own buffers.
codec_ptr open_decoder(const AVStream* stream, int threads, frame_pools* pools) {
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder)
    throw error(no_decoder_code,
                std::string("No decoder for ") + avcodec_get_name(stream->codecpar->codec_id));
  codec_ptr codec(avcodec_alloc_context3(decoder));
  if (!codec) throw std::bad_alloc();
  check(avcodec_parameters_to_context(codec.get(), stream->codecpar), "decoder parameters");
  codec->pkt_timebase = stream->time_base;
  codec->thread_count = threads;
  // A picture above the budget is refused by the decoder before it is allocated,
  // whatever size the container claimed.
  codec->max_pixels = decoder_max_pixels();
  if (pools) pools->attach(codec.get());
  check(avcodec_open2(codec.get(), decoder, nullptr), decoder->name);
  return codec;
}

}  // namespace detail

// The input is a temporary, so the file is closed by the end of the statement and the facts alone
// survive.
movie_facts read_facts(const std::string& path, const open_options& options) {
  return detail::open_input(path, options).facts;
}

}  // namespace vkr::media
