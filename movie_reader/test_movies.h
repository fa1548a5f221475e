// Test support: a private folder for fixture files, test-pattern descriptions,
// the path of the real movhost program, and real movies made by the ffmpeg
// program (pictures carrying their index, timecode tracks, a tone).
#pragma once

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/test_movies.h"
#include "movie_reader/test_kits/test_pattern_movie.h"

namespace vkr::testing {

inline std::string movhost_program() { return VKR_MOVHOST; }

class fixture_folder {
 public:
  fixture_folder()
      : path_(std::filesystem::temp_directory_path() /
              ("vkr_movhost_" + std::to_string(std::random_device{}()) + "_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    std::filesystem::create_directories(path_);
  }
  ~fixture_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  fixture_folder(const fixture_folder&) = delete;
  fixture_folder& operator=(const fixture_folder&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& contents) const {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& contents) const {
    return write(name, std::string(contents.begin(), contents.end()));
  }
  // A test-pattern description of the given "key=value" lines.
  std::string pattern(const std::string& name, const std::string& lines) const {
    return write(name, std::string(test_pattern_signature) + "\n" + lines);
  }

 private:
  std::filesystem::path path_;
};

namespace movies {

namespace t = media::test;

// Lossless intra-coded pictures: every frame is its pattern exactly.
inline std::string mov_png() {
  t::movie_recipe r;
  r.video = {"-c:v", "png", "-pix_fmt", "rgb24"};
  return t::make_movie("png.mov", r);
}

// Two frames of 641x3 pixels of A=10 R=20 G=30 B=40, stored losslessly with alpha.
inline std::string mov_argb() {
  const std::string out = (t::fixture_dir() / "argb.mov").string();
  if (std::filesystem::exists(out)) return out;
  const auto raw = t::fixture_dir() / "argb.raw";
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 641 * 3 * 2; ++i) pixels.insert(pixels.end(), {10, 20, 30, 40});
  t::write_file(raw, pixels);
  if (t::run_program({"ffmpeg",     "-v",   "error", "-nostdin", "-y",   "-f", "rawvideo",
                      "-pix_fmt",   "argb", "-s",    "641x3",    "-r",   "25", "-i",
                      raw.string(), "-c:v", "png",   "-pix_fmt", "rgba", out}) != 0)
    return {};
  return out;
}

// Small pattern pictures with a timecode track starting at start.
inline std::string mov_timecode(const std::string& name, const std::string& rate, int frames,
                                const std::string& start) {
  t::movie_recipe r;
  r.frames = frames;
  r.width = 32;
  r.height = 16;
  r.exact_rate = rate;
  r.video = {"-c:v", "png", "-pix_fmt", "rgb24", "-timecode", start};
  return t::make_movie(name, r);
}

// A copy of a movie with flag bits added to the definition of every timecode
// track (the ffmpeg program writes only the drop-frame flag).
inline std::string with_timecode_flags(const std::string& path, std::uint8_t flags,
                                       const std::string& name) {
  std::vector<std::uint8_t> b = t::read_file(path);
  for (std::size_t p = 0; p + 36 <= b.size(); ++p)
    // "stsd", version and flags, entry count, the entry's size and type, six
    // reserved bytes, the data reference index, four reserved bytes: its flags.
    if (std::memcmp(&b[p], "stsd", 4) == 0 && std::memcmp(&b[p + 16], "tmcd", 4) == 0)
      b[p + 35] |= flags;
  const auto out = t::fixture_dir() / name;
  t::write_file(out, b);
  return out.string();
}

// A movie with two timecode tracks: 01:00:00:00 and 10:00:00:00 at 25 fps.
inline std::string mov_two_timecodes() {
  const std::string out = (t::fixture_dir() / "two_timecodes.mov").string();
  if (std::filesystem::exists(out)) return out;
  const std::string a = mov_timecode("tc_a.mov", "25", 4, "01:00:00:00");
  const std::string b = mov_timecode("tc_b.mov", "25", 4, "10:00:00:00");
  if (a.empty() || b.empty() ||
      t::run_program({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", a, "-i", b, "-map", "0:v",
                      "-map", "0:d", "-map", "1:d", "-c", "copy", out}) != 0)
    return {};
  return out;
}

// Ten seconds of a 441 Hz sine at 44.1 kHz, mono AAC, no picture.
inline constexpr int tone_frequency = 441;
inline std::string mov_tone() {
  const std::string out = (t::fixture_dir() / "tone.mov").string();
  if (std::filesystem::exists(out)) return out;
  if (t::run_program(
          {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
           "sine=frequency=" + std::to_string(tone_frequency) + ":sample_rate=44100:duration=10",
           "-ac", "1", "-c:a", "aac", out}) != 0)
    return {};
  return out;
}

// Two seconds of pictures whose sound, one second of the tone at 48 kHz in
// 16-bit PCM, starts half a second in.
inline std::string mov_late_sound() {
  const std::string out = (t::fixture_dir() / "late_sound.mov").string();
  if (std::filesystem::exists(out)) return out;
  if (t::run_program(
          {"ffmpeg",
           "-v",
           "error",
           "-nostdin",
           "-y",
           "-f",
           "lavfi",
           "-i",
           "testsrc=size=32x16:rate=25",
           "-itsoffset",
           "0.5",
           "-f",
           "lavfi",
           "-i",
           "sine=frequency=" + std::to_string(tone_frequency) + ":sample_rate=48000:duration=1",
           "-map",
           "0:v",
           "-map",
           "1:a",
           "-t",
           "2",
           "-c:v",
           "png",
           "-c:a",
           "pcm_s16le",
           out}) != 0)
    return {};
  return out;
}

}  // namespace movies

}  // namespace vkr::testing
