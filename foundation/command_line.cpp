// Command-line splitter: double quotes group, backslashes are literal unless they
// stand before a double quote.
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
