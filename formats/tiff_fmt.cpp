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
#include "platform/mapped_file.h"

namespace img {
namespace {

// libtiff reads and writes through a runtime-library stream opened by UTF-8
// path; the first failed write keeps its error number, so that a full disk is
// reported instead of leaving a short file.
struct tiff_stream {
  explicit tiff_stream(std::FILE* f) : file(f) {}
  std::FILE* file;
  int error = 0;
  vkr::platform::mapped_file mapping;  // the file while libtiff maps it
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
// mapping is a read-only one of the file, sharing the system's cached pages.
// Any failure leaves libtiff to plain reads.
int stream_map(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<tiff_stream*>(h);
  if (s->mapping.map(s->file, read_kit::max_plane_bytes) != 0) return 0;
  *base = const_cast<std::uint8_t*>(s->mapping.data());
  *size = static_cast<toff_t>(s->mapping.size());
  return 1;
}

void stream_unmap(thandle_t h, void*, toff_t) { static_cast<tiff_stream*>(h)->mapping.unmap(); }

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

// The RGBA interface's own strip and tile loop, with its put routine wrapped so that each
// band of rows it converts (a strip, or a row of tiles) lands in one small reused buffer and
// is split into the planes while it is in the cache, instead of a raster of the whole image.
// libtiff reads, decodes and converts exactly as for a whole raster, damaged files included.
struct banded_rgba {
  TIFFRGBAImage img;  // first: the put routines get its address
  union {
    tileContigRoutine contig;
    tileSeparateRoutine separate;
  } put;
  image* out = nullptr;
  std::uint32_t width = 0;
  std::vector<std::uint32_t> band;
  std::uint32_t band_first = 0;  // the image row of the band's first row
  std::uint32_t band_rows = 0;
  std::vector<bool> split_rows;  // rows already in the planes

  static banded_rgba& of(TIFFRGBAImage* img) { return *reinterpret_cast<banded_rgba*>(img); }

  // Where a block of h rows at column x, first row y, goes: the band is (re)started on the
  // rows the block covers; rows step by w + toskew pixels, upwards when that is negative.
  std::uint32_t* place(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                       std::int32_t toskew) {
    const bool up = std::int64_t(w) + toskew < 0;
    const std::uint32_t first = up ? y + 1 - h : y;
    if (x == 0 || first != band_first || h != band_rows) {
      band_first = first;
      band_rows = h;
      if (band.size() < std::size_t(width) * h) band.resize(std::size_t(width) * h);
    }
    return band.data() + std::size_t(y - first) * width + x;
  }

  // Splits the band once its last column is written.
  void finish(std::uint32_t x, std::uint32_t w) {
    if (x + w < width) return;
    const std::size_t n = std::size_t(width) * band_rows, at = std::size_t(band_first) * width;
    // Each word holds red in its lowest byte, then green, blue and alpha.
    split_rgba(reinterpret_cast<const std::uint8_t*>(band.data()), out->planes[2].data() + at,
               out->planes[1].data() + at, out->planes[0].data() + at, out->planes[3].data() + at,
               n);
    for (std::uint32_t r = 0; r < band_rows; ++r) split_rows[band_first + r] = true;
  }

  static void put_contig(TIFFRGBAImage* img, std::uint32_t*, std::uint32_t x, std::uint32_t y,
                         std::uint32_t w, std::uint32_t h, std::int32_t fromskew,
                         std::int32_t toskew, unsigned char* pp) {
    banded_rgba& b = of(img);
    if (w == 0 || h == 0) return;
    b.put.contig(img, b.place(x, y, w, h, toskew), x, y, w, h, fromskew, toskew, pp);
    b.finish(x, w);
  }

  static void put_separate(TIFFRGBAImage* img, std::uint32_t*, std::uint32_t x, std::uint32_t y,
                           std::uint32_t w, std::uint32_t h, std::int32_t fromskew,
                           std::int32_t toskew, unsigned char* r, unsigned char* g,
                           unsigned char* bl, unsigned char* a) {
    banded_rgba& b = of(img);
    if (w == 0 || h == 0) return;
    b.put.separate(img, b.place(x, y, w, h, toskew), x, y, w, h, fromskew, toskew, r, g, bl, a);
    b.finish(x, w);
  }
};

// Orientations whose conversion to top-left mirrors each row: libtiff mirrors them in the
// raster after its loop, so they need the raster whole.
bool mirrored(std::uint16_t orientation) {
  return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
         orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
}

// Reads the file through the RGBA interface into a "BGRA" image; false where libtiff reports
// failure.
bool tiff_read_rgba(TIFF* tif, image& out, std::uint32_t width, std::uint32_t height,
                    const char* path) {
  const std::int64_t raster_bytes = read_kit::check_plane(path, width, height, 4);
  char message[1024] = "";
  banded_rgba b{};
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&b.img, tif, 0, message)) {
    TIFFError(TIFFFileName(tif), "%s", message);
    return false;
  }
  scope_guard end([&b] { TIFFRGBAImageEnd(&b.img); });
  b.img.req_orientation = ORIENTATION_TOPLEFT;
  out.create("BGRA", 8, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  if (mirrored(b.img.orientation)) {
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(raster_bytes / 4));
    if (!TIFFRGBAImageGet(&b.img, raster.data(), width, height)) return false;
    split_rgba(reinterpret_cast<const std::uint8_t*>(raster.data()), out.planes[2].data(),
               out.planes[1].data(), out.planes[0].data(), out.planes[3].data(), raster.size());
    return true;
  }
  b.out = &out;
  b.width = width;
  b.split_rows.assign(height, false);
  if (b.img.isContig) {
    b.put.contig = b.img.put.contig;
    b.img.put.contig = banded_rgba::put_contig;
  } else {
    b.put.separate = b.img.put.separate;
    b.img.put.separate = banded_rgba::put_separate;
  }
  // libtiff only offsets this address by rows and columns; every store goes through the
  // wrapped put routines.
  std::uint32_t unused = 0;
  if (!TIFFRGBAImageGet(&b.img, &unused, width, height)) return false;
  // Rows that no band reached are black and clear, as in a raster that starts out zero.
  for (std::uint32_t y = 0; y < height; ++y)
    if (!b.split_rows[y])
      for (int p = 0; p < 4; ++p)
        std::memset(out.planes[p].data() + std::size_t(y) * width, 0, width);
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

    if (!tiff_read_rgba(tif.get(), out, width, height, path))
      throw io::invalid_format(path, "Unsupported TIFF variant");
    out.set_path(path);
    set_center(out, width, height);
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
    require_byte_planes(picture, path, order, count);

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
