// Header walk of EXR files: the sizes a crafted file promises are checked here,
// once, before the library allocates anything for them.
#include "formats/exr_check.h"

#include <cstdint>

#include "formats/read_kit.h"
#include "foundation/io_exception.h"

namespace img {
namespace {

constexpr std::uint32_t exr_magic = 20000630;
constexpr std::uint32_t flag_tiled = 0x200;
constexpr std::uint32_t flag_long_names = 0x400;
constexpr std::uint32_t flag_non_image = 0x800;
constexpr std::uint32_t flag_multi_part = 0x1000;

// Scan lines per chunk of each compression; unknown ones are refused by the
// library, and counting them as the largest keeps the table check a lower bound.
int lines_per_chunk(int compression) {
  switch (compression) {
    case 0:
    case 1:
    case 2:
      return 1;
    case 3:
    case 5:
      return 16;
    case 4:
    case 6:
    case 7:
    case 8:
      return 32;
    default:
      return 256;
  }
}

class header_reader {
 public:
  header_reader(std::istream& in, const std::string& path) : in_(in), path_(path) {
    in_.seekg(0, std::ios::end);
    std::streamoff end = in_.tellg();
    if (!in_ || end < 0) throw io::read_error(path_, "Cannot determine the file size");
    size_ = end;
    in_.seekg(0);
  }

  std::int64_t position() const { return pos_; }
  std::int64_t remaining() const { return size_ - pos_; }

  void read(void* to, std::int64_t n) {
    if (n > remaining()) throw io::eof_error(path_);
    in_.read(static_cast<char*>(to), n);
    if (in_.gcount() != n) throw io::eof_error(path_);
    pos_ += n;
  }
  void skip(std::int64_t n) {
    if (n > remaining()) throw io::eof_error(path_);
    in_.seekg(n, std::ios::cur);
    if (!in_) throw io::eof_error(path_);
    pos_ += n;
  }
  std::uint32_t u32() {
    unsigned char b[4];
    read(b, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  unsigned char u8() {
    unsigned char b;
    read(&b, 1);
    return b;
  }
  // A zero-terminated name of at most max_length bytes.
  std::string name(std::size_t max_length) {
    std::string s;
    for (;;) {
      char c = static_cast<char>(u8());
      if (c == 0) return s;
      if (s.size() == max_length) fail("Attribute name too long");
      s += c;
    }
  }
  int peek() { return remaining() > 0 ? in_.peek() : -1; }

  [[noreturn]] void fail(const char* message) const { throw io::invalid_format(path_, message); }

 private:
  std::istream& in_;
  const std::string& path_;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
};

exr_box read_box(header_reader& r) {
  exr_box b;
  b.min_x = r.i32();
  b.min_y = r.i32();
  b.max_x = r.i32();
  b.max_y = r.i32();
  return b;
}

struct part_header {
  exr_part_layout layout;
  bool has_display = false, has_data = false, has_compression = false, has_tiles = false;
  std::uint32_t tile_x = 0, tile_y = 0;
  std::int64_t channels = 0;
  std::int64_t sample_bytes = 0;  // of one pixel over all channels
  std::string type;
};

// The stored size of the library's fixed-size attribute types, -1 for others.
// The library reads these values whole whatever size the file declares, so a
// different size would make it read the rest of the header out of step.
int fixed_size(const std::string& type) {
  static const std::pair<const char*, int> sizes[] = {{"int", 4},         {"float", 4},
                                                      {"double", 8},      {"v2i", 8},
                                                      {"v2f", 8},         {"v2d", 16},
                                                      {"v3i", 12},        {"v3f", 12},
                                                      {"v3d", 24},        {"box2i", 16},
                                                      {"box2f", 16},      {"m33f", 36},
                                                      {"m33d", 72},       {"m44f", 64},
                                                      {"m44d", 128},      {"rational", 8},
                                                      {"compression", 1}, {"lineOrder", 1},
                                                      {"envmap", 1},      {"timecode", 8},
                                                      {"keycode", 28},    {"chromaticities", 32},
                                                      {"tiledesc", 9},    {"deepImageState", 1}};
  for (const auto& [name, size] : sizes)
    if (type == name) return size;
  return -1;
}

// Checks the values that the library would otherwise trust: a preview's pixel
// count, the lengths inside a list of texts, channel lists and fixed sizes.
void check_value(header_reader& r, const std::string& name, const std::string& type,
                 std::int64_t size, part_header& h) {
  auto need = [&](std::int64_t n) {
    if (size != n) r.fail("Invalid attribute size");
  };
  if (type == "preview") {
    if (size < 8) r.fail("Invalid attribute size");
    const std::uint64_t w = r.u32(), h2 = r.u32();
    // Two 32-bit sides times four bytes can pass 64 bits: compare in 128.
    if (static_cast<unsigned __int128>(w) * h2 * 4 != static_cast<unsigned __int128>(size - 8))
      r.fail("Invalid preview image size");
    r.skip(size - 8);
  } else if (type == "stringvector") {
    std::int64_t left = size;
    while (left > 0) {
      if (left < 4) r.fail("Invalid attribute size");
      std::int32_t n = r.i32();
      left -= 4;
      if (n < 0 || n > left) r.fail("Invalid attribute size");
      r.skip(n);
      left -= n;
    }
  } else if (type == "compression") {
    need(1);
    h.layout.compression = r.u8();
    h.has_compression = true;
  } else if (type == "tiledesc") {
    need(9);
    h.tile_x = r.u32();
    h.tile_y = r.u32();
    r.u8();
    h.has_tiles = true;
  } else if (type == "chlist") {
    // The library reads channels up to the empty name, whatever the size says.
    const std::int64_t end = r.position() + size;
    for (;;) {
      if (r.position() >= end) r.fail("Invalid attribute size");
      if (r.name(255).empty()) break;
      const std::int32_t pixel_type = r.i32();
      r.skip(12);
      if (name == "channels") {
        ++h.channels;
        h.sample_bytes += pixel_type == 1 ? 2 : 4;  // half, else 32-bit (or unknown)
      }
    }
    if (r.position() != end) r.fail("Invalid attribute size");
  } else if (const int fixed = fixed_size(type); fixed >= 0) {
    need(fixed);
    r.skip(size);
  } else {
    r.skip(size);
  }
}

part_header read_header(header_reader& r, std::size_t max_name) {
  part_header h;
  for (;;) {
    std::string name = r.name(max_name);
    if (name.empty()) return h;
    std::string type = r.name(max_name);
    std::int32_t size = r.i32();
    if (size < 0 || size > r.remaining()) r.fail("Attribute size beyond the end of the file");
    if (type == "box2i" && (name == "displayWindow" || name == "dataWindow")) {
      if (size != 16) r.fail("Invalid attribute size");
      exr_box b = read_box(r);
      if (name == "displayWindow") {
        h.layout.display = b;
        h.has_display = true;
      } else {
        h.layout.data = b;
        h.has_data = true;
      }
    } else if (type == "string" && name == "type") {
      h.type.resize(size);
      r.read(h.type.data(), size);
    } else if ((type == "compression" && name != "compression") ||
               (type == "tiledesc" && name != "tiles")) {
      if (size != fixed_size(type)) r.fail("Invalid attribute size");
      r.skip(size);
    } else {
      check_value(r, name, type, size, h);
    }
  }
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

}  // namespace

std::vector<exr_part_layout> exr_check_file(std::istream& in, const std::string& path) {
  header_reader r(in, path);
  if (r.remaining() < 8 || r.u32() != exr_magic)
    throw io::invalid_signature(path, "Not an OpenEXR file");
  std::uint32_t version = r.u32();
  if ((version & 0xFF) != 2) throw io::invalid_version(path, "Unsupported OpenEXR version");
  std::size_t max_name = (version & flag_long_names) ? 255 : 31;
  bool multi = (version & flag_multi_part) != 0;

  std::vector<part_header> headers;
  do {
    headers.push_back(read_header(r, max_name));
    if (!multi) break;
  } while (r.peek() != 0);
  if (multi) r.u8();  // the empty header that ends the list

  std::vector<exr_part_layout> parts;
  std::int64_t chunks = 0;
  for (part_header& h : headers) {
    if (!h.has_display || !h.has_data || !h.has_compression)
      r.fail("Missing required header attribute");
    exr_part_layout& l = h.layout;
    l.tiled = multi ? h.type.find("tile") != std::string::npos : (version & flag_tiled) != 0;
    const exr_box& d = l.display;
    if (d.width() < 1 || d.height() < 1) r.fail("Invalid display window");
    // The image is made at the display window's size: each 16-bit plane must
    // be one the image record can hold.
    read_kit::check_plane(path.c_str(), d.width(), d.height(), 2);
    const exr_box& w = l.data;
    if (w.width() < 1 || w.height() < 1) r.fail("Invalid data window");
    // The library decodes the whole data window, whatever part of it is shown.
    read_kit::check_pixels(path.c_str(), w.width(), w.height());
    // Four float channels of one row must fit one band of the reader.
    if (w.width() * 16 > exr_band_budget) r.fail("Data window too wide");
    // The library flattens a deep part with tables of a sample count and, for each channel,
    // a pointer to the samples of every pixel it reads: those entries count in the budget
    // as pixels do, before a table is made.
    const bool deep = h.type.rfind("deep", 0) == 0 || (!multi && (version & flag_non_image));
    if (deep) read_kit::check_pixels(path.c_str(), w.width() * (1 + h.channels), w.height());
    if (l.tiled) {
      if (!h.has_tiles || h.tile_x < 1 || h.tile_y < 1) r.fail("Invalid tile description");
      // The library sizes its tile buffers by the tile, not by the window: a tile past the
      // window's size may not ask for more than a band holds.
      const bool past_window = h.tile_x > w.width() || h.tile_y > w.height();
      if (past_window && std::uint64_t(h.tile_x) * h.tile_y > std::uint64_t(exr_band_budget / 16))
        r.fail("Invalid tile description");
      chunks += ceil_div(w.width(), h.tile_x) * ceil_div(w.height(), h.tile_y);
    } else {
      // The library's line buffers hold a whole chunk of rows at the window's width, however
      // few rows the window has.
      const std::int64_t lines = lines_per_chunk(l.compression);
      if (w.width() * h.sample_bytes * lines > exr_band_budget) r.fail("Data window too wide");
      chunks += ceil_div(w.height(), lines);
    }
    parts.push_back(l);
  }
  // Every chunk has an 8-byte entry in the offset tables after the headers.
  if (chunks * 8 > r.remaining()) r.fail("Chunk table beyond the end of the file");
  return parts;
}

}  // namespace img
