// Path utilities on UTF-8 narrow strings. Both "/" and "\" separate; a drive
// prefix is an ASCII letter followed by ":". Every function returns new strings.
#pragma once

#include <string>
#include <string_view>

// The path with the separator appended unless it already ends in "/" or "\";
// an empty path becomes the separator alone.
std::string path_with_separator(std::string_view path, char separator);
std::string path_add_backslash(std::string_view path);

// The path with one trailing "/" or "\" removed, if it has one.
std::string path_strip_separator(std::string_view path);

// Every "/" replaced by "\".
std::string path_to_backslashes(std::string_view path);

// The absolute form: a relative path resolved against the current folder,
// "." and ".." segments resolved, "/" between segments (links are not
// followed). The path unchanged when the current folder cannot be found.
std::string path_full(std::string_view path);

// Directory (up to and including the last separator, or a drive "C:") and
// name (the rest, possibly empty).
void path_split_dir(std::string_view path, std::string& directory, std::string& name);
// Stem and extension (from the last ".", dot included); a name whose only dot
// is its first character, or "..", has no extension.
void path_split_ext(std::string_view name, std::string& stem, std::string& extension);
void path_split(std::string_view path, std::string& directory, std::string& stem,
                std::string& extension);

std::string path_directory(std::string_view path);
// The directory part of the path itself, as path_split_dir finds it; no copy is made
// (the frame cache compares folders where it must not allocate).
std::string_view path_directory_view(std::string_view path);
std::string path_filename(std::string_view path);
std::string path_stem(std::string_view path);
std::string path_extension(std::string_view path);
