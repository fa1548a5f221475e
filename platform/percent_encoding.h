// Percent-encoding of bytes in names the program makes from outside text (file addresses,
// folder names).
#pragma once

#include <string>
#include <string_view>

namespace vkr::platform {

// The text with every byte that keep refuses written as "%XX" (upper-case hex).
template <class Keep>
std::string percent_encode(std::string_view text, Keep keep) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace vkr::platform
