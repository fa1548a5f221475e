// Colours and numbers as plain clipboard text: a colour is "r g b" in decimal.
#pragma once

#include "foundation/color.h"

bool clipboard_get_color(lib::color& color);
void clipboard_set_color(const lib::color& color);
bool clipboard_has_color();
// Stores the converted value whenever the clipboard has text, even when the answer is false.
bool clipboard_get_number(double& value);
bool clipboard_has_number();
