// Placeholder expansion and the per-type formatters of the message formatter.
#include "foundation/format.h"

#include <locale>
#include <sstream>

namespace lib {
namespace {

template <class Char>
std::basic_string<Char> widen(std::string_view s) {
  return std::basic_string<Char>(s.begin(), s.end());  // ASCII text of numbers
}

// Options are ASCII; any other unit stops the option reader like an unknown letter.
template <class Char>
std::string narrow_option(std::basic_string_view<Char> option) {
  std::string out;
  for (Char c : option) {
    const auto u = static_cast<std::uint32_t>(c);
    // A plain cast would keep only the low byte, so U+0130 would become '0' and be read as a fill
    // flag.
    out.push_back(u < 0x80 ? static_cast<char>(u) : '\x01');
  }
  return out;
}

// The classic locale fixes the decimal point as '.' and adds no digit grouping, whatever the
// global locale is. A new stream for each value keeps one placeholder's flags from reaching the
// next.
std::ostringstream fresh_stream() {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  return os;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Does for strings what the stream does for numbers, reading width, fill and alignment from it.
// Width counts Char units, and longer text is returned uncut. With width 6 and the left flag,
// "abc" gets three fill characters after it; without the flag they go in front.
template <class Char>
std::basic_string<Char> pad(std::basic_string<Char> text, const std::ostream& stream) {
  const auto width = static_cast<std::size_t>(stream.width() > 0 ? stream.width() : 0);
  if (text.size() >= width) return text;
  const std::basic_string<Char> fill(width - text.size(), static_cast<Char>(stream.fill()));
  return (stream.flags() & std::ios_base::left) ? text + fill : fill + text;
}

// Copies text up to each opening brace, then appends the answer of the map. Answers go straight to
// the output and are not scanned again, so braces inside an argument's text are left alone.
template <class Char>
std::basic_string<Char> expand(std::basic_string_view<Char> text,
                               const abstract_argument_map<Char>& map) {
  std::basic_string<Char> out;
  std::size_t cursor = 0;
  for (;;) {
    const auto open = text.find(Char('{'), cursor);
    // Only an opening brace is looked for, so a lone '}' counts as ordinary text.
    if (open == text.npos) {
      out.append(text.substr(cursor));
      return out;
    }
    out.append(text.substr(cursor, open - cursor));
    if (open + 1 < text.size() && text[open + 1] == Char('{')) {
      // A doubled brace stays doubled.
      out.append(text.substr(open, 2));
      // Steps over both braces, so in "{{1}" the remaining "1}" is plain text, while "{{{1}" still
      // expands its last part.
      cursor = open + 2;
      continue;
    }
    // The first closing brace ends the placeholder even if another one opens before it: "{1 {2}"
    // asks for the name "1 {2".
    const auto close = text.find(Char('}'), open + 1);
    // Without a closing brace the rest of the text cannot be split, so it is quoted whole in the
    // error and the expansion ends.
    if (close == text.npos) {
      out.append(parse_error_text(text.substr(open)));
      return out;
    }
    const auto inner = text.substr(open + 1, close - open - 1);
    const auto colon = inner.find(Char(':'));
    // Only the first colon separates, and without one the whole inner text is the name.
    const auto name = inner.substr(0, colon);
    const auto option =
        colon == inner.npos ? std::basic_string_view<Char>() : inner.substr(colon + 1);
    out.append(map.get(name, option));
    cursor = close + 1;
  }
}

// The head and tail are ASCII, but the body stays in its own units, so quoted text keeps its
// characters.
template <class Char>
std::basic_string<Char> error_text(const char* head, std::basic_string_view<Char> body,
                                   const char* tail) {
  std::basic_string<Char> out = widen<Char>(head);
  out.append(body);
  out.append(widen<Char>(tail));
  return out;
}

}  // namespace

// Reads the parts once, in the fixed order '-', '+', '#', '0', width, precision, letter; each may
// be absent. Out of order, the rest is lost: in "+-5" the '-' arrives where a letter is expected,
// so the width 5 is not read. Flags are only added, which is why the stream has to be fresh.
void apply_format_option(std::ostream& stream, std::string_view option) {
  std::size_t i = 0;
  auto at = [&](char c) { return i < option.size() && option[i] == c; };
  bool alternate = false;
  if (at('-')) {
    stream.setf(std::ios_base::left, std::ios_base::adjustfield);
    ++i;
  }
  if (at('+')) {
    stream.setf(std::ios_base::showpos);
    ++i;
  }
  if (at('#')) {
    // Only remembered here, because the letter decides whether it means a base prefix or a forced
    // decimal point. Without a letter it has no effect.
    alternate = true;
    ++i;
  }
  // Must come before the width, so that "05" means fill '0' and width 5. The fill goes in front of
  // the sign, so -5 becomes "000-5".
  if (at('0')) {
    stream.fill('0');
    ++i;
  }
  if (i < option.size() && is_digit(option[i])) {
    long width = 0;
    while (i < option.size() && is_digit(option[i])) {
      // Digits past the bound are still consumed, so the precision and letter after them are read
      // correctly. The width cannot exceed 999999.
      if (width < 100000) width = width * 10 + (option[i] - '0');  // bound absurd widths
      ++i;
    }
    stream.width(width);
  }
  if (at('.')) {
    ++i;
    // A '.' without digits leaves the stream's default precision of 6.
    if (i < option.size() && is_digit(option[i])) {
      long precision = 0;
      while (i < option.size() && is_digit(option[i])) {
        if (precision < 1000) precision = precision * 10 + (option[i] - '0');
        ++i;
      }
      stream.precision(precision);
    }
  }
  if (i >= option.size()) return;
  // The letters set stream modes and do not convert the value, so 'f' changes nothing for an
  // integer. Characters after the letter are ignored.
  switch (option[i]) {
    case 'd':
    case 'i':
      stream.setf(std::ios_base::dec, std::ios_base::basefield);
      break;
    case 'X':
      stream.setf(std::ios_base::uppercase);
      [[fallthrough]];
    case 'x':
      stream.setf(std::ios_base::hex, std::ios_base::basefield);
      if (alternate) stream.setf(std::ios_base::showbase);
      break;
    case 'o':
      stream.setf(std::ios_base::oct, std::ios_base::basefield);
      if (alternate) stream.setf(std::ios_base::showbase);
      break;
    case 'E':
      stream.setf(std::ios_base::uppercase);
      [[fallthrough]];
    case 'e':
      stream.setf(std::ios_base::scientific, std::ios_base::floatfield);
      if (alternate) stream.setf(std::ios_base::showpoint);
      break;
    case 'f':
      stream.setf(std::ios_base::fixed, std::ios_base::floatfield);
      if (alternate) stream.setf(std::ios_base::showpoint);
      break;
    default:
      break;
  }
}

void apply_format_option(std::ostream& stream, std::u16string_view option) {
  apply_format_option(stream, narrow_option(option));
}

template <class T, class Char>
std::basic_string<Char> formatter<T, Char>::format(const void* value,
                                                   std::basic_string_view<Char> option) const {
  auto os = fresh_stream();
  apply_format_option(os, narrow_option(option));
  // The cast is valid only if the map pairs the pointer with the formatter of the value's own
  // type.
  const T& v = *static_cast<const T*>(value);
  // Strings do not pass through the char stream, so only width, fill and alignment affect them.
  if constexpr (std::is_same_v<T, std::basic_string<Char>>) {
    return pad<Char>(v, os);
  } else {
    if constexpr (std::is_same_v<T, std::uint8_t>)
      os << static_cast<unsigned>(v);  // a number, never a character
    else
      os << v;
    return widen<Char>(os.str());
  }
}

// Accepts names made of digits only, so "+1" and " 1" are reported missing, while "01" means 1.
template <class Char>
std::basic_string<Char> indexed_argument_map<Char>::get(std::basic_string_view<Char> name,
                                                        std::basic_string_view<Char> option) const {
  std::int64_t index = 0;
  bool digits_only = !name.empty();
  for (Char c : name) {
    if (c < Char('0') || c > Char('9')) {
      digits_only = false;
      break;
    }
    // With five arguments, "123" stops at 12: already out of range, and no number of further
    // digits can overflow it.
    if (index <= count_) index = index * 10 + (c - Char('0'));  // stop growing past the range
  }
  // Also protects the entries pointer, which is null when the count is 0, since no index passes
  // then.
  if (!digits_only || index < 1 || index > count_) return missing_argument_text(name);
  const entry& e = entries_[index - 1];
  return e.formatter->format(e.value, option);
}

std::string parse_error_text(std::string_view rest) {
  return error_text<char>("[error: parse error at '", rest, "']");
}
std::u16string parse_error_text(std::u16string_view rest) {
  return error_text<char16_t>("[error: parse error at '", rest, "']");
}
std::string missing_argument_text(std::string_view name) {
  return error_text<char>("[error: argument '", name, "' missing]");
}
std::u16string missing_argument_text(std::u16string_view name) {
  return error_text<char16_t>("[error: argument '", name, "' missing]");
}

std::string expand_placeholders(std::string_view text, const abstract_argument_map<char>& map) {
  return expand(text, map);
}
std::u16string expand_placeholders(std::u16string_view text,
                                   const abstract_argument_map<char16_t>& map) {
  return expand(text, map);
}

// The member definitions are in this file, so other files can link only the types listed here. A
// new value type needs its line here and an extern line in the header.
template class indexed_argument_map<char>;
template class indexed_argument_map<char16_t>;
template class formatter<std::u16string, char16_t>;
template class formatter<std::int32_t, char16_t>;
template class formatter<double, char16_t>;
template class formatter<std::uint8_t, char16_t>;
template class formatter<std::uint32_t, char16_t>;
template class formatter<std::string, char>;
template class formatter<std::int32_t, char>;
template class formatter<double, char>;
template class formatter<std::uint8_t, char>;
template class formatter<std::uint32_t, char>;

}  // namespace lib
