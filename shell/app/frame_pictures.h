// The pictures that the save, mail and copy commands hand on: the selected layer's
// frame at the displayed frame, read at its own size, and picture files written whole.
#pragma once

#include <string>

#include "foundation/image.h"
#include "platform/clipboard.h"
#include "state/state.h"

struct track_info;

namespace vkr::app {

// The file of the one selected layer at the displayed frame; empty when no single layer
// is selected or its source has no file there (a movie's frame is its movie file).
std::string selected_frame_path(const vkr::state& s);

// The one selected layer's picture at the displayed frame at its own size, as the viewer
// shows that layer alone (display_picture): a still or sequence frame read from its file,
// a movie frame decoded, a clipboard picture. False, with the reason in why, when there is
// none.
bool selected_layer_frame(const vkr::state& s, img::image& picture, std::string& why);

// Source frame s of the layer at its own size, the same way.
bool layer_source_frame(const track_info& layer, std::int32_t s, img::image& picture,
                        std::string& why);

// The layer's decoded frame (8-bit, half-float or packed samples) as the viewer converts
// that layer's samples for display: through its transfer, which holds its colour space,
// look-up table and colour correction; not its channel view or keys. The result is 8-bit
// "BGR", or "BGRA" when the frame has alpha, which every picture writer takes.
void display_picture(const track_info& layer, const img::image& frame, img::image& picture);

// The layer as a Read node of a node-based compositing script ("file", "first", "last"):
// a sequence's file with its frame digits as "%0Nd" and the numbers of its first and last
// files, another file with frames 1 to its frame count. Empty for a layer without a file.
std::string read_node_text(const track_info& layer);

// The layer's colour correction as text, one control a line under the names the
// composition file stores it by, with its stored integers; a control of three channels
// lists them blue, green, red as they are stored. The look-up table goes by its name.
std::string color_correction_text(const track_info& layer);

// A clipboard picture as a new still layer of one second; false for an empty picture.
bool add_picture_layer(vkr::state& s, const platform::clipboard_picture& picture);

// Writes the picture in the format of the path's extension. The file is written beside
// the target first and renamed over it, so a failure leaves an old file whole. False,
// with the reason in why.
bool write_picture_file(const img::image& picture, const std::string& path, std::string& why);

}  // namespace vkr::app
