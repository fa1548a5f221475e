/*
 * Checks the XML archive from both sides: the exact text the writer produces, and what the reader
 * makes of good, altered, truncated and wrong input. written_archive() supplies the common sample,
 * and read_archive() takes it back with calls in the same order, which is needed because the
 * reader goes by position. The error tests feed short handmade texts through failure(), which
 * turns the exception into a string to compare. The last test covers the older layout, which the
 * writer does not produce.
 */
#include "foundation/xml_archive.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/io_exception.h"
#include "foundation/text.h"

namespace {

using io::xml_name;

// Any change to the order here has to be repeated in the expected text, in read_archive and in the
// truncation test.
std::string written_archive() {
  std::ostringstream out;
  io::xml_archive_writer w(out);
  w.write_header();
  w.begin_object(3, xml_name("settings"));
  w.write_field(std::string("a <b> & \"c\"\n"), xml_name("path"));
  // One UTF-16 unit that becomes the two bytes C3 A9 in the file.
  w.write_field(std::u16string(u"\u00e9"), xml_name(""));
  w.write_number(42, xml_name("count"));
  // The sum is not exactly 0.3 and needs 17 digits; six digits would write 0.3 and read back
  // another value.
  w.write_number(0.1 + 0.2, xml_name("gain"));
  // Has to appear as the digit 7, not as the character with code 7. Its empty name is still
  // written, since number fields keep the attribute.
  w.write_number(std::uint8_t{7}, xml_name(""));
  w.begin_sequence(2, xml_name("layers"));
  w.begin_object(1, xml_name("[0]"));
  w.end_object();
  w.begin_object(1, xml_name(""));
  w.end_object();
  w.end_sequence();
  w.begin_map(1, xml_name("keys"));
  w.begin_object(xml_name(""));
  // An empty text gives opening and closing tags with nothing between, and has to read back as
  // empty rather than fail.
  w.write_field(std::string(""), xml_name("k"));
  w.end_object();
  w.end_map();
  w.end_object();
  w.write_footer();
  return out.str();
}

TEST(xml_archive, written_text_is_the_documented_dialect) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
      "\n"
      "<stream version=\"4\">\n"
      "\n"
      "<r v=\"3\" name=\"settings\">\n"
      "  <f name=\"path\">a&#32;&lt;b&gt;&#32;&amp;&#32;&quot;c&quot;&#10;</f>\n"
      "  <f>\xc3\xa9</f>\n"
      "  <f name=\"count\">42</f>\n"
      "  <f name=\"gain\">0.30000000000000004</f>\n"
      "  <f name=\"\">7</f>\n"
      "  <q size=\"2\" name=\"layers\">\n"
      "    <r v=\"1\" name=\"[0]\">\n"
      "    </r>\n"
      "    <r v=\"1\">\n"
      "    </r>\n"
      "  </q>\n"
      "  <m size=\"1\" name=\"keys\">\n"
      "    <r>\n"
      "      <f name=\"k\"></f>\n"
      "    </r>\n"
      "  </m>\n"
      "</r>\n"
      "\n"
      "</stream>\n";
  EXPECT_EQ(written_archive(), expected);
}

void read_archive(const std::string& text) {
  std::istringstream in(text);
  io::xml_archive_reader r(in, "s.xml");
  r.read_header();
  EXPECT_EQ(r.archive_version(), 4);
  EXPECT_EQ(r.read_version(), 3);
  std::string s;
  r.read_field(s);
  EXPECT_EQ(s, "a <b> & \"c\"\n");
  std::u16string w;
  r.read_field(w);
  EXPECT_EQ(w, u"\u00e9");
  EXPECT_EQ(r.read_number<int>(), 42);
  // Exact comparison is right here, because the written form has to restore the very same double.
  EXPECT_EQ(r.read_number<double>(), 0.1 + 0.2);
  EXPECT_EQ(r.read_number<std::uint8_t>(), 7);
  EXPECT_EQ(r.read_sequence_size(), 2);
  EXPECT_EQ(r.read_version(), 1);
  r.end_object();
  EXPECT_EQ(r.read_version(), 1);
  r.end_object();
  r.end_sequence();
  EXPECT_EQ(r.read_map_size(), 1);
  r.begin_object();
  r.read_field(s);
  EXPECT_EQ(s, "");
  r.end_object();
  r.end_map();
  r.end_object();
  r.read_footer();
}

TEST(xml_archive, reads_back_what_was_written_whatever_the_names_and_indentation) {
  const std::string text = written_archive();
  read_archive(text);
  read_archive("\xEF\xBB\xBF" + text);  // byte order mark
  std::string renamed = text;
  // Repeats until no match is left, and ends because the new name does not contain the old one.
  // The pattern is 13 characters long.
  for (std::size_t at; (at = renamed.find("name=\"layers\"")) != std::string::npos;)
    renamed.replace(at, 13, "name=\"other\"");
  // Each pass takes two spaces after a line break, so a line indented by four needs two passes.
  // Line breaks and spaces inside the values are escaped and stay untouched.
  for (std::size_t at; (at = renamed.find("\n  ")) != std::string::npos;)
    renamed.replace(at, 3, "\n");
  read_archive(renamed);
}

TEST(xml_archive, every_truncation_fails_with_an_io_exception) {
  const std::string text = written_archive();
  const std::size_t footer = text.rfind("</stream>");
  // The cuts stop short of the closing stream tag, so read_footer has to fail at the latest. A cut
  // inside a number such as 42 fails for lack of the next "<", before the digits are converted.
  for (std::size_t cut = 0; cut < footer; ++cut) {
    std::istringstream in(text.substr(0, cut));
    io::xml_archive_reader r(in, "s.xml");
    EXPECT_THROW(
        {
          r.read_header();
          r.read_version();
          std::string s;
          std::u16string w;
          r.read_field(s);
          r.read_field(w);
          r.read_number<int>();
          r.read_number<double>();
          r.read_number<int>();
          for (int i = r.read_sequence_size(); i > 0; --i) {
            r.read_version();
            r.end_object();
          }
          r.end_sequence();
          r.read_map_size();
          r.begin_object();
          r.read_field(s);
          r.end_object();
          r.end_map();
          r.end_object();
          r.read_footer();
        },
        io::exception)
        << "cut at " << cut;
  }
}

// The io exception (class and message) that reading text with f throws.
template <class F>
std::string failure(const std::string& text, F f) {
  std::istringstream in(text);
  io::xml_archive_reader r(in, "s.xml");
  try {
    f(r);
  } catch (const io::exception& e) {
    // Each error has to carry the name given to the reader.
    EXPECT_STREQ(e.name(), "s.xml");
    return std::string(e.what()) + "|" + e.message();
  }
  // Differs from every expected text, so input that is wrongly accepted fails the comparison.
  return "none";
}

TEST(xml_archive, reader_errors_on_crafted_input) {
  const auto header = [](io::xml_archive_reader& r) { r.read_header(); };
  const std::string head = "<?xml?><stream version=\"4\">";
  EXPECT_EQ(failure("x<?xml?>", header), "io::invalid_format|'<' expected.");
  EXPECT_EQ(failure("<xml?>", header), "io::invalid_format|'<?xml>' expected.");
  EXPECT_EQ(failure("<?xml?><stream>", header),
            "io::invalid_format|'<stream version=\"(value)\">' expected.");
  EXPECT_EQ(failure("<?xml?><stream version=\"x\">", header),
            "io::invalid_format|'<stream version=\"(value)\">' expected.");
  // Two of the three mark bytes are put back, so the first character seen is not "<".
  EXPECT_EQ(failure("\xEF\xBB<?xml?>", header), "io::invalid_format|'<' expected.");
  EXPECT_EQ(failure("", header), "io::eof_error|Unexpected end of file");
  // The tag never reaches its ">", which counts as the end of the file and not as a wrong format.
  EXPECT_EQ(failure("<?xml?><stream version=\"4\"", header),
            "io::eof_error|Unexpected end of file");
  const auto after_header = [&](auto f) {
    // f is captured by copy, because the returned function runs after the parameter is gone.
    return [f](io::xml_archive_reader& r) {
      r.read_header();
      f(r);
    };
  };
  EXPECT_EQ(failure(head + "<q size=\"2\">",
                    after_header([](io::xml_archive_reader& r) { r.begin_object(); })),
            "io::invalid_format|'<r>' expected.");
  EXPECT_EQ(
      failure(head + "<r>", after_header([](io::xml_archive_reader& r) { r.read_version(); })),
      "io::invalid_format|'<r v=\"(value)\">' expected.");
  // The value parses as a number, so it is the count check that refuses it.
  EXPECT_EQ(failure(head + "<q size=\"-1\">",
                    after_header([](io::xml_archive_reader& r) { r.read_sequence_size(); })),
            "io::invalid_count|Negative sequence size");
  // The tenth digit takes the value past the 32-bit range, and the attribute then counts as
  // missing.
  EXPECT_EQ(failure(head + "<q size=\"99999999999\">",
                    after_header([](io::xml_archive_reader& r) { r.read_sequence_size(); })),
            "io::invalid_format|'<q size=\"(value)\">' expected.");
  EXPECT_EQ(failure(head + "<f>text", after_header([](io::xml_archive_reader& r) {
                      std::string s;
                      r.read_field(s);
                    })),
            "io::eof_error|Unexpected end of file");
  // The tags are in order here and only the number is wrong, so the error comes from the
  // conversion and has another type.
  std::istringstream in(head + "<f>1.5x</f>");
  io::xml_archive_reader r(in, "s.xml");
  r.read_header();
  EXPECT_THROW(r.read_number<double>(), lib::from_string_failed);
}

TEST(xml_archive, version_3_archives) {
  std::istringstream in(
      "<?xml?><stream version=\"3\"><r v=\"9\"><q size=\"1\"><f>&#32;x </f></q></r>");
  io::xml_archive_reader r(in, "old.xml");
  r.read_header();
  // The v="9" is passed over; the result is the archive version less 4, so 3 - 4 = -1.
  EXPECT_EQ(r.read_version(), -1);
  // The map stands in a q element, and end_map below likewise has to accept its closing tag.
  EXPECT_EQ(r.read_map_size(), 1);
  std::string s;
  r.read_field(s);
  EXPECT_EQ(s, " x ");  // raw white space belongs to the value
  r.end_map();
  r.end_object();
}

}  // namespace
