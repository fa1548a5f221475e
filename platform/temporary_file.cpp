// Temporary files over mkstemps, and unnamed ones over O_TMPFILE.
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vkr::platform {

temporary_file::~temporary_file() { remove(); }

int temporary_file::create(const std::string& folder, const std::string& prefix) {
  // An object can be reused: its earlier file goes first, even when the arguments then prove
  // invalid.
  remove();
  // A zero byte would cut the path short at the system call, and a slash in the prefix would lead
  // out of the folder.
  if (folder.empty() || folder.find('\0') != std::string::npos ||
      prefix.find('\0') != std::string::npos || prefix.find('/') != std::string::npos)
    return EINVAL;
  std::string pattern = folder;
  if (pattern.back() != '/') pattern += '/';
  // Folder "/tmp" and prefix "vkr" give "/tmp/vkrXXXXXX.tmp"; mkstemps fills in the X's in place
  // and is told to skip the 4 characters of ".tmp".
  pattern += prefix + "XXXXXX.tmp";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps opens with O_EXCL and mode 0600, so no other file is ever taken over.
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) return errno != 0 ? errno : EIO;
  ::close(fd);
  path_.assign(name.data());
  return 0;
}

int temporary_file::remove() {
  if (path_.empty()) return 0;
  const int rc = ::unlink(path_.c_str());
  const int error = rc == 0 ? 0 : errno;
  // The path is forgotten even when unlink fails, so a second call returns 0 without trying again.
  path_.clear();
  return error;
}

unnamed_file::~unnamed_file() { close(); }

int unnamed_file::create(const std::string& folder) {
  close();
  if (folder.empty() || folder.find('\0') != std::string::npos) return EINVAL;
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Kernels that don't know O_TMPFILE see a folder opened for writing and answer EISDIR. Other
  // errors, such as ENOENT, skip the fallback.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one that loses its name at once.
    temporary_file named;
    if (const int error = named.create(folder, "vkr")) return error;
    fd = ::open(named.path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Kept now because the unlink in remove may overwrite errno.
    const int error = fd < 0 ? errno : 0;
    named.remove();
    if (fd < 0) return error;
  }
  if (fd < 0) return errno != 0 ? errno : EIO;
  fd_ = fd;
  return 0;
}

std::FILE* unnamed_file::write_stream() {
  if (fd_ < 0) {
    errno = EBADF;
    return nullptr;
  }
  // The duplicate shares its file offset with fd_, so the rewind and later writes move that one
  // too.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "wb");
  if (!stream) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

void unnamed_file::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vkr::platform
