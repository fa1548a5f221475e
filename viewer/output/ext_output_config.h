// The external output's configuration record, its device and keying kinds, and the video
// modes each device accepts.
#pragma once

#include <cstdint>

namespace vkr::output {

enum ext_device_type : std::int32_t {
  ext_device_none = 0,
  ext_device_decklink = 1,
  ext_device_firewire = 2,  // a DV device
  ext_device_vtoaster = 3,  // the NewTek card
  ext_device_bluefish = 4,
  ext_device_secondary = 5,  // the second monitor
  ext_device_tertiary = 6,   // the third monitor
  ext_device_aja_dshow = 7,
};

enum ext_alpha_type : std::int32_t {
  ext_alpha_none = 0,
  ext_alpha_internal = 1,
  ext_alpha_external = 2,
};

// The defaults of the settings ext_device and ext_alpha.
inline constexpr std::int32_t default_ext_device = ext_device_decklink;
inline constexpr std::int32_t default_ext_alpha = ext_alpha_none;

// Interface text keys: "ext_device_decklink" ... ("opt_ext_generic" for an unknown
// device), "ext_alpha_none", "ext_alpha_internal", "ext_alpha_external".
const char* ext_device_text_key(std::int32_t type);
const char* ext_alpha_text_key(std::int32_t alpha);

// Five int32 in this order. All zero is "no output".
struct ext_output_config {
  std::int32_t type = 0;
  std::int32_t alpha = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rate = 0;  // frames a second x 100: 2997 is 29.97

  // What the device would accept of this request: size, rate and keying, without
  // touching a device. Unknown types stay as they are.
  void fit();
  // Fits and starts the device of type on the process's outputs (ext_output.h); the
  // record becomes what was started.
  bool start();
  // start; on success this becomes the running configuration, on failure the running
  // configuration is zeroed.
  bool open();

  friend bool operator==(const ext_output_config&, const ext_output_config&) = default;
};

// The device tables, by the requested height (and width where the device cares). Where a
// device offers several rates, the first listed rate not below the requested one is taken,
// and the largest for a rate above them all.
void fit_decklink_mode(ext_output_config& config);  // keying kept
void fit_aja_mode(ext_output_config& config);       // keying kept
void fit_dv_mode(ext_output_config& config);        // no keying
// No keying; answers the card's channel mode (0 for 480 rows, 1 for 576, 2 for 486).
std::int32_t fit_rtme_mode(ext_output_config& config);
// No keying; answers the card's video mode number.
std::int32_t fit_bluefish_mode(ext_output_config& config);

}  // namespace vkr::output
