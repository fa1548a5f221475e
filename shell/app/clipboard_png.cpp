// PNG pictures from the clipboard.
#include "shell/app/clipboard_png.h"

#include <exception>
#include <utility>

#include "formats/png_bytes.h"

namespace vkr::app {

bool decode_clipboard_png(const std::vector<std::uint8_t>& bytes,
                          platform::clipboard_picture& picture) {
  // Decoded into a local image and moved to the caller only at the end, so a throwing reader
  // leaves picture as it was.
  img::image read;
  try {
    img::read_png_bytes(read, bytes.data(), bytes.size(), "clipboard.png");
  } catch (const std::exception&) {
    return false;  // the clipboard's other pictures are tried then
  }
  platform::clipboard_picture out;
  out.width = read.width;
  out.height = read.height;
  // A zero second channel marks grey: plane 0 then serves as blue, green and red, while c = 3
  // still reads plane 3. Grey with alpha takes planes 0, 0, 0, 3.
  const bool grey = read.channels[1] == 0;
  out.channels = read.channels[3] != 0 ? 4 : 3;
  for (int c = 0; c < out.channels; ++c) {
    const img::plane_data& from = read.planes[grey && c < 3 ? 0 : c];
    out.planes[c].assign(from.begin(), from.end());
  }
  picture = std::move(out);
  return true;
}

void install_clipboard_png_reader() {
  platform::install_clipboard_png_decoder(&decode_clipboard_png);
}

}  // namespace vkr::app
