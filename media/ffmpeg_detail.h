// The FFmpeg side of the media layer, shared by its source files only: owning
// handles of FFmpeg's objects, the one-time set-up and the opening of an input.
// No header outside media/*.cpp includes this one.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

#include "media/movie_file.h"

namespace vkr::media::detail {

struct format_closer {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct codec_closer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct frame_closer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct packet_closer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct resampler_closer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct scaler_closer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using format_ptr = std::unique_ptr<AVFormatContext, format_closer>;
using codec_ptr = std::unique_ptr<AVCodecContext, codec_closer>;
using frame_ptr = std::unique_ptr<AVFrame, frame_closer>;
using packet_ptr = std::unique_ptr<AVPacket, packet_closer>;
using resampler_ptr = std::unique_ptr<SwrContext, resampler_closer>;
using scaler_ptr = std::unique_ptr<SwsContext, scaler_closer>;

// What a decoded_frame holds.
struct frame_holder {
  frame_ptr frame;
};

// Registers the devices and routes FFmpeg's log to our diagnostics; runs once.
void initialise();

// Throws error with FFmpeg's text for a negative result; returns it otherwise.
int check(int result, const std::string& what);
frame_ptr make_frame();
packet_ptr make_packet();

inline rational to_rational(AVRational r) { return {r.num, r.den}; }
inline AVRational to_av(rational r) { return {static_cast<int>(r.num), static_cast<int>(r.den)}; }

// An opened input: the demuxer with its stream information read.
struct input {
  format_ptr context;
  movie_facts facts;
  std::int64_t file_size = -1;
};
// A capture device: its address goes to the device's demuxer as it is, reads do
// not block, and blocking calls end when interrupt returns true.
struct device_input {
  int (*interrupt)(void*) = nullptr;
  void* opaque = nullptr;
};
// A file path is opened as a file whatever its text looks like, and nested
// opens (playlists, references inside a movie) are kept to local files.
input open_input(const std::string& path, const open_options& options,
                 const device_input* device = nullptr);
// The stream to read: requested, or the first of its kind when requested is
// negative; the demuxer then drops every other stream's packets. Throws error
// (no_stream_code) when there is no such stream; name names the input.
AVStream* select_stream(input& in, int requested, stream_kind kind, const std::string& name);
// The picture budget as FFmpeg's decoders take it (an int).
std::int64_t decoder_max_pixels();
class frame_pools;
// Opens the decoder of one stream; threads 0 lets FFmpeg choose. Its pictures
// are held to the budget, and taken from pools when given (which must outlive
// the decoder).
codec_ptr open_decoder(const AVStream* stream, int threads, frame_pools* pools = nullptr);

}  // namespace vkr::media::detail
