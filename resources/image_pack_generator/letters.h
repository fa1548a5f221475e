// Stroke letters and digits for pictures that carry a mark (channel buttons,
// the logo): no font is involved, so every picture draws the same everywhere.
#pragma once

#include "resources/image_pack_generator/raster.h"

namespace pack {

// Width of a character in units of an eighth of its height.
double letter_width(char c);

// Adds the strokes of one of "ABEGKLORVZ46" to region: top-left corner of its
// box at (x, y), k pixels an eighth of the height, strokes of width stroke.
void add_letter(shape& region, char c, double x, double y, double k, double stroke);

}  // namespace pack
