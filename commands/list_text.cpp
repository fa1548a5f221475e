// Splitting and joining list text.
#include "commands/list_text.h"

#include <algorithm>

namespace vkr {

bool parse_brace_list(std::string_view text, std::vector<std::string>& items) {
  items.clear();
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    if (text[pos] == '{') {
      std::size_t depth = 1;
      std::size_t i = pos + 1;
      bool closed = false;
      while (i < n) {
        // Both characters are skipped, so the inner "{" is counted once. In "{a,{b,c},d}" the
        // depth goes to 2 at ",{", back to 1 at the "}" before ",", and to 0 at the last one,
        // giving the item "a,{b,c},d".
        if (text[i] == ',' && i + 1 < n && text[i + 1] == '{') {
          ++depth;
          i += 2;
        } else if (text[i] == '}' && (i + 1 == n || text[i + 1] == ',')) {
          if (--depth == 0) {
            closed = true;
            break;
          }
          ++i;
        } else {
          ++i;
        }
      }
      if (!closed) {
        // pos still stands on the opening "{", so that brace stays in the item.
        items.emplace_back(text.substr(pos));
        return true;
      }
      items.emplace_back(text.substr(pos + 1, i - pos - 1));
      pos = i + 1;
    } else {
      // With no further comma, find gives npos and min turns it into n, so the last item runs to
      // the end and the loop stops.
      const std::size_t comma = std::min(text.find(',', pos), n);
      items.emplace_back(text.substr(pos, comma - pos));
      pos = comma;
    }
    if (pos >= n) break;
    // At a ",": one at the very end leaves an empty last item.
    ++pos;
    if (pos == n) items.emplace_back();
  }
  return true;
}

std::string quote_list_item(std::string_view item) {
  if (item.empty()) return "{}";
  if (item.find(',') != std::string_view::npos) return "{" + std::string(item) + "}";
  return std::string(item);
}

std::string format_list(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ',';
    text += quote_list_item(items[i]);
  }
  return text;
}

}  // namespace vkr
