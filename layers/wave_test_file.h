// A small PCM WAV writer for the layer tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "formats/test_files.h"

namespace layer_testing {

// A PCM WAV file of 16-bit samples.
inline void write_wave(const std::string& path, int rate, int channels, int frames) {
  // Two bytes per sample: 100 stereo frames give 400 bytes of data and a file of 444.
  const std::uint32_t data = static_cast<std::uint32_t>(frames * channels * 2);
  std::vector<std::uint8_t> b(44 + data);
  std::memcpy(&b[0], "RIFF", 4);
  // The RIFF size leaves out its own eight-byte chunk head, hence 36 and not 44.
  img::testing::put_le32(b, 4, 36 + data);
  std::memcpy(&b[8], "WAVEfmt ", 8);
  img::testing::put_le32(b, 16, 16);
  // Format tag 1 is plain PCM, which goes with the 16-byte format chunk.
  img::testing::put_le16(b, 20, 1);
  img::testing::put_le16(b, 22, static_cast<unsigned>(channels));
  img::testing::put_le32(b, 24, static_cast<std::uint32_t>(rate));
  img::testing::put_le32(b, 28, static_cast<std::uint32_t>(rate * channels * 2));
  img::testing::put_le16(b, 32, static_cast<unsigned>(channels * 2));
  img::testing::put_le16(b, 34, 16);
  std::memcpy(&b[36], "data", 4);
  img::testing::put_le32(b, 40, data);
  // The pattern repeats after 256 bytes, so a read from a slightly wrong offset gives different
  // bytes.
  for (std::uint32_t i = 0; i < data; ++i) b[44 + i] = static_cast<std::uint8_t>(i * 7);
  img::testing::write_bytes(path, b);
}

}  // namespace layer_testing
