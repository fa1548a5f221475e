// Timecode tracks: their definitions from the stream's extra data, their samples
// read as packets, and frame counters turned into timecode fields.
#include "media/timecode_track.h"

#include <algorithm>
#include <cmath>

#include "media/ffmpeg_detail.h"

namespace vkr::media {

namespace {

// Finds the timecode tracks of a movie and turns frame counters into timecode fields.
// read_timecode_tracks keeps the data streams whose tag and definition fit, collects their samples
// by reading packets to the end, and sorts them by time. counter_at relies on that order to find
// the sample in force at a moment and counts frames on from it; timecode_fields then splits a
// counter into hours, minutes, seconds and frames. Stored numbers are big-endian and are put
// together byte by byte, whatever the host's own order.
std::uint32_t big_endian_32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// FFmpeg's tag keeps the first character in the lowest byte.
constexpr std::uint32_t tmcd_tag = 't' | 'm' << 8 | 'c' << 16 | std::uint32_t{'d'} << 24;

// A track of a long movie holds a handful of samples; a file claiming more is
// not believed beyond this.
constexpr std::size_t most_samples = 1 << 16;

}  // namespace

bool parse_timecode_definition(const std::vector<std::uint8_t>& extradata,
                               timecode_definition& definition) {
  // The last byte read is number 16, hence 17. On failure the caller's definition is left as it
  // was.
  if (extradata.size() < 17) return false;
  timecode_definition d;
  d.flags = big_endian_32(extradata.data() + 4);
  d.time_scale = static_cast<std::int32_t>(big_endian_32(extradata.data() + 8));
  d.frame_duration = static_cast<std::int32_t>(big_endian_32(extradata.data() + 12));
  d.frames_per_second = extradata[16];
  // Stored values of 2^31 and above turn negative in the casts and are refused here too;
  // counter_at divides by the frame duration.
  if (d.time_scale <= 0 || d.frame_duration <= 0) return false;
  definition = d;
  return true;
}

bool timecode_fields(std::int64_t counter, const timecode_definition& definition,
                     timecode_record& record) {
  std::int64_t n = definition.frames_per_second;
  // Without a stored rate, the nominal one is rounded from the scale: 30000 and 1001 give (30000 +
  // 500) / 1001 = 30.
  if (n <= 0 && definition.frame_duration > 0)
    n = (std::int64_t{definition.time_scale} + definition.frame_duration / 2) /
        definition.frame_duration;
  if (n <= 0 || counter < 0) return false;
  std::int64_t c = counter;
  // Applies to nominal rates such as 30 and 60; others are counted straight through even with the
  // flag set.
  if ((definition.flags & timecode_definition::drop_frame) && n % 30 == 0) {
    // Frame numbers skipped at the start of each minute but every tenth one,
    // so that the count keeps up with 1000/1001 of the nominal rate.
    const std::int64_t dropped = n / 15;
    // At 30 frames a second 2 numbers are dropped, which leaves 1798 frames in a minute and 17982
    // in ten.
    const std::int64_t per_minute = n * 60 - dropped;
    const std::int64_t per_ten_minutes = n * 600 - 9 * dropped;
    const std::int64_t tens = c / per_ten_minutes;
    const std::int64_t rest = c % per_ten_minutes;
    c += 9 * dropped * tens;
    // The first minute of each ten drops nothing and is longer by the dropped count, hence the
    // subtraction. At 30, counter 1799 stays 1799 (00:00:59:29), while 1800 becomes 1802
    // (00:01:00:02).
    if (rest > dropped) c += dropped * ((rest - dropped) / per_minute);
  }
  std::int64_t hours = c / (n * 3600);
  if (definition.flags & timecode_definition::wraps_at_24_hours) hours %= 24;
  record.hours = static_cast<int>(std::min<std::int64_t>(hours, 255));
  record.minutes = static_cast<int>(c / (n * 60) % 60);
  record.seconds = static_cast<int>(c / n % 60);
  record.frames = static_cast<int>(c % n);
  return true;
}

// Example: with units and frames of 1/25 s and a sample of counter 100 at time 0, offset 3 gives
// 0.12 + 0.02 = 0.14 s, or 3.5 frames, floored to 3: the result is 103.
std::int64_t timecode_track::counter_at(std::int64_t offset, rational base) const {
  if (samples.empty()) return 0;
  if (base.den == 0 || time_base.den == 0) return samples.front().counter;
  using real = long double;
  const real unit = static_cast<real>(base.num) / base.den;
  const real tick = static_cast<real>(time_base.num) / time_base.den;
  // The frame's time may have been rounded to its unit: up to half of one late.
  const real at = offset * unit + unit / 2;
  auto after = std::upper_bound(samples.begin(), samples.end(), at,
                                [&](real t, const sample& s) { return t < s.time * tick; });
  // The search finds the first sample later than the moment, so the one before it is in force; of
  // samples at equal times the last wins.
  const sample& s = after == samples.begin() ? samples.front() : *(after - 1);
  const real frames = (at - s.time * tick) * definition.time_scale / definition.frame_duration;
  // A moment before the first sample gets that sample's counter. Written as a negation so that a
  // NaN ends here as well.
  if (!(frames > 0)) return s.counter;
  // The cap keeps the cast within 64 bits.
  return s.counter + static_cast<std::int64_t>(std::floor(std::min<real>(frames, 1e15L)));
}

std::vector<timecode_track> read_timecode_tracks(const std::string& path,
                                                 const open_options& options) {
  detail::input in = detail::open_input(path, options);
  AVFormatContext* ic = in.context.get();
  std::vector<timecode_track> tracks;
  // Maps a stream's index to its place in tracks, -1 for streams not kept.
  std::vector<int> track_of(ic->nb_streams, -1);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const stream_facts& f = in.facts.streams[i];
    timecode_track t;
    if (f.kind == stream_kind::data && f.codec_tag == tmcd_tag &&
        parse_timecode_definition(f.extradata, t.definition)) {
      t.stream = f.index;
      t.time_base = f.time_base;
      track_of[i] = static_cast<int>(tracks.size());
      tracks.push_back(std::move(t));
    } else {
      ic->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  // Returns before the loop below would read through the whole file for nothing.
  if (tracks.empty()) return tracks;

  detail::packet_ptr packet = detail::make_packet();
  // End of file and a read error both end the loop, and the samples gathered so far are kept.
  while (av_read_frame(ic, packet.get()) >= 0) {
    const int i = packet->stream_index;
    // Four bytes are what the counter takes; the bound on i covers streams that appear during
    // reading.
    if (i >= 0 && i < static_cast<int>(track_of.size()) && track_of[i] >= 0 && packet->size >= 4) {
      timecode_track& t = tracks[static_cast<std::size_t>(track_of[i])];
      const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      // Times are counted from the stream's start. A full track ignores further samples while the
      // others go on filling.
      if (time != AV_NOPTS_VALUE && t.samples.size() < most_samples)
        t.samples.push_back({time - in.facts.streams[i].start_time,
                             static_cast<std::int32_t>(big_endian_32(packet->data))});
    }
    // Skipped packets are released too, before the next read reuses the packet.
    av_packet_unref(packet.get());
  }
  // This shifts the places held in track_of, so it must follow the reading loop.
  std::erase_if(tracks, [](const timecode_track& t) { return t.samples.empty(); });
  // counter_at's binary search needs this order; the stable sort keeps samples of equal time in
  // the order read.
  for (timecode_track& t : tracks)
    std::stable_sort(t.samples.begin(), t.samples.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
  return tracks;
}

}  // namespace vkr::media
