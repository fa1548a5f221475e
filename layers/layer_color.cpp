// A layer's colour correction: the setters, the two transfers derived for colour keys, the
// linked-channel flags and whether the source counts as sRGB-encoded.
#include "foundation/path.h"
#include "foundation/text.h"
#include "layers/track_info.h"

namespace {

// Channel -1 sets all three, 0..2 one; any other value changes nothing.
template <class Set>
bool for_channels(int c, Set set) {
  // The false answer lets set_channels skip the rebuild, so a bad channel number costs no held
  // pictures.
  if (c < -1 || c > 2) return false;
  // For -1 the loop runs 0 to 2; for c = 1 both bounds are 1 and set runs once.
  for (int i = c < 0 ? 0 : c; i <= (c < 0 ? 2 : c); ++i) set(i);
  return true;
}

template <class Get>
bool all_equal(Get get) {
  return get(0) == get(1) && get(1) == get(2);
}

}  // namespace

// Frames in the cache are stored before correction (only the 3-D table, which is part of
// their key, is applied before), so a colour change drops only the layer's own pictures.
void track_info::rebuild_transfers() {
  // Held pictures were made with the previous settings, so they go on every rebuild.
  release_images();
  // Both derived transfers are copied afresh from the layer's own, so anything set directly on
  // them is lost here. This one keeps the table and the colour space and switches the correction
  // off.
  keying_transfer = transfer;
  keying_transfer.set_cc_disabled(true);
  // The counterpart: it keeps the correction, including its on/off state, but has no table and
  // colour space 0.
  post_key_transfer = transfer;
  post_key_transfer.clear_lookup_table();
  post_key_transfer.set_color_space(0);
}

void track_info::set_color_space(std::int32_t s) {
  // The change comes first because rebuild_transfers copies from transfer; the other setters keep
  // the same order.
  transfer.set_color_space(s);
  rebuild_transfers();
}

void track_info::clear_lookup_table() {
  transfer.clear_lookup_table();
  rebuild_transfers();
  // The 3-D table is part of the cached frames' key, so states recorded under the previous table
  // no longer describe this layer's frames. The other colour setters leave the states alone.
  reset_frame_states();
}

void track_info::set_lookup_table(const std::string& table_name, const img::lookup_table& table) {
  transfer.set_lookup_table(table_name, table);
  rebuild_transfers();
  reset_frame_states();
}

void track_info::set_channels(int c, std::int32_t v,
                              void (img::transfer::*set)(int, std::int32_t)) {
  // The rebuild runs once after all chosen channels are set, not once per channel.
  if (for_channels(c, [&](int i) { (transfer.*set)(i, v); })) rebuild_transfers();
}

void track_info::set_exposure(int c, std::int32_t v) {
  set_channels(c, v, &img::transfer::set_exposure);
}
void track_info::set_gamma(int c, std::int32_t v) { set_channels(c, v, &img::transfer::set_gamma); }
void track_info::set_lift(int c, std::int32_t v) { set_channels(c, v, &img::transfer::set_lift); }
void track_info::set_gain(int c, std::int32_t v) { set_channels(c, v, &img::transfer::set_gain); }
void track_info::set_brightness(int c, std::int32_t v) {
  set_channels(c, v, &img::transfer::set_brightness);
}
void track_info::set_contrast(int c, std::int32_t v) {
  set_channels(c, v, &img::transfer::set_contrast);
}
void track_info::set_hue(int c, std::int32_t v) { set_channels(c, v, &img::transfer::set_hue); }
void track_info::set_saturation(int c, std::int32_t v) {
  set_channels(c, v, &img::transfer::set_saturation);
}

void track_info::set_cc_disabled(bool d) {
  transfer.set_cc_disabled(d);
  rebuild_transfers();
}

// Going through set_cc_disabled keeps the derived transfers in step with the flag.
void track_info::toggle_cc_disabled() { set_cc_disabled(!transfer.cc_disabled()); }

void track_info::set_soft_clip(std::int32_t v) {
  transfer.set_soft_clip(v);
  rebuild_transfers();
}

void track_info::set_temperature(std::int32_t k) {
  transfer.set_temperature(k);
  rebuild_transfers();
}

void track_info::update_lift_linked() {
  // The linked flags are computed only on request; the setters leave them as they are. After all
  // gains are 150 and channel 1 is set to 90, gain_linked turns false only when its update runs.
  lift_linked = all_equal([&](int c) { return transfer.lift(c); });
}
void track_info::update_gamma_linked() {
  gamma_linked = all_equal([&](int c) { return transfer.gamma(c); });
}
void track_info::update_gain_linked() {
  gain_linked = all_equal([&](int c) { return transfer.gain(c); });
}
void track_info::update_exposure_linked() {
  exposure_linked = all_equal([&](int c) { return transfer.exposure(c); });
}
void track_info::update_brightness_linked() {
  brightness_linked = all_equal([&](int c) { return transfer.brightness(c); });
}
void track_info::update_contrast_linked() {
  contrast_linked = all_equal([&](int c) { return transfer.contrast(c); });
}
void track_info::update_hue_linked() {
  hue_linked = all_equal([&](int c) { return transfer.hue(c); });
}
void track_info::update_saturation_linked() {
  saturation_linked = all_equal([&](int c) { return transfer.saturation(c); });
}

bool track_info::default_srgb() const {
  switch (kind) {
    case st_image:
    case st_sequence: {
      // Log and floating-point formats hold linear or log values, not sRGB.
      const std::string ext = to_lower(path_extension(frame_name(0)));
      // The whole extension is compared, dot included, after lowering: "shot.0001.DPX" matches
      // ".dpx", while ".tif" is not caught by ".ftif". A name without an extension matches nothing
      // and counts as sRGB.
      for (const char* linear : {".dpx", ".cin", ".exr", ".sxr", ".vrimg", ".hdr", ".ftif"})
        if (ext == linear) return false;
      return true;
    }
    case st_clipboard_image:
      // Without a picture, or with a first channel that is not 8 bits deep, the answer is false.
      return picture && picture->channels[0] != 0 && picture->bits[0] == 8;
    case st_r3d:
      return false;
    default:
      return true;
  }
}
