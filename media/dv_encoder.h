// DV encoding of 32-bit pictures for the DV output: each picture becomes one frame of a
// raw DV stream (DIF blocks, as a DV recorder takes them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vkr::media {

struct dv_encoder_state;

class dv_encoder {
 public:
  // PAL: 720 x 576 at 25 frames a second, 4:2:0; NTSC: 720 x 480 at 30000/1001, 4:1:1.
  // Throws media::error when FFmpeg has no DV encoder or refuses the settings.
  explicit dv_encoder(bool pal);
  ~dv_encoder();
  dv_encoder(const dv_encoder&) = delete;
  dv_encoder& operator=(const dv_encoder&) = delete;

  static constexpr std::int32_t width = 720;
  std::int32_t height() const;
  // Bytes of one encoded frame: 144000 (PAL) or 120000 (NTSC).
  std::size_t frame_bytes() const;

  // Encodes one picture of width x height() pixels of 4 bytes B, G, R, X; the first row
  // given is the top one, and each next row lies stride bytes further on (negative for a
  // picture stored bottom-up). Returns the DV frame; it stays valid until the next call.
  // Throws media::error.
  const std::vector<std::uint8_t>& encode(const std::uint8_t* top_row, std::ptrdiff_t stride);

 private:
  std::unique_ptr<dv_encoder_state> state_;
};

}  // namespace vkr::media
