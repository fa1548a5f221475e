// Clipboard colour and number texts over the platform's clipboard text calls.
#include "foundation/clipboard_text.h"

#include <charconv>
#include <string>

#include "platform/clipboard.h"

namespace {

bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::size_t skip_space(const std::u16string& t, std::size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}

// One "%d": optional white space, optional sign, at least one digit.
bool scan_int(const std::u16string& t, std::size_t& i, long long& value) {
  i = skip_space(t, i);
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  const std::size_t start = i;
  long long v = 0;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
    if (v < 100000) v = v * 10 + (t[i] - u'0');  // anything this large is out of range anyway
  if (i == start) return false;
  value = negative ? -v : v;
  return true;
}

// ASCII view of the text for the number parser; other units stop it.
std::string ascii(const std::u16string& t, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < t.size(); ++i)
    out.push_back(t[i] < 0x80 ? static_cast<char>(t[i]) : '\x01');
  return out;
}

// The number at the start of s; returns how many bytes it used (0 when none).
std::size_t parse_number(const std::string& s, double& value) {
  value = 0;
  std::size_t sign = 0;
  if (!s.empty() && s[0] == '+') sign = 1;  // from_chars takes "-" but not "+"
  if (sign && s.size() > 1 && s[1] == '-') return 0;
  const char* first = s.data() + sign;
  const auto r = std::from_chars(first, s.data() + s.size(), value);
  if (r.ec == std::errc::invalid_argument) {
    value = 0;
    return 0;
  }
  return static_cast<std::size_t>(r.ptr - s.data());
}

bool read_number(double* out) {
  std::u16string text;
  if (!vkr::platform::get_clipboard_text(text)) return false;
  const std::size_t start = skip_space(text, 0);
  double value = 0;
  const std::size_t used = parse_number(ascii(text, start), value);
  if (out) *out = value;
  const std::size_t stop = start + used;
  return stop == text.size() || is_space(text[stop]);
}

}  // namespace

bool clipboard_get_color(lib::color& color) {
  std::u16string text;
  if (!vkr::platform::get_clipboard_text(text)) return false;
  std::size_t i = skip_space(text, 0);
  long long c[3];
  for (auto& v : c)
    if (!scan_int(text, i, v) || v < 0 || v > 255) return false;
  color.a = 255;
  color.r = static_cast<std::uint8_t>(c[0]);
  color.g = static_cast<std::uint8_t>(c[1]);
  color.b = static_cast<std::uint8_t>(c[2]);
  return true;
}

void clipboard_set_color(const lib::color& color) {
  const std::string s =
      std::to_string(color.r) + ' ' + std::to_string(color.g) + ' ' + std::to_string(color.b);
  vkr::platform::set_clipboard_wide_text(std::u16string(s.begin(), s.end()));
}

bool clipboard_has_color() {
  lib::color scratch{};
  return clipboard_get_color(scratch);
}

bool clipboard_get_number(double& value) { return read_number(&value); }

bool clipboard_has_number() { return read_number(nullptr); }
