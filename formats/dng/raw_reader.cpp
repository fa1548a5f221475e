// Raw image decoding. Compressed tile bytes are read from the stream one after
// another (the stream is single-threaded) and decoded in parallel.
#include "formats/dng/raw_reader.h"

#include <jpeglib.h>
#include <omp.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "formats/dng/dng_error.h"
#include "formats/dng/lossless_jpeg.h"
#include "formats/dng/md5.h"

namespace img::dng {

namespace {

// How many decoded bytes one compressed byte can give at most, with margin:
// deflate stays below 1032; lossy JPEG of flat areas is bounded alike.
constexpr std::uint64_t max_ratio = 2048;

float half_bits_to_float(std::uint32_t h) {
  const std::uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 31, mant = h & 1023;
  float v;
  if (exp == 0)
    v = std::ldexp(float(mant), -24);
  else if (exp == 31)
    v = mant ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else
    v = std::ldexp(float(mant | 1024), int(exp) - 25);
  return sign ? -v : v;
}

// 24-bit float: sign, 7 exponent bits biased by 63, 16 mantissa bits.
float fp24_bits_to_float(std::uint32_t w) {
  const std::uint32_t sign = (w >> 23) & 1, exp = (w >> 16) & 127, mant = w & 0xFFFF;
  float v;
  if (exp == 0)
    v = std::ldexp(float(mant), -62 - 16);
  else if (exp == 127)
    v = mant ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else
    v = std::ldexp(float(mant | 0x10000), int(exp) - 63 - 16);
  return sign ? -v : v;
}

float bits_to_float(std::uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

struct tile_geometry {
  std::uint32_t x0, y0, w, h;    // the part of the image the tile covers
  std::uint32_t rows, cols;      // rows and columns stored for the tile
  std::uint32_t plane, samples;  // the planes it holds: all, or one when stored by planes
};

class tile_decoder {
 public:
  tile_decoder(const dng_info& info, planar_image& out) : info_(info), r_(info.main), out_(out) {}

  // Tiles stored by planes come plane after plane, each plane's in the usual order.
  tile_geometry geometry(std::uint32_t index) const {
    const std::uint32_t across = r_.tiles_across(), per_plane = across * r_.tiles_down();
    tile_geometry g;
    g.plane = r_.planar ? index / per_plane : 0;
    g.samples = r_.planar ? 1 : r_.samples;
    index %= per_plane;
    g.x0 = (index % across) * r_.tile_width;
    g.y0 = (index / across) * r_.tile_length;
    g.w = std::min(r_.tile_width, r_.width - g.x0);
    g.h = std::min(r_.tile_length, r_.height - g.y0);
    const bool strips = r_.tile_width == r_.width && !info_.tiff.ifds()[r_.index].find(324);
    g.cols = r_.tile_width;
    g.rows = strips ? g.h : r_.tile_length;
    return g;
  }

  void decode(std::uint32_t index, const std::vector<std::uint8_t>& bytes) {
    const tile_geometry g = geometry(index);
    switch (r_.compression) {
      case compression_none:
        unpack(g, bytes.data(), bytes.size(), false);
        break;
      case compression_deflate:
        inflate_tile(g, bytes);
        break;
      case compression_lossless_jpeg:
        lossless(g, bytes);
        break;
      case compression_lossy_jpeg:
        lossy(g, bytes);
        break;
    }
  }

 private:
  std::uint64_t row_bytes(const tile_geometry& g) const {
    return (std::uint64_t(g.cols) * g.samples * r_.bits + 7) / 8;
  }

  // Uncompressed samples in the file's byte order (byte_planes: the float
  // predictor's big-endian order); other depths are packed most significant
  // bit first, each row starting on a byte.
  void unpack(const tile_geometry& g, const std::uint8_t* p, std::uint64_t size,
              bool big_endian_data) {
    const std::uint64_t rb = row_bytes(g);
    if (size < rb * g.h) bad_format("strip or tile shorter than its pixels");
    const bool be = big_endian_data || info_.tiff.big_endian();
    const std::uint32_t spp = g.samples, bits = r_.bits;
    const bool is_float = r_.sample_format == sample_format_float;
    // One strip of a whole image is split over rows; inside the parallel tile
    // loop this region is nested and runs on the calling thread.
#pragma omp parallel for schedule(static) if (std::uint64_t(g.h) * g.w >= parallel_min_samples)
    for (std::uint32_t y = 0; y < g.h; ++y) {
      const std::uint8_t* row = p + rb * y;
      if (bits == 8 || bits == 16 || bits == 32 || (bits == 24 && is_float)) {
        for (std::uint32_t s = 0; s < spp; ++s) {
          float* dst = out_.row(g.plane + s, g.y0 + y) + g.x0;
          for (std::uint32_t x = 0; x < g.w; ++x) {
            const std::uint64_t i = std::uint64_t(x) * spp + s;
            float v;
            if (bits == 8) {
              v = row[i];
            } else if (bits == 16) {
              const std::uint8_t* q = row + i * 2;
              const std::uint32_t w = be ? (q[0] << 8 | q[1]) : (q[1] << 8 | q[0]);
              v = is_float ? half_bits_to_float(w) : float(w);
            } else if (bits == 24) {
              const std::uint8_t* q = row + i * 3;
              const std::uint32_t w =
                  be ? (q[0] << 16 | q[1] << 8 | q[2]) : (q[2] << 16 | q[1] << 8 | q[0]);
              v = fp24_bits_to_float(w);
            } else {
              const std::uint8_t* q = row + i * 4;
              const std::uint32_t w = be ? be32(q)
                                         : std::uint32_t(q[3]) << 24 | std::uint32_t(q[2]) << 16 |
                                               std::uint32_t(q[1]) << 8 | q[0];
              v = is_float ? bits_to_float(w) : float(w);
            }
            dst[x] = v;
          }
        }
      } else {
        // Packed samples, most significant bit first, through a 64-bit window.
        std::uint64_t acc = 0;
        unsigned have = 0;
        std::uint64_t next = 0;
        const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
        for (std::uint32_t x = 0; x < g.w; ++x)
          for (std::uint32_t s = 0; s < spp; ++s) {
            while (have < bits) {
              acc = acc << 8 | row[next++];
              have += 8;
            }
            have -= bits;
            out_.row(g.plane + s, g.y0 + y)[g.x0 + x] = float((acc >> have) & mask);
          }
      }
    }
  }

  void inflate_tile(const tile_geometry& g, const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t bps = r_.bits / 8;
    const std::uint64_t rb = std::uint64_t(g.cols) * g.samples * bps;
    const std::uint64_t need = rb * g.rows;
    if (need > (bytes.size() + 64) * max_ratio) bad_format("deflate tile too large for its data");
    std::vector<std::uint8_t> buf(need);
    uLongf got = uLongf(need);
    const int rc = uncompress(buf.data(), &got, bytes.data(), uLong(bytes.size()));
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || got < rb * g.h) bad_format("bad deflate data");
    const std::uint64_t n = std::uint64_t(g.cols) * g.samples;
    const std::uint32_t spp = g.samples;
    if (r_.sample_format == sample_format_float) {
      if (r_.predictor != 1) {
        const std::uint32_t factor = r_.predictor == 34895 ? 4 : r_.predictor == 34894 ? 2 : 1;
        std::vector<std::uint8_t> tmp(rb);
        for (std::uint32_t y = 0; y < g.h; ++y) {
          std::uint8_t* row = buf.data() + rb * y;
          const std::uint64_t stride = std::uint64_t(spp) * factor;
          for (std::uint64_t i = stride; i < rb; ++i)
            row[i] = std::uint8_t(row[i] + row[i - stride]);
          // Bytes are stored most significant plane first.
          for (std::uint64_t i = 0; i < n; ++i)
            for (std::uint32_t b = 0; b < bps; ++b) tmp[i * bps + b] = row[b * n + i];
          std::memcpy(row, tmp.data(), rb);
        }
        unpack(g, buf.data(), buf.size(), true);
        return;
      }
      unpack(g, buf.data(), buf.size(), false);
      return;
    }
    unpack(g, buf.data(), buf.size(), false);
    if (r_.predictor == 2 || r_.predictor == 34892 || r_.predictor == 34893) {
      const std::uint32_t factor = r_.predictor == 34893 ? 4 : r_.predictor == 34892 ? 2 : 1;
      const double modulo = std::ldexp(1.0, int(r_.bits));
      const std::uint32_t stride = factor;
      for (std::uint32_t s = 0; s < spp; ++s)
        for (std::uint32_t y = 0; y < g.h; ++y) {
          float* row = out_.row(g.plane + s, g.y0 + y) + g.x0;
          for (std::uint32_t x = stride; x < g.w; ++x) {
            double v = double(row[x]) + row[x - stride];
            if (v >= modulo) v -= modulo;
            row[x] = float(v);
          }
        }
    }
  }

  void lossless(const tile_geometry& g, const std::vector<std::uint8_t>& bytes) {
    const std::uint64_t row_samples = std::uint64_t(g.cols) * g.samples;
    const std::uint64_t cap = std::min<std::uint64_t>(row_samples * g.rows, bytes.size() * 8);
    const lossless_jpeg_image j = decode_lossless_jpeg(bytes.data(), bytes.size(), cap);
    if (j.samples.size() < row_samples * g.h) bad_format("lossless JPEG smaller than its tile");
    for (std::uint32_t y = 0; y < g.h; ++y) {
      const std::uint16_t* src = j.samples.data() + row_samples * y;
      for (std::uint32_t x = 0; x < g.w; ++x)
        for (std::uint32_t s = 0; s < g.samples; ++s)
          out_.row(g.plane + s, g.y0 + y)[g.x0 + x] = src[std::size_t(x) * g.samples + s];
    }
  }

  struct jpeg_error_state {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
  };

  static void on_jpeg_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<jpeg_error_state*>(cinfo->err)->jump, 1);
  }
  static void on_jpeg_message(j_common_ptr) {}

  // Decodes into rows; returns false when libjpeg reported an error. No C++
  // object with a destructor lives in this frame, so the jump is safe.
  static bool run_jpeg(const std::uint8_t* data, std::size_t size, std::uint32_t components,
                       std::uint32_t max_w, std::uint32_t max_h, std::uint8_t* out,
                       std::uint32_t* out_w, std::uint32_t* out_h) {
    jpeg_decompress_struct cinfo;
    jpeg_error_state err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_jpeg_error;
    err.mgr.output_message = on_jpeg_message;
    if (setjmp(err.jump)) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != int(components) || cinfo.output_width > max_w ||
        cinfo.output_height > max_h) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    *out_w = cinfo.output_width;
    *out_h = cinfo.output_height;
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out + std::size_t(cinfo.output_scanline) * max_w * components;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
  }

  void lossy(const tile_geometry& g, const std::vector<std::uint8_t>& bytes) {
    if (g.samples != 1 && g.samples != 3) bad_format("lossy JPEG with unusual samples");
    if (std::uint64_t(g.cols) * g.rows * g.samples > (bytes.size() + 64) * max_ratio)
      bad_format("JPEG tile too large for its data");
    std::vector<std::uint8_t> buf(std::size_t(g.cols) * g.rows * g.samples);
    std::uint32_t w = 0, h = 0;
    if (!run_jpeg(bytes.data(), bytes.size(), g.samples, g.cols, g.rows, buf.data(), &w, &h))
      bad_format("bad JPEG data");
    if (w < g.w || h < g.h) bad_format("JPEG smaller than its tile");
    for (std::uint32_t y = 0; y < g.h; ++y)
      for (std::uint32_t x = 0; x < g.w; ++x)
        for (std::uint32_t s = 0; s < g.samples; ++s)
          out_.row(g.plane + s, g.y0 + y)[g.x0 + x] =
              buf[(std::size_t(y) * g.cols + x) * g.samples + s];
  }

  const dng_info& info_;
  const raw_ifd& r_;
  planar_image& out_;
};

}  // namespace

namespace {

// The most samples that count bytes of raw data can hold: a lossless JPEG
// code takes at least a bit, deflate expands at most about 1032 times, a
// baseline JPEG block at least two bits per 64 samples.
std::uint64_t samples_held(const raw_ifd& r, std::uint64_t count) {
  switch (r.compression) {
    case compression_none:
      return count * 8 / r.bits;
    case compression_lossless_jpeg:
      return count * 8;
    case compression_deflate:
      return count * 1100 / (r.bits / 8);
    default:
      return count * 1024;
  }
}

}  // namespace

planar_image read_stage1(const dng_info& info) {
  const raw_ifd& r = info.main;
  // Checked before the image is allocated, so that a small file cannot ask
  // for a huge one.
  std::uint64_t held = 0;
  for (std::uint64_t count : r.tile_byte_counts) held += samples_held(r, count);
  if (held < std::uint64_t(r.width) * r.height * r.samples)
    bad_format("raw data too small for the image");
  planar_image out(r.width, r.height, r.samples);
  tile_decoder decoder(info, out);
  const std::uint32_t count = r.tile_count();

  // Read in batches so that compressed bytes of the whole image are not held
  // at once; each batch decodes in parallel.
  constexpr std::uint32_t batch = 64;
  std::vector<std::vector<std::uint8_t>> bytes(std::min(count, batch));
  for (std::uint32_t first = 0; first < count; first += batch) {
    const std::uint32_t n = std::min(batch, count - first);
    for (std::uint32_t i = 0; i < n; ++i) {
      bytes[i].resize(r.tile_byte_counts[first + i]);
      info.tiff.source().read(bytes[i].data(), bytes[i].size(), r.tile_offsets[first + i]);
    }
    std::exception_ptr failure;
    const int threads = std::min(omp_get_max_threads(), 32);
#pragma omp parallel for schedule(static) num_threads(threads) if (n > 1)
    for (std::uint32_t i = 0; i < n; ++i) {
      try {
        decoder.decode(first + i, bytes[i]);
      } catch (...) {
#pragma omp critical(vkr_dng_tile_failure)
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }
  return out;
}

namespace {

using digest = std::array<std::uint8_t, 16>;

constexpr std::uint16_t tag_jpeg_tables = 347;

// The original digest: the whole image in rows, samples interleaved,
// little-endian, two bytes each (four above 16 bits).
digest row_digest(const raw_ifd& r, const planar_image& stage1) {
  md5 hash;
  const bool wide = r.bits > 16;
  std::vector<std::uint8_t> row(std::size_t(r.width) * r.samples * (wide ? 4 : 2));
  for (std::uint32_t y = 0; y < r.height; ++y) {
    std::uint8_t* q = row.data();
    for (std::uint32_t x = 0; x < r.width; ++x)
      for (std::uint32_t s = 0; s < r.samples; ++s) {
        const std::uint32_t v = std::uint32_t(stage1.row(s, y)[x]);
        *q++ = std::uint8_t(v);
        *q++ = std::uint8_t(v >> 8);
        if (wide) {
          *q++ = std::uint8_t(v >> 16);
          *q++ = std::uint8_t(v >> 24);
        }
      }
    hash.update(row.data(), row.size());
  }
  return hash.finish();
}

// The newer digest, which threads can share: the image in 256 x 256 tiles from
// the top left, each tile's rows with interleaved little-endian samples of
// sample_bytes bytes (float bits for float data); the result is the digest of
// the tile digests in row order.
digest tiled_digest(const raw_ifd& r, const planar_image& stage1, unsigned sample_bytes) {
  constexpr std::uint32_t tile = 256;
  const std::uint32_t across = (r.width + tile - 1) / tile, down = (r.height + tile - 1) / tile;
  const std::uint32_t count = across * down;
  const bool is_float = r.sample_format == sample_format_float;
  std::vector<digest> tiles(count);
#pragma omp parallel for schedule(static) if (stage1.plane_size() >= parallel_min_samples)
  for (std::uint32_t t = 0; t < count; ++t) {
    const std::uint32_t x0 = t % across * tile, y0 = t / across * tile;
    const std::uint32_t w = std::min(tile, r.width - x0), h = std::min(tile, r.height - y0);
    std::vector<std::uint8_t> row(std::size_t(w) * r.samples * sample_bytes);
    md5 hash;
    for (std::uint32_t y = y0; y < y0 + h; ++y) {
      std::uint8_t* q = row.data();
      for (std::uint32_t x = x0; x < x0 + w; ++x)
        for (std::uint32_t s = 0; s < r.samples; ++s) {
          const float f = stage1.row(s, y)[x];
          std::uint32_t v;
          if (is_float)
            std::memcpy(&v, &f, 4);
          else
            v = std::uint32_t(f);
          for (unsigned b = 0; b < sample_bytes; ++b) *q++ = std::uint8_t(v >> (8 * b));
        }
      hash.update(row.data(), row.size());
    }
    tiles[t] = hash.finish();
  }
  md5 all;
  for (const digest& d : tiles) all.update(d.data(), d.size());
  return all.finish();
}

// Lossy data is digested as stored, since decoding it is not exact: the
// digest of each tile's compressed bytes in tile order, then of the JPEG
// tables when the directory has them; the result is the digest of those.
digest compressed_digest(const dng_info& info) {
  const raw_ifd& r = info.main;
  md5 all;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < r.tile_offsets.size(); ++i) {
    bytes.resize(r.tile_byte_counts[i]);
    info.tiff.source().read(bytes.data(), bytes.size(), r.tile_offsets[i]);
    md5 hash;
    hash.update(bytes.data(), bytes.size());
    all.update(hash.finish().data(), 16);
  }
  if (const tiff_entry* e = info.tiff.ifds()[r.index].find(tag_jpeg_tables);
      e && info.tiff.bytes(*e, bytes)) {
    md5 hash;
    hash.update(bytes.data(), bytes.size());
    all.update(hash.finish().data(), 16);
  }
  return all.finish();
}

}  // namespace

void validate_raw_digest(const dng_info& info, const planar_image& stage1) {
  // The newer digest, when the file has it, is the one checked.
  const bool newer = info.new_raw_image_digest.size() == 16;
  const std::vector<std::uint8_t>& stored =
      newer ? info.new_raw_image_digest : info.raw_image_digest;
  if (stored.size() != 16) return;
  const raw_ifd& r = info.main;
  const bool is_float = r.sample_format == sample_format_float;
  // A transparency mask would take part in the digest and is not read; integer
  // samples above 24 bits are not exact in the float working image.
  if (info.has_transparency_mask || (!is_float && r.bits > 24)) return;
  digest d;
  if (r.compression == compression_lossy_jpeg) {
    d = compressed_digest(info);
  } else if (newer || is_float) {
    // Float data is newer than the row digest: its files carry the tiled one
    // under either tag.
    unsigned bytes = is_float || r.bits > 16 ? 4 : r.bits > 8 ? 2 : 1;
    // Sixteen-bit samples that index a table of at most 256 entries are
    // digested as the bytes they fit in.
    if (bytes == 2 && !r.linearization.empty() && r.linearization.size() <= 256) bytes = 1;
    d = tiled_digest(r, stage1, bytes);
  } else {
    d = row_digest(r, stage1);
  }
  if (!std::equal(d.begin(), d.end(), stored.begin()))
    fail(error_code::file_is_damaged,
         newer ? "new raw image digest does not match" : "raw image digest does not match");
}

}  // namespace img::dng
