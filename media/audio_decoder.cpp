// Reading a sound stream in order: packets handed over as they are, or decoded
// and converted with FFmpeg's resampler.
#include "media/audio_decoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "media/ffmpeg_detail.h"

namespace vkr::media {

// Everything between the input and the caller. read() drains pending and calls refill() when it
// runs dry; refill() puts in either one raw packet or decoded frames that went through resample()
// and append_converted().
struct audio_decoder::state {
  detail::input in;
  AVStream* stream = nullptr;
  // Points into in.facts.streams, so that list must not be changed while the decoder lives.
  const stream_facts* facts = nullptr;
  sample_format output;
  bool passthrough = false;

  detail::codec_ptr codec;
  detail::packet_ptr packet = detail::make_packet();
  detail::frame_ptr frame = detail::make_frame();
  detail::resampler_ptr resampler;
  // The format the resampler was made for: rate, sample format, channels.
  int in_rate = 0;
  // No sample format has the value -1, so it stands for no format seen yet.
  int in_format = -1;
  AVChannelLayout in_layout{};

  std::vector<std::uint8_t> pending;  // converted bytes not yet read
  std::size_t taken = 0;
  std::vector<std::uint8_t> scratch;
  bool flushed = false;  // the decoder has the end of the input
  bool ended = false;    // nothing more will come

  // A channel layout may own allocated memory and has no destructor of its own, unlike the smart
  // pointers above.
  ~state() { av_channel_layout_uninit(&in_layout); }

  bool read_packet();
  void refill();
  void resample(const AVFrame* f);
  void make_resampler(const AVFrame* f);
  void append_converted(int samples);
};

bool audio_decoder::state::read_packet() {
  // On success the packet holds data that the caller must unref after use. Packets of other
  // streams are dropped on the way.
  for (;;) {
    if (av_read_frame(in.context.get(), packet.get()) < 0) return false;  // end, or damage
    if (packet->stream_index == stream->index) return true;
    av_packet_unref(packet.get());
  }
}

void audio_decoder::state::make_resampler(const AVFrame* f) {
  av_channel_layout_uninit(&in_layout);
  // Without a known channel order there are just a number of channels and no speaker positions, so
  // the usual layout for that number is taken. A count of zero is treated as mono.
  if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
    av_channel_layout_default(&in_layout, std::max(1, f->ch_layout.nb_channels));
  else
    detail::check(av_channel_layout_copy(&in_layout, &f->ch_layout), "Channel layout");
  in_rate = f->sample_rate;
  in_format = f->format;

  AVChannelLayout out_layout{};
  av_channel_layout_default(&out_layout, output.channels);
  // FFmpeg has no packed 24-bit sample format, so 24-bit output is converted as 32-bit and
  // shortened in append_converted().
  const AVSampleFormat out_format = output.bits == 8    ? AV_SAMPLE_FMT_U8
                                    : output.bits == 16 ? AV_SAMPLE_FMT_S16
                                                        : AV_SAMPLE_FMT_S32;
  SwrContext* raw = nullptr;
  const int made = swr_alloc_set_opts2(&raw, &out_layout, out_format, output.rate, &in_layout,
                                       static_cast<AVSampleFormat>(in_format), in_rate, 0, nullptr);
  // Released before the result is checked, because check() may throw and the layout would then
  // leak.
  av_channel_layout_uninit(&out_layout);
  detail::check(made, "Sound conversion");
  detail::resampler_ptr r(raw);
  if (in_layout.nb_channels == 1 && output.channels == 2) {
    // FFmpeg would spread a centre channel at -3 dB to each side; a mono track
    // keeps its level on both.
    const double matrix[2] = {1.0, 1.0};
    // One row per output channel and one input column, so the stride is 1. The matrix has to be
    // set before swr_init(), which builds the mixing from it.
    detail::check(swr_set_matrix(r.get(), matrix, 1), "Sound conversion");
  }
  detail::check(swr_init(r.get()), "Sound conversion");
  resampler = std::move(r);
}

// Moves samples frames of scratch (in the resampler's output format) to pending.
void audio_decoder::state::append_converted(int samples) {
  if (samples <= 0) return;
  const std::size_t values = static_cast<std::size_t>(samples) * output.channels;
  if (output.bits != 24) {
    const std::size_t n = values * (output.bits / 8);
    pending.insert(pending.end(), scratch.data(), scratch.data() + n);
    return;
  }
  // 24-bit output is the top three bytes of 32-bit samples.
  const std::size_t at = pending.size();
  // On a little-endian machine the sample 0x12345678 lies as 78 56 34 12. Skipping the first byte
  // leaves 56 34 12, which is 0x123456.
  pending.resize(at + values * 3);
  for (std::size_t i = 0; i < values; ++i)
    std::memcpy(pending.data() + at + i * 3, scratch.data() + i * 4 + 1, 3);
}

// A null frame flushes: no input goes in, and the samples the resampler still holds come out.
void audio_decoder::state::resample(const AVFrame* f) {
  const int bytes = output.bits == 8 ? 1 : output.bits == 16 ? 2 : 4;
  // This is an upper bound that includes delayed samples. The scratch buffer is sized by it, while
  // the count returned by swr_convert() decides how much is kept.
  const int room = swr_get_out_samples(resampler.get(), f ? f->nb_samples : 0);
  if (room <= 0) return;
  scratch.resize(static_cast<std::size_t>(room) * output.channels * bytes);
  // The output formats are packed, with channels interleaved, so one plane pointer is enough.
  std::uint8_t* out = scratch.data();
  const int made = swr_convert(resampler.get(), &out, room,
                               f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                               f ? f->nb_samples : 0);
  if (made > 0) append_converted(made);
}

// Call it when all of pending has been read, since the rest is discarded. It may come back with
// nothing in pending, which is why read() tests ended and loops.
void audio_decoder::state::refill() {
  pending.clear();
  taken = 0;
  if (passthrough) {
    if (!read_packet()) {
      ended = true;
      return;
    }
    // Copied, because the packet's data goes away with the unref that follows.
    pending.assign(packet->data, packet->data + packet->size);
    av_packet_unref(packet.get());
    return;
  }
  // Opened at the first need, so passing packets through does not open a decoder.
  if (!codec) codec = detail::open_decoder(stream, 1);
  while (pending.empty() && !ended) {
    // Frames are fetched before more input is sent. A packet goes in when the decoder has no frame
    // to give, so it has room to accept it.
    const int r = avcodec_receive_frame(codec.get(), frame.get());
    if (r == 0) {
      if (frame->nb_samples > 0 && frame->sample_rate > 0) {
        if (!resampler || frame->sample_rate != in_rate || frame->format != in_format ||
            av_channel_layout_compare(&frame->ch_layout, &in_layout) != 0) {
          // Must run before the new resampler replaces the old one, or the last samples in the old
          // format would be lost.
          if (resampler) resample(nullptr);  // what the old format still holds
          make_resampler(frame.get());
        }
        resample(frame.get());
      }
      av_frame_unref(frame.get());
      continue;
    }
    // Once the end has been sent, any result other than a frame finishes the stream, so an error
    // there cannot keep the loop running.
    if (r == AVERROR_EOF || flushed) {
      if (resampler) resample(nullptr);  // the resampler's delay
      ended = true;
      break;
    }
    if (!read_packet()) {
      flushed = true;
      // A null packet tells the decoder that the input is over; the frames it held back arrive in
      // the next rounds.
      avcodec_send_packet(codec.get(), nullptr);
      continue;
    }
    avcodec_send_packet(codec.get(), packet.get());  // a damaged packet is skipped
    av_packet_unref(packet.get());
  }
}

audio_decoder::audio_decoder(const std::string& path, const audio_options& options)
    : state_(std::make_unique<state>()) {
  state& s = *state_;
  s.in = detail::open_input(path, options.open);
  s.stream = detail::select_stream(s.in, options.stream, stream_kind::audio, path);
  s.facts = &s.in.facts.streams[s.stream->index];
  if (!avcodec_find_decoder(s.stream->codecpar->codec_id))
    throw error(no_decoder_code, path + ": no decoder for " + s.facts->codec_name);
  // PCM starts in its own format and so passes through; other codecs start as 16-bit at the
  // stream's rate and channels. If those are unknown, set_output() throws and so does the
  // constructor. The facts must be set by now, since native_format() reads them.
  const sample_format native = native_format();
  set_output(native.bits ? native : sample_format{s.facts->sample_rate, 16, s.facts->channels});
}

audio_decoder::~audio_decoder() = default;

const movie_facts& audio_decoder::facts() const { return state_->in.facts; }
const stream_facts& audio_decoder::stream() const { return *state_->facts; }
const sample_format& audio_decoder::output() const { return state_->output; }

sample_format audio_decoder::native_format() const {
  const stream_facts& f = *state_->facts;
  if (f.pcm_bits == 0 || f.sample_rate <= 0 || f.channels <= 0) return {};
  return {f.sample_rate, f.pcm_bits, f.channels};
}

// Adds up the packet sizes listed in the container's index, as stored and not as decoded. Returns
// -1 when there is no index, so that this differs from a total of zero.
std::int64_t audio_decoder::indexed_bytes() const {
  AVStream* s = state_->stream;
  const int n = avformat_index_get_entries_count(s);
  if (n <= 0) return -1;
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) total += avformat_index_get_entry(s, i)->size;
  return total;
}

// Choose the format before the first read: bytes already in pending and an existing resampler keep
// the old one. A refused format throws before anything changes.
void audio_decoder::set_output(const sample_format& format) {
  const bool bits = format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32;
  if (!bits || format.rate <= 0 || format.channels <= 0 || format.channels > 64)
    throw std::invalid_argument("Unsupported sound output format");
  state_->output = format;
  // Packets are handed over untouched just when rate, bits and channels all match the stream's
  // PCM.
  state_->passthrough = format == native_format();
}

std::size_t audio_decoder::read(std::uint8_t* out, std::size_t capacity) {
  state& s = *state_;
  const std::size_t block = static_cast<std::size_t>(s.output.block());
  // Rounded down to whole blocks: with a block of 4 bytes, a capacity of 10 asks for 8. A buffer
  // smaller than one block gets 0 bytes, the same answer as at the end of the stream.
  const std::size_t want = capacity / block * block;
  std::size_t written = 0;
  while (written < want) {
    if (s.taken < s.pending.size()) {
      const std::size_t n = std::min(want - written, s.pending.size() - s.taken);
      std::memcpy(out + written, s.pending.data() + s.taken, n);
      written += n;
      s.taken += n;
      continue;
    }
    // Tested after pending is drained, so the last converted bytes are still delivered. A result
    // shorter than want therefore means the stream is over.
    if (s.ended) break;
    s.refill();
  }
  return written;
}

}  // namespace vkr::media
