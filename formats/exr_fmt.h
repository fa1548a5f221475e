// OpenEXR files: scan-line or tiled, single- or multi-part, read to 16-bit half
// planes with named layers; written as one-part half RGB(A) files.
#pragma once

#include <string>

#include "formats/format.h"

namespace img {

class exr_fmt final : public format {
 public:
  // One entry of kind 2 per layer of every part; "part:layer" in named parts.
  void list_layers(const char* path, std::vector<layer>& layers) const override;
  // Kind 2 reads one named layer; every other kind the first part's colour
  // (alpha in plane 3, "Z" in plane 4 when present).
  void read(image& out, const char* path, const layer& selection) const override;
  const char* name() const override { return "exr"; }
  // An 8-bit picture whose colour is sRGB-encoded; written as linear halves.
  void write(const image& picture, const char* path, const export_options& options) const override;
  bool prefers_float() const override { return true; }
  // Linear float values written as halves, unchanged.
  void write_float(const float_image& picture, const char* path,
                   const export_options& options) const override;
};

// The worker count of the library's decoder and encoder pool; the shell calls it
// once at start-up with the processor count, before any image is read.
void set_exr_thread_count(int count);

// The layer name of a channel: the text before its last '.'; plain R, G, B and A
// belong to the empty layer; any other name without '.' is a layer by itself.
std::string exr_layer_of_channel(const std::string& channel);

// The false colour of an unsigned sample: its low 24 bits dealt out in turn to
// red, green and blue, most significant bit first.
void exr_uint_to_colour(unsigned value, unsigned char& red, unsigned char& green,
                        unsigned char& blue);

}  // namespace img
