// EXR header attributes as the texts that the metadata map and viewer show.
#pragma once

#include <OpenEXR/ImfForward.h>

#include <string>

namespace img {

// The text of one attribute's typed value; unknown types give "[type NAME]".
// Never throws except for lack of memory.
std::string exr_attribute_text(const Imf::Attribute& attribute);

}  // namespace img
