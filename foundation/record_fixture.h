// Test support: a stored record spelt once, field by field in its documented
// order, in the packed and in the text encoding at the same time, so that one
// hand-written fixture of an old class version feeds both readers; and the
// two encodings of a value written and read back.
#pragma once

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/archive.h"
#include "foundation/archive_values.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/packed_bytes.h"
#include "foundation/text.h"
#include "foundation/xml_archive.h"

namespace io::testing {

struct record_fixture {
  packed_bytes packed;
  std::string text;
  bool has_header = false;

  // The archive header of an older archive version (below 4 no class versions
  // are stored).
  record_fixture& header(std::int32_t archive_version) {
    packed.u8('L').u8('S').u8('B').u8(0x1A).i32(archive_version);
    text +=
        "<?xml version=\"1.0\"?>\n<stream version=\"" + std::to_string(archive_version) + "\">\n";
    has_header = true;
    return *this;
  }
  // A versioned object; the packed form holds the version only before the
  // first object of its type in the archive.
  record_fixture& begin(std::int32_t version, bool first_of_its_type = true) {
    if (first_of_its_type) packed.i32(version);
    text += "<r v=\"" + std::to_string(version) + "\">\n";
    return *this;
  }
  // An object of an archive older than version 4, or one without version.
  record_fixture& begin_plain() {
    text += "<r>\n";
    return *this;
  }
  record_fixture& end() {
    text += "</r>\n";
    return *this;
  }
  record_fixture& i32(std::int64_t v) {
    packed.i32(v);
    return field(std::to_string(v));
  }
  record_fixture& u8(std::uint8_t v) {
    packed.u8(v);
    return field(std::to_string(v));
  }
  record_fixture& boolean(bool v) {
    packed.u8(v ? 1 : 0);
    return field(v ? "1" : "0");
  }
  record_fixture& f64(double v) {
    packed.f64(v);
    char t[32];
    return field(std::string(t, std::to_chars(t, t + sizeof t, v).ptr));
  }
  record_fixture& str(std::string_view s) {
    packed.str(s);
    return field(xml_escape(s));
  }
  record_fixture& ints(std::initializer_list<std::int64_t> values) {
    begin_seq(values.size());
    for (const std::int64_t v : values) i32(v);
    return end_seq();
  }
  record_fixture& doubles(const std::vector<double>& values) {
    begin_seq(values.size());
    for (const double v : values) f64(v);
    return end_seq();
  }
  record_fixture& u16s(const std::vector<std::uint16_t>& values) {
    begin_seq(values.size());
    for (const std::uint16_t v : values) {
      packed.u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
      field(std::to_string(v));
    }
    return end_seq();
  }
  record_fixture& begin_seq(std::size_t count) {
    packed.seq(static_cast<std::int64_t>(count));
    text += "<q size=\"" + std::to_string(count) + "\">\n";
    return *this;
  }
  record_fixture& end_seq() {
    text += "</q>\n";
    return *this;
  }

 private:
  record_fixture& field(const std::string& escaped) {
    text += "<f>" + escaped + "</f>\n";
    return *this;
  }
};

// The packed bytes of one value in a fresh archive without header.
template <class T>
std::vector<std::uint8_t> packed_of(const T& value) {
  memory_writer out;
  archive_writer w(out);
  write_value(w, value);
  return out.bytes();
}

// The text form of one value under the element name.
template <class T>
std::string text_of(const T& value, std::string_view name) {
  std::ostringstream out;
  xml_archive_writer w(out);
  write_value(w, value, name);
  return out.str();
}

// Reads packed bytes (after an archive header when there is one) into start,
// which must take them all.
template <class T>
T from_packed(const std::vector<std::uint8_t>& data, T start = T{}, bool header = false) {
  memory_reader in(data.data(), data.data() + data.size());
  archive_reader r(in);
  if (header) r.read_header();
  read_value(r, start);
  if (in.remaining() != 0) throw invalid_format("fixture", "Bytes left after the record");
  return start;
}

// Reads a text form into start, which must take all of it.
template <class T>
T from_text(const std::string& text, T start = T{}, bool header = false) {
  std::istringstream in(text);
  xml_archive_reader r(in, "fixture");
  if (header) r.read_header();
  read_value(r, start);
  in >> std::ws;
  if (in.peek() != std::istream::traits_type::eof())
    throw invalid_format("fixture", "Text left after the record");
  return start;
}

template <class T>
T from_packed(const record_fixture& f, T start = T{}) {
  return from_packed(f.packed.bytes, std::move(start), f.has_header);
}

template <class T>
T from_text(const record_fixture& f, T start = T{}) {
  return from_text(f.text, std::move(start), f.has_header);
}

}  // namespace io::testing
