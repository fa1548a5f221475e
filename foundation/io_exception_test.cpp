/*
 * Covers the exception classes from two sides: the first test throws them and checks which handler
 * family receives each, and the second builds them directly and reads back their texts.
 */
#include "foundation/io_exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(io_exception, what_names_the_class_and_handlers_catch_by_family) {
  try {
    throw io::eof_error("a.exr");
  } catch (const io::file_error& e) {
    EXPECT_STREQ(e.what(), "io::eof_error");
    EXPECT_STREQ(e.name(), "a.exr");
    EXPECT_STREQ(e.message(), "Unexpected end of file");
    EXPECT_NE(dynamic_cast<const io::read_error*>(&e), nullptr);
  }
  // The by-value generic parameter keeps each argument's own class, so the throw raises exactly
  // that type and the chosen handler depends on its bases alone.
  const auto caught_as_format = [](auto thrown) {
    try {
      throw thrown;
    } catch (const io::invalid_format& e) {
      return std::string(e.what());
    } catch (...) {
      return std::string("other");
    }
  };
  EXPECT_EQ(caught_as_format(io::invalid_array_size("(reader)", "Invalid array size")),
            "io::invalid_array_size");
  EXPECT_EQ(caught_as_format(io::invalid_signature("s", "m")), "io::invalid_signature");
  EXPECT_EQ(caught_as_format(io::invalid_version("s", "m")), "io::invalid_version");
  EXPECT_EQ(caught_as_format(io::invalid_count("s", "m")), "io::invalid_count");
  // This class is outside the invalid_format family, so it reaches the catch-all; without such a
  // case the helper could not show that it tells families apart.
  EXPECT_EQ(caught_as_format(io::logic_error("s", "m")), "other");
}

TEST(io_exception, error_number_and_zlib_message_constructors) {
  const io::open_error open("p", ENOENT);
  EXPECT_STREQ(open.message(), std::strerror(ENOENT));
  EXPECT_STREQ(open.what(), "io::open_error");
  // A null message reads back as an empty string, so message() can still be compared as text.
  EXPECT_STREQ(io::compression_error("sink", nullptr).message(), "");
  EXPECT_STREQ(io::decompression_error("src", "incorrect header check").message(),
               "incorrect header check");
  const io::seek_error original("x", "SetFilePointer");
  const io::seek_error copy = original;
  EXPECT_STREQ(copy.name(), "x");
  EXPECT_STREQ(copy.message(), "SetFilePointer");
  EXPECT_STREQ(io::write_error("w", "WriteFile").what(), "io::write_error");
}

}  // namespace
