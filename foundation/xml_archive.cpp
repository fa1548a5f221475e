// The XML archive.
#include "foundation/xml_archive.h"

#include <limits>
#include <locale>

#include "foundation/io_exception.h"
#include "foundation/text.h"

namespace io {

// ---- writer

xml_archive_writer::xml_archive_writer(std::ostream& stream) : stream_(stream) {
  // A locale with digit grouping would turn 1040 into "1,040" in a number field. The setting stays
  // on the caller's stream afterwards.
  stream_.imbue(std::locale::classic());
}

// Attributes of another kind give an empty name, the same as an element without one. The base is
// virtual, so only dynamic_cast can get from it to xml_name.
std::string xml_archive_writer::name_of(const lib::attr_list& attributes) {
  const auto* name = dynamic_cast<const xml_name*>(&attributes);
  return name ? name->value() : std::string();
}

std::ostream& xml_archive_writer::write_indent() {
  for (std::int32_t i = 0; i < indent_; ++i) stream_.put(' ');
  return stream_;
}

void xml_archive_writer::write_header() {
  stream_ << "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n"
          << "<stream version=\"4\">\n\n";
}

void xml_archive_writer::write_footer() { stream_ << "\n</stream>\n"; }

// head is the tag still open, without ">", so that the name can follow: "<r v="3"" with the name
// settings gives <r v="3" name="settings">. The indent grows only after the tag is out, which
// leaves the tag at its parent's level.
void xml_archive_writer::start(const std::string& head, const lib::attr_list& attributes) {
  write_indent() << head;
  // The name is not escaped: names are the writers' own fixed texts.
  const std::string name = name_of(attributes);
  if (!name.empty()) stream_ << " name=\"" << name << '"';
  stream_ << ">\n";
  indent_ += 2;
}

void xml_archive_writer::finish(const char* tail) {
  // Reduced first, so that the closing tag lines up with its opening one. Each call needs an
  // earlier start.
  indent_ -= 2;
  write_indent() << tail;
}

void xml_archive_writer::begin_object(std::int32_t version, const lib::attr_list& attributes) {
  start("<r v=\"" + std::to_string(version) + '"', attributes);
}

void xml_archive_writer::begin_object(const lib::attr_list& attributes) { start("<r", attributes); }

void xml_archive_writer::end_object() { finish("</r>\n"); }

void xml_archive_writer::begin_sequence(std::int32_t count, const lib::attr_list& attributes) {
  start("<q size=\"" + std::to_string(count) + '"', attributes);
}

void xml_archive_writer::end_sequence() { finish("</q>\n"); }

void xml_archive_writer::begin_map(std::int32_t count, const lib::attr_list& attributes) {
  start("<m size=\"" + std::to_string(count) + '"', attributes);
}

void xml_archive_writer::end_map() { finish("</m>\n"); }

// Escaping keeps a "<" in the text from ending the field on reading. An empty name is left out
// here, unlike in write_number.
void xml_archive_writer::write_field(const std::string& text, const lib::attr_list& attributes) {
  write_indent() << "<f";
  const std::string name = name_of(attributes);
  if (!name.empty()) stream_ << " name=\"" << name << '"';
  stream_ << '>' << xml_escape(text) << "</f>\n";
}

void xml_archive_writer::write_field(const std::u16string& text, const lib::attr_list& attributes) {
  write_field(utf16_to_utf8(text), attributes);
}

// ---- reader

namespace {

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

xml_archive_reader::xml_archive_reader(std::istream& stream, std::string name)
    : stream_(stream), name_(std::move(name)) {
  stream_.imbue(std::locale::classic());
}

// Skips white space, then returns what stands between "<" and ">" without the brackets. The first
// ">" ends the tag, even inside quotes.
std::string xml_archive_reader::read_tag() {
  using traits = std::istream::traits_type;
  int c = stream_.get();
  while (c != traits::eof() && is_space(c)) c = stream_.get();
  if (c == traits::eof()) throw eof_error(name_);
  if (c != '<') throw invalid_format(name_, "'<' expected.");
  std::string text;
  for (;;) {
    c = stream_.get();
    if (c == traits::eof()) throw eof_error(name_);
    if (c == '>') return text;
    text += static_cast<char>(c);
  }
}

// Compares the beginning only, so "r" also accepts a tag with attributes such as r v="3"
// name="settings". The tag is consumed even when it does not match.
void xml_archive_reader::expect_tag(const std::string& tag) {
  if (read_tag().compare(0, tag.size(), tag) != 0)
    throw invalid_format(name_, "'<" + tag + ">' expected.");
}

// Consumes one tag and parses the number after attribute=". For version="4" the parse starts 9
// characters past the match: 7 for the word, 2 for the equals sign and quote.
std::int32_t xml_archive_reader::read_attribute(const std::string& tag,
                                                const std::string& attribute) {
  const std::string text = read_tag();
  const auto missing = [&] {
    return invalid_format(name_, "'<" + tag + " " + attribute + "=\"(value)\">' expected.");
  };
  if (text.compare(0, tag.size(), tag) != 0) throw missing();
  const std::size_t at = text.find(attribute + "=\"");
  if (at == std::string::npos) throw missing();
  std::size_t i = at + attribute.size() + 2;
  while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A value that is no decimal number, or does not fit, is as good as missing.
  std::int64_t value = 0;
  const std::size_t digits = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked at each digit, so the 64-bit value cannot overflow. The extra 1 admits 2147483648,
    // which is valid only with a minus sign; the check after negation refuses it without one.
    if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) throw missing();
  }
  if (i == digits) throw missing();
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) throw missing();
  return static_cast<std::int32_t>(value);
}

void xml_archive_reader::read_header() {
  static constexpr int bom[3] = {0xEF, 0xBB, 0xBF};
  int matched = 0;
  // Peeking leaves a byte that does not match in the stream.
  while (matched < 3 && stream_.peek() == bom[matched]) {
    stream_.get();
    ++matched;
  }
  // An incomplete mark goes back, so the next read_tag meets its first byte and reports that "<"
  // was expected.
  if (matched > 0 && matched < 3)
    for (int i = 0; i < matched; ++i) stream_.unget();
  expect_tag("?xml");
  // Decides how versions and maps are read from here on, so the header has to be read first.
  version_ = read_attribute("stream", "version");
}

void xml_archive_reader::read_footer() { expect_tag("/stream"); }

std::int32_t xml_archive_reader::read_version() {
  // Older archives give the object no version of its own: any v attribute is passed over, and
  // archive version 3 yields -1.
  if (version_ < 4) {
    expect_tag("r");
    return version_ - 4;
  }
  return read_attribute("r", "v");
}

void xml_archive_reader::begin_object() { expect_tag("r"); }

void xml_archive_reader::end_object() { expect_tag("/r"); }

std::int32_t xml_archive_reader::read_sequence_size() {
  const std::int32_t count = read_attribute("q", "size");
  // Zero passes and means an empty sequence. The count is not compared with the elements that
  // follow.
  if (count < 0) throw invalid_count(name_, "Negative sequence size");
  return count;
}

void xml_archive_reader::end_sequence() { expect_tag("/q"); }

std::int32_t xml_archive_reader::read_map_size() {
  // Archives below version 4 wrote maps as sequences.
  const std::int32_t count = read_attribute(version_ < 4 ? "q" : "m", "size");
  if (count < 0) throw invalid_count(name_, "Negative sequence size");
  return count;
}

// Has to choose by the same test as read_map_size, or the closing tag would not match.
void xml_archive_reader::end_map() { expect_tag(version_ < 4 ? "/q" : "/m"); }

std::string xml_archive_reader::read_field_text() {
  using traits = std::istream::traits_type;
  expect_tag("f");
  std::string raw;
  for (;;) {
    const int c = stream_.peek();
    if (c == traits::eof()) throw eof_error(name_);
    // The "<" is only peeked at, since expect_tag needs it. White space before it stays part of
    // the value. Unescaping waits until the end is found, so an escaped "<" cannot be taken for
    // it.
    if (c == '<') break;
    raw += static_cast<char>(stream_.get());
  }
  expect_tag("/f");
  return xml_unescape(raw);
}

void xml_archive_reader::read_field(std::string& text) { text = read_field_text(); }

void xml_archive_reader::read_field(std::u16string& text) {
  text = utf8_to_utf16(read_field_text());
}

}  // namespace io
