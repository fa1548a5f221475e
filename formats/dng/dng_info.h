// The tags of a DNG file that the decoder uses, read and checked once: the
// main raw image's directory, the camera profile and the metadata of IFD0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/dng/tiff_directory.h"

namespace img::dng {

enum : std::uint32_t {
  photometric_cfa = 32803,
  photometric_linear_raw = 34892,
  compression_none = 1,
  compression_lossless_jpeg = 7,
  compression_deflate = 8,
  compression_lossy_jpeg = 34892,
  sample_format_uint = 1,
  sample_format_float = 3,
  new_sub_file_transparency_mask = 4,
};

// The directory of the main raw image, with the DNG defaults filled in.
struct raw_ifd {
  int index = -1;
  std::uint32_t width = 0, height = 0;
  std::uint32_t bits = 0;  // bits per sample, the same for every sample
  std::uint32_t samples = 1;
  std::uint32_t compression = compression_none;
  std::uint32_t photometric = 0;
  std::uint32_t predictor = 1;
  std::uint32_t sample_format = sample_format_uint;
  // Samples stored plane by plane (PlanarConfiguration 2): each tile holds one.
  bool planar = false;
  // Strips are taken as tiles of the full width.
  std::uint32_t tile_width = 0, tile_length = 0;
  std::vector<std::uint64_t> tile_offsets, tile_byte_counts;
  // CFA layout: a rows x cols pattern of plane indexes, relative to the active area.
  std::uint32_t cfa_rows = 0, cfa_cols = 0;
  std::vector<std::uint8_t> cfa_pattern;
  // Linearisation.
  std::vector<std::uint16_t> linearization;
  std::uint32_t black_rows = 1, black_cols = 1;
  std::vector<double> black_level;  // black_rows x black_cols x samples
  std::vector<double> black_delta_h, black_delta_v;
  std::vector<double> white_level;  // one per sample
  // Active area: top, left, bottom, right.
  std::array<std::uint32_t, 4> active{};
  // Default crop and scale, relative to the active area.
  double crop_origin_h = 0, crop_origin_v = 0, crop_size_h = 0, crop_size_v = 0;
  double scale_h = 1, scale_v = 1;
  std::vector<std::uint8_t> opcodes[3];

  std::uint32_t tiles_across() const { return (width + tile_width - 1) / tile_width; }
  std::uint32_t tiles_down() const { return (height + tile_length - 1) / tile_length; }
  // Tiles of the whole image: those of every plane when stored by planes.
  std::uint32_t tile_count() const {
    return tiles_across() * tiles_down() * (planar ? samples : 1);
  }
  std::uint32_t active_width() const { return active[3] - active[1]; }
  std::uint32_t active_height() const { return active[2] - active[0]; }
};

// The camera profile of IFD0: matrices are rows x columns, row-major.
struct camera_profile {
  std::uint32_t channels = 0;
  std::uint32_t illuminant1 = 0, illuminant2 = 0;
  std::vector<double> color_matrix1, color_matrix2;              // channels x 3
  std::vector<double> camera_calibration1, camera_calibration2;  // channels x channels
  std::vector<double> forward_matrix1, forward_matrix2;          // 3 x channels
  // Hue/saturation maps and look table: hue, saturation, value divisions and
  // (hue shift, saturation scale, value scale) triples, value outermost.
  std::array<std::uint32_t, 3> hue_sat_dims{};
  std::vector<float> hue_sat_data1, hue_sat_data2;
  std::uint32_t hue_sat_encoding = 0;
  std::array<std::uint32_t, 3> look_dims{};
  std::vector<float> look_data;
  std::uint32_t look_encoding = 0;
  double baseline_exposure_offset = 0;
};

struct dng_info {
  explicit dng_info(stream& s);

  tiff_file tiff;
  // Whether the file is a DNG this decoder can read; why not when it is not.
  bool valid = false;
  const char* invalid_reason = "";
  raw_ifd main;
  camera_profile profile;

  std::vector<double> analog_balance;
  std::vector<double> as_shot_neutral;
  double as_shot_white_x = 0, as_shot_white_y = 0;
  double baseline_exposure = 0;
  std::uint32_t orientation = 1;
  std::string camera_calibration_signature, profile_calibration_signature;
  std::vector<std::uint8_t> raw_image_digest, new_raw_image_digest;
  // A transparency mask of the main image: its samples take part in the digests.
  bool has_transparency_mask = false;
  std::vector<std::array<std::uint8_t, 8>> time_codes;
  std::int32_t frame_rate_numerator = 0, frame_rate_denominator = 0;
};

}  // namespace img::dng
