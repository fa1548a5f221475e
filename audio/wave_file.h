// WAV files: RIFF with PCM data, read whole into a sound track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/wave_context.h"

// What a WAV file holds: its PCM layout and the bytes of its "data" chunk.
struct wave_track {
  wave_format format;
  std::vector<std::uint8_t> samples;
};

// Reads a PCM WAV file (format tag 1, or extensible with the PCM sub-format) of 8,
// 16, 24 or 32 bits. Throws io::open_error when the file cannot be opened,
// io::eof_error when a header, the format or the data is cut short (a size past
// the end of the file included, found before anything is allocated for it),
// io::invalid_signature for a file that is no RIFF WAVE, and io::invalid_format for
// another format or a layout that holds no sound (no channels, a rate of 0 or past
// int32, other sample sizes).
wave_track read_wave_file(const std::string& path);
// A complete context of the file's track (empty when memory runs out); throws as
// read_wave_file.
wave_context_ptr open_wave_layer(const std::string& path);
