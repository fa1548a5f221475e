// Opening media as layers: the loader chain by path kind and extension, the command-line
// forms (still image, forced sequence, frame range), neighbour files and sequence rescans.
#include "state/open_media.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "formats/format.h"
#include "foundation/diagnostics.h"
#include "foundation/file_utils.h"
#include "foundation/path.h"
#include "layers/image_sequence.h"
#include "layers/track_info.h"
#include "state/state.h"

namespace vkr {

namespace {

// Opens a path as a layer in three stages. open_layer calls open_source, which packs the state's
// settings into an open_request, and run_loader_chain then tries the loaders that loader_chain
// lists until one fills the track_info. The filled layer goes to add_layer, and open_layer
// afterwards finds it at the front of layers_. Forced sequences and frame ranges of image files
// skip the chain and scan the folder directly. Rescans replace the file list of a layer already in
// the state, then move the length, work area and play head along with its end.
std::string lower_extension(const std::string& path) {
  std::string e = path_extension(path_filename(path));
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// The pattern is built in a copy, so r.path still holds the plain name for open_single_image. Once
// a name yields a pattern the scan's answer is final: a failed scan does not fall back to the
// single file.
bool open_image_or_sequence(open_request& r, track_info& l) {
  std::string pattern = r.path;
  if (!r.still_image && name_to_pattern(pattern))
    return scan_sequence(pattern, l, r.still_length, r.alpha, false, "");
  return open_single_image(r.path, l, r.still_length, r.alpha);
}

media_loader_table make_default_loaders() {
  media_loader_table t;
  using m = media_loader;
  t[m::shared_memory] = [](open_request& r, track_info& l) {
    return l.open_shared_memory(r.path, r.still_length, r.alpha);
  };
  t[m::folder] = [](open_request& r, track_info& l) {
    return open_directory_as_sequence(r.path, l, r.still_length, r.alpha);
  };
  // The refusal works together with the deciding step in loader_chain: run_loader_chain returns
  // before it reaches the error report.
  t[m::composition] = [](open_request&, track_info&) { return false; };
  t[m::rtv] = [](open_request& r, track_info& l) { return l.open_rtv(r.path); };
  t[m::cine] = [](open_request& r, track_info& l) { return l.open_cine(r.path); };
  t[m::r3d] = [](open_request& r, track_info& l) { return l.open_r3d(r.path); };
  t[m::zova] = [](open_request& r, track_info& l) { return l.open_zova(r.path, r.fps); };
  t[m::image] = open_image_or_sequence;
  t[m::wave] = [](open_request& r, track_info& l) { return l.open_wave(r.path, r.fps); };
  t[m::avi] = [](open_request& r, track_info& l) { return l.open_avi(r.path, r.fps, r.avi_code); };
  t[m::directshow] = [](open_request& r, track_info& l) {
    return l.open_directshow(r.path, r.fps, r.directshow_code);
  };
  t[m::movie] = [](open_request& r, track_info& l) {
    return l.open_movie(r.path, r.fps, r.movie_code);
  };
  return t;
}

// The hook is a function-local static, built on first use, so it can be installed during static
// initialisation too. It starts empty, and the setter and add_file_as_layer share this one object.
recent_item_hook& recent_hook() {
  static recent_item_hook hook;
  return hook;
}

}  // namespace

std::vector<loader_step> loader_chain(const std::string& path) {
  using m = media_loader;
  std::vector<loader_step> steps{{m::shared_memory, false}};
  // Tested before the extension, so a folder named shots.png is read as a folder and not as an
  // image.
  if (is_directory(path)) {
    steps.push_back({m::folder, true});
    return steps;
  }
  const std::string e = lower_extension(path);
  if (e == ".vkrcomp") {
    steps.push_back({m::composition, true});
  } else if (e == ".rtv") {
    steps.push_back({m::rtv, true});
  } else if (e == ".cine") {
    steps.push_back({m::cine, true});
  } else if (e == ".r3d") {
    steps.push_back({m::r3d, true});
  } else if (e == ".zova") {
    // Comes after the named extensions, so those keep their own loader even if the image formats
    // would also accept the path.
    steps.push_back({m::zova, true});
  } else if (img::is_supported(path.c_str())) {
    steps.push_back({m::image, true});
  } else {
    // The movie reader comes first for its own container, DirectShow first for the rest.
    if (e == ".wav") steps.push_back({m::wave, false});
    steps.push_back({m::avi, false});
    if (e == ".avi") steps.push_back({m::directshow, false});
    if (e == ".mov") steps.push_back({m::movie, false});
    // An .avi already has its DirectShow step from above; leaving it out here keeps the step from
    // running twice.
    if (e != ".avi") steps.push_back({m::directshow, false});
    if (e == ".mp4" || e == ".m4v") steps.push_back({m::movie, false});
  }
  return steps;
}

const media_loader_table& default_media_loaders() {
  static const media_loader_table table = make_default_loaders();
  return table;
}

bool run_loader_chain(const media_loader_table& loaders, open_request& request, track_info& layer) {
  // Cleared so that a reused request cannot report codes from an earlier run; a loader that is not
  // in the chain leaves its code at 0.
  request.avi_code = request.directshow_code = request.movie_code = 0;
  for (const loader_step& step : loader_chain(request.path)) {
    const media_loader_fn& fn = loaders[step.loader];
    // An empty table entry counts as a refusal, since calling an empty std::function would throw.
    const bool opened = fn && fn(request, layer);
    if (opened) return true;
    // A deciding step that refuses ends the run without a report: a failed .r3d prints no codes,
    // while a failed .mkv goes through every step and does.
    if (step.decides) return false;
  }
  report_open_error_codes(request.path, request.avi_code, request.directshow_code,
                          request.movie_code);
  return false;
}

void set_recent_item_hook(recent_item_hook hook) { recent_hook() = std::move(hook); }

void add_file_as_layer(state& s, const std::string& path, bool still_image, bool place_after,
                       bool other_eye) {
  if (!s.open_layer(path, still_image, place_after, other_eye)) return;
  if (recent_hook()) recent_hook()("add", path, still_image ? 1 : 0);
}

// ---- the state's operations

void state::set_media_loaders(const media_loader_table* loaders) { media_loaders_ = loaders; }

// fps_ counts hundredths of a frame per second, and the result is one second in whole frames,
// rounded to nearest: 2997 gives 3047 / 100 = 30. Rates below 50 round to 0 and use 25 instead.
double state::still_length() const {
  const std::int32_t n = (fps_ + 50) / 100;
  return n < 1 ? 25.0 : n;
}

// Only fills layer; adding it to the state is left to the caller. An installed table is used
// through its pointer, so it must outlive the state's use of it.
bool state::open_source(const std::string& path, bool still_image, track_info& layer) {
  open_request r;
  r.path = path;
  r.still_image = still_image;
  r.still_length = still_length();
  r.alpha = static_cast<img::alpha_type>(default_alpha_type_);
  r.fps = fps_;
  return run_loader_chain(media_loaders_ ? *media_loaders_ : default_media_loaders(), r, layer);
}

// The length and the work area grow to take in a layer that now ends at end.
void state::follow_grown_layer(std::int32_t end) {
  // The length grows before the work area, because the out point below is capped at length_. An
  // end of 7 in a length of 5 gives a length of 10, the minimum used here.
  if (end > length_) {
    length_ = std::max(end, 10);
    length_fixed_ = false;
    clamp_to_length();
  }
  if (work_area_out_ < end) {
    if (end <= 1) {
      work_area_in_ = 0;
      work_area_out_ = 1;
    } else {
      work_area_out_ = std::min(end, length_);
      // Keeps at least one frame between the in and out points.
      if (work_area_in_ >= work_area_out_) work_area_in_ = work_area_out_ - 1;
    }
  }
}

bool state::open_layer(const std::string& path, bool still_image, bool place_after,
                       bool other_eye) {
  // The selection and its out frame are read before add_layer, which changes the list. An index
  // equal to the layer count means nothing is selected, and place_after is then dropped.
  const std::size_t selected = selected_layer_index();
  std::int32_t after = 0;
  if (selected < layers_.size())
    after = layers_[selected].out_frame();
  else
    place_after = false;

  track_info layer;
  if (!open_source(path, still_image, layer)) return false;
  add_layer(layer, true);
  track_info& top = layers_.front();
  if (place_after) {
    // After a 10-frame layer, a 25-frame still starts at 10 and ends at 35, and the length and
    // work area grow to 35.
    top.start_frame = after;
    follow_grown_layer(top.loop_end());
  } else if (!still_image && layers_.size() == 1 && top.kind == track_info::st_sequence &&
             img::is_supported(path.c_str())) {
    // One frame of a sequence dropped on an empty player opens the sequence at that frame.
    const std::string name = path_filename(path);
    // The frame comes from the position in the file list and not from the number in the name:
    // a_0007.png among a_0001 to a_0010 is entry 6, so the play head goes to start + 6.
    const auto it = std::find(top.file_names.begin(), top.file_names.end(), name);
    if (it != top.file_names.end())
      set_current_frame(top.start() + static_cast<double>(it - top.file_names.begin()));
  }
  if (other_eye) add_other_stereo_view();
  return true;
}

// The given file name is passed as a fallback entry, so a sequence opens even before its first
// file has been written. A name without a frame number is refused.
bool state::open_forced_sequence(const std::string& path) {
  std::string pattern = path;
  if (!name_to_pattern(pattern)) return false;
  track_info layer;
  if (!scan_sequence(pattern, layer, 0.0, static_cast<img::alpha_type>(default_alpha_type_), true,
                     path_filename(path)))
    return false;
  return add_layer(layer, true);
}

bool state::open_frame_range(const std::string& path, const std::string& ranges) {
  // Files that are not images open the ordinary way, and ranges is ignored for them.
  if (!img::is_supported(path.c_str())) return open_layer(path, false, false, false);
  std::string pattern = path;
  if (!name_to_pattern(pattern)) return false;
  track_info layer;
  if (!scan_range_sequence(pattern, layer, ranges,
                           static_cast<img::alpha_type>(default_alpha_type_)))
    return false;
  return add_layer(layer, true);
}

bool state::can_replace_with_neighbour() const {
  const std::size_t i = selected_layer_index();
  return i < layers_.size() && layers_[i].kind == track_info::st_image;
}

void state::replace_with_neighbour_file(bool previous) {
  const std::size_t i = selected_layer_index();
  if (i == layers_.size()) return;
  layers_[i].step_to_neighbour_file(previous, layer_view_,
                                    static_cast<img::alpha_type>(default_alpha_type_));
}

// Rescanning rebuilds the search path from the stored pattern, so a sequence without one cannot be
// rescanned.
bool state::can_rescan_sequence() const {
  const std::size_t i = selected_layer_index();
  return i < layers_.size() && layers_[i].kind == track_info::st_sequence &&
         !layers_[i].pattern.empty();
}

void state::rescan_sequence(track_info& layer) {
  if (layer.kind != track_info::st_sequence || layer.pattern.empty()) return;
  // Taken before the file list changes, because the tests below compare the old end with the new
  // one.
  const std::int32_t old_end = layer.out_frame();
  track_info scratch;
  const std::string fallback = layer.file_names.empty() ? std::string() : layer.file_names.front();
  // Only the file names are taken from scratch, so the length and alpha passed here do not reach
  // the layer. The old first name is the fallback if the scan finds no files.
  scan_sequence(layer.path + layer.pattern, scratch, 0.0, img::alpha_type::ignore, true, fallback);
  layer.file_names = std::move(scratch.file_names);
  layer.source_frame_count = static_cast<std::int32_t>(layer.file_names.size());
  // One state per file, all reset, because an index may now stand for a different file.
  layer.frame_states.assign(layer.file_names.size(), track_info::fs_unknown);
  layer.range_spec.clear();
  layer_ops_->update_modified(layer);
  const std::int32_t new_end = layer.out_frame();

  // The length follows only if the layer used to end inside it: an old end of 5 in a length of 10
  // with a new end of 12 gives 12, while a new end of 9 leaves 10.
  if (old_end <= length_ && length_ < new_end) set_length(new_end, true);
  // Only a work area that ended exactly at the old end follows the growth; one set elsewhere is
  // kept.
  if (work_area_out_ == old_end && new_end > old_end) {
    if (new_end <= 1) {
      work_area_in_ = 0;
      work_area_out_ = 1;
    } else {
      work_area_out_ = std::min(new_end, length_);
      if (work_area_in_ >= work_area_out_) work_area_in_ = work_area_out_ - 1;
    }
    // A play head parked at the end of a growing render stays two frames before the end.
    if (!playing_ && old_end - 2 <= current_frame_ && current_frame_ <= old_end &&
        current_frame_ < work_area_out_ - 2)
      set_current_frame(work_area_out_ - 2);
  }
}

void state::rescan_selected_sequence() {
  const std::size_t i = selected_layer_index();
  if (i < layers_.size()) rescan_sequence(layers_[i]);
}

// Goes through all layers whatever the selection, and rescans those whose poll reports a change.
void state::rescan_watched_sequences() {
  for (auto& l : layers_)
    if (l.poll_folder_watch()) rescan_sequence(l);
}

}  // namespace vkr
