// Where a layer lies on the timeline: length, in and out points, loops, fades, the source
// frame shown at a time, the kind groups, and the movie reader's time of a frame.
#include <algorithm>
#include <cmath>

#include "layers/layer_arith.h"
#include "layers/track_info.h"
#include "sources/qt_context.h"

using layer_arith::narrow;
using layer_arith::round_away;
using layer_arith::truncate;

namespace {

// Clamps in 128 bits before the cast, so a product too large for 64 bits ends at the nearest
// 32-bit limit instead of wrapping.
std::int32_t narrow_wide(__int128 v) {
  constexpr __int128 lo = std::numeric_limits<std::int32_t>::min();
  constexpr __int128 hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

}  // namespace

// Never below 1, even without source frames, so the other methods can divide by it. Ten frames at
// scale 0.04 give 0.4, which rounds to 0 and is raised to 1.
std::int32_t track_info::length() const {
  return std::max(1, round_away(source_frame_count * length_scale));
}

// Held to 0 .. length - 1. With length 10, a fraction of 0.999 rounds to 10 and is brought back to
// 9.
std::int32_t track_info::in_point() const {
  const std::int32_t l = length();
  const std::int32_t i = round_away(l * in_fraction);
  return i <= 0 ? 0 : std::min(i, l - 1);
}

// May exceed the length, which is what makes a layer loop, but stays at least one frame past the
// in point.
std::int32_t track_info::out_point() const {
  return std::max(in_point() + 1, round_away(length() * out_fraction));
}

std::int32_t track_info::in_frame() const { return narrow(std::int64_t{start_frame} + in_point()); }

std::int32_t track_info::out_frame() const {
  return narrow(std::int64_t{start_frame} + out_point());
}

// Passes begun, the last one perhaps cut short: an out point of 250 over a length of 100 gives 349
// / 100 = 3.
std::int32_t track_info::loop_count() const {
  const std::int64_t l = length();
  return narrow((out_point() + l - 1) / l);
}

// Where the last pass would end if played whole, so it can lie past out_frame(). Start 10, length
// 100 and out point 250 give 310, while the out frame is 260.
std::int32_t track_info::loop_end() const {
  const std::int64_t l = length();
  return narrow(start_frame + l * ((out_point() + l - 1) / l));
}

// Returns the resulting out point, not the in point, since moving the in point can push the out
// point along.
std::int32_t track_info::set_in_point(std::int32_t f) {
  return set_in_out_fractions(static_cast<double>(f) / length(), out_fraction);
}

std::int32_t track_info::set_out_point(std::int32_t f) {
  return set_in_out_fractions(in_fraction, static_cast<double>(f) / length());
}

std::int32_t track_info::set_in_out(std::int32_t a, std::int32_t b) {
  const double l = length();
  return set_in_out_fractions(a / l, b / l);
}

std::int32_t track_info::set_in_out_fractions(double in, double out) {
  // Both fractions end as whole frames over the length, with out >= in + 1.
  const double l = length();
  // Both raw values are stored first because in_point() and out_point() read the members. The in
  // point is snapped before the out point, which depends on it: 3 and 2 over length 10 become 0.3
  // and 0.4.
  in_fraction = in;
  out_fraction = out;
  in_fraction = in_point() / l;
  const std::int32_t o = out_point();
  out_fraction = o / l;
  return o;
}

// Rounds to the nearest whole number of passes, at least one: over length 10, an out point of 25
// gives 3 and 24 gives 2.
void track_info::reset_out_point() {
  const std::int64_t l = length();
  const std::int64_t o = out_point();
  out_fraction = o < l ? 1.0 : static_cast<double>((o + l / 2) / l);
}

void track_info::set_length_scale(double x) {
  // The scale at which the source frames shrink to a length of one.
  const double least = source_frame_count > 0 ? 1.0 / source_frame_count : 0.001;
  length_scale = x >= least ? x : least;  // not-a-number takes the least too
}

double track_info::source_frame_at(double t) const {
  const std::int32_t l = length();
  const std::int32_t i = in_point();
  const std::int32_t o = out_point();
  // Written as a negation so that a not-a-number time also returns -1.
  if (!(t >= static_cast<double>(start_frame) + i)) return -1.0;
  if (t >= static_cast<double>(start_frame) + o) return -1.0;
  if (is_still()) return 0.0;
  const double x = t - start_frame;
  // The number of full passes already played. With start 10 and length 100, time 140.5 gives x =
  // 130.5 and k = 1, leaving 30.5 within the pass.
  const std::int64_t k = static_cast<std::int64_t>(std::trunc(x)) / l;
  // Scales from layer frames to source frames and keeps the fraction: 50.5 in a length of 200 over
  // 100 source frames is 25.25.
  return (x - static_cast<double>(k * l)) * source_frame_count / l;
}

std::int32_t track_info::source_index_at(double t) const { return truncate(source_frame_at(t)); }

std::int32_t track_info::fade(std::int32_t v, double t) const {
  const double a = static_cast<double>(start_frame) + in_point();
  const double b = static_cast<double>(start_frame) + out_point();
  if (!(t >= a) || t >= b) return 0;
  std::int32_t result = v;
  const double in_frames = fade_in_frames;
  const double out_frames = fade_out_frames;
  // The + 1 keeps the first frame above zero and brings the full value right after the ramp: four
  // frames on 100 give 20, 40, 60, 80, then 100. A zero or negative fade never meets the
  // condition.
  if (t < a + in_frames) result = std::min(v, round_away((t - a + 1) * v / (in_frames + 1)));
  // Takes the minimum with the fade in, so where long ramps overlap the lower one wins.
  if (t >= b - out_frames) result = std::min(result, round_away((b - t) * v / (out_frames + 1)));
  return result;
}

std::int32_t track_info::opacity_at(double t) const { return fade(opacity, t); }

std::int32_t track_info::volume_at(double t) const { return fade(volume, t); }

// A brush sequence needs a canvas stored for this very source frame, whereas can_paint_at()
// accepts a frame that has none yet.
bool track_info::has_canvas_at(double t) const {
  const std::int32_t s = source_index_at(t);
  if (s < 0 || s >= source_frame_count) return false;
  if (kind == st_brush) return true;
  return kind == st_brush_sequence && canvases.count(s) != 0;
}

bool track_info::can_paint_at(double t) const {
  const std::int32_t s = source_index_at(t);
  if (s < 0 || s >= source_frame_count) return false;
  return kind == st_brush || kind == st_brush_sequence;
}

// These kinds show source frame 0 at every time between in and out point, however long the layer
// is.
bool track_info::is_still() const {
  switch (kind) {
    case st_image:
    case st_clipboard_image:
    case st_shmem:
    case st_adjustment:
    case st_brush:
    case st_text:
    case st_video:
      return true;
    default:
      return false;
  }
}

bool track_info::has_source_pixels() const {
  switch (kind) {
    case st_image:
    case st_sequence:
    case st_rtv:
    case st_avi:
    case st_directshow:
    case st_quicktime:
    case st_clipboard_image:
    case st_shmem:
    case st_ph_cine:
    case st_video:
    case st_r3d:
    case st_zova:
      return true;
    default:
      return false;
  }
}

bool track_info::has_video() const { return kind != st_wave && kind != st_embedded_audio; }

bool track_info::is_image_or_wave() const { return kind == st_image || kind == st_wave; }

bool track_info::has_user_size() const { return kind == st_adjustment || kind == st_text; }

bool track_info::reads_source_frames() const {
  switch (kind) {
    case st_rtv:
    case st_avi:
    case st_directshow:
    case st_quicktime:
    case st_ph_cine:
    case st_r3d:
    case st_zova:
      return true;
    default:
      return false;
  }
}

bool track_info::has_cache_resolution() const {
  return kind == st_image || kind == st_sequence || reads_source_frames();
}

bool track_info::uses_frame_cache(bool caching_off) const {
  // A still image is fetched through the cache too, but never preloaded.
  return !caching_off && !caching_disabled && kind != st_image && has_cache_resolution();
}

// The two epsilons map a time that lies on a frame boundary back to the same frame:
// frame to time rounds up, time to frame rounds down.
std::int32_t movie_time_for_frame(std::int32_t f, std::int32_t ts, double r, std::int32_t n) {
  if (r != 0) return truncate(std::ceil(static_cast<double>(std::int64_t{f} * ts) / r - 0.000001));
  if (n == 0) return 0;
  // Here n counts hundredths of a frame per second, and adding n - 1 rounds up: frame 1 at 1000
  // units and n = 2997 is 33.4, so 34. The product can pass 64 bits, hence the wide type.
  return narrow_wide((static_cast<__int128>(f) * ts * 100 + n - 1) / n);
}

std::int32_t frame_for_movie_time(std::int32_t t, std::int32_t ts, double r, std::int32_t n) {
  // Both formulas below divide by the time scale.
  if (ts == 0) return 0;
  if (r != 0) return truncate(std::floor(t * r / ts + 0.000001));
  return narrow(std::int64_t{t} * n / (std::int64_t{ts} * 100));
}

// The layer's own rate counts only when the movie reports a frame rate of 0.
std::int32_t track_info::movie_time_of_frame(std::int32_t f) const {
  return movie ? movie_time_for_frame(f, movie->time_scale(), movie->frame_rate(), rate) : 0;
}

std::int32_t track_info::frame_of_movie_time(std::int32_t t) const {
  return movie ? frame_for_movie_time(t, movie->time_scale(), movie->frame_rate(), rate) : 0;
}

bool track_info::read_movie_frame(std::int32_t f, img::image& out) const {
  const std::shared_ptr<qt_context> source = movie;  // held for the whole read
  if (!source) return false;
  const bool ok = qt_context::read_frame_at(source, movie_time_of_frame(f), out);
  // The centre and the frame number are filled in even when the read failed, so only the return
  // value tells whether the picture is good.
  out.center[0] = out.width / 2;
  out.center[1] = out.height / 2;
  if (out.frame_number == -1) out.frame_number = f;
  return ok;
}
