// Packed-archive form of the sound format, with its class version: the movie
// reader announces its sound in it and composition files keep it.
#pragma once

#include <cstdint>

#include "audio/wave_context.h"
#include "foundation/archive.h"

inline constexpr std::int32_t wave_format_class_version = 0;

// Three int32: samples per second, bits per sample, channels.
void write_wave_format(io::archive_writer& out, const wave_format& value);
// io::invalid_version for a version newer than this reader; the archive's
// errors for short data, which leave value unchanged.
void read_wave_format(io::archive_reader& in, wave_format& value);
