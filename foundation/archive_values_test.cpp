// Shared value types in both archives: the text scalar table, the documented
// bytes and text of the containers, fixed arrays of the wrong size, forged
// counts, and round trips.
#include "foundation/archive_values.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <sstream>
#include <streambuf>

#include "foundation/io_exception.h"
#include "foundation/packed_bytes.h"
#include "foundation/record_fixture.h"
#include "foundation/watching_reader.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using io::testing::from_packed;
using io::testing::from_text;
using io::testing::packed_bytes;
using io::testing::packed_of;
using io::testing::text_of;
using io::testing::written;

// Encodes the value as packed bytes and as text, decodes each and compares with ==, so T needs
// operator==. For doubles that comparison cannot tell -0.0 from 0.0, which is why their exact bits
// have a test of their own.
template <class T>
void expect_round_trips(const T& value) {
  EXPECT_EQ(from_packed<T>(packed_of(value)), value);
  EXPECT_EQ(from_text<T>(text_of(value, "v")), value);
}

// The value a field's content reads as, or the exception's description.
template <class T>
std::string parsed(const std::string& content) {
  try {
    // The content goes into the element unescaped, so a case can hold character references such as
    // &#32; but must itself be valid markup.
    const T value = from_text<T>("<f name=\"x\">" + content + "</f>");
    char text[32];  // the shortest form that reads back the same
    // Unary plus promotes the 8-bit type and bool to int, which makes to_chars print digits: 12
    // gives "12" rather than a character. to_chars writes no terminator, so the string is built
    // from the start and the returned end.
    return std::string(text, std::to_chars(text, text + sizeof text, +value).ptr);
  } catch (const std::exception& e) {
    // Returning the error's description lets failing cases sit in the same table as succeeding
    // ones and be checked by one comparison.
    return e.what();
  }
}

TEST(archive_values, text_scalars_convert_as_the_table_says) {
  const struct {
    // Each instantiation of parsed has the same signature whatever T is, so a plain function
    // pointer lets one table cover all the scalar types.
    std::string (*read)(const std::string&);
    const char* content;
    const char* result;
  } cases[] = {
      // 8-bit values (colour components): unsigned int, then at most 255.
      {parsed<std::uint8_t>, "255", "255"},
      {parsed<std::uint8_t>, "256", "from_string_failed"},
      {parsed<std::uint8_t>, "-1", "from_string_failed"},
      {parsed<std::uint8_t>, " 12 ", "12"},
      {parsed<std::uint8_t>, "&#32;12&#9;", "12"},  // escaped white space
      {parsed<std::uint8_t>, "12a", "from_string_failed"},
      {parsed<std::uint8_t>, "", "from_string_failed"},
      // bool: exactly "0" or "1".
      {parsed<bool>, "1", "1"},
      {parsed<bool>, " 0", "0"},
      {parsed<bool>, "true", "from_string_failed"},
      {parsed<bool>, "2", "from_string_failed"},
      {parsed<bool>, "01", "from_string_failed"},
      {parsed<std::int32_t>, "-2147483648", "-2147483648"},
      {parsed<std::int32_t>, "2147483648", "from_string_failed"},
      {parsed<std::int32_t>, "0x10", "from_string_failed"},
      {parsed<std::int32_t>, "1 2", "from_string_failed"},
      {parsed<std::uint32_t>, "4294967295", "4294967295"},
      {parsed<std::uint32_t>, "-1", "from_string_failed"},
      {parsed<std::uint16_t>, "65535", "65535"},
      {parsed<std::uint16_t>, "65536", "from_string_failed"},
      {parsed<double>, "1.0666667", "1.0666667"},
      {parsed<double>, "1.06667", "1.06667"},  // an older file's six digits
      {parsed<double>, " -2.5e-3\n", "-0.0025"},
      {parsed<double>, "1.5x", "from_string_failed"},
      {parsed<double>, "1e400", "from_string_failed"},
      {parsed<double>, "", "from_string_failed"},
  };
  // The quotes around the content keep leading blanks and empty cases visible in a failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.content), c.result) << '"' << c.content << '"';
}

TEST(archive_values, doubles_read_back_bit_for_bit_from_the_text_form) {
  EXPECT_EQ(text_of(1.0666667, "zoom"), "<f name=\"zoom\">1.0666667</f>\n");
  // The values cover the awkward ends of the format: 0.1 + 0.2 needs 17 significant digits
  // (0.30000000000000004), 5e-324 is the smallest positive double, and -0.0 differs from zero only
  // in its sign bit.
  for (const double v : {1.0666667, 0.1 + 0.2, 1e300, 5e-324, -0.0, 123456789.123, 1.0 / 3}) {
    const double back = from_text<double>(text_of(v, "v"));
    // Compares the stored bytes because == would accept 0.0 where -0.0 was written.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << v;
  }
}

TEST(archive_values, scalars_and_strings_have_the_documented_bytes) {
  // The explicit type of each argument selects the encoding, so changing a literal's type here
  // changes the bytes that are expected below.
  const bytes data = written([](io::archive_writer& w) {
    write_value(w, std::int32_t{-2});
    write_value(w, std::uint32_t{0x01020304});
    write_value(w, std::uint16_t{0x0506});
    write_value(w, std::uint8_t{7});
    write_value(w, true);
    write_value(w, 1.5);
    write_value(w, std::string("ab"));
    write_value(w, std::u16string(u"\u00e9"));
  });
  packed_bytes expected;
  // Multi-byte integers are stored low byte first: the 16-bit 0x0506 is expected as byte 6, then
  // byte 5. The bool takes one byte.
  expected.i32(-2).i32(0x01020304).u8(6).u8(5).u8(7).u8(1).f64(1.5).str("ab");
  // A UTF-16 string is a count followed by 32-bit values, so the one character U+00E9 becomes
  // count 1 and then 0xE9 in four bytes.
  expected.seq(1).i32(0xE9);
  EXPECT_EQ(data, expected.bytes);
  // Any non-zero byte is true.
  EXPECT_TRUE(from_packed<bool>(bytes{2}));
  // The target starts as true, so the result can only be false if the zero byte was really stored.
  EXPECT_FALSE(from_packed<bool>(bytes{0}, true));
}

TEST(archive_values, containers_have_the_documented_bytes_and_text) {
  // The default pixel aspects: (width, height) to aspect.
  const std::map<std::pair<std::int32_t, std::int32_t>, double> aspects{{{1920, 1080}, 1.0},
                                                                        {{720, 576}, 1.0666667}};
  // The map is written in key order, not in the order of its initialiser: 720 comes before 1920.
  packed_bytes expected;
  expected.seq(2).i32(720).i32(576).f64(1.0666667).i32(1920).i32(1080).f64(1.0);
  EXPECT_EQ(packed_of(aspects), expected.bytes);
  // The text form nests a record per entry, and the pair used as key becomes a record of its own.
  // The aspect 1.0 appears as "1" because the shortest form that reads back is written.
  EXPECT_EQ(text_of(aspects, "pixel_aspects"),
            "<m size=\"2\" name=\"pixel_aspects\">\n"
            "  <r name=\"[0]\">\n"
            "    <r name=\"key\">\n"
            "      <f name=\"first\">720</f>\n"
            "      <f name=\"second\">576</f>\n"
            "    </r>\n"
            "    <f name=\"value\">1.0666667</f>\n"
            "  </r>\n"
            "  <r name=\"[1]\">\n"
            "    <r name=\"key\">\n"
            "      <f name=\"first\">1920</f>\n"
            "      <f name=\"second\">1080</f>\n"
            "    </r>\n"
            "    <f name=\"value\">1</f>\n"
            "  </r>\n"
            "</m>\n");

  const std::set<std::int32_t> ids{5, -1};
  // The builder appends to what it holds, so it must be emptied before each new expectation.
  expected = {};
  expected.seq(2).i32(-1).i32(5);
  // Sets are written sorted as well: {5, -1} gives -1, then 5.
  EXPECT_EQ(packed_of(ids), expected.bytes);
  EXPECT_EQ(text_of(ids, "ids"),
            "<q size=\"2\" name=\"ids\">\n"
            "  <f name=\"[0]\">-1</f>\n"
            "  <f name=\"[1]\">5</f>\n"
            "</q>\n");

  const std::array<std::int32_t, 3> gamma{100, 90, 110};
  expected = {};
  // A fixed array still writes its element count, 3, which is what lets a reader notice a size
  // that does not match.
  expected.seq(3).i32(100).i32(90).i32(110);
  EXPECT_EQ(packed_of(gamma), expected.bytes);

  const std::map<std::string, std::string> variables{{"shot", "a&b"}};
  expected = {};
  expected.seq(1).str("shot").str("a&b");
  EXPECT_EQ(packed_of(variables), expected.bytes);
  // Only the text form escapes the ampersand; the packed form above holds the three raw bytes of
  // "a&b".
  EXPECT_EQ(text_of(variables, "user_variables"),
            "<m size=\"1\" name=\"user_variables\">\n"
            "  <r name=\"[0]\">\n"
            "    <f name=\"key\">shot</f>\n"
            "    <f name=\"value\">a&amp;b</f>\n"
            "  </r>\n"
            "</m>\n");
}

TEST(archive_values, containers_round_trip_in_both_encodings) {
  expect_round_trips(std::vector<std::int32_t>{});
  expect_round_trips(std::vector<std::int32_t>{3, -7, 0});
  expect_round_trips(std::vector<std::uint8_t>{0, 255, 9});
  expect_round_trips(std::vector<std::uint16_t>{0, 65535, 16383});
  expect_round_trips(std::vector<double>{0.1, -1e-9, 3.0});
  // Covers an empty string, an inner blank, characters that markup must escape, and a two-byte
  // UTF-8 sequence.
  expect_round_trips(std::vector<std::string>{"", "a b", "<&>", "\xc3\xa9"});
  // U+1F600 lies outside the basic plane and takes two UTF-16 units, so the pair has to survive
  // both encodings.
  expect_round_trips(std::vector<std::u16string>{u"", u"\u00e9\U0001F600"});
  expect_round_trips(std::set<std::int32_t>{});
  expect_round_trips(std::set<std::int32_t>{9, 1, -4});
  // The trailing newline must come back intact: white space around numbers is ignored, but in
  // strings it is content.
  expect_round_trips(std::map<std::string, std::string>{{"", ""}, {"k", "v\n"}});
  expect_round_trips(std::map<std::int32_t, std::vector<std::int32_t>>{{2, {1}}, {-1, {}}});
  expect_round_trips(std::array<std::array<double, 2>, 2>{{{1.5, 2}, {3, 4}}});
  expect_round_trips(std::pair<std::int32_t, std::int32_t>{-3, 4});
  expect_round_trips(std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 3}, {1, 2}});
}

TEST(archive_values, readers_fill_existing_containers_as_documented) {
  // A vector overwrites, grows and drops; sets and maps are emptied first and
  // keep one element or the last value of a key met twice.
  packed_bytes one;
  one.seq(1).i32(5);
  // The single element 5 overwrites the 7, and the old 8 and 9 are dropped.
  EXPECT_EQ(from_packed(one.bytes, std::vector<std::int32_t>{7, 8, 9}),
            (std::vector<std::int32_t>{5}));
  packed_bytes dup;
  dup.seq(3).i32(2).i32(1).i32(2);
  EXPECT_EQ(from_packed(dup.bytes, std::set<std::int32_t>{8}), (std::set<std::int32_t>{1, 2}));
  packed_bytes twice;
  twice.seq(2).str("k").str("a").str("k").str("b");
  using text_map = std::map<std::string, std::string>;
  EXPECT_EQ(from_packed(twice.bytes, text_map{{"old", "x"}}), (text_map{{"k", "b"}}));
  // The handwritten elements carry no name attributes, so this also shows that the reader accepts
  // entries without them.
  EXPECT_EQ(from_text<text_map>("<m size=\"2\"><r><f>k</f><f>a</f></r><r><f>k</f><f>b</f></r></m>",
                                text_map{{"old", "x"}}),
            (text_map{{"k", "b"}}));
}

TEST(archive_values, a_fixed_array_of_another_size_throws_before_any_element) {
  using three = std::array<std::int32_t, 3>;
  // Against a target of three elements these counts are too small, too large and empty.
  for (const std::int32_t count : {2, 4, 0}) {
    // The elements that follow are never looked at: a count of 2 with no
    // element after it is still the size error, not an end of file.
    packed_bytes data;
    data.seq(count);
    io::memory_reader in(data.bytes.data(), data.bytes.data() + data.bytes.size());
    io::archive_reader r(in);
    // Distinct starting values make any element that was written before the throw show up in the
    // comparison below.
    three target{1, 2, 3};
    try {
      read_value(r, target);
      ADD_FAILURE() << count;
    } catch (const io::invalid_array_size& e) {
      EXPECT_STREQ(e.what(), "io::invalid_array_size");
      EXPECT_STREQ(e.name(), "(reader)");
      EXPECT_STREQ(e.message(), "Invalid array size");
    }
    EXPECT_EQ(target, (three{1, 2, 3}));
    // The element is left unclosed and has no children, so a reader that went past the size check
    // would run into the end of the input instead.
    std::istringstream text("<q size=\"" + std::to_string(count) + "\">");
    io::xml_archive_reader x(text, "t.xml");
    EXPECT_THROW(read_value(x, target), io::invalid_array_size) << count;
    EXPECT_EQ(target, (three{1, 2, 3}));
  }
}

// A text source that records the most heap held by its reader at any read.
struct watching_text : std::streambuf {
  explicit watching_text(std::string s) : text(std::move(s)) {}
  // Hands out one character per call, so the stream buffer must come back here for each further
  // character and the heap is sampled all through the read.
  int_type underflow() override {
    peak = std::max(peak, io::testing::watching_reader::heap() - baseline);
    if (at == text.size()) return traits_type::eof();
    c = text[at++];
    setg(&c, &c, &c + 1);
    // to_int_type keeps a character with the value 0xFF distinct from the end-of-file value.
    return traits_type::to_int_type(c);
  }
  std::string text;
  std::size_t at = 0;
  char c = 0;
  // Members are initialised in declaration order, so text already owns its copy here and the
  // source's own memory is not counted against the reader.
  std::int64_t baseline = io::testing::watching_reader::heap();
  std::int64_t peak = 0;
};

template <class T>
void expect_refused_cheaply(const bytes& data, const char* what) {
  // Runs once with a source that reports how much is left and once with one that does not. In the
  // second case the count cannot be checked beforehand, so memory may only grow as data arrives.
  for (const bool tells : {true, false}) {
    io::testing::watching_reader src(data, tells);
    io::archive_reader r(src);
    T target{};
    EXPECT_THROW(read_value(r, target), io::eof_error) << what;
    // The bound is 1 MiB, while reserving 2147483647 four-byte elements at once would take about 8
    // GiB.
    EXPECT_LT(src.peak, 1 << 20) << what << ", size told: " << tells;
  }
}

template <class T>
void expect_refused_cheaply(const std::string& text, const char* what) {
  watching_text src(text);
  std::istream in(&src);
  io::xml_archive_reader r(in, "t.xml");
  T target{};
  EXPECT_THROW(read_value(r, target), io::eof_error) << what;
  EXPECT_LT(src.peak, 1 << 20) << what;
}

TEST(archive_values, forged_counts_end_in_end_of_file_without_large_allocations) {
  const std::int32_t huge = std::numeric_limits<std::int32_t>::max();
  packed_bytes b;
  // One real element follows the huge count, so reading starts normally and meets the end of the
  // data at the second element.
  expect_refused_cheaply<std::vector<std::int32_t>>(b.seq(huge).i32(1).bytes, "int vector");
  b = {};
  expect_refused_cheaply<std::vector<double>>(b.seq(huge).f64(1).bytes, "double vector");
  b = {};
  expect_refused_cheaply<std::vector<std::uint16_t>>(b.seq(huge).i32(1).bytes, "uint16 vector");
  b = {};
  expect_refused_cheaply<std::vector<std::string>>(b.seq(huge).str("a").bytes, "string vector");
  b = {};
  // Here the outer count of 1 is honest and the forged one is the string's own length, which is
  // followed by just four bytes.
  expect_refused_cheaply<std::vector<std::string>>(b.seq(1).seq(huge).i32(0).bytes, "string");
  b = {};
  expect_refused_cheaply<std::set<std::int32_t>>(b.seq(huge).i32(1).bytes, "set");
  b = {};
  expect_refused_cheaply<std::map<std::string, std::string>>(b.seq(huge).str("k").str("v").bytes,
                                                             "map");
  expect_refused_cheaply<std::vector<std::int32_t>>(std::string("<q size=\"2147483647\"><f>1</f>"),
                                                    "text vector");
  expect_refused_cheaply<std::map<std::string, std::string>>(
      std::string("<m size=\"2147483647\"><r><f>k</f><f>v</f></r>"), "text map");
}

TEST(archive_values, class_versions_newer_than_the_reader_are_refused) {
  // An empty local type is enough, since it only serves as the template argument.
  struct record {};
  packed_bytes b;
  // The packed form holds the version as a bare 32-bit integer, the text form as the attribute v.
  // Both say 3, while the reader accepts versions up to 2.
  b.i32(3);
  io::memory_reader in(b.bytes.data(), b.bytes.data() + b.bytes.size());
  io::archive_reader r(in);
  EXPECT_THROW(io::begin_record<record>(r, 2), io::invalid_version);
  std::istringstream text("<r v=\"3\">");
  io::xml_archive_reader x(text, "t.xml");
  EXPECT_THROW(io::begin_record<record>(x, 2), io::invalid_version);
}

TEST(archive_values, finite_check) {
  EXPECT_NO_THROW(io::check_finite(-1e308));
  // NaN needs its own case because comparisons with it are false, so a test such as x > max would
  // not catch it.
  for (const double bad :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(io::check_finite(bad), io::invalid_format);
}

}  // namespace
