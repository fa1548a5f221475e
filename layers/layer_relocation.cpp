// A layer taking over a freshly loaded source, and finding its source again in another
// folder (a composition moved with its media, or a folder the user points the layers at).
#include <utility>

#include "foundation/diagnostics.h"
#include "foundation/file_utils.h"
#include "foundation/path.h"
#include "layers/layer_paths.h"
#include "layers/track_info.h"

namespace {

// The kinds a layer that failed to open can be loaded again as.
bool has_file_loader(std::int32_t kind) {
  switch (kind) {
    case track_info::st_rtv:
    case track_info::st_avi:
    case track_info::st_directshow:
    case track_info::st_quicktime:
    case track_info::st_wave:
    case track_info::st_ph_cine:
    case track_info::st_r3d:
    case track_info::st_zova:
      return true;
    default:
      return false;
  }
}

// Opens source into l by kind, counting frames at rate where the source has no rate of its
// own; every failure is reported.
bool load_by_kind(track_info& l, std::int32_t kind, const std::string& source, std::int32_t rate) {
  l.rate = rate;  // kept by the loaders that take no rate
  std::int32_t code = 0;
  bool opened = false;
  switch (kind) {
    case track_info::st_rtv:
      return l.open_rtv(source);
    case track_info::st_ph_cine:
      return l.open_cine(source);
    case track_info::st_r3d:
      return l.open_r3d(source);
    case track_info::st_zova:
      return l.open_zova(source, rate);
    case track_info::st_wave:
      return l.open_wave(source, rate);
    case track_info::st_avi:
      opened = l.open_avi(source, rate, code);
      break;
    case track_info::st_directshow:
      opened = l.open_directshow(source, rate, code);
      break;
    case track_info::st_quicktime:
      opened = l.open_movie(source, rate, code);
      break;
    default:
      return false;
  }
  // These three leave their code to the caller.
  if (!opened) {
    if (code != 0)
      report_open_error_code(source, code);
    else
      report_open_error(source);
  }
  return opened;
}

void report_not_found(const std::string& source, const std::string& folder) {
  report_open_error_text(source, "not found in \"" + folder + "\"");
}

}  // namespace

bool track_info::replace_source(const track_info& other) {
  // A failed open leaves kind none, or a sequence that matched no file.
  if (other.kind <= st_none || other.kind >= kind_limit || other.source_frame_count < 1) {
    report_open_error_text(other.path.empty() ? other.name : other.path, "no source to take over");
    return false;
  }
  // Every allocation happens on these copies first, so that running out of memory leaves
  // the layer as it was; what follows only moves.
  track_info from(other);
  std::vector<std::uint8_t> states(static_cast<std::size_t>(from.source_frame_count), fs_unknown);

  const std::int32_t n = source_frame_count;
  if (n == 1 && from.source_frame_count != 1)
    length_scale = from.length_scale;
  else if (n != 1 && from.source_frame_count == 1)
    length_scale = n;  // a sequence that becomes a still keeps its length at scale 1

  const std::int32_t old_kind = kind;
  source_frame_count = from.source_frame_count;
  name = std::move(from.name);
  kind = from.kind;
  path = std::move(from.path);
  pattern = std::move(from.pattern);
  range_spec = std::move(from.range_spec);
  file_names = std::move(from.file_names);
  width = from.width;
  height = from.height;
  rtv_fields = from.rtv_fields;
  rtv_alpha = from.rtv_alpha;
  avi = std::move(from.avi);
  directshow = std::move(from.directshow);
  movie = std::move(from.movie);
  audio = std::move(from.audio);
  picture = std::move(from.picture);
  shared_memory = std::move(from.shared_memory);
  cine = std::move(from.cine);
  r3d_source = std::move(from.r3d_source);
  zova = std::move(from.zova);
  frame_duration = from.frame_duration;
  rate = from.rate;
  native_rate = from.native_rate;
  canvas = std::move(from.canvas);
  canvases = std::move(from.canvases);
  current_image = std::move(from.current_image);
  frame_states = std::move(states);
  folder_watch.reset();
  image_layer = std::move(from.image_layer);
  image_layers = std::move(from.image_layers);
  version = std::move(from.version);
  versions = std::move(from.versions);
  // The one-frame memory may hold a frame of the old source under the same path.
  reset_direct_frame();

  const bool same_clip = old_kind == st_r3d || (old_kind == st_none && previous_kind == st_r3d);
  if (kind == st_r3d && same_clip) {
    set_r3d_resolution(r3d_resolution);
  } else {
    r3d_resolution = from.r3d_resolution;
    r3d_settings = from.r3d_settings;
  }
  return true;
}

bool track_info::relocate(const std::string& folder, bool force) {
  if (kind < st_none || kind >= kind_limit || kind_names_no_file(kind)) return false;

  if (kind == st_sequence) {
    const std::string before = path;
    relocate_folder(path, file_names.empty() ? std::string() : file_names.front(), folder, force);
    if (path == before) {
      if (!is_directory(path_strip_separator(path))) report_not_found(path, folder);
      return false;
    }
    // The frames are now named under the new folder; a watch follows it there.
    reset_frame_states();
    if (folder_watch) start_folder_watch();
    return true;
  }

  if (kind != st_none) {
    // The new path is read by name at the next fetch: nothing is reopened.
    if (relocate_file(path, folder, force)) {
      reset_frame_states();
      return true;
    }
    if (!is_file(path)) report_not_found(path, folder);
    return false;
  }

  // A source that failed to open takes the path found in the folder and loads from there;
  // when that fails too the layer stays without a source under the new path, so that a
  // later relocation starts from it. A file found nowhere changes nothing.
  if (!has_file_loader(previous_kind)) return false;
  relocate_file(path, folder, force);
  if (!is_file(path)) return false;
  track_info loaded;
  if (!load_by_kind(loaded, previous_kind, path, rate)) return false;
  return replace_source(loaded);
}
