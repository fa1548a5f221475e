// The one installed display conversion.
#include "foundation/display_conversion.h"

#include <stdexcept>

namespace img {
namespace {

// Written once at start-up before other threads run, read-only afterwards.
display_conversion& slot() {
  static display_conversion conversion;
  return conversion;
}

}  // namespace

void install_display_conversion(display_conversion conversion) { slot() = std::move(conversion); }

const display_conversion& installed_display_conversion() {
  const auto& c = slot();
  if (!c.apply_transfer || !c.convert_with_transfer || !c.convert_to_float_with_transfer)
    throw std::logic_error("no display conversion installed");
  return c;
}

}  // namespace img
