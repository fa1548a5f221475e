// The DNG format class and the read sequence: parse and check the file,
// decode the raw image to the linear camera image, develop it, then copy the
// frame rate and time codes into the image.
#include "formats/dng_fmt.h"

#include <cstring>
#include <new>

#include "formats/dng/dng_error.h"
#include "formats/dng/dng_info.h"
#include "formats/dng/negative.h"
#include "formats/dng_render.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace img {

void throw_dng_error(const std::string& name, int code) {
  switch (code) {
    case 100001:
      throw io::logic_error(name, "Unsupported functionality");
    case 100004:
      throw io::logic_error(name, "Unimplemented host functionality");
    case 100005:
      throw std::bad_alloc();
    case 100006:
      throw io::invalid_format(name, "Bad file format");
    case 100007:
      throw io::invalid_format(name, "Invalid matrix");
    case 100008:
      throw io::open_error(name, "Open error");
    case 100009:
      throw io::read_error(name, "Read error");
    case 100010:
      throw io::write_error(name, "Write error");
    case 100011:
      throw io::eof_error(name);
    case 100012:
      throw io::invalid_format(name, "File is damaged");
    default:
      throw io::logic_error(name, "Unknown DNG SDK error");
  }
}

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// The rate in hundredths, rounded: (d / 2 + n * 100) / d. A rate whose sum
// leaves 32 bits gives 0 (no rate) instead of overflowing.
int rate_in_hundredths(std::int32_t n, std::int32_t d) {
  const std::int64_t sum = std::int64_t(d / 2) + std::int64_t(n) * 100;
  if (sum < INT32_MIN || sum > INT32_MAX) return 0;
  const std::int64_t r = sum / d;
  return r < INT32_MIN || r > INT32_MAX ? 0 : int(r);
}

}  // namespace

void read_dng(image& image, dng::stream& stream, const std::string& name) {
  try {
    const dng::dng_info info(stream);
    if (!info.valid) throw io::invalid_format(name, "Invalid DNG file");
    const dng::negative negative(info);
    render_dng(negative, image, 0.0, 0.0, 0.0, dng::linear_srgb_space());

    image.center[0] = image.width / 2;
    image.center[1] = image.height / 2;
    int rate = 0;
    if (info.frame_rate_denominator != 0) {
      image.rate_numerator = info.frame_rate_numerator;
      image.rate_denominator = info.frame_rate_denominator;
      rate = rate_in_hundredths(info.frame_rate_numerator, info.frame_rate_denominator);
    }
    for (std::size_t i = 0; i < info.time_codes.size() && i < 2; ++i) {
      const auto& c = info.time_codes[i];
      timecode t(le32(c.data()), le32(c.data() + 4));
      if (rate > 0) t.set_rate(rate);
      (i == 0 ? image.timecode : image.timecode2) = t;
    }
  } catch (const dng::error& e) {
    throw_dng_error(name, int(e.code()));
  }
}

}  // namespace img
