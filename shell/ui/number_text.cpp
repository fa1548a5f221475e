// The fields' number texts over std::to_chars and std::from_chars, which never look at the
// process's locale.
#include "shell/ui/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// Formats a double through printf-style patterns and parses typed text back into a double.
// format_number copies literal text and hands each "%" to read_conversion, which fills a
// conversion that convert then renders and pads. parse_number goes the other way: it narrows the
// text to ASCII and accepts it only if std::from_chars consumes everything after the leading
// blanks and an optional "+". No state is kept between calls.
struct conversion {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  std::size_t width = 0;
  // -1 means no precision was given; a bare "." gives 0, since read_count returns 0 when it finds
  // no digits.
  int precision = -1;
  char letter = 0;
};

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Bounds the buffer: digits past this precision lie beyond every cut the fields make.
constexpr int max_precision = 400;
constexpr std::size_t max_width = 1024;

// Clamping at every digit, not at the end, keeps n * 10 from overflowing on long runs: with cap
// 1024, "99999" goes 9, 99, 999, 1024, 1024. All digits are still consumed.
std::size_t read_count(std::u16string_view f, std::size_t& i, std::size_t cap) {
  std::size_t n = 0;
  for (; i < f.size() && is_digit(f[i]); ++i) n = std::min(n * 10 + (f[i] - u'0'), cap);
  return n;
}

// The conversion starting after "%" at i; false when it is not one of ours.
bool read_conversion(std::u16string_view f, std::size_t& i, conversion& c) {
  for (; i < f.size(); ++i) {
    if (f[i] == u'-')
      c.left = true;
    else if (f[i] == u'+')
      c.plus = true;
    else if (f[i] == u' ')
      c.space = true;
    else if (f[i] == u'#')
      c.alternate = true;
    else if (f[i] == u'0')
      c.zero = true;
    else
      break;
  }
  c.width = read_count(f, i, max_width);
  if (i < f.size() && f[i] == u'.') {
    ++i;
    c.precision = static_cast<int>(read_count(f, i, max_precision));
  }
  while (i < f.size() && (f[i] == u'l' || f[i] == u'L' || f[i] == u'h')) ++i;
  if (i == f.size()) return false;
  const char16_t l = f[i];
  const std::u16string_view letters = u"fFeEgGaA";
  // i stays on the rejected character, so the caller copies only what was passed over: "%5d"
  // yields "%5" here, then "d" as ordinary text.
  if (letters.find(l) == std::u16string_view::npos) return false;
  c.letter = static_cast<char>(l);
  ++i;
  return true;
}

std::string convert(const conversion& c, double v) {
  const char lower = static_cast<char>(c.letter | 0x20);
  const std::chars_format kind = lower == 'f'   ? std::chars_format::fixed
                                 : lower == 'e' ? std::chars_format::scientific
                                 : lower == 'g' ? std::chars_format::general
                                                : std::chars_format::hex;
  // The largest double has 309 integer digits, so sign, point and 400 decimals still fit.
  char buffer[max_precision + 400];
  std::to_chars_result r;
  // Hexadecimal without a precision takes the shortest exact form; the other kinds default to 6,
  // as printf does.
  if (kind == std::chars_format::hex && c.precision < 0)
    r = std::to_chars(buffer, std::end(buffer), v, kind);
  else
    r = std::to_chars(buffer, std::end(buffer), v, kind, c.precision < 0 ? 6 : c.precision);
  std::string digits(buffer, r.ptr);
  const bool finite = std::isfinite(v);
  if (c.alternate && finite && lower != 'g' && digits.find('.') == std::string::npos) {
    // "e" is itself a hexadecimal digit, so that form is searched for its "p" exponent: "1p+0"
    // becomes "1.p+0".
    const std::size_t e = digits.find_first_of(lower == 'a' ? "p" : "e");
    digits.insert(e == std::string::npos ? digits.size() : e, ".");
  }
  if (lower == 'a' && finite) {
    const std::size_t at = digits[0] == '-' ? 1 : 0;
    digits.insert(at, "0x");
  }
  if (c.letter != lower)
    std::transform(digits.begin(), digits.end(), digits.begin(), [](char ch) {
      return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
    });
  std::string sign;
  // Splitting off the sign lets zeros go in behind it: "%08.2f" of -3.14159 has length 5, so three
  // zeros give "-0003.14".
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  } else if (c.plus) {
    sign = "+";
  } else if (c.space) {
    sign = " ";
  }
  const std::size_t length = sign.size() + digits.size();
  if (length >= c.width) return sign + digits;
  // Infinities and NaN are padded with spaces even under the "0" flag.
  const std::string pad(c.width - length, c.zero && !c.left && finite ? '0' : ' ');
  if (c.left) return sign + digits + pad;
  if (pad[0] == ' ') return pad + sign + digits;
  // Zeros go after the sign and a hexadecimal prefix.
  const std::size_t prefix = lower == 'a' ? 2 : 0;
  return sign + digits.substr(0, prefix) + pad + digits.substr(prefix);
}

}  // namespace

std::u16string format_number(std::u16string_view format, double value, std::size_t limit) {
  std::u16string out;
  for (std::size_t i = 0; i < format.size() && out.size() < limit;) {
    if (format[i] != u'%') {
      out.push_back(format[i++]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      out.push_back(u'%');
      i += 2;
      continue;
    }
    const std::size_t start = i++;
    conversion c;
    if (!read_conversion(format, i, c)) {
      out.append(format.substr(start, i - start));
      continue;
    }
    for (const char ch : convert(c, value)) out.push_back(static_cast<char16_t>(ch));
  }
  // The loop tests the limit only between steps, so one conversion can overshoot it.
  if (out.size() > limit) out.resize(limit);
  return out;
}

bool parse_number(std::u16string_view text, double& value) {
  if (text.empty()) {
    value = 0;
    return true;
  }
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  std::string ascii;
  for (; i < text.size(); ++i) {
    // Must precede the cast, which could otherwise turn U+0131 into "1".
    if (text[i] >= 0x80) return false;
    ascii.push_back(static_cast<char>(text[i]));
  }
  // from_chars takes a leading "-" but not "+".
  std::size_t from = 0;
  if (!ascii.empty() && ascii[0] == '+') {
    from = 1;
    // With the "+" skipped, "+-5" would otherwise parse as -5.
    if (ascii.size() > 1 && ascii[1] == '-') return false;
  }
  double v = 0;
  const char* first = ascii.data() + from;
  const char* last = ascii.data() + ascii.size();
  const auto r = std::from_chars(first, last, v, std::chars_format::general);
  // Blank-only text, trailing characters (even a space) and out-of-range numbers such as "1e999"
  // fail here, leaving value untouched.
  if (r.ec != std::errc{} || r.ptr != last) return false;
  value = v;
  return true;
}

}  // namespace ui
