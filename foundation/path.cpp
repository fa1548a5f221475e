// Path utilities splitting on both "/" and "\".
#include "foundation/path.h"

#include <vector>

#include "platform/files.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string path_with_separator(std::string_view path, char separator) {
  std::string out(path);
  // An existing separator of either kind is kept, so "a/" with a backslash requested stays "a/".
  if (out.empty() || !is_separator(out.back())) out += separator;
  return out;
}

std::string path_add_backslash(std::string_view path) { return path_with_separator(path, '\\'); }

// Only one separator goes: "a//" becomes "a/", and "/" becomes empty.
std::string path_strip_separator(std::string_view path) {
  std::string out(path);
  if (!out.empty() && is_separator(out.back())) out.pop_back();
  return out;
}

std::string path_to_backslashes(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string path_full(std::string_view path) {
  std::string base;
  // A path with a leading separator needs no current folder; base then stays empty and adds no
  // segments.
  const bool absolute = !path.empty() && is_separator(path.front());
  if (!absolute && vkr::platform::current_folder(base) != 0) return std::string(path);
  std::vector<std::string_view> segments;
  // Splits text into the shared segment list, dropping empty and "." pieces. The list holds views
  // into base and path, so neither may change until out is built.
  const auto take = [&segments](std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = start;
      while (end < text.size() && !is_separator(text[end])) ++end;
      const std::string_view s = text.substr(start, end - start);
      if (s == "..") {
        // With nothing left to remove, ".." has no effect, so "/../a" becomes "/a".
        if (!segments.empty()) segments.pop_back();
      } else if (!s.empty() && s != ".") {
        segments.push_back(s);
      }
      start = end + 1;
    }
  };
  // The base must go first so that ".." in the path can remove its folders: "/home/u" with "../x"
  // gives "/home/x".
  take(base);
  take(path);
  std::string out;
  for (const auto s : segments) {
    out += '/';
    out += s;
  }
  // The root already ends in a separator, so the size test below keeps it from becoming "//".
  if (out.empty()) out = "/";
  // A trailing separator names a folder; keep it.
  if (!path.empty() && is_separator(path.back()) && out.size() > 1) out += '/';
  return out;
}

// The result points into the caller's text and lives only as long as that does. "a/b" gives "a/",
// "C:x" gives "C:", and "x" gives an empty view.
std::string_view path_directory_view(std::string_view path) {
  const std::size_t last = path.find_last_of("/\\");
  if (last != std::string_view::npos) return path.substr(0, last + 1);
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return path.substr(0, 2);
  return path.substr(0, 0);
}

// Directory and name joined give back the path exactly. The path is read again after directory is
// assigned, so it must not view that string's storage.
void path_split_dir(std::string_view path, std::string& directory, std::string& name) {
  const std::string_view dir = path_directory_view(path);
  directory.assign(dir);
  name.assign(path.substr(dir.size()));
}

void path_split_ext(std::string_view name, std::string& stem, std::string& extension) {
  const std::size_t dot = name.rfind('.');
  // "a.tar.gz" splits into "a.tar" and ".gz", while ".profile" stays whole. The name ".." needs
  // its own test because its last dot is at index 1.
  if (dot == std::string_view::npos || dot == 0 || name == "..") {
    stem.assign(name);
    extension.clear();
  } else {
    stem.assign(name.substr(0, dot));
    extension.assign(name.substr(dot));
  }
}

// Splitting off the directory first keeps a dot in a folder name from being taken for an
// extension: "a.b/c" has stem "c" and no extension.
void path_split(std::string_view path, std::string& directory, std::string& stem,
                std::string& extension) {
  std::string name;
  path_split_dir(path, directory, name);
  path_split_ext(name, stem, extension);
}

std::string path_directory(std::string_view path) {
  std::string directory, name;
  path_split_dir(path, directory, name);
  return directory;
}

std::string path_filename(std::string_view path) {
  std::string directory, name;
  path_split_dir(path, directory, name);
  return name;
}

std::string path_stem(std::string_view path) {
  std::string directory, stem, extension;
  path_split(path, directory, stem, extension);
  return stem;
}

std::string path_extension(std::string_view path) {
  std::string directory, stem, extension;
  path_split(path, directory, stem, extension);
  return extension;
}
