// Test and benchmark support: writes tiled movie files (the player itself holds no
// writer), and decodes every tile with plain libjpeg into a reference picture.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/jpeg_error.h"
#include "foundation/timecode.h"

namespace zova_testing {

using planes = std::array<std::vector<std::uint8_t>, 3>;  // R, G, B, W x H each

// A present frame needs each plane of picture filled to width x height, because write_movie reads
// them without checking. For a gap the picture, timecodes and texts are ignored and the reference
// stays black, but sound_block still takes effect, so a gap can carry sound.
struct frame_spec {
  bool present = true;  // false: a gap (video offset 0)
  planes picture;
  std::vector<img::timecode> timecodes;
  std::vector<std::string> texts;
  bool sound_block = false;  // an audio block, possibly empty
  std::vector<std::uint8_t> sound;
};

// The tile sizes are divisors in write_movie and must not be zero. The audio and rate fields go
// into the header as they stand; whether a frame gets an audio block depends on its own
// sound_block alone.
struct movie_spec {
  std::uint32_t width = 0, height = 0, tile_width = 0, tile_height = 0;
  bool fields = false;
  int quality = 90;
  const char* magic = "ZOVA";
  bool audio = false;
  std::uint32_t sample_rate = 0, bits = 0, channels = 0;
  std::uint32_t rate_numerator = 25, rate_denominator = 1;
  std::vector<std::string> file_texts;
  std::vector<frame_spec> frames;
  // With 31 pairs an index block takes 16 + 31 * 16 = 512 bytes in all.
  std::uint32_t pairs_per_index = 31;  // pairs per index block, at least 31
  std::uint32_t header_extra = 0;      // bytes after the 192 of the header block
  bool index_first = false;            // the index before the frames, not after them
  // Called with (frame, tile, JPEG bytes) before a tile is stored.
  std::function<void(std::size_t, std::size_t, std::vector<std::uint8_t>&)> tamper;
};

// reference and frame_offsets hold one entry per frame, gaps included, so a frame number indexes
// both; index_offsets holds one per index block. Offsets count from the start of bytes.
struct written_movie {
  std::vector<std::uint8_t> bytes;
  std::vector<planes> reference;  // per frame: the tiles as plain libjpeg decodes them
  std::vector<std::uint64_t> index_offsets;
  std::vector<std::uint64_t> frame_offsets;  // 0 for gaps
};

// Low byte first, whatever the host order: 0x01020304 becomes 04 03 02 01.
inline void push32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void push64(std::vector<std::uint8_t>& b, std::uint64_t v) {
  push32(b, static_cast<std::uint32_t>(v));
  push32(b, static_cast<std::uint32_t>(v >> 32));
}
// Overwrites four bytes in place, so at + 4 must not pass the end; unlike push32 it does not grow
// the vector.
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// The stored size counts the payload alone, so a block takes 8 bytes more: a plain 192-byte header
// block ends at offset 200. No padding follows.
inline void push_block(std::vector<std::uint8_t>& b, std::uint32_t type,
                       const std::vector<std::uint8_t>& payload) {
  push32(b, type);
  push32(b, static_cast<std::uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
}
// The same type-and-size head as a block, but nested in a block's payload. Texts are passed with
// size(), so no terminator is stored.
inline void push_record(std::vector<std::uint8_t>& list, std::uint32_t type, const void* data,
                        std::size_t n) {
  push32(list, type);
  push32(list, static_cast<std::uint32_t>(n));
  const auto* p = static_cast<const std::uint8_t*>(data);
  list.insert(list.end(), p, p + n);
}

// Interleaved RGB rows to a baseline JPEG.
inline std::vector<std::uint8_t> encode_jpeg(const std::uint8_t* rgb, std::uint32_t w,
                                             std::uint32_t h, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // libjpeg's standard handler ends the process on a fatal error, so a failed encode stops the run
  // instead of returning.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates the output itself and may replace it as it grows. out
  // and size are final only after jpeg_finish_compress, and the buffer is then ours to free.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so this call comes after in_color_space and
  // before the quality.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (std::uint32_t y = 0; y < h; ++y) {
    JSAMPROW row = const_cast<std::uint8_t*>(rgb + 3 * std::size_t{w} * y);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// Plain libjpeg decode of a whole stream to interleaved RGB (the reference); empty
// for a stream that libjpeg refuses.
inline std::vector<std::uint8_t> decode_jpeg(const std::vector<std::uint8_t>& bytes,
                                             std::uint32_t& w, std::uint32_t& h) {
  // Declared outside the try and zeroed, so that jpeg_destroy_decompress can still run after a
  // caught error, even one in creation.
  jpeg_decompress_struct d{};
  img::jpeg_error_state error;
  d.err = img::jpeg_install_error_exit(error);
  std::vector<std::uint8_t> rgb;
  try {
    img::jpeg_call(error, [&] {
      jpeg_create_decompress(&d);
      jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
      jpeg_read_header(&d, TRUE);
      jpeg_start_decompress(&d);
    });
    w = d.output_width;
    h = d.output_height;
    // The output size is known only once decompression has started, so the buffer is made between
    // the two guarded calls.
    rgb.resize(3 * std::size_t{w} * h);
    img::jpeg_call(error, [&] {
      while (d.output_scanline < h) {
        JSAMPROW row = rgb.data() + 3 * std::size_t{w} * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
      }
      jpeg_finish_decompress(&d);
    });
  } catch (const std::runtime_error&) {
    // Drops rows decoded before the error. The empty result is the sign of failure, since w and h
    // may already be set.
    rgb.clear();
  }
  jpeg_destroy_decompress(&d);
  return rgb;
}

// A picture of smooth waves that JPEG keeps well, different per channel and frame.
inline planes ramp_picture(std::uint32_t w, std::uint32_t h, int seed) {
  planes p;
  for (int c = 0; c < 3; ++c) {
    p[c].resize(std::size_t{w} * h);
    // Values stay within 128 plus or minus 80, so 48 to 208, and the cast to a byte cannot wrap;
    // seed shifts the phase.
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        p[c][std::size_t{y} * w + x] = static_cast<std::uint8_t>(
            128 + 80 * std::sin(x * 0.05 * (c + 1) + y * 0.04 * (3 - c) + seed));
  }
  return p;
}

// Appends header, file texts, frames and index chain, collecting each frame's offsets on the way.
// The chain can be built only when those offsets are known, so its place in the header is patched
// in at the end.
inline written_movie write_movie(const movie_spec& m) {
  written_movie out;
  std::vector<std::uint8_t>& b = out.bytes;
  // Header block: 192 bytes of payload.
  std::vector<std::uint8_t> header(192 + m.header_extra, 0xAB);
  // Only the first 192 bytes are cleared; those added by header_extra keep the non-zero filler
  // 0xAB.
  std::fill(header.begin(), header.begin() + 192, 0);
  for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(m.magic[i]);
  put32(header, 4, 1);
  put32(header, 16, static_cast<std::uint32_t>(m.frames.size()));
  put32(header, 24, m.width);
  put32(header, 28, m.height);
  put32(header, 32, m.tile_width);
  put32(header, 36, m.tile_height);
  put32(header, 40, m.fields ? 1 : 0);
  put32(header, 44, 1);
  put32(header, 48, static_cast<std::uint32_t>(m.quality));
  put32(header, 56, m.audio ? 1 : 0);
  put32(header, 60, m.sample_rate);
  put32(header, 64, m.bits);
  put32(header, 68, m.channels);
  put32(header, 72, m.rate_numerator);
  put32(header, 76, m.rate_denominator);
  put32(header, 80, 1);
  put32(header, 84, 1);
  push_block(b, 1, header);
  std::vector<std::uint8_t> texts;
  for (const std::string& t : m.file_texts) push_record(texts, 8, t.data(), t.size());
  push_block(b, 6, texts);

  const std::size_t per = m.pairs_per_index;
  // Rounds up, and writes one block even for no frames: 40 frames at 31 pairs need 2 blocks, the
  // last with 22 empty pairs.
  const std::size_t blocks = std::max<std::size_t>(1, (m.frames.size() + per - 1) / per);
  const std::size_t index_at = b.size();
  // Reserves exactly the chain's size, so the frame offsets taken below already allow for it.
  if (m.index_first) b.resize(b.size() + blocks * (16 + per * 16));

  const std::uint32_t across = (m.width + m.tile_width - 1) / m.tile_width;
  const std::uint32_t band = m.fields ? 2 * m.tile_height : m.tile_height;
  // In field mode a band covers two tile heights of picture rows, shared by two interleaved tiles.
  // Partial bands and columns count as whole ones.
  const std::uint32_t down = (m.height + band - 1) / band;
  std::vector<std::uint64_t> pairs;
  for (std::size_t f = 0; f < m.frames.size(); ++f) {
    const frame_spec& fr = m.frames[f];
    planes reference;
    for (auto& p : reference) p.assign(std::size_t{m.width} * m.height, 0);
    // 0 can mean "absent" because the header block occupies offset 0.
    std::uint64_t video = 0, sound = 0;
    if (fr.present) {
      video = b.size();
      std::vector<std::uint8_t> records;
      for (const img::timecode& tc : fr.timecodes) {
        std::vector<std::uint8_t> r;
        push32(r, tc.time_and_flags);
        push32(r, tc.user_data);
        push32(r, static_cast<std::uint32_t>(tc.subframe));
        push32(r, static_cast<std::uint32_t>(tc.subframe_count));
        push_record(records, 7, r.data(), r.size());
      }
      for (const std::string& t : fr.texts) push_record(records, 8, t.data(), t.size());
      push_block(b, 3, records);
      // Counts row by row, left to right, with field 0 before field 1. It advances in the loop
      // header, so the continue statements below do not skip a number.
      std::size_t tile = 0;
      for (std::uint32_t ty = 0; ty < down; ++ty)
        for (std::uint32_t tx = 0; tx < across; ++tx)
          for (std::uint32_t field = 0; field < (m.fields ? 2u : 1u); ++field, ++tile) {
            const std::uint32_t x = tx * m.tile_width, y = ty * band;
            const std::uint32_t w = std::min(m.tile_width, m.width - x);
            const std::uint32_t rows = std::min(band, m.height - y);
            // Field 0 takes the odd row: 5 rows split into 3 and 2, and a single row leaves field
            // 1 with none.
            const std::uint32_t h = m.fields ? (field == 0 ? (rows + 1) / 2 : rows / 2) : rows;
            const auto source_row = [&](std::uint32_t k) {
              return m.fields ? y + field + 2 * k : y + k;
            };
            // Stays empty for a field without rows; its block is still written, which keeps the
            // tile count per frame constant.
            std::vector<std::uint8_t> jpeg;
            if (h > 0) {
              std::vector<std::uint8_t> rgb(3 * std::size_t{w} * h);
              for (std::uint32_t k = 0; k < h; ++k)
                for (std::uint32_t i = 0; i < w; ++i)
                  for (int c = 0; c < 3; ++c)
                    rgb[3 * (std::size_t{k} * w + i) + c] =
                        fr.picture[c][std::size_t{source_row(k)} * m.width + x + i];
              jpeg = encode_jpeg(rgb.data(), w, h, m.quality);
            }
            // Runs before both storing and decoding, so the reference shows the changed bytes. It
            // is also called for tiles with no rows.
            if (m.tamper) m.tamper(f, tile, jpeg);
            push_block(b, 4, jpeg);
            if (h == 0 || jpeg.empty()) continue;
            std::uint32_t dw = 0, dh = 0;
            const std::vector<std::uint8_t> rgb = decode_jpeg(jpeg, dw, dh);
            // A tampered tile that the reader refuses leaves its place clear.
            if (rgb.empty() || dw != w || dh != h || rgb.size() != 3 * std::size_t{w} * h) continue;
            for (std::uint32_t k = 0; k < h; ++k)
              for (std::uint32_t i = 0; i < w; ++i)
                for (int c = 0; c < 3; ++c)
                  reference[c][std::size_t{source_row(k)} * m.width + x + i] =
                      rgb[3 * (std::size_t{k} * w + i) + c];
          }
    }
    if (fr.sound_block) {
      sound = b.size();
      push_block(b, 5, fr.sound);
    }
    pairs.push_back(video);
    pairs.push_back(sound);
    out.frame_offsets.push_back(video);
    out.reference.push_back(std::move(reference));
  }
  // The index chain, padded with empty pairs to whole blocks.
  pairs.resize(blocks * per * 2, 0);
  std::vector<std::uint8_t> chain;
  const std::size_t chain_at = m.index_first ? index_at : b.size();
  for (std::size_t k = 0; k < blocks; ++k) {
    out.index_offsets.push_back(chain_at + chain.size());
    std::vector<std::uint8_t> payload;
    // Each block points to the file offset of the one after it, and the last holds 0.
    const std::uint64_t next = k + 1 < blocks ? chain_at + chain.size() + 16 + per * 16 : 0;
    push64(payload, next);
    for (std::size_t i = 0; i < per * 2; ++i) push64(payload, pairs[k * per * 2 + i]);
    push_block(chain, 2, payload);
  }
  // Payload offset 8, behind the block's own 8-byte head.
  put64(b, 8 + 8, chain_at);
  if (m.index_first)
    std::copy(chain.begin(), chain.end(), b.begin() + static_cast<std::ptrdiff_t>(index_at));
  else
    b.insert(b.end(), chain.begin(), chain.end());
  return out;
}

}  // namespace zova_testing
