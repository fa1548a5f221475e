// Compressed streams: round trips at awkward sizes, the stream's end, and
// corrupt or truncated input giving the io:: exception.
#include "foundation/compressed_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "foundation/io_exception.h"

namespace io {
namespace {

using bytes = std::vector<std::uint8_t>;

// A sink that collects bytes and records the size of every write.
class collect_sink : public binary_writer {
 public:
  void write(const void* data, std::int64_t count) override {
    auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + count);
    writes.push_back(count);
  }
  void flush() override { ++flushes; }
  const char* name() const override { return "sink"; }
  bytes out;
  std::vector<std::int64_t> writes;
  int flushes = 0;
};

// A source over bytes that records the size of every request.
class bytes_source : public binary_reader {
 public:
  explicit bytes_source(bytes b) : data(std::move(b)) {}
  std::int64_t read(void* buffer, std::int64_t count) override {
    requests.push_back(count);
    const std::int64_t n = std::min<std::int64_t>(count, data.size() - pos);
    if (buffer && n > 0) std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    return n;
  }
  const char* name() const override { return "source"; }
  bytes data;
  std::size_t pos = 0;
  std::vector<std::int64_t> requests;
};

bytes sample(std::size_t size, unsigned seed = 1) {
  // Half noise, half runs: compresses somewhat, but not to nothing.
  std::mt19937 rng(seed);
  bytes b(size);
  for (std::size_t i = 0; i < size; ++i)
    b[i] = (i / 64) % 2 ? std::uint8_t(rng()) : std::uint8_t(i / 64);
  return b;
}

bytes pack(const bytes& data, std::size_t piece) {
  collect_sink sink;
  {
    packer p(sink);
    for (std::size_t at = 0; at < data.size(); at += piece)
      p.write(data.data() + at, std::min(piece, data.size() - at));
  }
  return sink.out;
}

bytes unpack_all(bytes packed, std::size_t piece) {
  bytes_source src(std::move(packed));
  unpacker u(src);
  bytes out;
  std::vector<std::uint8_t> buf(piece);
  for (;;) {
    const std::int64_t n = u.read(buf.data(), piece);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (n < static_cast<std::int64_t>(piece)) break;
  }
  EXPECT_EQ(u.read(buf.data(), piece), 0);  // the end is no error
  return out;
}

TEST(CompressedStream, RoundTripAtAnySizes) {
  for (std::size_t size : {1u, 7u, 8191u, 8192u, 8193u, 100000u}) {
    const bytes data = sample(size, static_cast<unsigned>(size));
    for (std::size_t wpiece : {1u, 13u, 8192u, 1u << 20}) {
      const bytes packed = pack(data, wpiece);
      for (std::size_t rpiece : {1u, 4096u, 8193u, 300000u}) {
        SCOPED_TRACE(testing::Message() << size << " " << wpiece << " " << rpiece);
        EXPECT_EQ(unpack_all(packed, rpiece), data);
      }
    }
  }
}

TEST(CompressedStream, PackerWritesZlibFormatInBoundedPieces) {
  const bytes data = sample(200000);
  collect_sink sink;
  {
    packer p(sink);
    p.write(data.data(), data.size());
    EXPECT_EQ(std::string(p.name()), "sink");
    p.flush();
    EXPECT_EQ(sink.flushes, 1);
  }
  EXPECT_EQ(sink.flushes, 2);  // destruction flushes the sink again, writes nothing
  for (std::int64_t w : sink.writes) EXPECT_LE(w, 8192);
  // zlib's own one-shot decompression agrees.
  bytes back(data.size());
  uLongf len = back.size();
  ASSERT_EQ(uncompress(back.data(), &len, sink.out.data(), sink.out.size()), Z_OK);
  EXPECT_EQ(len, data.size());
  EXPECT_EQ(back, data);
}

TEST(CompressedStream, EmptyStreamAndFinishedStream) {
  collect_sink sink;
  { packer p(sink); }
  // Header and Adler-32 trailer of nothing, around an empty final block.
  ASSERT_GE(sink.out.size(), 6u);
  EXPECT_EQ(sink.out[0], 0x78);
  EXPECT_EQ((sink.out[0] << 8 | sink.out[1]) % 31, 0);
  EXPECT_EQ(bytes(sink.out.end() - 4, sink.out.end()), (bytes{0, 0, 0, 1}));
  EXPECT_TRUE(unpack_all(sink.out, 16).empty());

  collect_sink twice;
  packer p(twice);
  const char text[] = "hello";
  p.write(text, 5);
  p.write(text, 0);
  p.flush();
  const std::size_t size = twice.out.size();
  p.flush();
  EXPECT_EQ(twice.out.size(), size);
  EXPECT_EQ(twice.flushes, 2);
  EXPECT_THROW(p.write(text, 5), compression_error);
  EXPECT_THROW(p.write(text, 0), compression_error);
  EXPECT_EQ(twice.out.size(), size);
}

TEST(CompressedStream, UnpackerReadsAtTheEnd) {
  const bytes data = sample(10000);
  bytes packed = pack(data, 10000);
  packed.insert(packed.end(), {1, 2, 3});  // bytes after the stream are not data
  bytes_source src(packed);
  unpacker u(src);
  EXPECT_EQ(std::string(u.name()), "source");
  EXPECT_EQ(u.read(nullptr, 0), 0);
  EXPECT_EQ(u.read(nullptr, -5), 0);
  EXPECT_TRUE(src.requests.empty());  // nothing is read before it is needed
  bytes buf(20000);
  EXPECT_EQ(u.read(buf.data(), 20000), 10000);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buf.begin()));
  EXPECT_EQ(u.read(buf.data(), 1), 0);
  for (std::int64_t r : src.requests) EXPECT_EQ(r, 8192);
}

TEST(CompressedStream, FinishNeedsTheWholeStream) {
  const bytes data = sample(10000);
  const bytes packed = pack(data, 10000);
  // Read only in part, then finished: whole, with bytes after it, and cut in its last bytes
  // (the checksum) or its middle.
  struct {
    std::size_t keep;
    bool extra;
    bool whole;
  } const cases[] = {{packed.size(), false, true},
                     {packed.size(), true, true},
                     {packed.size() - 1, false, false},
                     {packed.size() - 4, false, false},
                     {packed.size() / 2, false, false}};
  for (const auto& c : cases) {
    bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(c.keep));
    if (c.extra) cut.insert(cut.end(), {1, 2, 3});
    bytes_source src(cut);
    unpacker u(src);
    bytes buf(100);
    ASSERT_EQ(u.read(buf.data(), 100), 100);
    if (c.whole) {
      EXPECT_NO_THROW(u.finish(9900)) << c.keep;
      EXPECT_EQ(u.read(buf.data(), 1), 0);
      EXPECT_NO_THROW(u.finish(0));
    } else {
      EXPECT_THROW(u.finish(9900), eof_error) << c.keep;
    }
  }
}

TEST(CompressedStream, FinishInflatesAtMostItsBound) {
  // What is left after the first 100 bytes, against the bound: up to it the stream is
  // read to its checksum, beyond it refused.
  const bytes packed = pack(sample(100 + 20000), 20100);
  struct {
    std::int64_t bound;
    bool whole;
  } const cases[] = {
      {20000, true},  {1 << 20, true}, {std::numeric_limits<std::int64_t>::max(), true},
      {19999, false}, {8192, false},   {0, false}};
  for (const auto& c : cases) {
    bytes_source src(packed);
    unpacker u(src);
    bytes buf(100);
    ASSERT_EQ(u.read(buf.data(), 100), 100);
    if (c.whole) {
      EXPECT_NO_THROW(u.finish(c.bound)) << c.bound;
    } else {
      try {
        u.finish(c.bound);
        ADD_FAILURE() << c.bound << " finished";
      } catch (const invalid_format& e) {
        EXPECT_STREQ(e.name(), "source");
      }
    }
  }
  // 128 MiB of zeros behind a small record (128 KiB of packed bytes) are refused
  // after the bound's worth of them, not inflated to its end.
  collect_sink sink;
  {
    packer p(sink);
    p.write(sample(100).data(), 100);
    const bytes zeros(1 << 20, 0);
    for (int i = 0; i < 128; ++i) p.write(zeros.data(), static_cast<std::int64_t>(zeros.size()));
  }
  bytes_source src(sink.out);
  unpacker u(src);
  bytes buf(100);
  ASSERT_EQ(u.read(buf.data(), 100), 100);
  EXPECT_THROW(u.finish(4 << 20), invalid_format);
  // 4 MiB of zeros pack into about 4 KiB; the source is read little beyond that.
  EXPECT_LT(src.pos, std::size_t{64} << 10) << "of " << sink.out.size();
}

TEST(CompressedStream, Skip) {
  const bytes data = sample(30000);
  const bytes packed = pack(data, 30000);
  {
    bytes_source src(packed);
    unpacker u(src);
    EXPECT_EQ(u.read(nullptr, 20001), 20001);
    std::uint8_t b;
    EXPECT_EQ(u.read(&b, 1), 1);
    EXPECT_EQ(b, data[20001]);
    EXPECT_EQ(u.read(nullptr, 30000 - 20002), 30000 - 20002);  // exactly to the end
  }
  bytes_source src(packed);
  unpacker u(src);
  EXPECT_THROW(u.read(nullptr, 30001), seek_error);
}

TEST(CompressedStream, CorruptInputGivesTheIoException) {
  const bytes data = sample(50000);
  const bytes packed = pack(data, 50000);
  bytes buf(60000);
  {
    bytes_source src(bytes{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});
    unpacker u(src);
    try {
      u.read(buf.data(), 10);
      ADD_FAILURE() << "no exception";
    } catch (const decompression_error& e) {
      EXPECT_STREQ(e.name(), "source");
      EXPECT_STREQ(e.message(), "incorrect header check");
    }
  }
  {
    bytes_source src(bytes{});
    unpacker u(src);
    EXPECT_THROW(u.read(buf.data(), 10), eof_error);
  }
  // Truncated at every length from the header to the trailer: never a crash,
  // never a hang, never more than the data.
  for (std::size_t cut = 0; cut < packed.size();
       cut += std::max<std::size_t>(1, packed.size() / 97)) {
    SCOPED_TRACE(cut);
    bytes_source src(bytes(packed.begin(), packed.begin() + cut));
    unpacker u(src);
    try {
      u.read(buf.data(), buf.size());
      ADD_FAILURE() << "no exception";
    } catch (const eof_error& e) {
      EXPECT_STREQ(e.message(), "Unexpected end of file");
    } catch (const decompression_error&) {
    }
  }
  // Flipped bytes: either an error or bytes of the right length (a flip in a
  // stored literal is caught by the Adler-32 trailer).
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    bytes bad = packed;
    bad[2 + rng() % (bad.size() - 2)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    bytes_source src(bad);
    unpacker u(src);
    try {
      const std::int64_t n = u.read(buf.data(), buf.size());
      EXPECT_LE(n, static_cast<std::int64_t>(buf.size()));
      ADD_FAILURE() << "corrupt stream accepted";
    } catch (const exception&) {
    }
  }
}

TEST(CompressedStream, SinkAndSourceErrorsPassThrough) {
  class failing_sink : public binary_writer {
   public:
    void write(const void*, std::int64_t) override { throw write_error("disk", "full"); }
    void flush() override { throw write_error("disk", "full"); }
    const char* name() const override { return "disk"; }
  } sink;
  const bytes data = sample(100000);
  {
    packer p(sink);
    EXPECT_THROW(p.write(data.data(), data.size()), write_error);
    EXPECT_THROW(p.flush(), write_error);
  }  // destruction swallows
  {
    packer p(sink);  // nothing written yet: only destruction meets the error
  }
}

}  // namespace
}  // namespace io
