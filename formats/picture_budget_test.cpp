// The picture-size budget across the readers: declared sizes at, just below and above it are
// read or refused, refusals come before the picture is allocated, and the environment variable
// moves the budget.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/dng/test_dng_fixture.h"
#include "formats/exr_test_files.h"
#include "formats/format.h"
#include "formats/read_kit.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using img::testing::put_be32;
using img::testing::put_le16;
using img::testing::put_le32;
using img::testing::read_bytes;
using img::testing::scoped_environment;
using img::testing::temp_dir;
using img::testing::write_bytes;
namespace kit = img::read_kit;

// ---- peak memory --------------------------------------------------------------

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// The growth of the resident set at its highest during f, in MiB; -1 where the system cannot
// reset the high-water mark.
long peak_growth_mib(const std::function<void()>& f) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    if (!reset) return -1;
  }
  const long before = status_kib("VmRSS");
  if (status_kib("VmHWM") > before + 1024) return -1;  // the reset did not take
  f();
  return (status_kib("VmHWM") - before) / 1024;
}

// ---- fixtures of a declared size ----------------------------------------------

// A file of the format whose header declares width x height. real: the pixels are there
// too (a file the reader can read); otherwise a small file of other size is given the
// declared size in its header, so that only the header promises the picture.
using maker = std::function<bytes(const temp_dir&, int width, int height, bool real)>;

// A picture written by the format's own writer: at the declared size when real, else at
// 4 x 4 and then given the declared size by patch (bytes, width, height).
bytes written(const temp_dir& dir, const char* extension, int width, int height, bool real,
              void (*patch)(bytes&, std::uint32_t, std::uint32_t)) {
  const std::string path = dir.file(std::string("w.") + extension);
  img::image picture("BGR", 8, real ? width : 4, real ? height : 4);
  img::fill_plane(picture.planes[1], 90);
  img::export_image(picture, path.c_str());
  bytes b = read_bytes(path);
  if (!real) patch(b, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  return b;
}

bytes dpx(const temp_dir& dir, int w, int h, bool real) {
  return written(dir, "dpx", w, h, real, [](bytes& b, std::uint32_t w, std::uint32_t h) {
    put_be32(b, 772, w);
    put_be32(b, 776, h);
  });
}

bytes png(const temp_dir& dir, int w, int h, bool real) {
  return written(dir, "png", w, h, real, [](bytes& b, std::uint32_t w, std::uint32_t h) {
    put_be32(b, 16, w);
    put_be32(b, 20, h);
    put_be32(b, 29, static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)));
  });
}

bytes psd(const temp_dir& dir, int w, int h, bool real) {
  return written(dir, "psd", w, h, real, [](bytes& b, std::uint32_t w, std::uint32_t h) {
    put_be32(b, 14, h);
    put_be32(b, 18, w);
  });
}

// Rewrites the image width and length entries of the first directory of a little-endian TIFF.
bytes tiff(const temp_dir& dir, int w, int h, bool real) {
  return written(dir, "tif", w, h, real, [](bytes& b, std::uint32_t w, std::uint32_t h) {
    EXPECT_EQ('I', b[0]);
    auto le16 = [&](std::size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    const std::size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | std::size_t(b[7]) << 24;
    for (unsigned i = 0; i < le16(ifd); ++i) {
      const std::size_t e = ifd + 2 + 12 * i;
      const unsigned tag = le16(e);
      if (tag != 256 && tag != 257) continue;
      put_le16(b, e + 2, 4);  // LONG
      put_le32(b, e + 4, 1);
      put_le32(b, e + 8, tag == 256 ? w : h);
    }
  });
}

bytes dng(const temp_dir&, int w, int h, bool real) {
  img::dng::testing::dng_fixture f;
  f.width = static_cast<std::uint32_t>(w);
  f.height = static_cast<std::uint32_t>(h);
  if (real)
    f.samples.assign(std::size_t(w) * h * 3, 20000);
  else
    f.raw_data.assign(64, 0);
  f.color_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return img::dng::testing::build_dng(f);
}

// A 64 x 64 DNG whose default scale enlarges it to width x height (the fixture stores the
// scale in millionths, so it stays below 2147).
bytes dng_scaled(const temp_dir&, int w, int h, bool) {
  img::dng::testing::dng_fixture f;
  f.width = f.height = 64;
  f.samples.assign(64 * 64 * 3, 20000);
  f.color_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  f.default_scale = {w / 64.0, h / 64.0};
  return img::dng::testing::build_dng(f);
}

// Replaces the box of the named box2i attribute of the first header.
void patch_box(bytes& b, const char* attribute, int width, int height) {
  std::string key = attribute;
  key += '\0';
  key += "box2i";
  key += '\0';
  const auto at = std::search(b.begin(), b.end(), key.begin(), key.end());
  ASSERT_NE(at, b.end()) << attribute;
  const std::size_t box = std::size_t(at - b.begin()) + key.size() + 4;
  put_le32(b, box, 0);
  put_le32(b, box + 4, 0);
  put_le32(b, box + 8, static_cast<std::uint32_t>(width - 1));
  put_le32(b, box + 12, static_cast<std::uint32_t>(height - 1));
}

bytes exr_file(const temp_dir& dir, int dw, int dh, int ww, int wh) {
  const std::string path = dir.file("w.exr");
  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(dw - 1, dh - 1));
  const Imath::Box2i data(Imath::V2i(0, 0), Imath::V2i(ww - 1, wh - 1));
  exr_test::write_parts_only(
      path,
      {{.name = {},
        .display = display,
        .data = data,
        .channels = {{"R", Imf::HALF, exr_test::ramp(0)}, {"G", Imf::HALF, exr_test::ramp(1)}},
        .edit = {}}});
  return read_bytes(path);
}

// The display window of the declared size over a small data window.
bytes exr_display(const temp_dir& dir, int w, int h, bool real) {
  if (real) return exr_file(dir, w, h, 8, 8);
  bytes b = exr_file(dir, 8, 8, 8, 8);
  patch_box(b, "displayWindow", w, h);
  return b;
}

// The data window of the declared size under a small display window.
bytes exr_data(const temp_dir& dir, int w, int h, bool real) {
  if (real) return exr_file(dir, 8, 8, w, h);
  bytes b = exr_file(dir, 8, 8, 8, 8);
  patch_box(b, "dataWindow", w, h);
  return b;
}

struct reader_case {
  const char* what;
  const char* extension;
  maker make;
};

const reader_case readers[] = {
    {"EXR display window", "exr", exr_display},
    {"EXR data window", "exr", exr_data},
    {"DPX", "dpx", dpx},
    {"TIFF", "tif", tiff},
    {"PNG", "png", png},
    {"PSD", "psd", psd},
    {"DNG raw image", "dng", dng},
    {"DNG default scale", "dng", dng_scaled},
};

// What reading the file gives: "read" or the io:: exception's message; the exception must
// name the path.
std::string outcome(const std::string& path) {
  img::image picture;
  try {
    img::import_image(picture, path.c_str());
  } catch (const io::exception& e) {
    EXPECT_EQ(path, e.name());
    return e.message();
  }
  return "read";
}

TEST(picture_budget, sizes_at_below_and_above_a_budget_set_by_the_environment) {
  temp_dir dir;
  scoped_environment budget(kit::max_pixels_variable, "65536");
  struct size_case {
    int width, height;
    const char* expected;
  };
  const size_case sizes[] = {{256, 256, "read"},
                             {255, 256, "read"},
                             {1024, 64, "read"},
                             {257, 256, "Image too large"},
                             {256, 257, "Image too large"},
                             {65537, 1, "Image too large"}};
  for (const auto& r : readers)
    for (const auto& s : sizes) {
      const std::string path = dir.file(std::string("b.") + r.extension);
      write_bytes(path, r.make(dir, s.width, s.height, true));
      EXPECT_EQ(s.expected, outcome(path)) << r.what << " " << s.width << " x " << s.height;
    }
}

TEST(picture_budget, declared_sizes_above_the_default_are_refused_before_allocation) {
  temp_dir dir;
  scoped_environment budget(kit::max_pixels_variable, nullptr);
  ASSERT_EQ(kit::default_max_pixels, kit::max_pixels());
  constexpr int side = 16384;  // the default budget is side x side
  struct size_case {
    int width, height;
  };
  const size_case above[] = {{side + 1, side}, {side, side + 1}, {4 * side, side / 2}};
  for (const auto& r : readers)
    for (const auto& s : above) {
      const std::string path = dir.file(std::string("d.") + r.extension);
      write_bytes(path, r.make(dir, s.width, s.height, false));
      std::string got;
      const long growth = peak_growth_mib([&] { got = outcome(path); });
      EXPECT_EQ("Image too large", got) << r.what << " " << s.width << " x " << s.height;
      // A refused picture of this size would take at least 256 MiB.
      if (growth >= 0) {
        EXPECT_LT(growth, 64) << r.what << " " << s.width << " x " << s.height;
      }
    }
}

}  // namespace
