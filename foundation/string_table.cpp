// The process-wide string table and its "messages.txt" reader.
#include "foundation/string_table.h"

#include <functional>
#include <map>

#include "foundation/file_stream.h"
#include "foundation/io_exception.h"
#include "foundation/text.h"

namespace {

using string_map = std::map<std::string, std::u16string, std::less<>>;

// Built on the first call, so the table can be used from static initialisers in other files too.
string_map& strings() {
  static string_map table;
  return table;
}

// Spelled-out ranges do not depend on the locale and accept negative char values, which isalpha
// does not.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void parse_messages(std::string_view text, string_map& out) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line feed the rest is consumed: npos + 1 would wrap to 0, remove nothing and loop
    // forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || !is_ascii_letter(line.front())) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    out.insert_or_assign(std::string(line.substr(0, equals)),
                         utf8_to_utf16(line.substr(equals + 1)));
  }
}

}  // namespace

void load_string_table(const std::string& path) {
  std::string text;
  try {
    io::file in(path, "rb");
    char block[65536];
    // A read that throws io::exception after some blocks also ends in the return below, so a
    // partly read text is not parsed.
    for (std::int64_t n; (n = in.read(block, sizeof block)) > 0;)
      text.append(block, static_cast<std::size_t>(n));
  } catch (const io::exception&) {
    // A missing or unreadable file leaves the table as it was.
    return;
  }
  string_map entries;
  parse_messages(text, entries);
  for (auto& [key, value] : entries) strings().insert_or_assign(key, std::move(value));
}

std::u16string translate(std::string_view key) {
  const string_map& table = strings();
  // The map's std::less<> compares with a string_view directly, so a lookup builds no std::string.
  const auto it = table.find(key);
  return it == table.end() ? widen_string(key) : it->second;
}
