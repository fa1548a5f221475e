// Text encodings (UTF-8 narrow strings, UTF-16 wide strings), lower-casing,
// XML escaping, Base64 decoding and wildcard matching. No function keeps
// state; none throws except for lack of memory.
#pragma once

#include <exception>
#include <locale>
#include <string>
#include <string_view>

// UTF-8 to UTF-16. Malformed input (a stray continuation byte, a lead byte
// without its continuation bytes, an overlong form, an encoded surrogate, a
// code point above U+10FFFF) becomes U+FFFD one bad sequence at a time, so no
// bytes can decode to a character they do not spell (such as "/" or ".").
// A sequence cut short by the end of the text is dropped.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 to UTF-8; a surrogate pair becomes four bytes, every other unit
// (a lone surrogate included) one to three bytes. Nothing is rejected.
std::string utf16_to_utf8(std::u16string_view text);

// One code unit per byte (Latin-1), for ASCII texts such as modes and numbers.
std::u16string widen_string(std::string_view text);

// Every byte mapped by the locale's lower-case mapping; with the default
// ("C") locale exactly "A" to "Z" change and UTF-8 sequences stay.
std::string to_lower(std::string_view text, const std::locale& locale = std::locale());

// Quote, ampersand, apostrophe, "<" and ">" as entities; every byte below
// 0x21 (space included) as a numeric reference "&#N;"; other bytes copied.
std::string xml_escape(std::string_view text);

// The inverse of xml_escape: the five entities and decimal numeric references
// (their low eight bits as one byte); any other "&" is copied unchanged.
std::string xml_unescape(std::string_view text);

// Decodes standard Base64 up to the first zero byte; characters outside the
// alphabet ("=", white space) are skipped and incomplete bytes dropped.
std::string base64_decode(std::string_view text);

// Whether the pattern ("?" one character, "*" any run) matches the whole text,
// ASCII letters compared without regard to case. Both end at a zero unit.
bool wildcard_match(std::u16string_view text, std::u16string_view pattern);

namespace lib {

// Thrown by the text-to-value conversions when a text does not convert.
class from_string_failed : public std::exception {
 public:
  const char* what() const noexcept override { return "from_string_failed"; }
};

// The value of a decimal text: int, unsigned int, unsigned short, double, or bool
// as exactly "0" or "1". White space may stand before and after the value, which
// must use all the rest; a sign, out-of-range value or stray character throws
// from_string_failed. Doubles also take "inf" and "nan": the callers that store
// them decide whether such a value is allowed.
template <class T>
T from_string(std::string_view text);

}  // namespace lib
