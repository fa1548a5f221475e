// Display conversion of decoded images through a layer's colour transfer.
// The colour library implements it; the layers below it (channel views, the
// image formats' read_display and read_float) call it through this hook,
// which the colour library installs at start-up.
#pragma once

#include <functional>

namespace img {

struct image;
struct float_image;
class transfer;

struct display_conversion {
  // Converts an image into its display form in place.
  std::function<void(image&, const transfer&)> apply_transfer;
  // Makes dst the display picture of src under the transfer; src is unchanged.
  std::function<void(image& dst, const image& src, const transfer&)> convert_with_transfer;
  // Fills the float image from src through the transfer.
  std::function<void(float_image& dst, const image& src, const transfer&, bool linear)>
      convert_to_float_with_transfer;
};

// Installs the conversion; called once at start-up, before other threads exist.
void install_display_conversion(display_conversion conversion);

// The installed conversion; throws std::logic_error when none is installed.
const display_conversion& installed_display_conversion();

}  // namespace img
