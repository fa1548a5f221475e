// Following a growing sequence's folder, and frames that left the frame cache.
#include <charconv>
#include <limits>

#include "foundation/path.h"
#include "layers/track_info.h"
#include "platform/folder_watch.h"

bool track_info::can_watch_folder() const {
  return kind == st_sequence && !pattern.empty() && range_spec.empty();
}

void track_info::start_folder_watch() {
  if (can_watch_folder())
    folder_watch = vkr::platform::open_folder_watch(path_strip_separator(path));
}

// Switching off needs no check of the layer, whereas switching on does nothing for a layer that
// cannot watch.
void track_info::toggle_folder_watch() {
  if (folder_watch)
    folder_watch.reset();
  else
    start_folder_watch();
}

bool track_info::poll_folder_watch() { return vkr::platform::folder_watch_changed(folder_watch); }

// The dropped name is a file path for stills and sequences. For clips it is the source path
// followed by a letter, a comma and a number, as in clip.avi/A,3.
void track_info::mark_changed_frames(const std::string& dropped) {
  auto reset = [this](std::int64_t s) {
    if (s >= 0 && s < source_frame_count && static_cast<std::uint64_t>(s) < frame_states.size())
      frame_states[static_cast<std::size_t>(s)] = fs_unknown;
  };
  switch (kind) {
    case st_image:
      if (dropped == path) reset(0);
      return;
    case st_none:
    case st_wave:
    case st_clipboard_image:
    case st_shmem:
    case st_adjustment:
    case st_brush:
    case st_brush_sequence:
    case st_text:
    case st_video:
    case st_embedded_audio:
      return;
    default:
      break;
  }
  // For a clip the source path itself stands where a sequence has its folder. Separators are
  // stripped on both sides so that /r/seq and /r/seq/ match.
  if (path_strip_separator(path_directory(dropped)) != path_strip_separator(path)) return;
  const std::string f = path_filename(dropped);
  if (kind == st_sequence) {
    for (std::size_t i = 0; i < file_names.size(); ++i)
      if (file_names[i] == f) reset(static_cast<std::int64_t>(i));
    return;
  }
  // Requiring a digit after the comma also keeps out a minus sign, which from_chars would accept.
  if (f.size() < 3 || f[0] < 'A' || f[0] > 'Z' || f[1] != ',' || f[2] < '0' || f[2] > '9') return;
  std::int64_t v = 0;
  const auto [end, error] = std::from_chars(f.data() + 2, f.data() + f.size(), v);
  if (error != std::errc()) return;  // past 64 bits: no frame of any source
  static_cast<void>(end);
  char letter = 0;
  std::int64_t s = -1;
  switch (kind) {
    case st_rtv:
      letter = 'R', s = v;
      break;
    case st_avi:
      letter = 'A', s = v;
      break;
    case st_directshow:
      // The number is a time here: 2160000000 / 400000 is frame 5400.
      letter = 'D', s = frame_duration != 0 ? v / frame_duration : 0;
      break;
    case st_quicktime:
      letter = 'Q';
      // A larger value would not survive the narrowing to 32 bits; s stays -1 and reset ignores
      // it.
      if (v <= std::numeric_limits<std::int32_t>::max())
        s = frame_of_movie_time(static_cast<std::int32_t>(v));
      break;
    case st_ph_cine:
      letter = 'P', s = v;
      break;
    case st_r3d:
      letter = 'E', s = v;
      break;
    case st_zova:
      letter = 'I', s = v;
      break;
    default:
      return;
  }
  // The same file read as another kind has another letter, and its numbers mean something else.
  if (f[0] == letter) reset(s);
}
