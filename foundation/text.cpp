// Text encodings, lower-casing, XML escaping, Base64 and wildcard matching.
#include "foundation/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "foundation/color.h"

namespace {

constexpr char16_t replacement = 0xFFFD;

// True for 0x80..0xBF, the bytes whose top two bits are 10.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// cp must be at most 0x10FFFF and no surrogate; utf8_to_utf16 checks this before calling.
void append_code_point(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // 0x1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose low ten bits 0x200 give
    // 0xDE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (cp >> 10));
    out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // No input byte yields more than one unit (four bytes make two), so the string does not grow
  // past this.
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    // Length and the smallest code point each length may encode: anything
    // below it is an overlong form (C0 AF would otherwise spell "/").
    std::size_t length;
    std::uint32_t cp, minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
      // A stray continuation byte, C0/C1 (always overlong) or F5..FF.
      out += replacement;
      ++i;
      continue;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. The end of
    // the text is tested before the byte is read.
    std::size_t k = 1;
    for (; k < length && i + k < n && is_continuation(p[i + k]); ++k)
      cp = (cp << 6) | (p[i + k] & 0x3F);
    if (k < length) {
      if (i + k == n) break;  // cut short by the end of the text: dropped
      // The bytes taken so far are one bad sequence; the byte that broke it
      // starts afresh.
      out += replacement;
      // k is at least 1, so the loop always advances. For E9 followed by "ab" k stays 1: one
      // replacement is written, then "a" and "b" are decoded normally.
      i += k;
      continue;
    }
    // These checks need the complete value. All bytes of a rejected sequence are consumed
    // together, so E0 80 AE (0x2E, below 0x800) gives a single replacement.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      out += replacement;
    else
      append_code_point(out, cp);
    i += length;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  // Only a starting size: a unit such as 0x20AC takes three bytes, so the string may still grow.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t u = text[i];
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600,
      // written as F0 9F 98 80. The extra step of i below skips the low half.
      const std::uint32_t cp = (u - 0xD800) * 0x400 + (text[i + 1] - 0xDC00) + 0x10000;
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
      ++i;
    } else {
      // Lone surrogates end up here too: D83D becomes ED A0 BD. utf8_to_utf16 turns such bytes
      // into U+FFFD, so they do not survive a round trip.
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::u16string widen_string(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  // Without the unsigned cast a signed char 0xE9 would widen to 0xFFE9 instead of 0x00E9.
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  return out;
}

std::string to_lower(std::string_view text, const std::locale& locale) {
  std::string out(text);
  // Maps the copy in place, one byte to one byte, so the length never changes.
  std::use_facet<std::ctype<char>>(locale).tolower(out.data(), out.data() + out.size());
  return out;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        // The cast keeps bytes from 0x80 up out of this branch; as negative chars they would
        // compare below 0x21.
        if (static_cast<unsigned char>(c) < 0x21) {
          // The longest reference here is "&#32;", five characters and the closing zero.
          char ref[8];
          std::snprintf(ref, sizeof ref, "&#%d;", static_cast<unsigned char>(c));
          out += ref;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Works in a single pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
std::string xml_unescape(std::string_view text) {
  static constexpr struct {
    std::string_view entity;
    char value;
  } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '#') {
      const std::size_t semicolon = text.find(';', i + 2);
      if (semicolon == std::string_view::npos) {
        out += '&';
        ++i;
        continue;
      }
      // Only the low eight bits count, so digits accumulate modulo 256 and
      // no run of digits overflows. A reference without digits (a
      // hexadecimal one, never written by xml_escape) yields nothing.
      unsigned value = 0;
      // j stops at the first character that is no digit. "321" runs through 3, 32 and 321, which
      // is masked to 65, "A"; j still at i + 2 means there was no digit.
      std::size_t j = i + 2;
      for (; j < semicolon && text[j] >= '0' && text[j] <= '9'; ++j)
        value = (value * 10 + static_cast<unsigned>(text[j] - '0')) & 0xFF;
      if (j > i + 2) out += static_cast<char>(value);
      i = semicolon + 1;
      continue;
    }
    bool matched = false;
    for (const auto& e : entities) {
      // substr shortens itself at the end of the text, so a cut-off entity such as "&am" simply
      // does not match.
      if (text.substr(i, e.entity.size()) == e.entity) {
        out += e.value;
        i += e.entity.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      out += '&';
      ++i;
    }
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int pending = 0;
  for (const char c : text) {
    if (c == '\0') break;
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;
    // Older bits shift out at the top harmlessly, since only the lowest pending bits are still
    // needed. "YWI" collects 18 bits: after W, 12 are pending and "a" is taken, leaving 4; after
    // I, 10 are pending and "b" is taken, and the last 2 are dropped.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>((bits >> pending) & 0xFF);
    }
  }
  return out;
}

namespace {

// Folds ASCII only, so U+00C9 and U+00E9 stay different.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

std::u16string_view up_to_zero(std::u16string_view s) {
  const auto z = s.find(u'\0');
  return z == std::u16string_view::npos ? s : s.substr(0, z);
}

}  // namespace

bool wildcard_match(std::u16string_view text_in, std::u16string_view pattern_in) {
  const std::u16string_view text = up_to_zero(text_in);
  const std::u16string_view pattern = up_to_zero(pattern_in);
  // Backtracking to the latest "*" only gives the same answers as trying
  // every split, in time bounded by text × pattern rather than exponential
  // in the number of stars.
  std::size_t t = 0, p = 0;
  // star is the index of the latest "*" in the pattern, and star_text is where the text after that
  // star's run is currently tried.
  std::size_t star = std::u16string_view::npos, star_text = 0;
  while (t < text.size()) {
    // The star is tested before the literal comparison, or a "*" in the text would use up the
    // pattern's star as an ordinary character. It starts with an empty run.
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::u16string_view::npos) {
      // The latest star takes one more unit and the rest of the pattern is retried. For "aab"
      // against "*ab" the first try fails at the second "a"; with star_text = 1 the remaining "ab"
      // matches.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // Once the text is used up only stars may remain, as they match an empty run; a leftover "?" or
  // letter fails.
  return p == pattern.size();
}

namespace lib {

color lerp_color(const color& a, const color& b, double t) {
  // t belongs in 0..1: beyond that the result can leave 0..255 and the cast would wrap it. lround
  // takes halves away from zero, so 127.5 becomes 128.
  const auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x * (1.0 - t) + y * t));
  };
  return {mix(a.a, b.a), mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

}  // namespace lib

namespace lib {

namespace {

// A fixed list, so neither the locale nor the sign of char affects it.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Every failure falls through to the single throw at the end, including a bool text other than "0"
// or "1" and a text that is empty after trimming.
template <class T>
T from_string(std::string_view text) {
  text = trimmed(text);
  if constexpr (std::is_same_v<T, bool>) {
    if (text == "0") return false;
    if (text == "1") return true;
  } else {
    T value{};
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and takes no leading "+"; a "-" is accepted for int and double
    // but not for the unsigned types. Comparing ptr with end rejects "12x", and ec rejects 70000
    // for unsigned short.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (!text.empty() && ec == std::errc() && ptr == end) return value;
  }
  throw from_string_failed();
}

// The template is defined only in this source file, so each type that callers elsewhere use needs
// an instantiation here, or the program does not link.
template int from_string<int>(std::string_view);
template unsigned int from_string<unsigned int>(std::string_view);
template unsigned short from_string<unsigned short>(std::string_view);
template bool from_string<bool>(std::string_view);
template double from_string<double>(std::string_view);

}  // namespace lib
