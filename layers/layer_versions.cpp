// The versions beside a layer's source, and switching between them.
#include <algorithm>

#include "foundation/file_utils.h"
#include "foundation/path.h"
#include "layers/layer_paths.h"
#include "layers/track_info.h"

namespace {

// Version parts of the listed names, in ascending byte order of the whole names.
std::vector<std::string> version_parts(std::vector<std::string> names, bool of_stems) {
  // The order comes from the whole names as bytes, not from the numbers in them: v10 would sort
  // before v9, while zero-padded v002 and v010 come out in numeric order.
  std::sort(names.begin(), names.end());
  std::vector<std::string> parts;
  for (const std::string& name : names) {
    std::string prefix, token, suffix;
    // A file is split without its extension, so shot_v009_alt.wav gives the part v009_alt. Names
    // without a token are dropped.
    if (split_version_token(of_stems ? path_stem(name) : name, prefix, token, suffix))
      parts.push_back(token + suffix);
  }
  return parts;
}

}  // namespace

// Climbs from the path's folder towards the root and takes the first folder with a version token,
// so the innermost one wins. The file's own name is tried only when no folder has one.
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

void track_info::switch_version(const std::string& part) {
  if (part == version) return;
  if (kind == st_sequence) {
    // The files keep their numbers and order: the new folder is not listed.
    const std::string old_part = folder_version_pattern(path, part);
    if (!old_part.empty()) {
      for (std::string& file : file_names) replace_version(file, old_part, part);
      replace_version(pattern, old_part, part);
    }
  } else {
    std::string dir = path_directory(path);
    std::string file = path_filename(path);
    // Taken before the path changes: a name that merely repeats the file name follows the new
    // version, while a different one is kept.
    const bool named = name == file;
    // The call rewrites dir in place and returns the part it replaced, which is then replaced in
    // the file name too.
    const std::string old_part = folder_version_pattern(dir, part);
    if (!old_part.empty()) {
      replace_version(file, old_part, part);
      path = dir + file;
      if (named) name = file;
      reopen();
    } else if (!file_version_pattern(path, part).empty()) {
      if (named) name = path_filename(path);
      reopen();
    }
  }
  version = part;
  release_images();
  reset_direct_frame();
  // Unknown states make the next lookup ask the cache about the new version's files.
  std::fill(frame_states.begin(), frame_states.end(), fs_unknown);
}

// Steps forward and wraps from the last entry to the first. With one entry that is already shown,
// switch_version returns at once.
void track_info::next_version() {
  if (versions.empty()) return;
  const auto at = std::find(versions.begin(), versions.end(), version);
  if (at != versions.end() && at + 1 != versions.end())
    switch_version(*(at + 1));
  else
    switch_version(versions.front());
}

void track_info::previous_version() {
  if (versions.empty()) return;
  const auto at = std::find(versions.begin(), versions.end(), version);
  if (at != versions.end() && at != versions.begin())
    switch_version(*(at - 1));
  else
    switch_version(versions.back());
}
