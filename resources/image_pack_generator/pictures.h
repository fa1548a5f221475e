// Every picture of the interface image pack, drawn by the generator at the
// exact size the interface places it.
#pragma once

#include "foundation/image_pack.h"

namespace pack {

// All pictures under their pack names (lower case, ".tga"), in a fixed order.
img::named_images interface_pictures();

}  // namespace pack
