// The layer record: construction, ids, and the pictures it holds.
#include "layers/track_info.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "cache/frame_cache.h"

namespace {

// Layers are made on the UI thread; atomic so that tests and tools may make them anywhere.
std::atomic<std::int32_t> next_layer_id{1};

}  // namespace

track_info::track_info() : id(next_layer_id.fetch_add(1, std::memory_order_relaxed)) {
  keying_transfer = transfer;
  keying_transfer.set_cc_disabled(true);
  post_key_transfer = transfer;
  post_key_transfer.clear_lookup_table();
  post_key_transfer.set_color_space(0);
}

void track_info::renew_id() { id = next_layer_id.fetch_add(1, std::memory_order_relaxed); }

void track_info::reserve_id() const {
  // The counter cannot pass the largest id; a layer read with it keeps it.
  const std::int32_t wanted =
      id == std::numeric_limits<std::int32_t>::max() ? id : static_cast<std::int32_t>(id + 1);
  std::int32_t current = next_layer_id.load(std::memory_order_relaxed);
  while (current < wanted &&
         !next_layer_id.compare_exchange_weak(current, wanted, std::memory_order_relaxed)) {
  }
}

// A picture that the cache made may be handed out again by its index, so it is never
// written, even when nobody else holds it at the moment.
bool track_info::holds_alone(const std::shared_ptr<img::image>& image) {
  return image && image.use_count() == 1 && !is_cache_image(image);
}

frame_key track_info::default_direct_key() {
  frame_key key;
  key.r3d_resolution = 2;
  return key;
}

void track_info::release_current_image() {
  if (holds_alone(current_image)) spare_image = std::move(current_image);
  current_image.reset();
}

void track_info::release_images() {
  release_current_image();
  ++picture_changes;
  display_id = new_display_owner();
  cache_drop_orphan_displays();
}

void track_info::reset_frame_states() {
  std::fill(frame_states.begin(), frame_states.end(), std::uint8_t{fs_unknown});
}

void track_info::reset_direct_frame() {
  direct_image.clear();
  direct_key = default_direct_key();
}

void track_info::free_images() {
  reset_direct_frame();
  current_image.reset();
  spare_image.reset();
  folder_watch.reset();
}

void track_info::take_spare() {
  current_image = std::move(spare_image);
  spare_image.reset();
  if (!holds_alone(current_image)) current_image = std::make_shared<img::image>();
}

void track_info::own_current_image() {
  // A picture only we hold is written again in place; any other is left to its holders.
  if (holds_alone(current_image)) return;
  current_image.reset();
  take_spare();
}
