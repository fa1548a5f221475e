// Parsing of layer-set expressions.
#include "commands/layer_set.h"

#include <algorithm>
#include <limits>

namespace vkr {

namespace {

// A tail shorter than the word just compares unequal, so no length check is needed. The cursor may
// equal text.size(), but past it std::string::compare throws std::out_of_range.
bool starts_at(const std::string& text, std::size_t cursor, const char* word) {
  return text.compare(cursor, std::char_traits<char>::length(word), word) == 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional "-" (when allowed) and decimal digits, accumulated in 64 bits; a value that
// does not fit in 32 bits fails. No digits give 0; had_digits tells.
bool read_number(const std::string& text, std::size_t& cursor, bool allow_minus,
                 std::int32_t& value, bool& had_digits) {
  bool negative = false;
  if (allow_minus && cursor < text.size() && text[cursor] == '-') negative = true, ++cursor;
  std::int64_t v = 0;
  had_digits = false;
  while (cursor < text.size() && is_digit(text[cursor])) {
    v = v * 10 + (text[cursor] - '0');
    had_digits = true;
    ++cursor;
    // The limit is one past the positive maximum so that -2147483648 can still be read; the check
    // after the sign refuses 2147483648 itself. Stopping here also keeps v * 10 from overflowing
    // 64 bits, however many digits follow.
    if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
    return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// "(" already read: the number and ")".
bool read_bracketed_number(const std::string& text, std::size_t& cursor, std::int32_t& value) {
  bool digits = false;
  if (!read_number(text, cursor, true, value, digits)) return false;
  if (cursor >= text.size() || text[cursor] != ')') return false;
  ++cursor;
  return true;
}

// Reads terms until one is not followed by ",", so a trailing comma fails in the next
// parse_layer_term. single may be null and is only ever cleared here, so the caller must set it
// first: "1" leaves it true, "1,1" clears it at the second term.
bool parse_terms(const layer_set_source& state, const std::string& text, std::size_t& cursor,
                 std::vector<std::int32_t>& indices, bool* single) {
  for (bool first = true;; first = false) {
    bool single_term = false;
    if (!parse_layer_term(state, text, cursor, indices, single_term)) return false;
    if (single && (!single_term || !first)) *single = false;
    if (cursor >= text.size() || text[cursor] != ',') return true;
    ++cursor;
  }
}

}  // namespace

bool parse_layer_ref(const layer_set_source& state, const std::string& text, std::size_t& cursor,
                     std::int32_t& index) {
  // Reading goes on in a copy, so a failed reference leaves the caller's cursor and index as they
  // were.
  std::size_t at = cursor;
  if (at < text.size() && text[at] == '\'') {
    const std::size_t close = text.find('\'', at + 1);
    if (close == std::string::npos) return false;
    const std::string name = text.substr(at + 1, close - at - 1);
    std::int32_t found = -1;
    // Names may repeat; the search runs from the top and the first match wins.
    for (std::int32_t i = 0, n = state.layer_count(); i < n; ++i)
      if (state.layer_name(i) == name) {
        found = i;
        break;
      }
    if (found < 0) return false;
    at = close + 1;
    std::int64_t result = found;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      const bool minus = text[at] == '-';
      ++at;
      std::int32_t offset = 0;
      bool digits = false;
      // The sign is already consumed, so a second "-" is not accepted. digits is not tested: a
      // bare "+" or "-" after the name means an offset of 0.
      if (!read_number(text, at, false, offset, digits)) return false;
      result += minus ? -std::int64_t{offset} : offset;
      if (result > std::numeric_limits<std::int32_t>::max() ||
          result < std::numeric_limits<std::int32_t>::min())
        return false;
    }
    index = static_cast<std::int32_t>(result);
    cursor = at;
    return true;
  }
  std::int32_t n = 0;
  bool digits = false;
  if (!read_number(text, at, true, n, digits) || !digits || n == 0) return false;
  // With four layers, 2 gives index 1, -1 gives 4 - 1 = 3 and -5 gives -1, which is outside the
  // stack but still accepted.
  const std::int64_t result = n > 0 ? std::int64_t{n} - 1 : std::int64_t{state.layer_count()} + n;
  index = static_cast<std::int32_t>(result);  // in range: n is neither 0 nor past 32 bits
  cursor = at;
  return true;
}

bool parse_layer_term(const layer_set_source& state, const std::string& text, std::size_t& cursor,
                      std::vector<std::int32_t>& indices, bool& single_term) {
  single_term = false;
  const std::int32_t count = state.layer_count();
  if (starts_at(text, cursor, "selection")) {
    cursor += 9;
    const std::vector<std::int32_t> selected = state.selected_layers();
    indices.insert(indices.end(), selected.begin(), selected.end());
    return true;
  }
  // The "-" words have to be tried before parse_layer_ref, which would take the "-" as a number's
  // sign and fail for want of digits.
  if (starts_at(text, cursor, "-selection")) {
    cursor += 10;
    const std::vector<std::int32_t> selected = state.selected_layers();
    indices.insert(indices.end(), selected.rbegin(), selected.rend());
    return true;
  }
  if (starts_at(text, cursor, "id(")) {
    std::size_t at = cursor + 3;
    std::int32_t id = 0;
    if (!read_bracketed_number(text, at, id)) return false;
    for (std::int32_t i = 0; i < count; ++i)
      if (state.layer_id(i) == id) indices.push_back(i);
    single_term = true;
    cursor = at;
    return true;
  }
  const bool down = starts_at(text, cursor, "-group(");
  if (down || starts_at(text, cursor, "group(")) {
    std::size_t at = cursor + (down ? 7 : 6);
    std::int32_t group = 0;
    if (!read_bracketed_number(text, at, group)) return false;
    if (down) {
      for (std::int32_t i = count - 1; i >= 0; --i)
        if (state.layer_group(i) == group) indices.push_back(i);
    } else {
      for (std::int32_t i = 0; i < count; ++i)
        if (state.layer_group(i) == group) indices.push_back(i);
    }
    cursor = at;
    return true;
  }
  std::size_t at = cursor;
  std::int32_t first = 0;
  if (!parse_layer_ref(state, text, at, first)) return false;
  // A lone reference is stored unclamped, so the caller can notice an index outside the stack.
  if (!starts_at(text, at, "..")) {
    indices.push_back(first);
    single_term = true;
    cursor = at;
    return true;
  }
  at += 2;
  std::int32_t last = 0;
  if (!parse_layer_ref(state, text, at, last)) return false;
  // Range ends are clamped instead: "1..9" on four layers runs from 0 to 3. With no layers, min
  // gives -1 and max lifts it to 0, so a range still yields the index 0.
  auto clamp = [count](std::int32_t v) { return std::max(0, std::min(v, count - 1)); };
  first = clamp(first);
  last = clamp(last);
  const std::int32_t step = last >= first ? 1 : -1;
  for (std::int32_t i = first;; i += step) {
    indices.push_back(i);
    if (i == last) break;
  }
  cursor = at;
  return true;
}

bool parse_layer_set_list(const layer_set_source& state, const std::string& text,
                          std::size_t& cursor, std::vector<std::int32_t>& indices, bool& single) {
  indices.clear();
  std::size_t at = cursor;
  // A leading "!" starts from the whole stack and is left unread, so the test below consumes it as
  // the exclusion mark. single is not written on this path; parse_layer_set has set it to false
  // beforehand.
  if (at < text.size() && text[at] == '!') {
    for (std::int32_t i = 0, n = state.layer_count(); i < n; ++i) indices.push_back(i);
  } else {
    single = true;
    if (!parse_terms(state, text, at, indices, &single)) return false;
  }
  if (at < text.size() && text[at] == '!') {
    ++at;
    std::vector<std::int32_t> excluded;
    if (!parse_terms(state, text, at, excluded, nullptr)) return false;
    // binary_search needs the excluded indices sorted. indices itself is never sorted, so the
    // survivors keep the order of their terms, and every duplicate of an excluded index goes.
    std::sort(excluded.begin(), excluded.end());
    std::erase_if(indices, [&](std::int32_t i) {
      return std::binary_search(excluded.begin(), excluded.end(), i);
    });
  }
  cursor = at;
  return true;
}

bool parse_layer_set(const std::string& text, const layer_set_source& state,
                     std::vector<std::int32_t>& indices, bool& single) {
  single = false;
  std::size_t cursor = 0;
  // Text left over after a valid expression makes the whole parse fail, which is how "1 " and
  // "selectionx" are refused.
  return parse_layer_set_list(state, text, cursor, indices, single) && cursor == text.size();
}

}  // namespace vkr
