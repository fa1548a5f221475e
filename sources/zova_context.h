// Reader of the player's own tiled movie format (".zova"): typed blocks with a
// 192-byte header, file texts, a chain of index blocks, and per frame a frame block of
// timecodes and texts, its picture in JPEG tiles and optionally its PCM sound.
// A small C-style interface: every operation answers a code, 0 for success.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/wave_context.h"
#include "foundation/plane_data.h"
#include "foundation/timecode.h"
#include "platform/files.h"

// Codes: 1-9 system errors (zova_error_from_errno); 10-27 header checks in the order
// of zova_check_header; 28 end of file inside a block; 29 the first block is not a
// header of at least 192 bytes; 30 no index; 31 a bad index block, an index chain
// that comes back to a block already read or overlaps itself; 32 no such frame (or no
// sound for it); 33 a block of the wrong type; 34 a tile failed to decode.
// A picture larger than the image record holds answers 7 (out of memory).
inline constexpr int zova_ok = 0;
inline constexpr std::size_t zova_header_bytes = 192;

// Header byte offsets (little-endian u32 unless noted).
namespace zova_field {
inline constexpr int magic = 0, version = 4, index_offset = 8 /* u64 */, frame_count = 16,
                     width = 24, height = 28, tile_width = 32, tile_height = 36, fields = 40,
                     audio = 56, sample_rate = 60, sample_bits = 64, channels = 68,
                     rate_numerator = 72, rate_denominator = 76;
}

// One opened file; complete after zova_open and unchanged until zova_close, so any
// number of threads may read frames and sound of it at once.
struct zova_load_context {
  std::string path;
  vkr::platform::file_handle file;  // held open from open to close
  // The first 192 header bytes, the frame count at 16 replaced by the index's.
  std::array<std::uint8_t, zova_header_bytes> header{};
  std::vector<std::string> texts;    // of the file metadata block
  std::vector<std::uint64_t> index;  // two a frame: video offset, audio offset
};

// The picture of one frame: three W x H byte planes, red, green, blue, rows top first.
struct zova_frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<img::plane_data, 3> planes;  // R, G, B
  std::vector<img::timecode> timecodes;   // in file order: main, second
  std::vector<std::string> texts;         // "name=value"
};

int zova_error_from_errno(int error);
// Checks the 192 header bytes; 0 or 10-27.
int zova_check_header(const std::uint8_t* header);
// Opens and checks the file and reads its whole index; null with the code on failure.
zova_load_context* zova_open(const std::string& path, int& code);
// Closes the file and frees the context; null is ignored.
void zova_close(zova_load_context* context);
std::uint8_t* zova_copy_header(std::uint8_t* destination, const zova_load_context* context);
const std::vector<std::string>& zova_metadata(const zova_load_context* context);
// Reads frame n, its tiles decoded in parallel into the planes. On 34 the planes keep
// what the good tiles gave.
int zova_read_frame(const zova_load_context* context, std::uint32_t n, zova_frame& frame);
// The frame's sound bytes, in the header's format.
int zova_read_audio(const zova_load_context* context, std::uint32_t n,
                    std::vector<std::uint8_t>& bytes);

// Header fields of a context's header copy.
std::uint32_t zova_header_u32(const std::uint8_t* header, int offset);

// The context held by a shared pointer that closes it.
using zova_context_ptr = std::shared_ptr<zova_load_context>;
zova_context_ptr zova_open_shared(const std::string& path, int& code);

// The whole sound track of the file, filled frame by frame by a loader thread that
// reads through a context of its own and stops at the first failing frame or when
// the buffer is released. The buffer is sized for frame_count frames at the header's
// rate (never beyond the file's own size); empty when the file has no sound or cannot
// be opened again.
wave_context_ptr zova_load_audio(const std::string& path, std::uint32_t frame_count);
