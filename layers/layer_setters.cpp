// The layer's setters and what each one drops: held pictures, the direct-load picture,
// cached frames, frame states and the expanded text; names; restoring a shared-memory
// block and a capture device.
#include <algorithm>
#include <limits>

#include "foundation/diagnostics.h"
#include "foundation/io_exception.h"
#include "layers/layer_cache_calls.h"
#include "layers/track_cache_layer.h"
#include "layers/track_info.h"
#include "sources/r3d_context.h"
#include "sources/shm_context.h"
#include "sources/video_input_context.h"

void track_info::invalidate_frames() {
  if (!caching_disabled && has_cache_resolution()) release_images();
}

void track_info::drop_cached_frames() {
  if (kind == st_image)
    layer_cache().drop_file(path);
  else if (has_cache_resolution())
    // Sequence files lie in the folder; a movie's or clip's frame names under its path.
    layer_cache().drop_folder(path);
}

void track_info::update_all() {
  // Cancelled first, so that no task of the layer stores a frame after the drop.
  const track_cache_layer lent(*this);
  layer_cache().cancel_preloads(lent);
  release_images();
  reset_direct_frame();
  drop_cached_frames();
}

void track_info::update_frame(double t) {
  if (kind == st_image) {
    layer_cache().drop_file(path);
  } else if (has_cache_resolution()) {
    const std::int32_t s = source_index_at(t);
    if (s >= 0 && s < source_frame_count) layer_cache().drop_file(frame_name(s));
  } else {
    return;
  }
  release_images();
  reset_direct_frame();
}

void track_info::update_modified() {
  if (kind == st_image) {
    layer_cache().drop_stale(path);
  } else if (kind == st_sequence) {
    const std::size_t n =
        std::min(file_names.size(), static_cast<std::size_t>(std::max(source_frame_count, 0)));
    for (std::size_t i = 0; i < n; ++i) layer_cache().drop_stale(path + file_names[i]);
  } else {
    return;
  }
  release_images();
  reset_direct_frame();
}

void track_info::toggle_caching() {
  caching_disabled = !caching_disabled;
  if (caching_disabled) {
    update_all();
  } else {
    release_images();
    reset_direct_frame();
  }
}

void track_info::toggle_difference_blend() {
  if (blend_mode == img::blend_type::normal)
    blend_mode = img::blend_type::difference;
  else if (blend_mode == img::blend_type::difference)
    blend_mode = img::blend_type::normal;
}

void track_info::set_channel_view(vkr::view_type v) {
  layer_view = v;
  release_images();
}

void track_info::set_image_layer(const img::layer& selection) {
  if (selection.kind == image_layer.kind && selection.index == image_layer.index &&
      selection.name == image_layer.name)
    return;
  image_layer = selection;
  release_images();
  reset_frame_states();
}

// ---- text

void track_info::text_changed() {
  release_images();
  expanded_text.clear();
}

void track_info::set_text(const std::u16string& t) {
  layer_text = t;
  text_changed();
}

void track_info::set_text_attributes(const text_attr& a) {
  layer_text_attr = a;
  text_changed();
}

void track_info::set_text_align_x(std::int32_t v) {
  layer_text_attr.align_x = v;
  text_changed();
}

void track_info::set_text_align_y(std::int32_t v) {
  layer_text_attr.align_y = v;
  text_changed();
}

void track_info::set_font(const std::string& name) {
  layer_text_attr.font = name;
  text_changed();
}

void track_info::set_text_size(std::int32_t v) {
  layer_text_attr.size = std::max(v, 6);
  text_changed();
}

void track_info::set_text_bold(bool v) {
  layer_text_attr.bold = v;
  text_changed();
}

void track_info::set_text_italic(bool v) {
  layer_text_attr.italic = v;
  text_changed();
}

void track_info::set_text_color(lib::color c) {
  layer_text_attr.color = c;
  text_changed();
}

void track_info::set_text_outline_color(lib::color c) {
  layer_text_attr.outline_color = c;
  text_changed();
}

void track_info::set_text_shadow_color(lib::color c) {
  layer_text_attr.shadow_color = c;
  text_changed();
}

void track_info::set_text_back_enabled(bool v) {
  layer_text_attr.back_enabled = v;
  text_changed();
}

void track_info::set_text_back_color(lib::color c) {
  layer_text_attr.back_color = c;
  text_changed();
}

void track_info::set_text_back_cover_layer(bool v) {
  layer_text_attr.back_cover_layer = v;
  text_changed();
}

// ---- the R3D look: part of every cached frame's key, so no cached frame is dropped

void track_info::r3d_look_changed() {
  reset_frame_states();
  release_images();
}

void track_info::set_r3d_resolution(std::int32_t r) {
  static constexpr std::int32_t divisors[] = {1, 2, 2, 4, 8};
  if (!r3d_source || r < 0 || r > 4) return;
  r3d_resolution = r;
  width = r3d_context::width(r3d_source) / divisors[r];
  height = r3d_context::height(r3d_source) / divisors[r];
  r3d_look_changed();
}

void track_info::set_r3d_preset(std::int32_t p) {
  if (!r3d_source) return;
  r3d_settings.preset = p;
  r3d_context::color_settings(r3d_source, r3d_settings);
  r3d_look_changed();
}

void track_info::set_r3d_kelvin(std::int32_t v) {
  r3d_settings.set_kelvin(v);
  r3d_look_changed();
}

void track_info::set_r3d_tint(std::int32_t v) {
  r3d_settings.set_tint(v);
  r3d_look_changed();
}

void track_info::set_r3d_iso(std::int32_t v) {
  r3d_settings.set_iso(v);
  r3d_look_changed();
}

void track_info::set_r3d_exposure(std::int32_t v) {
  r3d_settings.set_exposure(v);
  r3d_look_changed();
}

void track_info::set_r3d_color_space(std::int32_t v) {
  r3d_settings.color_space = v;
  r3d_look_changed();
}

void track_info::set_r3d_gamma_curve(std::int32_t v) {
  r3d_settings.gamma_curve = v;
  r3d_look_changed();
}

void track_info::set_r3d_video_track(std::int32_t v) {
  r3d_settings.video_track = v;
  r3d_look_changed();
}

void track_info::save_r3d_look() {
  if (r3d_source) r3d_context::save_look(r3d_source, r3d_settings);
}

// ---- names

void track_info::rename(const std::string& new_name) {
  if (!new_name.empty()) {
    if (original_name.empty()) original_name = name;
    name = new_name;
  } else if (!original_name.empty()) {
    name = original_name;
  }
}

// ---- sources attached when a layer is restored

void track_info::restore_shared_memory(const std::vector<std::uint8_t>& stored) {
  previous_kind = kind;
  // The path is "shm:/" and the block's name.
  const std::string block = path.size() > 5 ? path.substr(5) : std::string();
  // A stored block too large for a block header to describe is no block.
  const bool fits = stored.size() <= std::numeric_limits<std::uint32_t>::max();
  try {
    shared_memory = fits ? shmem_context::create(block, stored.empty() ? nullptr : stored.data(),
                                                 static_cast<std::uint32_t>(stored.size()))
                         : nullptr;
  } catch (const io::exception& e) {
    // A picture above the budget: no block, as for one that cannot be made.
    report_io_error(e);
    shared_memory = nullptr;
  }
  if (shared_memory) {
    width = shared_memory->width();
    height = shared_memory->height();
  } else {
    kind = st_none;
  }
}

bool track_info::open_capture_device() {
  const std::shared_ptr<video_input_device> device = open_video_input(device_name);
  if (!device) return false;
  // A device that fails to start leaves a running one in place.
  std::shared_ptr<video_input_context> opened = video_input_context::open(device);
  if (!opened) return false;
  video_input = std::move(opened);
  width = video_input->width();
  height = video_input->height();
  return true;
}
