// Version tokens and relocation of layer sources.
#include "layers/layer_paths.h"

#include <strings.h>

#include "formats/format.h"
#include "foundation/file_utils.h"
#include "foundation/path.h"
#include "layers/track_info.h"

namespace {

// Finds version tokens in names, swaps them in paths and looks for moved sources on disk.
// token_end_at holds the token rule, and split_version_token tries it at each position; the
// version functions build on that split. The relocation functions instead ask the file system and
// assign the path only once a candidate is found. Paths are edited in place, and folder arguments
// are joined without adding a separator, so they must already end in one.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the token starting at i ends (one past its digits), or 0 when none starts there.
std::size_t token_end_at(const std::string& text, std::size_t i) {
  // Returning 0 for "no token" is unambiguous, because a real end is at least 2, one letter and
  // one digit.
  if (i > 0 && text[i - 1] != '_') return 0;
  if (text[i] != 'v' && text[i] != 'V') return 0;
  std::size_t j = i + 1;
  while (j < text.size() && is_digit(text[j])) ++j;
  if (j == i + 1) return 0;
  // Refuses digits that run into other text, as in "v3b".
  if (j < text.size() && text[j] != '_') return 0;
  return j;
}

}  // namespace

bool split_version_token(const std::string& text, std::string& prefix, std::string& token,
                         std::string& suffix) {
  // In "v2x_v7" position 0 fails at the "x" and position 4 succeeds, giving "v2x_", "v7" and an
  // empty suffix. The outputs are written only on success.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t end = token_end_at(text, i);
    if (end == 0) continue;
    prefix = text.substr(0, i);
    token = text.substr(i, end - i);
    suffix = text.substr(end);
    return true;
  }
  return false;
}

bool version_token_of(const std::string& name, std::string& token) {
  std::string prefix, suffix;
  return split_version_token(name, prefix, token, suffix);
}

void replace_version(std::string& path, const std::string& old_part, const std::string& new_part) {
  // An empty string is found at position 0 of any path, which would insert new_part at the front.
  if (!old_part.empty()) {
    const std::size_t at = path.find(old_part);
    if (at != std::string::npos) {
      path.replace(at, old_part.size(), new_part);
      return;
    }
  }
  // Only the tokens are swapped here, so the path keeps its own suffix: "v003_final" with a change
  // from "v003_comp" to "v004_comp" becomes "v004_final".
  std::string old_token, new_token;
  if (!version_token_of(old_part, old_token) || !version_token_of(new_part, new_token)) return;
  const std::size_t at = path.find(old_token);
  if (at != std::string::npos) path.replace(at, old_token.size(), new_token);
}

std::string folder_version_pattern(std::string& path, const std::string& new_part) {
  std::string p = path;
  for (;;) {
    p = path_strip_separator(p);
    if (p.empty()) return "";
    const std::string component = path_filename(p);
    const std::string directory = path_directory(p);
    // A directory equal to its own input can't be shortened further; without this test the loop
    // would not end.
    if (directory == p) return "";
    std::string prefix, token, suffix;
    if (split_version_token(component, prefix, token, suffix)) {
      // p is always a leading part of the given path, so what follows it is kept.
      const std::string rest = path.substr(p.size());
      // For "/jobs/render_v002/beauty/" the rest is "/beauty/". The old suffix goes with the
      // token, as new_part replaces both.
      path = directory + prefix + new_part + rest;
      return token + suffix;
    }
    p = directory;
  }
}

std::string file_version_pattern(std::string& path, const std::string& new_part) {
  std::string prefix, token, suffix;
  if (!split_version_token(path_stem(path), prefix, token, suffix)) return "";
  path = path_directory(path) + prefix + new_part + path_extension(path);
  // Everything in the stem after the token belongs to the returned part, so
  // "shot_v003_comp.0001.exr" returns "v003_comp.0001" and the new path loses ".0001".
  return token + suffix;
}

bool relocate_file(std::string& path, const std::string& folder, bool force) {
  if (!force && is_file(path)) return false;
  const std::string name = path_filename(path);
  std::string candidate = folder + name;
  if (is_file(candidate)) {
    path = candidate;
    return true;
  }
  // The name of the folder that held the file, tried as a subfolder: "gone/plates/a.exr" is looked
  // for as "plates/a.exr".
  const std::string holder = path_filename(path_strip_separator(path_directory(path)));
  candidate = folder + holder + "/" + name;
  if (!holder.empty() && is_file(candidate)) {
    path = candidate;
    return true;
  }
  return false;
}

void relocate_folder(std::string& path, const std::string& first_file, const std::string& folder,
                     bool force) {
  const std::string q = path_strip_separator(path);
  if (!force && is_directory(q)) return;
  // The given folder may be the sequence folder itself, under another name; the first file tells.
  if (!first_file.empty() && is_file(folder + first_file)) {
    path = folder;
    return;
  }
  const std::string last = path_filename(q);
  if (last.empty()) return;
  const std::string candidate = folder + last;
  // The separator is put back because file names are appended directly to a sequence's path.
  if (is_directory(candidate)) path = path_with_separator(candidate, '/');
}

bool same_name_nocase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool is_unsupported_image(const std::string& path) { return !img::is_supported(path.c_str()); }

bool kind_names_no_file(std::int32_t kind) {
  switch (kind) {
    case track_info::st_clipboard_image:
    case track_info::st_shmem:
    case track_info::st_adjustment:
    case track_info::st_brush:
    case track_info::st_brush_sequence:
    case track_info::st_text:
    case 15:
    case track_info::st_video:
    case track_info::st_embedded_audio:
      return true;
    default:
      return false;
  }
}

std::string track_info::source_file_path() const {
  // A sequence's path is its folder, so its first file stands for it.
  if (kind == st_sequence) return file_names.empty() ? std::string() : path + file_names.front();
  return kind_names_no_file(kind) ? std::string() : path;
}
