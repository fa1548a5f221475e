// What the fake vendor libraries and their tests share: the options a fake reads from the
// file path it is asked to open ("clip,w=64,h=48,frames=5"), and the samples it generates.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fake_kit {

// The number after ",key=" in path, or fallback.
inline double option(const char* path, const char* key, double fallback) {
  const std::string needle = std::string(",") + key + "=";
  const char* at = std::strstr(path, needle.c_str());
  return at ? std::strtod(at + needle.size(), nullptr) : fallback;
}

// 16-bit sample of plane p (0 R, 1 G, 2 B) at (x, y) of a decoded R3D frame. The first
// pixel holds the extremes, so that every clip shows what 65535 and 0 become.
inline std::uint16_t r3d_sample(int p, int x, int y, int frame, int track) {
  if (x == 0 && y == 0) return p == 0 ? 65535 : p == 1 ? 0 : 32768;
  const std::uint32_t h =
      static_cast<std::uint32_t>(x * 4099 + y * 7919 + frame * 131 + p * 21841 + track * 1777) *
      2654435761u;
  return static_cast<std::uint16_t>(h >> 16);
}

// Sample c (in the order stored in the file) of cine image row y (top first), below limit.
inline std::uint32_t cine_sample(int x, int y, int c, int image, std::uint32_t limit) {
  return static_cast<std::uint32_t>(x * 37 + y * 101 + c * 59 + image * 13) % limit;
}

}  // namespace fake_kit
