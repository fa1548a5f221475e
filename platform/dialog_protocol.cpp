// The dialog helper's records.
#include "platform/dialog_protocol.h"

#include <algorithm>
#include <charconv>

namespace vkr::platform::dialog_protocol {
namespace {

// Enforced only by decode; add and encode take a name of any length or characters, so an unfit
// name fails only when the record is read.
constexpr std::size_t max_name = 32;

bool name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

// Appends even when the name exists: has, text and number stop at the first match, so a later
// duplicate shows only through all.
void message::add(std::string_view name, std::string_view value) {
  fields.emplace_back(std::string(name), std::string(value));
}

void message::add_number(std::string_view name, long long value) {
  add(name, std::to_string(value));
}

bool message::has(std::string_view name) const {
  for (const auto& f : fields)
    if (f.first == name) return true;
  return false;
}

std::string message::text(std::string_view name, std::string_view fallback) const {
  for (const auto& f : fields)
    if (f.first == name) return f.second;
  return std::string(fallback);
}

long long message::number(std::string_view name, long long fallback) const {
  for (const auto& f : fields) {
    if (f.first != name) continue;
    long long value = 0;
    const char* end = f.second.data() + f.second.size();
    const auto [ptr, ec] = std::from_chars(f.second.data(), end, value);
    // The whole value must parse: "-5" gives -5, but "12a", an empty value or one out of range
    // gives fallback, and a later field of the same name is not tried.
    return ec == std::errc() && ptr == end && !f.second.empty() ? value : fallback;
  }
  return fallback;
}

std::vector<std::string> message::all(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& f : fields)
    if (f.first == name) values.push_back(f.second);
  return values;
}

std::string encode(const message& m) {
  std::string out;
  for (const auto& [name, value] : m.fields) {
    out += name;
    out += ' ';
    // The byte count lets a value hold spaces and line feeds without escaping: kind with open
    // becomes "kind 4\nopen\n".
    out += std::to_string(value.size());
    out += '\n';
    out += value;
    out += '\n';
  }
  return out;
}

// Fields gather in a local result, so m is unchanged on failure; empty input succeeds with no
// fields.
bool decode(std::string_view bytes, message& m) {
  if (bytes.size() > max_message_bytes) return false;
  message result;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t space = bytes.find(' ', i);
    if (space == std::string_view::npos || space == i || space - i > max_name) return false;
    const std::string_view name = bytes.substr(i, space - i);
    for (const char c : name)
      if (!name_char(c)) return false;
    const std::size_t line_end = bytes.find('\n', space + 1);
    // Allows 1 to 11 characters for the length.
    if (line_end == std::string_view::npos || line_end == space + 1 || line_end - space > 12)
      return false;
    std::size_t length = 0;
    const char* digits = bytes.data() + space + 1;
    const auto [ptr, ec] = std::from_chars(digits, bytes.data() + line_end, length);
    if (ec != std::errc() || ptr != bytes.data() + line_end) return false;
    // For "kind 4\nopen\n" start is 7 and 5 bytes remain; length 4 must be below 5 to leave room
    // for the line feed. Comparing with the remainder avoids overflow in start + length.
    const std::size_t start = line_end + 1;
    // The value and its closing line feed must both be there.
    if (length >= bytes.size() - std::min(start, bytes.size()) || bytes[start + length] != '\n')
      return false;
    result.add(name, bytes.substr(start, length));
    i = start + length + 1;
  }
  m = std::move(result);
  return true;
}

}  // namespace vkr::platform::dialog_protocol
