// TIFF files through libtiff: strip files of 32-bit float RGB(A) are read as
// half floats, every other file through libtiff's RGBA interface as 8-bit BGRA;
// 8-bit and 32-bit float files are written LZW-compressed, 128 rows a strip.
#include <tiffio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "formats/scope_guard.h"
#include "foundation/file_utils.h"
#include "foundation/float_image.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/swizzle.h"

namespace img {
namespace {

// libtiff reads and writes through a runtime-library stream opened by UTF-8
// path; the first failed write keeps its error number, so that a full disk is
// reported instead of leaving a short file.
struct tiff_stream {
  explicit tiff_stream(std::FILE* f) : file(f) {}
  std::FILE* file;
  int error = 0;
  std::vector<std::uint8_t> contents;  // the file's bytes while libtiff maps it
};

tmsize_t stream_read(thandle_t h, void* buffer, tmsize_t size) {
  auto* s = static_cast<tiff_stream*>(h);
  return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<std::size_t>(size), s->file));
}

tmsize_t stream_write(thandle_t h, void* buffer, tmsize_t size) {
  auto* s = static_cast<tiff_stream*>(h);
  const std::size_t n = std::fwrite(buffer, 1, static_cast<std::size_t>(size), s->file);
  if (n != static_cast<std::size_t>(size) && !s->error) s->error = errno ? errno : EIO;
  return static_cast<tmsize_t>(n);
}

toff_t stream_seek(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<tiff_stream*>(h);
  if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  if (fseeko(s->file, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(ftello(s->file));
}

// The stream is closed by its owner after the handle.
int stream_close(thandle_t) { return 0; }

toff_t stream_size(thandle_t h) {
  auto* s = static_cast<tiff_stream*>(h);
  const off_t here = ftello(s->file);
  if (here < 0 || fseeko(s->file, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(s->file);
  fseeko(s->file, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<toff_t>(end);
}

// libtiff reads a file it can map through memory, and some files (tiled ones
// with uncompressed tiles among them) only read correctly that way; the
// mapping is the file read whole. Any failure leaves libtiff to plain reads.
int stream_map(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<tiff_stream*>(h);
  const toff_t length = stream_size(h);
  if (length == 0 || length > static_cast<toff_t>(read_kit::max_plane_bytes)) return 0;
  try {
    s->contents.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const off_t here = ftello(s->file);
  const bool whole =
      here >= 0 && fseeko(s->file, 0, SEEK_SET) == 0 &&
      std::fread(s->contents.data(), 1, s->contents.size(), s->file) == s->contents.size();
  if (here >= 0) fseeko(s->file, here, SEEK_SET);
  if (!whole) {
    std::vector<std::uint8_t>().swap(s->contents);
    return 0;
  }
  *base = s->contents.data();
  *size = length;
  return 1;
}

void stream_unmap(thandle_t h, void*, toff_t) {
  std::vector<std::uint8_t>().swap(static_cast<tiff_stream*>(h)->contents);
}

using tiff_handle = std::shared_ptr<TIFF>;

tiff_handle open_tiff(const char* path, const char* mode, tiff_stream& stream) {
  TIFF* t = TIFFClientOpen(path, mode, &stream, stream_read, stream_write, stream_seek,
                           stream_close, stream_size, stream_map, stream_unmap);
  return t ? tiff_handle(t, TIFFClose) : tiff_handle();
}

bool is_tiff_signature(const std::uint8_t* s) {
  return (s[0] == 'I' && s[1] == 'I' && (s[2] == 42 || s[2] == 43) && s[3] == 0) ||
         (s[0] == 'M' && s[1] == 'M' && s[2] == 0 && (s[3] == 42 || s[3] == 43));
}

void set_center(image& out, std::int64_t width, std::int64_t height) {
  out.center[0] = static_cast<std::int32_t>(width / 2);
  out.center[1] = static_cast<std::int32_t>(height / 2);
}

// Reads a strip file of 32-bit float RGB or RGBA samples into half-float
// planes; false, without throwing, for a file that does not qualify.
bool tiff_read_float(TIFF* tif, image& out, std::uint32_t width, std::uint32_t height,
                     const char* path) {
  if (TIFFIsTiled(tif)) return false;
  std::uint16_t planar = 0, samples = 0, bits = 0, sample_format = 0, photometric = 0;
  if (!TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format) ||
      !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    return false;
  if (planar != PLANARCONFIG_CONTIG || (samples != 3 && samples != 4) || bits != 32 ||
      sample_format != SAMPLEFORMAT_IEEEFP || photometric != PHOTOMETRIC_RGB)
    return false;
  const tmsize_t line_bytes = TIFFScanlineSize(tif);
  if (line_bytes <= 0) return false;

  read_kit::check_plane(path, width, height, 2);
  const std::size_t count = width;
  // A scan line shorter than its pixels would be read past its end.
  if (static_cast<std::uint64_t>(line_bytes) < std::uint64_t{count} * samples * 4) return false;
  out.create(samples == 4 ? "BGRA" : "BGR", 16, static_cast<std::int32_t>(width),
             static_cast<std::int32_t>(height));
  std::vector<std::uint32_t> line((static_cast<std::size_t>(line_bytes) + 3) / 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
      throw io::invalid_format(path, "Unreadable scan line");
    const auto* f = reinterpret_cast<const float*>(line.data());
    const std::size_t at = std::size_t{y} * count;
    auto* b = reinterpret_cast<std::uint16_t*>(out.planes[0].data()) + at;
    auto* g = reinterpret_cast<std::uint16_t*>(out.planes[1].data()) + at;
    auto* r = reinterpret_cast<std::uint16_t*>(out.planes[2].data()) + at;
    auto* a = samples == 4 ? reinterpret_cast<std::uint16_t*>(out.planes[3].data()) + at : nullptr;
    for (std::size_t x = 0; x < count; ++x) {
      const float* p = f + x * samples;
      r[x] = float_to_half(p[0]);
      g[x] = float_to_half(p[1]);
      b[x] = float_to_half(p[2]);
      if (a) a[x] = float_to_half(p[3]);
    }
  }
  return true;
}

// Sets the tags both writers share.
void set_layout(TIFF* tif, std::uint32_t width, std::uint32_t height, int bits, int samples,
                bool grey, bool alpha) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  if (bits == 32) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  if (alpha) {
    const std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 128);
}

// Writes row after row through fill(row, y), then closes the handle and the
// file and reports any failed write, flush or close.
template <class Fill>
void write_rows(const char* path, std::uint32_t width, std::uint32_t height, int bits, int samples,
                bool grey, bool alpha, std::size_t row_bytes, Fill fill) {
  tiff_stream stream(fopen_utf8(path, "wb"));
  if (!stream.file) throw io::open_error(path, errno);
  scope_guard close_file([&stream] { std::fclose(stream.file); });
  tiff_handle tif = open_tiff(path, "w", stream);
  if (!tif) throw io::open_error(path, stream.error ? stream.error : EIO);

  set_layout(tif.get(), width, height, bits, samples, grey, alpha);
  std::vector<std::uint8_t> row(row_bytes);
  for (std::uint32_t y = 0; y < height; ++y) {
    fill(row.data(), y);
    if (TIFFWriteScanline(tif.get(), row.data(), y, 0) < 0)
      throw io::write_error(path, stream.error ? stream.error : EIO);
  }
  const bool flushed = TIFFFlush(tif.get()) != 0;
  tif.reset();
  if (!flushed || stream.error) throw io::write_error(path, stream.error ? stream.error : EIO);
  close_file.dismiss();
  const bool failed = std::ferror(stream.file) != 0;
  if (std::fclose(stream.file) != 0 || failed) throw io::write_error(path, errno ? errno : EIO);
}

class tiff_fmt final : public format {
 public:
  const char* name() const override { return "tiff"; }

  void read(image& out, const char* path, const layer&) const override {
    tiff_stream stream(fopen_utf8(path, "rbS"));
    if (!stream.file) throw io::open_error(path, errno);
    scope_guard close_file([&stream] { std::fclose(stream.file); });
    std::uint8_t signature[4];
    if (std::fread(signature, 1, 4, stream.file) != 4 || !is_tiff_signature(signature))
      throw io::invalid_signature(path, "Invalid signature");
    std::rewind(stream.file);
    tiff_handle tif = open_tiff(path, "r", stream);
    if (!tif) throw io::invalid_format(path, "Unsupported TIFF variant");

    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);

    if (tiff_read_float(tif.get(), out, width, height, path)) {
      out.set_path(path);
      set_center(out, width, height);
      return;
    }

    const std::int64_t raster_bytes = read_kit::check_plane(path, width, height, 4);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(raster_bytes / 4));
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
      throw io::invalid_format(path, "Unsupported TIFF variant");
    tif.reset();
    close_file.run();

    out.create("BGRA", 8, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    out.set_path(path);
    set_center(out, width, height);
    // Each word holds red in its lowest byte, then green, blue and alpha.
    split_rgba(reinterpret_cast<const std::uint8_t*>(raster.data()), out.planes[2].data(),
               out.planes[1].data(), out.planes[0].data(), out.planes[3].data(), raster.size());
  }

  void write(const image& picture, const char* path, const export_options& options) const override {
    int count = 0;
    while (count < 4 && picture.channels[count]) ++count;
    if (count == 0 || picture.width <= 0 || picture.height <= 0)
      throw io::invalid_format(path, "Cannot export an empty image");
    if (options.exclude_alpha && (count == 2 || count == 4)) --count;
    const bool grey = count < 3;
    const bool alpha = count == 2 || count == 4;
    int order[4] = {0, 1, 0, 0};
    if (!grey) order[0] = 2, order[1] = 1, order[2] = 0, order[3] = 3;

    const auto width = static_cast<std::uint32_t>(picture.width);
    const std::size_t pixels = width;
    write_rows(path, width, static_cast<std::uint32_t>(picture.height), 8, count, grey, alpha,
               pixels * count, [&](std::uint8_t* row, std::uint32_t y) {
                 const std::size_t at = std::size_t{y} * pixels;
                 for (int c = 0; c < count; ++c) {
                   const std::uint8_t* s = picture.planes[order[c]].data() + at;
                   for (std::size_t x = 0; x < pixels; ++x) row[x * count + c] = s[x];
                 }
               });
  }

  void write_float(const float_image& picture, const char* path,
                   const export_options& options) const override {
    const std::size_t pixels =
        std::size_t(std::max(picture.width, 0)) * std::size_t(std::max(picture.height, 0));
    if (pixels == 0 || picture.planes[0].size() < pixels || picture.planes[1].size() < pixels ||
        picture.planes[2].size() < pixels)
      throw io::invalid_format(path, "Cannot export an empty image");
    const bool alpha = picture.planes[3].size() >= pixels && !options.exclude_alpha;
    const int count = alpha ? 4 : 3;
    const int order[4] = {2, 1, 0, 3};

    const auto width = static_cast<std::uint32_t>(picture.width);
    const std::size_t row_pixels = width;
    write_rows(path, width, static_cast<std::uint32_t>(picture.height), 32, count, false, alpha,
               row_pixels * count * sizeof(float), [&](std::uint8_t* bytes, std::uint32_t y) {
                 auto* row = reinterpret_cast<float*>(bytes);
                 const std::size_t at = std::size_t{y} * row_pixels;
                 for (int c = 0; c < count; ++c) {
                   const float* s = picture.planes[order[c]].data() + at;
                   for (std::size_t x = 0; x < row_pixels; ++x) row[x * count + c] = s[x];
                 }
               });
  }
};

}  // namespace

const format& tiff_format() {
  static const tiff_fmt object;
  return object;
}

}  // namespace img
