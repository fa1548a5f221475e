// A small scanner that reads integers the way the C library's "%Nd" conversion
// does, for the fixed text forms of timecodes and key codes. It never reads past
// the text and never overflows: out-of-range numbers saturate.
#pragma once

#include <climits>
#include <cstddef>
#include <string_view>

namespace img::detail {

class number_scan {
 public:
  explicit number_scan(std::string_view text) : text_(text) {}

  // Skips white space, then reads an optional sign and digits, at most
  // max_width characters (0: no limit). False when no digit was read.
  bool read_int(int& out, std::size_t max_width = 0) {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    std::size_t limit = max_width ? pos_ + max_width : text_.size();
    if (limit > text_.size()) limit = text_.size();
    std::size_t p = pos_;
    bool negative = false;
    if (p < limit && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    if (p >= limit || !is_digit(text_[p])) return false;
    long long value = 0;
    for (; p < limit && is_digit(text_[p]); ++p) {
      if (value <= INT_MAX) value = value * 10 + (text_[p] - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    out = static_cast<int>(value);
    pos_ = p;
    return true;
  }

  // Reads any one character, white space included.
  bool read_char(char& out) {
    if (pos_ >= text_.size()) return false;
    out = text_[pos_++];
    return true;
  }

  // Matches one literal character.
  bool match(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

 private:
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace img::detail
