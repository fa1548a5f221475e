// The interface image pack: every picture of the interface (button states,
// icons, backgrounds, the logo) by its lower-case file name, read once at
// start-up from the pack built into the program.
//
// A pack is one zlib stream holding a packed archive: the header, a sequence
// size n, then n entries of a packed string (the name) and an image record
// (img::write_image; the record's class versions stand before the first one).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/binary_stream.h"
#include "foundation/image.h"

namespace img {

using named_images = std::vector<std::pair<std::string, image>>;

// Writes a pack of the entries, in order, into sink and finishes the zlib stream.
void write_image_pack(io::binary_writer& sink, const named_images& entries);

}  // namespace img

// Replaces the pack with the one read from source; a repeated name keeps its
// last image. A damaged pack (signature, version, sequence marker, truncated
// or corrupt zlib data, an invalid image record) throws the inflater's or the
// archive's io::exception and leaves the pack as it was.
void load_image_pack(io::binary_reader& source);

// The image of exactly that name (names are matched byte for byte), or null.
// The pointer stays valid until the process ends, also across a later
// load_image_pack. Read-only once start-up has loaded the pack.
const img::image* named_image(std::string_view name);
