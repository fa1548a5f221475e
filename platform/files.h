// Files by UTF-8 path over POSIX: open, read, write, seek, status, folder
// listing and removal, standing in for the platform's file calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vkr::platform {

// The path as the operating system takes it. Paths from users and stored files
// may use "\" as a separator, so every "\" becomes "/"; the UTF-8 bytes are
// otherwise handed over unchanged. Returns false (error EINVAL) for a path with
// an embedded zero byte, which the system calls would silently cut short.
bool native_path(std::string_view path, std::string& native);

enum class seek_origin { begin, current, end };

// An open file descriptor, owned; the destructor closes it without reporting.
// Every failing operation leaves the error number in last_error().
class file_handle {
 public:
  file_handle() = default;
  ~file_handle();
  file_handle(file_handle&& other) noexcept;
  file_handle& operator=(file_handle&& other) noexcept;
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;

  // Opens an existing file for reading; folders are refused (EISDIR).
  // sequential hints the kernel to read ahead. Returns 0 or the error number.
  int open_read(const std::string& path, bool sequential = true);
  // Creates the file, or replaces the contents of an existing one, for writing.
  int open_write(const std::string& path);
  bool is_open() const { return fd_ >= 0; }

  // Reads up to count bytes, fewer only at the end of the file; -1 on failure.
  std::int64_t read(void* buffer, std::int64_t count);
  // Writes all count bytes; false on failure.
  bool write(const void* data, std::int64_t count);
  // Moves the position and returns the new one, or -1 on failure (a position
  // before the start fails; one past the end succeeds).
  std::int64_t seek(std::int64_t offset, seek_origin origin);
  // The file's size in bytes, or -1.
  std::int64_t size();
  // Closes the file; returns 0 or the error number of a failed close (a write
  // that the file system could not complete). The handle is closed either way.
  int close();
  int last_error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Opens a runtime-library file stream with a mode text such as "rb", "wb" or
// "rbS" ("S" asks for sequential read-ahead; "t" and other Windows letters are
// ignored). Folders are refused. Returns null with errno set on failure.
std::FILE* open_stream(const std::string& path, const char* mode);

struct file_status {
  bool is_regular = false;
  bool is_directory = false;
  std::int64_t size = 0;
  // Last modification in seconds since 1970-01-01 UTC.
  std::int64_t modified = 0;
  // Together the file's identity, whatever path names it.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The status of what the path names, links followed; 0 or the error number.
int stat_path(const std::string& path, file_status& status);

// Removes a file; 0 or the error number.
int remove_path(const std::string& path);
// Gives a file another name in the same file system, replacing a file of that name; 0 or
// the error number.
int rename_path(const std::string& from, const std::string& to);

struct folder_entry {
  std::string name;  // without the folder
  bool is_folder = false;
};

// Appends the folder's entries whose names match the fnmatch pattern (letters
// compared without regard to case, "\" an ordinary character; "*" matches
// every name, "." and ".." included) in the order the file system gives them.
// An empty folder lists the current one. Returns 0, or the error number when
// the folder cannot be listed, in which case entries is unchanged.
int list_folder(const std::string& folder, const std::string& pattern,
                std::vector<folder_entry>& entries);

// The current working folder; 0 or the error number.
int current_folder(std::string& folder);

}  // namespace vkr::platform
