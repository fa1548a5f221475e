// The XML archive: the readable twin of the packed archive, with the same
// positional structure written as a small fixed XML dialect. Element names are
// for people; the reader relies on the order of the elements alone.
//
//   <?xml version="1.0" encoding="utf-8" standalone="yes"?>
//
//   <stream version="4">
//
//   <r v="3" name="settings">        versioned object (the version on every one)
//     <r>                            object without version, no name
//     <q size="2" name="list">       sequence; <m size="..."> a map
//     <f name="path">a&#32;b</f>     text field, escaped; numbers unescaped
//   </r>
//
//   </stream>
#pragma once

#include <charconv>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>

#include "foundation/text.h"

namespace lib {

// The polymorphic base of element attributes.
class attr_list {
 public:
  virtual ~attr_list() = default;
};

// One attribute value; lib::attr<io::name_tag, std::string> is an element's name.
template <class Tag, class Value>
class attr : public virtual attr_list {
 public:
  attr(Value value) : value_(std::move(value)) {}
  const Value& value() const { return value_; }

 private:
  Value value_;
};

}  // namespace lib

namespace io {

struct name_tag {};
using xml_name = lib::attr<name_tag, std::string>;

class xml_archive_writer {
 public:
  // The stream is not owned; numbers are written in the "C" locale.
  explicit xml_archive_writer(std::ostream& stream);

  void write_header();
  void write_footer();
  // An empty name (or attributes without one) writes no name attribute.
  void begin_object(std::int32_t version, const lib::attr_list& attributes);
  void begin_object(const lib::attr_list& attributes);
  void end_object();
  void begin_sequence(std::int32_t count, const lib::attr_list& attributes);
  void end_sequence();
  void begin_map(std::int32_t count, const lib::attr_list& attributes);
  void end_map();
  void write_field(const std::string& text, const lib::attr_list& attributes);
  void write_field(const std::u16string& text, const lib::attr_list& attributes);
  // A number field: integers in decimal, floating point in the shortest form
  // that reads back as the same value (the stream's default six digits would
  // not); the name attribute is written even when empty.
  template <class T>
  void write_number(T value, const lib::attr_list& attributes) {
    static_assert(std::is_arithmetic_v<T>);
    write_indent() << "<f name=\"" << name_of(attributes) << "\">";
    if constexpr (std::is_floating_point_v<T>) {
      char text[32];
      const auto result = std::to_chars(text, text + sizeof text, value);
      stream_.write(text, result.ptr - text);
    } else {
      stream_ << +value;
    }
    stream_ << "</f>\n";
  }
  // Writes the indentation and returns the stream.
  std::ostream& write_indent();

 private:
  static std::string name_of(const lib::attr_list& attributes);
  void start(const std::string& head, const lib::attr_list& attributes);
  void finish(const char* tail);

  std::ostream& stream_;
  std::int32_t indent_ = 0;
};

// Reads what xml_archive_writer wrote. A missing "<", an unexpected tag or a
// missing attribute throws io::invalid_format naming what was expected; input
// that ends where a tag or field is due throws io::eof_error (unless the
// caller's stream throws first). Per-type readers never reserve a size read
// from the file; they append element by element.
class xml_archive_reader {
 public:
  // name (the path) is the name of every error; the stream is not owned.
  xml_archive_reader(std::istream& stream, std::string name);

  void read_header();
  void read_footer();
  std::int32_t read_version();
  void begin_object();
  void end_object();
  // Negative sizes throw io::invalid_count ("Negative sequence size").
  std::int32_t read_sequence_size();
  void end_sequence();
  std::int32_t read_map_size();
  void end_map();
  void read_field(std::string& text);
  void read_field(std::u16string& text);
  // A number field read by lib::from_string (bool, int, unsigned int, unsigned
  // short, double), an 8-bit value as an unsigned int that must not exceed 255;
  // a text that does not convert throws lib::from_string_failed.
  template <class T>
  T read_number() {
    const std::string text = read_field_text();
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      const unsigned int value = lib::from_string<unsigned int>(text);
      if (value > 255) throw lib::from_string_failed();
      return static_cast<std::uint8_t>(value);
    } else {
      return lib::from_string<T>(text);
    }
  }
  // Reads a tag whose text must begin with tag.
  void expect_tag(const std::string& tag);
  std::int32_t archive_version() const { return version_; }

 private:
  std::string read_tag();
  std::int32_t read_attribute(const std::string& tag, const std::string& attribute);
  std::string read_field_text();

  std::istream& stream_;
  std::string name_;
  std::int32_t version_ = 4;
};

}  // namespace io
