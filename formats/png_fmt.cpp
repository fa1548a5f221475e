// PNG files through libpng: every file libpng decodes is read as 8-bit grey,
// colour or colour with alpha; 8-bit grey, grey-alpha, RGB and RGBA are written.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/png_bytes.h"
#include "formats/read_kit.h"
#include "formats/scope_guard.h"
#include "foundation/file_utils.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/swizzle.h"

namespace img {
namespace {

// libpng's error callback must not return, and an exception must not pass
// through libpng's C frames: the callback keeps the message here and jumps
// back to the boundary of png_call, which raises the exception.
struct png_error_state {
  std::jmp_buf boundary;
  char message[256];
};

[[noreturn]] void png_error_exit(png_structp png, png_const_charp text) {
  auto* state = static_cast<png_error_state*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text ? text : "");
  std::longjmp(state->boundary, 1);
}

// libpng warnings are dropped.
void png_warning_silent(png_structp, png_const_charp) {}

// Runs body, which must only call libpng and hold no object with a destructor.
template <class Body>
void png_call(png_error_state& state, Body&& body) {
  if (setjmp(state.boundary)) throw std::runtime_error(state.message);
  body();
}

void close_written(std::FILE* file, const char* path) {
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (std::fclose(file) != 0 || failed) throw io::write_error(path, failed ? error : errno);
}

// One decoded row of 1 to 4 channels into row r of the planes: grey to plane 0, grey and
// alpha to planes 0, 1, 2 and 3, colour as red to plane 2, green to 1, blue to 0, alpha to 3.
void split_row(image& out, std::size_t r, const std::uint8_t* s, int channels, std::size_t count) {
  const std::size_t at = r * count;
  std::uint8_t* b = out.planes[0].data() + at;
  switch (channels) {
    case 1:
      std::memcpy(b, s, count);
      break;
    case 2: {
      std::uint8_t* g = out.planes[1].data() + at;
      std::uint8_t* rd = out.planes[2].data() + at;
      std::uint8_t* a = out.planes[3].data() + at;
      for (std::size_t x = 0; x < count; ++x) {
        b[x] = g[x] = rd[x] = s[2 * x];
        a[x] = s[2 * x + 1];
      }
      break;
    }
    case 3:
      split_rgb(s, out.planes[2].data() + at, out.planes[1].data() + at, b, count);
      break;
    default:
      split_rgba(s, out.planes[2].data() + at, out.planes[1].data() + at, b,
                 out.planes[3].data() + at, count);
      break;
  }
}

// Decodes a PNG whose 8 signature bytes were read and checked; attach gives libpng the
// rest of the input.
template <class Attach>
void decode_png(image& out, const char* path, Attach attach) {
  png_error_state error;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_error_exit, png_warning_silent);
  if (!png) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw std::bad_alloc();
  }
  scope_guard destroy([&png, &info] { png_destroy_read_struct(&png, &info, nullptr); });

  // The header first, so that the size is checked before any row storage
  // exists; then the same transforms as libpng's high-level read.
  png_call(error, [&] {
    attach(png);
    png_set_sig_bytes(png, 8);
    // Nothing of these reaches the record; skipping them unread keeps a
    // damaged length or a compressed text from costing memory and time.
    static const png_byte ignored[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored, 6);
    png_read_info(png, info);
  });
  const std::int64_t width = png_get_image_width(png, info);
  const std::int64_t height = png_get_image_height(png, info);
  read_kit::check_plane(path, width, height, 4);
  int passes = 1;
  png_call(error, [&] {
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_expand(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
  });
  const int channels = png_get_channels(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  if (channels < 1 || channels > 4)
    throw io::invalid_format(path, "Unsupported number of channels");
  const auto count = static_cast<std::size_t>(width);
  if (row_bytes < count * static_cast<std::size_t>(channels))
    throw io::invalid_format(path, "Unsupported number of channels");

  const auto rows = static_cast<std::size_t>(height);
  const char* letters = channels == 1 ? "L" : channels == 3 ? "BGR" : "BGRA";
  auto make_image = [&] {
    out.create(letters, 8, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    out.set_path(path);
    out.center[0] = static_cast<std::int32_t>(width / 2);
    out.center[1] = static_cast<std::int32_t>(height / 2);
  };
  if (passes == 1) {
    // Row by row through one row buffer into the planes. The image is made once the
    // first row has decoded, so that a small damaged file that promises a large picture
    // fails before its planes exist.
    std::unique_ptr<std::uint8_t[]> row(new std::uint8_t[row_bytes]);
    for (std::size_t r = 0; r < rows; ++r) {
      png_bytep line = row.get();
      png_call(error, [&] { png_read_row(png, line, nullptr); });
      if (r == 0) make_image();
      split_row(out, r, line, channels, count);
    }
    if (rows == 0) make_image();
  } else {
    // Interlaced files are assembled pass by pass in whole-image rows, left
    // uninitialised: their pages are only touched as rows are decoded.
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[row_bytes * rows]);
    for (int pass = 0; pass < passes; ++pass)
      for (std::size_t r = 0; r < rows; ++r) {
        png_bytep line = pixels.get() + r * row_bytes;
        png_call(error, [&] { png_read_row(png, line, nullptr); });
      }
    make_image();
    for (std::size_t r = 0; r < rows; ++r)
      split_row(out, r, pixels.get() + r * row_bytes, channels, count);
  }
  png_call(error, [&] { png_read_end(png, info); });
  destroy.run();
}

// The bytes of a PNG held in memory, after its signature.
struct png_bytes_source {
  const std::uint8_t* at;
  std::size_t left;
};

void read_png_bytes_callback(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<png_bytes_source*>(png_get_io_ptr(png));
  if (length > source->left) png_error(png, "Unexpected end of file");
  std::memcpy(data, source->at, length);
  source->at += length;
  source->left -= length;
}

class png_fmt final : public format {
 public:
  const char* name() const override { return "png"; }

  void read(image& out, const char* path, const layer&) const override {
    std::FILE* file = fopen_utf8(path, "rbS");
    if (!file) throw io::open_error(path, errno);
    scope_guard close_file([file] { std::fclose(file); });

    png_byte signature[8];
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
      throw io::invalid_signature(path, "Invalid signature");
    decode_png(out, path, [file](png_structp png) { png_init_io(png, file); });
    close_file.run();
  }

  void write(const image& picture, const char* path, const export_options& options) const override {
    if (!picture.channels[0]) throw io::invalid_format(path, "Cannot export an empty image");
    // Only whether a letter is present counts; planes in file order.
    int colour_type;
    int planes[4];
    int n;
    if (picture.channels[3] && !options.exclude_alpha) {
      colour_type = PNG_COLOR_TYPE_RGBA;
      planes[0] = 2, planes[1] = 1, planes[2] = 0, planes[3] = 3, n = 4;
    } else if (picture.channels[2]) {
      colour_type = PNG_COLOR_TYPE_RGB;
      planes[0] = 2, planes[1] = 1, planes[2] = 0, n = 3;
    } else if (picture.channels[1] && !options.exclude_alpha) {
      colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
      planes[0] = 0, planes[1] = 1, n = 2;
    } else {
      colour_type = PNG_COLOR_TYPE_GRAY;
      planes[0] = 0, n = 1;
    }
    require_byte_planes(picture, path, planes, n);

    std::FILE* file = fopen_utf8(path, "wb");
    if (!file) throw io::open_error(path, errno);
    scope_guard close_file([file] { std::fclose(file); });

    png_error_state error;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_error_exit, png_warning_silent);
    if (!png) throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    if (!info) {
      png_destroy_write_struct(&png, nullptr);
      throw std::bad_alloc();
    }
    scope_guard destroy([&png, &info] { png_destroy_write_struct(&png, &info); });

    const auto width = static_cast<png_uint_32>(std::max(picture.width, 0));
    const auto height = static_cast<png_uint_32>(std::max(picture.height, 0));
    png_call(error, [&] {
      png_init_io(png, file);
      png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
      png_write_info(png, info);
    });

    const std::size_t count = width;
    std::vector<std::uint8_t> line(count * 4);
    for (std::size_t y = 0; y < height; ++y) {
      const std::size_t at = y * count;
      for (int c = 0; c < n; ++c) {
        const std::uint8_t* s = picture.planes[planes[c]].data() + at;
        for (std::size_t x = 0; x < count; ++x) line[n * x + c] = s[x];
      }
      png_bytep row = line.data();
      png_call(error, [&] { png_write_row(png, row); });
    }
    png_call(error, [&] { png_write_end(png, info); });
    destroy.run();
    close_file.dismiss();
    close_written(file, path);
  }
};

}  // namespace

const format& png_format() {
  static const png_fmt object;
  return object;
}

void read_png_bytes(image& out, const std::uint8_t* data, std::size_t size, const char* name) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
    throw io::invalid_signature(name, "Invalid signature");
  png_bytes_source source{data + 8, size - 8};
  decode_png(out, name, [&source](png_structp png) {
    png_set_read_fn(png, &source, read_png_bytes_callback);
  });
}

}  // namespace img
