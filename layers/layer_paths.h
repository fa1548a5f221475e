// String rules under version switching and relocation: version tokens in names, stems and
// folders, finding a moved source again, and the filters of neighbour-file listings.
// Pure string and file-existence operations on UTF-8 paths; no state.
#pragma once

#include <cstdint>
#include <string>

// A version token is "v" or "V" and one or more digits, at the start of a name or right
// after "_", followed by the end of the name or by "_". The first one from the left counts.
// On success prefix (ending in "_", or empty), token and suffix (empty or starting with "_")
// are filled; otherwise the outputs are unchanged.
bool split_version_token(const std::string& text, std::string& prefix, std::string& token,
                         std::string& suffix);
bool version_token_of(const std::string& name, std::string& token);

// Replaces the first occurrence of the version part old (token + suffix) by new; failing
// that, the first occurrence of old's token by new's token when both have one.
void replace_version(std::string& path, const std::string& old_part, const std::string& new_part);

// The version part of the innermost component of path that holds a token, that part
// replaced by new_part in path; "" and path unchanged when no component holds one.
std::string folder_version_pattern(std::string& path, const std::string& new_part);
// The version part of the file stem; path becomes directory + prefix + new_part +
// extension. "" and path unchanged when the stem holds no token.
std::string file_version_pattern(std::string& path, const std::string& new_part);

// Looks for path's file in folder (which ends in a separator), directly or inside a
// folder named like the one that held it. Without force an existing file stays.
bool relocate_file(std::string& path, const std::string& folder, bool force);
// The same for a sequence folder; first_file is the sequence's first file name or "".
void relocate_folder(std::string& path, const std::string& first_file, const std::string& folder,
                     bool force);

bool same_name_nocase(const std::string& a, const std::string& b);
// True when no image format reads the path.
bool is_unsupported_image(const std::string& path);
// Kinds whose path names no file: a live block, a device, or what the layer makes itself.
bool kind_names_no_file(std::int32_t kind);
