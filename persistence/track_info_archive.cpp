// Serialiser of the layer record: one template for both archives, the members in the
// record's order with the version gates of its older forms.
#include "persistence/track_info_archive.h"

#include <algorithm>
#include <concepts>
#include <map>
#include <memory>
#include <utility>

#include "audio/wave_context.h"
#include "cache/r3d_color_settings_archive.h"
#include "color/geometry_archive.h"
#include "color/text_attr_archive.h"
#include "color/transfer_archive.h"
#include "formats/layer_archive.h"
#include "foundation/archive_values.h"
#include "foundation/color_archive.h"
#include "foundation/image_archive.h"
#include "foundation/io_exception.h"
#include "persistence/color_key_archive.h"
#include "persistence/read_rules.h"
#include "sources/shm_context.h"

namespace {

using point = math::point2<std::int32_t>;

// True for the two packed archive types alone. The record templates test it with if constexpr, so
// the text instantiations leave out the branches whose helpers accept nothing but a packed
// archive.
template <class A>
constexpr bool is_packed =
    std::same_as<A, io::archive_writer> || std::same_as<A, io::archive_reader>;

using vkr::in_range;
using vkr::read_finite;

// Negative sizes, rates and fades are read as 0 and the read goes on; a bad frame count ends it
// instead.
std::int32_t at_least_0(std::int32_t v) { return std::max(v, 0); }

// Moves a value to the nearer end of the range: 250 becomes 100 and -5 becomes 0. in_range differs
// in that it replaces an outside value by the fallback in its last argument.
std::int32_t percent(std::int32_t v) { return std::clamp(v, 0, 100); }

// Refuses instead of clamping, because the count sizes frame_states: a negative one would turn
// into a huge size_t in the resize. 16,777,216 still passes, 16,777,217 does not.
void check_frame_count(std::int32_t n) {
  if (n < 0 || n > largest_stored_frame_count)
    throw io::invalid_format("(reader)", "Invalid frame count");
}

// Kinds whose content lives only in the record's packed form.
bool holds_memory_content(std::int32_t kind) {
  // st_shmem is left out on purpose of the text read: such a layer goes through reopen there and
  // keeps the kind that reopen gives it, while the kinds listed here are set to none.
  return kind == track_info::st_clipboard_image || kind == track_info::st_brush ||
         kind == track_info::st_brush_sequence || kind == track_info::st_embedded_audio;
}

// What the block holds as far as it can be read now: its writer may shrink it at any time.
std::vector<std::uint8_t> shared_memory_bytes(const track_info& layer) {
  // A layer without a block yields an empty vector, which write_record still writes, so the reader
  // finds the field it expects for this kind.
  if (!layer.shared_memory) return {};
  return layer.shared_memory->block_bytes();
}

// The in-memory content of rows 48 to 51, by kind.
void write_memory_content(io::archive_writer& out, const track_info& layer) {
  // The cases and their order of writes must mirror read_memory_content. The packed form carries
  // no member names, so a field written here and not read there would shift each member that
  // follows.
  switch (layer.kind) {
    case track_info::st_clipboard_image:
      // The reader takes one image for this kind in any case, so a missing picture is written as
      // an empty image rather than skipped.
      img::write_image(out, layer.picture ? *layer.picture : img::image{});
      break;
    case track_info::st_brush:
      img::write_image(out, layer.canvas);
      break;
    case track_info::st_brush_sequence:
      io::write_value(out, layer.canvases);
      break;
    case track_info::st_embedded_audio:
      if (layer.audio) {
        write_value(out, layer.audio->format());
        out.write_byte_vector(layer.audio->samples());
      } else {
        // No sound is stored as a default format with zero samples, which read_memory_content
        // turns back into a null pointer.
        write_value(out, wave_format{});
        out.write_byte_vector({});
      }
      break;
    default:
      break;
  }
}

// By the kind the record was written with, whatever the reopen made of it.
void read_memory_content(io::archive_reader& in, std::int32_t kind, track_info& layer) {
  switch (kind) {
    case track_info::st_clipboard_image: {
      // Read into a new object and handed over when complete, so a read that throws leaves the
      // layer's earlier picture in place. The canvas map below is treated the same way; the single
      // canvas is read in place.
      auto picture = std::make_shared<img::image>();
      img::read_image(in, *picture);
      layer.picture = std::move(picture);
      break;
    }
    case track_info::st_brush:
      img::read_image(in, layer.canvas);
      break;
    case track_info::st_brush_sequence: {
      std::map<std::int32_t, img::image> canvases;
      io::read_value(in, canvases);
      layer.canvases = std::move(canvases);
      break;
    }
    case track_info::st_embedded_audio: {
      wave_format format;
      read_value(in, format);
      std::vector<std::uint8_t> samples = in.read_byte_vector();
      // The format has to be read even when no samples follow, since the writer stores both. Zero
      // samples mean no sound, so a context that held an empty buffer also comes back as null.
      layer.audio = samples.empty() ? nullptr : make_wave_context(format, std::move(samples));
      break;
    }
    default:
      break;
  }
}

// Writes the newest form, so it needs no version gates. Both readers go by position, which makes
// the order here part of the format: a new member needs a higher track_info_class_version, a write
// here and a gate at the same place in read_record.
template <io::archive_out Out>
void write_record(Out& out, const track_info& l, std::string_view name) {
  io::begin_record<track_info>(out, track_info_class_version, name);
  io::write_value(out, l.id, "id");
  io::write_value(out, l.kind, "kind");
  io::write_value(out, l.source_frame_count, "frame_count");
  io::write_value(out, l.width, "layer_width");
  io::write_value(out, l.height, "layer_height");
  io::write_value(out, l.rate, "rate");
  io::write_value(out, l.native_rate, "native_rate");
  io::write_value(out, l.path, "path");
  io::write_value(out, l.pattern, "pattern");
  io::write_value(out, l.range_spec, "range_spec");
  io::write_value(out, l.file_names, "file_names");
  io::write_value(out, l.device_name, "device_name");
  if constexpr (is_packed<Out>) {
    // Sits between the device name and the start frame, where read_record looks for it in packed
    // records of version 6 and later.
    if (l.kind == track_info::st_shmem) out.write_byte_vector(shared_memory_bytes(l));
  }
  io::write_value(out, l.start_frame, "start");
  io::write_value(out, l.length_scale, "length_scale");
  io::write_value(out, l.in_fraction, "in_point");
  io::write_value(out, l.out_fraction, "out_point");
  io::write_value(out, l.name, "name");
  math::write_value(out, point{l.position_x, l.position_y}, "position");
  // The enum values themselves are what files hold, here and for the views further down.
  // Renumbering an enumerator would change the meaning of stored layers.
  io::write_value(out, static_cast<std::int32_t>(l.alpha_mode), "alpha_type");
  io::write_value(out, static_cast<std::int32_t>(l.blend_mode), "blend_type");
  io::write_value(out, static_cast<std::int32_t>(l.depth_mode), "depth_blend_type");
  io::write_value(out, l.visible, "visible");
  io::write_value(out, l.opacity, "opacity");
  io::write_value(out, l.invert_color, "invert_color");
  io::write_value(out, l.invert_alpha, "invert_alpha");
  io::write_value(out, l.invert_depth, "invert_depth");
  io::write_value(out, l.alpha_source_id, "alpha_source_id");
  io::write_value(out, l.alpha_source_channel, "alpha_source_channel");
  io::write_value(out, l.alpha_source_range, "alpha_source_range");
  io::write_value(out, l.alpha_source_invert, "invert_alpha_source");
  io::write_value(out, l.alpha_source_stretch, "stretch_alpha_source");
  io::write_value(out, l.alpha_source_mode, "alpha_source_mode");
  io::write_value(out, l.alpha_source_channel2, "second_channel");
  img::write_value(out, l.transfer, "transfer");
  io::write_value(out, l.auto_update, "auto_update");
  io::write_value(out, l.caching_disabled, "caching_disabled");
  io::write_value(out, l.pixel_aspect, "pixel_aspect");
  io::write_value(out, l.scale_x, "scale_x");
  io::write_value(out, l.scale_y, "scale_y");
  io::write_value(out, l.flip_x, "flip_x");
  io::write_value(out, l.flip_y, "flip_y");
  io::write_value(out, l.border, "border");
  lib::write_value(out, l.border_color, "border_color");
  io::write_value(out, l.crop_enabled, "crop_enabled");
  math::write_value(out, point{l.crop_x, l.crop_y}, "crop_center");
  math::write_value(out, point{l.crop_width, l.crop_height}, "crop_size");
  // Must stay between the crop size and the text, the place where read_record calls
  // read_memory_content.
  if constexpr (is_packed<Out>) write_memory_content(out, l);
  io::write_value(out, l.layer_text, "text");
  write_value(out, l.layer_text_attr, "text_attr");
  write_value(out, l.primary_key, "color_key1");
  write_value(out, l.secondary_key, "color_key2");
  io::write_value(out, l.fade_in_frames, "fade_in");
  io::write_value(out, l.fade_out_frames, "fade_out");
  io::write_value(out, l.reserved, "reserved");
  img::write_value(out, l.image_layer, "image_layer");
  io::write_value(out, l.image_layers, "image_layers");
  io::write_value(out, l.version, "version");
  io::write_value(out, l.versions, "versions");
  io::write_value(out, static_cast<std::int32_t>(l.target_view), "target_view");
  io::write_value(out, l.safe_area, "safe_area");
  io::write_value(out, static_cast<std::int32_t>(l.layer_view), "channel_view");
  io::write_value(out, l.r3d_resolution, "r3d_resolution");
  write_value(out, l.r3d_settings, "r3d_look");
  io::write_value(out, l.group_id, "group");
  io::write_value(out, l.audible, "audible");
  io::write_value(out, l.volume, "volume");
  io::write_value(out, l.original_name, "original_name");
  io::end_object(out);
}

// A gate v >= n means that version n was the first to store the member. A gated if without an else
// leaves what the passed layer already held, so a reused layer keeps its old value there; members
// with an explicit fallback are overwritten even in that case.
template <io::archive_in In>
void read_record(In& in, track_info& l, const layer_sources& sources) {
  const std::int32_t v = io::begin_record<track_info>(in, track_info_class_version);
  io::read_value(in, l.id);
  // Moves the id counter past the stored id, so that layers made later do not repeat it. Layers
  // refer to each other by id through alpha_source_id, and a duplicate would make such a reference
  // ambiguous.
  l.reserve_id();
  l.kind = in_range(io::read_as<std::int32_t>(in), 0, track_info::kind_limit - 1, 0);
  // Checked in a local before it is assigned, so a refused count reaches neither the layer nor the
  // source loaders.
  const auto frame_count = io::read_as<std::int32_t>(in);
  check_frame_count(frame_count);
  l.source_frame_count = frame_count;
  l.width = at_least_0(io::read_as<std::int32_t>(in));
  l.height = at_least_0(io::read_as<std::int32_t>(in));
  l.rate = at_least_0(io::read_as<std::int32_t>(in));
  if (v >= 5) l.native_rate = at_least_0(io::read_as<std::int32_t>(in));
  io::read_value(in, l.path);
  io::read_value(in, l.pattern);
  if (v >= 7) io::read_value(in, l.range_spec);
  io::read_value(in, l.file_names);
  if (v >= 9) io::read_value(in, l.device_name);

  // The source is open again before the timing, which depends on its frame count.
  const std::int32_t stored_kind = l.kind;
  // One record leads to exactly one loader call: restore_shared_memory when the block's bytes are
  // in the record, reopen otherwise.
  bool restored = false;
  if constexpr (is_packed<In>) {
    // A packed record of version 5 goes straight on to the start frame here. Without the version
    // test, that number would be taken for the beginning of the byte vector.
    if (v >= 6 && l.kind == track_info::st_shmem) {
      sources.restore_shared_memory(l, in.read_byte_vector());
      restored = true;
    }
  }
  if (!restored) sources.reopen(l);

  io::read_value(in, l.start_frame);
  // The setter applies a lower limit that depends on the frame count: a stored 0 on a layer of 3
  // frames becomes 1/3, the scale at which one frame is left.
  l.set_length_scale(read_finite(in));
  l.in_fraction = read_finite(in);
  l.out_fraction = read_finite(in);
  io::read_value(in, l.name);
  const auto position = io::read_as<point>(in);
  l.position_x = position.x;
  l.position_y = position.y;
  // The range is checked on the integer before the cast, so an outside number becomes 0 and never
  // an enum value beyond the range.
  l.alpha_mode = static_cast<img::alpha_type>(in_range(io::read_as<std::int32_t>(in), 0, 3, 0));
  l.blend_mode = static_cast<img::blend_type>(in_range(io::read_as<std::int32_t>(in), 0, 4, 0));
  l.depth_mode =
      static_cast<img::depth_blend_type>(in_range(io::read_as<std::int32_t>(in), 0, 2, 0));
  io::read_value(in, l.visible);
  l.opacity = percent(io::read_as<std::int32_t>(in));
  io::read_value(in, l.invert_color);
  io::read_value(in, l.invert_alpha);
  io::read_value(in, l.invert_depth);
  io::read_value(in, l.alpha_source_id);
  // The fallback is 3 and not 0, for the second channel too: a stored 9 or -1 becomes 3.
  l.alpha_source_channel = in_range(io::read_as<std::int32_t>(in), 0, 7, 3);
  l.alpha_source_range = v >= 21 ? in_range(io::read_as<std::int32_t>(in), 0, 3, 0) : 0;
  io::read_value(in, l.alpha_source_invert);
  io::read_value(in, l.alpha_source_stretch);
  l.alpha_source_mode = in_range(io::read_as<std::int32_t>(in), 0, 2, 0);
  l.alpha_source_channel2 = in_range(io::read_as<std::int32_t>(in), 0, 7, 3);
  img::read_value(in, l.transfer);
  l.rebuild_transfers();
  io::read_value(in, l.auto_update);
  io::read_value(in, l.caching_disabled);
  l.set_aspect(read_finite(in));
  l.set_scale_x(io::read_as<std::int32_t>(in));
  // Versions 0 and 1 stored a single scale. scale_x is taken after its setter has limited it, so
  // the two calls must keep this order: a stored 50 gives 50 by 50, and a stored 0 gives 1 by 1.
  l.set_scale_y(v >= 2 ? io::read_as<std::int32_t>(in) : l.scale_x);
  l.flip_x = v >= 1 ? io::read_as<bool>(in) : false;
  l.flip_y = v >= 1 ? io::read_as<bool>(in) : false;
  l.border = v >= 3 ? io::read_as<bool>(in) : false;
  if (v >= 3)
    lib::read_value(in, l.border_color);
  else
    l.border_color = {255, 58, 107, 139};
  // Applies to stored and default colors alike: a stored alpha of 0 still gives an opaque border.
  l.border_color.a = 255;
  if (v >= 4) {
    io::read_value(in, l.crop_enabled);
    const auto center = io::read_as<point>(in);
    const auto size = io::read_as<point>(in);
    l.crop_x = center.x;
    l.crop_y = center.y;
    l.crop_width = at_least_0(size.x);
    l.crop_height = at_least_0(size.y);
  } else {
    // Records before version 4 get a crop that is off and spans the whole layer, for example 64 by
    // 48 at the origin, using the size the layer has after its source was reopened.
    l.crop_enabled = false;
    l.crop_x = l.crop_y = 0;
    l.crop_width = l.width;
    l.crop_height = l.height;
  }

  // The linked flags and the uniform scale are not stored but worked out from the values, so these
  // calls must follow the transfer and both scales. A scale of 50 by 75 gives a uniform_scale of
  // false, 50 by 50 gives true.
  l.update_lift_linked();
  l.update_gamma_linked();
  l.update_gain_linked();
  l.update_exposure_linked();
  l.update_brightness_linked();
  l.update_contrast_linked();
  l.update_hue_linked();
  l.update_saturation_linked();
  l.update_uniform_scale();

  if constexpr (is_packed<In>) {
    // Uses stored_kind because a failed reopen may have set l.kind to 0 while the content is still
    // in the stream. Skipping it would make the text below read from picture bytes.
    read_memory_content(in, stored_kind, l);
  } else if (holds_memory_content(l.kind)) {
    l.kind = track_info::st_none;  // the text form cannot carry the content
  }
  // The loader may have set the count from the source.
  check_frame_count(l.source_frame_count);
  // resize leaves the states of frames that the layer already had; added frames start as
  // fs_unknown.
  l.frame_states.resize(static_cast<std::size_t>(l.source_frame_count), track_info::fs_unknown);

  if (v >= 8) {
    io::read_value(in, l.layer_text);
    read_value(in, l.layer_text_attr);
  }
  if (v >= 10) {
    read_value(in, l.primary_key);
    read_value(in, l.secondary_key);
  }
  if (v >= 11) {
    l.fade_in_frames = at_least_0(io::read_as<std::int32_t>(in));
    l.fade_out_frames = at_least_0(io::read_as<std::int32_t>(in));
    io::read_value(in, l.reserved);
  }
  if (v >= 12) {
    img::read_value(in, l.image_layer);
    io::read_value(in, l.image_layers);
  }
  if (v >= 13) {
    io::read_value(in, l.version);
    io::read_value(in, l.versions);
  }
  // An outside view falls back to 2, and the channel view below to 9, which are tv_both and
  // view_rgb; 0 would be a different view in both cases.
  if (v >= 14)
    l.target_view = static_cast<target_view_type>(in_range(io::read_as<std::int32_t>(in), 0, 4, 2));
  if (v >= 15) io::read_value(in, l.safe_area);
  if (v >= 16)
    l.layer_view = static_cast<vkr::view_type>(in_range(io::read_as<std::int32_t>(in), 0, 12, 9));
  if (v >= 17) {
    // 5 is the last value accepted; 6 falls back to 2.
    l.r3d_resolution = in_range(io::read_as<std::int32_t>(in), 0, 5, 2);
    read_value(in, l.r3d_settings);
  }
  if (v >= 18) io::read_value(in, l.group_id);
  if (v >= 19) {
    io::read_value(in, l.audible);
    l.volume = percent(io::read_as<std::int32_t>(in));
  }
  if (v >= 20) io::read_value(in, l.original_name);
  io::end_object(in);
}

}  // namespace

// Packed records hold no names, so an empty one is passed.
void write_track_info(io::archive_writer& out, const track_info& layer) {
  write_record(out, layer, {});
}

void write_track_info_xml(io::xml_archive_writer& out, const track_info& layer,
                          std::string_view name) {
  write_record(out, layer, name);
}

// The reader must stand at the start of the record; an archive header, if there is one, is for the
// caller to read first.
void read_track_info(io::archive_reader& in, track_info& layer, const layer_sources& sources) {
  read_record(in, layer, sources);
}

void read_track_info_xml(io::xml_archive_reader& in, track_info& layer,
                         const layer_sources& sources) {
  read_record(in, layer, sources);
}
