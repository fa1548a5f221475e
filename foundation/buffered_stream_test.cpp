/*
 * Runs both buffering adapters with a four-byte buffer, so refills and hand-overs happen after a
 * few bytes and can be followed by hand. The reader's source delivers bytes whose value is their
 * offset, so a byte that is checked also tells where the reader stands. The writer's sink records
 * the text, writes and flushes it receives, or throws on request. Within a test the calls build on
 * one another, so changing one count shifts the values expected after it.
 */
#include "foundation/buffered_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"

namespace {

// A source that counts the calls it gets.
struct counting_reader : io::binary_reader {
  // Members initialise in declaration order, so data must stay declared before in, whose pointers
  // refer to data's own storage.
  explicit counting_reader(std::vector<std::uint8_t> d)
      : data(std::move(d)), in(data.data(), data.data() + data.size()) {}
  std::int64_t read(void* b, std::int64_t n) override {
    ++calls;
    return in.read(b, n);
  }
  const char* name() const override { return "src"; }
  std::vector<std::uint8_t> data;
  io::memory_reader in;
  int calls = 0;
};

std::vector<std::uint8_t> iota_bytes(int n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

TEST(buffered_stream, reader_refills_and_returns_what_the_source_had) {
  counting_reader src(iota_bytes(10));
  io::buffered_reader in(src, 4);
  EXPECT_STREQ(in.name(), "src");
  std::uint8_t buf[16];
  EXPECT_EQ(in.read(buf, 0), 0);
  EXPECT_EQ(src.calls, 0);
  EXPECT_EQ(in.read(buf, 6), 6);  // two refills
  EXPECT_EQ(buf[5], 5);
  // The refills took bytes 0-3 and 4-7, and six were delivered, leaving 6 and 7.
  EXPECT_EQ(in.available(), 2);
  EXPECT_EQ(in.read(nullptr, 1), 1);
  EXPECT_EQ(in.read(buf, 16), 3);  // source ends mid-request
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(in.read(buf, 16), 0);
  EXPECT_THROW(io::buffered_reader(src, 0), std::invalid_argument);
}

TEST(buffered_stream, unread_only_within_the_current_buffer) {
  counting_reader src(iota_bytes(10));
  io::buffered_reader in(src, 4);
  std::uint8_t buf[8];
  in.read(buf, 3);
  EXPECT_FALSE(in.unread(4));
  EXPECT_TRUE(in.unread(3));
  EXPECT_EQ(in.read(buf, 5), 5);  // refill after the fourth byte
  EXPECT_EQ(buf[4], 4);
  EXPECT_FALSE(in.unread(2));  // only one byte taken since the refill
  EXPECT_TRUE(in.unread(1));
  EXPECT_EQ(in.read(buf, 1), 1);
  EXPECT_EQ(buf[0], 4);
}

TEST(buffered_stream, read_through_passes_the_rest_to_the_source) {
  counting_reader src(iota_bytes(20));
  io::buffered_reader in(src, 4);
  std::uint8_t buf[16];
  in.read(buf, 1);
  EXPECT_EQ(in.read_through(buf, 0), 0);
  EXPECT_EQ(in.read_through(buf, 5), 5);  // 3 buffered + 2 from the source
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[4], 5);
  EXPECT_EQ(in.available(), 0);
  EXPECT_EQ(in.read_through(nullptr, 4), 4);  // skipped in the source
  // Bytes 6 to 9 were skipped, so this refill holds 10 to 13; reset drops 11 to 13 and the next
  // read starts at 14.
  EXPECT_EQ(in.read(buf, 1), 1);
  EXPECT_EQ(buf[0], 10);
  in.reset();
  EXPECT_EQ(in.available(), 0);
  EXPECT_EQ(in.read(buf, 1), 1);
  EXPECT_EQ(buf[0], 14);
}

struct failing_writer : io::binary_writer {
  void write(const void* d, std::int64_t n) override {
    if (fail) throw io::write_error("sink", "WriteFile");
    out.insert(out.end(), static_cast<const char*>(d), static_cast<const char*>(d) + n);
    ++writes;
  }
  void flush() override { ++flushes; }
  const char* name() const override { return "sink"; }
  std::string out;
  int writes = 0, flushes = 0;
  bool fail = false;
};

TEST(buffered_stream, writer_passes_a_full_buffer_on_only_when_more_arrives) {
  failing_writer sink;
  {
    io::buffered_writer out(sink, 4);
    out.write("abcd", 4);
    EXPECT_EQ(sink.writes, 0);
    out.write("e", 1);
    EXPECT_EQ(sink.out, "abcd");
    // The waiting e and fgh fill the buffer, which goes out when i arrives; ijk stays behind.
    out.write("fghijk", 6);
    EXPECT_EQ(sink.out, "abcdefgh");
    out.flush();
    EXPECT_EQ(sink.out, "abcdefghijk");
    EXPECT_EQ(sink.flushes, 1);
    out.write("l", 1);
  }
  EXPECT_EQ(sink.out, "abcdefghijkl");  // destruction flushes
  EXPECT_EQ(sink.flushes, 2);

  // bad must outlive out, whose destructor tries the sink again and swallows the error.
  failing_writer bad;
  bad.fail = true;
  io::buffered_writer out(bad, 4);
  out.write("ab", 2);
  EXPECT_THROW(out.flush(), io::write_error);  // reported to a caller that flushes
}

}  // namespace
