// Command-line splitter and joiner: double quotes group, backslashes are literal unless
// they stand before a double quote.
#include "foundation/command_line.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::vector<std::string> split_command_line(const char* text) {
  std::vector<std::string> args;
  if (!text) return args;
  const char* p = text;
  while (*p && is_space(*p)) ++p;
  if (!*p) return args;

  std::string arg;
  bool quoted = false;
  std::size_t backslashes = 0;
  for (; *p; ++p) {
    const char c = *p;
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      arg.append(backslashes / 2, '\\');
      if (backslashes % 2 == 0)
        quoted = !quoted;
      else
        arg.push_back('"');
      backslashes = 0;
      continue;
    }
    arg.append(backslashes, '\\');
    backslashes = 0;
    if (!is_space(c) || quoted) {
      arg.push_back(c);
      continue;
    }
    args.push_back(std::move(arg));
    arg.clear();
    while (p[1] && is_space(p[1])) ++p;
  }
  arg.append(backslashes, '\\');
  if (!arg.empty() || quoted) args.push_back(std::move(arg));
  return args;
}

std::string join_command_line(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i > 0) line.push_back(' ');
    bool quote = arg.empty();
    for (const char c : arg)
      if (is_space(c) || c == '"') quote = true;
    if (!quote) {
      // Backslashes before white space or the end stay literal.
      line += arg;
      continue;
    }
    line.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, and one more makes the quote literal.
      if (c == '"') backslashes = backslashes * 2 + 1;
      line.append(backslashes, '\\');
      backslashes = 0;
      line.push_back(c);
    }
    // The closing quote must not be taken as a literal one.
    line.append(backslashes * 2, '\\');
    line.push_back('"');
  }
  // A quoted empty argument at the very end splits to nothing; the white space after it
  // ends it as an argument.
  if (!args.empty() && args.back().empty()) line.push_back(' ');
  return line;
}
