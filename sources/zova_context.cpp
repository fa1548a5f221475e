// The tiled movie reader: block and record walking, the index chain, the parallel
// JPEG tile decode and the sound-track loader.
#include "sources/zova_context.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "formats/jpeg_error.h"
#include "formats/read_kit.h"
#include "formats/scope_guard.h"
#include "foundation/swizzle.h"

namespace {

using vkr::platform::file_handle;
using vkr::platform::seek_origin;

constexpr int code_end_of_file = 28;
constexpr int code_not_header = 29;
constexpr int code_no_index = 30;
constexpr int code_bad_index = 31;
constexpr int code_no_frame = 32;
constexpr int code_wrong_type = 33;
constexpr int code_tile_failed = 34;
// Shares its number with ENOMEM in zova_error_from_errno, so callers cannot tell the two apart.
constexpr int code_too_large = 7;  // the code of ENOMEM: the picture cannot be held

// Values 1 to 6 are types of blocks in the file; 7 and 8 are types of records inside a block's
// payload, read by walk_records.
constexpr std::uint32_t type_header = 1, type_index = 2, type_frame = 3, type_tile = 4,
                        type_audio = 5, type_metadata = 6, record_timecode = 7, record_text = 8;

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p.
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | std::uint64_t{get32(p + 4)} << 32; }

// Packs the text in the order get32 reads it: "ZOVA" becomes 0x41564F5A, with 'Z' in the lowest
// byte. The step through uint8_t keeps a negative char from spreading its sign into the upper
// bytes.
constexpr std::uint32_t word_of(const char (&text)[5]) {
  return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
         std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

// Reads blocks (u32 type, u32 size, payload) from one file handle. A size is checked
// against what the file still holds before anything is allocated for it.
class block_reader {
 public:
  // The size is taken once here, and the later bounds checks use that value even if the file
  // changes length.
  explicit block_reader(file_handle& file) : file_(file), size_(file.size()) {}

  int seek(std::uint64_t offset) {
    if (size_ < 0) return zova_error_from_errno(file_.last_error());
    // Tested unsigned, before the cast below: an offset of 2^63 or more would turn negative there.
    // An offset equal to the size is refused too, as no block can start at the end.
    if (offset >= static_cast<std::uint64_t>(size_)) return code_end_of_file;
    if (file_.seek(static_cast<std::int64_t>(offset), seek_origin::begin) < 0)
      return zova_error_from_errno(file_.last_error());
    pos_ = offset;
    return 0;
  }

  int read(void* buffer, std::uint64_t count) {
    // Leaves before touching buffer, since the data pointer of an empty payload may be null.
    if (count == 0) return 0;
    const std::int64_t got = file_.read(buffer, static_cast<std::int64_t>(count));
    if (got < 0) return zova_error_from_errno(file_.last_error());
    // Advanced by what really arrived, even on a short read, so pos_ stays in step with the
    // handle.
    pos_ += static_cast<std::uint64_t>(got);
    return static_cast<std::uint64_t>(got) == count ? 0 : code_end_of_file;
  }

  // Leaves the position just behind the payload, so repeated calls walk adjacent blocks. The
  // payload is replaced, not appended to, and type is already set when the size check fails.
  int read_block(std::uint32_t& type, std::vector<std::uint8_t>& payload) {
    std::uint8_t head[8];
    if (int code = read(head, 8)) return code;
    type = get32(head);
    const std::uint32_t size = get32(head + 4);
    // With pos_ at 908 in a file of 1000 bytes, 92 are left, so a claimed size of 93 answers 28.
    // The min keeps the subtraction from wrapping if pos_ has passed the size taken at the start.
    if (size_ < 0 ||
        size > static_cast<std::uint64_t>(size_) - std::min<std::uint64_t>(pos_, size_))
      return code_end_of_file;
    payload.resize(size);
    return read(payload.data(), size);
  }

  std::uint64_t file_size() const { return size_ < 0 ? 0 : static_cast<std::uint64_t>(size_); }

 private:
  file_handle& file_;
  std::int64_t size_;
  std::uint64_t pos_ = 0;
};

// Walks a record list while 8 bytes remain; a record running past the end ends it.
template <class Visit>
void walk_records(const std::vector<std::uint8_t>& list, Visit visit) {
  std::size_t at = 0;
  // The subtraction cannot wrap: the size check below lets at reach the end of the list but not
  // pass it. In a list of 20 bytes, a first record of 4 moves at to 12, leaving room for one more
  // header with an empty payload.
  while (list.size() - at >= 8) {
    const std::uint32_t type = get32(&list[at]);
    const std::uint32_t size = get32(&list[at + 4]);
    if (size > list.size() - at - 8) break;
    visit(type, &list[at + 8], size);
    at += 8 + std::size_t{size};
  }
}

std::uint32_t field(const std::uint8_t* header, int offset) { return get32(header + offset); }

// The product of two 32-bit values fits in 64 bits, so even the largest width and height are
// compared without overflow.
bool picture_fits(const std::uint8_t* header) {
  return std::uint64_t{field(header, zova_field::width)} * field(header, zova_field::height) <=
         static_cast<std::uint64_t>(img::read_kit::max_plane_bytes);
}

// Where one tile block lands in the frame.
struct tile_place {
  std::uint32_t x, y, width, height;
  std::uint32_t step;  // 1 for whole frames, 2 for a field's rows
};

// The grid of tiles in file order. With fields, tiles come in pairs over the same 2 x th frame
// rows, the even rows first and then the odd ones. The divisions rely on tw and th being nonzero,
// which zova_check_header ensures.
struct tile_layout {
  std::uint32_t w, h, tw, th;
  bool fields;
  // Rounds up, so a narrow last column counts: a width of 45 in tiles of 16 gives 60 / 16 = 3.
  std::uint64_t across() const { return (std::uint64_t{w} + tw - 1) / tw; }
  // For 45 x 31 in 16 x 8 tiles, whole frames need 3 x 4 = 12 tiles. With fields a position covers
  // 16 rows, so there are 2 rows of positions and 3 x 2 x 2 = 12 tiles again.
  std::uint64_t count() const {
    const std::uint64_t rows = fields ? (std::uint64_t{h} + 2ull * th - 1) / (2ull * th)
                                      : (std::uint64_t{h} + th - 1) / th;
    return across() * rows * (fields ? 2 : 1);
  }
  // Needs i below count(), otherwise h - y would wrap. In the 45 x 31 example without fields, tile
  // 5 lies in column 2 of row 1: x 32, y 8, 13 wide and 8 high.
  tile_place place(std::uint64_t i) const {
    if (!fields) {
      const auto x = static_cast<std::uint32_t>(tw * (i % across()));
      const auto y = static_cast<std::uint32_t>(th * (i / across()));
      return {x, y, std::min(tw, w - x), std::min(th, h - y), 1};
    }
    const std::uint64_t p = i / 2;
    const auto f = static_cast<std::uint32_t>(i % 2);
    const auto x = static_cast<std::uint32_t>(tw * (p % across()));
    const auto y = static_cast<std::uint32_t>(2ull * th * (p / across()));
    // Computed in 64 bits because 2 x th can exceed 32 bits for a very tall tile.
    const std::uint32_t rows =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(2ull * th, h - y));
    // An odd number of rows gives the extra one to the first field. Tile 11 of the 45 x 31 example
    // has p 5 and f 1: it starts at x 32, y 17 and takes 7 of the 15 rows left, while tile 10
    // takes 8. A single row leaves the second field with height 0.
    return {x, y + f, std::min(tw, w - x), f == 0 ? (rows + 1) / 2 : rows / 2, 2};
  }
};

// A libjpeg source over the bytes of one tile. Past their end the decoder gets an
// end-of-image marker, so a cut tile ends instead of waiting for bytes.
struct tile_source {
  jpeg_source_mgr manager;  // first, so libjpeg's pointer is ours

  static void init(j_decompress_ptr) {}
  // Answers TRUE so that libjpeg goes on instead of suspending, which the callers here do not
  // handle.
  static boolean fill(j_decompress_ptr codec) {
    static const JOCTET end_of_image[2] = {0xFF, JPEG_EOI};
    codec->src->next_input_byte = end_of_image;
    codec->src->bytes_in_buffer = 2;
    return TRUE;
  }
  static void skip(j_decompress_ptr codec, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = codec->src;
    // A skip beyond the tile just empties the buffer; the next read then gets the end marker from
    // fill.
    const std::size_t n = std::min(static_cast<std::size_t>(count), src->bytes_in_buffer);
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
  }
  static void term(j_decompress_ptr) {}

  // Keeps a pointer into bytes, which must outlive the decoding and not be resized meanwhile.
  explicit tile_source(const std::vector<std::uint8_t>& bytes) {
    manager.next_input_byte = bytes.data();
    manager.bytes_in_buffer = bytes.size();
    manager.init_source = init;
    manager.fill_input_buffer = fill;
    manager.skip_input_data = skip;
    manager.resync_to_restart = jpeg_resync_to_restart;
    manager.term_source = term;
  }
};

// Decodes one tile into the planes (row pitch w); throws on any fault.
void decode_tile(const std::vector<std::uint8_t>& bytes, const tile_place& at, std::uint32_t w,
                 std::array<img::plane_data, 3>& planes) {
  jpeg_decompress_struct codec{};
  img::jpeg_error_state error;
  codec.err = img::jpeg_install_error_exit(error);
  img::jpeg_call(error, [&] { jpeg_create_decompress(&codec); });
  // Set only once the decompressor exists, and from then on it releases libjpeg's memory on each
  // way out, the throws below included.
  img::scope_guard destroy([&codec] { jpeg_destroy_decompress(&codec); });
  tile_source source(bytes);
  codec.src = &source.manager;
  img::jpeg_call(error, [&] { jpeg_read_header(&codec, TRUE); });
  // Checked before libjpeg sizes its buffers from the stream's own header.
  if (codec.image_width != at.width) throw std::runtime_error("Invalid compressed tile width");
  if (codec.image_height != at.height) throw std::runtime_error("Invalid compressed tile height");
  if (codec.num_components != 3) throw std::runtime_error("Invalid compressed number of channels");
  img::jpeg_call(error, [&] { jpeg_start_decompress(&codec); });
  if (codec.output_width != at.width) throw std::runtime_error("Invalid compressed tile width");
  if (codec.output_height != at.height) throw std::runtime_error("Invalid compressed tile height");
  if (codec.output_components != 3)
    throw std::runtime_error("Invalid compressed number of channels");

  std::vector<std::uint8_t> row(3 * std::size_t{at.width});
  JSAMPROW rows[1] = {row.data()};
  for (std::uint32_t k = 0; k < at.height; ++k) {
    img::jpeg_call(error, [&] { jpeg_read_scanlines(&codec, rows, 1); });
    // Turns the tile row into a frame offset. In a 45-wide frame, row 3 of a field tile at x 32, y
    // 17 is frame row 17 + 2 x 3 = 23, so o is 23 x 45 + 32 = 1067. Widening first keeps the
    // product from wrapping at 32 bits.
    const std::size_t o = std::size_t{at.y + at.step * k} * w + at.x;
    img::split_rgb(row.data(), planes[0].data() + o, planes[1].data() + o, planes[2].data() + o,
                   at.width);
  }
  // libjpeg reports an error here unless all rows were read, so this must follow the full loop.
  img::jpeg_call(error, [&] { jpeg_finish_decompress(&codec); });
}

}  // namespace

// Does not answer 0 for any input, so a failed call that left errno at 0 still counts as a
// failure.
int zova_error_from_errno(int error) {
  switch (error) {
    case EACCES:
      return 1;
    case EBADF:
      return 2;
    case EEXIST:
      return 3;
    case EINVAL:
      return 4;
    case EMFILE:
      return 5;
    case ENOENT:
      return 6;
    case ENOMEM:
      return 7;
    case ENOSPC:
      return 8;
    default:
      return 9;
  }
}

std::uint32_t zova_header_u32(const std::uint8_t* header, int offset) {
  return field(header, offset);
}

// The first failing check decides the code, so their order is part of the interface. Later code
// divides by the tile sizes and the rate numerator without testing them, relying on the checks
// here.
int zova_check_header(const std::uint8_t* h) {
  using namespace zova_field;
  const std::uint32_t magic_word = field(h, magic);
  if (magic_word != word_of("ZOVA") && magic_word != word_of("VARU")) return 10;
  if (field(h, version) != 1) return 11;
  if (field(h, 20) != 0) return 12;
  const std::uint32_t w = field(h, width), ht = field(h, height);
  if (w == 0) return 13;
  if (ht == 0) return 14;
  if (field(h, tile_width) == 0 || field(h, tile_width) > w) return 15;
  if (field(h, tile_height) == 0 || field(h, tile_height) > ht) return 16;
  if (field(h, fields) > 1) return 17;
  if (field(h, 44) != 1) return 18;
  if (field(h, 48) < 1 || field(h, 48) > 100) return 19;
  if (field(h, 52) > 2) return 20;
  const std::uint32_t has_audio = field(h, audio);
  if (has_audio > 1) return 21;
  const std::uint32_t rate = field(h, sample_rate);
  // The upper limit holds even for a file without sound; a zero rate, sample size or channel count
  // is accepted only there.
  if (rate > 48000 || (rate == 0 && has_audio)) return 22;
  const std::uint32_t bits = field(h, sample_bits), chans = field(h, channels);
  if (bits != 8 && bits != 16 && !(bits == 0 && !has_audio)) return 23;
  if (chans != 1 && chans != 2 && !(chans == 0 && !has_audio)) return 24;
  if (field(h, rate_numerator) == 0 || field(h, rate_denominator) == 0) return 25;
  if (field(h, 80) == 0 || field(h, 84) == 0) return 26;
  if (field(h, 88) > 1) return 27;
  return 0;
}

namespace {

// Fills z step by step and may leave it half filled on failure; zova_open then discards it.
int open_into(zova_load_context& z) {
  if (int error = z.file.open_read(z.path, false)) return zova_error_from_errno(error);
  block_reader in(z.file);
  std::uint32_t type = 0;
  std::vector<std::uint8_t> payload;
  if (int code = in.read_block(type, payload)) return code;
  if (type != type_header || payload.size() < zova_header_bytes) return code_not_header;
  std::copy_n(payload.begin(), zova_header_bytes, z.header.begin());
  if (int code = zova_check_header(z.header.data())) return code;
  if (!picture_fits(z.header.data())) return code_too_large;

  // A second block must exist, but it need not hold metadata: another type is passed over, since
  // the index is reached by its absolute offset.
  if (int code = in.read_block(type, payload)) return code;
  if (type == type_metadata)
    walk_records(payload, [&](std::uint32_t t, const std::uint8_t* p, std::uint32_t n) {
      if (t == record_text) z.texts.emplace_back(reinterpret_cast<const char*>(p), n);
    });

  std::uint64_t offset = get64(&z.header[zova_field::index_offset]);
  if (offset == 0) return code_no_index;
  // A chain that comes back to a block, or whose blocks together outgrow the file
  // (they overlap), is refused: either would read without end or without bound.
  std::unordered_set<std::uint64_t> visited;
  std::uint64_t index_bytes = 0;
  while (offset != 0) {
    if (!visited.insert(offset).second) return code_bad_index;
    if (int code = in.seek(offset)) return code;
    if (int code = in.read_block(type, payload)) return code;
    // The payload is an 8-byte offset of the next block and at least 31 pairs of 16 bytes: 8 + 31
    // x 16 = 504. The next valid size is 520; 512 would leave half a pair.
    if (type != type_index || payload.size() < 504 || (payload.size() - 8) % 16 != 0)
      return code_bad_index;
    // Counts the block's own header too. A file of 10000 bytes thus admits at most 19 blocks of
    // 512 bytes before the chain is refused.
    index_bytes += 8 + payload.size();
    if (index_bytes > in.file_size()) return code_bad_index;
    for (std::size_t at = 8; at < payload.size(); at += 8) z.index.push_back(get64(&payload[at]));
    offset = get64(payload.data());
  }
  // The count is the last frame with a video offset plus one, so gaps inside are counted and empty
  // pairs at the end are not: offsets a, 0, c, 0 give 3.
  std::uint64_t count = 0;
  for (std::uint64_t f = 0; 2 * f < z.index.size(); ++f)
    if (z.index[2 * f] != 0) count = f + 1;
  if (count > 0xFFFFFFFFu) return code_bad_index;
  const auto count32 = static_cast<std::uint32_t>(count);
  for (int i = 0; i < 4; ++i)
    z.header[zova_field::frame_count + i] = static_cast<std::uint8_t>(count32 >> (8 * i));
  return 0;
}

}  // namespace

// The caller owns the result and must hand it to zova_close. The code is set on success as well as
// on failure.
zova_load_context* zova_open(const std::string& path, int& code) {
  auto* z = new zova_load_context;
  z->path = path;
  code = open_into(*z);
  if (code != 0) {
    zova_close(z);
    return nullptr;
  }
  return z;
}

void zova_close(zova_load_context* context) { delete context; }

zova_context_ptr zova_open_shared(const std::string& path, int& code) {
  // A failed open gives an empty-testing pointer; its deleter gets null, which zova_close accepts.
  return zova_context_ptr(zova_open(path, code), zova_close);
}

std::uint8_t* zova_copy_header(std::uint8_t* destination, const zova_load_context* context) {
  std::copy(context->header.begin(), context->header.end(), destination);
  return destination;
}

const std::vector<std::string>& zova_metadata(const zova_load_context* context) {
  return context->texts;
}

// Opens the file again for itself, because a handle has one position and concurrent readers would
// move it under each other. On an error after the first checks, frame already has its new size and
// cleared lists while the planes may still hold the previous picture.
int zova_read_frame(const zova_load_context* z, std::uint32_t n, zova_frame& frame) {
  // Widened first, so that a huge n runs past the index instead of wrapping back into it.
  const std::uint64_t at = 2 * std::uint64_t{n};
  if (at >= z->index.size() || z->index[at] == 0) return code_no_frame;
  const std::uint8_t* h = z->header.data();
  if (!picture_fits(h)) return code_too_large;
  const tile_layout layout{field(h, zova_field::width), field(h, zova_field::height),
                           field(h, zova_field::tile_width), field(h, zova_field::tile_height),
                           field(h, zova_field::fields) == 1};
  frame.width = layout.w;
  frame.height = layout.h;
  frame.timecodes.clear();
  frame.texts.clear();

  file_handle file;
  if (int error = file.open_read(z->path, false)) return zova_error_from_errno(error);
  block_reader in(file);
  if (int code = in.seek(z->index[at])) return code;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> payload;
  if (int code = in.read_block(type, payload)) return code;
  if (type != type_frame) return code_wrong_type;
  walk_records(payload, [&](std::uint32_t t, const std::uint8_t* p, std::uint32_t size) {
    if (t == record_timecode && size == 16)
      frame.timecodes.emplace_back(get32(p), get32(p + 4), static_cast<std::int32_t>(get32(p + 8)),
                                   static_cast<std::int32_t>(get32(p + 12)));
    else if (t == record_text)
      frame.texts.emplace_back(reinterpret_cast<const char*>(p), size);
  });

  // The tiles: every block holds at least its 8 header bytes, so a count the file
  // cannot hold ends at its end (28), the list growing only with blocks really read.
  const std::uint64_t count = layout.count();
  std::vector<std::vector<std::uint8_t>> tiles;
  // The count comes from the header and can be enormous, so the memory reserved ahead is capped.
  tiles.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 4096)));
  for (std::uint64_t i = 0; i < count; ++i) {
    tiles.emplace_back();
    if (int code = in.read_block(type, tiles.back())) return code;
    if (type != type_tile) return code_wrong_type;
  }
  file.close();

  const std::size_t pixels = std::size_t{layout.w} * layout.h;
  // Sized before the threads start, as they write into this storage; zeros remain where a tile
  // fails.
  for (auto& plane : frame.planes) plane.assign(pixels, 0);
  const auto tile_count = static_cast<std::int64_t>(count);
  int failed = 0;
#pragma omp parallel for schedule(static) reduction(| : failed)
  // No lock is needed: the tiles cover separate pixels, and each thread has its own copy of failed
  // until the end.
  for (std::int64_t i = 0; i < tile_count; ++i) {
    const tile_place place = layout.place(static_cast<std::uint64_t>(i));
    if (place.height == 0) continue;  // an empty field is stored but not decoded
    // An exception may not leave an OpenMP loop body, so each one becomes a flag and the other
    // tiles still decode.
    try {
      decode_tile(tiles[static_cast<std::size_t>(i)], place, layout.w, frame.planes);
    } catch (...) {
      failed |= 1;
    }
  }
  return failed ? code_tile_failed : 0;
}

int zova_read_audio(const zova_load_context* z, std::uint32_t n, std::vector<std::uint8_t>& bytes) {
  const std::uint64_t at = 2 * std::uint64_t{n} + 1;
  if (at >= z->index.size() || z->index[at] == 0) return code_no_frame;
  file_handle file;
  if (int error = file.open_read(z->path, false)) return zova_error_from_errno(error);
  block_reader in(file);
  if (int code = in.seek(z->index[at])) return code;
  std::uint32_t type = 0;
  if (int code = in.read_block(type, bytes)) return code;
  return type == type_audio ? 0 : code_wrong_type;
}

wave_context_ptr zova_load_audio(const std::string& path, std::uint32_t frame_count) {
  int code = 0;
  zova_context_ptr z = zova_open_shared(path, code);
  if (!z) return {};
  const std::uint8_t* h = z->header.data();
  if (field(h, zova_field::audio) != 1) return {};
  const wave_format format{static_cast<std::int32_t>(field(h, zova_field::sample_rate)),
                           static_cast<std::int32_t>(field(h, zova_field::sample_bits)),
                           static_cast<std::int32_t>(field(h, zova_field::channels))};
  // ceil(frames x rate / fps) sample frames; the product needs more than 64 bits.
  using wide = unsigned __int128;
  const wide num = field(h, zova_field::rate_numerator);
  const wide den = field(h, zova_field::rate_denominator);
  // Adding num - 1 rounds up: one frame at 30000 / 1001 and 48000 Hz is 1601.6, so 1602 sample
  // frames.
  const wide samples = (wide{frame_count} * wide(format.samples_per_second) * den + num - 1) / num;
  const std::uint64_t block =
      std::uint64_t(format.bits_per_sample / 8) * std::uint64_t(format.channels);
  // Sound never holds more bytes than the file: a larger claim is not allocated.
  const std::uint64_t limit = block ? z->file.size() / block * block : 0;
  const wide wanted = samples * block;
  const std::uint64_t bytes = wanted < wide{limit} ? static_cast<std::uint64_t>(wanted) : limit;
  wave_context_ptr audio = make_zeroed_wave_context(format, bytes);
  if (!audio) return {};
  try {
    // The loader shares ownership of the file context but holds the buffer only weakly, so letting
    // go of the buffer ends the loading at the next frame.
    wave_context::start_loader(audio, [z, frame_count](std::weak_ptr<wave_context> weak) {
      std::uint64_t offset = 0;
      std::vector<std::uint8_t> chunk;
      for (std::uint32_t i = 0; i < frame_count; ++i) {
        if (zova_read_audio(z.get(), i, chunk) != 0) return;
        const wave_context_ptr target = weak.lock();
        if (!target) return;
        target->append(offset, chunk.data(), chunk.size());
        // Chunks are laid end to end by their real lengths, not placed by frame time.
        offset += chunk.size();
      }
    });
  } catch (const std::exception&) {
    return {};
  }
  return audio;
}
