// File-system queries and file opening by UTF-8 path, for the image formats,
// the frame cache and the layers. None throws for a path that cannot be used.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Last modification in seconds since 1970-01-01 UTC, truncated to 32 bits;
// 0 when the file cannot be examined.
std::int32_t file_time(const std::string& path);

bool is_file(const std::string& path);
bool is_directory(const std::string& path);

// Deletes the file; a failure is ignored.
void remove_file(const std::string& path);

// Opens a runtime-library file stream ("rb", "wb", "rbS": "S" asks for
// sequential read-ahead); null when the file cannot be opened, with errno set.
std::FILE* fopen_utf8(const std::string& path, const char* mode);

// Appends the names (without the folder) of the folder's entries that match
// the pattern ("?" one character, "*" any run, ASCII letters without regard to
// case) to files and folders, either of which may be null. An empty folder is
// the current one; "." and ".." come among the folders when they match. The
// order is the file system's. Returns 0, or the error number when the folder
// cannot be listed, in which case both lists are unchanged.
int list_directory(const std::string& folder, const std::string& pattern,
                   std::vector<std::string>* files, std::vector<std::string>* folders);

// Blocks the calling thread; 0 or less returns at once without yielding.
void sleep_ms(std::int32_t milliseconds);
