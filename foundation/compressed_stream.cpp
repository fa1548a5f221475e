// zlib deflate and inflate through fixed 8192-byte buffers, so that the file
// under an archive is accessed in large pieces while the archive works item
// by item.
#include "foundation/compressed_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "foundation/io_exception.h"

namespace io {
namespace {

constexpr std::int64_t buffer_size = 8192;
// zlib counts in 32 bits; larger requests go in pieces of this size.
constexpr std::int64_t max_piece = std::int64_t{1} << 30;

}  // namespace

// Heap-held: zlib's internal state points back at the z_stream, so it must
// not move.
struct packer::state {
  std::uint8_t out[buffer_size];
  z_stream zs{};
  binary_writer& sink;
  bool finished = false;
  explicit state(binary_writer& s) : sink(s) {}
};

packer::packer(binary_writer& sink) : state_(std::make_unique<state>(sink)) {
  if (deflateInit(&state_->zs, Z_DEFAULT_COMPRESSION) != Z_OK)
    throw compression_error(sink.name(), state_->zs.msg);
}

packer::~packer() {
  try {
    flush();
  } catch (...) {
    // Destruction cannot report; callers that must know call flush first.
  }
  deflateEnd(&state_->zs);
}

void packer::write(const void* data, std::int64_t count) {
  state& s = *state_;
  auto* in = static_cast<const std::uint8_t*>(data);
  // A write of nothing has nothing to compress (zlib would answer it with a
  // buffer error); only a finished stream still refuses it, below.
  if (count <= 0 && !s.finished) return;
  do {
    const std::int64_t piece = std::min(std::max<std::int64_t>(count, 0), max_piece);
    s.zs.next_in = const_cast<Bytef*>(in);
    s.zs.avail_in = static_cast<uInt>(piece);
    do {
      s.zs.next_out = s.out;
      s.zs.avail_out = buffer_size;
      const int r = deflate(&s.zs, Z_NO_FLUSH);
      if (r < 0) throw compression_error(s.sink.name(), s.zs.msg);
      const std::int64_t produced = buffer_size - s.zs.avail_out;
      if (produced) s.sink.write(s.out, produced);
    } while (s.zs.avail_in > 0);
    in += piece;
    count -= piece;
  } while (count > 0);
}

void packer::flush() {
  state& s = *state_;
  s.zs.next_in = nullptr;
  s.zs.avail_in = 0;
  while (!s.finished) {
    s.zs.next_out = s.out;
    s.zs.avail_out = buffer_size;
    const int r = deflate(&s.zs, Z_FINISH);
    if (r < 0) throw compression_error(s.sink.name(), s.zs.msg);
    const std::int64_t produced = buffer_size - s.zs.avail_out;
    if (produced) s.sink.write(s.out, produced);
    if (r == Z_STREAM_END) s.finished = true;
  }
  s.sink.flush();
}

const char* packer::name() const { return state_->sink.name(); }

struct unpacker::state {
  std::uint8_t in[buffer_size];
  z_stream zs{};
  binary_reader& source;
  bool ended = false;
  std::uint8_t scratch[buffer_size];
  explicit state(binary_reader& s) : source(s) {}
};

unpacker::unpacker(binary_reader& source) : state_(std::make_unique<state>(source)) {
  state_->zs.next_in = state_->in;
  state_->zs.avail_in = 0;
  if (inflateInit(&state_->zs) != Z_OK) throw decompression_error(source.name(), state_->zs.msg);
}

unpacker::~unpacker() { inflateEnd(&state_->zs); }

const char* unpacker::name() const { return state_->source.name(); }

std::int64_t unpacker::inflate_into(std::uint8_t* out, std::int64_t count) {
  state& s = *state_;
  std::int64_t total = 0;
  while (count > 0 && !s.ended) {
    const std::int64_t piece = std::min(count, max_piece);
    s.zs.next_out = out;
    s.zs.avail_out = static_cast<uInt>(piece);
    while (s.zs.avail_out > 0) {
      if (s.zs.avail_in == 0) {
        const std::int64_t got = s.source.read(s.in, buffer_size);
        if (got <= 0) throw eof_error(s.source.name());
        s.zs.next_in = s.in;
        s.zs.avail_in = static_cast<uInt>(std::min(got, buffer_size));
      }
      const int r = inflate(&s.zs, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        s.ended = true;
        break;
      }
      // A buffer error only says that zlib wants more input.
      if (r != Z_OK && !(r == Z_BUF_ERROR && s.zs.avail_in == 0))
        throw decompression_error(s.source.name(), s.zs.msg);
    }
    const std::int64_t produced = piece - s.zs.avail_out;
    total += produced;
    out += produced;
    count -= produced;
  }
  return total;
}

std::int64_t unpacker::read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (buffer) return inflate_into(static_cast<std::uint8_t*>(buffer), count);
  for (std::int64_t left = count; left > 0;) {
    const std::int64_t n = std::min(left, buffer_size);
    if (inflate_into(state_->scratch, n) < n) throw seek_error(state_->source.name(), errno);
    left -= n;
  }
  return count;
}

void unpacker::finish(std::int64_t most_bytes) {
  for (std::int64_t left = std::max<std::int64_t>(most_bytes, 0); !state_->ended;) {
    // One byte past the bound tells a stream that ends exactly there from a longer one.
    const std::int64_t n = left < buffer_size ? left + 1 : buffer_size;
    left -= inflate_into(state_->scratch, n);
    if (left < 0) throw invalid_format(state_->source.name(), "Too much data after the record");
  }
}

}  // namespace io
