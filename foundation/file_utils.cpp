// File-system queries and file opening by UTF-8 path over platform/files.
#include "foundation/file_utils.h"

#include "foundation/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace platform = vkr::platform;

std::int32_t file_time(const std::string& path) {
  platform::file_status st;
  if (platform::stat_path(path, st) != 0) return 0;
  return static_cast<std::int32_t>(st.modified);
}

bool is_file(const std::string& path) {
  platform::file_status st;
  return platform::stat_path(path, st) == 0 && st.is_regular;
}

bool is_directory(const std::string& path) {
  platform::file_status st;
  return platform::stat_path(path, st) == 0 && st.is_directory;
}

void remove_file(const std::string& path) {
  // Callers remove files that may already be gone; nothing to report.
  platform::remove_path(path);
}

std::FILE* fopen_utf8(const std::string& path, const char* mode) {
  return platform::open_stream(path, mode);
}

int list_directory(const std::string& folder, const std::string& pattern,
                   std::vector<std::string>* files, std::vector<std::string>* folders) {
  std::vector<platform::folder_entry> entries;
  if (const int error = platform::list_folder(folder, "*", entries)) return error;
  // The pattern is matched here rather than by the platform, so that "[" and
  // other characters keep their plain meaning.
  const bool all = pattern == "*";
  const std::u16string wide_pattern = all ? std::u16string() : utf8_to_utf16(pattern);
  for (auto& e : entries) {
    if (!all && !wildcard_match(utf8_to_utf16(e.name), wide_pattern)) continue;
    auto* list = e.is_folder ? folders : files;
    if (list) list->push_back(std::move(e.name));
  }
  return 0;
}

void sleep_ms(std::int32_t milliseconds) {
  if (milliseconds > 0) platform::sleep_ms(static_cast<std::uint32_t>(milliseconds));
}
