// IFF reader: tiled render output (CIMG groups of RGB or RGBA tiles with an
// optional depth buffer) and classic ILBM bitplane bitmaps, in FORM or FOR4
// chunk containers.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "foundation/file_stream.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace img {
namespace {

constexpr std::uint32_t id(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// A run-length plane or tile costs at least two bytes per 128 samples; a size
// that the whole file could not hold even so is refused before allocation.
constexpr std::int64_t max_run_ratio = 64;

struct iff_chunk {
  std::int32_t alignment = 2;  // of this chunk's end and of its children
  std::uint32_t identifier = 0;
  std::int32_t size = 0;
  std::uint32_t type = 0;  // 0 when not a group
  std::int64_t end = 0;
};

// An IFF file with random access: chunks are found by skipping to their ends.
class iff_file {
 public:
  explicit iff_file(const char* path) : path_(path), file_(path, false) {
    length_ = file_.seek(0, io::file_end);
    file_.seek(0, io::file_begin);
  }

  void iff_read_exact(void* buffer, std::int64_t n) {
    if (read_kit::read_fully(file_, buffer, n) != n) throw io::eof_error(path_);
  }
  std::int64_t tell() { return file_.seek(0, io::file_current); }
  void seek(std::int64_t to) { file_.seek(to, io::file_begin); }
  io::binary_reader& stream() { return file_; }
  std::int64_t length() const { return length_; }

  // The header of the chunk at the current position.
  iff_chunk iff_read_chunk(const iff_chunk* parent) {
    std::uint8_t h[8];
    iff_read_exact(h, 8);
    iff_chunk c;
    c.identifier = be32(h);
    const std::uint32_t size = be32(h + 4);
    const bool group = c.identifier == id("FORM") || c.identifier == id("FOR4");
    // An empty or negative chunk has no data to stand on; a group must hold its type.
    if (size == 0 || size > 0x7FFFFFFF || (group && size < 4))
      throw io::invalid_format(path_, "Invalid chunk size");
    c.size = static_cast<std::int32_t>(size);
    c.alignment = parent ? parent->alignment : 2;
    if (c.identifier == id("FOR4")) c.alignment = 4;
    const std::int64_t end = tell() + c.size;
    c.end = (end + c.alignment - 1) / c.alignment * c.alignment;
    if (group) {
      iff_read_exact(h, 4);
      c.type = be32(h);
    }
    return c;
  }

  iff_chunk iff_find_chunk(std::uint32_t identifier, const iff_chunk* parent) {
    for (;;) {
      const iff_chunk c = iff_read_chunk(parent);
      if (c.identifier == identifier) return c;
      seek(c.end);
    }
  }

  iff_chunk iff_find_group(std::uint32_t type, const iff_chunk* parent) {
    for (;;) {
      const iff_chunk c = iff_read_chunk(parent);
      if (c.type == type) return c;
      seek(c.end);
    }
  }

  // The data of a chunk from the current position to its size, as far as the
  // file holds it (a short raw tile keeps zeros where the file ended).
  std::int64_t read_data(std::vector<std::uint8_t>& data, std::int64_t n) {
    const std::int64_t at = tell();
    const std::int64_t available = std::max<std::int64_t>(0, std::min(n, length_ - at));
    data.assign(static_cast<std::size_t>(n), 0);
    return read_kit::read_fully(file_, data.data(), available);
  }

  // Up to n bytes of coded data, as many as the file holds: the decoders
  // report data that ends inside a run.
  void read_available(std::vector<std::uint8_t>& data, std::int64_t n) {
    const std::int64_t available = std::max<std::int64_t>(0, std::min(n, length_ - tell()));
    data.resize(static_cast<std::size_t>(available));
    data.resize(static_cast<std::size_t>(read_kit::read_fully(file_, data.data(), available)));
  }

 private:
  const char* path_;
  io::llfile file_;
  std::int64_t length_ = 0;
};

// Bytes of a chunk's data in memory, consumed by the decoders; data that ends
// inside a run is the file ending early.
struct data_cursor {
  const std::uint8_t* at;
  const std::uint8_t* end;
  const char* path;

  std::uint8_t next() {
    if (at == end) throw io::eof_error(path);
    return *at++;
  }
  const std::uint8_t* take(std::size_t n) {
    if (static_cast<std::size_t>(end - at) < n) throw io::eof_error(path);
    const std::uint8_t* p = at;
    at += n;
    return p;
  }
};

[[noreturn]] void corrupt_runs(const char* path) {
  throw io::invalid_format(path, "Corrupt run-length data");
}

// CIMG tiles: count byte k; top bit set repeats the next byte (k & 0x7F) + 1
// times, otherwise copies the next (k & 0x7F) + 1 bytes. A run past the plane
// is refused rather than cut.
void iff_unpack_tile_rle(data_cursor& in, std::uint8_t* out, std::size_t n) {
  read_kit::row_writer w(out, n);
  while (!w.full()) {
    const std::uint8_t k = in.next();
    const std::size_t count = std::size_t{k & 0x7Fu} + 1;
    const bool fits = k & 0x80 ? w.run(in.next(), count) : w.literal(in.take(count), count);
    if (!fits) corrupt_runs(in.path);
  }
}

// ILBM ByteRun1: signed count 0..127 copies k + 1 bytes, -1..-127 repeats the
// next byte 1 - k times, -128 does nothing. A run past the plane row is refused.
void iff_unpack_byterun1(data_cursor& in, std::uint8_t* out, std::size_t n) {
  read_kit::row_writer w(out, n);
  while (!w.full()) {
    const auto k = static_cast<std::int8_t>(in.next());
    bool fits = true;
    if (k >= 0)
      fits = w.literal(in.take(std::size_t(k) + 1), std::size_t(k) + 1);
    else if (k != -128)
      fits = w.run(in.next(), std::size_t(1 - k));
    if (!fits) corrupt_runs(in.path);
  }
}

// One image row of `planes` bitplanes combined into one value per pixel: bit i
// of a value is set when plane i's bit for that pixel is.
void iff_read_bitplanes(data_cursor& in, std::size_t width, std::uint32_t* out, bool compressed,
                        int planes, std::vector<std::uint8_t>& plane_row) {
  const std::size_t row_bytes = 2 * ((width + 15) / 16);
  plane_row.resize(row_bytes);
  std::memset(out, 0, width * sizeof *out);
  for (int p = 0; p < planes; ++p) {
    const std::uint8_t* row;
    if (compressed) {
      iff_unpack_byterun1(in, plane_row.data(), row_bytes);
      row = plane_row.data();
    } else {
      row = in.take(row_bytes);
    }
    const std::uint32_t bit = std::uint32_t{1} << p;
    for (std::size_t x = 0; x < width; ++x)
      if (row[x >> 3] & (0x80u >> (x & 7))) out[x] |= bit;
  }
}

std::uint8_t depth_sample(float d, float near, float far) {
  if (d == 0.0f) return 0;
  const float v = (1.0f / d + far) / (far - near);
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.99f);
}

class reader {
 public:
  explicit reader(const char* path) : path_(path), file_(path) {}

  void read(image& out) {
    std::uint8_t h[4] = {};
    if (read_kit::read_fully(file_.stream(), h, 4) != 4 ||
        (be32(h) != id("FORM") && be32(h) != id("FOR4")))
      throw io::invalid_signature(path_, "Invalid signature");
    file_.seek(0);
    const iff_chunk top = file_.iff_read_chunk(nullptr);
    if (top.type == id("CIMG"))
      read_cimg(out, top);
    else if (top.type == id("ILBM"))
      read_ilbm(out, top);
    else
      throw io::invalid_signature(path_, "Invalid signature");
  }

 private:
  void create(image& out, const char* letters, std::int64_t width, std::int64_t height) {
    read_kit::check_plane(path_, width, height, 1);
    out.create(letters, 8, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    out.set_path(path_);
    out.center[0] = static_cast<std::int32_t>(width / 2);
    out.center[1] = static_cast<std::int32_t>(height / 2);
  }

  // A chunk too small for the fields read from it.
  void require_size(const iff_chunk& c, std::int32_t n) {
    if (c.size < n) throw io::invalid_format(path_, "Invalid chunk size");
  }

  void read_cimg(image& out, const iff_chunk& group) {
    const iff_chunk header = file_.iff_find_chunk(id("TBHD"), &group);
    require_size(header, 24);
    std::uint8_t h[24];
    file_.iff_read_exact(h, 24);
    const std::int64_t width = be32(h), height = be32(h + 4);
    const std::uint32_t flags = be32(h + 12);
    const bool colour = flags & 1, alpha = flags & 2, depth = flags & 4;
    const bool wide = be16(h + 16) != 0;
    const std::uint32_t compression = be32(h + 20);
    if (!colour && !depth) throw io::invalid_format(path_, "Alpha-only images are not supported");
    if (compression > 1) throw io::invalid_format(path_, "Unsupported compression");
    file_.seek(header.end);
    const std::int64_t after_header = header.end;

    read_kit::check_plane(path_, width, height, 1);
    read_kit::check_available(path_, max_run_ratio * file_.length(), 0, width * height);
    create(out, alpha ? "BGRA" : "BGR", width, height);
    if (depth) {
      out.channels[4] = 'Z';
      out.bits[4] = 8;
      out.planes[4].assign(out.planes[0].size(), 0);
    }

    float near = 1.0f, far = 1024.0f;
    if (depth) {
      while (file_.tell() < group.end) {
        const iff_chunk c = file_.iff_read_chunk(&group);
        if (c.identifier == id("CLPZ")) {
          require_size(c, 8);
          std::uint8_t z[8];
          file_.iff_read_exact(z, 8);
          near = std::bit_cast<float>(be32(z));
          far = std::bit_cast<float>(be32(z + 4));
          break;
        }
        file_.seek(c.end);
      }
      file_.seek(after_header);
    }

    const iff_chunk tiles = file_.iff_find_group(id("TBMP"), &group);
    while (file_.tell() < tiles.end) {
      const iff_chunk c = file_.iff_read_chunk(&tiles);
      const bool is_depth = c.identifier == id("ZBUF");
      if (is_depth || c.identifier == id("RGBA")) {
        // Depth data has no plane to go to when the header declared none.
        if (is_depth && !depth) throw io::invalid_format(path_, "Invalid tile data");
        read_tile(out, c, is_depth, alpha, wide, near, far);
      }
      file_.seek(c.end);
    }
  }

  void read_tile(image& out, const iff_chunk& c, bool is_depth, bool alpha, bool wide, float near,
                 float far) {
    require_size(c, 8);
    std::uint8_t b[8];
    file_.iff_read_exact(b, 8);
    const int x1 = be16(b), y1 = be16(b + 2), x2 = be16(b + 4), y2 = be16(b + 6);
    const std::int64_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (w <= 0 || h <= 0 || x2 >= out.width || y2 >= out.height)
      throw io::invalid_format(path_, "Invalid tile data");
    const int channels = is_depth || alpha ? 4 : 3;
    const std::int64_t pixel_bytes = is_depth ? 4 : (wide ? 2 : 1) * channels;
    const std::int64_t raw_bytes = pixel_bytes * w * h;
    const std::int64_t stored = std::int64_t{c.size} - 8;
    const bool raw = stored >= raw_bytes;
    // Two-byte samples have no known run-length layout.
    if (!raw && wide && !is_depth) throw io::invalid_format(path_, "Unsupported compression");

    const std::size_t n = static_cast<std::size_t>(w * h);
    const std::size_t width = static_cast<std::size_t>(out.width);
    // Tile row j lands in image row height - 1 - y1 - j.
    const auto image_at = [&](std::size_t j, std::size_t i) {
      return (static_cast<std::size_t>(out.height - 1 - y1) - j) * width +
             static_cast<std::size_t>(x1) + i;
    };
    if (raw) {
      file_.read_data(tile_, raw_bytes);
    } else {
      file_.read_available(packed_, stored);
      data_cursor in{packed_.data(), packed_.data() + packed_.size(), path_};
      tile_.resize(n * channels);
      for (int p = 0; p < channels; ++p) iff_unpack_tile_rle(in, tile_.data() + p * n, n);
    }
    const std::size_t tw = static_cast<std::size_t>(w), th = static_cast<std::size_t>(h);
    const std::uint8_t* t = tile_.data();
    if (is_depth) {
      std::uint8_t* z = out.planes[4].data();
      for (std::size_t j = 0; j < th; ++j)
        for (std::size_t i = 0; i < tw; ++i) {
          const std::size_t k = j * tw + i;
          const std::uint32_t bits = raw ? be32(t + 4 * k)
                                         : std::uint32_t{t[k]} << 24 |
                                               std::uint32_t{t[n + k]} << 16 |
                                               std::uint32_t{t[2 * n + k]} << 8 | t[3 * n + k];
          z[image_at(j, i)] = depth_sample(std::bit_cast<float>(bits), near, far);
        }
      return;
    }
    // Samples in the file's order A, B, G, R (or B, G, R) to planes 3, 0, 1, 2.
    static constexpr int with_alpha[4] = {3, 0, 1, 2};
    static constexpr int without_alpha[3] = {0, 1, 2};
    const int* order = alpha ? with_alpha : without_alpha;
    const std::size_t step = wide ? 2 : 1;
    for (int s = 0; s < channels; ++s) {
      std::uint8_t* plane = out.planes[order[s]].data();
      for (std::size_t j = 0; j < th; ++j)
        for (std::size_t i = 0; i < tw; ++i) {
          const std::size_t k = j * tw + i;
          plane[image_at(j, i)] = raw ? t[(k * channels + s) * step] : t[s * n + k];
        }
    }
  }

  void read_ilbm(image& out, const iff_chunk& group) {
    const iff_chunk header = file_.iff_find_chunk(id("BMHD"), &group);
    require_size(header, 11);
    std::uint8_t h[11];
    file_.iff_read_exact(h, 11);
    const std::int64_t width = be16(h), height = be16(h + 2);
    const int planes = h[8];
    if (width == 0 || height == 0) throw io::invalid_format(path_, "Invalid image dimensions");
    if (!((planes >= 1 && planes <= 8) || planes == 24 || planes == 32))
      throw io::invalid_format(path_, "Unsupported number of planes");
    if (h[9] != 0) throw io::invalid_format(path_, "Unsupported mask type");
    const bool compressed = h[10] == 1;
    if (h[10] > 1) throw io::invalid_format(path_, "Unsupported compression");
    file_.seek(header.end);

    std::vector<std::uint8_t> palette;
    iff_chunk body;
    if (planes <= 8) {
      palette.assign(std::size_t{3} << planes, 0);
      for (;;) {
        const iff_chunk c = file_.iff_read_chunk(&group);
        if (c.identifier == id("BODY")) {
          body = c;
          break;
        }
        if (c.identifier == id("CMAP")) {
          const std::int64_t n = std::min<std::int64_t>(c.size, palette.size());
          file_.iff_read_exact(palette.data(), n);
        }
        file_.seek(c.end);
      }
    } else {
      body = file_.iff_find_chunk(id("BODY"), &group);
    }

    // The body must be able to hold every plane row, at the best ByteRun1 ratio.
    const std::int64_t row_bytes = 2 * ((width + 15) / 16);
    const std::int64_t least_row = compressed ? 2 * ((row_bytes + 127) / 128) : row_bytes;
    read_kit::check_available(path_, file_.length(), file_.tell(), least_row * planes * height);
    create(out, planes == 32 ? "BGRA" : "BGR", width, height);

    file_.read_available(packed_, body.size);
    data_cursor in{packed_.data(), packed_.data() + packed_.size(), path_};
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint32_t> values(w);
    std::vector<std::uint8_t> plane_row;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      iff_read_bitplanes(in, w, values.data(), compressed, planes, plane_row);
      std::uint8_t* b = out.planes[0].data() + y * w;
      std::uint8_t* g = out.planes[1].data() + y * w;
      std::uint8_t* r = out.planes[2].data() + y * w;
      if (planes <= 8) {
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint8_t* e = palette.data() + 3 * values[x];
          r[x] = e[0];
          g[x] = e[1];
          b[x] = e[2];
        }
      } else {
        for (std::size_t x = 0; x < w; ++x) {
          r[x] = static_cast<std::uint8_t>(values[x]);
          g[x] = static_cast<std::uint8_t>(values[x] >> 8);
          b[x] = static_cast<std::uint8_t>(values[x] >> 16);
        }
        if (planes == 32) {
          std::uint8_t* a = out.planes[3].data() + y * w;
          for (std::size_t x = 0; x < w; ++x) a[x] = static_cast<std::uint8_t>(values[x] >> 24);
        }
      }
    }
  }

  const char* path_;
  iff_file file_;
  std::vector<std::uint8_t> tile_;
  std::vector<std::uint8_t> packed_;
};

class iff_fmt final : public format {
 public:
  const char* name() const override { return "iff"; }
  void read(image& out, const char* path, const layer&) const override { reader(path).read(out); }
  void write(const image&, const char* path, const export_options&) const override {
    write_unsupported(path);
  }
};

}  // namespace

const format& iff_format() {
  static const iff_fmt object;
  return object;
}

}  // namespace img
