// Files by UTF-8 path over POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

namespace vkr::platform {

namespace {

// Linux moves at most this much in one read or write call.
constexpr std::int64_t max_io_chunk = 0x7ffff000;

int close_fd(int fd) {
  // Linux releases the descriptor even when close fails; retrying could close
  // a descriptor another thread has just been given.
  return ::close(fd) == 0 ? 0 : errno;
}

// A read-only open of a folder succeeds and only the later read fails, so the check is made after
// opening. It asks the descriptor, not the path, so the answer is about the very file that was
// opened. When fstat itself fails the file counts as no folder. The descriptor stays open either
// way; closing it is the caller's part.
bool refuse_folder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return true;
  }
  return false;
}

}  // namespace

// The zero byte is looked for before anything is assigned, so a refused path leaves native as it
// was. "a\b\c.dat" becomes "a/b/c.dat", of the same length.
bool native_path(std::string_view path, std::string& native) {
  if (path.find('\0') != std::string_view::npos) {
    errno = EINVAL;
    return false;
  }
  native.assign(path);
  for (char& c : native)
    if (c == '\\') c = '/';
  return true;
}

file_handle::~file_handle() {
  if (fd_ >= 0) close_fd(fd_);
}

file_handle::file_handle(file_handle&& other) noexcept : fd_(other.fd_), error_(other.error_) {
  // Ownership moves with the number: with -1 left behind, the other handle's destructor closes
  // nothing.
  other.fd_ = -1;
}

file_handle& file_handle::operator=(file_handle&& other) noexcept {
  // Without this test a self-assignment would close the handle's own descriptor and then mark it
  // closed.
  if (this != &other) {
    if (fd_ >= 0) close_fd(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

int file_handle::open_read(const std::string& path, bool sequential) {
  // The previous file is closed before the new path is even checked, so a failed open leaves the
  // handle closed, not on the old file.
  if (fd_ >= 0) close();
  std::string native;
  if (!native_path(path, native)) return error_ = errno;
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_ = errno;
  if (refuse_folder(fd)) {
    close_fd(fd);
    // The constant is used because close_fd may have changed errno by now.
    return error_ = EISDIR;
  }
  // Offset 0 with length 0 covers the whole file. The result is ignored, since a refused hint
  // costs only speed.
  if (sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = fd;
  return error_ = 0;
}

int file_handle::open_write(const std::string& path) {
  if (fd_ >= 0) close();
  std::string native;
  if (!native_path(path, native)) return error_ = errno;
  // No refuse_folder is needed here: opening a folder for writing fails by itself with EISDIR. The
  // old contents are gone as soon as this call succeeds, before any write.
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return error_ = errno;
  fd_ = fd;
  return error_ = 0;
}

std::int64_t file_handle::read(void* buffer, std::int64_t count) {
  if (fd_ < 0) {
    error_ = EBADF;
    return -1;
  }
  auto* out = static_cast<char*>(buffer);
  std::int64_t total = 0;
  // read may return less than asked before the end (signals, large requests):
  // keep going so that a short count always means the end of the file.
  while (total < count) {
    // A request of 3221225472 bytes (3 GiB) asks for 2147479552 first and for the remaining
    // 1073745920 in a later round.
    const std::int64_t want = std::min(count - total, max_io_chunk);
    const ssize_t r = ::read(fd_, out + total, static_cast<size_t>(want));
    if (r < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      // Bytes read in earlier rounds are in the buffer and the position has moved, but the caller
      // learns only of the failure.
      return -1;
    }
    if (r == 0) break;
    total += r;
  }
  return total;
}

bool file_handle::write(const void* data, std::int64_t count) {
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  const auto* in = static_cast<const char*>(data);
  std::int64_t total = 0;
  while (total < count) {
    const std::int64_t want = std::min(count - total, max_io_chunk);
    const ssize_t r = ::write(fd_, in + total, static_cast<size_t>(want));
    if (r < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    // Bytes were still wanted, so a result of 0 means no progress; going round again could loop
    // forever.
    if (r == 0) {
      error_ = EIO;
      return false;
    }
    total += r;
  }
  return true;
}

std::int64_t file_handle::seek(std::int64_t offset, seek_origin origin) {
  if (fd_ < 0) {
    error_ = EBADF;
    return -1;
  }
  const int whence = origin == seek_origin::begin     ? SEEK_SET
                     : origin == seek_origin::current ? SEEK_CUR
                                                      : SEEK_END;
  const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) {
    error_ = errno;
    return -1;
  }
  return r;
}

std::int64_t file_handle::size() {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    // With no descriptor fstat was never called and errno would be stale, hence the second test of
    // fd_.
    error_ = fd_ < 0 ? EBADF : errno;
    return -1;
  }
  return st.st_size;
}

int file_handle::close() {
  if (fd_ < 0) return 0;
  const int r = close_fd(fd_);
  // Cleared before the result is looked at, so neither a second close nor the destructor touches
  // the number again.
  fd_ = -1;
  if (r != 0) error_ = r;
  return r;
}

std::FILE* open_stream(const std::string& path, const char* mode) {
  std::string native;
  if (!native_path(path, native)) return nullptr;
  // Keep the letters glibc knows; "e" closes the file in child processes.
  std::string m;
  bool sequential = false;
  // A null mode skips the loop and ends as an empty one, with EINVAL. "rbS" gives "rb" and sets
  // sequential, and fopen then gets "rbe".
  for (const char* p = mode; p && *p; ++p) {
    const char c = *p;
    if (c == 'r' || c == 'w' || c == 'a' || c == '+' || c == 'b' || c == 'x')
      m += c;
    else if (c == 'S')
      sequential = true;
  }
  // The first letter kept must be the access letter: "br" is refused.
  if (m.empty() || (m[0] != 'r' && m[0] != 'w' && m[0] != 'a')) {
    errno = EINVAL;
    return nullptr;
  }
  m += 'e';
  std::FILE* f = std::fopen(native.c_str(), m.c_str());
  if (!f) return nullptr;
  if (refuse_folder(::fileno(f))) {
    std::fclose(f);
    // Set after fclose, which may overwrite the errno that refuse_folder left.
    errno = EISDIR;
    return nullptr;
  }
  if (sequential) ::posix_fadvise(::fileno(f), 0, 0, POSIX_FADV_SEQUENTIAL);
  return f;
}

int stat_path(const std::string& path, file_status& status) {
  std::string native;
  if (!native_path(path, native)) return errno;
  struct stat st;
  // status is filled only past this point, so a failure leaves the caller's values alone.
  if (::stat(native.c_str(), &st) != 0) return errno;
  status.is_regular = S_ISREG(st.st_mode);
  status.is_directory = S_ISDIR(st.st_mode);
  status.size = st.st_size;
  status.modified = st.st_mtim.tv_sec;
  status.device = st.st_dev;
  status.inode = st.st_ino;
  return 0;
}

int remove_path(const std::string& path) {
  std::string native;
  if (!native_path(path, native)) return errno;
  // unlink removes a symbolic link itself, not the file it names, and refuses folders.
  return ::unlink(native.c_str()) == 0 ? 0 : errno;
}

int rename_path(const std::string& from, const std::string& to) {
  std::string native_from, native_to;
  if (!native_path(from, native_from) || !native_path(to, native_to)) return errno;
  return ::rename(native_from.c_str(), native_to.c_str()) == 0 ? 0 : errno;
}

int list_folder(const std::string& folder, const std::string& pattern,
                std::vector<folder_entry>& entries) {
  std::string native;
  if (!native_path(folder.empty() ? std::string(".") : folder, native)) return errno;
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return errno;
  const bool all = pattern == "*";
  // Matches are gathered here first, so that an error halfway through the folder leaves entries
  // untouched.
  std::vector<folder_entry> found;
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared in each round because the calls below may set it.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      error = errno;
      break;
    }
    if (!all && ::fnmatch(pattern.c_str(), e->d_name, FNM_NOESCAPE | FNM_CASEFOLD) != 0) continue;
    folder_entry entry;
    entry.name = e->d_name;
    // The type that comes with the entry spares a stat call; only links and file systems that
    // report no type need one.
    if (e->d_type == DT_DIR) {
      entry.is_folder = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      // A link counts as what it points to, as the folder's users open it so.
      struct stat st;
      // The name is looked up relative to the open folder, and flag 0 follows links. A link to
      // nothing fails here and is still listed, as no folder.
      entry.is_folder = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    found.push_back(std::move(entry));
  }
  ::closedir(dir);
  if (error != 0) return error;
  entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  return 0;
}

int current_folder(std::string& folder) {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      // getcwd ends the path with a zero byte; cutting there drops the unused rest of the buffer.
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      folder = std::move(buffer);
      return 0;
    }
    // ERANGE means the buffer was too small, so it doubles: 256, 512 and so on. At 1048576 it may
    // double once more; if 2097152 is also too small, ERANGE is returned. folder is unchanged on
    // failure.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return errno;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vkr::platform
