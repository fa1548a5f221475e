// Reading and checking the DNG tags: the main raw image is the first full-size
// raw directory; a tag whose type or count does not fit counts as absent.
#include "formats/dng/dng_info.h"

#include <algorithm>
#include <cmath>

#include "formats/dng/dng_error.h"

namespace img::dng {

namespace {

// Turns the tags of a TIFF file's directories into checked fields that the rest of the decoder can
// use without testing them again. The dng_info constructor drives it: it checks the version in the
// first directory, picks the main raw directory, has read_raw_ifd fill in the layout and levels,
// then reads colour, profile and time data. Tags go through ifd_reader, whose false result mostly
// means that the caller's preset default stands. Order matters, because later counts depend on
// earlier values: the deltas on the active area, the matrices on the channel count. An unusable
// file ends in invalid_reason, while an oversized image or data lying outside the file throws.
enum : std::uint16_t {
  tag_new_sub_file_type = 254,
  tag_image_width = 256,
  tag_image_length = 257,
  tag_bits_per_sample = 258,
  tag_compression = 259,
  tag_photometric = 262,
  tag_strip_offsets = 273,
  tag_orientation = 274,
  tag_samples_per_pixel = 277,
  tag_rows_per_strip = 278,
  tag_strip_byte_counts = 279,
  tag_planar_configuration = 284,
  tag_predictor = 317,
  tag_tile_width = 322,
  tag_tile_length = 323,
  tag_tile_offsets = 324,
  tag_tile_byte_counts = 325,
  tag_sample_format = 339,
  tag_cfa_repeat_pattern_dim = 33421,
  tag_cfa_pattern = 33422,
  tag_dng_version = 50706,
  tag_dng_backward_version = 50707,
  tag_cfa_plane_color = 50710,
  tag_cfa_layout = 50711,
  tag_linearization_table = 50712,
  tag_black_level_repeat_dim = 50713,
  tag_black_level = 50714,
  tag_black_level_delta_h = 50715,
  tag_black_level_delta_v = 50716,
  tag_white_level = 50717,
  tag_default_scale = 50718,
  tag_default_crop_origin = 50719,
  tag_default_crop_size = 50720,
  tag_color_matrix1 = 50721,
  tag_color_matrix2 = 50722,
  tag_camera_calibration1 = 50723,
  tag_camera_calibration2 = 50724,
  tag_analog_balance = 50727,
  tag_as_shot_neutral = 50728,
  tag_as_shot_white_xy = 50729,
  tag_baseline_exposure = 50730,
  tag_calibration_illuminant1 = 50778,
  tag_calibration_illuminant2 = 50779,
  tag_active_area = 50829,
  tag_camera_calibration_signature = 50931,
  tag_profile_calibration_signature = 50932,
  tag_profile_hue_sat_map_dims = 50937,
  tag_profile_hue_sat_map_data1 = 50938,
  tag_profile_hue_sat_map_data2 = 50939,
  tag_forward_matrix1 = 50964,
  tag_forward_matrix2 = 50965,
  tag_raw_image_digest = 50972,
  tag_profile_look_table_dims = 50981,
  tag_profile_look_table_data = 50982,
  tag_opcode_list1 = 51008,
  tag_opcode_list2 = 51009,
  tag_opcode_list3 = 51022,
  tag_time_codes = 51043,
  tag_frame_rate = 51044,
  tag_profile_hue_sat_map_encoding = 51107,
  tag_profile_look_table_encoding = 51108,
  tag_baseline_exposure_offset = 51109,
  tag_new_raw_image_digest = 51111,
};

// Limits that keep a crafted header from asking for absurd memory; far above
// every camera sensor.
constexpr std::uint32_t max_side = 1u << 17;
// Bounds the samples of one tile position grid: 16384 by 16384 is exactly 2^28 and still passes.
// Two sides at max_side would give 2^34, which is why the product is formed in 64 bits.
constexpr std::uint64_t max_area = std::uint64_t(1) << 28;
// The largest CFA repeat pattern, black level repeat pattern and number of
// time codes that the decoder accepts.
constexpr std::uint32_t max_pattern = 16;
// Each time code takes 8 bytes, so a tag of more than 80 bytes counts as absent.
constexpr std::size_t max_time_codes = 10;

// Typed access to one directory. A getter returns false when the tag is missing or its count lies
// outside the given range, and callers lean on this in two ways: they ignore the result to keep a
// default, or test it to refuse the file. It holds references only, so the file and the directory
// must outlive it.
class ifd_reader {
 public:
  ifd_reader(const tiff_file& t, const tiff_ifd& ifd) : t_(t), ifd_(ifd) {}

  // Decodes into a local vector and moves it out only on success, so a failed read leaves the
  // caller's default whole.
  bool uints(std::uint16_t tag, std::vector<std::uint32_t>& out, std::uint32_t min_count = 1,
             std::uint32_t max_count = ~0u) const {
    const tiff_entry* e = ifd_.find(tag);
    if (!e || e->count < min_count || e->count > max_count) return false;
    std::vector<std::uint32_t> v;
    if (!t_.uints(*e, v)) return false;
    out = std::move(v);
    return true;
  }
  // Takes a count of exactly 1; a tag with two values counts as absent and out keeps its value.
  bool uint(std::uint16_t tag, std::uint32_t& out) const {
    std::vector<std::uint32_t> v;
    if (!uints(tag, v, 1, 1)) return false;
    out = v[0];
    return true;
  }
  bool reals(std::uint16_t tag, std::vector<double>& out, std::uint32_t min_count = 1,
             std::uint32_t max_count = ~0u) const {
    const tiff_entry* e = ifd_.find(tag);
    if (!e || e->count < min_count || e->count > max_count) return false;
    std::vector<double> v;
    if (!t_.reals(*e, v)) return false;
    // One infinite or NaN value, such as a rational with a zero denominator may give, rejects the
    // whole tag. Later range checks and clamps can therefore assume finite numbers.
    for (double x : v)
      if (!std::isfinite(x)) return false;
    out = std::move(v);
    return true;
  }
  bool real(std::uint16_t tag, double& out) const {
    std::vector<double> v;
    if (!reals(tag, v, 1, 1)) return false;
    out = v[0];
    return true;
  }
  // A missing tag or a wrong count leaves out as it was. Past that check the file object gets out
  // itself, with no local copy in between as in uints.
  bool bytes(std::uint16_t tag, std::vector<std::uint8_t>& out, std::uint32_t min_count = 1,
             std::uint32_t max_count = ~0u) const {
    const tiff_entry* e = ifd_.find(tag);
    if (!e || e->count < min_count || e->count > max_count) return false;
    return t_.bytes(*e, out);
  }
  bool text(std::uint16_t tag, std::string& out) const {
    const tiff_entry* e = ifd_.find(tag);
    return e && t_.text(*e, out);
  }
  // Lets a caller tell an absent tag, for which a default is fine, from one that is present but
  // malformed and should refuse the image.
  bool has(std::uint16_t tag) const { return ifd_.find(tag) != nullptr; }

 private:
  const tiff_file& t_;
  const tiff_ifd& ifd_;
};

// Reads the directory of a raw image. Returns null when it is not a usable
// raw directory (which makes the file an invalid DNG when it is the main one).
const char* read_raw_ifd(const tiff_file& t, int index, std::uint32_t photometric, raw_ifd& r) {
  ifd_reader d(t, t.ifds()[index]);
  // Starts from the defaults of raw_ifd, which stand for the optional tags whose read results are
  // ignored below.
  r = raw_ifd();
  r.index = index;
  r.photometric = photometric;
  if (!d.uint(tag_image_width, r.width) || !d.uint(tag_image_length, r.height))
    return "no image size";
  if (r.width == 0 || r.height == 0) return "empty image";
  // The picture-size budget is the reader's (formats/read_kit.h); the sides are bounded here
  // so that sizes derived from them stay in 64 bits.
  if (r.width > max_side || r.height > max_side) bad_format("image too large");
  // Optional, so the range check that follows covers the default as well as a value from the file.
  d.uint(tag_samples_per_pixel, r.samples);
  if (r.samples < 1 || r.samples > 4) return "bad samples per pixel";
  std::vector<std::uint32_t> bits;
  if (!d.uints(tag_bits_per_sample, bits, 1, 4)) return "no bits per sample";
  // The decoder keeps a single depth for the whole image, so a list such as 8, 8, 16 is refused.
  for (std::uint32_t b : bits)
    if (b != bits[0]) return "samples of different depths";
  r.bits = bits[0];
  d.uint(tag_compression, r.compression);
  d.uint(tag_predictor, r.predictor);
  std::vector<std::uint32_t> formats;
  if (d.uints(tag_sample_format, formats, 1, 4)) r.sample_format = formats[0];
  std::uint32_t planar = 1;
  d.uint(tag_planar_configuration, planar);
  if (r.samples > 1 && planar != 1 && planar != 2) return "bad planar configuration";
  // With one sample the two planar layouts are the same, so planar is set only for several samples
  // and the tile count below isn't multiplied needlessly.
  r.planar = planar == 2 && r.samples > 1;
  if (r.sample_format == sample_format_float) {
    if (r.bits != 16 && r.bits != 24 && r.bits != 32) return "bad float depth";
  } else if (r.sample_format == sample_format_uint) {
    if (r.bits < 1 || r.bits > 32) return "bad depth";
  } else {
    return "bad sample format";
  }
  // Ties each compression to the depths accepted for it. Deflate takes whole bytes only, and 24
  // bits only as floating point, since a 24-bit integer passes the general depth check above but
  // is refused here.
  switch (r.compression) {
    case compression_none:
      break;
    case compression_lossless_jpeg:
      if (r.sample_format != sample_format_uint || r.bits > 16) return "bad depth for JPEG";
      break;
    case compression_lossy_jpeg:
      if (r.sample_format != sample_format_uint || r.bits != 8) return "bad depth for JPEG";
      break;
    case compression_deflate:
      if (r.bits != 8 && r.bits != 16 && r.bits != 24 && r.bits != 32)
        return "bad depth for deflate";
      if (r.bits == 24 && r.sample_format != sample_format_float) return "bad depth";
      break;
    default:
      return "unsupported compression";
  }
  // Predictors other than 1 are accepted only with deflate. The first group needs integer samples
  // and the second floating point, so a mismatch is refused here and not left to the decoding
  // step.
  switch (r.predictor) {
    case 1:
      break;
    case 2:
    case 34892:
    case 34893:
      if (r.compression != compression_deflate || r.sample_format != sample_format_uint)
        return "bad predictor";
      break;
    case 3:
    case 34894:
    case 34895:
      if (r.compression != compression_deflate || r.sample_format != sample_format_float)
        return "bad predictor";
      break;
    default:
      return "unsupported predictor";
  }

  // Layout: tiles, or strips taken as tiles of the full width.
  std::vector<std::uint32_t> offsets, counts;
  // The presence of tile offsets alone picks the layout; once it is there, a faulty tile tag
  // refuses the image and the strip tags aren't tried.
  if (d.has(tag_tile_offsets)) {
    if (!d.uint(tag_tile_width, r.tile_width) || !d.uint(tag_tile_length, r.tile_length) ||
        r.tile_width == 0 || r.tile_length == 0 || r.tile_width > max_side ||
        r.tile_length > max_side || std::uint64_t(r.tile_width) * r.tile_length > max_area)
      return "bad tile size";
    if (!d.uints(tag_tile_offsets, offsets) || !d.uints(tag_tile_byte_counts, counts))
      return "bad tile offsets";
  } else {
    r.tile_width = r.width;
    r.tile_length = r.height;
    std::uint32_t rows = r.height;
    // A missing or zero rows value leaves one strip of the full height. A larger one is cut to the
    // height: 4294967295 rows on an image 3000 high gives a tile length of 3000.
    if (d.uint(tag_rows_per_strip, rows) && rows > 0) r.tile_length = std::min(rows, r.height);
    if (!d.uints(tag_strip_offsets, offsets) || !d.uints(tag_strip_byte_counts, counts))
      return "bad strip offsets";
  }
  // Separate planes each have their own set of tiles: a grid of 100 tiles with 3 planar samples
  // needs 300 offsets and 300 byte counts. The first factor is widened so that the product is
  // formed in 64 bits.
  const std::uint64_t tiles =
      std::uint64_t(r.tiles_across()) * r.tiles_down() * (r.planar ? r.samples : 1);
  // Surplus entries are tolerated and ignored; the loop below indexes both lists up to tiles, so
  // neither may be shorter.
  if (offsets.size() < tiles || counts.size() < tiles) return "too few tiles";
  for (std::uint64_t i = 0; i < tiles; ++i) {
    // The offset is tested first so that the subtraction can't wrap below zero. In a file of 1000
    // bytes, offset 900 with count 200 fails, as only 100 bytes remain. This throws and doesn't
    // return a reason.
    if (offsets[i] > t.length() || counts[i] > t.length() - offsets[i])
      bad_format("strip or tile outside the file");
    r.tile_offsets.push_back(offsets[i]);
    r.tile_byte_counts.push_back(counts[i]);
  }

  // A CFA image has one sample per pixel, and its pattern must hold exactly rows times columns
  // bytes. Both sides are checked against max_pattern before they are multiplied, so the count is
  // at most 256.
  if (r.photometric == photometric_cfa) {
    if (r.samples != 1) return "CFA with several samples";
    std::vector<std::uint32_t> dims;
    if (!d.uints(tag_cfa_repeat_pattern_dim, dims, 2, 2)) return "no CFA pattern size";
    r.cfa_rows = dims[0];
    r.cfa_cols = dims[1];
    if (r.cfa_rows < 1 || r.cfa_cols < 1 || r.cfa_rows > max_pattern || r.cfa_cols > max_pattern)
      return "bad CFA pattern size";
    if (!d.bytes(tag_cfa_pattern, r.cfa_pattern, r.cfa_rows * r.cfa_cols, r.cfa_rows * r.cfa_cols))
      return "no CFA pattern";
  }

  // Linearisation, black and white levels.
  std::vector<std::uint32_t> table;
  // A table of more than 65536 entries counts as absent, and linearization then stays as it was
  // reset.
  if (d.uints(tag_linearization_table, table, 1, 65536))
    r.linearization.assign(table.begin(), table.end());
  std::vector<std::uint32_t> rep;
  if (d.uints(tag_black_level_repeat_dim, rep, 2, 2)) {
    if (rep[0] < 1 || rep[1] < 1 || rep[0] > max_pattern || rep[1] > max_pattern)
      return "bad black level pattern";
    r.black_rows = rep[0];
    r.black_cols = rep[1];
  }
  // One level for each pattern row, column and sample, with the sample index running fastest. A 2
  // by 2 pattern with 3 samples has 12 levels, and those of sample 1 sit at 1, 4, 7 and 10. The
  // white level check below steps through them in this order.
  const std::uint32_t black_count = r.black_rows * r.black_cols * r.samples;
  r.black_level.assign(black_count, 0.0);
  // No tag means zero black, but a tag that is there and can't be read refuses the image, because
  // a guessed black level would shift the whole picture.
  if (d.has(tag_black_level)) {
    // One value serves every sample and pattern position, as a short
    // WhiteLevel does; other writers' readers take such files.
    std::vector<double> black;
    if (!d.reals(tag_black_level, black)) return "bad black level";
    if (black.size() == 1)
      r.black_level.assign(black_count, black[0]);
    else if (black.size() == black_count)
      r.black_level = std::move(black);
    else
      return "black level of the wrong count";
  }
  const bool is_float = r.sample_format == sample_format_float;
  // The largest integer of the given depth: 14 bits give 16384 - 1 = 16383. ldexp works in double,
  // so 32 bits give 4294967295 without the overflow of a 32-bit shift.
  const double default_white = is_float ? 1.0 : std::ldexp(1.0, int(r.bits)) - 1;
  r.white_level.assign(r.samples, default_white);
  std::vector<double> white;
  if (d.reals(tag_white_level, white, 1, r.samples)) {
    // The last value given serves the remaining samples: 4095, 4000 for three samples becomes
    // 4095, 4000, 4000. More values than samples make the tag count as absent, and the defaults
    // stay.
    for (std::uint32_t s = 0; s < r.samples; ++s)
      r.white_level[s] = white[std::min<std::size_t>(s, white.size() - 1)];
  }

  // Active area, then the deltas that run along it.
  r.active = {0, 0, r.height, r.width};
  std::vector<std::uint32_t> area;
  // The order is top, left, bottom, right, with the last two exclusive. The strict comparisons
  // rule out an empty area, which the crop code below needs when it subtracts 1 from the width and
  // height.
  if (d.uints(tag_active_area, area, 4, 4)) {
    if (area[0] >= area[2] || area[1] >= area[3] || area[2] > r.height || area[3] > r.width)
      return "bad active area";
    r.active = {area[0], area[1], area[2], area[3]};
  }
  // One delta for each active column here and for each active row below, so r.active must be final
  // before these reads.
  if (d.has(tag_black_level_delta_h) &&
      !d.reals(tag_black_level_delta_h, r.black_delta_h, r.active_width(), r.active_width()))
    return "bad black level deltas";
  if (d.has(tag_black_level_delta_v) &&
      !d.reals(tag_black_level_delta_v, r.black_delta_v, r.active_height(), r.active_height()))
    return "bad black level deltas";
  // Compares each sample's white with its own highest black over the pattern. The maximum starts
  // at 0, so white must be positive even when the blacks are negative. This keeps the range from
  // black to white above zero for scaling.
  for (std::uint32_t s = 0; s < r.samples; ++s) {
    double max_black = 0;
    for (std::uint32_t i = s; i < black_count; i += r.samples)
      max_black = std::max(max_black, r.black_level[i]);
    if (!(r.white_level[s] > max_black)) return "white level not above black level";
  }

  // Default crop and scale; a crop outside the active area is clipped to it.
  std::vector<double> v;
  // v is reused for three tags; a failed read leaves the previous tag's values in it, so it may be
  // used only inside a branch whose read succeeded.
  if (d.reals(tag_default_scale, v, 2, 2)) {
    if (!(v[0] > 0) || !(v[1] > 0)) return "bad default scale";
    r.scale_h = v[0];
    r.scale_v = v[1];
  }
  // Without crop tags the crop is the full active area; these defaults are also what remains when
  // only an origin is given.
  r.crop_size_h = r.active_width();
  r.crop_size_v = r.active_height();
  if (d.reals(tag_default_crop_origin, v, 2, 2)) {
    // Stopping at the width minus 1 leaves at least one column, so the size computed below can't
    // fall to zero or less.
    r.crop_origin_h = std::clamp(v[0], 0.0, double(r.active_width() - 1));
    r.crop_origin_v = std::clamp(v[1], 0.0, double(r.active_height() - 1));
  }
  if (d.reals(tag_default_crop_size, v, 2, 2)) {
    if (!(v[0] > 0) || !(v[1] > 0)) return "bad default crop";
    r.crop_size_h = v[0];
    r.crop_size_v = v[1];
  }
  // Runs after both tags are read, since the room left depends on the origin: an active width of
  // 4000 with origin 16 and size 4000 gives 3984.
  r.crop_size_h = std::min(r.crop_size_h, r.active_width() - r.crop_origin_h);
  r.crop_size_v = std::min(r.crop_size_v, r.active_height() - r.crop_origin_v);

  const std::uint16_t list_tags[3] = {tag_opcode_list1, tag_opcode_list2, tag_opcode_list3};
  // The opcode lists are optional and are only stored here as raw bytes, with no check of their
  // contents.
  for (int i = 0; i < 3; ++i) d.bytes(list_tags[i], r.opcodes[i]);
  return nullptr;
}

// Demands the exact count, so a matrix of the wrong shape counts as absent. Callers detect that by
// the vector still being empty.
void read_matrix(const ifd_reader& d, std::uint16_t tag, std::uint32_t count,
                 std::vector<double>& out) {
  d.reals(tag, out, count, count);
}

void read_map(const ifd_reader& d, std::uint16_t tag, const std::array<std::uint32_t, 3>& dims,
              std::vector<float>& out) {
  // Three values for each table entry: dims of 90, 30 and 1 need 8100. The limit guards the
  // narrowing to 32 bits in the call below; the largest dims that read_dims lets through give
  // 70778880, well within it.
  const std::uint64_t count = std::uint64_t(dims[0]) * dims[1] * dims[2] * 3;
  if (count == 0 || count > 0xFFFFFFFFu) return;
  std::vector<double> v;
  if (!d.reals(tag, v, std::uint32_t(count), std::uint32_t(count))) return;
  out.assign(v.begin(), v.end());
}

// Accepts two or three divisions, and two get a third of 1. Dimensions out of range are cleared to
// zeros on failure, so that no caller sees a size without a table to match.
bool read_dims(const ifd_reader& d, std::uint16_t tag, std::array<std::uint32_t, 3>& dims) {
  std::vector<std::uint32_t> v;
  if (d.uints(tag, v, 3, 3)) {
    dims = {v[0], v[1], v[2]};
  } else if (d.uints(tag, v, 2, 2)) {
    dims = {v[0], v[1], 1};
  } else {
    return false;
  }
  // A hue/saturation table needs a hue and two saturation divisions; the
  // table sizes stay small in every real profile.
  if (dims[0] < 1 || dims[1] < 2 || dims[2] < 1 || dims[0] > 360 || dims[1] > 256 ||
      dims[2] > 256) {
    dims = {};
    return false;
  }
  return true;
}

}  // namespace

// Each early return leaves a reason in invalid_reason, and valid is set only at the very end, so
// callers must look at valid before they use the other fields. Exceptions from read_raw_ifd pass
// straight through.
dng_info::dng_info(stream& s) : tiff(s) {
  const auto& ifds = tiff.ifds();
  ifd_reader ifd0(tiff, ifds[0]);
  std::vector<std::uint8_t> version;
  if (!ifd0.bytes(tag_dng_version, version, 4, 4) || version[0] < 1) {
    invalid_reason = "no DNG version";
    return;
  }
  // Without a backward version, the file's own major and minor numbers decide: version 1.6 alone
  // is refused, but 1.6 with a backward version of 1.3 is accepted.
  std::vector<std::uint8_t> backward = {version[0], version[1], 0, 0};
  ifd0.bytes(tag_dng_backward_version, backward, 4, 4);
  // Readers of version 1.4 read files that a 1.4 reader can read.
  if (backward[0] > 1 || (backward[0] == 1 && backward[1] > 4)) {
    invalid_reason = "DNG version too new";
    return;
  }

  // The main image: the first full-resolution raw directory.
  for (std::size_t i = 0; i < ifds.size(); ++i) {
    ifd_reader d(tiff, ifds[i]);
    std::uint32_t kind = 0, photometric = 0;
    // A missing subfile type reads as 0 and so counts as full size.
    d.uint(tag_new_sub_file_type, kind);
    d.uint(tag_photometric, photometric);
    if (kind != 0 || (photometric != photometric_cfa && photometric != photometric_linear_raw))
      continue;
    // The first match settles the matter: if it can't be used, the file is invalid and later
    // directories aren't tried as a substitute.
    if (const char* why = read_raw_ifd(tiff, int(i), photometric, main)) {
      invalid_reason = why;
      return;
    }
    break;
  }
  // A negative index means that the loop matched nothing, as read_raw_ifd sets the index before
  // its first check.
  if (main.index < 0) {
    invalid_reason = "no main raw image";
    return;
  }

  // Metadata and the camera profile live in IFD0.
  profile.channels = main.samples;
  // A CFA image stores one sample per pixel but has as many channels as plane colours, so
  // main.samples can't serve as the channel count. With the default of three colours, channels
  // becomes 3, and a pattern value of 3 or more is refused.
  if (main.photometric == photometric_cfa) {
    ifd_reader d(tiff, ifds[main.index]);
    std::vector<std::uint8_t> colors = {0, 1, 2};
    d.bytes(tag_cfa_plane_color, colors, 1, 4);
    std::uint32_t layout = 1;
    d.uint(tag_cfa_layout, layout);
    if (layout != 1) {
      invalid_reason = "CFA layout not supported";
      return;
    }
    profile.channels = std::uint32_t(colors.size());
    for (std::uint8_t p : main.cfa_pattern)
      if (p >= colors.size()) {
        invalid_reason = "CFA pattern names a missing plane";
        return;
      }
  }
  // Must follow the CFA step, since the expected tag counts derive from it: for 4 channels the
  // colour and forward matrices have 12 values and the calibrations 16.
  const std::uint32_t n = profile.channels;
  ifd0.uint(tag_calibration_illuminant1, profile.illuminant1);
  ifd0.uint(tag_calibration_illuminant2, profile.illuminant2);
  read_matrix(ifd0, tag_color_matrix1, n * 3, profile.color_matrix1);
  read_matrix(ifd0, tag_color_matrix2, n * 3, profile.color_matrix2);
  read_matrix(ifd0, tag_camera_calibration1, n * n, profile.camera_calibration1);
  read_matrix(ifd0, tag_camera_calibration2, n * n, profile.camera_calibration2);
  read_matrix(ifd0, tag_forward_matrix1, 3 * n, profile.forward_matrix1);
  read_matrix(ifd0, tag_forward_matrix2, 3 * n, profile.forward_matrix2);
  // A colour matrix of the wrong size was left empty, so it ends here too. A single-channel image
  // may do without one.
  if (n > 1 && profile.color_matrix1.empty()) {
    invalid_reason = "no colour matrix";
    return;
  }
  // The dimensions come first because they fix the exact number of values expected; a map whose
  // count disagrees stays empty.
  if (read_dims(ifd0, tag_profile_hue_sat_map_dims, profile.hue_sat_dims)) {
    read_map(ifd0, tag_profile_hue_sat_map_data1, profile.hue_sat_dims, profile.hue_sat_data1);
    read_map(ifd0, tag_profile_hue_sat_map_data2, profile.hue_sat_dims, profile.hue_sat_data2);
  }
  ifd0.uint(tag_profile_hue_sat_map_encoding, profile.hue_sat_encoding);
  if (read_dims(ifd0, tag_profile_look_table_dims, profile.look_dims))
    read_map(ifd0, tag_profile_look_table_data, profile.look_dims, profile.look_data);
  ifd0.uint(tag_profile_look_table_encoding, profile.look_encoding);
  ifd0.real(tag_baseline_exposure_offset, profile.baseline_exposure_offset);

  // Both need one value per channel; a list of another length counts as absent.
  ifd0.reals(tag_analog_balance, analog_balance, n, n);
  ifd0.reals(tag_as_shot_neutral, as_shot_neutral, n, n);
  std::vector<double> xy;
  if (ifd0.reals(tag_as_shot_white_xy, xy, 2, 2)) {
    as_shot_white_x = xy[0];
    as_shot_white_y = xy[1];
  }
  ifd0.real(tag_baseline_exposure, baseline_exposure);
  ifd0.uint(tag_orientation, orientation);
  ifd0.text(tag_camera_calibration_signature, camera_calibration_signature);
  ifd0.text(tag_profile_calibration_signature, profile_calibration_signature);
  // A digest has exactly 16 bytes, the size of an MD5 sum; other lengths are ignored and don't
  // make the file invalid.
  ifd0.bytes(tag_raw_image_digest, raw_image_digest, 16, 16);
  ifd0.bytes(tag_new_raw_image_digest, new_raw_image_digest, 16, 16);
  // Looks through all directories, as a mask sits in its own one, apart from the main image.
  for (const tiff_ifd& ifd : ifds) {
    std::uint32_t kind = 0;
    ifd_reader(tiff, ifd).uint(tag_new_sub_file_type, kind);
    if (kind == new_sub_file_transparency_mask) has_transparency_mask = true;
  }

  // TimeCodes and FrameRate: IFD0, or the raw directory of some writers.
  for (int where : {0, main.index}) {
    ifd_reader d(tiff, ifds[where]);
    std::vector<std::uint8_t> codes;
    // Needs whole groups of 8 bytes: 16 bytes give two codes, while 12 bytes give none, not one
    // and a remainder.
    if (time_codes.empty() && d.bytes(tag_time_codes, codes, 8, 8 * max_time_codes) &&
        codes.size() % 8 == 0) {
      for (std::size_t i = 0; i < codes.size(); i += 8) {
        std::array<std::uint8_t, 8> c;
        std::copy(codes.begin() + i, codes.begin() + i + 8, c.begin());
        time_codes.push_back(c);
      }
    }
    const tiff_entry* rate = ifds[where].find(tag_frame_rate);
    // A denominator of 0 stands for no rate yet, so a fraction stored with a zero denominator
    // still lets the next directory supply one.
    if (frame_rate_denominator == 0 && rate && rate->count == 1 &&
        (rate->type == t_srational || rate->type == t_rational)) {
      std::uint8_t b[8];
      // Reads the two 32-bit halves directly, because reals would return only the quotient, and a
      // rate such as 24000/1001 must keep its exact terms. Eight bytes don't fit inside a TIFF
      // entry, so the value lies at data_offset.
      tiff.source().read(b, 8, rate->data_offset);
      frame_rate_numerator = std::int32_t(tiff.u32(b));
      frame_rate_denominator = std::int32_t(tiff.u32(b + 4));
    }
  }
  valid = true;
}

}  // namespace img::dng
