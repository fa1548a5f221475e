/*
 * Checks that the reader shortens reads at the end of its range and can skip bytes, and that the
 * writer joins successive writes in order.
 */
#include "foundation/memory_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(memory_stream, reader_stops_at_its_end) {
  const char data[] = "0123456789";
  // The range ends before the string's terminator, so exactly ten bytes are readable.
  io::memory_reader in(data, data + 10);
  char buf[8] = {};
  EXPECT_EQ(in.read(buf, 0), 0);
  EXPECT_EQ(in.read(buf, 4), 4);
  // Skips "45", which is why the next read starts at "6".
  EXPECT_EQ(in.read(nullptr, 2), 2);
  EXPECT_EQ(in.remaining(), 4);
  EXPECT_EQ(in.read(buf, 8), 4);  // across the end
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(in.read(buf, 8), 0);
  EXPECT_EQ(in.read(nullptr, 1), 0);
  EXPECT_STREQ(in.name(), "(memory_reader)");
}

TEST(memory_stream, writer_appends) {
  io::memory_writer out;
  out.write("ab", 2);
  out.write("c", 1);
  out.write("", 0);
  out.flush();
  EXPECT_EQ(std::string(out.bytes().begin(), out.bytes().end()), "abc");
  EXPECT_STREQ(out.name(), "(memory_writer)");
}

}  // namespace
