// Test helpers of the codec formats: fixtures made and decoded by ImageMagick
// (convert-im6.q16), so that our readers are compared with another decoder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "formats/test_files.h"
#include "foundation/image.h"

namespace img::testing {

// Runs convert-im6.q16 with the arguments; false when it fails or is missing.
inline bool magick(const std::string& arguments) {
  const std::string command = "convert-im6.q16 " + arguments + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Writes raw interleaved samples (layout "rgb", "rgba", "gray", ...) of the
// given depth and converts them into target with the extra options.
inline bool magick_from_raw(const temp_dir& dir, const std::vector<std::uint8_t>& samples,
                            const char* layout, int width, int height, int depth,
                            const std::string& options, const std::string& target) {
  const std::string raw = dir.file("source.raw");
  write_bytes(raw, samples);
  return magick("-size " + std::to_string(width) + "x" + std::to_string(height) + " -depth " +
                std::to_string(depth) + " " + layout + ":" + raw + " " + options + " " + target);
}

// ImageMagick's decode of file as raw interleaved samples of the layout.
inline std::vector<std::uint8_t> magick_decode(const temp_dir& dir, const std::string& file,
                                               const char* layout, int depth = 8,
                                               const std::string& options = "") {
  const std::string raw = dir.file("decoded.raw");
  std::remove(raw.c_str());
  if (!magick(file + " " + options + " -depth " + std::to_string(depth) + " " + layout + ":" + raw))
    return {};
  return read_bytes(raw);
}

// Interleaves the planes of an 8-bit image in the order given (plane indices).
inline std::vector<std::uint8_t> interleave(const image& picture, std::vector<int> planes) {
  std::vector<std::uint8_t> out;
  const std::size_t n = std::size_t(picture.width) * std::size_t(picture.height);
  out.reserve(n * planes.size());
  for (std::size_t i = 0; i < n; ++i)
    for (int p : planes) out.push_back(picture.planes[p][i]);
  return out;
}

// The largest difference between two sample vectors of equal length; 256 when
// the lengths differ.
inline int max_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

}  // namespace img::testing
