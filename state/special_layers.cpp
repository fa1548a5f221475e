// Adjustment, brush, text, video-input and clipboard layers, embedding and expanding a
// layer, and adding the other eye of a stereo pair.
#include "state/special_layers.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "foundation/file_utils.h"
#include "foundation/format.h"
#include "foundation/path.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "layers/track_info.h"
#include "state/state.h"

namespace vkr {

namespace {

// Letters and digits of ASCII form words; everything else, including the underscore, the dot and
// bytes of multi-byte UTF-8 characters, ends one. So left is a word in a_left.exr but not in
// leftover.
bool is_word_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The table entry standing rightmost in the text, replaced by its counterpart.
bool replace_rightmost_word(std::string& text, const stereo_word_table& from,
                            const stereo_word_table& to) {
  std::size_t best = 0, at = 0;
  bool found = false;
  for (std::size_t k = 0; k < from.size(); ++k) {
    const auto p = rfind_word(text, from[k]);
    // Strictly greater, so when two entries match at the same place the one earlier in the table
    // is kept.
    if (p && (!found || *p > at)) {
      found = true;
      best = k;
      at = *p;
    }
  }
  if (!found) return false;
  // Entry k of one table corresponds to entry k of the other, so both must stay in the same order.
  text.replace(at, from[best].size(), to[best]);
  return true;
}

// One pass of the partner search: at most 256 replacements, each tested for a file.
std::optional<std::pair<std::string, std::int32_t>> partner_pass(const std::string& path,
                                                                 const stereo_word_table& from,
                                                                 const stereo_word_table& to) {
  // Replacements add up from right to left. If the tables pair left with right, /left/a_left.exr
  // is tried as /left/a_right.exr with count 1 and then as /right/a_right.exr with count 2, so the
  // candidate with the fewest changes wins.
  std::string r = path;
  for (std::int32_t count = 1; count <= 256; ++count) {
    if (!replace_rightmost_word(r, from, to)) break;
    // The count goes back with the path so that the sequence case can make the same number of
    // replacements in its other names.
    if (is_file(r)) return std::make_pair(r, count);
  }
  return std::nullopt;
}

void show_image_layer(track_info& layer, const img::layer& shown, target_view_type view) {
  layer.set_image_layer(shown);
  layer.target_view = view;
}

// Common start of the layers that have no source file: one frame, full length, normal blending,
// with a name numbered by the layer's own id. The caller still sets the size and, where needed,
// length_scale before adding it.
track_info generated_layer(std::int32_t kind, const std::string& name_key, img::alpha_type alpha) {
  track_info l;
  l.kind = kind;
  l.start_frame = 0;
  l.in_fraction = 0.0;
  l.out_fraction = 1.0;
  l.name = state::make_layer_name(name_key, l.id);
  l.alpha_mode = alpha;
  l.blend_mode = img::blend_type::normal;
  l.visible = true;
  // The frame count and the number of frame states belong together; new_brush_sequence_layer
  // replaces both.
  l.source_frame_count = 1;
  l.frame_states.assign(1, track_info::fs_unknown);
  return l;
}

}  // namespace

// Finds the last place where word stands on its own, stepping left past hits inside longer words.
// In left_leftover the hit at 5 is followed by an o and rejected, and the one at 0 is returned.
std::optional<std::size_t> rfind_word(std::string_view text, std::string_view word) {
  if (word.empty() || word.size() > text.size()) return std::nullopt;
  // The rightmost place where the word still fits; the size check above keeps this subtraction
  // from wrapping.
  std::size_t p = text.size() - word.size();
  while (true) {
    p = text.rfind(word, p);
    if (p == std::string_view::npos) return std::nullopt;
    const std::size_t end = p + word.size();
    const bool free_before = p == 0 || !is_word_byte(text[p - 1]);
    const bool free_after = end == text.size() || !is_word_byte(text[end]);
    if (free_before && free_after) return p;
    // Position 0 was the last candidate, and decrementing it would wrap to the largest size_t and
    // start the search over.
    if (p == 0) return std::nullopt;
    --p;
  }
}

// Stops early when a name runs out of words to replace. That is normal for sequences, where n was
// counted over folder and file name together.
void replace_rightmost_words(std::string& text, const stereo_word_table& from,
                             const stereo_word_table& to, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i)
    if (!replace_rightmost_word(text, from, to)) return;
}

// Leaves stem untouched when the suffix does not match; a text equal to the suffix matches and
// gives an empty stem.
bool strip_suffix(std::string_view text, std::string_view suffix, std::string& stem) {
  if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix)
    return false;
  stem = std::string(text.substr(0, text.size() - suffix.size()));
  return true;
}

// Returns the first match as a pointer into the caller's vector, valid only as long as that vector
// is not changed.
const img::layer* find_image_layer_by_name(const std::vector<img::layer>& layers,
                                           std::string_view name) {
  for (const auto& l : layers)
    if (l.name == name) return &l;
  return nullptr;
}

// View 0 is the left eye and 1 the right. The path is taken as a left eye first, and as a right
// eye only if no replacement of a left word leads to an existing file.
std::optional<stereo_partner> find_stereo_partner_path(const std::string& path) {
  if (auto r = partner_pass(path, stereo_left_tokens, stereo_right_tokens))
    return stereo_partner{0, std::move(r->first), 1, r->second};
  if (auto r = partner_pass(path, stereo_right_tokens, stereo_left_tokens))
    return stereo_partner{1, std::move(r->first), 0, r->second};
  return std::nullopt;
}

bool stereo_partner_by_prefix(track_info& layer, track_info& copy, const std::string& prefix) {
  const img::layer* left = find_image_layer_by_name(layer.image_layers, prefix + "left");
  const img::layer* right = find_image_layer_by_name(layer.image_layers, prefix + "right");
  if (left && right) {
    // Both are copied first, since the pointers go into the list of the very layer that is about
    // to be changed.
    const img::layer l = *left, r = *right;
    show_image_layer(layer, l, tv_left);
    show_image_layer(copy, r, tv_right);
  } else if (left) {
    // Only a left image exists, so the layer keeps the picture it shows and counts as the right
    // eye, while the copy shows the left one. The branch below is the mirror case.
    layer.target_view = tv_right;
    show_image_layer(copy, *left, tv_left);
  } else if (right) {
    layer.target_view = tv_left;
    show_image_layer(copy, *right, tv_right);
  } else {
    // Neither layer has been touched at this point, so the caller can go on to another way of
    // finding the partner.
    return false;
  }
  return true;
}

bool stereo_partner_by_image_layer(track_info& layer, track_info& copy) {
  if (layer.image_layers.empty()) return false;
  if (layer.kind != track_info::st_image && layer.kind != track_info::st_sequence) return false;
  // With kind 0 the name is not consulted, and the search is for image layers called simply left
  // and right.
  if (layer.image_layer.kind == 0) return stereo_partner_by_prefix(layer, copy, "");
  const std::string n = layer.image_layer.name;
  const auto& list = layer.image_layers;
  // Each pairing: the name shown, the partner's name, and the eyes of the two.
  auto pair_with = [&](const std::string& partner, target_view_type own, target_view_type other) {
    const img::layer* p = find_image_layer_by_name(list, partner);
    if (!p) return false;
    const img::layer shown = *p;
    layer.target_view = own;
    show_image_layer(copy, shown, other);
    return true;
  };
  if (n == "left" && pair_with("right", tv_left, tv_right)) return true;
  if (n == "right" && pair_with("left", tv_right, tv_left)) return true;
  std::string stem;
  // The shown layer diffuse.left has the stem diffuse and is paired with diffuse.right.
  if (strip_suffix(n, ".left", stem) && pair_with(stem + ".right", tv_left, tv_right)) return true;
  if (strip_suffix(n, ".right", stem) && pair_with(stem + ".left", tv_right, tv_left)) return true;
  // Last, the shown name is taken as a group: for diffuse the candidates are diffuse.left and
  // diffuse.right. If both exist, the layer itself switches to the left one.
  return stereo_partner_by_prefix(layer, copy, n + ".");
}

bool stereo_partner_by_file(track_info& layer, track_info& copy) {
  // These kinds are looked up by the single path they carry; sequences go through
  // stereo_partner_by_sequence, because their file names are held apart from the folder.
  switch (layer.kind) {
    case track_info::st_image:
    case track_info::st_rtv:
    case track_info::st_avi:
    case track_info::st_directshow:
    case track_info::st_quicktime:
    case track_info::st_ph_cine:
    case track_info::st_r3d:
    case track_info::st_zova:
      break;
    default:
      return false;
  }
  const auto found = find_stereo_partner_path(layer.path);
  if (!found) return false;
  // The layer's own eye is set only once a partner file is known to exist, so a failed search
  // leaves it as it was.
  layer.target_view = static_cast<target_view_type>(found->own_view);
  copy.path = found->partner_path;
  copy.name = path_filename(found->partner_path);
  copy.target_view = static_cast<target_view_type>(found->partner_view);
  return true;
}

bool stereo_partner_by_sequence(track_info& layer, track_info& copy) {
  if (layer.kind != track_info::st_sequence || layer.file_names.empty()) return false;
  // The first file stands for the whole sequence; the partners of the other frames are not looked
  // for. The folder is joined without a separator, so path has to end with one.
  const auto found = find_stereo_partner_path(layer.path + layer.file_names.front());
  if (!found) return false;
  layer.target_view = static_cast<target_view_type>(found->own_view);
  // The folder comes from the path that was found, with any replacement in it already made, so
  // only the names below need rewriting.
  copy.path = path_directory(found->partner_path);
  copy.target_view = static_cast<target_view_type>(found->partner_view);
  const bool left_eye = found->own_view == 0;
  // The tables must run in the direction that led to the partner, from the layer's own eye to the
  // other.
  const auto& from = left_eye ? stereo_left_tokens : stereo_right_tokens;
  const auto& to = left_eye ? stereo_right_tokens : stereo_left_tokens;
  const std::int32_t n = found->replacements;
  replace_rightmost_words(copy.name, from, to, n);
  // If /s/left/a_left.0001.exr was matched by /s/right/a_right.0001.exr, n is 2. Each file name
  // has one word to replace, becomes a_right.0001.exr, and the second round finds nothing.
  for (auto& f : copy.file_names) replace_rightmost_words(f, from, to, n);
  replace_rightmost_words(copy.pattern, from, to, n);
  return true;
}

void fill_clipboard_layer(const img::image& picture, track_info& layer, std::int32_t fps) {
  layer.start_frame = 0;
  // The length in frames equals the frame rate, so the still picture lasts one second.
  layer.length_scale = fps;
  layer.in_fraction = 0.0;
  layer.out_fraction = 1.0;
  layer.name = state::make_layer_name("ti_clipboard_image_name", layer.id);
  layer.width = picture.width;
  layer.height = picture.height;
  layer.path = picture.path;
  layer.alpha_mode = img::alpha_type::ignore;
  layer.blend_mode = img::blend_type::normal;
  layer.visible = true;
  layer.kind = track_info::st_clipboard_image;
  // The layer gets its own copy of the picture, independent of the caller's image.
  layer.picture = std::make_shared<img::image>(picture);
  layer.source_frame_count = 1;
  layer.frame_states.assign(1, track_info::fs_unknown);
}

// Gives false without adding a layer when the clipboard holds no picture or one with an empty
// side.
bool paste_clipboard_picture(state& s, clipboard_image_source& clipboard) {
  img::image picture;
  if (!clipboard.get_image(picture) || picture.width <= 0 || picture.height <= 0) return false;
  return s.add_layer_from_clipboard(picture);
}

// ---- the state's operations

std::string state::make_layer_name(const std::string& key, std::int32_t number) {
  return utf16_to_utf8(lib::format(translate(key), number));
}

// Takes size, position, scale and pixel aspect from the first usable layer, starting at the
// selected one and going to higher indices. Text layers and layers without a display size are
// passed over. If none qualifies, or nothing is selected, the layer keeps what the caller set.
void state::copy_geometry_from_below(track_info& layer) const {
  for (std::size_t i = selected_layer_index(); i < layers_.size(); ++i) {
    const track_info& r = layers_[i];
    if (r.kind == track_info::st_text) continue;
    const std::int32_t w = r.display_width(cache_resolution_, disable_caching_);
    const std::int32_t h = r.display_height(cache_resolution_, disable_caching_);
    if (w <= 0 || h <= 0) continue;
    layer.width = w;
    layer.height = h;
    layer.position_x = r.position_x;
    layer.position_y = r.position_y;
    layer.scale_x = r.scale_x;
    layer.scale_y = r.scale_y;
    layer.pixel_aspect = r.pixel_aspect;
    return;
  }
}

bool state::new_adjustment_layer() {
  track_info l =
      generated_layer(track_info::st_adjustment, "ti_adjustment_name", img::alpha_type::ignore);
  l.length_scale = length_;
  // The mask size is the fallback and has to be set before the geometry is copied, which
  // overwrites it when a layer is found.
  l.width = mask_size_.x;
  l.height = mask_size_.y;
  copy_geometry_from_below(l);
  return add_layer(l, false);
}

bool state::new_brush_layer() {
  track_info l = generated_layer(track_info::st_brush, "ti_brush_name", img::alpha_type::pm);
  l.length_scale = length_;
  l.width = mask_size_.x;
  l.height = mask_size_.y;
  copy_geometry_from_below(l);
  // The canvas is created after the geometry is final, since it takes its size from the layer; its
  // centre is halved in whole pixels, so a width of 1921 gives 960.
  l.canvas.create("BGRA", 8, l.width, l.height);
  l.canvas.center[0] = l.width / 2;
  l.canvas.center[1] = l.height / 2;
  return add_layer(l, false);
}

bool state::new_brush_sequence_layer() {
  track_info l =
      generated_layer(track_info::st_brush_sequence, "ti_brush_sequence_name", img::alpha_type::pm);
  // At least one frame, so that the frame states are not empty in a composition of length 0.
  const std::int32_t frames = std::max(length_, 1);
  l.source_frame_count = frames;
  l.frame_states.assign(static_cast<std::size_t>(frames), track_info::fs_unknown);
  l.width = mask_size_.x;
  l.height = mask_size_.y;
  copy_geometry_from_below(l);
  return add_layer(l, false);
}

bool state::add_text_layer(std::int32_t width, std::int32_t height, std::int32_t frames,
                           const std::u16string& text) {
  track_info l = generated_layer(track_info::st_text, "ti_text_name", img::alpha_type::pm);
  l.length_scale = frames;
  l.width = width;
  l.height = height;
  l.set_text(text);
  l.set_text_attributes(default_text_attr_);
  return add_layer(l, false);
}

bool state::add_default_text_layer(const std::u16string& text) {
  return add_text_layer(360, 180, length_, text);
}

bool state::add_video_input_layer(const std::shared_ptr<video_input_device>& device) {
  track_info l;
  const std::string name = make_layer_name("ti_video_name", l.id);
  // When the device cannot be attached, the half-built layer is discarded and the state stays
  // unchanged.
  if (!l.attach_video_input(device, name, length_)) return false;
  return add_layer(l, false);
}

bool state::add_layer_from_clipboard(const img::image& picture) {
  // fps_ counts in hundredths of a frame per second and is rounded to whole frames: 2997 gives
  // 3047 / 100 = 30. Anything below 50 gives 0 and falls back to 25.
  std::int32_t fps = (fps_ + 50) / 100;
  if (fps <= 0) fps = 25;
  track_info l;
  fill_clipboard_layer(picture, l, fps);
  return add_layer(l, true);
}

bool state::can_embed_layer() const {
  const std::size_t i = selected_layer_index();
  return i < layers_.size() && layers_[i].is_image_or_wave();
}

void state::embed_layer() {
  // Repeats the test of can_embed_layer, so a call without a suitable layer does nothing.
  const std::size_t i = selected_layer_index();
  if (i < layers_.size() && layers_[i].is_image_or_wave()) layers_[i].embed();
}

bool state::can_expand_into_layers() const {
  const std::size_t i = selected_layer_index();
  return i < layers_.size() && !layers_[i].image_layers.empty() && layers_[i].image_layer.kind == 0;
}

// Everything from index i on moves up by one, so references into the list and indices from i
// onwards are out of date afterwards. The rows are grown right away to keep up with the layer
// count.
void state::insert_layer_copy(std::size_t i, track_info layer) {
  layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(i), std::move(layer));
  grow_rows();
}

void state::expand_into_layers() {
  if (!can_expand_into_layers()) return;
  const std::size_t a = selected_layer_index();
  // A copy, because the original is erased next while its image layer list still drives the loop.
  const track_info c = layers_[a];
  layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(a));
  for (std::size_t i = 0; i < c.image_layers.size(); ++i) {
    track_info l = c;
    // Every copy starts out with the id and images of the original, so it gets an id of its own
    // and lets go of the images before switching to its image layer.
    l.renew_id();
    l.free_images();
    l.set_image_layer(c.image_layers[i]);
    // Counting up from a keeps the order of the image layers: three of them from index 2 take 2, 3
    // and 4, and the layer formerly at 3 moves to 5.
    insert_layer_copy(a + i, std::move(l));
  }
}

// Judges by kind alone, so a true answer does not promise that a partner exists. The range test
// relies on the order of the kind values between st_image and st_quicktime.
bool state::can_add_other_stereo_view() const {
  const std::size_t i = selected_layer_index();
  if (i == layers_.size()) return false;
  const std::int32_t k = layers_[i].kind;
  return (k >= track_info::st_image && k <= track_info::st_quicktime) ||
         k == track_info::st_ph_cine || k == track_info::st_r3d || k == track_info::st_zova;
}

void state::add_other_stereo_view() {
  const std::size_t i = selected_layer_index();
  if (i == layers_.size()) return;
  // This reference is good only until the insertion below, which shifts the list.
  track_info& layer = layers_[i];
  track_info eye = layer;
  eye.renew_id();
  eye.free_images();
  // The first method that succeeds decides, with an eye inside the same image preferred over
  // another file. Each changes the two layers only on success, so returning here leaves the
  // composition as it was.
  if (!stereo_partner_by_image_layer(layer, eye) && !stereo_partner_by_file(layer, eye) &&
      !stereo_partner_by_sequence(layer, eye))
    return;
  // The copy still carries frame states from the original source, so they are reset before it is
  // reopened with its new path or image layer.
  eye.reset_frame_states();
  eye.reopen();
  insert_layer_copy(i, std::move(eye));
  // The new eye now stands at index i, with the original one place further on, so layers_[i] is
  // the one to preload.
  if (automatic_preload_ && !disable_caching_)
    layer_ops_->preload(layers_[i], false, work_area_in_, work_area_out_, parallel_preload_);
}

}  // namespace vkr
