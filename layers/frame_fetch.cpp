// The per-frame fetch: naming a source frame, reusing the picture held, reading through the
// frame cache or the layer's one-frame direct memory, cutting the colour keys, and decoding
// one source frame of a movie or clip.
#include <limits>
#include <new>

#include "cache/frame_cache.h"
#include "color/display_transfer.h"
#include "foundation/diagnostics.h"
#include "foundation/file_utils.h"
#include "foundation/io_exception.h"
#include "layers/layer_arith.h"
#include "layers/layer_clock.h"
#include "layers/layer_state.h"
#include "layers/track_cache_layer.h"
#include "layers/track_info.h"
#include "sources/avi_context.h"
#include "sources/cine_context.h"
#include "sources/dshow_context.h"
#include "sources/r3d_context.h"

namespace {

// Turns a time or source index into the picture a layer shows for it. frame_image and
// shown_picture both end in load_frame, which names the frame and then picks the file path, the
// source path or a generated picture. Both fetch paths compare that name with the picture in
// current_image first, and otherwise go through the frame cache or through direct_image, with
// colour keys cut last. A failed fetch ends with current_image empty, which load_frame turns into
// a null result and a failed mark. The pointers handed out belong to the layer and hold only until
// a later fetch replaces the picture.
bool shows_no_picture(std::int32_t kind) {
  return kind == track_info::st_none || kind == track_info::st_wave ||
         kind == track_info::st_embedded_audio;
}

// An image object can exist without holding planes, so the first channel is tested as well as the
// pointer.
bool has_picture(const std::shared_ptr<img::image>& image) {
  return image && image->channels[0] != 0;
}

// A DirectShow position in 100-nanosecond units; a duration no file can really give
// saturates rather than wraps.
std::int64_t media_position(std::int32_t s, std::int64_t frame_duration) {
  std::int64_t position;
  // Only operands of nonzero value can overflow, so their signs alone give the direction: unlike
  // signs saturate to the minimum, like signs to the maximum.
  if (__builtin_mul_overflow(std::int64_t{s}, frame_duration, &position))
    return (s < 0) != (frame_duration < 0) ? std::numeric_limits<std::int64_t>::min()
                                           : std::numeric_limits<std::int64_t>::max();
  return position;
}

// Halves are rounded down by the integer division: a width of 5 gives a centre of 2.
void centre_picture(img::image& out) {
  out.center[0] = out.width / 2;
  out.center[1] = out.height / 2;
}

}  // namespace

// The file time is looked up only when name and planes already match and the caller asks for it. A
// time of 0 counts as no answer, so a file that has vanished does not force a reload of a picture
// still held.
bool img::needs_reload(const image& picture, const std::string& name, bool check_time) {
  if (picture.channels[0] == 0 || picture.path != name) return true;
  if (!check_time) return false;
  const std::int32_t time = file_time(name);
  return time != 0 && time != picture.modified_time;
}

// The result is the frame's identity: it is compared with the path of the held picture and goes
// into the cache and direct keys. Two frames of one source must therefore never share a name.
// Index 7 of an st_r3d layer gives the path followed by \E,7.
std::string track_info::frame_name(std::int32_t s) const {
  char letter = 0;
  std::int64_t number = s;
  switch (kind) {
    case st_none:
    case st_image:
    case st_clipboard_image:
    case st_shmem:
      return path;
    case st_sequence:
      // The sign is tested before the cast, since a negative index would turn into a huge unsigned
      // one.
      if (s < 0 || static_cast<std::size_t>(s) >= file_names.size()) return {};
      return path + file_names[static_cast<std::size_t>(s)];
    case st_rtv:
      letter = 'R';
      break;
    case st_avi:
      letter = 'A';
      break;
    case st_directshow:
      letter = 'D';
      // The name carries the position and not the index: index 3 at a duration of 400000 gives
      // D,1200000. A changed frame_duration thus changes the names too.
      number = media_position(s, frame_duration);
      break;
    case st_quicktime:
      letter = 'Q';
      number = movie_time_of_frame(s);
      break;
    case st_ph_cine:
      letter = 'P';
      break;
    case st_r3d:
      letter = 'E';
      break;
    case st_zova:
      letter = 'I';
      break;
    default:
      return {};
  }
  std::string name = path;
  name += '\\';
  name += letter;
  name += ',';
  name += std::to_string(number);
  return name;
}

// Unlike frame_name this gives the path of the file itself, without a frame suffix, and it takes a
// time instead of an index.
std::string track_info::source_file_at(double t, bool files_only) const {
  switch (kind) {
    case st_sequence: {
      const std::int32_t s = source_index_at(t);
      // The frame count and the list of names are separate fields, so the index has to fit both.
      if (s < 0 || s >= source_frame_count || static_cast<std::size_t>(s) >= file_names.size())
        return {};
      return path + file_names[static_cast<std::size_t>(s)];
    }
    case st_shmem:
      // A shared memory path names no file, so it is held back when the caller wants files only.
      return files_only ? std::string() : path;
    case st_none:
    case st_image:
    case st_rtv:
    case st_avi:
    case st_directshow:
    case st_quicktime:
    case st_wave:
    case st_ph_cine:
    case st_r3d:
    case st_zova:
      return path;
    default:
      return {};
  }
}

const img::image* track_info::frame_image(double t, std::int32_t cache_resolution, bool caching_off,
                                          const layer_state& state) {
  if (shows_no_picture(kind)) return nullptr;
  return load_frame(source_index_at(t), cache_resolution, caching_off, state, t);
}

// Expects an index that source_index_at has already resolved; a negative one means the time lies
// outside the layer and gives null without a failed mark.
const img::image* track_info::load_frame(std::int32_t s, std::int32_t cache_resolution,
                                         bool caching_off, const layer_state& state, double t) {
  if (shows_no_picture(kind) || s < 0) return nullptr;
  const std::string name = frame_name(s);
  const bool keyed = primary_key.enabled || secondary_key.enabled;
  if (kind == st_image || kind == st_sequence) {
    fetch_file_frame(name, keyed, cache_resolution, caching_off);
  } else if (reads_source_frames()) {
    fetch_source_frame(s, name, keyed, cache_resolution, caching_off);
  } else {
    // Generated pictures return here directly, so the keys and the failed mark below do not apply
    // to them.
    return make_generated_frame(s, state, t);
  }
  if (!has_picture(current_image)) {
    release_current_image();
    // The state list may be shorter than the index or empty, hence the bound. The mark is not
    // consulted before a fetch, so a failed frame is tried again at the next request.
    if (static_cast<std::size_t>(s) < frame_states.size()) frame_states[s] = fs_failed;
    return nullptr;
  }
  return current_image.get();
}

frame_key track_info::cache_request(const std::string& name, std::int32_t res,
                                    const img::transfer& t) const {
  return make_cache_request(name, image_layer, r3d_resolution, r3d_settings, res, t);
}

// The transfer is absent from this key because direct_image holds the picture before conversion: a
// new gain needs a new conversion but no new read. The resolution is fixed at full, so asking for
// another one does not cause a read either.
frame_key track_info::direct_request(const std::string& name) const {
  frame_key key;
  key.path = name;
  key.layer = image_layer;
  key.r3d_resolution = r3d_resolution;
  key.r3d_settings = r3d_settings;
  key.resolution = cache_full;
  return key;
}

void track_info::fetch_file_frame(const std::string& name, bool keyed, std::int32_t res,
                                  bool caching_off) {
  if (current_image && current_image->path == name) {
    if (!auto_update) return;
    const std::uint32_t now = layer_clock_ms();
    // The name matches, so until the interval has passed the held picture is returned without
    // touching the disk.
    if (clock_elapsed(now, last_file_check) < file_check_interval_ms) return;
    // Stamped before the comparison, so a file found unchanged also waits a full interval for its
    // next test.
    last_file_check = now;
    const std::int32_t time = file_time(name);
    if (time == 0 || time == current_image->modified_time) return;
  }
  try {
    // With a key enabled the picture is first converted by keying_transfer; cut_color_keys applies
    // post_key_transfer once the alpha is cut.
    const img::transfer& t = keyed ? keying_transfer : transfer;
    if (caching_off || caching_disabled) {
      // The direct read converts into *current_image, so there must be an image there that the
      // layer may write.
      own_current_image();
      read_direct_image(name, t);
    } else {
      if (!current_image) take_spare();
      load_file_image(cache_request(name, res, t), auto_update, t, layer_view, current_image,
                      display_of(keyed));
    }
    cut_color_keys();
  } catch (const std::exception&) {
    // Exceptions end here: the empty current_image is what tells load_frame that the frame failed.
    release_current_image();
  }
  // Taken again after the load, so the time a slow read needs does not count towards the next
  // interval.
  last_file_check = layer_clock_ms();
}

void track_info::fetch_source_frame(std::int32_t s, const std::string& name, bool keyed,
                                    std::int32_t res, bool caching_off) {
  // A source frame's name changes with its index: there is no file-time test.
  if (current_image && current_image->path == name) return;
  try {
    const img::transfer& t = keyed ? keying_transfer : transfer;
    if (caching_off || caching_disabled) {
      own_current_image();
      // A source can fail by returning false without throwing. Releasing the picture also makes
      // the key cutting below return at once.
      if (!read_direct_frame(s, name, t)) release_current_image();
    } else {
      if (!current_image) take_spare();
      track_cache_layer lent(*this);
      load_source_image(cache_request(name, res, t), lent, s, t, layer_view, current_image,
                        display_of(keyed));
    }
    cut_color_keys();
  } catch (const std::exception&) {
    release_current_image();
  }
}

display_owner track_info::display_of(bool keyed) const {
  // A keyed picture is cut after the conversion, into a copy of its own.
  return keyed ? display_owner() : display_id;
}

void track_info::read_direct_image(const std::string& name, const img::transfer& t) {
  const frame_key key = direct_request(name);
  // The import is skipped only if every setting in the key matches and the held picture passes the
  // name test, plus the time test under auto_update.
  if (!(key == direct_key) || img::needs_reload(direct_image, name, auto_update)) {
    // A read that fails may leave part of a picture behind, which must never pass for the
    // frame: the key names it only once the read is complete.
    direct_key = default_direct_key();
    try {
      img::import_image(direct_image, name.c_str(), nullptr, &image_layer);
    } catch (const io::exception& error) {
      report_io_error(error);
      throw;
    } catch (const std::bad_alloc&) {
      // std::bad_alloc derives from std::exception, so its handler has to stand before the general
      // one. Each handler reports and rethrows, leaving the release to fetch_file_frame.
      report_out_of_memory(name);
      throw;
    } catch (const std::exception& error) {
      report_exception(name, error);
      throw;
    }
    direct_key = key;
  }
  convert_for_display(*current_image, direct_image, t, layer_view);
}

bool track_info::read_direct_frame(std::int32_t s, const std::string& name,
                                   const img::transfer& t) {
  const frame_key key = direct_request(name);
  if (!(key == direct_key && direct_image.channels[0] != 0 && direct_image.path == name)) {
    direct_key = default_direct_key();  // as for files: only a complete read gets the key
    if (!read_source_frame(s, direct_image)) return false;
    // The reuse test above compares this path as well as the key, so it must be set before the
    // frame can be found again.
    direct_image.path = name;
    direct_key = key;
  }
  convert_for_display(*current_image, direct_image, t, layer_view);
  return true;
}

// Runs after every load that did not throw, and does nothing without an enabled key or a picture.
// The image it writes must belong to this layer alone.
void track_info::cut_color_keys() {
  if ((!primary_key.enabled && !secondary_key.enabled) || !current_image) return;
  if (!holds_alone(current_image)) {
    // The frame cache or a copy of the layer holds this picture: key a copy, made in the
    // spare's memory when we have one.
    std::shared_ptr<img::image> copy = std::move(spare_image);
    spare_image.reset();
    // A spare still held elsewhere cannot be overwritten, so a new image takes its place.
    if (!holds_alone(copy)) copy = std::make_shared<img::image>();
    *copy = *current_image;
    current_image = std::move(copy);
  }
  img::apply_color_keys(*current_image, primary_key, secondary_key);
  // The correction follows the keys, so their distances are measured on colours it has not yet
  // changed.
  img::apply_transfer(*current_image, post_key_transfer);
}

bool track_info::read_source_frame(std::int32_t s, img::image& out) const {
  if (s < 0) return false;
  // Each read holds its own reference to the source for the length of the call.
  switch (kind) {
    case st_avi: {
      const std::shared_ptr<avi_context> source = avi;
      return source && source->read_frame(s, out);
    }
    case st_directshow: {
      const std::shared_ptr<dshow_context> source = directshow;
      // The same conversion as in frame_name, so the name and the position read agree.
      return source && source->read_frame(media_position(s, frame_duration), out);
    }
    case st_quicktime:
      return read_movie_frame(s, out);
    case st_ph_cine: {
      const cine_source source = cine;
      if (!source || !cine_read_frame(source, s, out)) return false;
      centre_picture(out);
      return true;
    }
    case st_r3d: {
      const r3d_context::pointer source = r3d_source;
      return source &&
             r3d_context::decode_frame(source, s, r3d_resolution, false, r3d_settings, out);
    }
    case st_zova:
      return read_zova_frame(s, out);
    case st_rtv:
      return read_rtv_frame(s, out);
    default:
      return false;
  }
}

// The kinds with pixels of a source are the kinds whose pictures carry frame metadata.
const img::image* track_info::shown_picture(const layer_state& state) {
  // Metadata requests go through the same fetch as the display: a frame already held costs one
  // name comparison, while another frame replaces current_image and ends the life of pointers
  // given out earlier.
  if (!has_source_pixels()) return nullptr;
  const double d = state.display_frame();
  return load_frame(source_index_at(d), state.cache_resolution(), state.caching_disabled(), state,
                    d);
}

std::int32_t track_info::frame_number(const layer_state& state) {
  const img::image* shown = shown_picture(state);
  // -1 stands for no picture, be it a failed frame, a time outside the layer or a kind without
  // source pixels.
  return shown ? shown->frame_number : -1;
}

img::timecode track_info::frame_timecode(const layer_state& state) {
  const img::image* shown = shown_picture(state);
  return shown ? shown->timecode : img::timecode();
}

img::timecode track_info::frame_timecode2(const layer_state& state) {
  const img::image* shown = shown_picture(state);
  return shown ? shown->timecode2 : img::timecode();
}

img::keycode track_info::frame_keycode(const layer_state& state) {
  const img::image* shown = shown_picture(state);
  return shown ? shown->keycode : img::keycode();
}

const std::map<std::string, std::string>* track_info::frame_metadata(const layer_state& state) {
  const img::image* shown = shown_picture(state);
  // The map lives inside the shown picture and is not copied, so it must be used before the next
  // fetch.
  return shown ? &shown->metadata : nullptr;
}
