// Stored forms of the shared value types in both archives: scalars, strings,
// pairs, fixed arrays, vectors, sets and maps. Every type has the same four
// overloads (packed writer and reader, text writer given the element name,
// text reader): here for these, beside each record type for the others, so that
// the templates below store a container of any of them, and a record's one
// template serves both encodings.
//
// Readers fill an existing object. Containers grow as elements arrive: a
// forged count costs no more memory than the data that follows it, and ends
// in io::eof_error.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/archive.h"
#include "foundation/xml_archive.h"

namespace io {

template <class A>
concept archive_out = std::same_as<A, archive_writer> || std::same_as<A, xml_archive_writer>;
template <class A>
concept archive_in = std::same_as<A, archive_reader> || std::same_as<A, xml_archive_reader>;

// int32 and uint32: four bytes; uint16: two; an 8-bit value and a bool: one
// (any non-zero byte reads true); a double: its eight IEEE 754 bytes. Text: a
// field holding the decimal value, a bool as "0" or "1", a double in the
// shortest form that reads back the same; read by lib::from_string.
template <class T>
concept stored_scalar =
    std::same_as<T, bool> || std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
    std::same_as<T, std::int32_t> || std::same_as<T, std::uint32_t> || std::same_as<T, double>;

// A sequence count for the writers: more than 2^31 - 1 elements throws
// io::logic_error rather than storing a wrong count.
std::int32_t sequence_count(std::size_t count);
// A class version newer than newest: io::invalid_version "Invalid version".
std::int32_t checked_version(std::int32_t version, std::int32_t newest);
// Stored doubles that reach a setter must be finite: io::invalid_format
// "Invalid number" otherwise.
void check_finite(double value);

template <stored_scalar T>
void write_value(archive_writer& out, T value, std::string_view = {}) {
  if constexpr (std::same_as<T, bool>) {
    out.write_bool(value);
  } else if constexpr (std::same_as<T, std::uint8_t>) {
    out.write_char(value);
  } else if constexpr (std::same_as<T, std::uint16_t>) {
    out.write_uint16(value);
  } else if constexpr (std::same_as<T, std::int32_t>) {
    out.write_int32(value);
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    out.write_uint32(value);
  } else {
    out.write_double(value);
  }
}

template <stored_scalar T>
void write_value(xml_archive_writer& out, T value, std::string_view name) {
  out.write_number(value, xml_name(std::string(name)));
}

template <stored_scalar T>
void read_value(archive_reader& in, T& value) {
  if constexpr (std::same_as<T, bool>) {
    value = in.read_bool();
  } else if constexpr (std::same_as<T, std::uint8_t>) {
    value = in.read_char();
  } else if constexpr (std::same_as<T, std::uint16_t>) {
    value = in.read_uint16();
  } else if constexpr (std::same_as<T, std::int32_t>) {
    value = in.read_int32();
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    value = in.read_uint32();
  } else {
    value = in.read_double();
  }
}

template <stored_scalar T>
void read_value(xml_archive_reader& in, T& value) {
  value = in.read_number<T>();
}

// Strings: a sequence of their bytes (UTF-16: of their units); text: the
// escaped text (UTF-16 as UTF-8).
inline void write_value(archive_writer& out, const std::string& value, std::string_view = {}) {
  out.write_string(value);
}
inline void write_value(xml_archive_writer& out, const std::string& value, std::string_view name) {
  out.write_field(value, xml_name(std::string(name)));
}
inline void write_value(archive_writer& out, const std::u16string& value, std::string_view = {}) {
  out.write_wstring(value);
}
inline void write_value(xml_archive_writer& out, const std::u16string& value,
                        std::string_view name) {
  out.write_field(value, xml_name(std::string(name)));
}
inline void read_value(archive_reader& in, std::string& value) { value = in.read_string(); }
inline void read_value(xml_archive_reader& in, std::string& value) { in.read_field(value); }
inline void read_value(archive_reader& in, std::u16string& value) { value = in.read_wstring(); }
inline void read_value(xml_archive_reader& in, std::u16string& value) { in.read_field(value); }

// Frames around members. The packed form has none but the sequence count and
// the class version; the text form has its r, q and m elements.
inline void begin_object(archive_writer&, std::string_view) {}
inline void begin_object(xml_archive_writer& out, std::string_view name) {
  out.begin_object(xml_name(std::string(name)));
}
inline void end_object(archive_writer&) {}
inline void end_object(xml_archive_writer& out) { out.end_object(); }
inline void begin_object(archive_reader&) {}
inline void begin_object(xml_archive_reader& in) { in.begin_object(); }
inline void end_object(archive_reader&) {}
inline void end_object(xml_archive_reader& in) { in.end_object(); }

// A versioned object: the class version (packed: once per archive and type),
// the members, then end_object.
template <class T>
void begin_record(archive_writer& out, std::int32_t version, std::string_view) {
  out.write_version<T>(version);
}
template <class T>
void begin_record(xml_archive_writer& out, std::int32_t version, std::string_view name) {
  out.begin_object(version, xml_name(std::string(name)));
}
// The stored class version, at most newest.
template <class T>
std::int32_t begin_record(archive_reader& in, std::int32_t newest) {
  return checked_version(in.read_version<T>(), newest);
}
template <class T>
std::int32_t begin_record(xml_archive_reader& in, std::int32_t newest) {
  return checked_version(in.read_version(), newest);
}

inline void begin_sequence(archive_writer& out, std::size_t count, std::string_view) {
  out.write_sequence_size(sequence_count(count));
}
inline void begin_sequence(xml_archive_writer& out, std::size_t count, std::string_view name) {
  out.begin_sequence(sequence_count(count), xml_name(std::string(name)));
}
inline void end_sequence(archive_writer&) {}
inline void end_sequence(xml_archive_writer& out) { out.end_sequence(); }
inline std::int32_t begin_sequence(archive_reader& in) { return in.read_sequence_size(); }
inline std::int32_t begin_sequence(xml_archive_reader& in) { return in.read_sequence_size(); }
inline void end_sequence(archive_reader&) {}
inline void end_sequence(xml_archive_reader& in) { in.end_sequence(); }
// A fixed array's sequence, whose count or size must be size: otherwise
// io::invalid_array_size "(reader)" "Invalid array size", before any element.
inline void begin_array(archive_reader& in, std::size_t size) {
  in.read_array_size(static_cast<std::int32_t>(size));
}
void begin_array(xml_archive_reader& in, std::size_t size);

inline void begin_map(archive_writer& out, std::size_t count, std::string_view) {
  out.write_sequence_size(sequence_count(count));
}
inline void begin_map(xml_archive_writer& out, std::size_t count, std::string_view name) {
  out.begin_map(sequence_count(count), xml_name(std::string(name)));
}
inline void end_map(archive_writer&) {}
inline void end_map(xml_archive_writer& out) { out.end_map(); }
inline std::int32_t begin_map(archive_reader& in) { return in.read_sequence_size(); }
inline std::int32_t begin_map(xml_archive_reader& in) { return in.read_map_size(); }
inline void end_map(archive_reader&) {}
inline void end_map(xml_archive_reader& in) { in.end_map(); }

// The name of element i of a sequence or map: "[i]" in the text form.
inline std::string item_name(const archive_writer&, std::size_t) { return {}; }
inline std::string item_name(const xml_archive_writer&, std::size_t i) {
  return "[" + std::to_string(i) + "]";
}

// A fresh value read from the archive.
template <class T, archive_in In>
T read_as(In& in) {
  T value{};
  read_value(in, value);
  return value;
}

// A pair: first, then second; text: an object with the members "first" and
// "second".
template <archive_out Out, class A, class B>
void write_value(Out& out, const std::pair<A, B>& value, std::string_view name = {}) {
  begin_object(out, name);
  write_value(out, value.first, "first");
  write_value(out, value.second, "second");
  end_object(out);
}

template <archive_in In, class A, class B>
void read_value(In& in, std::pair<A, B>& value) {
  begin_object(in);
  read_value(in, value.first);
  read_value(in, value.second);
  end_object(in);
}

// A fixed array of N: a sequence of N elements, "[0]" to "[N-1]".
template <archive_out Out, class T, std::size_t N>
void write_value(Out& out, const std::array<T, N>& values, std::string_view name = {}) {
  begin_sequence(out, N, name);
  for (std::size_t i = 0; i < N; ++i) write_value(out, values[i], item_name(out, i));
  end_sequence(out);
}

template <archive_in In, class T, std::size_t N>
void read_value(In& in, std::array<T, N>& values) {
  begin_array(in, N);
  for (T& v : values) read_value(in, v);
  end_sequence(in);
}

// A vector: its count and its elements. Reading overwrites the elements the
// vector holds, appends new ones from their default and drops the rest.
template <archive_out Out, class T, class A>
void write_value(Out& out, const std::vector<T, A>& values, std::string_view name = {}) {
  if constexpr (std::same_as<Out, archive_writer> &&
                std::same_as<std::vector<T, A>, std::vector<std::uint8_t>>) {
    out.write_byte_vector(values);
  } else if constexpr (std::same_as<Out, archive_writer> &&
                       std::same_as<std::vector<T, A>, std::vector<std::uint16_t>>) {
    out.write_uint16_vector(values);
  } else {
    begin_sequence(out, values.size(), name);
    for (std::size_t i = 0; i < values.size(); ++i) write_value(out, values[i], item_name(out, i));
    end_sequence(out);
  }
}

template <archive_in In, class T, class A>
void read_value(In& in, std::vector<T, A>& values) {
  if constexpr (std::same_as<In, archive_reader> &&
                std::same_as<std::vector<T, A>, std::vector<std::uint8_t>>) {
    values = in.read_byte_vector();  // bounded by the archive's own checks
  } else if constexpr (std::same_as<In, archive_reader> &&
                       std::same_as<std::vector<T, A>, std::vector<std::uint16_t>>) {
    values = in.read_uint16_vector();
  } else {
    const std::size_t count = static_cast<std::size_t>(begin_sequence(in));
    for (std::size_t i = 0; i < count; ++i) {
      if (i == values.size()) values.emplace_back();
      read_value(in, values[i]);
    }
    if (values.size() > count)
      values.erase(values.begin() + static_cast<std::ptrdiff_t>(count), values.end());
    end_sequence(in);
  }
}

// A set: stored as a vector in ascending order; reading empties it first.
template <archive_out Out, class T, class C, class A>
void write_value(Out& out, const std::set<T, C, A>& values, std::string_view name = {}) {
  begin_sequence(out, values.size(), name);
  std::size_t i = 0;
  for (const T& v : values) write_value(out, v, item_name(out, i++));
  end_sequence(out);
}

template <archive_in In, class T, class C, class A>
void read_value(In& in, std::set<T, C, A>& values) {
  const std::int32_t count = begin_sequence(in);
  values.clear();
  for (std::int32_t i = 0; i < count; ++i) values.insert(read_as<T>(in));
  end_sequence(in);
}

// A map: its count, then key and value of each entry in key order; text: a
// map element whose entry i is an object "[i]" with the members "key" and
// "value". Reading empties it first; a key met twice keeps the value read last.
template <archive_out Out, class K, class V, class C, class A>
void write_value(Out& out, const std::map<K, V, C, A>& values, std::string_view name = {}) {
  begin_map(out, values.size(), name);
  std::size_t i = 0;
  for (const auto& [key, value] : values) {
    begin_object(out, item_name(out, i++));
    write_value(out, key, "key");
    write_value(out, value, "value");
    end_object(out);
  }
  end_map(out);
}

template <archive_in In, class K, class V, class C, class A>
void read_value(In& in, std::map<K, V, C, A>& values) {
  const std::int32_t count = begin_map(in);
  values.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    begin_object(in);
    K key = read_as<K>(in);
    V value = read_as<V>(in);
    end_object(in);
    values.insert_or_assign(std::move(key), std::move(value));
  }
  end_map(in);
}

}  // namespace io
