// The composition hash and what feeds it, the look-up table map, and the frame counters.
#include "state/composition_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/wave_context.h"
#include "cache/r3d_color_settings_archive.h"
#include "color/text_attr_archive.h"
#include "color/transfer.h"
#include "color/transfer_archive.h"
#include "foundation/memory_stream.h"
#include "foundation/path.h"
#include "layers/track_info.h"
#include "sources/shm_context.h"
#include "state/state.h"

namespace vkr {

namespace {

// Each version number is folded right after its record marker, so raising one changes every hash
// that contains such a record, even when the members are the same.
constexpr std::int32_t composition_class_version = 15;
constexpr std::int32_t layer_class_version = 21;
constexpr std::int32_t image_class_version = 3;
constexpr std::int32_t lookup_table_version = 2;

// A record that has a packed serialiser of its own goes in as its packed bytes.
template <class T>
void put_packed(hash_archive& out, const T& value) {
  // The value is first written into memory and then folded as one byte sequence with its length in
  // front, so whatever changes the packed form also changes the hash.
  io::memory_writer sink;
  io::archive_writer writer(sink);
  using io::write_value;
  write_value(writer, value);
  out.put(sink.bytes());
}

// Serves both the chosen image layer and each entry of the list, so the two contribute in the same
// form.
void put_image_layer(hash_archive& out, const img::layer& l) {
  out.begin_record(0);
  out.put(l.kind);
  out.put(l.index);
  out.put(std::string_view(l.name));
  out.end_record();
}

void put_color_key(hash_archive& out, const color_key& k) {
  out.begin_record(0);
  out.put(k.enabled);
  out.put(k.color);
  out.put(k.gain);
  out.put(k.threshold);
  out.end_record();
}

void put_lookup_table(hash_archive& out, const img::lookup_table& t) {
  out.begin_record(lookup_table_version);
  out.put(t.lookup3);
  out.put(t.sRGB_output3);
  out.put(t.lookup1);
  out.put(t.sRGB_output1);
  out.end_record();
}

// What the block holds as far as it can be read now: its writer may shrink it at any time.
std::vector<std::uint8_t> shared_memory_bytes(const track_info& layer) {
  // A layer with no block attached gives no bytes, which fold as an empty sequence: 6, 0, 7.
  if (!layer.shared_memory) return {};
  return layer.shared_memory->block_bytes();
}

// The fold depends on order, so moving, adding or dropping a member here changes the hash of every
// composition with layers. The kind goes in early and selects which of the optional parts below
// follow.
void default_layer_record(hash_archive& out, const track_info& l, bool memory_content) {
  out.begin_record(layer_class_version);
  out.put(l.id);
  out.put(l.kind);
  out.put(l.source_frame_count);
  out.put(l.width);
  out.put(l.height);
  out.put(l.rate);
  out.put(l.native_rate);
  out.put(std::string_view(l.path));
  out.put(std::string_view(l.pattern));
  out.put(std::string_view(l.range_spec));
  out.put(l.file_names);
  out.put(std::string_view(l.device_name));
  // This does not depend on memory_content: the digest reads the block's bytes too, so new content
  // in the block shows in both hashes.
  if (l.kind == track_info::st_shmem) out.put(shared_memory_bytes(l));
  out.put(l.start_frame);
  out.put(l.length_scale);
  out.put(l.in_fraction);
  out.put(l.out_fraction);
  out.put(std::string_view(l.name));
  out.put_pair(l.position_x, l.position_y);
  out.put(static_cast<std::int32_t>(l.alpha_mode));
  out.put(static_cast<std::int32_t>(l.blend_mode));
  out.put(static_cast<std::int32_t>(l.depth_mode));
  out.put(l.visible);
  out.put(l.opacity);
  out.put(l.invert_color);
  out.put(l.invert_alpha);
  out.put(l.invert_depth);
  out.put(l.alpha_source_id);
  out.put(l.alpha_source_channel);
  out.put(l.alpha_source_range);
  out.put(l.alpha_source_invert);
  out.put(l.alpha_source_stretch);
  out.put(l.alpha_source_mode);
  out.put(l.alpha_source_channel2);
  put_packed(out, l.transfer);
  out.put(l.auto_update);
  out.put(l.caching_disabled);
  out.put(l.pixel_aspect);
  out.put(l.scale_x);
  out.put(l.scale_y);
  out.put(l.flip_x);
  out.put(l.flip_y);
  out.put(l.border);
  out.put(l.border_color);
  out.put(l.crop_enabled);
  out.put_pair(l.crop_x, l.crop_y);
  out.put_pair(l.crop_width, l.crop_height);
  // Exactly one branch at most is taken. Kinds that match none of them add nothing here and are
  // told apart by the paths and names already folded.
  if (!memory_content) {
    hash_memory_identity(out, l);
  } else if (l.kind == track_info::st_clipboard_image) {
    // A missing picture folds as a default image, so the record's markers are present either way.
    out.put(l.picture ? *l.picture : img::image());
  } else if (l.kind == track_info::st_brush) {
    out.put(l.canvas);
  } else if (l.kind == track_info::st_brush_sequence) {
    out.begin_map(l.canvases.size());
    for (const auto& [frame, canvas] : l.canvases) {
      out.begin_entry();
      out.put(frame);
      out.put(canvas);
      out.end_entry();
    }
    out.end_map();
  } else if (l.kind == track_info::st_embedded_audio) {
    // Without audio, a default format and an empty sample sequence take the place of the real
    // ones.
    const wave_format f = l.audio ? l.audio->format() : wave_format{};
    out.begin_record(wave_format_class_version);
    out.put(f.samples_per_second);
    out.put(f.bits_per_sample);
    out.put(f.channels);
    out.end_record();
    out.put(l.audio ? l.audio->samples() : std::vector<std::uint8_t>{});
  }
  out.put(std::u16string_view(l.layer_text));
  put_packed(out, l.layer_text_attr);
  put_color_key(out, l.primary_key);
  put_color_key(out, l.secondary_key);
  out.put(l.fade_in_frames);
  out.put(l.fade_out_frames);
  out.put(l.reserved);
  put_image_layer(out, l.image_layer);
  out.begin_sequence(l.image_layers.size());
  for (const auto& il : l.image_layers) put_image_layer(out, il);
  out.end_sequence();
  out.put(std::string_view(l.version));
  out.put(l.versions);
  out.put(static_cast<std::int32_t>(l.target_view));
  out.put(l.safe_area);
  out.put(static_cast<std::int32_t>(l.layer_view));
  out.put(l.r3d_resolution);
  put_packed(out, l.r3d_settings);
  out.put(l.group_id);
  out.put(l.audible);
  out.put(l.volume);
  out.put(std::string_view(l.original_name));
  out.end_record();
}

// The function-local static is built on first use, so a hasher can be installed even while other
// static objects are being initialised.
layer_record_hasher& installed_hasher() {
  static layer_record_hasher hasher;
  return hasher;
}

}  // namespace

std::uint64_t hash_combine(std::uint64_t h, std::uint64_t v) {
  // The old value enters both sides, which makes the result depend on order; unsigned arithmetic
  // wraps. For h = 1 and v = 2 the sum is 2 + 0x9e3779b9 + 64 + 0 = 0x9e3779fb, and the result
  // 0x9e3779fa.
  return h ^ (v + 0x9e3779b9 + (h << 6) + (h >> 2));
}

std::uint64_t hash_double(double x) {
  // Also true for -0.0, so both zeros hash alike. Zero must not go further: frexp returns 0 for
  // it, and (0 - 0.5) x 2^65 is negative and cannot be converted to an unsigned integer.
  if (x == 0.0) return 0;
  if (!std::isfinite(x)) {
    // No mantissa to split: the bit pattern stands for the value.
    std::uint64_t bits;
    // NaNs with different payloads give different values here.
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
  }
  int e = 0;
  // For a finite non-zero x, m has a magnitude in [0.5, 1) and x = m x 2^e.
  double m = std::frexp(x, &e);
  std::int64_t exponent = e;
  // The sign is carried by the exponent: -1.0 splits into -0.5 and 1, which becomes 0.5 and 2046.
  if (m < 0) {
    m = -m;
    exponent += 2045;
  }
  // With m in [0.5, 1) the product lies in [0, 2^64), so it fits. 0.5 gives 0 and 0.75 gives 2^63.
  std::uint64_t s = static_cast<std::uint64_t>((m - 0.5) * 36893488147419103232.0);  // 2^65
  // A negative exponent wraps to a large unsigned value, which is well defined. For 1.0, s is 0
  // and the exponent 1, so the result is 1.
  s ^= static_cast<std::uint64_t>(exponent) + (s << 6) + (s >> 2);
  return s;
}

void hash_archive::put(std::string_view s) {
  begin_sequence(s.size());
  // Going through signed char gives the same hash whether plain char is signed or not: byte 0xff
  // folds as -1. The length in front keeps "ab", "c" apart from "a", "bc".
  for (char c : s) put(static_cast<std::int64_t>(static_cast<signed char>(c)));
  end_sequence();
}

void hash_archive::put(std::u16string_view s) {
  begin_sequence(s.size());
  // Folds UTF-16 code units as they are, so a surrogate pair counts as two.
  for (char16_t c : s) put(static_cast<std::uint16_t>(c));
  end_sequence();
}

void hash_archive::put_bytes(const std::uint8_t* data, std::size_t n) {
  begin_sequence(n);
  // Eight bytes a step: a canvas or a block holds megabytes, and each step waits on the last.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    // memcpy because data + i need not be aligned for a 64-bit read. The word takes the machine's
    // byte order, so the value differs between little-endian and big-endian machines.
    std::memcpy(&word, data + i, 8);
    add(word);
  }
  // The rest goes in byte by byte: 11 bytes make one word and three single bytes.
  for (; i < n; ++i) add(data[i]);
  end_sequence();
}

void hash_archive::put(const std::vector<std::string>& v) {
  begin_sequence(v.size());
  for (const auto& s : v) put(std::string_view(s));
  end_sequence();
}

void hash_archive::put(const std::vector<std::uint16_t>& v) {
  begin_sequence(v.size());
  for (auto x : v) put(x);
  end_sequence();
}

void hash_archive::put(const std::vector<double>& v) {
  begin_sequence(v.size());
  for (auto x : v) put(x);
  end_sequence();
}

// A set iterates in ascending order, so the order of insertion has no effect on the hash.
void hash_archive::put(const std::set<std::int32_t>& v) {
  begin_sequence(v.size());
  for (auto x : v) put(x);
  end_sequence();
}

// Entries come in key order, so maps with equal content hash alike however they were filled.
void hash_archive::put(const std::map<std::string, std::string>& m) {
  begin_map(m.size());
  for (const auto& [k, v] : m) {
    begin_entry();
    put(std::string_view(k));
    put(std::string_view(v));
    end_entry();
  }
  end_map();
}

void hash_archive::put(math::point2<std::int32_t> p) { put_pair(p.x, p.y); }

void hash_archive::put(math::point2<double> p) {
  begin_pair();
  put(p.x);
  put(p.y);
  end_pair();
}

void hash_archive::put_pair(std::int32_t a, std::int32_t b) {
  begin_pair();
  put(a);
  put(b);
  end_pair();
}

void hash_archive::put(lib::color c) {
  begin_record(0);
  put(c.a);
  put(c.r);
  put(c.g);
  put(c.b);
  end_record();
}

void hash_archive::put(const img::image& picture) {
  begin_record(image_class_version);
  put(picture.width);
  put(picture.height);
  // bits is read with the index of channels, so it must hold an entry for every channel.
  for (std::size_t i = 0; i < picture.channels.size(); ++i) {
    put(static_cast<std::int64_t>(static_cast<signed char>(picture.channels[i])));
    put(picture.bits[i]);
  }
  for (auto c : picture.center) put(c);
  // Each plane is a sequence of its own with its length, so bytes moved from one plane to the next
  // change the hash.
  for (const auto& plane : picture.planes) put_bytes(plane.data(), plane.size());
  end_record();
}

// An empty function brings the default back. The hasher stays until replaced, so whatever it
// captures by reference must live that long.
void set_layer_record_hasher(layer_record_hasher hasher) { installed_hasher() = std::move(hasher); }

void hash_layer_record(hash_archive& out, const track_info& layer, bool memory_content) {
  // An installed hasher replaces the whole record, markers included; nothing is added around what
  // it folds.
  if (memory_content && installed_hasher())
    installed_hasher()(out, layer);
  else
    default_layer_record(out, layer, memory_content);
}

namespace {

// Folds the dimensions and each channel with its bit depth but no pixels, so the cost does not
// grow with the picture's area.
void put_size(hash_archive& out, const img::image& picture) {
  out.put_pair(picture.width, picture.height);
  for (std::size_t i = 0; i < picture.channels.size(); ++i)
    out.put_pair(static_cast<signed char>(picture.channels[i]), picture.bits[i]);
}

}  // namespace

void hash_memory_identity(hash_archive& out, const track_info& l) {
  out.begin_record(0);
  out.put(static_cast<std::int64_t>(l.picture_changes));
  if (l.kind == track_info::st_clipboard_image) {
    // An address has meaning only within this run, so a digest built from it must not be stored or
    // compared with one from another run.
    out.put(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(l.picture.get())));
    if (l.picture) put_size(out, *l.picture);
  } else if (l.kind == track_info::st_brush) {
    // A repaint at the same size leaves this unchanged; only the change count folded above tells
    // the two states apart.
    put_size(out, l.canvas);
  } else if (l.kind == track_info::st_brush_sequence) {
    out.begin_map(l.canvases.size());
    for (const auto& [frame, canvas] : l.canvases) {
      out.put(frame);
      put_size(out, canvas);
    }
    out.end_map();
  } else if (l.kind == track_info::st_embedded_audio) {
    out.put(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(l.audio.get())));
    if (l.audio) out.put(static_cast<std::int64_t>(l.audio->samples().size()));
  }
  out.end_record();
}

std::string frame_number_text(std::int32_t frame) {
  if (frame == -1) return "--";
  if (frame < 0) return std::to_string(frame);
  std::string digits = std::to_string(frame);
  // 7 becomes "0007" by inserting three zeros. The test comes first because 4 - digits.size() is
  // unsigned and would wrap for longer numbers such as 12345.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

// ---- the state's operations

void state::recompute_composition_hash() { composition_hash_ = fold_composition(true); }

// Computed anew at each call and not stored. It folds other data than the composition hash, so
// compare it only with earlier digests.
std::uint64_t state::shown_digest() const { return fold_composition(false); }

// The one list of what counts, for both the hash and the digest: a member of the state not folded
// here has no effect on either. The order of the calls is part of the result.
std::uint64_t state::fold_composition(bool whole_tables) const {
  hash_archive h;
  h.begin_record(composition_class_version);
  h.put(view_type_);
  h.put(back_color_index_);
  h.put(mask_shown_);
  h.put(safe_area_type_);
  h.put(mask_type_);
  h.put(mask_size_);
  h.put(grid_visible_);
  h.put(counter_type_);
  h.put(playing_);
  h.put(forward_);
  h.put(loop_mode_);
  h.put(fps_);
  h.put(can_drop_frames_);
  h.put(length_);
  h.put(work_area_in_);
  h.put(work_area_out_);
  h.put(current_frame_);
  h.put(zoom_percent_);
  h.put(pan_);
  h.begin_sequence(layers_.size());
  // whole_tables doubles as memory_content here. Layers are folded in list order, so reordering
  // them changes the hash.
  for (const auto& l : layers_) hash_layer_record(h, l, whole_tables);
  h.end_sequence();
  h.put(selection_);
  h.put(layer_rows_shown_);
  h.put(pp_visible_);
  h.put(pp_position_);
  h.put(pp_tab_);
  h.put(frame_base_);
  h.put(infobar_visible_);
  h.put(aspect_correction_);
  h.put(aspect_);
  h.put(cache_resolution_);
  h.put(brush_size_);
  h.put(brush_softness_);
  h.put(brush_spacing_);
  h.put(brush_color_);
  h.put(back_custom_color_);
  h.put(timeline_visible_);
  h.put(pv_tooltip_enabled_);
  h.put(fs_timeline_visible_);
  h.put(fs_infobar_visible_);
  h.put(fs_pp_visible_);
  h.put(fs_pp_pos_);
  h.put(fs_pv_tooltip_enabled_);
  h.put(mask_transforms_enabled_);
  if (whole_tables) {
    // Pruning erases entries and this method is const, so it works on a copy. A table that no
    // layer names can stay in the state's map without affecting the hash.
    auto tables = lookup_table_map_;
    remove_unused_lookup_tables(tables);
    h.begin_map(tables.size());
    for (const auto& [name, table] : tables) {
      h.begin_entry();
      h.put(std::string_view(name));
      put_lookup_table(h, table);
      h.end_entry();
    }
    h.end_map();
  } else {
    // The names alone: a table's contents change only through commands, which repaint.
    h.begin_map(lookup_table_map_.size());
    // No pruning here, so the digest changes when an unused table is added or erased, though the
    // hash does not.
    for (const auto& entry : lookup_table_map_) h.put(std::string_view(entry.first));
    h.end_map();
  }
  h.put(layer_rows_remembered_);
  h.put(stereo_eye_);
  h.put(stereo_view_);
  h.put(user_variables_);
  h.put(metadata_visible_);
  h.put(metadata_pos_);
  h.put(metadata_width_);
  h.put(metadata_height_);
  h.put(fs_metadata_visible_);
  h.put(fs_metadata_pos_);
  h.put(fs_metadata_width_);
  h.put(fs_metadata_height_);
  h.put(counter2_type_);
  h.end_record();
  h.add(1);
  return h.value();
}

// An empty name is ignored, since it stands for no table. Otherwise the entry is created or
// overwritten in place, with the same four members that put_lookup_table folds.
void state::store_lookup_table(const std::string& name, const img::lookup_table& table) {
  if (name.empty()) return;
  img::lookup_table& t = lookup_table_map_[name];
  t.lookup3 = table.lookup3;
  t.sRGB_output3 = table.sRGB_output3;
  t.lookup1 = table.lookup1;
  t.sRGB_output1 = table.sRGB_output1;
}

// On a name clash the incoming table wins; tables the argument does not mention stay.
void state::merge_lookup_tables(const std::map<std::string, img::lookup_table>& tables) {
  for (const auto& [name, table] : tables) store_lookup_table(name, table);
}

// Returns 1 when the table existed and 0 when it did not.
std::size_t state::erase_lookup_table(const std::string& name) {
  return lookup_table_map_.erase(name);
}

// Prunes the map it is given, which may be a copy or the state's own, by the names the layers'
// transfers refer to. Without layers nothing is used and the map ends up empty.
void state::remove_unused_lookup_tables(std::map<std::string, img::lookup_table>& tables) const {
  std::set<std::string> used;
  for (const auto& l : layers_) {
    std::string n = l.transfer.lookup_table_name();
    if (!n.empty()) used.insert(std::move(n));
  }
  std::erase_if(tables, [&](const auto& entry) { return used.count(entry.first) == 0; });
}

std::string state::counter_text() { return counter_text_for(counter_type_); }
std::string state::counter2_text() { return counter_text_for(counter2_type_); }

std::string state::counter_text_for(std::int32_t type) {
  // The conversion drops the fraction: 12.9 becomes 12, and with a frame base of 1 the counter
  // shows "0013".
  const auto frame = static_cast<std::int32_t>(current_frame_);
  if (type == tc_frame) return frame_number_text(frame + frame_base_);
  // The frame base is not added here; it shifts only the plain frame number.
  if (type == tc_timecode) return timecode_string(frame, fps_);
  // The remaining types need a layer. Values outside the range must stop here, or they would reach
  // the default case of the switch.
  if (type < tc_frame_from_name || type > tc_embedded_timecode2) return {};
  // With several layers selected there is no single one to describe, so the text is empty.
  if (layers_.empty() || selection_.size() > 1) return {};
  // With no selection the first layer in the list is used. The check after it covers an index that
  // does not fit the list.
  const std::size_t i = selection_.empty() ? 0 : selected_layer_index();
  if (i >= layers_.size()) return {};
  track_info& layer = layers_[i];
  switch (type) {
    case tc_frame_from_name:
      if (layer.kind != track_info::st_image && layer.kind != track_info::st_sequence) return {};
      return path_filename(layer.source_file_at(display_frame(), true));
    case tc_embedded_frame:
      // A frame number of -1 comes out as "--".
      return frame_number_text(layer.frame_number(layer_view_));
    case tc_embedded_timecode:
      return layer.frame_timecode(layer_view_).to_string();
    case tc_embedded_keycode:
      return layer.frame_keycode(layer_view_).to_string();
    default:
      return layer.frame_timecode2(layer_view_).to_string();
  }
}

}  // namespace vkr
