// Channel views: rewrite a picture in place so that the ordinary display path shows one channel
// as grey, one channel alone, the picture without one channel, alpha, depth or luminance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/image.h"

namespace vkr {

// The viewer's channel display modes, kept by the player state and per layer; 9 shows
// everything and changes nothing.
enum view_type : int {
  view_b_grayscale = 0,  // blue as grey
  view_b_color = 1,      // blue alone
  view_b_hidden = 2,     // all but blue
  view_g_grayscale = 3,
  view_g_color = 4,
  view_g_hidden = 5,
  view_r_grayscale = 6,
  view_r_color = 7,
  view_r_hidden = 8,
  view_rgb = 9,
  view_alpha = 10,  // alpha as grey
  view_luma = 11,   // luminance as grey
  view_depth = 12,  // depth as grey
};

}  // namespace vkr

namespace img {

class transfer;

// Applies the mode: packed rules when plane 0 holds 32-bit words, planar rules otherwise.
// Mode 9 and modes outside 0..12 change nothing.
void apply_channel_view(image& picture, int mode);

// Planes 0, 1, 2 are blue, green and red, 3 alpha, 4 depth, whatever their letters; a step runs
// only when the planes it names are present. A copied plane takes its source's depth along.
void apply_channel_view_planar(image& picture, int mode);
// Plane 0 holds 10-bit codes (red bits 22-31, green 12-21, blue 2-11), plane 1 alpha and plane 2
// depth. Rewritten words are native ("U" becomes "u").
void apply_channel_view_packed(image& picture, int mode);

// The packed operations behind the modes; they do nothing unless plane 0 holds 32-bit words.
// Every word of plane 0 becomes word & mask.
void mask_packed_words(image& picture, std::uint32_t mask);
// Every word becomes the code of one field (0 blue, 1 green, 2 red) times 0x401004: a grey word.
void packed_field_to_grey(image& picture, int field);
// Replaces the picture by an 8-bit "BGR" grey picture of one plane (black when it is absent),
// keeping size and attributes. A 16-bit plane is turned into bytes through the half table.
void plane_to_grey_image(image& picture, int plane);
// Every word becomes the log code of the pixel's display luminance, as grey; other planes stay.
// Converts through the installed display conversion with a transfer from the installed maker.
void packed_luma_view(image& picture);

// Makes the neutral colour transfer that the packed luminance view converts with; the colour
// library installs it at start-up beside the display conversion, before other threads exist.
void install_default_transfer(std::function<std::shared_ptr<const transfer>()> make);

}  // namespace img
