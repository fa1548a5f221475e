// The DNG format class and the read sequence: parse and check the file,
// decode the raw image to the linear camera image, develop it, then copy the
// frame rate and time codes into the image.
#include "formats/dng_fmt.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "formats/dng/dng_error.h"
#include "formats/dng/dng_info.h"
#include "formats/dng/negative.h"
#include "formats/dng_render.h"
#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "foundation/file_stream.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace img {

void throw_dng_error(const std::string& name, int code, const char* reason) {
  // The reason follows the fixed text in brackets, when there is one.
  auto text = [reason](const char* message) {
    return reason && *reason ? std::string(message) + " (" + reason + ")" : std::string(message);
  };
  switch (code) {
    case 100001:
      throw io::logic_error(name, text("Unsupported functionality"));
    case 100004:
      throw io::logic_error(name, text("Unimplemented host functionality"));
    case 100005:
      throw std::bad_alloc();
    case 100006:
      throw io::invalid_format(name, text("Bad file format"));
    case 100007:
      throw io::invalid_format(name, text("Invalid matrix"));
    case 100008:
      throw io::open_error(name, text("Open error"));
    case 100009:
      throw io::read_error(name, text("Read error"));
    case 100010:
      throw io::write_error(name, text("Write error"));
    case 100011:
      throw io::eof_error(name);
    case 100012:
      throw io::invalid_format(name, text("File is damaged"));
    default:
      throw io::logic_error(name, text("Unknown DNG SDK error"));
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

// The decoder's byte source over a file: reads through a 128 KiB buffer and
// seeks only when the wanted offset is not where the file pointer stands.
class dng_file_stream final : public dng::stream {
 public:
  explicit dng_file_stream(const char* path) : file_(path, false), buffer_(buffer_size) {}

  std::uint64_t length() override {
    if (length_ < 0) {
      length_ = file_.seek(0, io::file_end);
      position_ = length_;
    }
    return std::uint64_t(length_);
  }

  void read(void* data, std::uint64_t count, std::uint64_t offset) override {
    if (count == 0) return;
    const std::uint64_t total = length();
    if (offset > total || count > total - offset) throw io::eof_error(file_.name());
    auto* out = static_cast<std::uint8_t*>(data);
    if (offset >= buffer_offset_ && offset - buffer_offset_ + count <= buffer_fill_) {
      std::memcpy(out, buffer_.data() + (offset - buffer_offset_), count);
      return;
    }
    if (count >= buffer_size) {
      read_at(out, count, offset);
      return;
    }
    const std::uint64_t fill = std::min<std::uint64_t>(buffer_size, total - offset);
    buffer_fill_ = 0;
    read_at(buffer_.data(), fill, offset);
    buffer_offset_ = offset;
    buffer_fill_ = fill;
    std::memcpy(out, buffer_.data(), count);
  }

 private:
  static constexpr std::uint64_t buffer_size = 0x20000;

  void read_at(std::uint8_t* data, std::uint64_t count, std::uint64_t offset) {
    if (std::int64_t(offset) != position_)
      position_ = file_.seek(std::int64_t(offset), io::file_begin);
    file_.read_exact(data, std::int64_t(count));
    position_ = std::int64_t(offset + count);
  }

  io::llfile file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_offset_ = 0, buffer_fill_ = 0;
  std::int64_t length_ = -1;
  std::int64_t position_ = 0;
};

class dng_fmt final : public format {
 public:
  void read(image& out, const char* path, const layer&) const override { read_dng_file(out, path); }
  const char* name() const override { return "dng"; }
  void write(const image&, const char* path, const export_options&) const override {
    write_unsupported(path);
  }
};

}  // namespace

void read_dng_file(image& out, const char* path) {
  {
    dng_file_stream stream(path);
    read_dng(out, stream, path);
  }
  out.set_path(path);
}

const format& dng_format() {
  static const dng_fmt object;
  return object;
}

void read_dng(image& image, dng::stream& stream, const std::string& name) {
  try {
    const dng::dng_info info(stream);
    if (!info.valid)
      throw io::invalid_format(name, std::string("Invalid DNG file (") + info.invalid_reason + ")");
    // The raw image and each of its tiles are allocated whole, and so is the developed
    // picture: all three are held to the picture-size budget before they exist.
    read_kit::check_pixels(name.c_str(), info.main.width, info.main.height);
    read_kit::check_pixels(name.c_str(), info.main.tile_width, info.main.tile_length);
    const dng::negative negative(info);
    read_kit::check_pixels(name.c_str(), negative.default_final_width(),
                           negative.default_final_height());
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
    throw_dng_error(name, int(e.code()), e.what());
  }
}

}  // namespace img
