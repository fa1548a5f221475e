// File replacement through a temporary file, fsync and rename.
#include "platform/file_replacement.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/files.h"

namespace vkr::platform {
namespace {

int error_or_io() { return errno != 0 ? errno : EIO; }

// The process's file-creation mask, read without changing it (umask() would set it,
// which is not safe while other threads create files).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  return 022;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

file_replacement::~file_replacement() { abandon(); }

int file_replacement::open(const std::string& path) {
  abandon();
  std::string native;
  if (!native_path(path, native) || native.empty() || native.back() == '/') return EINVAL;
  struct stat st {};
  if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(native.c_str(), nullptr);
    if (!real) return error_or_io();  // a dangling link: its file's folder is unknown
    native = real;
    ::free(real);
  }
  std::string pattern = native;
  const std::size_t slash = pattern.rfind('/');
  // A hidden name beside the target, on the same file system, so that rename is atomic.
  pattern.insert(slash == std::string::npos ? 0 : slash + 1, ".");
  pattern += ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return error_or_io();
  fd_ = fd;
  target_ = native;
  temporary_ = pattern;
  return 0;
}

int file_replacement::write(const void* data, std::int64_t count) {
  if (fd_ < 0) return EBADF;
  const auto* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n =
        ::write(fd_, p, static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return error_or_io();
    }
    p += n;
    count -= n;
  }
  return 0;
}

int file_replacement::commit() {
  if (fd_ < 0) return EBADF;
  struct stat st {};
  const mode_t mode =
      ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~current_umask());
  int error = 0;
  if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) error = error_or_io();
  // Linux frees the descriptor even when close reports an error.
  if (::close(fd_) != 0 && error == 0) error = error_or_io();
  fd_ = -1;
  if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = error_or_io();
  if (error != 0) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return error;
  }
  temporary_.clear();
  // The rename itself reaches the disk with the folder; a file system that cannot flush
  // a folder has still replaced the file.
  const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

void file_replacement::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace vkr::platform
