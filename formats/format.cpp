// The base behaviours of the format interface: no layers, display and float
// reads through the colour library's hook, float writes through an 8-bit picture.
#include "formats/format.h"

#include "foundation/display_conversion.h"
#include "foundation/float_image.h"
#include "foundation/image.h"

namespace img {

void format::list_layers(const char*, std::vector<layer>& layers) const { layers.clear(); }

void format::read_display(image& out, const char* path, const layer& selection,
                          const transfer& transfer, image* scratch) const {
  const display_conversion& conversion = installed_display_conversion();
  if (!scratch) {
    read(out, path, selection);
    if (out.bits[0] == 8) {
      conversion.apply_transfer(out, transfer);
    } else {
      image converted;
      conversion.convert_with_transfer(converted, out, transfer);
      swap(out, converted);
    }
    return;
  }
  // The scratch image lends its storage to the read; the output's old content
  // ends up there when the picture is converted in place.
  read(*scratch, path, selection);
  if (scratch->bits[0] == 8) {
    conversion.apply_transfer(*scratch, transfer);
    swap(*scratch, out);
  } else {
    conversion.convert_with_transfer(out, *scratch, transfer);
  }
}

bool format::prefers_float() const { return false; }

void format::read_float(float_image& out, const char* path, const layer& selection,
                        const transfer& transfer, bool linear, image* scratch) const {
  const display_conversion& conversion = installed_display_conversion();
  image temporary;
  image& picture = scratch ? *scratch : temporary;
  read(picture, path, selection);
  conversion.convert_to_float_with_transfer(out, picture, transfer, linear);
}

void format::write_stream(const image&, std::FILE*, const char* name, const export_options&) const {
  write_unsupported(name);
}

void format::write_float(const float_image& picture, const char* path,
                         const export_options& options) const {
  image bytes;
  picture.to_image(bytes, true);
  write(bytes, path, options);
}

}  // namespace img
