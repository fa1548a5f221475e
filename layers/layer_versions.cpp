// The versions beside a layer's source, and switching between them.
#include <algorithm>

#include "foundation/file_utils.h"
#include "foundation/path.h"
#include "layers/layer_paths.h"
#include "layers/track_info.h"

namespace {

// Version parts of the listed names, in ascending byte order of the whole names.
std::vector<std::string> version_parts(std::vector<std::string> names, bool of_stems) {
  std::sort(names.begin(), names.end());
  std::vector<std::string> parts;
  for (const std::string& name : names) {
    std::string prefix, token, suffix;
    if (split_version_token(of_stems ? path_stem(name) : name, prefix, token, suffix))
      parts.push_back(token + suffix);
  }
  return parts;
}

}  // namespace

void track_info::scan_versions() {
  std::string p = path_directory(path);
  for (;;) {
    p = path_strip_separator(p);
    if (p.empty()) break;
    const std::string parent = path_directory(p);
    const std::string component = path_filename(p);
    if (parent == p) break;
    std::string prefix, token, suffix;
    if (split_version_token(component, prefix, token, suffix)) {
      std::vector<std::string> folders;
      list_directory(parent, prefix + "*", nullptr, &folders);
      versions = version_parts(std::move(folders), false);
      version = token + suffix;
      return;
    }
    p = parent;
  }
  if (kind == st_sequence) return;
  const std::string stem = path_stem(path);
  std::string prefix, token, suffix;
  if (!split_version_token(stem, prefix, token, suffix)) return;
  std::vector<std::string> files;
  list_directory(path_directory(path), prefix + "*" + path_extension(path), &files, nullptr);
  versions = version_parts(std::move(files), true);
  version = token + suffix;
}
