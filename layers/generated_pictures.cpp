// Pictures a layer makes rather than reads: in-memory stills, shared-memory frames,
// adjustment, brush canvases, text and live capture; the paint tools' canvases; and the
// stepping of an image layer through the files of its folder.
#include <algorithm>

#include "cache/frame_cache.h"
#include "color/display_transfer.h"
#include "color/text_attr.h"
#include "foundation/file_utils.h"
#include "foundation/path.h"
#include "layers/layer_arith.h"
#include "layers/layer_paths.h"
#include "layers/layer_state.h"
#include "layers/text_fields.h"
#include "layers/track_info.h"
#include "sources/shm_context.h"
#include "sources/video_input_context.h"

namespace {

// Canvas and text pictures remember the source frame they were made for in the last of the
// image's block integers.
constexpr std::size_t frame_stamp = 7;

}  // namespace

const img::image* track_info::make_generated_frame(std::int32_t s, const layer_state& state,
                                                   double t) {
  try {
    switch (kind) {
      case st_clipboard_image:
        // Converted once; a setter releases the picture when it must be made again.
        if (!current_image) {
          if (!picture) return nullptr;
          take_spare();
          convert_keyed(*picture);
        }
        break;
      case st_shmem: {
        const shmem_context_ptr block = shared_memory;
        if (!block) return nullptr;
        // The render may have written the block since: it is copied at every fetch.
        own_current_image();
        const bool keyed = primary_key.enabled || secondary_key.enabled;
        if (!block->copy_frame(*current_image, keyed ? keying_transfer : transfer)) {
          release_current_image();
          return nullptr;
        }
        if (keyed) {
          img::apply_color_keys(*current_image, primary_key, secondary_key);
          img::apply_transfer(*current_image, post_key_transfer);
        }
        break;
      }
      case st_adjustment:
        // The viewer applies this layer's colour to the layers below; the picture only gives
        // the area.
        own_current_image();
        current_image->create("BGR", 8, width, height);
        break;
      case st_brush:
      case st_brush_sequence:
        if (!current_image || current_image->center[frame_stamp] != s) make_canvas_picture(s);
        break;
      case st_text:
        render_text(s, state, t);
        break;
      case st_video: {
        const std::shared_ptr<video_input_context> device = video_input;
        if (!device) return nullptr;
        const bool fresh = device->copy_frame(capture_image);
        if (fresh || (!current_image && capture_image.width > 0)) {
          own_current_image();
          convert_keyed(capture_image);
        }
        break;
      }
      default:
        return nullptr;
    }
  } catch (const std::exception&) {
    release_current_image();
    return nullptr;
  }
  return current_image.get();
}

void track_info::convert_keyed(const img::image& source) {
  if (primary_key.enabled || secondary_key.enabled) {
    convert_for_display(*current_image, source, keying_transfer, layer_view);
    img::apply_color_keys(*current_image, primary_key, secondary_key);
    img::apply_transfer(*current_image, post_key_transfer);
  } else {
    convert_for_display(*current_image, source, transfer, layer_view);
  }
}

void track_info::make_canvas_picture(std::int32_t s) {
  const img::image* source = &canvas;
  if (kind == st_brush_sequence) {
    const auto found = canvases.find(s);
    if (found == canvases.end()) {
      release_current_image();
      return;
    }
    source = &found->second;
  }
  if (source->channels[0] == 0) {
    release_current_image();
    return;
  }
  own_current_image();
  // Canvases are never keyed.
  convert_for_display(*current_image, *source, transfer, layer_view);
  current_image->center[frame_stamp] = s;
}

void track_info::render_text(std::int32_t s, const layer_state& state, double t) {
  std::u16string expanded = expand_text_fields(layer_text, state, t);
  if (current_image && current_image->width == width && current_image->height == height &&
      expanded == expanded_text)
    return;
  try {
    own_current_image();
    img::image& p = *current_image;
    if (p.width != width || p.height != height || p.channels[3] != 'A')
      p.create("BGRA", 8, width, height);
    p.fill_bgra(0, 0, 0, 0);
    p.center[0] = width / 2;
    p.center[1] = height / 2;
    p.center[frame_stamp] = s;
    text::draw_layer_text(p, expanded, layer_text_attr);
    expanded_text = std::move(expanded);
    // Text is colour-corrected like any layer, and never keyed.
    img::apply_transfer(p, transfer);
  } catch (const std::exception&) {
    // Without a picture the next fetch renders again.
    release_current_image();
  }
}

img::image* track_info::canvas_at(double t) {
  const std::int32_t s = source_index_at(t);
  if (s < 0 || s >= source_frame_count) return nullptr;
  if (kind == st_brush) return &canvas;
  if (kind != st_brush_sequence) return nullptr;
  img::image& c = canvases[s];
  if (c.width == 0) {
    c.create("BGRA", 8, width, height);
    c.center[0] = width / 2;
    c.center[1] = height / 2;
  }
  if (static_cast<std::size_t>(s) < frame_states.size()) frame_states[s] = fs_available;
  return &c;
}

void track_info::clear_canvas(double t) {
  if (kind != st_brush_sequence) return;
  const std::int32_t s = source_index_at(t);
  if (canvases.erase(s) != 0 && current_image && current_image->center[frame_stamp] == s)
    release_images();  // the cleared frame must not stay on screen
  if (s >= 0 && static_cast<std::size_t>(s) < frame_states.size()) frame_states[s] = fs_missing;
}

void track_info::step_to_neighbour_file(bool previous, const layer_state& state,
                                        img::alpha_type alpha) {
  if (kind != st_image) return;
  const std::string folder = path_directory(path);
  const std::string file = path_filename(path);
  std::vector<std::string> names;
  list_directory(folder, "*", &names, nullptr);
  std::erase_if(names, [&](const std::string& n) { return is_unsupported_image(n); });
  if (names.empty()) return;
  const auto here = std::find_if(names.begin(), names.end(),
                                 [&](const std::string& n) { return same_name_nocase(n, file); });
  std::string chosen;
  if (previous)
    chosen = here == names.end() || here == names.begin() ? names.back() : *(here - 1);
  else
    chosen = here == names.end() || here + 1 == names.end() ? names.front() : *(here + 1);
  if (chosen.empty()) return;
  release_images();
  reset_direct_frame();
  path = folder + chosen;
  name = chosen;
  if (!frame_states.empty()) frame_states[0] = fs_unknown;
  const std::int32_t res = state.cache_resolution();
  const bool caching_off = state.caching_disabled();
  const img::image* shown = load_frame(0, res, caching_off, state, state.display_frame());
  if (!shown) return;
  // The picture may be held reduced; the layer keeps the file's own size.
  const std::int32_t f = reduction_factor(res, caching_off);
  width = layer_arith::narrow(std::int64_t{shown->width} * f);
  height = layer_arith::narrow(std::int64_t{shown->height} * f);
  if (shown->channels[3] != 0 && alpha_mode == img::alpha_type::ignore) alpha_mode = alpha;
}
