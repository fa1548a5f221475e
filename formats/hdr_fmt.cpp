// Radiance RGBE pictures, flat or run-length encoded, read into one plane of
// words holding three 10-bit printing-density log codes (letter "V").
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "foundation/buffered_stream.h"
#include "foundation/curves.h"
#include "foundation/file_stream.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "platform/files.h"

namespace img {
namespace {

constexpr int min_width = 8;
constexpr int max_width = 32767;

// Entry e * 256 + m: the log code of m × 2^(e − 136), the linear value of
// mantissa m under exponent byte e, so that a pixel costs three look-ups.
// Built before the entry function runs; read-only afterwards.
using code_table = std::array<std::uint32_t, 65536>;
code_table build_rgbe_log_table() {
  code_table t{};
  for (int i = 0; i < 65536; ++i) {
    const int e = i >> 8;
    const int m = i & 255;
    // 2^|e − 136| by repeated squaring; exact in double precision.
    double scale = 1.0;
    double square = 2.0;
    for (int k = e < 136 ? 136 - e : e - 136; k; k >>= 1) {
      if (k & 1) scale *= square;
      square *= square;
    }
    t[static_cast<std::size_t>(i)] =
        static_cast<std::uint32_t>(linear_to_log_code(e < 136 ? m / scale : m * scale));
  }
  return t;
}
const code_table rgbe_log_table = build_rgbe_log_table();

// Counts the bytes taken from the stream, for the size checks.
struct counted_reader {
  io::binary_reader& in;
  std::int64_t position = 0;

  void read(void* buffer, std::int64_t count) {
    read_kit::read_exact(in, buffer, count);
    position += count;
  }
};

// The text up to the next line feed, without it; a carriage return before it
// stays part of the line. A file that ends first is an io::eof_error.
std::string read_hdr_line(counted_reader& in) {
  std::string line;
  for (;;) {
    char c;
    in.read(&c, 1);
    if (c == '\n') return line;
    line += c;
  }
}

// Matches the line against "-Y %d +X %d" as the C library's scanner would: a
// space matches any run of white space, a number may carry a sign and leading
// white space; what follows the second number is not looked at.
bool parse_resolution(std::string_view line, int& height, int& width) {
  std::size_t p = 0;
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto skip_space = [&] {
    while (p < line.size() && is_space(line[p])) ++p;
  };
  const auto literal = [&](char c) {
    if (p >= line.size() || line[p] != c) return false;
    ++p;
    return true;
  };
  const auto number = [&](int& out) {
    skip_space();
    bool negative = false;
    if (p < line.size() && (line[p] == '+' || line[p] == '-')) negative = line[p++] == '-';
    if (p >= line.size() || line[p] < '0' || line[p] > '9') return false;
    long long v = 0;
    for (; p < line.size() && line[p] >= '0' && line[p] <= '9'; ++p)
      if (v <= 0x7FFFFFFF) v = v * 10 + (line[p] - '0');
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;  // out of range saturates
    out = static_cast<int>(negative ? -v : v);
    return true;
  };
  if (!literal('-') || !literal('Y') || !number(height)) return false;
  skip_space();
  return literal('+') && literal('X') && number(width);
}

void read_hdr_header(counted_reader& in, const char* path, int& width, int& height) {
  char magic[2];
  if (read_kit::read_fully(in.in, magic, 2) < 2 || magic[0] != '#' || magic[1] != '?')
    throw io::invalid_signature(path, "Invalid signature");
  in.position = 2;
  read_hdr_line(in);
  while (!read_hdr_line(in).empty()) {
  }
  if (!parse_resolution(read_hdr_line(in), height, width))
    throw io::invalid_format(path, "Invalid/unsupported orientation");
  if (width < min_width || width > max_width || height < 1)
    throw io::invalid_format(path, "Invalid/unsupported dimensions");
}

// Decodes one run-length component of count bytes; a run or literal longer
// than what is left of the component is corrupt data.
void read_rle_component(counted_reader& in, const char* path, std::uint8_t* destination,
                        std::size_t count) {
  read_kit::row_writer out(destination, count);
  std::uint8_t bytes[128];
  while (!out.full()) {
    std::uint8_t c;
    in.read(&c, 1);
    const std::size_t n = c > 128 ? c - 128u : c;
    if (n > out.remaining()) throw io::invalid_format(path, "Invalid or corrupt file data");
    if (c > 128) {
      in.read(bytes, 1);
      out.run(bytes[0], n);
    } else {
      in.read(bytes, static_cast<std::int64_t>(n));
      out.literal(bytes, n);
    }
  }
}

std::uint32_t pixel_word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t e) {
  const std::uint32_t* t = rgbe_log_table.data() + std::size_t{e} * 256;
  return t[r] << 22 | t[g] << 12 | t[b] << 2;
}

class hdr_fmt final : public format {
 public:
  const char* name() const override { return "hdr"; }

  void read(image& out, const char* path, const layer&) const override {
    io::file file(path, "rbS");
    vkr::platform::file_status status;
    const std::int64_t file_length = vkr::platform::stat_path(path, status) == 0 ? status.size : 0;
    io::buffered_reader buffered(file, 32768);
    counted_reader in{buffered};

    int width = 0;
    int height = 0;
    read_hdr_header(in, path, width, height);
    // Every row takes at least its flat size or four markers and two bytes
    // per 127 of each run-length component: refuse a file that cannot hold
    // the rows before the plane is made.
    read_kit::check_plane(path, width, height, 4);
    const std::int64_t rle_row = 4 + 8 * ((std::int64_t{width} + 126) / 127);
    const std::int64_t least_row = std::min<std::int64_t>(4 * std::int64_t{width}, rle_row);
    read_kit::check_available(path, file_length, in.position,
                              read_kit::checked_mul(path, least_row, height));

    out.create("V", 32, width, height);
    out.set_path(path);
    out.center[0] = width / 2;
    out.center[1] = height / 2;

    const auto w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> components(4 * w);
    std::uint8_t* const red = components.data();
    std::uint8_t* const green = red + w;
    std::uint8_t* const blue = green + w;
    std::uint8_t* const exponent = blue + w;
    std::vector<std::uint8_t> row(4 * w);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      std::uint8_t* words = out.planes[0].data() + y * w * 4;
      in.read(row.data(), 4);
      if (row[0] == 2 && row[1] == 2 && row[2] == (w >> 8) && row[3] == (w & 0xFF)) {
        read_rle_component(in, path, red, w);
        read_rle_component(in, path, green, w);
        read_rle_component(in, path, blue, w);
        read_rle_component(in, path, exponent, w);
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint32_t v = pixel_word(red[x], green[x], blue[x], exponent[x]);
          std::memcpy(words + 4 * x, &v, 4);
        }
      } else {
        in.read(row.data() + 4, static_cast<std::int64_t>(4 * w - 4));
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint8_t* p = row.data() + 4 * x;
          const std::uint32_t v = pixel_word(p[0], p[1], p[2], p[3]);
          std::memcpy(words + 4 * x, &v, 4);
        }
      }
    }
  }

  void write(const image&, const char* path, const export_options&) const override {
    write_unsupported(path);
  }
};

}  // namespace

const format& hdr_format() {
  static const hdr_fmt object;
  return object;
}

}  // namespace img
