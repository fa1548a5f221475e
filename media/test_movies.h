// Test fixtures for the movie tests: small movies made at run time by the ffmpeg
// program from frames that carry their index as a pattern, and sound of known
// bytes. Header-only, for the media and sources tests.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/image.h"

extern char** environ;

namespace vkr::media::test {

namespace fs = std::filesystem;

inline const fs::path& fixture_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vkr_movies_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  static struct remover {
    ~remover() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_at_exit;
  return dir;
}

// Runs a program with an argument vector (no shell); its exit status, -1 when
// it could not run.
inline int run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pattern of frame `index`: the top half holds eight columns, white where
// bit c of the index is set (bit 0 at the left); the bottom half a gradient that
// differs per channel and moves with the index.
inline void pattern_pixel(int index, int x, int y, int width, int height, std::uint8_t bgr[3]) {
  if (y < height / 2) {
    const int bit = x * 8 / width;
    const std::uint8_t v = (index >> bit) & 1 ? 255 : 0;
    bgr[0] = bgr[1] = bgr[2] = v;
    return;
  }
  bgr[0] = static_cast<std::uint8_t>(x * 7 + index * 3);
  bgr[1] = static_cast<std::uint8_t>(y * 11);
  bgr[2] = static_cast<std::uint8_t>((x + y * 3) * 5);
}

// The index read back from a decoded picture, by the centre of each column's
// upper band; tolerant of lossy coding.
inline int pattern_index(const img::image& picture) {
  int index = 0;
  const int y = picture.height / 4;
  for (int bit = 0; bit < 8; ++bit) {
    const int x = (2 * bit + 1) * picture.width / 16;
    if (picture.planes[1][static_cast<std::size_t>(y) * picture.width + x] > 128) index |= 1 << bit;
  }
  return index;
}

// Whether every pixel of the picture equals frame index's pattern exactly.
inline bool pattern_exact(const img::image& picture, int index) {
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      std::uint8_t bgr[3];
      pattern_pixel(index, x, y, picture.width, picture.height, bgr);
      const std::size_t i = static_cast<std::size_t>(y) * picture.width + x;
      for (int p = 0; p < 3; ++p)
        if (picture.planes[p][i] != bgr[p]) return false;
    }
  return true;
}

// Sound bytes of known content: frames of 16-bit samples, every channel its own
// sequence.
inline std::vector<std::uint8_t> pattern_sound(int frames, int channels) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const auto v = static_cast<std::uint16_t>(i * 977 + c * 30011 + (i * i) % 251);
      bytes.push_back(static_cast<std::uint8_t>(v));
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  return bytes;
}

inline void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct movie_recipe {
  int frames = 8;
  int width = 64;
  int height = 48;
  int rate = 25;
  std::string exact_rate;          // in place of rate when set: "30000/1001"
  std::vector<std::string> video;  // ffmpeg's output options for the picture
  // Sound of pattern_sound(sound_frames, channels) at sound_rate, 16-bit; none when 0.
  int sound_frames = 0;
  int sound_rate = 48000;
  int channels = 2;
  std::vector<std::string> audio;  // ffmpeg's output options for the sound
};

// Makes the movie once per test program (name gives its container by its
// extension); the path, empty when the ffmpeg program failed.
inline std::string make_movie(const std::string& name, const movie_recipe& recipe) {
  const fs::path out = fixture_dir() / name;
  if (fs::exists(out)) return out.string();
  const fs::path raw = fixture_dir() / (name + ".bgr");
  std::vector<std::uint8_t> frames;
  for (int f = 0; f < recipe.frames; ++f)
    for (int y = 0; y < recipe.height; ++y)
      for (int x = 0; x < recipe.width; ++x) {
        std::uint8_t bgr[3];
        pattern_pixel(f, x, y, recipe.width, recipe.height, bgr);
        frames.insert(frames.end(), bgr, bgr + 3);
      }
  write_file(raw, frames);
  std::vector<std::string> args = {
      "ffmpeg",
      "-v",
      "error",
      "-nostdin",
      "-y",
      "-f",
      "rawvideo",
      "-pix_fmt",
      "bgr24",
      "-s",
      std::to_string(recipe.width) + "x" + std::to_string(recipe.height),
      "-r",
      recipe.exact_rate.empty() ? std::to_string(recipe.rate) : recipe.exact_rate,
      "-i",
      raw.string()};
  if (recipe.sound_frames > 0) {
    const fs::path pcm = fixture_dir() / (name + ".pcm");
    write_file(pcm, pattern_sound(recipe.sound_frames, recipe.channels));
    args.insert(args.end(), {"-f", "s16le", "-ar", std::to_string(recipe.sound_rate), "-ac",
                             std::to_string(recipe.channels), "-i", pcm.string()});
  }
  args.insert(args.end(), {"-map", "0:v"});
  if (recipe.sound_frames > 0) args.insert(args.end(), {"-map", "1:a"});
  args.insert(args.end(), recipe.video.begin(), recipe.video.end());
  args.insert(args.end(), recipe.audio.begin(), recipe.audio.end());
  args.push_back(out.string());
  if (run_program(args) != 0) return {};
  return out.string();
}

// The fixtures the movie tests share.
inline constexpr int sound_frames = 15360;  // 0.32 s at 48 kHz, the length of 8 frames at 25 fps
// Uncompressed 24-bit frames and 16-bit stereo PCM.
inline std::string avi_raw() {
  movie_recipe s;
  s.video = {"-c:v", "rawvideo", "-pix_fmt", "bgr24"};
  s.sound_frames = sound_frames;
  s.audio = {"-c:a", "pcm_s16le"};
  return make_movie("raw.avi", s);
}
// Lossless FFV1 frames, no sound.
inline std::string avi_ffv1() {
  movie_recipe s;
  s.video = {"-c:v", "ffv1", "-pix_fmt", "bgr0"};
  return make_movie("ffv1.avi", s);
}
// H.264 with B-frames in groups of 8 pictures: 24 frames, key frames at 0, 8, 16.
inline std::vector<std::string> h264_options() {
  return {"-c:v",         "libx264",
          "-preset",      "veryfast",
          "-pix_fmt",     "yuv420p",
          "-crf",         "10",
          "-x264-params", "bframes=2:b-pyramid=0:keyint=8:min-keyint=8:scenecut=0",
          "-threads",     "1"};
}
inline std::string mp4_h264() {
  movie_recipe s;
  s.frames = 24;
  s.video = h264_options();
  return make_movie("h264.mp4", s);
}
// The same pictures in a MOV with mono 16-bit PCM.
inline std::string mov_h264() {
  movie_recipe s;
  s.frames = 24;
  s.video = h264_options();
  s.sound_frames = 24 * 1920;
  s.channels = 1;
  s.audio = {"-c:a", "pcm_s16le"};
  return make_movie("h264.mov", s);
}

// A small uncompressed MOV of 16 x 16 pictures whose track header and sample
// entry claim width x height instead: its few hundred bytes a frame cannot fill
// the picture it announces.
inline std::string mov_claiming(std::uint16_t width, std::uint16_t height) {
  movie_recipe s;
  s.width = s.height = 16;
  s.frames = 4;
  s.video = {"-c:v", "rawvideo", "-pix_fmt", "rgb24"};
  const std::string small = make_movie("claim_16x16.mov", s);
  if (small.empty()) return {};
  std::vector<std::uint8_t> bytes = read_file(small);
  const auto find = [&](const char* type) {
    const auto at = std::search(bytes.begin(), bytes.end(), type, type + 4);
    return at == bytes.end() ? std::size_t{0} : static_cast<std::size_t>(at - bytes.begin());
  };
  const auto put16 = [&](std::size_t at, std::uint32_t v) {
    bytes[at] = static_cast<std::uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(v);
  };
  const std::size_t tkhd = find("tkhd"), stsd = find("stsd");
  // Version 0 track header: width and height as 16.16 at 76 and 80 from the box's
  // start; the visual sample entry (past stsd's version and count) at 32 and 34.
  if (tkhd < 4 || stsd < 4 || bytes[tkhd + 4] != 0 || stsd + 48 > bytes.size()) return {};
  put16(tkhd - 4 + 76, width);
  put16(tkhd - 4 + 80, height);
  const std::size_t entry = stsd + 12;
  put16(entry + 32, width);
  put16(entry + 34, height);
  const fs::path out =
      fixture_dir() / ("claim_" + std::to_string(width) + "x" + std::to_string(height) + ".mov");
  write_file(out, bytes);
  return out.string();
}

// A copy of a file cut to n bytes, or with its first n bytes overwritten by
// garbage.
inline std::string cut_copy(const std::string& path, std::size_t n, const std::string& name) {
  std::vector<std::uint8_t> bytes = read_file(path);
  bytes.resize(std::min(bytes.size(), n));
  const fs::path out = fixture_dir() / name;
  write_file(out, bytes);
  return out.string();
}
inline std::string garbage_header_copy(const std::string& path, std::size_t n,
                                       const std::string& name) {
  std::vector<std::uint8_t> bytes = read_file(path);
  for (std::size_t i = 0; i < n && i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const fs::path out = fixture_dir() / name;
  write_file(out, bytes);
  return out.string();
}

}  // namespace vkr::media::test
