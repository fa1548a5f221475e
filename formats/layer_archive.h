// Stored form of img::layer (the chosen layer of a multi-layer image file) in
// both archives: class version 0, kind, index and name.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/format.h"
#include "foundation/archive_values.h"

namespace img {

inline constexpr std::int32_t layer_class_version = 0;

// Members "kind", "index", "name" in the text form.
template <io::archive_out Out>
void write_value(Out& out, const layer& value, std::string_view name = {});
// A kind outside 0..2 reads as 0 (the whole image); a newer class version
// throws io::invalid_version.
template <io::archive_in In>
void read_value(In& in, layer& value);

}  // namespace img
