// The records the player and its dialog helper exchange over the helper's standard input
// and output: named text fields, each written as its name, a space, its length in bytes
// in decimal, a line feed, the bytes and a line feed. A name may come more than once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vkr::platform::dialog_protocol {

// The largest record either side takes (a text for the text dialog is the large one).
constexpr std::size_t max_message_bytes = std::size_t{64} << 20;

struct message {
  std::vector<std::pair<std::string, std::string>> fields;

  void add(std::string_view name, std::string_view value);
  void add_number(std::string_view name, long long value);
  bool has(std::string_view name) const;
  // The first field of the name, or fallback.
  std::string text(std::string_view name, std::string_view fallback = {}) const;
  // The first field of the name as a decimal number, or fallback when it is missing or
  // no number.
  long long number(std::string_view name, long long fallback) const;
  // Every field of the name, in order.
  std::vector<std::string> all(std::string_view name) const;
};

std::string encode(const message& m);
// False for anything but whole fields with names of lower-case letters, digits and "_"
// and lengths that fit; a record over max_message_bytes is refused.
bool decode(std::string_view bytes, message& m);

}  // namespace vkr::platform::dialog_protocol
