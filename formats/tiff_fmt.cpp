// TIFF files through libtiff: strip files of 32-bit float RGB(A) are read as
// half floats, every other file as 8-bit BGRA, as libtiff's RGBA interface gives it (8- and
// 16-bit RGB(A) and grey converted straight from their strips and tiles, the rest through
// that interface); 8-bit and 32-bit float files are written LZW-compressed, 128 rows a strip.
#include "formats/tiff_fmt.h"

#include <immintrin.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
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
#include "foundation/cpu_paths.h"
#include "foundation/file_utils.h"
#include "foundation/float_image.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/swizzle.h"
#include "platform/direct_read.h"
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

// What libtiff says about a file while it is read, held back: a read that goes on through
// the RGBA interface opens the file again, and libtiff would say it all twice.
class tiff_messages {
 public:
  // Hands what is held to libtiff's own handlers, as it would have said it.
  void tell() noexcept {
    for (const message& m : held_) {
      const char* module = m.module.empty() ? nullptr : m.module.c_str();
      if (m.error)
        TIFFError(module, "%s", m.text.c_str());
      else
        TIFFWarning(module, "%s", m.text.c_str());
    }
    held_.clear();
  }
  void forget() noexcept { held_.clear(); }

  static int hold_error(TIFF*, void* self, const char* module, const char* format,
                        va_list args) {
    return static_cast<tiff_messages*>(self)->hold(true, module, format, args);
  }
  static int hold_warning(TIFF*, void* self, const char* module, const char* format,
                          va_list args) {
    return static_cast<tiff_messages*>(self)->hold(false, module, format, args);
  }

 private:
  struct message {
    bool error;
    std::string module, text;
  };

  int hold(bool error, const char* module, const char* format, va_list args) noexcept {
    try {
      va_list again;
      va_copy(again, args);
      const int n = std::vsnprintf(nullptr, 0, format, again);
      va_end(again);
      std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
      std::vsnprintf(text.data(), text.size() + 1, format, args);
      held_.push_back({error, module ? module : "", std::move(text)});
    } catch (...) {
      return 0;  // no memory to hold it: libtiff's own handler says it now
    }
    return 1;
  }

  std::vector<message> held_;
};

// With held given, what libtiff says about the file is held there.
tiff_handle open_tiff(const char* path, const char* mode, tiff_stream& stream,
                      tiff_messages* held = nullptr) {
  TIFFOpenOptions* options = nullptr;
  if (held) {
    options = TIFFOpenOptionsAlloc();
    if (options) {
      TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_messages::hold_error, held);
      TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_messages::hold_warning, held);
    }
  }
  TIFF* t = TIFFClientOpenExt(path, mode, &stream, stream_read, stream_write, stream_seek,
                              stream_close, stream_size, stream_map, stream_unmap, options);
  if (options) TIFFOpenOptionsFree(options);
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

// The samples a pixel (3 or 4) of a strip file of 32-bit float RGB or RGBA samples, and its
// scan-line bytes; 0 for a file that does not qualify for the float path.
int float_samples(TIFF* tif, std::uint32_t width, tmsize_t& line_bytes) {
  if (TIFFIsTiled(tif)) return 0;
  std::uint16_t planar = 0, samples = 0, bits = 0, sample_format = 0, photometric = 0;
  if (!TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format) ||
      !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    return 0;
  if (planar != PLANARCONFIG_CONTIG || (samples != 3 && samples != 4) || bits != 32 ||
      sample_format != SAMPLEFORMAT_IEEEFP || photometric != PHOTOMETRIC_RGB)
    return 0;
  line_bytes = TIFFScanlineSize(tif);
  // A scan line shorter than its pixels would be read past its end.
  if (line_bytes <= 0 ||
      static_cast<std::uint64_t>(line_bytes) < std::uint64_t{width} * samples * 4)
    return 0;
  return samples;
}

// Reads a strip file of 32-bit float RGB or RGBA samples into half-float planes; false,
// without throwing, for a file that does not qualify.
bool tiff_read_float(TIFF* tif, image& out, std::uint32_t width, std::uint32_t height,
                     const char* path) {
  tmsize_t line_bytes = 0;
  const int samples = float_samples(tif, width, line_bytes);
  if (samples == 0) return false;
  read_kit::check_plane(path, width, height, 2);
  const std::size_t count = width;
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

// Reads the file through the RGBA interface, begun on b.img, into a "BGRA" image; false where
// libtiff reports failure. Every byte of every plane is written.
bool tiff_read_rgba(banded_rgba& b, image& out, std::uint32_t width, std::uint32_t height,
                    std::int64_t raster_bytes) {
  b.img.req_orientation = ORIENTATION_TOPLEFT;
  out.create_for_overwrite("BGRA", 8, static_cast<std::int32_t>(width),
                           static_cast<std::int32_t>(height));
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

// ---- The direct path: strips and tiles decoded by libtiff straight into the conversion ----
//
// For the layouts below the RGBA interface only moves samples, rounds 16-bit samples to 8 bits
// and premultiplies unassociated alpha; these are done here with the same arithmetic, row by
// row from each decoded strip or tile into the planes, so that the picture is the one the RGBA
// interface gives, byte for byte. Every other layout (palettes, min-is-white, fewer than 8 bits,
// YCbCr, CMYK, Lab, ...) stays with the RGBA interface, and so does any file whose strip or tile
// fails to decode: the RGBA interface's way with damage is kept whole by reading it again there.

// How one file's samples become the picture's pixels.
struct direct_layout {
  int bits = 8;               // 8 or 16
  int samples = 1;            // samples a pixel in a contiguous file; 1 in separate planes
  bool separate = false;      // one plane of samples for each channel
  bool grey = false;          // one colour sample, copied to red, green and blue
  bool alpha = false;         // an alpha sample (else alpha is 255)
  bool premultiply = false;   // unassociated alpha: colours are multiplied by it
  bool high_byte = false;     // contiguous 16-bit grey keeps each sample's high byte
  int alpha_plane = 0;        // the alpha's plane in a separate file
  bool flip_rows = false;     // row 0 of the file is the picture's last row
  bool flip_columns = false;  // each row is mirrored
};

// The orientation's flips to top-left, as the RGBA interface makes them; false for a value it
// does not know.
bool orientation_flips(std::uint16_t orientation, direct_layout& l) {
  switch (orientation) {
    case ORIENTATION_TOPLEFT:
    case ORIENTATION_LEFTTOP:
      return true;
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_RIGHTTOP:
      l.flip_columns = true;
      return true;
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_RIGHTBOT:
      l.flip_rows = l.flip_columns = true;
      return true;
    case ORIENTATION_BOTLEFT:
    case ORIENTATION_LEFTBOT:
      l.flip_rows = true;
      return true;
    default:
      return false;
  }
}

// At most this many samples a pixel take the direct path (RGB, alpha and a few more).
constexpr int direct_max_samples = 8;

// Whether the file, with the RGBA interface begun on it, takes the direct path, and how.
bool direct_layout_of(TIFF* tif, const TIFFRGBAImage& rgba, std::uint32_t width, direct_layout& l) {
  l = direct_layout{};
  // The RGBA interface rewrites some files' photometric and depth (LogL, JPEG-coded YCbCr):
  // only files read as they are stored qualify.
  std::uint16_t photometric = 0, bits = 0;
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric != rgba.photometric)
    return false;
  if (!TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) || bits != rgba.bitspersample)
    return false;
  if (rgba.photometric != PHOTOMETRIC_RGB && rgba.photometric != PHOTOMETRIC_MINISBLACK)
    return false;
  if (bits != 8 && bits != 16) return false;
  const int samples = rgba.samplesperpixel;
  if (samples < 1 || samples > direct_max_samples) return false;
  l.bits = bits;
  l.grey = rgba.photometric == PHOTOMETRIC_MINISBLACK;
  if (!orientation_flips(rgba.orientation, l)) return false;
  const bool associated = rgba.alpha == EXTRASAMPLE_ASSOCALPHA;
  const bool unassociated = rgba.alpha == EXTRASAMPLE_UNASSALPHA;
  if (!rgba.isContig) {
    // Separate planes: the colour planes (one for grey), then alpha in the plane after them.
    l.separate = true;
    l.alpha = associated || unassociated;
    l.premultiply = unassociated;
    l.alpha_plane = l.grey ? 1 : 3;
    if (l.alpha && l.alpha_plane >= samples) return false;
    return l.grey || samples >= 3;
  }
  l.samples = samples;
  if (l.grey) {
    // 16-bit grey keeps the high byte and ignores alpha; 8-bit grey takes a second sample as
    // alpha, as it is (not premultiplied).
    l.high_byte = bits == 16;
    l.alpha = bits == 8 && samples == 2 && rgba.alpha != 0;
    // Here libtiff steps from one row of a tile to the next by pixels where it means bytes:
    // a tile cut off at the right edge is read from the wrong place, which is not reproduced.
    if (TIFFIsTiled(tif) && (bits == 16 || samples > 1)) {
      std::uint32_t tile_width = 0;
      if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width) || tile_width == 0 ||
          width % tile_width != 0)
        return false;
    }
    return true;
  }
  if (samples < 3) return false;
  l.alpha = (associated || unassociated) && samples >= 4;
  l.premultiply = unassociated && samples >= 4;
  return true;
}

// The conversion kernels. Sources of 16-bit samples (native order) may sit at any address,
// straight in the file's mapping: the vector loads take any alignment and the scalar tails
// load through memcpy.

std::uint16_t sample_at(const std::uint8_t* source, std::size_t i) {
  std::uint16_t v;
  std::memcpy(&v, source + 2 * i, 2);
  return v;
}

__m128i load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

void store(std::uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

// Eight 16-bit samples to 8 bits as the RGBA interface rounds them, (v + 128) / 257, in 16-bit
// lanes: the sum saturates at 65535, which still gives 255, and for every x below 65536
// x / 257 = (x - x / 256) / 256.
__m128i round_eight(__m128i v) {
  const __m128i x = _mm_adds_epu16(v, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_sub_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

std::uint8_t round_one(std::uint16_t v) { return static_cast<std::uint8_t>((v + 128u) / 257u); }

// n 16-bit samples rounded to bytes.
void round_to_bytes(const std::uint8_t* from, std::uint8_t* to, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    store(to + i,
          _mm_packus_epi16(round_eight(load(from + 2 * i)), round_eight(load(from + 2 * i + 16))));
  for (; i < n; ++i) to[i] = round_one(sample_at(from, i));
}

// The high byte of each of n 16-bit samples.
void high_bytes(const std::uint8_t* from, std::uint8_t* to, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    store(to + i, _mm_packus_epi16(_mm_srli_epi16(load(from + 2 * i), 8),
                                   _mm_srli_epi16(load(from + 2 * i + 16), 8)));
  for (; i < n; ++i) to[i] = static_cast<std::uint8_t>(sample_at(from, i) >> 8);
}

// For red, green and blue, the byte shuffles that pick each channel's bytes of sixteen pixels
// from the three registers that hold their 48 interleaved bytes (-1 gives zero).
constexpr std::int8_t rgb_pick[3][3][16] = {
    {{0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13}},
    {{1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14}},
    {{2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15}},
};

// Two halves of a 256-bit register from two addresses.
__attribute__((target("avx2"))) __m256i load_halves(const std::uint8_t* low,
                                                    const std::uint8_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) __m256i round_sixteen(__m256i v) {
  const __m256i x = _mm256_adds_epu16(v, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_sub_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

// Sixteen samples from s in the low half and sixteen from 48 samples on in the high half,
// rounded and packed to bytes.
__attribute__((target("avx2"))) __m256i rounded_halves(const std::uint8_t* s) {
  return _mm256_packus_epi16(round_sixteen(load_halves(s, s + 96)),
                             round_sixteen(load_halves(s + 16, s + 112)));
}

// One of the shuffles above in both halves.
__attribute__((target("avx2"))) __m256i pick_mask(int channel, int part) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb_pick[channel][part])));
}

__attribute__((target("avx2"))) __m256i pick(__m256i a, __m256i b, __m256i c, __m256i ma,
                                             __m256i mb, __m256i mc) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, ma), _mm256_shuffle_epi8(b, mb)),
                         _mm256_shuffle_epi8(c, mc));
}

// 16-bit RGB to rounded red, green and blue planes and an opaque alpha plane in one pass, 32
// pixels a step; returns the pixels done. Each 128-bit half of the registers takes 16 pixels,
// the low half the first 16 and the high half the next, since the packs and the byte
// shuffles stay within their half.
__attribute__((target("avx2"))) std::size_t rgb16_to_planes_avx2(const std::uint8_t* source,
                                                                 std::uint8_t* r, std::uint8_t* g,
                                                                 std::uint8_t* b, std::uint8_t* a,
                                                                 std::size_t n) {
  const __m256i r0 = pick_mask(0, 0), r1 = pick_mask(0, 1), r2 = pick_mask(0, 2);
  const __m256i g0 = pick_mask(1, 0), g1 = pick_mask(1, 1), g2 = pick_mask(1, 2);
  const __m256i b0 = pick_mask(2, 0), b1 = pick_mask(2, 1), b2 = pick_mask(2, 2);
  const __m256i opaque = _mm256_set1_epi8(-1);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const std::uint8_t* s = source + 6 * i;
    const __m256i x = rounded_halves(s), y = rounded_halves(s + 32), z = rounded_halves(s + 64);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i), pick(x, y, z, r0, r1, r2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + i), pick(x, y, z, g0, g1, g2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), pick(x, y, z, b0, b1, b2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), opaque);
  }
  return i;
}

// Colours multiplied by unassociated alpha as the RGBA interface does: (c * a + 127) / 255,
// which is (t + 1 + t / 256) / 256 for t = c * a + 127 (below 65536).
void premultiply(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, const std::uint8_t* a,
                 std::size_t n) {
  std::uint8_t* const colours[] = {r, g, b};
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
  const auto scale = [&](__m128i c, __m128i alpha) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(c, alpha), bias);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
  };
  for (std::uint8_t* c : colours) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i cv = load(c + i), av = load(a + i);
      store(c + i,
            _mm_packus_epi16(scale(_mm_unpacklo_epi8(cv, zero), _mm_unpacklo_epi8(av, zero)),
                             scale(_mm_unpackhi_epi8(cv, zero), _mm_unpackhi_epi8(av, zero))));
    }
    for (; i < n; ++i) c[i] = static_cast<std::uint8_t>((c[i] * a[i] + 127u) / 255u);
  }
}

// The four planes of the picture from one pixel on.
struct pixel_target {
  std::uint8_t* b;
  std::uint8_t* g;
  std::uint8_t* r;
  std::uint8_t* a;
};

// Converts n pixels of interleaved bytes into the planes.
void convert_contiguous_bytes(const direct_layout& l, const std::uint8_t* s, std::size_t n,
                              const pixel_target& t) {
  const std::size_t samples = std::size_t(l.samples);
  if (l.grey) {
    if (samples == 1) {
      std::memcpy(t.r, s, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) t.r[i] = s[i * samples];
      if (l.alpha)
        for (std::size_t i = 0; i < n; ++i) t.a[i] = s[i * samples + 1];
    }
    std::memcpy(t.g, t.r, n);
    std::memcpy(t.b, t.r, n);
  } else if (samples == 3) {
    split_rgb(s, t.r, t.g, t.b, n);
  } else if (samples == 4 && l.alpha) {
    split_rgba(s, t.r, t.g, t.b, t.a, n);
  } else if (samples == 4) {
    split_rgbx(s, t.r, t.g, t.b, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = s + i * samples;
      t.r[i] = p[0];
      t.g[i] = p[1];
      t.b[i] = p[2];
      if (l.alpha) t.a[i] = p[3];
    }
  }
  if (!l.alpha) std::memset(t.a, 255, n);
  if (l.premultiply) premultiply(t.r, t.g, t.b, t.a, n);
}

// Converts n pixels of interleaved samples into the planes; scratch holds n samples a pixel.
void convert_contiguous(const direct_layout& l, const std::uint8_t* source, std::size_t n,
                        const pixel_target& t, std::uint8_t* scratch) {
  if (l.bits == 8) return convert_contiguous_bytes(l, source, n, t);
  const std::size_t samples = std::size_t(l.samples);
  std::size_t done = 0;
  // The common 16-bit RGB file in one pass; the rest, and every other layout, through bytes.
  if (!l.grey && samples == 3 && detail::may_use_avx2())
    done = rgb16_to_planes_avx2(source, t.r, t.g, t.b, t.a, n);
  if (done == n) return;
  const std::size_t rest = n - done;
  (l.high_byte ? high_bytes : round_to_bytes)(source + 2 * samples * done, scratch, rest * samples);
  convert_contiguous_bytes(l, scratch, rest, {t.b + done, t.g + done, t.r + done, t.a + done});
}

// Converts n samples of one separate plane into the picture planes it feeds.
void convert_plane(const direct_layout& l, int plane, const std::uint8_t* source, std::size_t n,
                   const pixel_target& t) {
  std::uint8_t* to = l.alpha && plane == l.alpha_plane ? t.a
                     : l.grey || plane == 0            ? t.r
                     : plane == 1                      ? t.g
                                                       : t.b;
  if (l.bits == 16)
    round_to_bytes(source, to, n);
  else
    std::memcpy(to, source, n);
  if (l.grey && to == t.r) {
    std::memcpy(t.g, t.r, n);
    std::memcpy(t.b, t.r, n);
  }
}

// The sample planes of a separate file that are read, in order: the colour planes, then alpha.
// A contiguous file has one, 0.
int planes_read(const direct_layout& l) {
  return l.separate ? (l.grey ? 1 : 3) + (l.alpha ? 1 : 0) : 1;
}

int plane_index(const direct_layout& l, int i) {
  const int colours = l.grey ? 1 : 3;
  return i < colours || !l.separate ? i : l.alpha_plane;
}

// The picture's planes at (column x, file row y), with the orientation's row flip.
pixel_target target_at(image& out, const direct_layout& l, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t row = l.flip_rows ? std::uint32_t(out.height) - 1 - y : y;
  const std::size_t at = std::size_t(row) * std::size_t(out.width) + x;
  return {out.planes[0].data() + at, out.planes[1].data() + at, out.planes[2].data() + at,
          out.planes[3].data() + at};
}

// One block, a strip or a tile: rows rows of n pixels from (column x, file row y), each
// row_bytes apart in the block's bytes bytes once decoded.
struct block {
  std::uint32_t x, y, rows;
  std::size_t n;
  std::size_t row_bytes;
  std::int64_t bytes;
};

// After the last plane of a separate block: alpha where the file has none, premultiplication.
void finish_separate_block(const direct_layout& l, const block& k, image& out) {
  for (std::uint32_t r = 0; r < k.rows; ++r) {
    const pixel_target t = target_at(out, l, k.x, k.y + r);
    if (!l.alpha) std::memset(t.a, 255, k.n);
    if (l.premultiply) premultiply(t.r, t.g, t.b, t.a, k.n);
  }
}

void mirror_rows(image& out) {
  const std::size_t w = std::size_t(out.width);
  for (int p = 0; p < 4; ++p)
    for (std::int32_t y = 0; y < out.height; ++y) {
      std::uint8_t* row = out.planes[p].data() + std::size_t(y) * w;
      std::reverse(row, row + w);
    }
}

// A run of a file's bytes read into storage that the thread keeps from file to file: storage
// as large as a strip, taken fresh for every frame, meets a page fault at each of its pages
// (in a virtual machine 12 us a page, far more on a busy host). Storage above keep_bytes goes
// back after the read.
struct file_run {
  static constexpr std::size_t keep_bytes = std::size_t(16) << 20;
  plane_data bytes;
  std::uint64_t offset = 0, size = 0;  // of the file's bytes it holds

  void trim() {
    size = 0;
    if (bytes.capacity() > keep_bytes) plane_data().swap(bytes);
  }
};

// The storage of the direct reads of a thread: one run of file bytes for each sample plane,
// so that the planes of a separate file are each read in order, the decoded block, and one
// row's samples rounded to bytes.
struct direct_storage {
  std::array<file_run, direct_max_samples> runs;
  file_run decoded;
  plane_data scratch;

  static direct_storage& of_thread() {
    thread_local direct_storage storage;
    return storage;
  }
  void trim() {
    for (file_run& r : runs) r.trim();
    decoded.trim();
  }
};

// Rows of strips or tiles. Uncompressed ones that libtiff would hand over unchanged (their
// fill order is the native one, 16-bit samples need no swap, and a block's byte count is
// whole, covers the block and lies in the file) are read here, about run_bytes of the file at
// a time, so that the rows are converted while they are in the processor's cache and few reads
// are made however small the strips (libtiff cuts a single large strip into rows); a mapping
// of the file would enter each of its pages by a fault instead. Every other block is decoded
// whole by libtiff.
class block_source {
 public:
  static constexpr std::size_t run_bytes = std::size_t(256) << 10;

  block_source(TIFF* tif, tiff_stream& stream, const direct_layout& l, bool tiles,
               direct_storage& storage)
      : tif_(tif), stream_(stream), tiles_(tiles), storage_(storage) {
    std::uint16_t compression = 0, fill_order = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill_order);
    if (compression == COMPRESSION_NONE && fill_order == FILLORDER_MSB2LSB &&
        (l.bits == 8 || !TIFFIsByteSwapped(tif)))
      file_bytes_ = stream_size(&stream);
  }

  // The rows that one call of rows() gives at most.
  std::uint32_t run_rows(std::size_t row_bytes) const {
    if (file_bytes_ == 0) return UINT32_MAX;
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(run_bytes / row_bytes, 1, 1u << 30));
  }

  // Rows first to first + count - 1, row_bytes apart, of strip or tile index of sample plane
  // plane, whose first bytes bytes are the block; the rows of a block are asked for in order
  // from its row 0. Null where the block does not read or decode whole.
  const std::uint8_t* rows(std::uint32_t index, int plane, std::int64_t bytes,
                           std::size_t row_bytes, std::uint32_t first, std::uint32_t count) {
    if (file_bytes_ == 0) {
      file_run& d = storage_.decoded;
      if (first == 0) {
        if (d.bytes.size() < static_cast<std::size_t>(bytes))
          d.bytes.resize(static_cast<std::size_t>(bytes));
        const tmsize_t want = static_cast<tmsize_t>(bytes);
        const tmsize_t got = tiles_ ? TIFFReadEncodedTile(tif_, index, d.bytes.data(), want)
                                    : TIFFReadEncodedStrip(tif_, index, d.bytes.data(), want);
        if (got != want) return nullptr;
      }
      return d.bytes.data() + std::size_t(first) * row_bytes;
    }
    if (first == 0) {
      offset_ = TIFFGetStrileOffset(tif_, index);
      const std::uint64_t n = TIFFGetStrileByteCount(tif_, index);
      if (n == 0 || n > file_bytes_ || offset_ > file_bytes_ - n ||
          n < static_cast<std::uint64_t>(bytes))
        return nullptr;
    }
    const std::uint64_t at = offset_ + std::uint64_t(first) * row_bytes;
    const std::size_t want = std::size_t(count) * row_bytes;
    file_run& r = storage_.runs[static_cast<std::size_t>(plane)];
    if (at < r.offset || at + want > r.offset + r.size) {
      // The block lies in the file, so the run holds at least its rows.
      const std::size_t size =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max(want, run_bytes), file_bytes_ - at));
      if (r.bytes.size() < size) r.bytes.resize(size);
      r.size = 0;
      if (size < want || !vkr::platform::read_stream_at(stream_.file, at, r.bytes.data(), size))
        return nullptr;
      r.offset = at;
      r.size = size;
    }
    return r.bytes.data() + (at - r.offset);
  }

 private:
  TIFF* tif_;
  tiff_stream& stream_;
  bool tiles_;
  direct_storage& storage_;
  std::uint64_t file_bytes_ = 0;  // the file's size when its blocks are read here, else 0
  std::uint64_t offset_ = 0;      // of the block being read
};

// Converts block k of each sample plane that is read, run by run of its rows; index(plane)
// is the block's strip or tile in that plane. False where one does not read or decode whole.
template <class Index>
bool convert_block(const direct_layout& l, const block& k, block_source& source, image& out,
                   std::uint8_t* scratch, Index index) {
  const std::uint32_t step = source.run_rows(k.row_bytes);
  for (int i = 0; i < planes_read(l); ++i) {
    const int plane = plane_index(l, i);
    const std::uint32_t at = index(static_cast<std::uint16_t>(plane));
    for (std::uint32_t r = 0; r < k.rows; r += step) {
      const std::uint32_t count = std::min(step, k.rows - r);
      const std::uint8_t* data = source.rows(at, plane, k.bytes, k.row_bytes, r, count);
      if (!data) return false;
      for (std::uint32_t j = 0; j < count; ++j, data += k.row_bytes) {
        const pixel_target t = target_at(out, l, k.x, k.y + r + j);
        if (l.separate)
          convert_plane(l, plane, data, k.n, t);
        else
          convert_contiguous(l, data, k.n, t, scratch);
      }
    }
  }
  if (l.separate) finish_separate_block(l, k, out);
  return true;
}

// Reads a strip file by the layout; false when a strip does not read or decode whole.
bool read_direct_strips(TIFF* tif, tiff_stream& stream, const direct_layout& l, image& out,
                        std::uint32_t width, std::uint32_t height, direct_storage& storage) {
  std::uint32_t rows_per_strip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  rows_per_strip = std::clamp(rows_per_strip, 1u, height);
  const std::int64_t row_bytes = TIFFScanlineSize64(tif);
  const std::int64_t pixel_bytes = std::int64_t(l.samples) * l.bits / 8;
  if (row_bytes < std::int64_t(width) * pixel_bytes ||
      row_bytes * rows_per_strip > read_kit::max_plane_bytes)
    return false;
  block_source source(tif, stream, l, false, storage);
  storage.scratch.resize(std::size_t(width) * l.samples);
  for (std::uint32_t y = 0; y < height; y += rows_per_strip) {
    const std::uint32_t rows = std::min(rows_per_strip, height - y);
    const block k{0, y, rows, width, static_cast<std::size_t>(row_bytes), row_bytes * rows};
    const auto strip = [&](std::uint16_t plane) { return TIFFComputeStrip(tif, y, plane); };
    if (!convert_block(l, k, source, out, storage.scratch.data(), strip)) return false;
  }
  return true;
}

// Reads a tiled file by the layout; false when a tile does not read or decode whole.
bool read_direct_tiles(TIFF* tif, tiff_stream& stream, const direct_layout& l, image& out,
                       std::uint32_t width, std::uint32_t height, direct_storage& storage) {
  std::uint32_t tile_width = 0, tile_height = 0;
  if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width) ||
      !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height) || tile_width == 0 || tile_height == 0)
    return false;
  const std::int64_t row_bytes = TIFFTileRowSize64(tif);
  const std::int64_t tile_bytes = TIFFTileSize64(tif);
  const std::int64_t pixel_bytes = std::int64_t(l.samples) * l.bits / 8;
  if (row_bytes < std::int64_t(tile_width) * pixel_bytes ||
      tile_bytes < row_bytes * std::int64_t(tile_height) || tile_bytes > read_kit::max_plane_bytes)
    return false;
  block_source source(tif, stream, l, true, storage);
  storage.scratch.resize(std::size_t(tile_width) * l.samples);
  for (std::uint32_t y = 0; y < height; y += tile_height) {
    const std::uint32_t rows = std::min(tile_height, height - y);
    for (std::uint32_t x = 0; x < width; x += tile_width) {
      const std::size_t n = std::min(tile_width, width - x);
      const block k{x, y, rows, n, static_cast<std::size_t>(row_bytes), tile_bytes};
      const auto tile = [&](std::uint16_t plane) { return TIFFComputeTile(tif, x, y, 0, plane); };
      if (!convert_block(l, k, source, out, storage.scratch.data(), tile)) return false;
    }
  }
  return true;
}

// Reads the file by the layout into a "BGRA" image; false when a strip or tile does not
// read or decode whole (the image then holds part of the picture).
bool tiff_read_direct(TIFF* tif, tiff_stream& stream, const direct_layout& l, image& out,
                      std::uint32_t width, std::uint32_t height) {
  out.create_for_overwrite("BGRA", 8, static_cast<std::int32_t>(width),
                           static_cast<std::int32_t>(height));
  direct_storage& storage = direct_storage::of_thread();
  scope_guard trim([&storage] { storage.trim(); });
  const bool read =
      TIFFIsTiled(tif) ? read_direct_tiles(tif, stream, l, out, width, height, storage)
                       : read_direct_strips(tif, stream, l, out, width, height, storage);
  if (read && l.flip_columns) mirror_rows(out);
  return read;
}

// Begins the RGBA interface on the file, which checks that it can convert it; false (with
// libtiff's reason reported through its error handler) where it cannot.
bool begin_rgba(TIFF* tif, TIFFRGBAImage& rgba) {
  char message[1024] = "";
  if (TIFFRGBAImageOK(tif, message) && TIFFRGBAImageBegin(&rgba, tif, 0, message)) return true;
  TIFFError(TIFFFileName(tif), "%s", message);
  return false;
}

// Reads the file directly where the layout allows; false where it does not, or where a strip
// or tile does not read or decode whole.
bool tiff_read_direct_file(TIFF* tif, tiff_stream& stream, image& out, std::uint32_t width,
                           std::uint32_t height, const char* path) {
  tmsize_t line_bytes = 0;
  if (float_samples(tif, width, line_bytes) != 0) return false;
  read_kit::check_plane(path, width, height, 4);
  TIFFRGBAImage rgba{};
  char message[1024] = "";
  // A file the RGBA interface refuses is left to its own read, which says why.
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba, tif, 0, message)) return false;
  scope_guard end([&rgba] { TIFFRGBAImageEnd(&rgba); });
  direct_layout layout;
  return direct_layout_of(tif, rgba, width, layout) &&
         tiff_read_direct(tif, stream, layout, out, width, height);
}

// Reads every file that is not a float strip file through the RGBA interface; false where
// libtiff reports failure.
bool tiff_read_bytes(TIFF* tif, image& out, std::uint32_t width, std::uint32_t height,
                     const char* path) {
  const std::int64_t raster_bytes = read_kit::check_plane(path, width, height, 4);
  banded_rgba b{};
  if (!begin_rgba(tif, b.img)) return false;
  scope_guard end([&b] { TIFFRGBAImageEnd(&b.img); });
  return tiff_read_rgba(b, out, width, height, raster_bytes);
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

// A file open for reading: its stream and the libtiff handle over it, closed in that order,
// and the picture's size; libtiff reads it through a mapping when mapped is set, else by
// reads of the stream. Throws where the file cannot be opened or is no TIFF file that
// libtiff can open.
struct tiff_reading {
  tiff_reading(const char* path, bool mapped, tiff_messages* held = nullptr)
      : stream(fopen_utf8(path, "rbS")) {
    if (!stream.file) throw io::open_error(path, errno);
    scope_guard close_file([this] { std::fclose(stream.file); });
    std::uint8_t signature[4];
    if (std::fread(signature, 1, 4, stream.file) != 4 || !is_tiff_signature(signature))
      throw io::invalid_signature(path, "Invalid signature");
    std::rewind(stream.file);
    tif = open_tiff(path, mapped ? "r" : "rm", stream, held);
    if (!tif) throw io::invalid_format(path, "Unsupported TIFF variant");
    close_file.dismiss();
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  }
  ~tiff_reading() {
    tif.reset();
    std::fclose(stream.file);
  }
  tiff_reading(const tiff_reading&) = delete;
  tiff_reading& operator=(const tiff_reading&) = delete;

  tiff_stream stream;
  tiff_handle tif;
  std::uint32_t width = 0, height = 0;
};

class tiff_fmt final : public format {
 public:
  const char* name() const override { return "tiff"; }

  // The direct path reads the file without a mapping: the mapping's pages would each be entered
  // by a fault, which costs more than the reads. Every other file is read again through the
  // mapping, as libtiff reads some files correctly only that way.
  void read(image& out, const char* path, const layer&) const override {
    std::uint32_t width = 0, height = 0;
    bool read = false;
    // Said when this read ends, unless the file is read again, which says it all anew.
    tiff_messages held;
    scope_guard tell([&held] { held.tell(); });
    {
      tiff_reading file(path, false, &held);
      width = file.width;
      height = file.height;
      read = tiff_read_direct_file(file.tif.get(), file.stream, out, width, height, path);
    }
    if (!read) {
      held.forget();
      tiff_reading file(path, true);
      width = file.width;
      height = file.height;
      read = tiff_read_float(file.tif.get(), out, width, height, path) ||
             tiff_read_bytes(file.tif.get(), out, width, height, path);
    }
    if (!read) throw io::invalid_format(path, "Unsupported TIFF variant");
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

namespace detail {

tiff_path tiff_read_path(const char* path) {
  tiff_reading file(path, false);
  tmsize_t line_bytes = 0;
  if (float_samples(file.tif.get(), file.width, line_bytes) != 0) return tiff_path::float_lines;
  TIFFRGBAImage rgba{};
  if (!begin_rgba(file.tif.get(), rgba)) return tiff_path::refused;
  scope_guard end([&rgba] { TIFFRGBAImageEnd(&rgba); });
  direct_layout layout;
  return direct_layout_of(file.tif.get(), rgba, file.width, layout) ? tiff_path::direct
                                                                    : tiff_path::rgba_interface;
}

}  // namespace detail

}  // namespace img
