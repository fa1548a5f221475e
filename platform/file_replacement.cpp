// File replacement through a temporary file, fsync and rename.
#include "platform/file_replacement.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The mark of our temporaries: "." NAME ".vkr-" and the six letters or digits that
// mkostemp puts in place of "XXXXXX". Other programs' files beside the target (rsync's
// ".NAME.XXXXXX", a user's ".NAME.backup") do not carry it.
constexpr char temporary_mark[] = ".vkr-";
constexpr std::size_t mark_size = sizeof temporary_mark - 1;

bool is_temporary_name(const std::string& entry, const std::string& target_name) {
  const std::size_t n = target_name.size();
  if (entry.size() != 1 + n + mark_size + 6 || entry[0] != '.' ||
      entry.compare(1, n, target_name) != 0 || entry.compare(1 + n, mark_size, temporary_mark) != 0)
    return false;
  return std::all_of(
      entry.begin() + static_cast<std::ptrdiff_t>(1 + n + mark_size), entry.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
}

// The lock that tells a clean-up that a temporary is in use, never waited for: 0 or the
// error number.
int try_lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return error_or_io();
  }
}

bool statfs_type(int fd, std::int64_t& type) {
  struct statfs st {};
  if (::fstatfs(fd, &st) != 0) return false;
  type = static_cast<std::int64_t>(st.f_type);
  return true;
}

// File systems whose locks the kernel keeps itself, so that a lock call answers at once.
// On any other (NFS, SMB, FUSE) it may wait for a lock manager across the network, for
// seconds or for good. overlayfs counts: the upper layer it writes new files to must keep
// extended attributes that no network file system offers.
bool keeps_local_locks(std::int64_t type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:  // vfat
    case EXFAT_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Removes the temporaries that saves of the target left when they were interrupted (a
// crash, a kill). A running save holds a lock on its temporary from its making until
// its rename, so one whose lock can be taken belongs to no running save.
void remove_stale_temporaries(const std::string& target, const std::function<int(int)>& lock) {
  const std::string folder = folder_of(target);
  const std::string target_name = name_of(target);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> candidates;
  while (const dirent* e = ::readdir(dir))
    if (is_temporary_name(e->d_name, target_name)) candidates.emplace_back(e->d_name);
  ::closedir(dir);
  for (const std::string& name : candidates) {
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held = {};
    struct stat named = {};
    // Only a plain file that still has that name when its lock is taken.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && lock(fd) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && same_file(held, named))
      ::unlink(path.c_str());
    ::close(fd);
  }
}

// The whole contents of one open file appended to another: 0 or the error number.
int copy_contents(int from, int to) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error_or_io();
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return error_or_io();
      done += w;
    }
    at += n;
  }
}

// Flushes the temporary to the disk with its mode, closes it and renames it over the
// target: 0 or the error number. kept receives a second descriptor of the file, which
// holds its lock until the caller closes it, so that no other save takes the temporary
// for a stale one before the rename.
int flush_and_rename(int& fd, const std::string& temporary, const std::string& target, mode_t mode,
                     int& kept) {
  int error = 0;
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) error = error_or_io();
  kept = ::dup(fd);
  // A network file system reports late write errors at the close. Linux frees the
  // descriptor even when close reports an error.
  if (::close(fd) != 0 && error == 0) error = error_or_io();
  fd = -1;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = error_or_io();
  return error;
}

}  // namespace

file_replacement::file_replacement(replacement_calls calls) : calls_(std::move(calls)) {
  if (!calls_.lock) calls_.lock = try_lock;
  if (!calls_.file_system_type) calls_.file_system_type = statfs_type;
}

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
  pattern += temporary_mark;
  pattern += "XXXXXX";
  target_ = native;
  pattern_ = pattern;
  return make_temporary();
}

int file_replacement::make_temporary() {
  // Another save's clean-up may take the new temporary for a stale one between its making
  // and its lock: it holds the lock then, or has removed the file, and another is made.
  int held_elsewhere = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = pattern_;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return error_or_io();
    std::int64_t type = 0;
    const bool lockable = calls_.file_system_type(fd, type) && keeps_local_locks(type);
    // ENOLCK, ENOTSUP, EOPNOTSUPP, EINVAL: the file system keeps no locks here. The save
    // goes on without one then, and leaves the clean-up alone, since no save's temporary
    // could be told from a stale one.
    const int refused = lockable ? calls_.lock(fd) : ENOLCK;
    struct stat held = {};
    struct stat named = {};
    if (::fstat(fd, &held) != 0) {
      const int error = error_or_io();
      ::close(fd);
      ::unlink(name.c_str());
      return error;
    }
    const bool ours = ::lstat(name.c_str(), &named) == 0 && same_file(held, named);
    // A clean-up that holds the lock removes the file; ours goes first all the same, so
    // that a lock manager that calls every lock held leaves nothing behind. The second
    // such answer is taken for locks that do not work here.
    if (refused == EWOULDBLOCK && ++held_elsewhere < 2) {
      if (ours) ::unlink(name.c_str());
      ::close(fd);
      continue;
    }
    if (!ours) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    locked_ = refused == 0;
    temporary_ = name;
    return 0;
  }
  return EAGAIN;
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
  int kept = -1;
  int error = flush_and_rename(fd_, temporary_, target_, mode, kept);
  if (error == ENOENT && !locked_ && kept >= 0) {
    // Another save's clean-up took the unlocked temporary for a stale one and removed it:
    // its bytes are still ours through the descriptor, and go to a new temporary once.
    const int removed = kept;
    kept = -1;
    temporary_.clear();
    error = make_temporary();
    if (error == 0) error = copy_contents(removed, fd_);
    ::close(removed);
    if (error == 0) error = flush_and_rename(fd_, temporary_, target_, mode, kept);
  }
  if (kept >= 0) ::close(kept);
  if (error != 0) {
    abandon();
    return error;
  }
  temporary_.clear();
  if (locked_) remove_stale_temporaries(target_, calls_.lock);
  // The rename itself reaches the disk with the folder; a file system that cannot flush
  // a folder has still replaced the file.
  const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  locked_ = false;
  return 0;
}

void file_replacement::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  locked_ = false;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace vkr::platform
