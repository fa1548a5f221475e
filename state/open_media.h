// Opening a path as a layer: the loaders tried in an order that depends on the path, as a
// table of functions (tests swap in recording ones), and the hook that records opened
// paths in the recent list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "color/blend_modes.h"

struct track_info;

namespace vkr {

class state;

// What a loader is asked to open, and the error codes the movie loaders leave for the
// report when nothing opens the path.
struct open_request {
  std::string path;
  bool still_image = false;
  double still_length = 25.0;
  img::alpha_type alpha = img::alpha_type::ignore;
  std::int32_t fps = 2500;
  std::int32_t avi_code = 0;
  std::int32_t directshow_code = 0;
  std::int32_t movie_code = 0;
};

enum class media_loader : std::int32_t {
  shared_memory,
  folder,
  composition,  // a composition file is no media: refused without a report
  rtv,
  cine,
  r3d,
  zova,
  image,  // a still, or the numbered sequence its name belongs to
  wave,
  avi,
  directshow,
  movie,
};
inline constexpr std::size_t media_loader_count = 12;

// decides: the loader's answer is the result; otherwise a false goes on to the next step.
struct loader_step {
  media_loader loader;
  bool decides;
  friend bool operator==(const loader_step&, const loader_step&) = default;
};

// The steps tried for the path, in order. Every path starts with the shared-memory step; a
// folder is then opened as a sequence; otherwise the lower-cased extension picks the rest.
std::vector<loader_step> loader_chain(const std::string& path);

using media_loader_fn = std::function<bool(open_request&, track_info&)>;
struct media_loader_table {
  std::array<media_loader_fn, media_loader_count> fn;
  media_loader_fn& operator[](media_loader m) { return fn[static_cast<std::size_t>(m)]; }
  const media_loader_fn& operator[](media_loader m) const {
    return fn[static_cast<std::size_t>(m)];
  }
};
// The layers' own loaders.
const media_loader_table& default_media_loaders();

// Runs the chain of the request's path; when no step claims it, reports the three codes
// and answers false.
bool run_loader_chain(const media_loader_table& loaders, open_request& request, track_info& layer);

// Where opened paths are remembered: list "add", the path, the still-image flag. The
// program installs the persistent recent list; until then nothing is recorded.
using recent_item_hook =
    std::function<void(const std::string& list, const std::string& path, std::int32_t flags)>;
void set_recent_item_hook(recent_item_hook hook);

// open_layer, then the path goes to the recent list when it opened.
void add_file_as_layer(state& s, const std::string& path, bool still_image, bool place_after,
                       bool other_eye);

}  // namespace vkr
