// Preload scheduling of a layer: composition frame ranges into preload tasks, one source
// frame into the cache, touching the frame shown, the per-frame cache states and the
// reduced R3D decode that the cache asks for.
#include <algorithm>

#include "cache/frame_cache.h"
#include "layers/layer_arith.h"
#include "layers/layer_cache_calls.h"
#include "layers/track_cache_layer.h"
#include "layers/track_info.h"
#include "sources/qt_context.h"
#include "sources/r3d_context.h"

namespace {

// Frames of these kinds come in by number and are worth decoding ahead.
bool preloads(std::int32_t kind) {
  switch (kind) {
    case track_info::st_sequence:
    case track_info::st_rtv:
    case track_info::st_avi:
    case track_info::st_directshow:
    case track_info::st_quicktime:
    case track_info::st_ph_cine:
    case track_info::st_r3d:
    case track_info::st_zova:
      return true;
    default:
      return false;
  }
}

// Kinds without frames to cache answer for every frame alike: those without a picture of
// their own never hold one, those that make one hold it or not. -1 for the other kinds.
std::int32_t whole_layer_state(const track_info& l) {
  switch (l.kind) {
    case track_info::st_wave:
    case track_info::st_adjustment:
    case track_info::st_embedded_audio:
      return track_info::fs_missing;
    case track_info::st_clipboard_image:
    case track_info::st_shmem:
    case track_info::st_brush:
    case track_info::st_text:
    case track_info::st_video:
      return l.current_image ? track_info::fs_available : track_info::fs_missing;
    default:
      return -1;
  }
}

}  // namespace

frame_key track_info::frame_request(std::int32_t s, std::int32_t res) const {
  return cache_request(frame_name(s), res, transfer);
}

void track_info::preload(bool caching_off, std::int32_t first, std::int32_t last, bool parallel) {
  if (caching_off || caching_disabled || !preloads(kind)) return;
  std::int64_t a = std::int64_t{first} - start_frame;
  std::int64_t b = std::int64_t{last} - start_frame;
  a = std::max<std::int64_t>(a, in_point());
  // Only the first pass of a looping layer.
  b = std::min<std::int64_t>({b, out_point(), length()});
  const std::int32_t i = layer_arith::round_away(static_cast<double>(a) / length_scale);
  const std::int32_t e =
      std::min(layer_arith::round_away(static_cast<double>(b) / length_scale), source_frame_count);
  if (i >= e) return;
  const track_cache_layer lent(*this);
  if (parallel && kind == st_sequence) {
    // Interleaved: the workers decode neighbouring frames at the same time.
    constexpr std::int32_t k = preload_thread_count();
    for (std::int32_t j = 0; j < k && i + j < e; ++j)
      layer_cache().start_preload(lent, i + j, e, k);
  } else {
    layer_cache().start_preload(lent, i, e, 1);
  }
}

void track_info::preload_frame(std::int32_t s, std::int32_t res, bool alone) {
  if (s < 0 || caching_disabled) return;
  if (kind == st_image || kind == st_sequence) {
    preload_file_image(frame_request(s, res), transfer);
  } else if (reads_source_frames()) {
    std::int32_t run_last = 0;
    if (kind == st_quicktime && movie &&
        !movie->serves_preload(movie_time_of_frame(s), alone, run_last)) {
      // Any frame but the one that continues the viewer's run costs the movie reader a seek:
      // that frame is read in place of this one, so that the workers read ahead of the
      // viewer in order.
      s = frame_of_movie_time(run_last) + 1;
      if (s >= source_frame_count) return;
    }
    track_cache_layer lent(*this);
    preload_source_image(frame_request(s, res), lent, s, transfer);
  }
}

void track_info::touch_frame(std::int32_t t, std::int32_t res) {
  if (caching_disabled || !has_cache_resolution()) return;
  const std::int32_t s = source_index_at(t);
  if (s < 0 || s >= source_frame_count) return;
  cache_touch(frame_request(s, res));
}

std::int32_t track_info::frame_cached_at(std::int32_t s, std::int32_t res) {
  if (s < 0 || static_cast<std::size_t>(s) >= frame_states.size()) return fs_unknown;
  std::uint8_t& state = frame_states[static_cast<std::size_t>(s)];
  if (state != fs_unknown) return state;
  // Not stored: these change without the layer being told.
  if (const std::int32_t whole = whole_layer_state(*this); whole >= 0) return whole;
  if (kind == st_brush_sequence)
    state = canvases.count(s) ? fs_available : fs_missing;
  else if (has_cache_resolution())
    state = cache_contains(frame_request(s, res)) ? fs_available : fs_missing;
  else
    return fs_failed;
  return state;
}

std::int32_t track_info::frame_cached(std::int32_t res) {
  if (const std::int32_t whole = whole_layer_state(*this); whole >= 0) return whole;
  switch (kind) {
    case st_image:
      if (frame_states.empty())
        return cache_contains(frame_request(0, res)) ? fs_available : fs_missing;
      return frame_cached_at(0, res);
    case st_sequence:
    case st_rtv:
    case st_avi:
    case st_directshow:
    case st_quicktime:
    case st_brush_sequence:
    case st_ph_cine:
    case st_r3d:
    case st_zova:
      return fs_unknown;  // frame by frame
    default:
      return fs_failed;
  }
}

bool r3d_reduced_decode_mode(std::int32_t res, std::int32_t decode_resolution, std::int32_t& mode,
                             bool& halve) {
  // Columns: decode resolution 0 full premium, 1 half premium, 2 half, 3 quarter, 4 eighth.
  static constexpr std::int32_t half[] = {2, 3, 3, 4, 5};
  static constexpr std::int32_t quarter[] = {3, 4, 4, 5, 5};
  const bool known = decode_resolution >= 0 && decode_resolution <= 4;
  halve = false;
  switch (res) {
    case cache_full:
      mode = decode_resolution;  // any other value goes to the decode as it is
      return true;
    case cache_half:
      mode = known ? half[decode_resolution] : 2;
      return true;
    case cache_quarter:
      mode = known ? quarter[decode_resolution] : 3;
      // Nothing decodes below a sixteenth: the last halving comes after the decode.
      halve = decode_resolution == 4;
      return true;
    default:
      return false;
  }
}

bool track_info::decode_r3d_reduced(std::int32_t s, std::int32_t res, img::image& out) const {
  if (kind != st_r3d) return false;
  std::int32_t mode = 0;
  bool halve = false;
  if (!r3d_reduced_decode_mode(res, r3d_resolution, mode, halve)) return false;
  const r3d_context::pointer source = r3d_source;
  return r3d_context::decode_frame(source, s, mode, halve, r3d_settings, out);
}
