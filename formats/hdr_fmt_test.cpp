#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "formats/format.h"
#include "formats/magick_test.h"
#include "formats/test_files.h"
#include "foundation/curves.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// RGBE pixels: red, green, blue mantissas and the shared exponent.
struct rgbe {
  std::uint8_t r, g, b, e;
};

bytes header(int width, int height, const std::string& resolution = "") {
  const std::string text =
      "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n" +
      (resolution.empty() ? "-Y " + std::to_string(height) + " +X " + std::to_string(width)
                          : resolution) +
      "\n";
  return bytes(text.begin(), text.end());
}

void append_flat(bytes& file, const std::vector<rgbe>& row) {
  for (const auto& p : row) file.insert(file.end(), {p.r, p.g, p.b, p.e});
}

// One component: runs of three or more as repeats, the rest as literals.
void append_component(bytes& file, const bytes& c) {
  std::size_t i = 0;
  while (i < c.size()) {
    std::size_t run = 1;
    while (i + run < c.size() && run < 127 && c[i + run] == c[i]) ++run;
    if (run >= 3) {
      file.insert(file.end(), {static_cast<std::uint8_t>(128 + run), c[i]});
      i += run;
      continue;
    }
    std::size_t n = 0;
    while (i + n < c.size() && n < 128 &&
           !(i + n + 2 < c.size() && c[i + n] == c[i + n + 1] && c[i + n] == c[i + n + 2]))
      ++n;
    n = std::max<std::size_t>(n, 1);
    file.push_back(static_cast<std::uint8_t>(n));
    file.insert(file.end(), c.begin() + i, c.begin() + i + n);
    i += n;
  }
}

void append_rle(bytes& file, const std::vector<rgbe>& row) {
  const auto w = row.size();
  file.insert(file.end(), {2, 2, static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
  for (int k = 0; k < 4; ++k) {
    bytes c;
    for (const auto& p : row) c.push_back(k == 0 ? p.r : k == 1 ? p.g : k == 2 ? p.b : p.e);
    append_component(file, c);
  }
}

struct codes {
  int r, g, b;
  bool operator==(const codes&) const = default;
};
std::ostream& operator<<(std::ostream& o, const codes& c) {
  return o << c.r << "," << c.g << "," << c.b;
}

codes at(const img::image& i, std::size_t pixel) {
  std::uint32_t v;
  std::memcpy(&v, i.planes[0].data() + 4 * pixel, 4);
  EXPECT_EQ(0u, v & 3);
  return {int(v >> 22), int(v >> 12 & 0x3FF), int(v >> 2 & 0x3FF)};
}

TEST(hdr_read, pixels_become_log_codes_through_the_table) {
  temp_dir dir;
  // (exponent, mantissa) pairs and their codes.
  const struct {
    std::uint8_t e, m;
    int code;
  } table[] = {{77, 0, 95},   {0, 255, 95},    {128, 128, 596}, {129, 128, 685},
               {136, 1, 685}, {128, 255, 684}, {130, 128, 774}, {140, 200, 1023}};
  std::vector<rgbe> row;
  for (const auto& t : table) row.push_back({t.m, t.m, t.m, t.e});
  bytes file = header(8, 2);
  append_flat(file, row);
  // Second row: the channels apart, one exponent.
  append_flat(file, std::vector<rgbe>(8, rgbe{128, 64, 0, 129}));
  const img::image out = read_file(dir, "hdr", file, "flat.hdr");
  EXPECT_EQ('V', out.channels[0]);
  EXPECT_EQ(0, out.channels[1]);
  EXPECT_EQ(32, out.bits[0]);
  EXPECT_EQ(8, out.width);
  EXPECT_EQ(2, out.height);
  EXPECT_EQ(4, out.center[0]);
  EXPECT_EQ(1, out.center[1]);
  for (std::size_t i = 0; i < 8; ++i) {
    const int c = table[i].code;
    EXPECT_EQ((codes{c, c, c}), at(out, i)) << i;
  }
  EXPECT_EQ((codes{685, img::linear_to_log_code(0.5), 95}), at(out, 8));
  EXPECT_EQ(out.path, dir.file("f.hdr"));
}

TEST(hdr_read, run_length_rows_match_flat_rows) {
  temp_dir dir;
  for (int width : {8, 9, 300, 32767}) {
    std::vector<rgbe> row;
    for (int x = 0; x < width; ++x)
      row.push_back({std::uint8_t(x < width / 2 ? 200 : x * 7), std::uint8_t(x % 5 ? 90 : x),
                     std::uint8_t(x / 3), std::uint8_t(120 + x % 3)});
    bytes flat = header(width, 2), rle = header(width, 2);
    for (int y = 0; y < 2; ++y) {
      append_flat(flat, row);
      append_rle(rle, row);
    }
    const img::image a = read_file(dir, "hdr", flat);
    const img::image b = read_file(dir, "hdr", rle, width == 9 ? "rle.hdr" : nullptr);
    EXPECT_EQ(a.planes, b.planes) << width;
    if (width >= 300) {
      EXPECT_LT(rle.size(), flat.size());
    }
  }
  // A count byte of 0 fills nothing; 128 is a literal of 128 bytes.
  bytes zero = header(8, 1);
  zero.insert(zero.end(), {2, 2, 0, 8});
  for (int k = 0; k < 4; ++k) zero.insert(zero.end(), {0, 136, std::uint8_t(k == 3 ? 129 : 128)});
  EXPECT_EQ((codes{685, 685, 685}), at(read_file(dir, "hdr", zero), 7));
  bytes literal = header(128, 1);
  literal.insert(literal.end(), {2, 2, 0, 128});
  for (int k = 0; k < 4; ++k) {
    literal.push_back(128);
    literal.insert(literal.end(), 128, k == 3 ? 129 : 64);
  }
  EXPECT_EQ((codes{596, 596, 596}), at(read_file(dir, "hdr", literal), 127));

  // Markers 2, 2 with a length other than the width are flat pixel data.
  bytes other = header(8, 1);
  append_flat(other, std::vector<rgbe>(8, rgbe{2, 2, 0, 9}));
  const int c = img::linear_to_log_code(2 * std::ldexp(1.0, 9 - 136));
  EXPECT_EQ((codes{c, c, 95}), at(read_file(dir, "hdr", other), 0));
}

TEST(hdr_read, bad_headers_and_data_raise_io_errors) {
  temp_dir dir;
  const std::vector<rgbe> row(8, rgbe{1, 2, 3, 128});
  auto flat = [&](bytes file, int rows) {
    for (int y = 0; y < rows; ++y) append_flat(file, row);
    return file;
  };
  struct c {
    const char* what;
    bytes file;
    std::string message;
  };
  const c invalid[] = {
      {"width 7", flat(header(7, 1), 1), "Invalid/unsupported dimensions"},
      {"width 32768", flat(header(32768, 1), 1), "Invalid/unsupported dimensions"},
      {"height 0", flat(header(8, 0), 1), "Invalid/unsupported dimensions"},
      {"bottom-up", flat(header(8, 1, "+Y 1 +X 8"), 1), "Invalid/unsupported orientation"},
      {"X first", flat(header(8, 1, "+X 8 -Y 1"), 1), "Invalid/unsupported orientation"},
      {"no number", flat(header(8, 1, "-Y +X 8"), 1), "Invalid/unsupported orientation"},
      {"huge", flat(header(32767, 100000), 1), "Image too large"},
  };
  for (const auto& k : invalid)
    EXPECT_EQ(k.message, failure<io::invalid_format>([&] { read_file(dir, "hdr", k.file); }))
        << k.what;
  EXPECT_EQ("Invalid signature", failure<io::invalid_signature>([&] {
              read_file(dir, "hdr", bytes{'#', '!', 'R', '\n', '\n', '-'});
            }));

  // Runs longer than what is left of their component.
  bytes overrun = header(8, 1);
  overrun.insert(overrun.end(), {2, 2, 0, 8, 133, 1, 132, 1, 0, 0, 0, 0});
  EXPECT_EQ("Invalid or corrupt file data",
            failure<io::invalid_format>([&] { read_file(dir, "hdr", overrun); }));
  bytes long_literal = header(8, 1);
  long_literal.insert(long_literal.end(), {2, 2, 0, 8, 9});
  long_literal.insert(long_literal.end(), 40, 1);
  EXPECT_EQ("Invalid or corrupt file data",
            failure<io::invalid_format>([&] { read_file(dir, "hdr", long_literal); }));

  // Files that end early: in the header, in the pixels, or far short of the
  // rows they promise (refused before the plane is made).
  const bytes whole = flat(header(8, 2), 2);
  for (std::size_t cut : {std::size_t{3}, std::size_t{10}, header(8, 2).size() - 1,
                          whole.size() - 1, whole.size() - 33})
    EXPECT_THROW(read_file(dir, "hdr", bytes(whole.begin(), whole.begin() + cut)), io::eof_error)
        << cut;
  EXPECT_THROW(read_file(dir, "hdr", flat(header(32767, 8000), 1)), io::eof_error);
  bytes rle_cut = header(8, 1);
  // Long enough for the size check; the exponent's literal of 3 ends after 2.
  rle_cut.insert(rle_cut.end(), {2, 2, 0, 8, 136, 1, 136, 1, 136, 1, 3, 1, 2});
  EXPECT_THROW(read_file(dir, "hdr", rle_cut), io::eof_error);
  // Lines ending in CR LF never give an empty line: the resolution line is a
  // header line and the header runs into the end of the data.
  std::string crlf = "#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n-Y 1 +X 8\r\n";
  bytes crlf_file(crlf.begin(), crlf.end());
  EXPECT_THROW(read_file(dir, "hdr", flat(crlf_file, 1)), io::eof_error);
  img::image out;
  EXPECT_THROW(img::import_image(out, dir.file("missing.hdr").c_str()), io::open_error);
}

TEST(hdr_write, is_unsupported_and_creates_no_file) {
  temp_dir dir;
  const std::string path = dir.file("w.hdr");
  EXPECT_EQ("Unsupported functionality", failure<io::logic_error>([&] {
              img::export_image(img::image("BGR", 8, 8, 1), path.c_str());
            }));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The other program's linear values of an HDR file, 16 bits a sample, red,
// green, blue. It labels the file's light as linear RGB; relabelling it as
// sRGB keeps it from converting the values on output.
std::vector<double> decode_elsewhere(const temp_dir& dir, const std::string& hdr) {
  const std::string raw = dir.file("im.raw");
  if (!magick(hdr + " -set colorspace sRGB -depth 16 -endian MSB rgb:" + raw)) return {};
  const bytes b = read_bytes(raw);
  std::vector<double> v;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) v.push_back((b[i] << 8 | b[i + 1]) / 65535.0);
  return v;
}

TEST(hdr_read, files_agree_with_another_programs_decoding) {
  temp_dir dir;
  const int w = 11, h = 3;
  // Its own run-length file, written from a PPM (values up to 1.0, since the
  // other program's pipeline clamps there).
  std::string ppm = "P6\n11 3\n255\n";
  for (int i = 0; i < w * h; ++i) {
    const int v = i % w < 5 ? 180 : i * 7;
    ppm += {char(v), char(255 - i * 5), char(i % 4 * 20)};
  }
  const std::string src = dir.file("in.ppm"), rle = dir.file("im_rle.hdr");
  write_bytes(src, bytes(ppm.begin(), ppm.end()));
  if (!magick(src + " " + rle)) GTEST_SKIP() << "convert-im6.q16 failed";
  ASSERT_GT(read_bytes(rle).size(), 0u);
  img::testing::keep_seed_file("hdr", "imagemagick.hdr", rle);

  // And a flat file of ours, which it decodes.
  std::vector<rgbe> pixels;
  for (int i = 0; i < w * h; ++i)
    pixels.push_back({std::uint8_t(128 + i * 3), std::uint8_t(200 - i), std::uint8_t(i * 7 + 1),
                      std::uint8_t(124 + i % 5)});
  bytes flat = header(w, h);
  append_flat(flat, pixels);
  const std::string ours = dir.file("flat.hdr");
  write_bytes(ours, flat);

  for (const std::string& path : {rle, ours}) {
    const std::vector<double> linear = decode_elsewhere(dir, path);
    ASSERT_EQ(std::size_t(3 * w * h), linear.size()) << path;
    img::image out;
    img::import_image(out, path.c_str());
    ASSERT_EQ(w, out.width);
    ASSERT_EQ(h, out.height);
    // Its 16-bit samples are a rounding of the same linear value: a code apart at most.
    for (int i = 0; i < w * h; ++i) {
      const codes c = at(out, std::size_t(i));
      EXPECT_NEAR(img::linear_to_log_code(linear[3 * i]), c.r, 1) << path << i;
      EXPECT_NEAR(img::linear_to_log_code(linear[3 * i + 1]), c.g, 1) << path << i;
      EXPECT_NEAR(img::linear_to_log_code(linear[3 * i + 2]), c.b, 1) << path << i;
    }
  }
}

}  // namespace
