// SGI images: verbatim and run-length files of one or two bytes a sample and
// one, three or four channels are read to 8 bits (two-byte samples keep their
// high byte); verbatim one-byte files are written.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/read_kit.h"
#include "formats/seekable_reader.h"
#include "foundation/file_stream.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace img {
namespace {

constexpr std::int64_t header_bytes = 512;
constexpr unsigned sgi_magic = 474;

unsigned be16(const std::uint8_t* p) { return unsigned{p[0]} << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void put16(std::uint8_t* p, unsigned v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

struct layout {
  bool rle = false;
  int bytes = 1;  // per sample
  std::int64_t width = 0;
  std::int64_t height = 0;
  int channels = 1;
};

// Decodes the packets of one run-length row into row (width samples). A packet
// that would run past the row is refused, so a crafted count cannot write
// beyond it; a row that ends early leaves zeros.
void decode_rle_row(const char* path, io::buffered_reader& in, const layout& l, std::uint8_t* row,
                    std::vector<std::uint8_t>& scratch) {
  read_kit::row_writer out(row, static_cast<std::size_t>(l.width));
  const std::size_t sample = static_cast<std::size_t>(l.bytes);
  while (!out.full()) {
    std::uint8_t header[2];
    read_kit::read_exact(in, header, l.bytes);
    // Two-byte files carry the header in the low byte of a 16-bit word.
    const unsigned h = header[sample - 1];
    const std::size_t count = h & 0x7F;
    if (count == 0) break;
    if (count > out.remaining()) throw io::invalid_format(path, "Corrupt run-length data");
    if (h & 0x80) {
      scratch.resize(sample * count);
      read_kit::read_exact(in, scratch.data(), static_cast<std::int64_t>(sample * count));
      if (sample == 2)
        for (std::size_t i = 0; i < count; ++i) scratch[i] = scratch[2 * i];
      out.literal(scratch.data(), count);
    } else {
      std::uint8_t value[2];
      read_kit::read_exact(in, value, l.bytes);
      out.run(value[0], count);
    }
  }
  const std::size_t left = out.remaining();
  if (left) std::memset(row + (static_cast<std::size_t>(l.width) - left), 0, left);
}

class sgi_fmt final : public format {
 public:
  const char* name() const override { return "sgi"; }

  void read(image& out, const char* path, const layer&) const override {
    read_kit::seekable_reader file(path);
    io::buffered_reader& in = file.stream();

    std::uint8_t h[header_bytes];
    const std::int64_t got = read_kit::read_or_zero(in, h, header_bytes);
    if (got < 2 || be16(h) != sgi_magic) throw io::invalid_signature(path, "Invalid signature");
    layout l;
    if (h[2] > 1) throw io::invalid_format(path, "Invalid storage type");
    l.rle = h[2] == 1;
    if (h[3] != 1 && h[3] != 2) throw io::invalid_format(path, "Invalid/unsupported bit depth");
    l.bytes = h[3];
    const unsigned dimension = be16(h + 4);
    if (dimension != 2 && dimension != 3)
      throw io::invalid_format(path, "Unsupported number of dimensions");
    l.width = be16(h + 6);
    l.height = be16(h + 8);
    const unsigned z = be16(h + 10);
    if (z != 1 && z != 3 && z != 4)
      throw io::invalid_format(path, "Unsupported number of channels");
    l.channels = static_cast<int>(z);
    if (got < header_bytes) throw io::eof_error(path);
    // An empty picture is a valid file; other sizes must fit the image record.
    if (l.width && l.height) read_kit::check_plane(path, l.width, l.height, 1);

    const std::int64_t rows = l.height * l.channels;
    std::vector<std::uint32_t> offsets;
    if (l.rle) {
      offsets.resize(static_cast<std::size_t>(rows));
      read_offsets(path, file, l, offsets);
    } else {
      const std::int64_t data = read_kit::checked_mul(
          path, read_kit::checked_mul(path, l.width * l.bytes, l.height), l.channels);
      read_kit::check_available(path, file.length(), header_bytes, data);
    }

    static const char* const letters[] = {"L", "", "BGR", "BGRA"};
    out.create(letters[l.channels - 1], 8, static_cast<std::int32_t>(l.width),
               static_cast<std::int32_t>(l.height));
    out.set_path(path);
    out.center[0] = static_cast<std::int32_t>(l.width / 2);
    out.center[1] = static_cast<std::int32_t>(l.height / 2);

    const auto row_of = [&](int c, std::int64_t j) {
      return out.planes[c].data() + (l.height - 1 - j) * l.width;
    };
    std::vector<std::uint8_t> scratch;
    if (l.rle) {
      for (int c = 0; c < l.channels; ++c)
        for (std::int64_t j = 0; j < l.height; ++j) {
          file.move_to(offsets[static_cast<std::size_t>(c * l.height + j)]);
          decode_rle_row(path, in, l, row_of(c, j), scratch);
        }
    } else {
      scratch.resize(static_cast<std::size_t>(l.width * l.bytes));
      for (int c = 0; c < l.channels; ++c)
        for (std::int64_t j = 0; j < l.height; ++j) {
          std::uint8_t* row = row_of(c, j);
          if (l.bytes == 1) {
            read_kit::read_exact(in, row, l.width);
            continue;
          }
          read_kit::read_exact(in, scratch.data(), 2 * l.width);
          for (std::int64_t x = 0; x < l.width; ++x) row[x] = scratch[2 * x];
        }
    }
    // The file stores red, green, blue (, alpha); the image's planes are blue first.
    if (l.channels >= 3) std::swap(out.planes[0], out.planes[2]);
  }

  void write(const image& picture, const char* path, const export_options& options) const override {
    int used[4];
    int n = written_planes(picture, path, used);
    if (options.exclude_alpha && (n == 2 || n == 4)) --n;
    int order[4];
    int z = n;
    if (n == 2) {
      order[0] = order[1] = order[2] = used[0];
      order[3] = used[1];
      z = 4;
    } else {
      std::copy(used, used + n, order);
      if (n >= 3 && picture.channels[used[0]] == 'B') std::swap(order[0], order[2]);
    }
    require_byte_planes(picture, path, order, z);

    const std::int64_t width = std::max(picture.width, 0);
    const std::int64_t height = std::max(picture.height, 0);
    // The header holds 16-bit sizes: a larger picture would be written as a
    // file that reads back as another picture.
    if (width > 0xFFFF || height > 0xFFFF) throw io::logic_error(path, "Image too large");
    const std::int64_t plane = width * height;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(header_bytes + plane * z));
    std::uint8_t* h = bytes.data();
    put16(h, sgi_magic);
    h[3] = 1;
    put16(h + 4, z == 1 ? 2 : 3);
    put16(h + 6, static_cast<unsigned>(width));
    put16(h + 8, static_cast<unsigned>(height));
    put16(h + 10, static_cast<unsigned>(z));
    std::uint8_t* dst = h + header_bytes;
    for (int c = 0; c < z; ++c) {
      const std::uint8_t* src = picture.planes[order[c]].data();
      for (std::int64_t j = 0; j < height; ++j, dst += width)
        std::memcpy(dst, src + (height - 1 - j) * width, static_cast<std::size_t>(width));
    }
    io::llfile file(path, true);
    file.write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    file.close();
  }

 private:
  // Reads the row offset table and checks, before any pixel storage exists,
  // that every row starts inside the file and that the file can hold the
  // shortest encoding of all rows, so that a small file cannot ask for a huge
  // picture.
  static void read_offsets(const char* path, read_kit::seekable_reader& file, const layout& l,
                           std::vector<std::uint32_t>& offsets) {
    const std::int64_t rows = static_cast<std::int64_t>(offsets.size());
    read_kit::check_available(path, file.length(), header_bytes, rows * 8);
    std::vector<std::uint8_t> table(static_cast<std::size_t>(rows * 4));
    read_kit::read_exact(file.stream(), table.data(), rows * 4);
    // A packet carries at most 127 samples in a header and at least one sample.
    const std::int64_t shortest_row = (l.width + 126) / 127 * 2 * l.bytes;
    const std::int64_t data_start = header_bytes + rows * 8;
    for (std::int64_t i = 0; i < rows; ++i) {
      offsets[static_cast<std::size_t>(i)] = be32(table.data() + 4 * i);
      read_kit::check_available(path, file.length(), offsets[static_cast<std::size_t>(i)],
                                shortest_row);
    }
    read_kit::check_available(path, file.length(), data_start,
                              read_kit::checked_mul(path, shortest_row, rows));
  }
};

}  // namespace

const format& sgi_format() {
  static const sgi_fmt object;
  return object;
}

}  // namespace img
