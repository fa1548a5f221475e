// The password file, the Basic credentials of a request and their check.
#include "shell/http/http_auth.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/files.h"
#include "shell/http/md5.h"

namespace vkr::http {

namespace {

// The range from tab to carriage return takes in line feed, vertical tab and form feed too,
// whatever the locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next white-space separated word of text from at, or an empty view.
std::string_view next_word(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_space(text[at])) ++at;
  // At the end of the text this equals text.size(), for which substr still gives an empty view
  // instead of throwing. The position stays just past the word, so repeated calls walk the line.
  const std::size_t start = at;
  while (at < text.size() && !is_space(text[at])) ++at;
  return text.substr(start, at - start);
}

// Six-bit value of a character: 'A' is 0, 'a' 26, '0' 52. Anything else, '=' included, gives -1,
// which decode_base64 skips.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Appends to text, which may hold part of the file when a read error makes this return false.
bool read_whole_file(const std::string& path, std::string& text) {
  // Only a regular file: opening a FIFO would hold up the thread that starts the server.
  platform::file_status status;
  if (platform::stat_path(path, status) != 0 || !status.is_regular) return false;
  std::FILE* file = platform::open_stream(path, "rb");
  if (file == nullptr) return false;
  char buffer[8192];
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, n);
    // A short read means either the end or an error, and only ferror tells them apart. A file of
    // exactly 8192 bytes takes a second read, of 0 bytes.
    if (n < sizeof buffer) {
      ok = std::ferror(file) == 0;
      break;
    }
  }
  std::fclose(file);
  return ok;
}

// Users already named on standard error, so that each restart does not repeat them.
void report_hash_like(const std::vector<std::string>& users) {
  static std::mutex lock;
  static std::set<std::string> reported;
  // The set is shared by the whole process, so looking up and inserting happen under one lock.
  std::lock_guard<std::mutex> hold(lock);
  for (const std::string& user : users) {
    if (!reported.insert(user).second) continue;
    std::fprintf(stderr,
                 "\".htpasswd\": the stored value of user \"%s\" looks like a password hash of "
                 "another program; it is compared as a plain password\n",
                 user.c_str());
  }
}

}  // namespace

// substr stops at the end of a short value, which then just compares unequal.
bool looks_like_password_hash(std::string_view stored) {
  static constexpr std::string_view prefixes[] = {"$apr1$", "$1$",    "$2a$",  "$2b$",   "$2y$",
                                                  "$5$",    "$6$",    "$y$",   "$7$",    "$gy$",
                                                  "{SHA}",  "{SSHA}", "{MD5}", "{CRYPT}"};
  for (const std::string_view p : prefixes)
    if (stored.substr(0, p.size()) == p) return true;
  return false;
}

user_table parse_htpasswd(std::string_view text, std::vector<std::string>* hash_like) {
  user_table users;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // For a last line without a line feed this is one past the size, which ends the loop.
    at = end + 1;
    // Text mode: a carriage return before the line feed is not part of the line.
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string user(line.substr(0, colon));
    // Only the first ':' splits: "dave::0123" stores ":0123", whose leading ':' makes
    // check_credentials take the rest as a digest.
    const std::string_view stored = line.substr(colon + 1);
    users[user] = std::string(stored);
  }
  // Checked once the table is complete, so a value replaced by a later line is not reported.
  if (hash_like != nullptr) {
    hash_like->clear();
    for (const auto& [user, stored] : users)
      if (looks_like_password_hash(stored)) hash_like->push_back(user);
  }
  return users;
}

// The table is built anew and never changed after its return, so a thread still holding an earlier
// one can go on reading it.
std::shared_ptr<const user_table> load_htpasswd(const std::string& folder) {
  auto users = std::make_shared<user_table>();
  if (folder.empty()) return users;
  std::string path = folder;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path += ".htpasswd";
  std::string text;
  if (!read_whole_file(path, text)) return users;
  std::vector<std::string> hash_like;
  *users = parse_htpasswd(text, &hash_like);
  report_hash_like(hash_like);
  return users;
}

bool parse_authorization(std::string_view line, std::string& user, std::string& password) {
  std::size_t at = 0;
  if (next_word(line, at) != "Authorization:") return false;
  if (next_word(line, at) != "Basic") return false;
  const std::string_view encoded = next_word(line, at);
  if (encoded.empty()) return false;
  const std::string decoded = decode_base64(encoded);
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  // Assigned only after every check has passed, which keeps the caller's strings untouched on
  // failure.
  user = decoded.substr(0, colon);
  password = decoded.substr(colon + 1);
  return true;
}

bool check_credentials(const user_table& users, const std::string& user,
                       const std::string& password) {
  if (users.empty()) return true;
  const auto it = users.find(user);
  if (it == users.end()) return false;
  const std::string& stored = it->second;
  // A plain password therefore cannot begin with ':'. The user name is part of the hashed text, so
  // a digest copied to another user does not match.
  if (!stored.empty() && stored[0] == ':')
    return equal_constant_time(std::string_view(stored).substr(1), md5_hex(user + "::" + password));
  return equal_constant_time(stored, password);
}

std::string decode_base64(std::string_view text) {
  std::string bytes;
  // Three bytes for each full group of four characters, and at most two for the rest.
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = base64_value(c);
    if (v < 0) continue;
    // Four characters fill 24 bits: "YWJj" has the values 24, 22, 9 and 35, which make 0x616263,
    // or "abc".
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      bytes += static_cast<char>(bits >> 16 & 0xff);
      bytes += static_cast<char>(bits >> 8 & 0xff);
      bytes += static_cast<char>(bits & 0xff);
      bits = 0;
      count = 0;
    }
  }
  // Two or three left-over characters carry one or two bytes; a single one carries none.
  if (count == 2) {
    // Twelve bits hold one byte and four spare bits: "YQ" gives 1552, and 1552 >> 4 is 97, 'a'.
    bytes += static_cast<char>(bits >> 4 & 0xff);
  } else if (count == 3) {
    // Eighteen bits hold two bytes and two spare bits, which are dropped.
    bytes += static_cast<char>(bits >> 10 & 0xff);
    bytes += static_cast<char>(bits >> 2 & 0xff);
  }
  return bytes;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // Every byte is looked at, the shorter text padded with zeros; the lengths count too.
  volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    // Differences accumulate with no early exit, so the position of a mismatch does not change the
    // number of steps. "ab" and "ab" plus a zero byte differ only through the starting value of 1.
    difference = difference | (x ^ y);
  }
  return difference == 0;
}

}  // namespace vkr::http
