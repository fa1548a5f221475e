// A layer's colour correction as a stand-alone look-up table, and the text files
// (".cube", ".cms") through which such a table leaves the program.
#pragma once

#include <ostream>
#include <string>

#include "color/lookup_table.h"

namespace img {

class transfer;

// The table stage alone: the transfer's own table with its colour space folded into the
// sRGB-output flag, or a generated 1-D table of log codes to linear values.
lookup_table export_lookup_table(const transfer& t, bool default_srgb);

// The whole correction baked in; a 3-D result when hue or saturation is set (its values
// sRGB-encoded when encode is true).
lookup_table export_lookup_table_with_cc(const transfer& t, bool default_srgb, bool encode);

// Writes the 3-D table of the table (or else its 1-D table) in the ".cube" grammar that
// load_lookup_table reads back into the same values: 1024 lines per 1-D table, 4913 lines
// red fastest for a 3-D one. The unused fourth value of 3-D entries is not written.
// Throws std::invalid_argument when the table holds neither.
void write_lookup_table(std::ostream& out, const lookup_table& table);

// Writes a file whose extension carries the table's output flag, as the reader takes it:
// ".cube" for sRGB-encoded outputs, ".cms" for linear ones; any other extension, or the
// other one, throws io::invalid_format. A failed write throws io::write_error.
void save_lookup_table(const std::string& path, const lookup_table& table);

}  // namespace img
